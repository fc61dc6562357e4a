/* Cost of the host-facing operations of the model library: a full step
   (NIRT_Schedule + NIRT_ModelUpdate, logs on) in towing and DP mode, one
   major output evaluation, a parameter commit, a probe of 20 signals and
   the lookup of every parameter and signal by name. The model writes its
   logs into a temporary directory. Worst-case step latencies come from
   step_latency (same directory). */
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_support.h"
#include "taluvo.h"

namespace {

using namespace taluvo_bench;

void BM_FullStep(benchmark::State &state, double mode) {
  WorkDir dir;
  InputTable inputs;
  start_model(mode);
  double out[kNumOut];
  uint64_t k = 0;
  for (int i = 0; i < 100; i++) full_step(inputs.row(k++), out);
  for (auto _ : state) {
    benchmark::DoNotOptimize(full_step(inputs.row(k++), out));
    benchmark::ClobberMemory();
  }
  if (model_error_pending()) state.SkipWithError("model error");
  NIRT_FinalizeModel();
}
BENCHMARK_CAPTURE(BM_FullStep, towing, kTowingMode);
BENCHMARK_CAPTURE(BM_FullStep, dp, kDpMode);

/* The major output call alone (as rt_OneStep makes it, logs written), the
   update that completes the step untimed. */
void BM_OutputEvaluation(benchmark::State &state, double mode) {
  WorkDir dir;
  InputTable inputs;
  start_model(mode);
  double out[kNumOut];
  uint64_t k = 0;
  for (int i = 0; i < 100; i++) full_step(inputs.row(k++), out);
  for (auto _ : state) {
    SetExternalInputs(inputs.row(k++), Taluvo_M->Timing.sampleHits);
    const auto t0 = std::chrono::steady_clock::now();
    MdlOutputs(0);
    const auto t1 = std::chrono::steady_clock::now();
    MdlUpdate(0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (model_error_pending()) state.SkipWithError("model error");
  NIRT_FinalizeModel();
}
BENCHMARK_CAPTURE(BM_OutputEvaluation, towing, kTowingMode)->UseManualTime();
BENCHMARK_CAPTURE(BM_OutputEvaluation, dp, kDpMode)->UseManualTime();

/* A batch of two set-point writes and its commit, between steps. */
void BM_ParameterCommit(benchmark::State &state) {
  WorkDir dir;
  start_model(kTowingMode);
  const int32_t x = parameter_index("taluvo/HMI/DP input/x_d/Value");
  const int32_t y = parameter_index("taluvo/HMI/DP input/y_d/Value");
  double v = 0.0;
  for (auto _ : state) {
    v += 1.0;
    NIRT_SetParameter(x, 0, v);
    NIRT_SetParameter(y, 0, -v);
    benchmark::DoNotOptimize(NIRT_SetParameter(-1, 0, 0.0));
  }
  NIRT_FinalizeModel();
}
BENCHMARK(BM_ParameterCommit);

/* 20 signals probed while a step is open. */
void BM_Probe20(benchmark::State &state) {
  WorkDir dir;
  InputTable inputs;
  start_model(kTowingMode);
  double out[kNumOut];
  for (int i = 0; i < 10; i++) full_step(inputs.row((uint64_t)i), out);
  const std::vector<int32_t> list = probe_list();
  const int32_t cap = probe_capacity(list);
  std::vector<double> values((size_t)cap);
  NIRT_Schedule(inputs.row(10), out, nullptr, nullptr);
  for (auto _ : state) {
    int32_t len = cap;
    benchmark::DoNotOptimize(
        NIRT_ProbeSignals(list.data(), (int32_t)list.size(), values.data(), &len));
    benchmark::ClobberMemory();
  }
  NIRT_ModelUpdate();
  if (model_error_pending()) state.SkipWithError("model error");
  NIRT_FinalizeModel();
}
BENCHMARK(BM_Probe20);

/* All 475 parameter names and 524 signal IDs looked up by name. */
void BM_LookupAllNames(benchmark::State &state) {
  const NameLists names = name_lists();
  std::vector<char> buf(1024);
  if (lookup_all(names, buf.data(), buf.size()) != 0) state.SkipWithError("wrong lookup result");
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup_all(names, buf.data(), buf.size()));
    benchmark::ClobberMemory();
  }
  state.counters["lookups"] = (double)(names.params.size() + names.signals.size());
}
BENCHMARK(BM_LookupAllNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
