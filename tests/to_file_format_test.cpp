/* The experiment logs of a working run: header and data layout, the rows
   of each log, the DP logs, the element limit and the decimation counter. */
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scenario.h"
#include "taluvo_components.h"
#include "to_file_read.h"

using taluvo_test::expect_readable;
using taluvo_test::kLogs;
using taluvo_test::ModelHarness;
using taluvo_test::RawMat4;
using taluvo_test::read_mat;
using taluvo_test::read_raw;
using taluvo_test::ScenarioTest;

namespace {

Taluvo_FileCount &count_of(int log) {
#define TALUVO_COUNT_OF(name, file, var, signals, pwork, iwork) &Taluvo_DWork.iwork,
  Taluvo_FileCount *c[kTaluvoNumLogs] = {TALUVO_LOGS(TALUVO_COUNT_OF)};
#undef TALUVO_COUNT_OF
  return *c[log];
}

/* The element a log row's signal names, in the model's records. */
real_T &signal_of(const Taluvo_LogSignal &s) {
  char *record = s.parameter ? reinterpret_cast<char *>(&rtParameter[READSIDE.load()])
                             : reinterpret_cast<char *>(&Taluvo_B);
  return *reinterpret_cast<real_T *>(record + s.offset);
}

/* The file holds exactly the value the model held (NaN included). */
bool same_bits(real_T a, real_T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

long disk_size(const char *file) {
  struct stat st;
  return stat(file, &st) == 0 ? (long)st.st_size : -1L;
}

std::string limit_message(const char *file) {
  return std::string(
             "*** The ToFile block will stop logging data before\n"
             "    the simulation has ended, because it has reached\n"
             "    the maximum number of elements (100000000)\n"
             "    allowed in MAT-file ") +
         file + ".\n";
}

/* The signal rows (after the time) each log should hold for the major step
   just computed, read from the members its declaration names. */
std::vector<real_T> expected_rows(int log) {
  std::vector<real_T> r;
  for (int i = 1; i < kLogs[log].rows; i++) r.push_back(signal_of(kLogs[log].signals[i - 1]));
  return r;
}

/* Gives every logged member of the block outputs a distinct value; the
   components computing them may overwrite them within the step. */
void seed_logged_members(int step) {
  real_T v = 1000.0 * (step + 1);
  for (const taluvo_test::LogSpec &log : kLogs)
    for (int i = 1; i < log.rows; i++)
      if (!log.signals[i - 1].parameter) signal_of(log.signals[i - 1]) = (v += 1.0);
}

class ToFileTest : public ScenarioTest {
 protected:
  /* One step with moving motion-capture inputs; returns, per log, the rows
     it should have recorded in that step. */
  std::vector<std::vector<real_T>> step(int k) {
    for (int i = 0; i < taluvo_test::kMotionChannels; i++) Taluvo_B.QTMIn[i] = 10.0 * k + i;
    Taluvo_B.SITzAI0 = Taluvo_B.SITzAI1 = Taluvo_B.SITzAI2 = 0.0;
    seed_logged_members(k);
    MdlOutputs(0);
    std::vector<std::vector<real_T>> rows;
    for (int log = 0; log < kTaluvoNumLogs; log++) rows.push_back(expected_rows(log));
    MdlUpdate(0);
    return rows;
  }

  ModelHarness model_;
};

TEST_F(ToFileTest, HeaderAndDataLayoutAfterANormalRun) {
  model_.start();
  for (const auto &log : kLogs) {
    EXPECT_EQ(disk_size(log.file), 0L) << log.file << ": header not flushed at creation";
  }
  model_.steps(10);
  for (const auto &log : kLogs) {
    EXPECT_EQ(disk_size(log.file), 0L) << log.file << ": nothing flushed per step";
  }
  model_.terminate();
  ASSERT_EQ(Taluvo_error(), nullptr);

  const int32_t type = taluvo_test::host_is_little_endian() ? 0 : 1000;
  struct Case {
    int log;
    int32_t cols;
    size_t data_offset;
  } cases[] = {{kTaluvoLogEtaW, 0, 31},
               {kTaluvoLogRegError, 0, 41},
               {kTaluvoLogMain, 10, 31},
               {kTaluvoLogTheta, 10, 32},
               {kTaluvoLogGuidance, 10, 34}};
  for (const Case &c : cases) {
    const auto &log = kLogs[c.log];
    SCOPED_TRACE(log.file);
    RawMat4 m = read_raw(log.file);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.type, type);
    EXPECT_EQ(m.rows, log.rows);
    EXPECT_EQ(m.cols, c.cols);
    EXPECT_EQ(m.imagf, 0);
    EXPECT_EQ(m.namlen, (int32_t)std::strlen(log.var) + 1);
    EXPECT_EQ(m.name, log.var);
    EXPECT_TRUE(m.name_nul);
    EXPECT_EQ(m.data_offset, c.data_offset);
    EXPECT_EQ(m.size, c.data_offset + 8 * (size_t)log.rows * c.cols);
    for (int k = 0; k < c.cols; k++) EXPECT_EQ(m.at(0, k), k * 0.1) << "column " << k;
    expect_readable(log, c.cols);
  }

  /* theta.mat byte for byte up to its data */
  const uint8_t le[32] = {0,  0, 0, 0, 2,   0,   0,   0,   10,  0,   0,   0,   0,   0,   0,   0,
                          12, 0, 0, 0, 't', 'h', 'e', 't', 'a', '_', 's', 'a', 'v', 'e', 'd', 0};
  const uint8_t be[32] = {0, 0, 3, 232, 0,   0,   0,   2,   0,   0,   0,   10,  0,   0,   0,   0,
                          0, 0, 0, 12,  't', 'h', 'e', 't', 'a', '_', 's', 'a', 'v', 'e', 'd', 0};
  RawMat4 theta = read_raw("theta.mat");
  ASSERT_GE(theta.size, 32u);
  EXPECT_EQ(std::memcmp(theta.bytes.data(), taluvo_test::host_is_little_endian() ? le : be, 32), 0);
}

/* A log read while the model runs: empty until its stream buffer (the C
   library's default for a file here) is full, then that buffer's worth: the
   header, with 0 columns, and the whole records that filled it. */
TEST_F(ToFileTest, ALogReadWhileRunningShowsItsHeaderAndRecordsOnceABufferIsFull) {
  const size_t buffer = taluvo_test::default_stream_buffer("buffer-probe");
  ASSERT_EQ(std::remove("buffer-probe"), 0);
  ASSERT_GT(buffer, 0u);
  int first_write[5];
  for (int log = 0; log < 5; log++)
    first_write[log] = taluvo_test::records_in_buffer(kLogs[log], buffer);

  model_.start();
  model_.params().ControlMode_Value = 3.0; /* all five logs record */
  int seen[5] = {-1, -1, -1, -1, -1};
  for (int k = 0; k < 1000; k++) {
    model_.step();
    for (int log = 0; log < 5; log++) {
      const auto &spec = kLogs[log];
      SCOPED_TRACE(spec.file);
      if (seen[log] >= 0) continue;
      RawMat4 m = read_raw(spec.file);
      if (m.size == 0) continue;
      seen[log] = k;
      EXPECT_EQ(m.size, buffer);
      ASSERT_TRUE(m.ok);
      EXPECT_EQ(m.rows, spec.rows);
      EXPECT_EQ(m.cols, 0);
      EXPECT_EQ(m.name, spec.var);
      for (int c = 0; c < first_write[log]; c++) EXPECT_EQ(m.at(0, c), c * 0.1) << "column " << c;
    }
  }
  for (int log = 0; log < 5; log++) {
    std::printf("%s: first on the file after step %d (%zu-byte buffer)\n", kLogs[log].file,
                seen[log], buffer);
    EXPECT_EQ(seen[log], first_write[log]) << kLogs[log].file;
  }
  model_.terminate();
  ASSERT_EQ(Taluvo_error(), nullptr);
  for (const auto &log : kLogs) expect_readable(log, 1000);
}

TEST_F(ToFileTest, EachColumnHoldsTheSignalsOfItsStep) {
  model_.start();
  std::vector<std::vector<std::vector<real_T>>> expected; /* [step][log][row] */
  for (int k = 0; k < 6; k++) {
    model_.params().y_d_Value = 0.5 * k;
    if (k == 3) model_.params().x_d_Value = -2.0;
    expected.push_back(step(k));
  }
  model_.terminate();

  for (int log : {kTaluvoLogMain, kTaluvoLogTheta, kTaluvoLogGuidance}) {
    SCOPED_TRACE(kLogs[log].file);
    RawMat4 m = read_raw(kLogs[log].file);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.cols, 6);
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ(m.at(0, k), k * 0.1);
      for (int r = 1; r < kLogs[log].rows; r++) {
        EXPECT_PRED2(same_bits, m.at(r, k), expected[k][log][r - 1])
            << "row " << r + 1 << ", column " << k;
      }
    }
    if (taluvo_test::have_mat_reader()) {
      taluvo_test::MatRead mr = read_mat(kLogs[log].file);
      ASSERT_EQ(mr.cols, 6u);
      for (int k = 0; k < 6; k++)
        for (int r = 1; r < kLogs[log].rows; r++)
          EXPECT_PRED2(same_bits, mr.at(r, k), expected[k][log][r - 1]);
    }
  }
  /* rows 21 and 22 of the main log are the DP set-point parameters */
  RawMat4 main = read_raw("Vimra_data.mat");
  EXPECT_EQ(main.at(20, 2), 1.0);
  EXPECT_EQ(main.at(20, 3), -2.0);
  EXPECT_EQ(main.at(21, 5), 2.5);
}

TEST_F(ToFileTest, DpRunRecordsTheDpLogsWhileDpControlIsEnabled) {
  model_.start();
  std::vector<std::vector<std::vector<real_T>>> expected;
  for (int k = 0; k < 12; k++) {
    if (k == 2) model_.params().ControlMode_Value = 3.0;
    if (k == 9) model_.params().ControlMode_Value = 4.0;
    expected.push_back(step(k));
  }
  model_.terminate();
  ASSERT_EQ(Taluvo_error(), nullptr);

  /* DP control ran at steps 2 to 8 */
  for (int log : {kTaluvoLogEtaW, kTaluvoLogRegError}) {
    SCOPED_TRACE(kLogs[log].file);
    RawMat4 m = read_raw(kLogs[log].file);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.cols, 7);
    EXPECT_EQ(m.size, m.data_offset + 8u * 4u * 7u);
    for (int c = 0; c < 7; c++) {
      EXPECT_EQ(m.at(0, c), (c + 2) * 0.1);
      for (int r = 1; r < 4; r++) EXPECT_PRED2(same_bits, m.at(r, c), expected[c + 2][log][r - 1]);
    }
    expect_readable(kLogs[log], 7, 2);
  }
  for (int log : {kTaluvoLogMain, kTaluvoLogTheta, kTaluvoLogGuidance})
    expect_readable(kLogs[log], 12);
}

TEST_F(ToFileTest, ElementLimitStopsEachLogOnceWithItsMessage) {
  /* records of a log: while count x rows + 1 < 100000000 */
  int32_t limit[kTaluvoNumLogs];
  for (int log = 0; log < kTaluvoNumLogs; log++) limit[log] = (100000000 - 2) / kLogs[log].rows + 1;
  EXPECT_EQ(limit[kTaluvoLogMain], 4347827);
  model_.start();
  model_.params().ControlMode_Value = 3.0;
  model_.step();
  for (int log = 0; log < kTaluvoNumLogs; log++) count_of(log).Count = limit[log] - 1;

  testing::internal::CaptureStdout();
  model_.step(); /* the last record of every log */
  std::string printed = testing::internal::GetCapturedStdout();
  std::string expected;
  for (const auto &log : kLogs) expected += limit_message(log.file);
  EXPECT_EQ(printed, expected);

  testing::internal::CaptureStdout();
  model_.steps(3); /* refused, silently */
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (int log = 0; log < kTaluvoNumLogs; log++) {
    EXPECT_EQ(count_of(log).Count, limit[log]) << kLogs[log].file;
    EXPECT_EQ(count_of(log).Decimation, 3) << kLogs[log].file;
  }
  model_.terminate();
  ASSERT_EQ(Taluvo_error(), nullptr);
  /* Each file holds the two columns it was given. */
  for (const auto &log : kLogs) {
    RawMat4 m = read_raw(log.file);
    EXPECT_EQ(m.size, m.data_offset + 8u * log.rows * 2u) << log.file;
    expect_readable(log, 2);
  }
}

TEST_F(ToFileTest, ElementLimitLooksAtTheCountBeforeTheWrite) {
  /* A record is still written while count x rows + 1 < 100000000. */
  const int32_t rows = kLogs[kTaluvoLogMain].rows;
  const int32_t last = (100000000 - 2) / rows; /* the count before the last record */
  struct Case {
    int32_t count;
    bool written;
    bool message;
  } cases[] = {{last - 1, true, false}, {last, true, true}, {last + 1, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    Taluvo_FileCount &n = count_of(kTaluvoLogMain);
    model_.start();
    n.Count = c.count;
    testing::internal::CaptureStdout();
    model_.step();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n.Count, c.count + (c.written ? 1 : 0));
    EXPECT_EQ(printed, c.message ? limit_message("Vimra_data.mat") : "");
    model_.terminate();
  }
}

TEST_F(ToFileTest, DecimationCounterCannotOverflow) {
  model_.start();
  for (int log = 0; log < kTaluvoNumLogs; log++) EXPECT_EQ(count_of(log).Decimation, -1);
  model_.step();
  EXPECT_EQ(count_of(kTaluvoLogTheta).Decimation, 0);
  EXPECT_EQ(count_of(kTaluvoLogEtaW).Decimation, -1); /* DP control not run */

  /* A full log never resets its counter. */
  count_of(kTaluvoLogTheta).Count = 50000000;
  count_of(kTaluvoLogTheta).Decimation = INT_MAX - 1;
  model_.steps(3);
  EXPECT_EQ(count_of(kTaluvoLogTheta).Decimation, INT_MAX);
  EXPECT_EQ(count_of(kTaluvoLogTheta).Count, 50000000);
  EXPECT_EQ(count_of(kTaluvoLogMain).Decimation, 0);
}

}  // namespace
