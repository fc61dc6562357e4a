/* The experiment logs when the file system fails: at creation, while
   recording and while finishing, through the working directory and through
   the stream seam. Every handle is released once and every record written
   before the failure stays readable. */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "mat4_file.h"
#include "scenario.h"
#include "to_file_read.h"

using taluvo_test::expect_readable;
using taluvo_test::kLogs;
using taluvo_test::ModelHarness;
using taluvo_test::RawMat4;
using taluvo_test::read_raw;
using taluvo_test::ScenarioTest;

namespace {

enum Op { kOpen, kReopen, kWrite, kClose, kNumOps };

/* One injected failure: the nth call (from 1) of an operation on a log. */
struct Fault {
  Op op = kOpen;
  std::string file;
  int nth = 0;          /* 0: no failure */
  bool partial = false; /* a failing write still writes half its items */
  long lost_bytes = 0;  /* a failing close leaves this much less on the file */
};

/* Stream operations that keep track of every handle and fail as told. */
struct Injector {
  Fault fault;
  std::map<FILE *, std::string> live; /* open handles and their files */
  std::map<std::string, int> calls[kNumOps];
  int bad_closes = 0; /* closes of a handle not open */
  int unknown_writes = 0;

  bool hit(Op op, const std::string &file) {
    int n = ++calls[op][file];
    return fault.nth != 0 && fault.op == op && fault.file == file && fault.nth == n;
  }
};
Injector inj;

FILE *open_as(Op op, const char *name, const char *mode) {
  if (inj.hit(op, name)) {
    errno = EACCES;
    return nullptr;
  }
  FILE *fp = std::fopen(name, mode);
  if (fp != nullptr) inj.live[fp] = name;
  return fp;
}
FILE *io_open(const char *name, const char *mode) { return open_as(kOpen, name, mode); }
FILE *io_reopen(const char *name, const char *mode) { return open_as(kReopen, name, mode); }

size_t io_write(const void *ptr, size_t size, size_t count, FILE *fp) {
  auto it = inj.live.find(fp);
  if (it == inj.live.end()) {
    inj.unknown_writes++;
    return 0;
  }
  if (inj.hit(kWrite, it->second)) {
    size_t n = inj.fault.partial ? count / 2 : 0;
    return std::fwrite(ptr, size, n, fp);
  }
  return std::fwrite(ptr, size, count, fp);
}

int io_close(FILE *fp) {
  auto it = inj.live.find(fp);
  if (it == inj.live.end()) {
    inj.bad_closes++;
    return EOF;
  }
  std::string name = it->second;
  inj.live.erase(it);
  int r = std::fclose(fp);
  if (inj.hit(kClose, name)) {
    struct stat st;
    if (inj.fault.lost_bytes > 0 && stat(name.c_str(), &st) == 0) {
      EXPECT_EQ(truncate(name.c_str(), st.st_size - inj.fault.lost_bytes), 0);
    }
    return EOF;
  }
  return r;
}

class ToFileFailureTest : public ScenarioTest {
 protected:
  void SetUp() override {
    inj = Injector{};
    rt_Mat4IO.open = io_open;
    rt_Mat4IO.reopen = io_reopen;
    rt_Mat4IO.write = io_write;
    rt_Mat4IO.close = io_close;
  }

  /* After termination: every handle released exactly once. */
  void expect_all_released() {
    EXPECT_TRUE(inj.live.empty());
    EXPECT_EQ(inj.bad_closes, 0);
    EXPECT_EQ(inj.unknown_writes, 0);
  }

  static bool exists(const char *file) {
    struct stat st;
    return stat(file, &st) == 0;
  }
  static std::string error() { return Taluvo_error() ? Taluvo_error() : ""; }

  ModelHarness model_;
};

/* ---- creation ---- */

class CreateFailure : public ToFileFailureTest, public testing::WithParamInterface<int> {};

TEST_P(CreateFailure, ADirectoryInPlaceOfTheLogStopsTheStart) {
  const int k = GetParam();
  ASSERT_TRUE(std::filesystem::create_directory(kLogs[k].file));
  model_.start();
  EXPECT_EQ(error(), std::string("Error creating .mat file ") + kLogs[k].file);
  for (int j = 0; j < kTaluvoNumLogs; j++) {
    struct stat st;
    bool regular = stat(kLogs[j].file, &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(regular, j < k) << kLogs[j].file;
  }
  /* the rest of the start is skipped, its initial conditions included */
  EXPECT_EQ(Taluvo_M->Timing.firstInitCondFlag, 1);
  EXPECT_EQ(Taluvo_DWork.Derivative_RWORK.TimeStampA, 0.0);
  EXPECT_EQ(Taluvo_DWork.K_e1_DWORK4_m[0], k < 2 ? 0.0 : 1.0);

  /* finished all the same: the logs created so far read as empty matrices */
  model_.terminate();
  EXPECT_EQ(error(), std::string("Error creating .mat file ") + kLogs[k].file);
  for (int j = 0; j < k; j++) {
    RawMat4 m = read_raw(kLogs[j].file);
    EXPECT_EQ(m.cols, 0) << kLogs[j].file;
    EXPECT_EQ(m.size, m.data_offset) << kLogs[j].file;
    expect_readable(kLogs[j], 0);
  }
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(EachLog, CreateFailure, testing::Range(0, (int)kTaluvoNumLogs));

struct HeaderCase {
  int log;
  int write; /* which of the six writes of the header */
  bool partial;
};

void PrintTo(const HeaderCase &c, std::ostream *os) {
  *os << kLogs[c.log].file << ", write " << c.write << (c.partial ? ", partial" : "");
}

class HeaderFailure : public ToFileFailureTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderFailure, TheFileIsClosedAndNeverFinished) {
  const HeaderCase c = GetParam();
  const char *file = kLogs[c.log].file;
  inj.fault.op = kWrite;
  inj.fault.file = file;
  inj.fault.nth = c.write;
  inj.fault.partial = c.partial;
  model_.start();
  EXPECT_EQ(error(), std::string("Error writing mat file header to file ") + file);
  EXPECT_EQ(inj.calls[kOpen][file], 1);
  EXPECT_EQ(inj.live.size(), (size_t)c.log); /* only the logs before it stay open */
  for (int j = c.log + 1; j < kTaluvoNumLogs; j++) EXPECT_FALSE(exists(kLogs[j].file));

  model_.terminate();
  EXPECT_EQ(inj.calls[kReopen][file], 0);
  for (int j = 0; j < c.log; j++) expect_readable(kLogs[j], 0);
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(Writes, HeaderFailure,
                         testing::Values(HeaderCase{kTaluvoLogEtaW, 1, false},
                                         HeaderCase{kTaluvoLogRegError, 3, false},
                                         HeaderCase{kTaluvoLogMain, 5, false},
                                         HeaderCase{kTaluvoLogTheta, 6, true},
                                         HeaderCase{kTaluvoLogGuidance, 6, true}),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                           return "log" + std::to_string(info.param.log + 1) + "_write" +
                                  std::to_string(info.param.write);
                         });

/* ---- recording ---- */

class RecordFailure : public ToFileFailureTest, public testing::WithParamInterface<int> {};

TEST_P(RecordFailure, TheStepEndsAtTheLogAndTheRecordsStayReadable) {
  const int k = GetParam();
  const char *file = kLogs[k].file;
  inj.fault.op = kWrite;
  inj.fault.file = file;
  inj.fault.nth = 6 + 4; /* the fourth record, after the six header writes */
  inj.fault.partial = true;

  model_.start();
  model_.params().ControlMode_Value = 3.0;
  model_.steps(3);
  ASSERT_EQ(Taluvo_error(), nullptr);
  EXPECT_EQ(Taluvo_B.Compare_f, 0);

  /* in the failing step the later blocks would see these */
  model_.params().Constant_Value_a = 3.0;
  model_.params().EnableVimra_Value = 1.0;
  model_.step();
  EXPECT_EQ(error(), std::string("Error writing to MAT-file ") + file);
  EXPECT_EQ(Taluvo_B.Compare_f, k == kTaluvoLogGuidance ? 1 : 0);
  EXPECT_EQ(Taluvo_DWork.Vimra_MODE, 0);

  /* finished although the error is pending */
  model_.terminate();
  EXPECT_EQ(error(), std::string("Error writing to MAT-file ") + file);
  for (int j = 0; j < kTaluvoNumLogs; j++) {
    SCOPED_TRACE(kLogs[j].file);
    const int cols = j < k ? 4 : 3; /* logs before it were written in the failing step */
    RawMat4 m = read_raw(kLogs[j].file);
    EXPECT_EQ(m.cols, cols);
    EXPECT_EQ(m.size, m.data_offset + 8u * kLogs[j].rows * cols); /* half record cut off */
    expect_readable(kLogs[j], cols);
  }
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(EachLog, RecordFailure, testing::Range(0, (int)kTaluvoNumLogs));

TEST_F(ToFileFailureTest, AFullDeviceFailsTheRecordWrite) {
#if defined(_WIN32)
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  ASSERT_EQ(symlink("/dev/full", "theta.mat"), 0);
#endif
  model_.start();
  ASSERT_EQ(Taluvo_error(), nullptr);
  int n = 0;
  uint8_t previous_compare_f = 0;
  for (; n < 100000 && Taluvo_error() == nullptr; n++) {
    previous_compare_f = Taluvo_B.Compare_f;
    model_.params().Constant_Value_a = (n % 2 == 0) ? 4.0 : 5.0; /* Compare_f alternates */
    model_.step();
  }
  ASSERT_EQ(error(), "Error writing to MAT-file theta.mat");
  ASSERT_GT(n, 1);
  std::printf("the full device refused record %d\n", n);
  EXPECT_EQ(Taluvo_B.Compare_f, previous_compare_f); /* not evaluated in the failing step */
  EXPECT_EQ(Taluvo_DWork.ToFile_IWORK.Count, n);
  EXPECT_EQ(Taluvo_DWork.ToFileeta_d_IWORK.Count, n - 1);

  model_.terminate();
  EXPECT_EQ(error(), "Error closing MAT-file theta.mat"); /* its buffer cannot be written */
  expect_readable(kLogs[kTaluvoLogEtaW], 0);
  expect_readable(kLogs[kTaluvoLogRegError], 0);
  expect_readable(kLogs[kTaluvoLogMain], (size_t)n);
  expect_readable(kLogs[kTaluvoLogGuidance], (size_t)(n - 1));
  expect_all_released();
}

/* A log on a full device fails at the C library's own point: the records
   that fit into the stream buffer the library gives that device are taken,
   and the first that does not fit has to reach the device and fails. The
   logs' own stream operations are used, as in a run. */
class FullDevice : public ScenarioTest, public testing::WithParamInterface<int> {};

TEST_P(FullDevice, FailsAtTheFirstRecordBeyondTheCLibrarysBuffer) {
#if defined(_WIN32)
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  const int k = GetParam();
  const auto &log = kLogs[k];
  const size_t buffer = taluvo_test::default_stream_buffer("/dev/full");
  ASSERT_GT(buffer, 0u);
  const int failing_step = taluvo_test::records_in_buffer(log, buffer);
  ASSERT_GT(failing_step, 0);
  ASSERT_EQ(symlink("/dev/full", log.file), 0);

  ModelHarness model;
  model.start();
  ASSERT_EQ(Taluvo_error(), nullptr);
  model.params().ControlMode_Value = 3.0; /* DP control: all five logs record in every step */
  int step = 0;
  for (; step < 100000 && Taluvo_error() == nullptr; step++) model.step();
  const int failed = step - 1;
  std::printf(
      "%s (%zu-byte records) on a full device: step %d fails (default stream buffer there: %zu "
      "bytes)\n",
      log.file, taluvo_test::record_bytes(log), failed, buffer);
  EXPECT_EQ(Taluvo_error() ? std::string(Taluvo_error()) : "",
            std::string("Error writing to MAT-file ") + log.file);
  EXPECT_EQ(failed, failing_step);

  /* the logs before it took that step's record, it and the later ones not */
  model.terminate();
  for (int j = 0; j < 5; j++) {
    if (j != k) expect_readable(kLogs[j], (size_t)(failed + (j < k ? 1 : 0)));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(EachLog, FullDevice, testing::Range(0, 5),
                         [](const testing::TestParamInfo<int> &info) {
                           return "log" + std::to_string(info.param + 1);
                         });

/* ---- finishing ---- */

struct FinishCase {
  const char *what;
  Op op;
  int nth;
  long lost_bytes;
  bool header_rewritten;
};

const FinishCase kFinishCases[] = {
    {"close", kClose, 1, 0, true},
    {"close_losing_data", kClose, 1, 20, true},
    {"reopen", kReopen, 1, 0, false},
    {"header", kWrite, 0 /* the first write after reopening */, 0, false},
    {"second_close", kClose, 2, 0, true},
};

void PrintTo(const FinishCase &c, std::ostream *os) { *os << c.what; }

class FinishFailure : public ToFileFailureTest,
                      public testing::WithParamInterface<std::tuple<FinishCase, int>> {};

TEST_P(FinishFailure, TheOtherLogsAreFinishedAndEveryHandleReleasedOnce) {
  const FinishCase c = std::get<0>(GetParam());
  const int k = std::get<1>(GetParam());
  const auto &log = kLogs[k];

  model_.start();
  model_.params().ControlMode_Value = 3.0;
  model_.steps(2);
  model_.params().ControlMode_Value = 4.0;
  model_.steps(3);
  ASSERT_EQ(Taluvo_error(), nullptr);
  const int cols[kTaluvoNumLogs] = {2, 2, 5, 5, 5};

  inj.fault.op = c.op;
  inj.fault.file = log.file;
  inj.fault.nth = c.op == kWrite ? inj.calls[kWrite][log.file] + 1 : c.nth;
  inj.fault.lost_bytes = c.lost_bytes;
  model_.terminate();

  std::string expected_error;
  switch (c.op) {
    case kClose: expected_error = std::string("Error closing MAT-file ") + log.file; break;
    case kReopen: expected_error = std::string("Error reopening MAT-file ") + log.file; break;
    default:
      expected_error =
          std::string("Error writing header for ") + log.var + " to MAT-file " + log.file;
  }
  EXPECT_EQ(error(), expected_error);
  for (int j = 0; j < kTaluvoNumLogs; j++) {
    SCOPED_TRACE(kLogs[j].file);
    EXPECT_EQ(inj.calls[kReopen][kLogs[j].file], 1);
    if (j != k) expect_readable(kLogs[j], cols[j]);
  }

  RawMat4 m = read_raw(log.file);
  ASSERT_TRUE(m.ok);
  if (c.header_rewritten) {
    /* finished with the whole columns that reached the file */
    const long whole = (8L * log.rows * cols[k] - c.lost_bytes) / (8L * log.rows);
    EXPECT_EQ(m.cols, whole);
    EXPECT_EQ(m.size, m.data_offset + 8u * log.rows * whole);
    expect_readable(log, (size_t)whole);
  } else {
    EXPECT_EQ(m.cols, 0); /* the header of the start stays */
  }
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(Ops, FinishFailure,
                         testing::Combine(testing::ValuesIn(kFinishCases),
                                          testing::Values(kTaluvoLogEtaW, kTaluvoLogMain,
                                                          kTaluvoLogGuidance)),
                         [](const testing::TestParamInfo<std::tuple<FinishCase, int>> &info) {
                           return std::string(std::get<0>(info.param).what) + "_log" +
                                  std::to_string(std::get<1>(info.param) + 1);
                         });

TEST_F(ToFileFailureTest, ADirectoryInPlaceOfALogFailsItsReopening) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows removes no file that is still open";
#endif
  model_.start();
  model_.steps(5);
  /* the open stream keeps writing to the removed file */
  ASSERT_EQ(unlink("Vimra_data.mat"), 0);
  ASSERT_TRUE(std::filesystem::create_directory("Vimra_data.mat"));
  model_.terminate();
  EXPECT_EQ(error(), "Error reopening MAT-file Vimra_data.mat");
  expect_readable(kLogs[kTaluvoLogEtaW], 0);
  expect_readable(kLogs[kTaluvoLogRegError], 0);
  expect_readable(kLogs[kTaluvoLogTheta], 5);
  expect_readable(kLogs[kTaluvoLogGuidance], 5);
  expect_all_released();
}

TEST_F(ToFileFailureTest, FinishingTwiceLeavesTheFilesAlone) {
  model_.start();
  model_.steps(3);
  model_.terminate();
  model_.terminate();
  EXPECT_EQ(Taluvo_error(), nullptr);
  for (const auto &log : kLogs) EXPECT_EQ(inj.calls[kReopen][log.file], 1);
  expect_readable(kLogs[kTaluvoLogMain], 3);
  expect_all_released();
}

}  // namespace
