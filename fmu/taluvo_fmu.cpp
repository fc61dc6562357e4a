/* The model as an FMI 2.0 co-simulation unit (Taluvo.fmu).

   The unit drives the model through the host interface compiled into it,
   so that every model step is the host's step: NIRT_Schedule with the
   inputs the importer set, then NIRT_ModelUpdate. The model is one global
   instance, so the unit is instantiated at most once per process.

   Stepping: the model is a sampled controller whose sample falls at the
   start of each 0.1 s. fmi2DoStep(t, h) takes t equal to the unit's time
   (model steps done times 0.1 s, to within a small fraction of the step,
   as importers add up h) and h a positive whole multiple of 0.1 s, and runs
   h / 0.1 model steps; the inputs are held over all of them, the tunable
   parameters set since the previous call are committed as one batch before
   the first, and the outputs afterwards are those of the last (the
   zero-order hold of the real host). The update half of the last model
   step is left until the next call (or the end of the run): between the
   calls the step is open, as the host probes it, so the signals read as
   locals are those of the step's sample.

   Every refused call changes nothing and reports why through the logger
   (category logStatusError); a model error (a failed start or step, a log
   that cannot be written) finishes the logs and leaves the instance in the
   error state. No C++ exception leaves an exported function. */
#include <fcntl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <filesystem>
#else
#include <unistd.h>
#endif

#include "fmi2.h"
#include "fmu_description.h"
#include "ni_modelframe.h"
#include "taluvo_fmu_guid.h"

namespace {

using namespace taluvo_fmu;

/* A communication point or step size may differ from a multiple of the
   sample period by this much (importers add up their steps). */
constexpr double kTimeTolerance = 1e-4 * kSamplePeriod;

enum class State { kInstantiated, kInitialisationMode, kStepComplete, kTerminated, kError };

const char *state_name(State s) {
  switch (s) {
    case State::kInstantiated: return "instantiated";
    case State::kInitialisationMode: return "initialisation mode";
    case State::kStepComplete: return "step complete";
    case State::kTerminated: return "terminated";
    case State::kError: return "error";
  }
  return "?";
}

struct Instance {
  std::string name;                /* the importer's instance name, copied */
  fmi2CallbackFunctions functions; /* copied; the logger may be null */
  State state = State::kInstantiated;

  bool stop_time_defined = false;
  double stop_time = 0.0;

  /* The model: initialised and not finalised; the update of its last step
     still due; the model steps done. */
  bool model_running = false;
  bool step_open = false;
  int64_t ticks = 0;
  /* The model computed outputs and signals since the instance was made or
     reset. */
  bool has_values = false;

  std::array<double, kNumInputs> inputs{};
  std::array<double, kNumOutputs> outputs{};

  /* Parameter elements set and not committed yet (by parameter number). */
  std::vector<double> pending = std::vector<double>(kNumParameters, 0.0);
  std::vector<uint8_t> pending_set = std::vector<uint8_t>(kNumParameters, 0);
  bool any_pending = false;

  std::string log_directory = kLogDirectoryStart;

  /* The block outputs at the last communication point, kept when the model
     is finalised (the final values stay readable). */
  std::vector<char> final_signals;
};

/* The one instance of the process. */
std::atomic<Instance *> g_instance{nullptr};

Instance *instance_of(fmi2Component c) {
  return c != nullptr && c == g_instance.load() ? static_cast<Instance *>(c) : nullptr;
}

/* A message to the importer's logger: the text is passed as the argument
   of "%s", with every '#' doubled (the logger's escape character). */
void report(const fmi2CallbackFunctions &f, const std::string &instance_name, fmi2Status status,
            const char *category, const std::string &text) {
  if (f.logger == nullptr) return;
  std::string escaped;
  escaped.reserve(text.size());
  for (const char ch : text) {
    escaped += ch;
    if (ch == '#') escaped += '#';
  }
  f.logger(f.componentEnvironment, instance_name.c_str(), status, category, "%s", escaped.c_str());
}

fmi2Status refuse(const Instance &in, const char *function, const std::string &why) {
  report(in.functions, in.name, fmi2Error, kCategoryError, std::string(function) + ": " + why);
  return fmi2Error;
}

fmi2Status discard(const Instance &in, const char *function, const std::string &why) {
  report(in.functions, in.name, fmi2Discard, kCategoryDiscard, std::string(function) + ": " + why);
  return fmi2Discard;
}

/* A number in a message, whatever the importer's locale. */
std::string number(double v) {
  char buf[40];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : "?";
}

std::string in_quotes(const std::string &text) { return "\"" + text + "\""; }

/* A value reference and the name of its variable, for messages. */
std::string variable_text(fmi2ValueReference vr) {
  std::string t = "value reference " + std::to_string(vr);
  if (vr < (fmi2ValueReference)kNumVariables) t += " (" + in_quotes(name_of(kVariables[vr])) + ")";
  return t;
}

/* The error the model or the host interface reports ("" when none). */
std::string model_error() {
  char msg[1024];
  int32_t len = sizeof msg;
  if (NIRT_ModelError(msg, &len) == 0) return "";
  return std::string(msg, len > 0 ? (size_t)len : 0);
}

bool model_error_pending() {
  int32_t len = 0;
  return NIRT_ModelError(nullptr, &len) != 0;
}

/* The block outputs of the model as the unit reads them: live while the
   model runs, the kept values once it is finalised. */
const char *signal_base(const Instance &in) {
  if (in.model_running) return reinterpret_cast<const char *>(&Taluvo_B);
  return in.final_signals.empty() ? nullptr : in.final_signals.data();
}

void keep_final_signals(Instance *in) {
  in->final_signals.resize(sizeof(BlockIO_Taluvo));
  std::memcpy(in->final_signals.data(), &Taluvo_B, sizeof(BlockIO_Taluvo));
}

/* Completes the open step and finalises the model (the logs are finished).
   "" on success, else the error the finalisation reported. */
std::string finish_model(Instance *in) {
  if (!in->model_running) return "";
  if (in->step_open) (void)NIRT_ModelUpdate();
  in->step_open = false;
  const int32_t r = NIRT_FinalizeModel();
  in->model_running = false;
  if (r == 0) return "";
  const std::string err = model_error();
  return err.empty() ? "the model could not be finalised" : err;
}

/* A model error: the signals of the step kept, the logs finished, the
   instance in the error state. */
fmi2Status fail_model(Instance *in, const char *function, const std::string &what) {
  if (in->model_running && in->has_values) keep_final_signals(in);
  std::string err = model_error();
  const std::string finish_err = finish_model(in);
  if (err.empty()) err = finish_err;
  in->state = State::kError;
  return refuse(*in, function, what + (err.empty() ? "" : ": " + err));
}

/* The working directory changed for the start of the model and back. The
   change is undone before the unit returns or calls the importer. */
class DirectoryChange {
 public:
  DirectoryChange() = default;
  DirectoryChange(const DirectoryChange &) = delete;
  DirectoryChange &operator=(const DirectoryChange &) = delete;
  ~DirectoryChange() { (void)back(); }

  /* "" when the working directory is now `dir`, else why not. */
  std::string enter(const std::string &dir) {
#if defined(_WIN32)
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec);
    if (ec) return ec.message();
    std::filesystem::current_path(
        std::filesystem::path(reinterpret_cast<const char8_t *>(dir.c_str())), ec);
    if (ec) return ec.message();
    entered_ = true;
#else
#if defined(O_PATH)
    previous_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (previous_ < 0) return std::strerror(errno);
    if (chdir(dir.c_str()) != 0) {
      const int e = errno;
      (void)close(previous_);
      previous_ = -1;
      return std::strerror(e);
    }
#endif
    return "";
  }

  /* Returns to the previous working directory; false when that failed. */
  bool back() {
#if defined(_WIN32)
    if (!entered_) return true;
    entered_ = false;
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    return !ec;
#else
    if (previous_ < 0) return true;
    const bool ok = fchdir(previous_) == 0;
    (void)close(previous_);
    previous_ = -1;
    return ok;
#endif
  }

 private:
#if defined(_WIN32)
  std::filesystem::path previous_;
  bool entered_ = false;
#else
  int previous_ = -1;
#endif
};

/* Writes the parameter elements set since the last commit into the pending
   copy and commits them as one batch, as the host does; false when the
   host interface refused the batch. */
bool commit_pending(Instance *in) {
  if (!in->any_pending) return true;
  bool written = true;
  for (int k = 0; k < kNumParameters; k++) {
    if (in->pending_set[(size_t)k] == 0) continue;
    const Variable &v = kVariables[(size_t)(kFirstParameter + k)];
    if (NIRT_SetParameter(v.row, v.element, in->pending[(size_t)k]) != 0) written = false;
    in->pending_set[(size_t)k] = 0;
  }
  in->any_pending = false;
  return NIRT_SetParameter(-1, 0, 0.0) == 0 && written;
}

/* The value of a parameter element as the model stands: the element set
   and not committed, else the live value once the model is initialised,
   else the compiled-in default. */
double parameter_value(const Instance &in, const Variable &v) {
  const int k = (int)(&v - &kVariables[(size_t)kFirstParameter]);
  const bool before_commit =
      in.state == State::kInstantiated || in.state == State::kInitialisationMode;
  if (before_commit && in.pending_set[(size_t)k] != 0) return in.pending[(size_t)k];
  if (in.state == State::kInstantiated) {
    const NI_Parameter &p = NI_ParamList[v.row];
    return NIRT_GetValueByDataType(reinterpret_cast<const char *>(&Taluvo_P) + p.addr, v.element,
                                   p.datatype, p.IsComplex);
  }
  double value = 0.0;
  (void)NIRT_GetParameter(v.row, v.element, &value);
  return value;
}

/* Why the variable of `vr` cannot be read as a Real now ("" when it can). */
std::string unreadable_real(const Instance &in, fmi2ValueReference vr) {
  if (vr >= (fmi2ValueReference)kNumVariables || kVariables[vr].kind == Kind::kLogDirectory) {
    return variable_text(vr) + " names no Real variable";
  }
  const Kind kind = kVariables[vr].kind;
  if ((kind == Kind::kOutput || kind == Kind::kLocal) && !in.has_values) {
    return variable_text(vr) + " has no value before the model is initialised";
  }
  if (kind == Kind::kLocal && signal_base(in) == nullptr) {
    return variable_text(vr) + " has no value: the model stopped before its first step";
  }
  return "";
}

/* Why the variable of `vr` cannot be set as a Real now ("" when it can):
   inputs and tunable parameters from instantiation to the end of the run,
   nothing after it. */
std::string unsettable_real(const Instance &in, fmi2ValueReference vr) {
  if (vr >= (fmi2ValueReference)kNumVariables || kVariables[vr].kind == Kind::kLogDirectory) {
    return variable_text(vr) + " names no Real variable";
  }
  const Kind kind = kVariables[vr].kind;
  if (kind == Kind::kOutput || kind == Kind::kLocal) {
    return variable_text(vr) + " is computed by the model and cannot be set";
  }
  if (in.state == State::kTerminated || in.state == State::kError) {
    return variable_text(vr) + " cannot be set in the " + state_name(in.state) + " state";
  }
  return "";
}

double read_real(const Instance &in, const Variable &v) {
  switch (v.kind) {
    case Kind::kInput: return in.inputs[(size_t)v.slot];
    case Kind::kOutput: return in.outputs[(size_t)v.slot];
    case Kind::kParameter: return parameter_value(in, v);
    case Kind::kLocal: {
      const NI_Signal &s = NI_SigList[v.row];
      return NIRT_GetValueByDataType(signal_base(in) + s.addr, v.element, s.datatype, s.IsComplex);
    }
    default: return 0.0;
  }
}

void write_real(Instance *in, const Variable &v, double value) {
  if (v.kind == Kind::kInput) {
    in->inputs[(size_t)v.slot] = value;
  } else {
    const size_t k = (size_t)(&v - &kVariables[(size_t)kFirstParameter]);
    in->pending[k] = value;
    in->pending_set[k] = 1;
    in->any_pending = true;
  }
}

/* The guard of every function on an instance: the instance, or null (a
   null or foreign component, which has no logger to report to). */
template <typename Body> fmi2Status on_instance(fmi2Component c, const char *function, Body body) {
  Instance *in = instance_of(c);
  if (in == nullptr) return fmi2Error;
  try {
    return body(in);
  } catch (const std::bad_alloc &) {
    return refuse(*in, function, "out of memory");
  } catch (const std::exception &e) {
    return refuse(*in, function, e.what());
  } catch (...) {
    return refuse(*in, function, "internal error");
  }
}

fmi2Status wrong_state(const Instance &in, const char *function) {
  return refuse(in, function, std::string("not allowed in the ") + state_name(in.state) + " state");
}

/* The arrays of a get or set of nvr values. */
bool arrays_given(const void *vr, size_t nvr, const void *value) {
  return nvr == 0 || (vr != nullptr && value != nullptr);
}

/* A get or set of a type the unit has no variable of (Integer, Boolean). */
fmi2Status no_variable_of_type(fmi2Component c, const char *function, const char *type,
                               const fmi2ValueReference vr[], size_t nvr, const void *value) {
  return on_instance(c, function, [&](Instance *in) {
    if (!arrays_given(vr, nvr, value)) return refuse(*in, function, "null array");
    if (nvr == 0) return fmi2OK;
    return refuse(*in, function, variable_text(vr[0]) + " names no " + type + " variable");
  });
}

fmi2Status unsupported(fmi2Component c, const char *function, const char *why) {
  return on_instance(c, function, [&](Instance *in) { return refuse(*in, function, why); });
}

const char kNoFmuState[] =
    "FMU states are not supported (canGetAndSetFMUstate and canSerializeFMUstate are false)";

}  // namespace

extern "C" {

const char *fmi2GetTypesPlatform(void) { return fmi2TypesPlatform; }

const char *fmi2GetVersion(void) { return fmi2Version; }

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions *functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn) {
  (void)fmuResourceLocation; /* the unit has no resources */
  (void)visible;
  (void)loggingOn; /* the unit's messages are errors, always reported */
  if (functions == nullptr) return nullptr;
  try {
    const std::string name = instanceName != nullptr ? instanceName : "";
    const auto fail = [&](const std::string &why) -> fmi2Component {
      report(*functions, name, fmi2Error, kCategoryError, "fmi2Instantiate: " + why);
      return nullptr;
    };
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
      return fail("the instance name is missing");
    }
    if (fmuType != fmi2CoSimulation) {
      return fail(fmuType == fmi2ModelExchange
                      ? "the unit is a co-simulation unit and has no model exchange"
                      : "unknown FMU type " + std::to_string((int)fmuType));
    }
    if (fmuGUID == nullptr || std::strcmp(fmuGUID, TALUVO_FMU_GUID) != 0) {
      return fail("the GUID " + (fmuGUID != nullptr ? in_quotes(fmuGUID) : std::string("(null)")) +
                  " is not this unit's (" TALUVO_FMU_GUID ")");
    }
    auto in = std::make_unique<Instance>();
    in->name = name;
    in->functions = *functions;
    in->inputs.fill(kInputStart);
    Instance *none = nullptr;
    if (!g_instance.compare_exchange_strong(none, in.get())) {
      return fail(
          "the unit is instantiated already: the model is one instance per process "
          "(canBeInstantiatedOnlyOncePerProcess)");
    }
    return in.release();
  } catch (...) {
    return nullptr;
  }
}

void fmi2FreeInstance(fmi2Component c) {
  Instance *in = instance_of(c);
  if (in == nullptr) return;
  try {
    const std::string err = finish_model(in);
    if (!err.empty()) refuse(*in, "fmi2FreeInstance", err);
  } catch (...) {
  }
  g_instance.store(nullptr);
  delete in;
}

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  (void)loggingOn; /* the unit's messages are errors, always reported */
  return on_instance(c, "fmi2SetDebugLogging", [&](Instance *in) {
    if (nCategories > 0 && categories == nullptr) {
      return refuse(*in, "fmi2SetDebugLogging", "null array of categories");
    }
    for (size_t i = 0; i < nCategories; i++) {
      bool known = false;
      for (const LogCategory &k : kLogCategories) {
        known = known || (categories[i] != nullptr && std::strcmp(categories[i], k.name) == 0);
      }
      if (!known) {
        return refuse(*in, "fmi2SetDebugLogging",
                      "unknown log category " +
                          (categories[i] != nullptr ? in_quotes(categories[i]) : "(null)"));
      }
    }
    return fmi2OK;
  });
}

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  (void)toleranceDefined; /* no solver of variable step */
  (void)tolerance;
  const char *f = "fmi2SetupExperiment";
  return on_instance(c, f, [&](Instance *in) {
    if (in->state != State::kInstantiated) return wrong_state(*in, f);
    if (startTime != 0.0) {
      return refuse(*in, f,
                    "the start time " + number(startTime) + " is not 0: the model starts at 0");
    }
    if (stopTimeDefined != fmi2False && !(stopTime >= startTime)) {
      return refuse(*in, f, "the stop time " + number(stopTime) + " is before the start time");
    }
    in->stop_time_defined = stopTimeDefined != fmi2False;
    in->stop_time = stopTime;
    return fmi2OK;
  });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  const char *f = "fmi2EnterInitializationMode";
  return on_instance(c, f, [&](Instance *in) {
    if (in->state != State::kInstantiated) return wrong_state(*in, f);
    /* The model opens its logs in the working directory of its start. */
    DirectoryChange cd;
    if (!in->log_directory.empty()) {
      const std::string why = cd.enter(in->log_directory);
      if (!why.empty()) {
        return refuse(
            *in, f, "cannot enter the log directory " + in_quotes(in->log_directory) + ": " + why);
      }
    }
    const int32_t init = NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr);
    in->model_running = true;
    in->step_open = false;
    in->ticks = 0;
    in->final_signals.clear();
    if (!cd.back()) {
      (void)finish_model(in);
      in->state = State::kError;
      return refuse(*in, f, "cannot return to the working directory after the model's start");
    }
    if (init != 0 || model_error_pending()) {
      return fail_model(in, f, "the model could not start (code " + std::to_string(init) + ")");
    }
    (void)NIRT_PostOutputs(in->outputs.data());
    in->has_values = true;
    in->state = State::kInitialisationMode;
    return fmi2OK;
  });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  const char *f = "fmi2ExitInitializationMode";
  return on_instance(c, f, [&](Instance *in) {
    if (in->state != State::kInitialisationMode) return wrong_state(*in, f);
    if (!commit_pending(in)) return fail_model(in, f, "the parameter batch was not committed");
    in->state = State::kStepComplete;
    return fmi2OK;
  });
}

fmi2Status fmi2Terminate(fmi2Component c) {
  const char *f = "fmi2Terminate";
  return on_instance(c, f, [&](Instance *in) {
    if (in->state != State::kStepComplete) return wrong_state(*in, f);
    keep_final_signals(in);
    const std::string err = finish_model(in);
    if (!err.empty()) {
      in->state = State::kError;
      return refuse(*in, f, err);
    }
    in->state = State::kTerminated;
    return fmi2OK;
  });
}

fmi2Status fmi2Reset(fmi2Component c) {
  const char *f = "fmi2Reset";
  return on_instance(c, f, [&](Instance *in) {
    const std::string err = finish_model(in);
    Instance fresh;
    fresh.name = std::move(in->name);
    fresh.functions = in->functions;
    fresh.inputs.fill(kInputStart);
    *in = std::move(fresh);
    return err.empty() ? fmi2OK : refuse(*in, f, err);
  });
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  const char *f = "fmi2GetReal";
  return on_instance(c, f, [&](Instance *in) {
    if (!arrays_given(vr, nvr, value)) return refuse(*in, f, "null array");
    for (size_t i = 0; i < nvr; i++) {
      const std::string why = unreadable_real(*in, vr[i]);
      if (!why.empty()) return refuse(*in, f, why);
    }
    for (size_t i = 0; i < nvr; i++) value[i] = read_real(*in, kVariables[vr[i]]);
    return fmi2OK;
  });
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  const char *f = "fmi2SetReal";
  return on_instance(c, f, [&](Instance *in) {
    if (!arrays_given(vr, nvr, value)) return refuse(*in, f, "null array");
    for (size_t i = 0; i < nvr; i++) {
      const std::string why = unsettable_real(*in, vr[i]);
      if (!why.empty()) return refuse(*in, f, why);
    }
    for (size_t i = 0; i < nvr; i++) write_real(in, kVariables[vr[i]], value[i]);
    return fmi2OK;
  });
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  return no_variable_of_type(c, "fmi2GetInteger", "Integer", vr, nvr, value);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  return no_variable_of_type(c, "fmi2SetInteger", "Integer", vr, nvr, value);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  return no_variable_of_type(c, "fmi2GetBoolean", "Boolean", vr, nvr, value);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  return no_variable_of_type(c, "fmi2SetBoolean", "Boolean", vr, nvr, value);
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) {
  const char *f = "fmi2GetString";
  return on_instance(c, f, [&](Instance *in) {
    if (!arrays_given(vr, nvr, value)) return refuse(*in, f, "null array");
    for (size_t i = 0; i < nvr; i++) {
      if (vr[i] != (fmi2ValueReference)kLogDirectory) {
        return refuse(*in, f, variable_text(vr[i]) + " names no String variable");
      }
    }
    for (size_t i = 0; i < nvr; i++) value[i] = in->log_directory.c_str();
    return fmi2OK;
  });
}

/* The log directory is fixed once the model has opened its logs there. */
fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) {
  const char *f = "fmi2SetString";
  return on_instance(c, f, [&](Instance *in) {
    if (!arrays_given(vr, nvr, value)) return refuse(*in, f, "null array");
    for (size_t i = 0; i < nvr; i++) {
      if (vr[i] != (fmi2ValueReference)kLogDirectory) {
        return refuse(*in, f, variable_text(vr[i]) + " names no String variable");
      }
      if (value[i] == nullptr) return refuse(*in, f, "null text for " + variable_text(vr[i]));
      if (in->state != State::kInstantiated &&
          !(in->state == State::kInitialisationMode && in->log_directory == value[i])) {
        return refuse(*in, f,
                      variable_text(vr[i]) +
                          " is fixed once the model is initialised (its logs are open in " +
                          in_quotes(in->log_directory) + ")");
      }
    }
    for (size_t i = 0; i < nvr; i++) in->log_directory = value[i];
    return fmi2OK;
  });
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate *FMUstate) {
  (void)FMUstate;
  return unsupported(c, "fmi2GetFMUstate", kNoFmuState);
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
  (void)FMUstate;
  return unsupported(c, "fmi2SetFMUstate", kNoFmuState);
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate *FMUstate) {
  (void)FMUstate;
  return unsupported(c, "fmi2FreeFMUstate", kNoFmuState);
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t *size) {
  (void)FMUstate;
  (void)size;
  return unsupported(c, "fmi2SerializedFMUstateSize", kNoFmuState);
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                 size_t size) {
  (void)FMUstate;
  (void)serializedState;
  (void)size;
  return unsupported(c, "fmi2SerializeFMUstate", kNoFmuState);
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate *FMUstate) {
  (void)serializedState;
  (void)size;
  (void)FMUstate;
  return unsupported(c, "fmi2DeSerializeFMUstate", kNoFmuState);
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  (void)vUnknown_ref;
  (void)nUnknown;
  (void)vKnown_ref;
  (void)nKnown;
  (void)dvKnown;
  (void)dvUnknown;
  return unsupported(
      c, "fmi2GetDirectionalDerivative",
      "directional derivatives are not provided (providesDirectionalDerivative is false)");
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  (void)vr;
  (void)nvr;
  (void)order;
  (void)value;
  return unsupported(
      c, "fmi2SetRealInputDerivatives",
      "the inputs are held over a step, not interpolated (canInterpolateInputs is false)");
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]) {
  (void)vr;
  (void)nvr;
  (void)order;
  (void)value;
  return unsupported(c, "fmi2GetRealOutputDerivatives",
                     "output derivatives are not provided (maxOutputDerivativeOrder is 0)");
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  (void)noSetFMUStatePriorToCurrentPoint; /* the unit keeps no history */
  const char *f = "fmi2DoStep";
  return on_instance(c, f, [&](Instance *in) {
    if (in->state != State::kStepComplete) return wrong_state(*in, f);
    const double t = currentCommunicationPoint;
    const double h = communicationStepSize;
    const double now = (double)in->ticks * kSamplePeriod;
    if (!(std::fabs(t - now) <= kTimeTolerance)) {
      return refuse(
          *in, f,
          "the communication point " + number(t) + " is not the unit's time " + number(now));
    }
    const double samples = h / kSamplePeriod;
    const long long n = samples >= 0.5 && samples < 1e15 ? std::llround(samples) : 0;
    if (n < 1 || !(std::fabs(h - (double)n * kSamplePeriod) <= kTimeTolerance)) {
      return refuse(*in, f,
                    "the step size " + number(h) +
                        " is not a positive whole multiple of the sample period " +
                        number(kSamplePeriod) + " s");
    }
    if (in->stop_time_defined && t + h > in->stop_time + kTimeTolerance) {
      return refuse(
          *in, f,
          "the step to " + number(t + h) + " passes the stop time " + number(in->stop_time));
    }

    /* The previous step completed, the batch committed between two steps,
       then the model steps; the last one stays open. */
    if (in->step_open) {
      (void)NIRT_ModelUpdate();
      in->step_open = false;
    }
    if (!commit_pending(in)) return fail_model(in, f, "the parameter batch was not committed");
    for (long long i = 0; i < n; i++) {
      if (in->step_open) (void)NIRT_ModelUpdate();
      const int32_t r = NIRT_Schedule(in->inputs.data(), in->outputs.data(), nullptr, nullptr);
      in->step_open = true;
      if (r != 0 || model_error_pending()) {
        return fail_model(
            in, f, "the model step at " + number((double)in->ticks * kSamplePeriod) + " s failed");
      }
      in->ticks++;
    }
    return fmi2OK;
  });
}

fmi2Status fmi2CancelStep(fmi2Component c) {
  return unsupported(c, "fmi2CancelStep",
                     "the unit steps synchronously: there is no step to cancel");
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status *value) {
  (void)s;
  const char *f = "fmi2GetStatus";
  return on_instance(c, f, [&](Instance *in) {
    if (value == nullptr) return refuse(*in, f, "null value");
    return discard(*in, f, "the unit steps synchronously: there is no pending step to report on");
  });
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real *value) {
  const char *f = "fmi2GetRealStatus";
  return on_instance(c, f, [&](Instance *in) {
    if (value == nullptr) return refuse(*in, f, "null value");
    if (s != fmi2LastSuccessfulTime) {
      return discard(*in, f, "no Real status of kind " + std::to_string((int)s));
    }
    *value = (double)in->ticks * kSamplePeriod;
    return fmi2OK;
  });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer *value) {
  const char *f = "fmi2GetIntegerStatus";
  return on_instance(c, f, [&](Instance *in) {
    if (value == nullptr) return refuse(*in, f, "null value");
    return discard(*in, f, "no Integer status of kind " + std::to_string((int)s));
  });
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean *value) {
  const char *f = "fmi2GetBooleanStatus";
  return on_instance(c, f, [&](Instance *in) {
    if (value == nullptr) return refuse(*in, f, "null value");
    if (s != fmi2Terminated) {
      return discard(*in, f, "no Boolean status of kind " + std::to_string((int)s));
    }
    *value = fmi2False; /* the model never asks to end the run */
    return fmi2OK;
  });
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String *value) {
  const char *f = "fmi2GetStringStatus";
  return on_instance(c, f, [&](Instance *in) {
    if (value == nullptr) return refuse(*in, f, "null value");
    if (s == fmi2PendingStatus) {
      return discard(*in, f, "the unit steps synchronously: no step is pending");
    }
    return discard(*in, f, "no String status of kind " + std::to_string((int)s));
  });
}

}  // extern "C"
