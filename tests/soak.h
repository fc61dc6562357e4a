/* Soak run through the host interface: many steps (with a probe in each)
   while a second thread commits parameter batches of the two DP set-point
   coordinates, which the main log records in every step. Afterwards: no
   error, every commit accepted and read back, resident memory flat, and
   the main log holds one column per step whose set-point rows show only
   whole committed batches, in commit order. */
#ifndef TALUVO_TEST_SOAK_H
#define TALUVO_TEST_SOAK_H

#if defined(__linux__)
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host_support.h"
#include "to_file_read.h"

namespace soak_test {

/* The DP set-point coordinates and their rows of the main log. */
constexpr char kXdPath[] = "taluvo/HMI/DP input/x_d/Value";
constexpr char kYdPath[] = "taluvo/HMI/DP input/y_d/Value";
constexpr const Taluvo_LogDecl &kMainLog = Taluvo_logs[kTaluvoLogMain];
constexpr int kMainRows = kMainLog.rows;
constexpr int kXdRow = Taluvo_log_row(kMainLog, "x_d_Value");
constexpr int kYdRow = Taluvo_log_row(kMainLog, "y_d_Value");
static_assert(kXdRow > 0 && kYdRow > 0, "the main log records the DP set-point");

/* Batch k (from 1) sets x_d = 1 + k and y_d = -k; the defaults are x_d 1,
   y_d 0, which reads as batch 0. */
inline double batch_x(int64_t k) { return 1.0 + (double)k; }
inline double batch_y(int64_t k) { return -(double)k; }

/* Resident memory of the process; -1 where it cannot be read. */
inline long resident_bytes() {
#if !defined(__linux__)
  return -1;
#else
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long size = 0, resident = -1;
  if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
#endif
}

inline int32_t parameter_index(const char *path) {
  char id[128];
  std::snprintf(id, sizeof id, "%s", path);
  int32_t idx = -1, len = (int32_t)std::strlen(id);
  return NIRT_GetParameterSpec(&idx, id, &len, nullptr, nullptr, nullptr, nullptr, nullptr) == 0
             ? idx
             : -1;
}

struct Committer {
  int32_t xd = -1, yd = -1;
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int64_t> commits{0};
  std::atomic<int64_t> refused{0}, misread{0};
  std::chrono::microseconds pause;

  void run() {
    while (!go.load()) std::this_thread::yield();
    int64_t k = 0;
    while (!stop.load()) {
      k++;
      const bool ok = NIRT_SetParameter(xd, 0, batch_x(k)) == 0 &&
                      NIRT_SetParameter(yd, 0, batch_y(k)) == 0 &&
                      NIRT_SetParameter(-1, 0, 0.0) == 0;
      if (!ok) refused++;
      double x = 0.0, y = 0.0;
      if (NIRT_GetParameter(xd, 0, &x) != 0 || NIRT_GetParameter(yd, 0, &y) != 0 ||
          x != batch_x(k) || y != batch_y(k))
        misread++;
      commits.store(k);
      std::this_thread::sleep_for(pause);
    }
  }
};

/* What the main log shows of the batches: every column a whole batch, the
   batches in commit order. */
struct LogCheck {
  bool readable = false;
  int64_t columns = 0;
  int64_t time_errors = 0;  /* first row not k x 0.1 */
  int64_t torn = 0;         /* x_d and y_d of different batches */
  int64_t out_of_order = 0; /* a batch older than the one before it */
  int64_t changes = 0;      /* columns whose batch differs from the previous */
  int64_t last_batch = 0;
};

inline LogCheck check_main_log(const char *file) {
  LogCheck c;
  FILE *f = std::fopen(file, "rb");
  if (f == nullptr) return c;
  int32_t header[5];
  if (std::fread(header, sizeof header, 1, f) != 1 || header[1] != kMainRows ||
      std::fseek(f, header[4], SEEK_CUR) != 0) {
    std::fclose(f);
    return c;
  }
  c.readable = true;
  const int64_t declared = header[2];
  std::vector<double> buf((size_t)kMainRows * 4096);
  int64_t col = 0, prev = 0;
  size_t got;
  while ((got = std::fread(buf.data(), sizeof(double) * kMainRows, 4096, f)) > 0) {
    for (size_t i = 0; i < got; i++, col++) {
      const double *r = &buf[i * kMainRows];
      if (r[0] != (double)col * 0.1) c.time_errors++;
      const double x = r[kXdRow], y = r[kYdRow];
      const int64_t k = (int64_t)(x - 1.0);
      if (!(x - 1.0 == (double)k && k >= 0 && y == batch_y(k))) {
        c.torn++;
        continue;
      }
      if (k < prev) c.out_of_order++;
      if (k != prev) c.changes++;
      prev = k;
    }
  }
  std::fclose(f);
  c.columns = col;
  c.last_batch = prev;
  if (declared != col) c.time_errors++;
  return c;
}

/* The soak: steps steps with commits every pause. */
inline void soak(int64_t steps, std::chrono::microseconds pause) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  Committer committer;
  committer.pause = pause;
  committer.xd = parameter_index(kXdPath);
  committer.yd = parameter_index(kYdPath);
  ASSERT_GE(committer.xd, 0);
  ASSERT_GE(committer.yd, 0);
  std::thread thread(&Committer::run, &committer);

  const std::vector<double> in((size_t)NumInputPorts(), 0.0);
  std::vector<double> out((size_t)NumOutputPorts());
  /* the control switch, the bow thruster's host output and a position */
  const int32_t probes[] = {
      0, host_test::signal_index("taluvo/Control Systems/Control Switch"),
      host_test::signal_index("taluvo/Plants/Vimra/Bow Thruster/Saturation Dynamic/Switch2"),
      host_test::signal_index("taluvo/Naviagation Systems/Qualisys 6 DOF/mm2m x")};
  for (int32_t p : probes) ASSERT_GE(p, 0);
  double values[32];
  int32_t probe_values = 2;
  for (size_t i = 1; i < std::size(probes); i++) probe_values += NI_SigList[probes[i]].width;
  int64_t stops = 0, probe_short = 0;
  auto one_step = [&]() {
    stops += NIRT_Schedule(in.data(), out.data(), nullptr, nullptr) != 0;
    int32_t len = 32;
    probe_short += NIRT_ProbeSignals(probes, 4, values, &len) != probe_values;
    NIRT_ModelUpdate();
  };

  /* warm-up: the streams' buffers, the thread's stack */
  const int64_t warmup = 1000;
  for (int64_t i = 0; i < warmup; i++) one_step();
  const long rss_start = resident_bytes();
  committer.go = true;
  for (int64_t i = warmup; i < steps; i++) one_step();
  committer.stop = true;
  thread.join();
  /* a last batch that every later step carries */
  const int64_t commits = committer.commits.load();
  for (int i = 0; i < 10; i++) one_step();
  const long rss_end = resident_bytes();

  EXPECT_EQ(stops, 0);
  EXPECT_EQ(probe_short, 0);
  EXPECT_EQ(host_test::model_error(), "");
  EXPECT_EQ(committer.refused.load(), 0);
  EXPECT_EQ(committer.misread.load(), 0);
  EXPECT_GT(commits, 100);
  if (rss_start > 0) {
    EXPECT_LT(rss_end - rss_start, 2L << 20)
        << "resident memory " << rss_start << " -> " << rss_end;
  }
  ASSERT_EQ(NIRT_FinalizeModel(), 0);

  const LogCheck c = check_main_log(kMainLog.file);
  ASSERT_TRUE(c.readable);
  EXPECT_EQ(c.columns, steps + 10);
  EXPECT_EQ(c.time_errors, 0);
  EXPECT_EQ(c.torn, 0);
  EXPECT_EQ(c.out_of_order, 0);
  EXPECT_LE(c.changes, commits);
  EXPECT_GT(c.changes, 1);
  EXPECT_EQ(c.last_batch, commits);
  EXPECT_EQ(host_test::mat_columns(Taluvo_logs[kTaluvoLogTheta].file), steps + 10);
  EXPECT_EQ(host_test::mat_columns(Taluvo_logs[kTaluvoLogGuidance].file), steps + 10);
  ::testing::Test::RecordProperty("commits", (int)commits);
  ::testing::Test::RecordProperty("batch_changes_in_log", (int)c.changes);
  ::testing::Test::RecordProperty("rss_growth_bytes", (int)(rss_end - rss_start));
}

}  // namespace soak_test

#endif
