/* taluvo-host: loads the model library as the real-time host does and runs
   it: initialise, optional parameter batch, N steps of 0.1 s with probes,
   finalise. Only the library's exported functions are used (dlsym). */
#include <dlfcn.h>
#include <getopt.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ni_modelframe.h"

/* The library loaded without --library, as a path from the directory of
   this program. */
#ifndef TALUVO_DEFAULT_LIBRARY
#define TALUVO_DEFAULT_LIBRARY "libtaluvo.so"
#endif

namespace fs = std::filesystem;

namespace {

/* The usage text, around the default library that only the running program
   knows. */
const char kUsageHead[] =
    "usage: taluvo-host [options]              run the model\n"
    "       taluvo-host list params|signals|io [--library PATH]\n"
    "       taluvo-host info [--library PATH]\n"
    "\n"
    "Loads the model library, initialises it, steps it with the base period of\n"
    "0.1 s and finalises it. The model writes its five MAT-file logs into the\n"
    "output directory. The final seven outputs and any model error are printed\n"
    "at the end (on standard output, or on standard error when the probe values\n"
    "go to standard output). Exit status: 0 success, 1 the model or the library\n"
    "reported an error, 2 bad command line, unknown path or malformed value.\n"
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
    "                    step (16 motion-capture channels, 3 analog inputs); a\n"
    "                    first line without numbers is a header; after the last\n"
    "                    row its values are held (default: all inputs 0)\n"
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
    "                    standard output\n"
    "  --help            this text\n"
    "\n"
    "subcommands:\n"
    "  list params       the parameter table: index, path, dimensions, data type\n"
    "  list signals      the signal table: index, ID, signal name, dimensions,\n"
    "                    data type\n"
    "  list io           the external inputs and outputs\n"
    "  info              build identity, model name, base period and port counts\n";

/* The exported functions used by the host. */
struct Api {
#define TALUVO_HOST_API(X)                                                                    \
  X(NIRT_InitializeModel)                                                                     \
  X(NIRT_Schedule) X(NIRT_ModelUpdate) X(NIRT_FinalizeModel) X(NIRT_ModelError)               \
      X(NIRT_SetParameter) X(NIRT_GetParameterIndices) X(NIRT_GetParameterSpec)               \
          X(NIRT_GetSignalSpec) X(NIRT_GetExtIOSpec) X(NIRT_GetModelSpec) X(NIRT_GetTaskSpec) \
              X(NIRT_GetBuildInfo) X(NIRT_ProbeSignals)
#define TALUVO_HOST_MEMBER(name) decltype(&::name) name = nullptr;
  TALUVO_HOST_API(TALUVO_HOST_MEMBER)
#undef TALUVO_HOST_MEMBER
};

/* A command line that cannot run: the message, and whether the hint to the
   options follows it (not for paths that do not exist or cannot be made). */
struct UsageError {
  std::string text;
  bool hint = true;
};

[[noreturn]] void fail_usage(const std::string &text) { throw UsageError{text}; }

[[noreturn]] void fail_path(const std::string &text) { throw UsageError{text, false}; }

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

/* Loads the library and finds the functions of the host; 0, or the exit
   status: a library that cannot be loaded is an unknown path (2), one
   without the host's functions a library error (1). */
int load_api(const std::string &library, Api *api) {
  /* Always a path: never a search of the loader's directories. */
  const std::string path = library.find('/') == std::string::npos ? "./" + library : library;
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "taluvo-host: cannot load %s: %s\n", path.c_str(), dlerror());
    return 2;
  }
  bool ok = true;
#define TALUVO_HOST_LOAD(name)                                                         \
  api->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));               \
  if (api->name == nullptr) {                                                          \
    std::fprintf(stderr, "taluvo-host: %s does not export %s\n", path.c_str(), #name); \
    ok = false;                                                                        \
  }
  TALUVO_HOST_API(TALUVO_HOST_LOAD)
#undef TALUVO_HOST_LOAD
  return ok ? 0 : 1;
}

/* A double as strtod reads it, the whole text consumed. */
bool parse_double(const std::string &text, double *out) {
  const char *s = text.c_str();
  while (*s == ' ' || *s == '\t') s++;
  if (*s == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  while (*end == ' ' || *end == '\t' || *end == '\r') end++;
  if (*end != '\0') return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  *out = v;
  return true;
}

std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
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
  for (const std::string &field : split(arg.substr(eq + 1), ',')) {
    double v;
    if (!parse_double(field, &v)) {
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

/* Rows of 19 input values. */
std::vector<std::vector<double>> read_inputs(const std::string &file, int width) {
  std::ifstream in(file);
  if (!in) fail_usage("--inputs: cannot read \"" + file + "\"");
  std::vector<std::vector<double>> rows;
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<std::string> fields = split(line, ',');
    std::vector<double> row;
    bool any_number = false;
    bool all_numbers = true;
    for (const std::string &f : fields) {
      double v;
      if (parse_double(f, &v)) {
        any_number = true;
        row.push_back(v);
      } else {
        all_numbers = false;
      }
    }
    if (rows.empty() && number == 1 && !any_number) continue; /* header */
    if (!all_numbers || (int)fields.size() != width) {
      fail_usage("--inputs: \"" + file + "\" line " + std::to_string(number) + ": expected " +
                 std::to_string(width) + " numbers separated by commas");
    }
    rows.push_back(row);
  }
  if (rows.empty()) fail_usage("--inputs: \"" + file + "\" holds no rows");
  return rows;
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
enum class Command { kRun, kHelp, kInfo, kListParams, kListSignals, kListIo };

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
  if (words[0] == "info" && words.size() == 1) return Command::kInfo;
  if (words[0] == "list" && words.size() == 2) {
    if (words[1] == "params") return Command::kListParams;
    if (words[1] == "signals") return Command::kListSignals;
    if (words[1] == "io") return Command::kListIo;
  }
  fail_usage("unknown command \"" + words[0] + (words.size() > 1 ? " " + words[1] : "") + "\"");
}

/* Reads the command line; --help ends the reading at once. */
CommandLine parse_command_line(int argc, char **argv) {
  CommandLine cl;
  Options &opt = cl.options;
  opt.library = default_library();
  std::vector<std::string> words;
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (id == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    switch (id) {
      case 1: words.push_back(value); break;
      case kOptHelp: cl.command = Command::kHelp; return cl;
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
  cl.command = command_of(words);
  return cl;
}

/* The signals that end a run between steps. A run they end exits with
   128 + the signal's number, as a shell reports a program they ended. */
struct StopSignal {
  int number;
  const char *name;
};
const StopSignal kStopSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

/* The stop signal that arrived (0: none). Written only by the handler; the
   step loop reads it between steps. */
volatile sig_atomic_t stop_signal = 0;

void note_stop_signal(int sig) {
  if (stop_signal == 0) stop_signal = sig;
}

/* From here on SIGINT and SIGTERM end the run after the step in progress,
   with the model finalised, instead of ending the program inside a step.
   A signal the program was started with ignored (a background job of a
   script) stays ignored. SA_RESTART lets the log and probe writes go on
   through a signal; the wait between paced steps is never restarted by it
   and ends at once. */
void catch_stop_signals() {
  struct sigaction sa = {};
  sa.sa_handler = note_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (const StopSignal &s : kStopSignals) sigaddset(&sa.sa_mask, s.number);
  for (const StopSignal &s : kStopSignals) {
    struct sigaction old = {};
    if (sigaction(s.number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s.number, &sa, nullptr);
  }
}

const char *stop_signal_name(int sig) {
  for (const StopSignal &s : kStopSignals) {
    if (s.number == sig) return s.name;
  }
  return "a signal";
}

/* Sleeps until `deadline` on the monotonic clock; a stop signal ends the
   sleep. One that lands just before the sleep starts delays the end of the
   run by the rest of this period, never by a step. */
void sleep_until(const timespec &deadline) {
  while (stop_signal == 0 &&
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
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

int list_params(const Api &api) {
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
    std::printf("%d\t%s\t%dx%d\t%d\n", idx, text_from(name, len).c_str(), dims[0], dims[1], dtype);
  }
  return 0;
}

int list_signals(const Api &api) {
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
    std::printf("%d\t%s\t%s\t%dx%d\t%d\n", idx, text_from(id, id_len).c_str(),
                text_from(sig, sig_len).c_str(), dims[0], dims[1], dtype);
  }
  return 0;
}

int list_io(const Api &api) {
  const int32_t rows =
      api.NIRT_GetExtIOSpec(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < rows; i++) {
    int32_t idx = 0, tid = 0, type = 0, dims[2] = {0, 0};
    const std::string name = ext_row(api, i, &idx, &type, &tid, dims);
    std::printf("%s\t%d\t%s\t%dx%d\ttask %d\n", type == 0 ? "input" : "output", idx, name.c_str(),
                dims[0], dims[1], tid);
  }
  return 0;
}

int info(const Api &api) {
  char detail[64];
  int32_t len = sizeof detail;
  api.NIRT_GetBuildInfo(detail, &len);
  char name[64];
  int32_t namelen = sizeof name;
  double step = 0.0;
  int32_t nin = 0, nout = 0, ntasks = 0;
  api.NIRT_GetModelSpec(name, &namelen, &step, &nin, &nout, &ntasks);
  std::printf("model: %s\nbase period: %g s\ninputs: %d\noutputs: %d\ntasks: %d\n",
              text_from(name, namelen).c_str(), step, nin, nout, ntasks);
  for (int32_t t = 0; t < ntasks; t++) {
    int32_t tid = 0;
    double tstep = 0.0, offset = 0.0;
    if (api.NIRT_GetTaskSpec(t, &tid, &tstep, &offset) == 0) {
      std::printf("task %d: period %g s, offset %g s\n", tid, tstep, offset);
    }
  }
  return 0;
}

std::string model_error(const Api &api) {
  char msg[1024];
  int32_t len = sizeof msg;
  if (api.NIRT_ModelError(msg, &len) == 0) return "";
  return text_from(msg, len);
}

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

RunPlan plan_run(const Api &api, const Options &opt) {
  RunPlan plan;
  for (const std::string &arg : opt.sets) plan.settings.push_back(parse_setting(api, arg));
  for (const std::string &arg : opt.probes) plan.probes.push_back(parse_probe(api, arg));
  int32_t nin = 0, nout = 0, ntasks = 0;
  api.NIRT_GetModelSpec(nullptr, nullptr, &plan.base_step, &nin, &nout, &ntasks);
  if (!opt.inputs.empty()) plan.input_rows = read_inputs(opt.inputs, nin);
  plan.new_directories = directories_to_make(opt.out);
  if (!plan.probes.empty() && !opt.probe_out.empty()) {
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
  FILE *probe_file = nullptr; /* null: no probes */
  FILE *summary = stdout;
  double base_step = 0.1;
  int32_t nin = 0, nout = 0;
  int status = 0; /* 1: the parameter batch was not committed */
};

/* Makes the output directory, opens the probe file, enters the directory,
   initialises the model, commits the parameter batch and writes the probe
   header. False, with the exit status, when the run cannot start. */
bool set_up(const Api &api, const Options &opt, const RunPlan &plan, Session *s, int *exit_status) {
  catch_stop_signals();
  Made made;
  const auto give_up = [&](const std::string &what, const std::string &path) {
    std::fprintf(stderr, "taluvo-host: %s %s: %s\n", what.c_str(), path.c_str(),
                 std::strerror(errno));
    if (s->probe_file != nullptr && s->probe_file != stdout) std::fclose(s->probe_file);
    made.undo();
    *exit_status = 2;
    return false;
  };
  for (const fs::path &dir : plan.new_directories) {
    std::error_code ec;
    if (fs::create_directory(dir, ec)) made.directories.push_back(dir);
    if (ec) {
      errno = ec.value();
      return give_up("cannot create output directory", opt.out);
    }
  }
  const bool probes_on_stdout = !plan.probes.empty() && opt.probe_out.empty();
  if (!plan.probes.empty()) {
    std::error_code ec;
    const bool existed = fs::exists(opt.probe_out, ec);
    s->probe_file = probes_on_stdout ? stdout : std::fopen(opt.probe_out.c_str(), "w");
    if (s->probe_file == nullptr) return give_up("cannot write", opt.probe_out);
    if (!probes_on_stdout && !existed) made.probe_file = opt.probe_out;
  }
  s->summary = probes_on_stdout ? stderr : stdout;
  if (!opt.out.empty() && chdir(opt.out.c_str()) != 0) {
    return give_up("cannot enter output directory", opt.out);
  }

  int32_t ntasks = 0;
  double step = 0.0;
  const int32_t init = api.NIRT_InitializeModel(-1.0, &step, &s->nin, &s->nout, &ntasks);
  if (init != 0) {
    const std::string err = model_error(api);
    std::fprintf(stderr, "taluvo-host: initialisation failed (code %d)%s%s\n", init,
                 err.empty() ? "" : ": ", err.c_str());
    api.NIRT_FinalizeModel();
    *exit_status = 1;
    return false;
  }
  s->base_step = step > 0.0 ? step : plan.base_step;

  if (!plan.settings.empty()) {
    bool written = true;
    for (const Setting &set : plan.settings) {
      for (size_t e = 0; e < set.values.size(); e++) {
        if (api.NIRT_SetParameter(set.index, (int32_t)e, set.values[e]) != 0) {
          std::fprintf(stderr, "taluvo-host: parameter \"%s\" element %zu refused\n",
                       set.path.c_str(), e);
          written = false;
        }
      }
    }
    if (api.NIRT_SetParameter(-1, 0, 0.0) != 0 || !written) {
      std::fprintf(stderr, "taluvo-host: the parameter batch was not committed\n");
      s->status = 1;
    }
  }

  if (s->probe_file != nullptr) {
    std::fprintf(s->probe_file, "time");
    for (const Probe &p : plan.probes) {
      for (int32_t e = 0; e < p.width; e++) {
        const std::string col = p.width == 1 ? p.id : p.id + "[" + std::to_string(e) + "]";
        std::fprintf(s->probe_file, ",%s", csv_field(col).c_str());
      }
    }
    std::fprintf(s->probe_file, "\n");
  }
  return true;
}

/* What the step loop did. */
struct Steps {
  long done = 0;
  bool stopped_by_model = false;
  int stopped_by_signal = 0;
  std::vector<double> out; /* the outputs of the last step */
};

/* The steps, paced at the base period with --realtime, until the count is
   reached, the model stops or a stop signal arrives. */
Steps run_steps(const Api &api, const Options &opt, const RunPlan &plan, const Session &s) {
  Steps r;
  r.out.assign((size_t)s.nout, 0.0);
  std::vector<int32_t> probe_list{0};
  int32_t probe_width = 0;
  for (const Probe &p : plan.probes) {
    probe_list.push_back(p.index);
    probe_width += p.width;
  }
  std::vector<double> probe_values((size_t)probe_width + 2);
  std::vector<double> in((size_t)s.nin, 0.0);
  const std::vector<std::vector<double>> &rows = plan.input_rows;
  double last_report = now_seconds();
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  double t = 0.0;
  for (long k = 0; k < opt.steps && stop_signal == 0; k++) {
    if (!rows.empty()) in = rows[(size_t)k < rows.size() ? (size_t)k : rows.size() - 1];
    const int32_t result = api.NIRT_Schedule(in.data(), r.out.data(), &t, nullptr);
    if (result == 0 && s.probe_file != nullptr) {
      int32_t len = (int32_t)probe_values.size();
      const int32_t n = api.NIRT_ProbeSignals(probe_list.data(), (int32_t)probe_list.size(),
                                              probe_values.data(), &len);
      std::fprintf(s.probe_file, "%.17g", t);
      for (int32_t i = 2; i < n; i++) std::fprintf(s.probe_file, ",%.17g", probe_values[(size_t)i]);
      std::fprintf(s.probe_file, "\n");
    }
    api.NIRT_ModelUpdate();
    if (result != 0) {
      r.stopped_by_model = true;
      break;
    }
    r.done++;
    if (opt.realtime) {
      next.tv_nsec += std::lround(s.base_step * 1e9);
      while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        next.tv_sec++;
      }
      sleep_until(next);
    }
    const double now = now_seconds();
    if (now - last_report >= 1.0) {
      last_report = now;
      std::fprintf(stderr, "taluvo-host: step %ld of %ld (model time %.1f s)\n", r.done, opt.steps,
                   t + s.base_step);
    }
  }
  r.stopped_by_signal = stop_signal;
  if (r.stopped_by_signal != 0) {
    std::fprintf(stderr, "taluvo-host: stopped by %s after step %ld of %ld (model time %.1f s)\n",
                 stop_signal_name(r.stopped_by_signal), r.done, opt.steps,
                 (double)r.done * s.base_step);
  }
  if (!rows.empty() && (size_t)r.done > rows.size()) {
    std::fprintf(stderr, "taluvo-host: inputs held at the last row after step %zu\n", rows.size());
  }
  return r;
}

/* Closes the probe file, prints the summary, finalises the model and gives
   the exit status. */
int finish(const Api &api, const Session &s, const Steps &steps) {
  if (s.probe_file != nullptr && s.probe_file != stdout) std::fclose(s.probe_file);
  std::string ending;
  if (steps.stopped_by_model) {
    ending = ", stopped by the model";
  } else if (steps.stopped_by_signal != 0) {
    ending = ", stopped by " + std::string(stop_signal_name(steps.stopped_by_signal));
  }
  std::fprintf(s.summary, "steps: %ld (model time %.1f s)%s\n", steps.done,
               (double)steps.done * s.base_step, ending.c_str());
  const std::vector<std::string> names = output_names(api);
  for (int32_t k = 0; k < s.nout; k++) {
    std::fprintf(s.summary, "output %d %s: %.17g\n", k,
                 (size_t)k < names.size() ? names[(size_t)k].c_str() : "", steps.out[(size_t)k]);
  }
  int status = s.status;
  const std::string err = model_error(api);
  if (!err.empty()) {
    std::fprintf(stderr, "taluvo-host: model error: %s\n", err.c_str());
    status = 1;
  }
  if (api.NIRT_FinalizeModel() != 0) status = 1;
  if (steps.stopped_by_model && status == 0) status = 1;
  /* A run that a signal ended, with its logs complete: the shell's status
     of a program ended by that signal. A model error takes precedence: its
     logs are not complete. */
  if (steps.stopped_by_signal != 0 && status == 0) status = 128 + steps.stopped_by_signal;
  return status;
}

int run(const Api &api, const Options &opt) {
  const RunPlan plan = plan_run(api, opt);
  Session session;
  int status = 0;
  if (!set_up(api, opt, plan, &session, &status)) return status;
  Steps steps;
  steps.out.assign((size_t)session.nout, 0.0);
  if (session.status == 0) steps = run_steps(api, opt, plan, session);
  return finish(api, session, steps);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    const CommandLine cl = parse_command_line(argc, argv);
    if (cl.command == Command::kHelp) {
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    }
    Api api;
    const int loaded = load_api(cl.options.library, &api);
    if (loaded != 0) return loaded;
    switch (cl.command) {
      case Command::kInfo: return info(api);
      case Command::kListParams: return list_params(api);
      case Command::kListSignals: return list_signals(api);
      case Command::kListIo: return list_io(api);
      default: return run(api, cl.options);
    }
  } catch (const UsageError &e) {
    std::fprintf(stderr, "taluvo-host: %s\n%s", e.text.c_str(),
                 e.hint ? "(taluvo-host --help explains the options)\n" : "");
    return 2;
  }
}
