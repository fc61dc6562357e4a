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
using taluvo_test::read_mat;
using taluvo_test::read_raw;
using taluvo_test::RawMat4;
using taluvo_test::ScenarioTest;

namespace {

enum { kEtaW, kRegError, kMain, kTheta, kGuidance };

Taluvo_FileCount &count_of(int log) {
  Taluvo_FileCount *c[5] = {&Taluvo_DWork.ToFile_IWORK_b, &Taluvo_DWork.ToFile_IWORK_j,
                            &Taluvo_DWork.ToFile_IWORK, &Taluvo_DWork.ToFile1_IWORK,
                            &Taluvo_DWork.ToFileeta_d_IWORK};
  return *c[log];
}

/* The file holds exactly the value the model held (NaN included). */
bool same_bits(real_T a, real_T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

long disk_size(const char *file) {
  struct stat st;
  return stat(file, &st) == 0 ? (long)st.st_size : -1L;
}

std::string limit_message(const char *file) {
  return std::string("*** The ToFile block will stop logging data before\n"
                     "    the simulation has ended, because it has reached\n"
                     "    the maximum number of elements (100000000)\n"
                     "    allowed in MAT-file ") +
         file + ".\n";
}

/* The signal rows (after the time) each log should hold for the major step
   just computed, read from the members that feed it. */
std::vector<real_T> expected_rows(int log) {
  const BlockIO_Taluvo &b = Taluvo_B;
  switch (log) {
    case kEtaW:
      return {b.eta_w[0], b.eta_w[1], b.eta_w[2]};
    case kRegError:
      return {b.Reg_e_N_hil, b.Reg_e_E_hil, b.Reg_e_Psi_hil};
    case kMain: {
      std::vector<real_T> r = {b.mm2mx, b.mm2my, b.mm2mz, b.d2rroll, b.d2rpitch, b.d2ryaw};
      for (int i = 0; i < 7; i++) r.push_back(b.Saturation_c[i]);
      for (int i = 0; i < 6; i++) r.push_back(b.Product[i]);
      r.push_back(rtP.x_d_Value);
      r.push_back(rtP.y_d_Value);
      r.push_back(b.Gain1);
      return r;
    }
    case kTheta:
      return {b.Integrator};
    default:
      return {b.Output,   b.Output_m,  b.trigfun1,  b.Divide,    b.Divide1,  b.Divide2,
              b.Divide_d, b.Divide1_m, b.Divide2_o, b.Divide1_o, b.Product2, b.Divide_g};
  }
}

/* Gives every logged member of the block outputs a distinct value; the
   components computing them may overwrite them within the step. */
void seed_logged_members(int step) {
  real_T v = 1000.0 * (step + 1);
  BlockIO_Taluvo &b = Taluvo_B;
  real_T *scalars[] = {&b.Reg_e_N_hil, &b.Reg_e_E_hil, &b.Reg_e_Psi_hil, &b.mm2mx,     &b.mm2my,
                       &b.mm2mz,       &b.d2rroll,     &b.d2rpitch,      &b.d2ryaw,    &b.Gain1,
                       &b.Integrator,  &b.Output,      &b.Output_m,      &b.trigfun1,  &b.Divide,
                       &b.Divide1,     &b.Divide2,     &b.Divide_d,      &b.Divide1_m, &b.Divide2_o,
                       &b.Divide1_o,   &b.Product2,    &b.Divide_g};
  for (real_T *s : scalars) *s = (v += 1.0);
  for (int i = 0; i < 3; i++) b.eta_w[i] = (v += 1.0);
  for (int i = 0; i < 7; i++) b.Saturation_c[i] = (v += 1.0);
  for (int i = 0; i < 6; i++) b.Product[i] = (v += 1.0);
}

class ToFileTest : public ScenarioTest {
 protected:
  /* One step with moving motion-capture inputs; returns, per log, the rows
     it should have recorded in that step. */
  std::vector<std::vector<real_T>> step(int k) {
    for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = 10.0 * k + i;
    Taluvo_B.SITzAI0 = Taluvo_B.SITzAI1 = Taluvo_B.SITzAI2 = 0.0;
    seed_logged_members(k);
    MdlOutputs(0);
    std::vector<std::vector<real_T>> rows;
    for (int log = 0; log < 5; log++) rows.push_back(expected_rows(log));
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
  } cases[] = {{kEtaW, 0, 31}, {kRegError, 0, 41}, {kMain, 10, 31}, {kTheta, 10, 32}, {kGuidance, 10, 34}};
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
  const uint8_t le[32] = {0, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0,
                          't', 'h', 'e', 't', 'a', '_', 's', 'a', 'v', 'e', 'd', 0};
  const uint8_t be[32] = {0, 0, 3, 232, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 12,
                          't', 'h', 'e', 't', 'a', '_', 's', 'a', 'v', 'e', 'd', 0};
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
  for (int log = 0; log < 5; log++) first_write[log] = taluvo_test::records_in_buffer(kLogs[log], buffer);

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
    std::printf("%s: first on the file after step %d (%zu-byte buffer)\n", kLogs[log].file, seen[log], buffer);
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

  for (int log : {kMain, kTheta, kGuidance}) {
    SCOPED_TRACE(kLogs[log].file);
    RawMat4 m = read_raw(kLogs[log].file);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.cols, 6);
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ(m.at(0, k), k * 0.1);
      for (int r = 1; r < kLogs[log].rows; r++) {
        EXPECT_PRED2(same_bits, m.at(r, k), expected[k][log][r - 1]) << "row " << r + 1 << ", column " << k;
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
  for (int log : {kEtaW, kRegError}) {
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
  for (int log : {kMain, kTheta, kGuidance}) expect_readable(kLogs[log], 12);
}

TEST_F(ToFileTest, ElementLimitStopsEachLogOnceWithItsMessage) {
  const int32_t limit[5] = {25000000, 25000000, 4347827, 50000000, 7692308};
  model_.start();
  model_.params().ControlMode_Value = 3.0;
  model_.step();
  for (int log = 0; log < 5; log++) count_of(log).Count = limit[log] - 1;

  testing::internal::CaptureStdout();
  model_.step(); /* the last record of every log */
  std::string printed = testing::internal::GetCapturedStdout();
  std::string expected;
  for (const auto &log : kLogs) expected += limit_message(log.file);
  EXPECT_EQ(printed, expected);

  testing::internal::CaptureStdout();
  model_.steps(3); /* refused, silently */
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (int log = 0; log < 5; log++) {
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
  /* 23 rows: a record is still written while count x 23 + 1 < 100000000 */
  struct Case {
    int32_t count;
    bool written;
    bool message;
  } cases[] = {{4347825, true, false}, {4347826, true, true}, {4347827, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    Taluvo_FileCount &n = count_of(kMain);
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
  for (int log = 0; log < 5; log++) EXPECT_EQ(count_of(log).Decimation, -1);
  model_.step();
  EXPECT_EQ(count_of(kTheta).Decimation, 0);
  EXPECT_EQ(count_of(kEtaW).Decimation, -1); /* DP control not run */

  /* A full log never resets its counter. */
  count_of(kTheta).Count = 50000000;
  count_of(kTheta).Decimation = INT_MAX - 1;
  model_.steps(3);
  EXPECT_EQ(count_of(kTheta).Decimation, INT_MAX);
  EXPECT_EQ(count_of(kTheta).Count, 50000000);
  EXPECT_EQ(count_of(kMain).Decimation, 0);
}

}  // namespace
