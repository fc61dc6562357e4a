/* Fault sweep of the experiment logs through the host interface: a short
   run (initialisation, 20 steps with DP control enabled in the middle, so
   that all five logs record, finalisation) is repeated with the n-th stream
   operation of the logs failing, for every n up to the run's operation
   count, and once more with each multi-item write coming up short instead.
   Whatever fails: no crash, the failure is reported through
   NIRT_ModelError with the text of the failing operation, the run stops
   after a failed record, every stream is released once, and every log that
   was created is finished and reads back, through the MAT-file library,
   with exactly the columns that reached it. Each case runs after a full
   re-initialisation in a directory of its own. */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_support.h"
#include "mat4_file.h"
#include "to_file_read.h"

namespace {

using host_test::model_error;
using taluvo_test::kLogs;
using taluvo_test::LogSpec;
using taluvo_test::ScenarioTest;

enum Op { kOpen, kReopen, kWrite, kClose, kTruncate };
enum Phase { kCreation, kStepping, kFinishing };
enum FaultKind { kFails, kComesUpShort };

const char *const kOpNames[] = {"open", "reopen", "write", "close", "truncate"};
const char *const kPhaseNames[] = {"creation", "stepping", "finishing"};

constexpr int kSteps = 20;
constexpr int kDpFrom = 5, kDpUntil = 15; /* steps in DP mode */
constexpr int32_t kControlMode = 12;      /* "taluvo/Control Systems/Control Mode/Value" */

struct OpRecord {
  Op op;
  Phase phase;
  std::string file;
  size_t items; /* of a write */
  int step;     /* during stepping */
};

/* The stream operations of one run: each counted and recorded, the n-th
   made to fail; every handle tracked; the records that reached a file
   whole kept in the order written. */
struct Sweep {
  int fail_at = 0; /* 1-based; 0: nothing fails */
  FaultKind kind = kFails;
  Phase phase = kCreation;
  int step = -1;
  std::vector<OpRecord> ops;
  std::map<FILE *, std::string> live;
  int bad_closes = 0;
  int unknown_writes = 0;
  std::map<std::string, std::vector<std::vector<char>>> records;

  bool next(Op op, const std::string &file, size_t items = 0) {
    ops.push_back(OpRecord{op, phase, file, items, step});
    return (int)ops.size() == fail_at;
  }
};
Sweep sweep;
rt_Mat4FileIO real_io;

FILE *open_as(Op op, const char *name, const char *mode) {
  if (sweep.next(op, name)) {
    errno = EACCES;
    return nullptr;
  }
  FILE *fp = (op == kOpen ? real_io.open : real_io.reopen)(name, mode);
  if (fp != nullptr) sweep.live[fp] = name;
  return fp;
}
FILE *io_open(const char *name, const char *mode) { return open_as(kOpen, name, mode); }
FILE *io_reopen(const char *name, const char *mode) { return open_as(kReopen, name, mode); }

size_t io_write(const void *ptr, size_t size, size_t count, FILE *fp) {
  auto it = sweep.live.find(fp);
  if (it == sweep.live.end()) {
    sweep.unknown_writes++;
    return 0;
  }
  if (sweep.next(kWrite, it->second, count)) {
    const size_t n = sweep.kind == kComesUpShort ? count / 2 : 0;
    return real_io.write(ptr, size, n, fp);
  }
  const size_t n = real_io.write(ptr, size, count, fp);
  if (sweep.phase == kStepping && n == count) {
    const char *p = static_cast<const char *>(ptr);
    sweep.records[it->second].emplace_back(p, p + size * count);
  }
  return n;
}

int io_close(FILE *fp) {
  auto it = sweep.live.find(fp);
  if (it == sweep.live.end()) {
    sweep.bad_closes++;
    return EOF;
  }
  const std::string name = it->second;
  sweep.live.erase(it);
  const int r = real_io.close(fp); /* a failing close still releases the stream */
  return sweep.next(kClose, name) ? EOF : r;
}

int io_truncate(FILE *fp, long length) {
  auto it = sweep.live.find(fp);
  const std::string name = it != sweep.live.end() ? it->second : "";
  if (sweep.next(kTruncate, name)) return -1;
  return real_io.truncate(fp, length);
}

const LogSpec *log_of(const std::string &file) {
  for (const LogSpec &l : kLogs)
    if (file == l.file) return &l;
  return nullptr;
}

/* The text the model reports for a failed operation. */
std::string expected_error(const OpRecord &f) {
  const LogSpec *log = log_of(f.file);
  const std::string var = log != nullptr ? log->var : "?";
  switch (f.phase) {
    case kCreation:
      return (f.op == kOpen ? "Error creating .mat file "
                            : "Error writing mat file header to file ") +
             f.file;
    case kStepping: return "Error writing to MAT-file " + f.file;
    case kFinishing:
      if (f.op == kClose) return "Error closing MAT-file " + f.file;
      if (f.op == kReopen) return "Error reopening MAT-file " + f.file;
      return "Error writing header for " + var + " to MAT-file " + f.file;
  }
  return "";
}

std::string describe(int n, FaultKind kind, const OpRecord &f) {
  std::string s = "operation " + std::to_string(n) + ": " + kOpNames[f.op] + " of " + f.file +
                  " at " + kPhaseNames[f.phase];
  if (f.phase == kStepping) s += " (step " + std::to_string(f.step) + ")";
  if (f.op == kWrite) s += kind == kComesUpShort ? ", comes up short" : ", fails";
  return s;
}

bool exists(const char *file) {
  struct stat st;
  return stat(file, &st) == 0;
}

class FaultSweepTest : public ScenarioTest {
 protected:
  void SetUp() override {
    real_io = rt_Mat4IO;
    rt_Mat4IO.open = io_open;
    rt_Mat4IO.reopen = io_reopen;
    rt_Mat4IO.write = io_write;
    rt_Mat4IO.close = io_close;
    rt_Mat4IO.truncate = io_truncate;
  }
  void TearDown() override { rt_Mat4IO = real_io; }

  struct Run {
    int32_t schedule[kSteps];
    int32_t finalize;
    std::string error;
  };

  /* One run in a fresh directory, with operation fail_at failing. */
  static Run run(int fail_at, FaultKind kind, const std::string &dir) {
    sweep = Sweep{};
    sweep.fail_at = fail_at;
    sweep.kind = kind;
    EXPECT_TRUE(std::filesystem::create_directory(dir));
    EXPECT_EQ(chdir(dir.c_str()), 0);
    Run r{};
    sweep.phase = kCreation;
    EXPECT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
    sweep.phase = kStepping;
    const std::vector<double> in((size_t)NumInputPorts(), 0.0);
    for (int k = 0; k < kSteps; k++) {
      if (k == kDpFrom || k == kDpUntil) {
        EXPECT_EQ(NIRT_SetParameter(kControlMode, 0, k == kDpFrom ? 3.0 : 4.0), 0);
        EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
      }
      sweep.step = k;
      r.schedule[k] = NIRT_Schedule(in.data(), nullptr, nullptr, nullptr);
      NIRT_ModelUpdate();
    }
    sweep.phase = kFinishing;
    r.finalize = NIRT_FinalizeModel();
    r.error = model_error();
    EXPECT_EQ(chdir(".."), 0);
    return r;
  }

  /* Everything a case must show, in the case's directory. */
  static void check(int n, FaultKind kind, const Run &r, const std::string &dir) {
    ASSERT_LE(n, (int)sweep.ops.size());
    const OpRecord f = sweep.ops[(size_t)n - 1];
    SCOPED_TRACE(describe(n, kind, f));
    ASSERT_EQ(chdir(dir.c_str()), 0);

    EXPECT_EQ(r.error, expected_error(f));
    if (f.phase != kFinishing) {
      EXPECT_EQ(r.finalize, 1);
    }
    EXPECT_TRUE(sweep.live.empty()) << "streams left open";
    EXPECT_EQ(sweep.bad_closes, 0);
    EXPECT_EQ(sweep.unknown_writes, 0);

    /* nothing is computed after the failure */
    for (int k = 0; k < kSteps; k++) {
      if (f.phase == kCreation || (f.phase == kStepping && k > f.step)) {
        EXPECT_EQ(r.schedule[k], 1) << "step " << k;
      }
      if (f.phase == kFinishing || (f.phase == kStepping && k < f.step)) {
        EXPECT_EQ(r.schedule[k], 0) << "step " << k;
      }
    }

    int failed_log = -1;
    for (int j = 0; j < kTaluvoNumLogs; j++)
      if (f.file == kLogs[j].file) failed_log = j;
    ASSERT_GE(failed_log, 0);

    for (int j = 0; j < kTaluvoNumLogs; j++) {
      const LogSpec &log = kLogs[j];
      SCOPED_TRACE(log.file);
      if (f.phase == kCreation && j >= failed_log) {
        /* creation stops at the failing log */
        if (j > failed_log || f.op == kOpen) {
          EXPECT_FALSE(exists(log.file));
        }
        continue;
      }
      const auto &recs = sweep.records[log.file];
      const size_t cols = recs.size();
      const taluvo_test::RawMat4 raw = taluvo_test::read_raw(log.file);
      ASSERT_TRUE(raw.ok);
      const bool header_may_be_old = f.phase == kFinishing && j == failed_log && f.op != kClose;
      if (header_may_be_old) {
        /* the final header of this log could not be written: it says 0
           columns, or all of them, and every record is there */
        EXPECT_TRUE(raw.cols == 0 || raw.cols == (int32_t)cols) << raw.cols;
        EXPECT_GE(raw.size, raw.data_offset + cols * (size_t)log.rows * 8);
        continue;
      }
      /* finished: the columns written, bit for bit, nothing after them */
      EXPECT_EQ(raw.cols, (int32_t)cols);
      EXPECT_EQ(raw.size, raw.data_offset + cols * (size_t)log.rows * 8);
      taluvo_test::expect_readable(log, cols,
                                   raw.cols > 0 ? (size_t)std::lround(raw.at(0, 0) / 0.1) : 0);
      if (taluvo_test::have_mat_reader()) {
        const taluvo_test::MatRead m = taluvo_test::read_mat(log.file);
        ASSERT_EQ(m.data.size(), cols * (size_t)log.rows);
        for (size_t c = 0; c < cols; c++)
          EXPECT_EQ(std::memcmp(&m.data[c * (size_t)log.rows], recs[c].data(), recs[c].size()), 0)
              << "column " << c;
      }
    }
    EXPECT_EQ(chdir(".."), 0);
  }

  /* The run without a failure: its operations, and the columns it leaves. */
  std::vector<OpRecord> dry_run() {
    const Run r = run(0, kFails, "dry");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.finalize, 0);
    for (int k = 0; k < kSteps; k++) EXPECT_EQ(r.schedule[k], 0);
    const size_t dp = kDpUntil - kDpFrom;
    const size_t expect_cols[kTaluvoNumLogs] = {dp, dp, kSteps, kSteps, kSteps};
    for (int j = 0; j < kTaluvoNumLogs; j++)
      EXPECT_EQ(sweep.records[kLogs[j].file].size(), expect_cols[j]) << kLogs[j].file;
    return sweep.ops;
  }

  void sweep_all(FaultKind kind) {
    const std::vector<OpRecord> ops = dry_run();
    ASSERT_FALSE(ops.empty());
    int cases = 0;
    for (int n = 1; n <= (int)ops.size(); n++) {
      if (kind == kComesUpShort &&
          !(ops[(size_t)n - 1].op == kWrite && ops[(size_t)n - 1].items > 1))
        continue;
      const std::string dir = "case" + std::to_string(n);
      const Run r = run(n, kind, dir);
      check(n, kind, r, dir);
      cases++;
      if (HasFailure()) break; /* one reported case is enough to go on */
    }
    EXPECT_GT(cases, 0);
    RecordProperty("cases", cases);
  }
};

TEST_F(FaultSweepTest, EveryOperationFailingInTurn) { sweep_all(kFails); }

TEST_F(FaultSweepTest, EveryWriteComingUpShortInTurn) { sweep_all(kComesUpShort); }

}  // namespace
