/* step_latency: the distribution of the cost of each host-facing operation,
   timed call by call with the steady clock: the full step (NIRT_Schedule +
   NIRT_ModelUpdate, logs on) over 10^6 steps in towing and in DP mode, with
   its output and update halves; the pseudo-inverse block; a parameter
   commit; a probe of 20 signals; the lookup of all parameter and signal
   names. Prints median, 99th and 99.9th percentile and maximum per
   operation. The logs go to a temporary directory, removed at the end.

     step_latency [--steps N] [--samples M] [--realtime] [--null-logs]

   N steps per mode (default 1000000, after 1000 untimed steps), M samples
   of each smaller operation (default 100000; the name lookups take M/100).
   --realtime runs as a real-time host thread does: memory locked, FIFO
   real-time scheduling (needs the privilege; without it the run goes on
   under normal scheduling, with a warning). --null-logs links the five log
   files to /dev/null before the start, which leaves the cost of the model
   and of its buffered streams without the file system's. */
#include <sched.h>
#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rt_nonfinite.h"
#include "svd.h"
#include "taluvo.h"

namespace {

using namespace taluvo_bench;
using Clock = std::chrono::steady_clock;

inline int64_t ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

struct Stats {
  std::string name;
  size_t samples = 0;
  double median = 0, p99 = 0, p999 = 0, max = 0; /* microseconds */
  size_t max_at = 0;
};

double quantile(std::vector<int64_t> &v, double q) {
  const size_t k = std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + (ptrdiff_t)k, v.end());
  return (double)v[k] / 1000.0;
}

Stats summarise(const std::string &name, std::vector<int64_t> v) {
  Stats s;
  s.name = name;
  s.samples = v.size();
  if (v.empty()) return s;
  const auto m = std::max_element(v.begin(), v.end());
  s.max = (double)*m / 1000.0;
  s.max_at = (size_t)(m - v.begin());
  s.median = quantile(v, 0.5);
  s.p99 = quantile(v, 0.99);
  s.p999 = quantile(v, 0.999);
  return s;
}

bool null_logs = false;

/* With --null-logs: the logs of the working directory written to
   /dev/null. */
void link_logs_to_null() {
  if (!null_logs) return;
  for (const char *f : {"Vimra_data_eta_w.mat", "Vimra_data_reg_error.mat", "Vimra_data.mat",
                        "theta.mat", "guidance_saved.mat"}) {
    if (symlink("/dev/null", f) != 0) fail("cannot link a log to /dev/null");
  }
}

/* N timed steps in one control mode: the full step and its two halves. */
void run_steps(double mode, const char *label, size_t n, std::vector<Stats> *out) {
  WorkDir dir;
  link_logs_to_null();
  InputTable inputs;
  start_model(mode);
  double y[kNumOut];
  uint64_t k = 0;
  for (int i = 0; i < 1000; i++) full_step(inputs.row(k++), y);
  std::vector<int64_t> full(n), schedule(n), update(n);
  int stops = 0;
  for (size_t i = 0; i < n; i++) {
    const double *in = inputs.row(k++);
    const Clock::time_point t0 = Clock::now();
    const int32_t r = NIRT_Schedule(in, y, nullptr, nullptr);
    const Clock::time_point t1 = Clock::now();
    NIRT_ModelUpdate();
    const Clock::time_point t2 = Clock::now();
    stops += r != 0;
    full[i] = ns_between(t0, t2);
    schedule[i] = ns_between(t0, t1);
    update[i] = ns_between(t1, t2);
  }
  if (stops != 0 || model_error_pending()) fail("the model stopped during the timed steps");
  if (NIRT_FinalizeModel() != 0) fail("finalisation reported an error");
  out->push_back(summarise(std::string("full step, ") + label, std::move(full)));
  out->push_back(
      summarise(std::string("  output half (NIRT_Schedule), ") + label, std::move(schedule)));
  out->push_back(
      summarise(std::string("  update half (NIRT_ModelUpdate), ") + label, std::move(update)));
}

void run_pseudo_inverse(size_t m, std::vector<Stats> *out) {
  rt_InitInfAndNaN(sizeof(real_T));
  static const double kTe[15] = {1.0,    0.0, 0.055, 0.0,    1.0, -0.425, 1.0,  0.0,
                                 -0.055, 0.0, 1.0,   -0.425, 0.0, 1.0,    0.425};
  auto dw = std::make_unique<D_Work_Taluvo>();
  double pinv[15];
  std::vector<int64_t> v(m);
  volatile double sink = 0.0;
  for (size_t i = 0; i < m; i++) {
    const Clock::time_point t0 = Clock::now();
    taluvo_pseudo_inverse(*dw, kTe, pinv);
    const Clock::time_point t1 = Clock::now();
    sink = sink + pinv[i % 15];
    v[i] = ns_between(t0, t1);
  }
  out->push_back(summarise("3x5 decomposition + pseudo-inverse", std::move(v)));
}

void run_commit(size_t m, std::vector<Stats> *out) {
  WorkDir dir;
  start_model(kTowingMode);
  const int32_t x = parameter_index("taluvo/HMI/DP input/x_d/Value");
  const int32_t yidx = parameter_index("taluvo/HMI/DP input/y_d/Value");
  std::vector<int64_t> v(m);
  for (size_t i = 0; i < m; i++) {
    const Clock::time_point t0 = Clock::now();
    NIRT_SetParameter(x, 0, (double)i);
    NIRT_SetParameter(yidx, 0, -(double)i);
    const int32_t r = NIRT_SetParameter(-1, 0, 0.0);
    const Clock::time_point t1 = Clock::now();
    if (r != 0) fail("commit refused");
    v[i] = ns_between(t0, t1);
  }
  NIRT_FinalizeModel();
  out->push_back(summarise("parameter commit (2 writes + commit)", std::move(v)));
}

void run_probe(size_t m, std::vector<Stats> *out) {
  WorkDir dir;
  InputTable inputs;
  start_model(kTowingMode);
  double y[kNumOut];
  for (int i = 0; i < 10; i++) full_step(inputs.row((uint64_t)i), y);
  const std::vector<int32_t> list = probe_list();
  const int32_t cap = probe_capacity(list);
  std::vector<double> values((size_t)cap);
  std::vector<int64_t> v(m);
  NIRT_Schedule(inputs.row(10), y, nullptr, nullptr);
  for (size_t i = 0; i < m; i++) {
    int32_t len = cap;
    const Clock::time_point t0 = Clock::now();
    const int32_t n = NIRT_ProbeSignals(list.data(), (int32_t)list.size(), values.data(), &len);
    const Clock::time_point t1 = Clock::now();
    if (n != cap) fail("probe returned fewer values than the list holds");
    v[i] = ns_between(t0, t1);
  }
  NIRT_ModelUpdate();
  if (model_error_pending()) fail("probe reported an error");
  NIRT_FinalizeModel();
  out->push_back(
      summarise("probe of 20 signals (" + std::to_string(cap) + " values)", std::move(v)));
}

void run_lookups(size_t m, std::vector<Stats> *out) {
  const NameLists names = name_lists();
  std::vector<char> buf(1024);
  std::vector<int64_t> v(m);
  for (size_t i = 0; i < m; i++) {
    const Clock::time_point t0 = Clock::now();
    const int wrong = lookup_all(names, buf.data(), buf.size());
    const Clock::time_point t1 = Clock::now();
    if (wrong != 0) fail("a lookup by name found the wrong row");
    v[i] = ns_between(t0, t1);
  }
  out->push_back(summarise("lookup of all " +
                               std::to_string(names.params.size() + names.signals.size()) +
                               " names by name",
                           std::move(v)));
}

/* Memory locked and FIFO scheduling, as the real-time host runs its
   stepping thread. */
void go_realtime() {
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) std::perror("step_latency: mlockall");
  sched_param sp{};
  sp.sched_priority = 80;
  if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0) std::perror("step_latency: SCHED_FIFO");
}

size_t parse_count(const char *s) {
  char *end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s || *end != '\0' || v == 0) fail("bad count");
  return (size_t)v;
}

}  // namespace

int main(int argc, char **argv) {
  size_t steps = 1000000, samples = 100000;
  bool realtime = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = parse_count(argv[++i]);
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = parse_count(argv[++i]);
    } else if (std::strcmp(argv[i], "--realtime") == 0) {
      realtime = true;
    } else if (std::strcmp(argv[i], "--null-logs") == 0) {
      null_logs = true;
    } else {
      std::fprintf(stderr,
                   "usage: step_latency [--steps N] [--samples M] [--realtime] [--null-logs]\n");
      return 2;
    }
  }
  if (realtime) go_realtime();
  std::vector<Stats> stats;
  run_steps(kTowingMode, "towing (mode 4)", steps, &stats);
  run_steps(kDpMode, "DP (mode 3)", steps, &stats);
  run_pseudo_inverse(samples, &stats);
  run_commit(samples, &stats);
  run_probe(samples, &stats);
  run_lookups(std::max<size_t>(samples / 100, 100), &stats);

  std::printf("%-46s %9s %10s %10s %10s %10s\n", "operation (microseconds)", "samples", "median",
              "p99", "p99.9", "max");
  for (const Stats &s : stats) {
    std::printf("%-46s %9zu %10.3f %10.3f %10.3f %10.3f\n", s.name.c_str(), s.samples, s.median,
                s.p99, s.p999, s.max);
  }
  return 0;
}
