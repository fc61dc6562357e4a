/* taluvo-host: loads the model library as the real-time host does and runs
   it: initialise, optional parameter batch, N steps of 0.1 s with probes,
   finalise. Only the library's exported functions are used (dlsym). Every
   write is checked, and the model is finalised on every ending the program
   controls, so that its logs hold every step that ran. */
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "inputs.h"
#include "ni_modelframe.h"
#include "output.h"
#include "signals.h"
#include "taluvo_logs.h"

/* The library loaded without --library, as a path from the directory of
   this program. */
#ifndef TALUVO_DEFAULT_LIBRARY
#define TALUVO_DEFAULT_LIBRARY "libtaluvo.so"
#endif

namespace fs = std::filesystem;

using host::say;
using host::Sink;

namespace {

/* The usage text, around the default library that only the running program
   knows. */
const char kUsageHead[] =
    "usage: taluvo-host [options]              run the model\n"
    "       taluvo-host list params|signals|io [--library PATH]\n"
    "       taluvo-host info [--library PATH]\n"
    "       taluvo-host --version [--library PATH]\n"
    "\n"
    "Loads the model library, initialises it, steps it with the base period of\n"
    "0.1 s and finalises it. The model writes its five MAT-file logs into the\n"
    "output directory. The final seven outputs and any model error are printed\n"
    "at the end (on standard output, or on standard error when the probe values\n"
    "go to standard output). Every write is checked. On a terminal a run that\n"
    "lasts longer than a second shows its progress on standard error.\n"
    "\n"
    "exit status:\n"
    "  0       every step ran and every output was written\n"
    "  1       the model or the library reported an error; or an output could\n"
    "          not be written (a full disk, a closed pipe), and the run stopped\n"
    "          after the step in progress with the logs holding every step\n"
    "          that ran\n"
    "  2       bad command line, unknown path, malformed value or inputs file,\n"
    "          or one file named for two uses: nothing is created or written\n"
    "  129, 130, 143\n"
    "          stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal's number):\n"
    "          the step in progress completes and the logs hold every step that\n"
    "          ran; during start-up the signal also ends the opening of a log\n"
    "          or of the probe file that waits (a FIFO), and the logs made hold\n"
    "          no steps\n"
    "  a second signal ends the program at once, by that signal: the logs are\n"
    "  left unfinished (their headers count no steps)\n"
    "\n"
    "options:\n"
    "  --library PATH    model library to load (default:\n"
    "                    ";
const char kUsageTail[] =
    ")\n"
    "  --steps N         number of steps (default 600, one minute of model time)\n"
    "  --realtime        pace the steps at the base period instead of running\n"
    "                    as fast as possible\n"
    "  --inputs FILE     the 19 inputs of each step from a CSV file, one row per\n"
    "                    step (16 motion-capture channels, 3 analog inputs)\n"
    "                    separated by commas; a first line of 19 fields without\n"
    "                    numbers is a header; after the last row its values are\n"
    "                    held (default: all inputs 0)\n"
    "  --out DIR         output directory, created if missing; the model runs\n"
    "                    in it (default: the current directory)\n"
    "  --set PATH=VALUE  set a parameter before the first step; PATH as listed\n"
    "                    by 'list params' (the leading \"taluvo/\" may be left\n"
    "                    out); a vector or matrix takes all its elements in\n"
    "                    column-major order, e.g. PATH=1,2,3; repeatable, all\n"
    "                    values are committed as one batch\n"
    "  --probe ID        probe a signal in every step; ID is BLOCKPATH:PORT with\n"
    "                    the port counted from 1, as listed by 'list signals';\n"
    "                    repeatable\n"
    "  --probe-out FILE  write the probe values as CSV (a header, then the time\n"
    "                    and every probed element per step) to FILE instead of\n"
    "                    standard output; never a log of the run, the inputs\n"
    "                    file or the library\n"
    "  --version         the model's name and version and the library loaded\n"
    "  --help            this text\n"
    "\n"
    "subcommands:\n"
    "  list params       the parameter table: index, path, dimensions, data type\n"
    "                    and the default value (of an array: its size)\n"
    "  list signals      the signal table: index, ID, signal name, dimensions,\n"
    "                    data type\n"
    "  list io           the external inputs and outputs\n"
    "  info              build identity, model name, base period and port counts\n";

/* The exported functions used by the host. */
struct Api {
#define TALUVO_HOST_API(X)                                                                    \
  X(NIRT_InitializeModel)                                                                     \
  X(NIRT_Schedule)                                                                            \
  X(NIRT_ModelUpdate)                                                                         \
  X(NIRT_FinalizeModel) X(NIRT_ModelError) X(NIRT_SetParameter) X(NIRT_GetParameter)          \
      X(NI_InitializeParamStruct) X(NIRT_GetParameterIndices) X(NIRT_GetParameterSpec)        \
          X(NIRT_GetSignalSpec) X(NIRT_GetExtIOSpec) X(NIRT_GetModelSpec) X(NIRT_GetTaskSpec) \
              X(NIRT_GetBuildInfo) X(NIRT_ProbeSignals)
#define TALUVO_HOST_MEMBER(name) decltype(&::name) name = nullptr;
  TALUVO_HOST_API(TALUVO_HOST_MEMBER)
#undef TALUVO_HOST_MEMBER
};

/* A command line that cannot run: the message, and whether the hint to the
   options follows it (not for paths that do not exist or cannot be made,
   nor for the content of a file). */
struct UsageError {
  std::string text;
  bool hint = true;
};

[[noreturn]] void fail_usage(const std::string &text) { throw UsageError{text}; }

[[noreturn]] void fail_path(const std::string &text) { throw UsageError{text, false}; }

/* Standard input, output and error stay open: one that was closed gets
   /dev/null, for reading only, so that no file of the run takes its number
   (a log written as standard output) and a write to it fails as a write to
   a closed stream does. */
void keep_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      (void)dup2(null, fd);
      (void)close(null);
    }
  }
}

/* The library loaded without --library: TALUVO_DEFAULT_LIBRARY from the
   directory of this program (from the working directory when the program
   cannot tell where it is). */
std::string default_library() {
  std::error_code ec;
  fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec || dir.empty()) dir = ".";
  return (dir / TALUVO_DEFAULT_LIBRARY).lexically_normal().string();
}

std::string usage_text() { return kUsageHead + default_library() + kUsageTail; }

/* A path given on the command line, from the directory the program was
   started in (the run itself enters the output directory). */
std::string from_start_directory(const std::string &path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

/* Always a path: never a search of the loader's directories. */
std::string library_path(const std::string &library) {
  return library.find('/') == std::string::npos ? "./" + library : library;
}

/* Loads the library and finds the functions of the host; 0, or the exit
   status: a library that cannot be loaded is an unknown path (2), one
   without the host's functions a library error (1). */
int load_api(const std::string &library, Api *api) {
  const std::string path = library_path(library);
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    say("cannot load " + path + ": " + dlerror());
    return 2;
  }
  bool ok = true;
#define TALUVO_HOST_LOAD(name)                                           \
  api->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (api->name == nullptr) {                                            \
    say(path + " does not export " #name);                               \
    ok = false;                                                          \
  }
  TALUVO_HOST_API(TALUVO_HOST_LOAD)
#undef TALUVO_HOST_LOAD
  return ok ? 0 : 1;
}

/* A parameter to set: table index and its element values. */
struct Setting {
  std::string path;
  int32_t index = -1;
  std::vector<double> values;
};

/* A probed signal: table index, ID and element count. */
struct Probe {
  std::string id;
  int32_t index = -1;
  int32_t width = 0;
};

struct Options {
  std::string library;
  long steps = 600;
  bool realtime = false;
  std::string inputs;
  std::string out;
  std::vector<std::string> sets;
  std::vector<std::string> probes;
  std::string probe_out;
};

std::string text_from(const char *buf, int32_t len) {
  return std::string(buf, len > 0 ? (size_t)len : 0);
}

/* Looks a parameter up by its path (with or without the model root). */
int32_t find_parameter(const Api &api, const std::string &path, int32_t *width) {
  for (const std::string &candidate : {path, "taluvo/" + path}) {
    std::vector<char> id(candidate.begin(), candidate.end());
    id.push_back('\0');
    int32_t idx = -1;
    int32_t id_len = (int32_t)candidate.size();
    int32_t dims[2] = {0, 0};
    int32_t numdim = 2;
    if (api.NIRT_GetParameterSpec(&idx, id.data(), &id_len, nullptr, nullptr, nullptr, dims,
                                  &numdim) == 0 &&
        numdim == 2) {
      *width = dims[0] * dims[1];
      return idx;
    }
    if (path.rfind("taluvo/", 0) == 0) break;
  }
  return -1;
}

Setting parse_setting(const Api &api, const std::string &arg) {
  const size_t eq = arg.rfind('=');
  if (eq == std::string::npos || eq == 0) {
    fail_usage("--set \"" + arg + "\": expected PATH=VALUE");
  }
  Setting s;
  s.path = arg.substr(0, eq);
  int32_t width = 0;
  s.index = find_parameter(api, s.path, &width);
  if (s.index < 0) fail_usage("--set: unknown parameter \"" + s.path + "\"");
  for (const std::string &field : host::split(arg.substr(eq + 1), ',')) {
    double v;
    if (!host::parse_double(field, &v)) {
      fail_usage("--set: malformed value \"" + field + "\" for parameter \"" + s.path + "\"");
    }
    s.values.push_back(v);
  }
  if ((int32_t)s.values.size() != width) {
    fail_usage("--set: parameter \"" + s.path + "\" has " + std::to_string(width) +
               " element(s), " + std::to_string(s.values.size()) + " value(s) given");
  }
  return s;
}

Probe parse_probe(const Api &api, const std::string &arg) {
  const size_t colon = arg.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == arg.size()) {
    fail_usage("--probe \"" + arg + "\": expected BLOCKPATH:PORT");
  }
  const std::string port = arg.substr(colon + 1);
  for (char c : port) {
    if (c < '0' || c > '9') fail_usage("--probe \"" + arg + "\": malformed port \"" + port + "\"");
  }
  for (const std::string &candidate : {arg, "taluvo/" + arg}) {
    std::vector<char> id(candidate.begin(), candidate.end());
    id.resize(candidate.size() + 32, '\0');
    int32_t idx = -1;
    int32_t id_len = (int32_t)id.size();
    int32_t dims[2] = {0, 0};
    int32_t numdim = 2;
    if (api.NIRT_GetSignalSpec(&idx, id.data(), &id_len, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, dims, &numdim) == 0 &&
        numdim == 2) {
      return Probe{text_from(id.data(), id_len), idx, dims[0] * dims[1]};
    }
    if (arg.rfind("taluvo/", 0) == 0) break;
  }
  fail_usage("--probe: unknown signal \"" + arg + "\"");
  return Probe{};
}

std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

/* What the command line asks for. */
enum class Command { kRun, kHelp, kVersion, kInfo, kListParams, kListSignals, kListIo };

struct CommandLine {
  Command command = Command::kRun;
  Options options;
};

/* The options; those without a one-letter form are numbered past the
   characters. */
enum OptionId : int {
  kOptHelp = 'h',
  kOptLibrary = 256,
  kOptSteps,
  kOptRealtime,
  kOptInputs,
  kOptOut,
  kOptSet,
  kOptProbe,
  kOptProbeOut,
  kOptVersion,
};

const option kLongOptions[] = {
    {"library", required_argument, nullptr, kOptLibrary},
    {"steps", required_argument, nullptr, kOptSteps},
    {"realtime", no_argument, nullptr, kOptRealtime},
    {"inputs", required_argument, nullptr, kOptInputs},
    {"out", required_argument, nullptr, kOptOut},
    {"set", required_argument, nullptr, kOptSet},
    {"probe", required_argument, nullptr, kOptProbe},
    {"probe-out", required_argument, nullptr, kOptProbeOut},
    {"version", no_argument, nullptr, kOptVersion},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

/* Words are returned in order as option 1 (so "list params --library X"
   and "--library X list params" read alike, whatever POSIXLY_CORRECT says);
   ':' reports a missing value; getopt_long itself prints nothing. */
const char kShortOptions[] = "-:h";

const option *find_option(int id) {
  for (const option &o : kLongOptions) {
    if (o.name != nullptr && o.val == id) return &o;
  }
  return nullptr;
}

std::string option_name(int id) {
  const option *o = find_option(id);
  return o != nullptr ? std::string("--") + o->name : std::string("-") + (char)id;
}

/* The error for an option that getopt_long refused: `id` the option or
   letter it found (0 for a long option it does not know, then `written` is
   that word of the command line). */
[[noreturn]] void fail_option(int id, const std::string &written) {
  if (id != 0) {
    fail_usage(find_option(id) != nullptr ? option_name(id) + " takes no value"
                                          : "unknown option -" + std::string(1, (char)id));
  }
  const std::string name = written.substr(2, written.find('=') - 2);
  std::string candidates;
  int matches = 0;
  for (const option &o : kLongOptions) {
    if (o.name == nullptr || std::string(o.name).rfind(name, 0) != 0) continue;
    candidates += std::string(matches++ ? ", --" : "--") + o.name;
  }
  if (matches > 1) fail_usage("ambiguous option --" + name + " (" + candidates + ")");
  fail_usage("unknown option --" + name);
}

long parse_count(const std::string &text) {
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || n < 0) {
    fail_usage("--steps: malformed count \"" + text + "\"");
  }
  return n;
}

Command command_of(const std::vector<std::string> &words) {
  if (words.empty()) return Command::kRun;
  const auto no_more = [&](size_t from, const std::string &command) {
    if (words.size() > from) {
      fail_usage("unknown argument \"" + words[from] + "\" after \"" + command + "\"");
    }
  };
  if (words[0] == "info") {
    no_more(1, "info");
    return Command::kInfo;
  }
  if (words[0] == "list") {
    if (words.size() == 1) fail_usage("\"list\" needs what to list: params, signals or io");
    Command c;
    if (words[1] == "params") {
      c = Command::kListParams;
    } else if (words[1] == "signals") {
      c = Command::kListSignals;
    } else if (words[1] == "io") {
      c = Command::kListIo;
    } else {
      fail_usage("unknown command \"list " + words[1] + "\"");
    }
    no_more(2, "list " + words[1]);
    return c;
  }
  fail_usage("unknown command \"" + words[0] + "\"");
}

/* Reads the command line; --help ends the reading at once. */
CommandLine parse_command_line(int argc, char **argv) {
  CommandLine cl;
  Options &opt = cl.options;
  opt.library = default_library();
  std::vector<std::string> words;
  bool version = false;
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (id == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    switch (id) {
      case 1: words.push_back(value); break;
      case kOptHelp: cl.command = Command::kHelp; return cl;
      case kOptVersion: version = true; break;
      case kOptLibrary: opt.library = from_start_directory(value); break;
      case kOptSteps: opt.steps = parse_count(value); break;
      case kOptRealtime: opt.realtime = true; break;
      case kOptInputs: opt.inputs = from_start_directory(value); break;
      case kOptOut: opt.out = value; break;
      case kOptSet: opt.sets.push_back(value); break;
      case kOptProbe: opt.probes.push_back(value); break;
      case kOptProbeOut: opt.probe_out = from_start_directory(value); break;
      case ':': fail_usage(option_name(optopt) + " needs a value");
      default: fail_option(optopt, argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; i++) words.push_back(argv[i]); /* after "--" */
  cl.command = version ? Command::kVersion : command_of(words);
  return cl;
}

/* Sleeps until `deadline` on the monotonic clock; a stop signal ends the
   sleep. One that lands just before the sleep starts delays the end of the
   run by the rest of this period, never by a step. */
void sleep_until(const timespec &deadline) {
  while (host::stop_signal() == 0 &&
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

/* Row index of the external I/O table: name (the call terminates it) and
   direction (0 input, 1 output). */
std::string ext_row(const Api &api, int32_t index, int32_t *idx, int32_t *type, int32_t *tid,
                    int32_t dims[2]) {
  char name[256];
  std::memset(name, 'x', sizeof name - 1);
  name[sizeof name - 1] = '\0';
  int32_t numdims = 2;
  api.NIRT_GetExtIOSpec(index, idx, name, tid, type, dims, &numdims);
  return name;
}

std::vector<std::string> output_names(const Api &api) {
  std::vector<std::string> names;
  const int32_t rows =
      api.NIRT_GetExtIOSpec(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < rows; i++) {
    int32_t idx = 0, type = 0, tid = 0, dims[2] = {0, 0};
    const std::string name = ext_row(api, i, &idx, &type, &tid, dims);
    if (type == 1) names.push_back(name);
  }
  return names;
}

/* The end of a query: everything written, or the failure told (exit 1). */
int query_written(Sink &out) {
  if (out.flush()) return 0;
  say(out.failure());
  return 1;
}

/* The parameter table with the default value of each parameter (the
   library's own defaults, loaded into its live copy without starting the
   model), or the size of an array. */
int list_params(const Api &api, Sink &out) {
  api.NI_InitializeParamStruct();
  std::vector<int32_t> indices(1 << 16);
  int32_t count = (int32_t)indices.size();
  api.NIRT_GetParameterIndices(indices.data(), &count);
  for (int32_t i = 0; i < count; i++) {
    int32_t idx = indices[i];
    char name[1024];
    int32_t len = sizeof name;
    int32_t dtype = 0;
    int32_t dims[2] = {0, 0};
    int32_t numdim = 2;
    if (api.NIRT_GetParameterSpec(&idx, nullptr, nullptr, name, &len, &dtype, dims, &numdim) != 0)
      continue;
    std::string value = "(" + std::to_string(dims[0]) + "x" + std::to_string(dims[1]) + " array)";
    double v = 0.0;
    if (dims[0] * dims[1] == 1 && api.NIRT_GetParameter(idx, 0, &v) == 0) {
      char text[32];
      const std::to_chars_result r = std::to_chars(text, text + sizeof text, v); /* shortest */
      value.assign(text, r.ptr);
    }
    out.addf("%d\t%s\t%dx%d\t%d\t%s\n", idx, text_from(name, len).c_str(), dims[0], dims[1], dtype,
             value.c_str());
  }
  return query_written(out);
}

int list_signals(const Api &api, Sink &out) {
  for (int32_t i = 0;; i++) {
    int32_t idx = i;
    char id[1024];
    int32_t id_len = sizeof id;
    char sig[256];
    int32_t sig_len = sizeof sig;
    int32_t dtype = 0;
    int32_t dims[2] = {0, 0};
    int32_t numdim = 2;
    if (api.NIRT_GetSignalSpec(&idx, id, &id_len, nullptr, nullptr, nullptr, sig, &sig_len, &dtype,
                               dims, &numdim) != 0)
      break;
    out.addf("%d\t%s\t%s\t%dx%d\t%d\n", idx, text_from(id, id_len).c_str(),
             text_from(sig, sig_len).c_str(), dims[0], dims[1], dtype);
  }
  return query_written(out);
}

int list_io(const Api &api, Sink &out) {
  const int32_t rows =
      api.NIRT_GetExtIOSpec(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < rows; i++) {
    int32_t idx = 0, tid = 0, type = 0, dims[2] = {0, 0};
    const std::string name = ext_row(api, i, &idx, &type, &tid, dims);
    out.addf("%s\t%d\t%s\t%dx%d\ttask %d\n", type == 0 ? "input" : "output", idx, name.c_str(),
             dims[0], dims[1], tid);
  }
  return query_written(out);
}

int info(const Api &api, Sink &out) {
  char detail[64];
  int32_t len = sizeof detail;
  api.NIRT_GetBuildInfo(detail, &len); /* the library prints its banner */
  char name[64];
  int32_t namelen = sizeof name;
  double step = 0.0;
  int32_t nin = 0, nout = 0, ntasks = 0;
  api.NIRT_GetModelSpec(name, &namelen, &step, &nin, &nout, &ntasks);
  out.addf("model: %s\nbase period: %g s\ninputs: %d\noutputs: %d\ntasks: %d\n",
           text_from(name, namelen).c_str(), step, nin, nout, ntasks);
  for (int32_t t = 0; t < ntasks; t++) {
    int32_t tid = 0;
    double tstep = 0.0, offset = 0.0;
    if (api.NIRT_GetTaskSpec(t, &tid, &tstep, &offset) == 0) {
      out.addf("task %d: period %g s, offset %g s\n", tid, tstep, offset);
    }
  }
  return query_written(out);
}

/* The text after "`label`: " on its line of the build banner ("" when the
   banner has no such line). */
std::string banner_line(const std::string &banner, const std::string &label) {
  const size_t at = banner.find(label + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + label.size() + 2;
  return banner.substr(from, banner.find('\n', from) - from);
}

/* The model's name and version as the library's build banner gives them,
   and the file of the library loaded. */
int version(const Api &api, const std::string &library, Sink &out) {
  char detail[64];
  int32_t len = sizeof detail - 1;
  std::string banner;
  host::caught_output(
      STDOUT_FILENO, [&] { api.NIRT_GetBuildInfo(detail, &len); }, &banner);
  const std::string builder(detail, strnlen(detail, len > 0 ? (size_t)len : 0));
  std::string file = library_path(library);
  Dl_info where;
  if (dladdr(reinterpret_cast<void *>(api.NIRT_GetBuildInfo), &where) != 0 &&
      where.dli_fname != nullptr) {
    file = where.dli_fname;
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(file, ec);
  out.addf("taluvo-host, model %s %s (%s, compiled on %s)\nlibrary: %s\n",
           banner_line(banner, "Model Name").c_str(), banner_line(banner, "Model Version").c_str(),
           builder.c_str(), banner_line(banner, "Compiled On").c_str(),
           ec ? file.c_str() : canonical.c_str());
  return query_written(out);
}

std::string model_error(const Api &api) {
  char msg[1024];
  int32_t len = sizeof msg;
  if (api.NIRT_ModelError(msg, &len) == 0) return "";
  return text_from(msg, len);
}

/* The errors of the model and the library, each told once, in the
   program's own voice: the library prints some of them itself as it
   initialises and finalises, the host reads others from the library. */
class ModelErrors {
 public:
  /* Tells `message` unless it is one already told; `detail` is what it
     repeats of the library's own words. */
  void tell(const std::string &message, const std::string &detail) {
    if (!detail.empty() && known(detail)) return;
    say(message);
    told_.push_back(message);
    any_ = true;
  }
  /* Every line that the library printed, as model errors. */
  void tell_printed(const std::string &printed) {
    for (const std::string &line : host::split(printed, '\n')) {
      if (!line.empty()) tell("model error: " + line, line);
    }
  }
  bool any() const { return any_; }

 private:
  bool known(const std::string &detail) const {
    for (const std::string &t : told_) {
      if (t.find(detail) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> told_;
  bool any_ = false;
};

/* A run as planned from the command line and the library's tables, with
   everything checked before anything is created: a bad command line leaves
   nothing behind. */
struct RunPlan {
  std::vector<Setting> settings;
  std::vector<Probe> probes;
  std::vector<std::vector<double>> input_rows;
  double base_step = 0.1;
  /* The directories to make for the output directory, outermost first. */
  std::vector<fs::path> new_directories;
};

/* The directories that the output directory `out` needs made, outermost
   first. Fails when a part of it is not a directory, or when it can be
   neither made nor entered. Creates nothing. */
std::vector<fs::path> directories_to_make(const std::string &out) {
  std::vector<fs::path> missing;
  if (out.empty()) return missing;
  std::error_code ec;
  fs::path dir = fs::absolute(out, ec);
  if (ec) fail_path("cannot create output directory " + out + ": " + ec.message());
  while (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  fs::path existing = dir;
  while (!fs::exists(existing, ec)) {
    if (ec) fail_path("cannot create output directory " + out + ": " + ec.message());
    missing.insert(missing.begin(), existing);
    existing = existing.parent_path();
  }
  if (!fs::is_directory(existing, ec)) {
    fail_path("cannot create output directory " + out + ": " + std::strerror(ENOTDIR));
  }
  if (missing.empty() && access(existing.c_str(), X_OK) != 0) {
    fail_path("cannot enter output directory " + out + ": " + std::strerror(errno));
  }
  if (!missing.empty() && access(existing.c_str(), W_OK | X_OK) != 0) {
    fail_path("cannot create output directory " + out + ": " + std::strerror(errno));
  }
  return missing;
}

bool same_path(const fs::path &a, const fs::path &b) {
  return a.lexically_normal() == b.lexically_normal();
}

/* Fails unless the probe file can be written: a file that exists and may be
   written, or a new one in a directory that exists and may be written or
   that the run makes. Creates nothing. */
void check_probe_file(const std::string &file, const std::vector<fs::path> &new_directories) {
  const auto fail = [&](const std::string &why) { fail_path("cannot write " + file + ": " + why); };
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (st.type() != fs::file_type::not_found) {
    if (ec) fail(ec.message());
    if (fs::is_directory(st)) fail(std::strerror(EISDIR));
    if (access(file.c_str(), W_OK) != 0) fail(std::strerror(errno));
    return;
  }
  const fs::path dir = fs::path(file).parent_path();
  for (const fs::path &made : new_directories) {
    if (same_path(made, file)) fail(std::strerror(EISDIR));
    if (same_path(made, dir)) return;
  }
  const fs::file_status dst = fs::status(dir, ec);
  if (dst.type() == fs::file_type::not_found) fail(std::strerror(ENOENT));
  if (ec) fail(ec.message());
  if (!fs::is_directory(dst)) fail(std::strerror(ENOTDIR));
  if (access(dir.c_str(), W_OK | X_OK) != 0) fail(std::strerror(errno));
}

/* A path as the file system resolves it: absolute, every link followed
   (a link that points nowhere yet names the file that writing it would
   make), without "." and "..". */
fs::path resolved(const std::string &path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  for (int links = 0; links < 40; links++) {
    const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) break;
    p = parent / p.filename();
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : parent / target;
  }
  return p.lexically_normal();
}

/* Whether two paths name one file: the same resolved path, or (for files
   that exist) the same file under two names. */
bool same_file(const std::string &a, const std::string &b) {
  if (resolved(a) == resolved(b)) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

/* Fails when the probe file is also a file the run reads or writes: one of
   the logs the model writes into the output directory, the inputs file or
   the model library. Writing it would destroy the other. */
void check_probe_file_serves_once(const Options &opt) {
  struct Other {
    std::string path;
    std::string what;
  };
  std::vector<Other> others;
  const fs::path out = fs::path(from_start_directory(opt.out.empty() ? "." : opt.out));
  for (const Taluvo_LogDecl &log : Taluvo_logs) {
    others.push_back({(out / log.file).string(), "the run's log " + std::string(log.file)});
  }
  if (!opt.inputs.empty()) others.push_back({opt.inputs, "the inputs file"});
  others.push_back({from_start_directory(library_path(opt.library)), "the model library"});
  for (const Other &o : others) {
    if (same_file(opt.probe_out, o.path))
      fail_path("cannot write " + opt.probe_out + ": it is " + o.what);
  }
}

RunPlan plan_run(const Api &api, const Options &opt) {
  RunPlan plan;
  for (const std::string &arg : opt.sets) plan.settings.push_back(parse_setting(api, arg));
  for (const std::string &arg : opt.probes) plan.probes.push_back(parse_probe(api, arg));
  int32_t nin = 0, nout = 0, ntasks = 0;
  api.NIRT_GetModelSpec(nullptr, nullptr, &plan.base_step, &nin, &nout, &ntasks);
  if (!opt.inputs.empty()) {
    try {
      plan.input_rows = host::read_inputs(opt.inputs, nin);
    } catch (const host::InputsError &e) {
      fail_path("--inputs: " + e.text);
    }
  }
  plan.new_directories = directories_to_make(opt.out);
  if (!plan.probes.empty() && !opt.probe_out.empty()) {
    check_probe_file_serves_once(opt);
    check_probe_file(opt.probe_out, plan.new_directories);
  }
  return plan;
}

/* What the set-up made, taken back when the run cannot start after all. */
struct Made {
  std::vector<fs::path> directories;
  std::string probe_file;

  void undo() {
    std::error_code ec;
    if (!probe_file.empty()) fs::remove(probe_file, ec);
    for (auto d = directories.rbegin(); d != directories.rend(); ++d) fs::remove(*d, ec);
  }
};

/* The run after its set-up. */
struct Session {
  Sink out{STDOUT_FILENO, "standard output"};
  Sink err{STDERR_FILENO, "standard error"};
  std::unique_ptr<Sink> probe_file; /* the probe values, when not on standard output */
  Sink *probes = nullptr;           /* where the probe values go; null: no probes */
  Sink *summary = &out;
  double base_step = 0.1;
  int32_t nin = 0, nout = 0;
  bool batch_refused = false; /* the parameter batch was not committed */
  ModelErrors errors;
};

/* The exit status of a run that a stop signal ended, and its message. */
int stopped_during_start_up() {
  const int sig = host::stop_signal();
  say(std::string("stopped by ") + host::signal_name(sig) + " during start-up");
  return 128 + sig;
}

/* The model finalised: whether the library reported an error, and what
   it said. */
struct Finalised {
  bool ok = true;
  bool caught = false; /* what it printed was caught, not shown */
  std::string printed;
  std::string pending; /* the error it had before */

  /* Tells what the library said, once, as model errors. */
  void tell(ModelErrors *errors) const {
    if (!caught) return;
    errors->tell_printed(printed);
    if (!pending.empty()) errors->tell("model error: " + pending, pending);
  }
};

Finalised finalise(const Api &api) {
  Finalised f;
  f.pending = model_error(api);
  int32_t result = 0;
  f.caught = host::caught_output(
      STDERR_FILENO, [&] { result = api.NIRT_FinalizeModel(); }, &f.printed);
  f.ok = result == 0 && f.pending.empty();
  return f;
}

/* Makes the output directory, opens the probe file, enters the directory,
   initialises the model, commits the parameter batch and writes the probe
   header. False, with the exit status, when the run cannot start. */
bool set_up(const Api &api, const Options &opt, const RunPlan &plan, Session *s, int *exit_status) {
  Made made;
  const auto give_up = [&](const std::string &what, const std::string &path, int error) {
    s->probe_file.reset();
    made.undo();
    if (host::stop_signal() != 0) {
      *exit_status = stopped_during_start_up();
    } else {
      say(what + " " + path + ": " + std::strerror(error));
      *exit_status = 2;
    }
    return false;
  };
  for (const fs::path &dir : plan.new_directories) {
    std::error_code ec;
    if (fs::create_directory(dir, ec)) made.directories.push_back(dir);
    if (ec) return give_up("cannot create output directory", opt.out, ec.value());
  }
  if (!plan.probes.empty()) {
    if (opt.probe_out.empty()) {
      s->probes = &s->out;
      s->summary = &s->err;
    } else {
      std::error_code ec;
      const bool existed = fs::exists(opt.probe_out, ec);
      /* A FIFO waits here for its reader; a stop signal ends the wait. */
      const int fd = open(opt.probe_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return give_up("cannot write", opt.probe_out, errno);
      if (!existed) made.probe_file = opt.probe_out;
      s->probe_file = std::make_unique<Sink>(fd, opt.probe_out);
      s->probes = s->probe_file.get();
    }
  }
  if (!opt.out.empty() && chdir(opt.out.c_str()) != 0) {
    return give_up("cannot enter output directory", opt.out, errno);
  }

  int32_t ntasks = 0;
  double step = 0.0;
  int32_t init = 0;
  std::string printed;
  const bool caught = host::caught_output(
      STDERR_FILENO,
      [&] { init = api.NIRT_InitializeModel(-1.0, &step, &s->nin, &s->nout, &ntasks); }, &printed);
  if (init != 0) {
    std::string why = model_error(api);
    if (caught && !printed.empty()) {
      why = printed.substr(0, printed.find('\n'));
    }
    s->errors.tell("initialisation failed (code " + std::to_string(init) + ")" +
                       (why.empty() ? "" : ": " + why),
                   "");
    if (caught) s->errors.tell_printed(printed);
    finalise(api).tell(&s->errors);
    *exit_status = host::stop_signal() != 0 ? stopped_during_start_up() : 1;
    return false;
  }
  if (caught) s->errors.tell_printed(printed);
  s->base_step = step > 0.0 ? step : plan.base_step;

  if (!plan.settings.empty()) {
    bool written = true;
    for (const Setting &set : plan.settings) {
      for (size_t e = 0; e < set.values.size(); e++) {
        if (api.NIRT_SetParameter(set.index, (int32_t)e, set.values[e]) != 0) {
          say("parameter \"" + set.path + "\" element " + std::to_string(e) + " refused");
          written = false;
        }
      }
    }
    if (api.NIRT_SetParameter(-1, 0, 0.0) != 0 || !written) {
      say("the parameter batch was not committed");
      s->batch_refused = true;
    }
  }

  if (s->probes != nullptr) {
    std::string header = "time";
    for (const Probe &p : plan.probes) {
      for (int32_t e = 0; e < p.width; e++) {
        const std::string col = p.width == 1 ? p.id : p.id + "[" + std::to_string(e) + "]";
        header += "," + csv_field(col);
      }
    }
    s->probes->add(header + "\n");
  }
  return true;
}

/* What the step loop did. */
struct Steps {
  long done = 0;
  bool stopped_by_model = false;
  bool stopped_by_write = false;
  int stopped_by_signal = 0;
  std::vector<double> out; /* the outputs of the last step */
};

/* The steps, paced at the base period with --realtime, until the count is
   reached, the model stops, a write fails or a stop signal arrives. */
Steps run_steps(const Api &api, const Options &opt, const RunPlan &plan, Session *s) {
  Steps r;
  r.out.assign((size_t)s->nout, 0.0);
  std::vector<int32_t> probe_list{0};
  int32_t probe_width = 0;
  for (const Probe &p : plan.probes) {
    probe_list.push_back(p.index);
    probe_width += p.width;
  }
  std::vector<double> probe_values((size_t)probe_width + 2);
  std::vector<double> in((size_t)s->nin, 0.0);
  const std::vector<std::vector<double>> &rows = plan.input_rows;
  host::Progress progress(opt.steps, opt.realtime);
  long overruns = 0;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  double t = 0.0;
  std::string row;
  for (long k = 0; k < opt.steps && host::stop_signal() == 0; k++) {
    if (!rows.empty()) in = rows[(size_t)k < rows.size() ? (size_t)k : rows.size() - 1];
    const int32_t result = api.NIRT_Schedule(in.data(), r.out.data(), &t, nullptr);
    int32_t probed = 0;
    if (result == 0 && s->probes != nullptr) {
      int32_t len = (int32_t)probe_values.size();
      probed = api.NIRT_ProbeSignals(probe_list.data(), (int32_t)probe_list.size(),
                                     probe_values.data(), &len);
    }
    api.NIRT_ModelUpdate();
    if (result != 0) {
      r.stopped_by_model = true;
      break;
    }
    r.done++;
    if (s->probes != nullptr) {
      char field[32];
      std::snprintf(field, sizeof field, "%.17g", t);
      row = field;
      for (int32_t i = 2; i < probed; i++) {
        std::snprintf(field, sizeof field, ",%.17g", probe_values[(size_t)i]);
        row += field;
      }
      row += '\n';
      s->probes->add(row);
      if (s->probes->failed()) break;
    }
    if (opt.realtime) {
      next.tv_nsec += std::lround(s->base_step * 1e9);
      while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        next.tv_sec++;
      }
      if (host::now_seconds() > (double)next.tv_sec + (double)next.tv_nsec * 1e-9) overruns++;
      sleep_until(next);
    }
    progress.update(r.done, (double)r.done * s->base_step, overruns);
  }
  progress.clear();
  r.stopped_by_signal = host::stop_signal();
  r.stopped_by_write = r.stopped_by_signal == 0 && s->probes != nullptr && s->probes->failed();
  if (r.stopped_by_signal != 0) {
    char where[128];
    std::snprintf(where, sizeof where, " after step %ld of %ld (model time %.1f s)", r.done,
                  opt.steps, (double)r.done * s->base_step);
    say(std::string("stopped by ") + host::signal_name(r.stopped_by_signal) + where);
  }
  if (!rows.empty() && (size_t)r.done > rows.size()) {
    say("inputs held at the last row after step " + std::to_string(rows.size()));
  }
  return r;
}

/* Closes the probe file, finalises the model, prints the summary, tells
   what failed and gives the exit status. The logs are finished before any
   write that could wait (a summary on a pipe nobody reads); the errors are
   told after the summary. */
int finish(const Api &api, Session *s, const Steps &steps, bool stepped) {
  if (s->probe_file != nullptr) {
    s->probe_file->close();
  } else if (s->probes != nullptr) {
    s->probes->flush();
  }
  const Finalised finalised = finalise(api);

  std::string ending;
  if (steps.stopped_by_model) {
    ending = ", stopped by the model";
  } else if (steps.stopped_by_signal != 0) {
    ending = ", stopped by " + std::string(host::signal_name(steps.stopped_by_signal));
  } else if (steps.stopped_by_write) {
    ending = ", stopped by a failed write";
  }
  Sink &summary = *s->summary;
  summary.addf("steps: %ld (model time %.1f s)%s\n", steps.done, (double)steps.done * s->base_step,
               ending.c_str());
  const std::vector<std::string> names = output_names(api);
  for (int32_t k = 0; k < s->nout; k++) {
    summary.addf("output %d %s: %.17g\n", k,
                 (size_t)k < names.size() ? names[(size_t)k].c_str() : "", steps.out[(size_t)k]);
  }
  summary.flush();
  s->out.flush();

  finalised.tell(&s->errors);
  bool written = true;
  for (Sink *sink : {s->probe_file.get(), &s->out, &s->err}) {
    if (sink == nullptr || !sink->failed()) continue;
    written = false;
    if (sink != &s->err) say(sink->failure());
  }
  const bool model_failed =
      !finalised.ok || s->errors.any() || steps.stopped_by_model || s->batch_refused;
  /* A signal that arrived during the run gives the shell's status of a
     program it ended, with the logs complete. A model error takes
     precedence: its logs are not complete, unless the signal came before
     the first step, when the error is the start-up it ended. */
  const int sig = host::stop_signal();
  if (sig != 0 && (!model_failed || !stepped)) return 128 + sig;
  return model_failed || !written ? 1 : 0;
}

int run(const Api &api, const Options &opt) {
  const RunPlan plan = plan_run(api, opt);
  host::catch_stop_signals();
  Session session;
  int status = 0;
  if (!set_up(api, opt, plan, &session, &status)) return status;
  Steps steps;
  steps.out.assign((size_t)session.nout, 0.0);
  bool stepped = false;
  if (!session.batch_refused && host::stop_signal() == 0) {
    steps = run_steps(api, opt, plan, &session);
    stepped = steps.done > 0;
  } else if (host::stop_signal() != 0) {
    steps.stopped_by_signal = host::stop_signal();
    stopped_during_start_up();
  }
  return finish(api, &session, steps, stepped);
}

}  // namespace

int main(int argc, char **argv) {
  keep_standard_streams();
  try {
    const CommandLine cl = parse_command_line(argc, argv);
    Sink out(STDOUT_FILENO, "standard output");
    if (cl.command == Command::kHelp) {
      out.add(usage_text());
      return query_written(out);
    }
    Api api;
    const int loaded = load_api(cl.options.library, &api);
    if (loaded != 0) return loaded;
    switch (cl.command) {
      case Command::kVersion: return version(api, cl.options.library, out);
      case Command::kInfo: return info(api, out);
      case Command::kListParams: return list_params(api, out);
      case Command::kListSignals: return list_signals(api, out);
      case Command::kListIo: return list_io(api, out);
      default: return run(api, cl.options);
    }
  } catch (const UsageError &e) {
    say(e.text + (e.hint ? "\n(taluvo-host --help explains the options)" : ""));
    return 2;
  }
}
