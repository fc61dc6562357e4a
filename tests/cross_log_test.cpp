/* The experiment logs of one scenario on every build: each build checks the
   header type of its own byte order and the non-finite patterns it logs;
   a log set written by another build (the big-endian PowerPC build, the
   Windows build) is read back here as a foreign reader does and compared
   value by value with the same scenario run in this process.

   TALUVO_CROSS_LOG_OUT: directory the scenario's logs are copied into.
   TALUVO_CROSS_LOG_IN: directory of a foreign log set to compare with;
   TALUVO_CROSS_LOG_ORDER: its byte order, "big" or "little". */
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rt_nonfinite.h"
#include "scenario.h"
#include "to_file_read.h"

using taluvo_test::kLogs;
using taluvo_test::LogSpec;
using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

constexpr int kSteps = 40;
enum { kMainLog = 2, kXdRow = 20, kYdRow = 21 };

/* Moving motion-capture and analog inputs, DP control for a stretch, and
   non-finite DP set-points that the main log records as they are. */
void run_scenario() {
  ModelHarness model;
  model.start();
  for (int k = 0; k < kSteps; k++) {
    real_T qtm[16], ai[3];
    /* inputs from exact arithmetic only, the same on every machine */
    for (int i = 0; i < 16; i++) qtm[i] = 12.5 * (double)((k * (i + 3)) % 17) - 40.0 + 7.0 * i;
    for (int i = 0; i < 3; i++) ai[i] = 0.25 * (k % 5) - i;
    Parameters_Taluvo &p = model.params();
    if (k == 5) p.ControlMode_Value = 3.0;
    if (k == 25) p.ControlMode_Value = 4.0;
    if (k == 10) p.x_d_Value = rtNaN;
    if (k == 11) p.y_d_Value = rtMinusInf;
    if (k == 12) p.y_d_Value = rtInf;
    if (k == 13) {
      p.x_d_Value = 1.5;
      p.y_d_Value = -0.5;
    }
    model.step(qtm, ai);
  }
  model.terminate();
}

uint64_t bits_of(real_T v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

/* A level 4 log decoded in a stated byte order. */
struct Mat4 {
  bool ok = false;
  int32_t type = -1, rows = -1, cols = -1, imagf = -1, namlen = -1;
  std::string name;
  std::vector<uint64_t> data; /* column-major bit patterns */
};

Mat4 decode(const std::string &path, bool big_endian) {
  Mat4 m;
  const std::vector<uint8_t> b = taluvo_test::file_bytes(path);
  auto word = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint64_t)b[at + (size_t)(big_endian ? n - 1 - i : i)] << (8 * i);
    return v;
  };
  if (b.size() < 20) return m;
  int32_t f[5];
  for (int i = 0; i < 5; i++) f[i] = (int32_t)(uint32_t)word(4 * (size_t)i, 4);
  m.type = f[0];
  m.rows = f[1];
  m.cols = f[2];
  m.imagf = f[3];
  m.namlen = f[4];
  if (m.rows < 0 || m.cols < 0 || m.namlen < 1) return m;
  const size_t data_at = 20 + (size_t)m.namlen;
  const size_t n = (size_t)m.rows * (size_t)m.cols;
  if (b.size() != data_at + 8 * n || b[data_at - 1] != 0) return m;
  m.name.assign((const char *)&b[20]);
  for (size_t k = 0; k < n; k++) m.data.push_back(word(data_at + 8 * k, 8));
  m.ok = true;
  return m;
}

const char *env(const char *name) {
  const char *v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

class CrossLogTest : public ScenarioTest {};

TEST_F(CrossLogTest, ScenarioLogsCarryThisMachinesByteOrder) {
  run_scenario();
  ASSERT_EQ(Taluvo_error(), nullptr);
  const bool little = taluvo_test::host_is_little_endian();
  EXPECT_EQ(little, std::endian::native == std::endian::little);

  for (const LogSpec &log : kLogs) {
    SCOPED_TRACE(log.file);
    Mat4 m = decode(log.file, !little);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.type, little ? 0 : 1000);
    EXPECT_EQ(m.rows, log.rows);
    EXPECT_EQ(m.name, log.var);
  }
  /* The logged set-points hold the patterns of this byte order. */
  Mat4 main = decode(kLogs[kMainLog].file, !little);
  ASSERT_EQ(main.cols, kSteps);
  const uint64_t nan = little ? 0xFFF8000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
  EXPECT_EQ(main.data[(size_t)10 * 23 + kXdRow], nan);
  EXPECT_EQ(main.data[(size_t)11 * 23 + kYdRow], 0xFFF0000000000000ULL);
  EXPECT_EQ(main.data[(size_t)12 * 23 + kYdRow], 0x7FF0000000000000ULL);
  EXPECT_EQ(main.data[(size_t)13 * 23 + kXdRow], bits_of(1.5));

  if (const char *out = env("TALUVO_CROSS_LOG_OUT")) {
    namespace fs = std::filesystem;
    fs::create_directories(out);
    for (const LogSpec &log : kLogs)
      fs::copy_file(log.file, fs::path(out) / log.file, fs::copy_options::overwrite_existing);
  }
}

/* Describes an element for a failure message. */
std::string where(const LogSpec &log, size_t k, uint64_t ours, uint64_t theirs) {
  char text[160];
  std::snprintf(text, sizeof text, "%s row %zu column %zu: here %016llx, foreign %016llx", log.file,
                k % (size_t)log.rows + 1, k / (size_t)log.rows, (unsigned long long)ours,
                (unsigned long long)theirs);
  return text;
}

bool is_nan(uint64_t u) { return (u & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (u << 12) != 0; }

TEST_F(CrossLogTest, ForeignLogsReadBackAsTheSameRunHere) {
  const char *in = env("TALUVO_CROSS_LOG_IN");
  if (in == nullptr) GTEST_SKIP() << "no foreign log set given (TALUVO_CROSS_LOG_IN)";
  const char *order = env("TALUVO_CROSS_LOG_ORDER");
  ASSERT_NE(order, nullptr);
  const std::string big_text = "big";
  ASSERT_TRUE(order == big_text || std::string(order) == "little") << order;
  const bool big = order == big_text;
  const uint64_t foreign_nan = big ? 0x7FFFFFFFFFFFFFFFULL : 0xFFF8000000000000ULL;

  run_scenario();
  ASSERT_EQ(Taluvo_error(), nullptr);
  for (const LogSpec &log : kLogs) {
    SCOPED_TRACE(log.file);
    const std::string path = (std::filesystem::path(in) / log.file).string();
    Mat4 ours = decode(log.file, std::endian::native == std::endian::big);
    Mat4 theirs = decode(path, big);
    ASSERT_TRUE(ours.ok);
    ASSERT_TRUE(theirs.ok) << path;
    EXPECT_EQ(theirs.type, big ? 1000 : 0);
    EXPECT_EQ(theirs.imagf, 0);
    EXPECT_EQ(theirs.name, log.var);
    ASSERT_EQ(theirs.rows, ours.rows);
    ASSERT_EQ(theirs.cols, ours.cols);
    int differing = 0;
    for (size_t k = 0; k < ours.data.size(); k++) {
      const uint64_t a = ours.data[k], b = theirs.data[k];
      const bool same = is_nan(a) ? b == foreign_nan : a == b;
      if (!same && differing++ < 5) ADD_FAILURE() << where(log, k, a, b);
    }
    EXPECT_EQ(differing, 0) << "of " << ours.data.size() << " values";

    /* The MAT-file library reads the foreign file as the same matrix. */
    if (!taluvo_test::have_mat_reader()) continue;
    taluvo_test::MatRead r = taluvo_test::read_mat(path);
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.mat4);
    EXPECT_EQ(r.name, log.var);
    ASSERT_EQ(r.rows, (size_t)theirs.rows);
    ASSERT_EQ(r.cols, (size_t)theirs.cols);
    ASSERT_EQ(r.data.size(), theirs.data.size());
    for (size_t k = 0; k < r.data.size(); k++) {
      const uint64_t v = bits_of(r.data[k]);
      if (is_nan(theirs.data[k])) {
        EXPECT_TRUE(std::isnan(r.data[k])) << where(log, k, v, theirs.data[k]);
      } else {
        EXPECT_EQ(v, theirs.data[k]) << where(log, k, v, theirs.data[k]);
      }
    }
  }
}

}  // namespace
