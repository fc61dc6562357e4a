/* Cost of a step of the co-simulation unit (Taluvo.fmu's library) beside
   the host's step, in towing and in DP mode, logs on. Both libraries are
   loaded with dlopen, as their hosts load them, and each run writes its
   logs into a temporary directory of its own:
     BM_HostStep   NIRT_Schedule with the step's inputs + NIRT_ModelUpdate
                   (the real-time host's step, libtaluvo.so);
     BM_FmuDoStep  fmi2DoStep of 0.1 s (the inputs set once);
     BM_FmuStep    fmi2SetReal of the 19 inputs + fmi2DoStep of 0.1 s +
                   fmi2GetReal of the 7 outputs (an importer's exchange of
                   a step).
   The unit runs each model step as the host does; its own part of a step
   is the check of the communication point and step size and the call. */
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "fmi2.h"
#include "fmu_description.h"
#include "taluvo_fmu_guid.h"

namespace {

using namespace taluvo_bench;

constexpr double kPeriod = taluvo_fmu::kSamplePeriod;

void *load(const char *path) {
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "fmu_bench: %s\n", dlerror());
    std::exit(2);
  }
  return lib;
}

template <typename F> F *function(void *lib, const char *name) {
  void *f = dlsym(lib, name);
  if (f == nullptr) fail(name);
  return reinterpret_cast<F *>(f);
}

/* The host's functions of libtaluvo.so. */
struct Host {
  void *lib = load(TALUVO_BENCH_HOST_LIBRARY);
  decltype(&NIRT_InitializeModel) initialize =
      function<decltype(NIRT_InitializeModel)>(lib, "NIRT_InitializeModel");
  decltype(&NIRT_Schedule) schedule = function<decltype(NIRT_Schedule)>(lib, "NIRT_Schedule");
  decltype(&NIRT_ModelUpdate) update =
      function<decltype(NIRT_ModelUpdate)>(lib, "NIRT_ModelUpdate");
  decltype(&NIRT_FinalizeModel) finalize =
      function<decltype(NIRT_FinalizeModel)>(lib, "NIRT_FinalizeModel");
  decltype(&NIRT_SetParameter) set =
      function<decltype(NIRT_SetParameter)>(lib, "NIRT_SetParameter");
  decltype(&NIRT_GetParameterSpec) spec =
      function<decltype(NIRT_GetParameterSpec)>(lib, "NIRT_GetParameterSpec");
  decltype(&NIRT_ModelError) error = function<decltype(NIRT_ModelError)>(lib, "NIRT_ModelError");
};

/* The unit's functions. */
struct Unit {
  void *lib = load(TALUVO_BENCH_FMU_LIBRARY);
  decltype(&fmi2Instantiate) instantiate =
      function<decltype(fmi2Instantiate)>(lib, "fmi2Instantiate");
  decltype(&fmi2FreeInstance) free = function<decltype(fmi2FreeInstance)>(lib, "fmi2FreeInstance");
  decltype(&fmi2SetupExperiment) setup =
      function<decltype(fmi2SetupExperiment)>(lib, "fmi2SetupExperiment");
  decltype(&fmi2EnterInitializationMode) enter =
      function<decltype(fmi2EnterInitializationMode)>(lib, "fmi2EnterInitializationMode");
  decltype(&fmi2ExitInitializationMode) exit =
      function<decltype(fmi2ExitInitializationMode)>(lib, "fmi2ExitInitializationMode");
  decltype(&fmi2Terminate) terminate = function<decltype(fmi2Terminate)>(lib, "fmi2Terminate");
  decltype(&fmi2SetReal) set = function<decltype(fmi2SetReal)>(lib, "fmi2SetReal");
  decltype(&fmi2GetReal) get = function<decltype(fmi2GetReal)>(lib, "fmi2GetReal");
  decltype(&fmi2DoStep) step = function<decltype(fmi2DoStep)>(lib, "fmi2DoStep");
};

const Host &host() {
  static const Host h;
  return h;
}

const Unit &unit() {
  static const Unit u;
  return u;
}

/* The value reference of a parameter (its first element) by its path. */
fmi2ValueReference parameter_vr(const char *path) {
  for (int vr = taluvo_fmu::kFirstParameter; vr < taluvo_fmu::kFirstLocal; vr++) {
    if (taluvo_fmu::name_of(taluvo_fmu::kVariables[(size_t)vr]) == path)
      return (fmi2ValueReference)vr;
  }
  fail("no such parameter");
  return 0;
}

void BM_HostStep(benchmark::State &state, double mode) {
  WorkDir dir;
  InputTable inputs;
  const Host &h = host();
  if (h.initialize(-1.0, nullptr, nullptr, nullptr, nullptr) != 0) fail("initialisation failed");
  char path[] = "taluvo/Control Systems/Control Mode/Value";
  int32_t idx = -1, len = (int32_t)sizeof path - 1;
  if (h.spec(&idx, path, &len, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
      h.set(idx, 0, mode) != 0 || h.set(-1, 0, 0.0) != 0)
    fail("parameter commit refused");
  double out[kNumOut];
  uint64_t k = 0;
  const auto step = [&] {
    const int32_t r = h.schedule(inputs.row(k++), out, nullptr, nullptr);
    h.update();
    return r;
  };
  for (int i = 0; i < 100; i++) step();
  for (auto _ : state) {
    benchmark::DoNotOptimize(step());
    benchmark::ClobberMemory();
  }
  int32_t msglen = 0;
  if (h.error(nullptr, &msglen) != 0) state.SkipWithError("model error");
  h.finalize();
}
BENCHMARK_CAPTURE(BM_HostStep, towing, kTowingMode);
BENCHMARK_CAPTURE(BM_HostStep, dp, kDpMode);

/* The unit started in a control mode, its logs into the working directory. */
fmi2Component start_unit(double mode) {
  const Unit &u = unit();
  static const fmi2CallbackFunctions callbacks{};
  fmi2Component c = u.instantiate("bench", fmi2CoSimulation, TALUVO_FMU_GUID, "", &callbacks,
                                  fmi2False, fmi2False);
  const fmi2ValueReference vr = parameter_vr("Control Systems/Control Mode/Value");
  if (c == nullptr || u.setup(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
      u.set(c, &vr, 1, &mode) != fmi2OK || u.enter(c) != fmi2OK || u.exit(c) != fmi2OK)
    fail("the unit did not start");
  return c;
}

std::vector<fmi2ValueReference> references(int first, int count) {
  std::vector<fmi2ValueReference> vrs;
  for (int i = 0; i < count; i++) vrs.push_back((fmi2ValueReference)(first + i));
  return vrs;
}

void BM_FmuDoStep(benchmark::State &state, double mode) {
  WorkDir dir;
  InputTable inputs;
  const Unit &u = unit();
  fmi2Component c = start_unit(mode);
  const std::vector<fmi2ValueReference> in = references(taluvo_fmu::kFirstInput, kNumIn);
  if (u.set(c, in.data(), in.size(), inputs.row(0)) != fmi2OK) fail("inputs refused");
  uint64_t k = 0;
  for (int i = 0; i < 100; i++) u.step(c, (double)k++ * kPeriod, kPeriod, fmi2True);
  for (auto _ : state) {
    benchmark::DoNotOptimize(u.step(c, (double)k++ * kPeriod, kPeriod, fmi2True));
    benchmark::ClobberMemory();
  }
  if (u.terminate(c) != fmi2OK) state.SkipWithError("model error");
  u.free(c);
}
BENCHMARK_CAPTURE(BM_FmuDoStep, towing, kTowingMode);
BENCHMARK_CAPTURE(BM_FmuDoStep, dp, kDpMode);

void BM_FmuStep(benchmark::State &state, double mode) {
  WorkDir dir;
  InputTable inputs;
  const Unit &u = unit();
  fmi2Component c = start_unit(mode);
  const std::vector<fmi2ValueReference> in = references(taluvo_fmu::kFirstInput, kNumIn);
  const std::vector<fmi2ValueReference> outs = references(taluvo_fmu::kFirstOutput, kNumOut);
  double out[kNumOut];
  uint64_t k = 0;
  const auto step = [&] {
    u.set(c, in.data(), in.size(), inputs.row(k));
    const fmi2Status s = u.step(c, (double)k++ * kPeriod, kPeriod, fmi2True);
    u.get(c, outs.data(), outs.size(), out);
    return s;
  };
  for (int i = 0; i < 100; i++) step();
  for (auto _ : state) {
    benchmark::DoNotOptimize(step());
    benchmark::ClobberMemory();
  }
  if (u.terminate(c) != fmi2OK) state.SkipWithError("model error");
  u.free(c);
}
BENCHMARK_CAPTURE(BM_FmuStep, towing, kTowingMode);
BENCHMARK_CAPTURE(BM_FmuStep, dp, kDpMode);

}  // namespace

BENCHMARK_MAIN();
