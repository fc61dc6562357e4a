/* taluvo-host: loads the model library as the real-time host does and runs
   it: initialise, optional parameter batch, N steps of 0.1 s with probes,
   finalise. Only the library's exported functions are used (dlsym). */
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ni_modelframe.h"

#ifndef TALUVO_DEFAULT_LIBRARY
#define TALUVO_DEFAULT_LIBRARY "libtaluvo.so"
#endif

namespace {

const char kUsage[] =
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
    "  --library PATH    model library to load (default: " TALUVO_DEFAULT_LIBRARY "\n"
    "                    beside this program)\n"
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
#define TALUVO_HOST_API(X)                                                                 \
  X(NIRT_InitializeModel) X(NIRT_Schedule) X(NIRT_ModelUpdate) X(NIRT_FinalizeModel)       \
  X(NIRT_ModelError) X(NIRT_SetParameter) X(NIRT_GetParameterIndices)                      \
  X(NIRT_GetParameterSpec) X(NIRT_GetSignalSpec) X(NIRT_GetExtIOSpec) X(NIRT_GetModelSpec) \
  X(NIRT_GetTaskSpec) X(NIRT_GetBuildInfo) X(NIRT_ProbeSignals)
#define TALUVO_HOST_MEMBER(name) decltype(&::name) name = nullptr;
  TALUVO_HOST_API(TALUVO_HOST_MEMBER)
#undef TALUVO_HOST_MEMBER
};

struct UsageError {
  std::string text;
};

void fail_usage(const std::string &text) { throw UsageError{text}; }

std::string directory_of_program() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string path(buf);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string absolute(const std::string &path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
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
#define TALUVO_HOST_LOAD(name)                                                           \
  api->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                 \
  if (api->name == nullptr) {                                                            \
    std::fprintf(stderr, "taluvo-host: %s does not export %s\n", path.c_str(), #name);  \
    ok = false;                                                                          \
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

bool make_directories(const std::string &dir) {
  std::string partial;
  for (const std::string &part : split(dir, '/')) {
    partial += part;
    if (!part.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    partial += '/';
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The signals that end a run between steps, and the exit status of a run
   they end (as a shell reports a program ended by them). */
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
  const int32_t rows = api.NIRT_GetExtIOSpec(-1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr);
  for (int32_t i = 0; i < rows; i++) {
    int32_t idx = 0, tid = 0, type = 0, dims[2] = {0, 0};
    const std::string name = ext_row(api, i, &idx, &type, &tid, dims);
    std::printf("%s\t%d\t%s\t%dx%d\ttask %d\n", type == 0 ? "input" : "output", idx,
                name.c_str(), dims[0], dims[1], tid);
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

int run(const Api &api, const Options &opt) {
  /* Everything that can be checked is checked before the model starts,
     so a bad command line leaves no files behind. */
  std::vector<Setting> settings;
  for (const std::string &arg : opt.sets) settings.push_back(parse_setting(api, arg));
  std::vector<Probe> probes;
  for (const std::string &arg : opt.probes) probes.push_back(parse_probe(api, arg));
  double base_step = 0.1;
  int32_t nin = 0, nout = 0, ntasks = 0;
  api.NIRT_GetModelSpec(nullptr, nullptr, &base_step, &nin, &nout, &ntasks);
  std::vector<std::vector<double>> input_rows;
  if (!opt.inputs.empty()) input_rows = read_inputs(opt.inputs, nin);

  catch_stop_signals();
  if (!opt.out.empty() && !make_directories(opt.out)) {
    std::fprintf(stderr, "taluvo-host: cannot create output directory %s: %s\n", opt.out.c_str(),
                 std::strerror(errno));
    return 2;
  }
  FILE *probe_file = nullptr;
  const bool probes_on_stdout = !probes.empty() && opt.probe_out.empty();
  if (!probes.empty()) {
    probe_file = probes_on_stdout ? stdout : std::fopen(opt.probe_out.c_str(), "w");
    if (probe_file == nullptr) {
      std::fprintf(stderr, "taluvo-host: cannot write %s: %s\n", opt.probe_out.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  FILE *summary = probes_on_stdout ? stderr : stdout;
  if (!opt.out.empty() && chdir(opt.out.c_str()) != 0) {
    std::fprintf(stderr, "taluvo-host: cannot enter output directory %s: %s\n", opt.out.c_str(),
                 std::strerror(errno));
    if (probe_file != nullptr && probe_file != stdout) std::fclose(probe_file);
    return 2;
  }

  double step = 0.0;
  const int32_t init = api.NIRT_InitializeModel(-1.0, &step, &nin, &nout, &ntasks);
  if (init != 0) {
    const std::string err = model_error(api);
    std::fprintf(stderr, "taluvo-host: initialisation failed (code %d)%s%s\n", init,
                 err.empty() ? "" : ": ", err.c_str());
    api.NIRT_FinalizeModel();
    return 1;
  }
  if (step > 0.0) base_step = step;

  int status = 0;
  if (!settings.empty()) {
    bool written = true;
    for (const Setting &s : settings) {
      for (size_t e = 0; e < s.values.size(); e++) {
        if (api.NIRT_SetParameter(s.index, (int32_t)e, s.values[e]) != 0) {
          std::fprintf(stderr, "taluvo-host: parameter \"%s\" element %zu refused\n",
                       s.path.c_str(), e);
          written = false;
        }
      }
    }
    if (api.NIRT_SetParameter(-1, 0, 0.0) != 0 || !written) {
      std::fprintf(stderr, "taluvo-host: the parameter batch was not committed\n");
      status = 1;
    }
  }

  std::vector<int32_t> probe_list{0};
  int32_t probe_width = 0;
  for (const Probe &p : probes) {
    probe_list.push_back(p.index);
    probe_width += p.width;
  }
  std::vector<double> probe_values((size_t)probe_width + 2);
  if (probe_file != nullptr) {
    std::fprintf(probe_file, "time");
    for (const Probe &p : probes) {
      for (int32_t e = 0; e < p.width; e++) {
        const std::string col = p.width == 1 ? p.id : p.id + "[" + std::to_string(e) + "]";
        std::fprintf(probe_file, ",%s", csv_field(col).c_str());
      }
    }
    std::fprintf(probe_file, "\n");
  }

  std::vector<double> in((size_t)nin, 0.0);
  std::vector<double> out((size_t)nout, 0.0);
  const double started = now_seconds();
  double last_report = started;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  long done = 0;
  double t = 0.0;
  bool stopped = false;
  for (long k = 0; status == 0 && k < opt.steps && stop_signal == 0; k++) {
    if (!input_rows.empty()) {
      in = input_rows[(size_t)k < input_rows.size() ? (size_t)k : input_rows.size() - 1];
    }
    const int32_t r = api.NIRT_Schedule(in.data(), out.data(), &t, nullptr);
    if (r == 0 && probe_file != nullptr) {
      int32_t len = (int32_t)probe_values.size();
      const int32_t n = api.NIRT_ProbeSignals(probe_list.data(), (int32_t)probe_list.size(),
                                              probe_values.data(), &len);
      std::fprintf(probe_file, "%.17g", t);
      for (int32_t i = 2; i < n; i++) std::fprintf(probe_file, ",%.17g", probe_values[(size_t)i]);
      std::fprintf(probe_file, "\n");
    }
    api.NIRT_ModelUpdate();
    if (r != 0) {
      stopped = true;
      break;
    }
    done++;
    if (opt.realtime) {
      const long period_ns = std::lround(base_step * 1e9);
      next.tv_nsec += period_ns;
      while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        next.tv_sec++;
      }
      sleep_until(next);
    }
    const double now = now_seconds();
    if (now - last_report >= 1.0) {
      last_report = now;
      std::fprintf(stderr, "taluvo-host: step %ld of %ld (model time %.1f s)\n", done, opt.steps,
                   t + base_step);
    }
  }
  const int stopped_by = stop_signal;
  if (stopped_by != 0) {
    std::fprintf(stderr, "taluvo-host: stopped by %s after step %ld of %ld (model time %.1f s)\n",
                 stop_signal_name(stopped_by), done, opt.steps, (double)done * base_step);
  }
  if (!input_rows.empty() && (size_t)done > input_rows.size()) {
    std::fprintf(stderr, "taluvo-host: inputs held at the last row after step %zu\n",
                 input_rows.size());
  }
  if (probe_file != nullptr && probe_file != stdout) std::fclose(probe_file);

  std::string ending;
  if (stopped) {
    ending = ", stopped by the model";
  } else if (stopped_by != 0) {
    ending = ", stopped by " + std::string(stop_signal_name(stopped_by));
  }
  std::fprintf(summary, "steps: %ld (model time %.1f s)%s\n", done, (double)done * base_step,
               ending.c_str());
  const std::vector<std::string> names = output_names(api);
  for (int32_t k = 0; k < nout; k++) {
    std::fprintf(summary, "output %d %s: %.17g\n", k,
                 (size_t)k < names.size() ? names[(size_t)k].c_str() : "", out[(size_t)k]);
  }
  const std::string err = model_error(api);
  if (!err.empty()) {
    std::fprintf(stderr, "taluvo-host: model error: %s\n", err.c_str());
    status = 1;
  }
  if (api.NIRT_FinalizeModel() != 0) status = 1;
  if (stopped && status == 0) status = 1;
  /* A run that a signal ended, with its logs complete: the shell's status
     of a program ended by that signal. A model error takes precedence: its
     logs are not complete. */
  if (stopped_by != 0 && status == 0) status = 128 + stopped_by;
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  opt.library = directory_of_program() + "/" + TALUVO_DEFAULT_LIBRARY;
  std::vector<std::string> words;
  try {
    for (int i = 1; i < argc; i++) {
      const std::string a = argv[i];
      auto value = [&](const char *option) -> std::string {
        if (i + 1 >= argc) fail_usage(std::string(option) + " needs a value");
        return argv[++i];
      };
      if (a == "--help" || a == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (a == "--library") {
        opt.library = absolute(value("--library"));
      } else if (a == "--steps") {
        const std::string v = value("--steps");
        char *end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || errno != 0 || n < 0) {
          fail_usage("--steps: malformed count \"" + v + "\"");
        }
        opt.steps = n;
      } else if (a == "--realtime") {
        opt.realtime = true;
      } else if (a == "--inputs") {
        opt.inputs = absolute(value("--inputs"));
      } else if (a == "--out") {
        opt.out = value("--out");
      } else if (a == "--set") {
        opt.sets.push_back(value("--set"));
      } else if (a == "--probe") {
        opt.probes.push_back(value("--probe"));
      } else if (a == "--probe-out") {
        opt.probe_out = absolute(value("--probe-out"));
      } else if (!a.empty() && a[0] == '-') {
        fail_usage("unknown option " + a);
      } else {
        words.push_back(a);
      }
    }

    Api api;
    const int loaded = load_api(opt.library, &api);
    if (loaded != 0) return loaded;
    if (words.empty()) return run(api, opt);
    if (words[0] == "info" && words.size() == 1) return info(api);
    if (words[0] == "list" && words.size() == 2) {
      if (words[1] == "params") return list_params(api);
      if (words[1] == "signals") return list_signals(api);
      if (words[1] == "io") return list_io(api);
    }
    fail_usage("unknown command \"" + words[0] + (words.size() > 1 ? " " + words[1] : "") + "\"");
  } catch (const UsageError &e) {
    std::fprintf(stderr, "taluvo-host: %s\n(taluvo-host --help explains the options)\n",
                 e.text.c_str());
    return 2;
  }
  return 0;
}
