/* The experiment logs of one scenario on every build: each build checks the
   header type of its own byte order and the non-finite patterns it logs;
   a log set written by another build (the big-endian PowerPC build, the
   Windows build) is read back here as a foreign reader does and compared
   value by value with the same scenario run in this process.

   TALUVO_CROSS_LOG_OUT: directory the scenario's logs are copied into.
   TALUVO_CROSS_LOG_IN: directory of a foreign log set to compare with;
   TALUVO_CROSS_LOG_ORDER: its byte order, "big" or "little";
   TALUVO_CROSS_LOG_ULPS: how many units in the last place a foreign value
   may be off (default 0: bit for bit). The differing values are counted
   and reported either way. */
#include <algorithm>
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

constexpr int kSteps = 600;
constexpr int kMainLog = kTaluvoLogMain;
constexpr int kMainRows = Taluvo_logs[kMainLog].rows;
constexpr int kXdRow = Taluvo_log_row(Taluvo_logs[kMainLog], "x_d_Value");
constexpr int kYdRow = Taluvo_log_row(Taluvo_logs[kMainLog], "y_d_Value");
/* The last steps, which log non-finite set-points. */
constexpr int kNaNStep = kSteps - 3, kMinusInfStep = kSteps - 2, kInfStep = kSteps - 1;

/* One minute closed loop on the simulator with the default parameters
   (towing), dynamic positioning in between with a set-point move, and
   slowly moving motion-capture tracks of both bodies (exact arithmetic
   only, so the inputs are the same on every machine). The DP set-points of
   the last three steps are NaN and infinite: the main log records them as
   they are. */
void run_scenario() {
  ModelHarness model;
  model.start();
  for (int k = 0; k < kSteps; k++) {
    real_T qtm[taluvo_test::kMotionChannels], ai[taluvo_test::kAnalogInputs];
    taluvo_test::moving_tracks(k, qtm, ai);
    Parameters_Taluvo &p = model.params();
    if (k == 150) p.ControlMode_Value = 3.0;
    if (k == 250) {
      p.x_d_Value = 1.5;
      p.y_d_Value = -0.5;
    }
    if (k == 400) p.ControlMode_Value = 4.0;
    if (k == kNaNStep) p.x_d_Value = rtNaN;
    if (k == kMinusInfStep) p.y_d_Value = rtMinusInf;
    if (k == kInfStep) p.y_d_Value = rtInf;
    model.step(qtm, ai);
  }
  model.terminate();
}

uint64_t bits_of(real_T v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

bool is_nan(uint64_t u) {
  return (u & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (u << 12) != 0;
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
    for (int i = 0; i < n; i++)
      v |= (uint64_t)b[at + (size_t)(big_endian ? n - 1 - i : i)] << (8 * i);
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
  auto at = [&](int step, int row) { return main.data[(size_t)step * kMainRows + (size_t)row]; };
  const uint64_t nan = little ? 0xFFF8000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
  EXPECT_EQ(at(kNaNStep, kXdRow), nan);
  EXPECT_EQ(at(kMinusInfStep, kYdRow), 0xFFF0000000000000ULL);
  EXPECT_EQ(at(kInfStep, kYdRow), 0x7FF0000000000000ULL);
  EXPECT_EQ(at(kNaNStep - 1, kXdRow), bits_of(1.5));
  /* the run is finite up to the non-finite set-points */
  for (size_t k = 0; k < (size_t)kNaNStep * kMainRows; k++) EXPECT_FALSE(is_nan(main.data[k])) << k;

  if (const char *out = env("TALUVO_CROSS_LOG_OUT")) {
    namespace fs = std::filesystem;
    fs::create_directories(out);
    for (const LogSpec &log : kLogs)
      fs::copy_file(log.file, fs::path(out) / log.file, fs::copy_options::overwrite_existing);
  }
}

/* Distance of two finite doubles in units in the last place. */
uint64_t ulps_apart(uint64_t a, uint64_t b) {
  auto ordered = [](uint64_t u) {
    return (u >> 63) ? (int64_t)0 - (int64_t)(u & 0x7FFFFFFFFFFFFFFFULL) : (int64_t)u;
  };
  const int64_t x = ordered(a), y = ordered(b);
  return x > y ? (uint64_t)x - (uint64_t)y : (uint64_t)y - (uint64_t)x;
}

bool is_finite(uint64_t u) { return (u & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL; }

/* Describes an element for a failure message. */
std::string where(const LogSpec &log, size_t k, uint64_t ours, uint64_t theirs) {
  char text[160];
  std::snprintf(text, sizeof text, "%s row %zu column %zu: here %016llx, foreign %016llx", log.file,
                k % (size_t)log.rows + 1, k / (size_t)log.rows, (unsigned long long)ours,
                (unsigned long long)theirs);
  return text;
}

/* The comparison with a foreign log set; a test of this program only when
   a set is given (see the registration below). */
class ForeignLogsReadBack : public CrossLogTest {
 public:
  void TestBody() override;
};

void ForeignLogsReadBack::TestBody() {
  const char *in = env("TALUVO_CROSS_LOG_IN");
  ASSERT_NE(in, nullptr);
  const char *order = env("TALUVO_CROSS_LOG_ORDER");
  ASSERT_NE(order, nullptr);
  const std::string big_text = "big";
  ASSERT_TRUE(order == big_text || std::string(order) == "little") << order;
  const bool big = order == big_text;
  const uint64_t foreign_nan = big ? 0x7FFFFFFFFFFFFFFFULL : 0xFFF8000000000000ULL;
  const char *ulps_text = env("TALUVO_CROSS_LOG_ULPS");
  const uint64_t allowed = ulps_text != nullptr ? std::strtoull(ulps_text, nullptr, 10) : 0;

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
    int differing = 0, beyond = 0;
    uint64_t worst = 0;
    for (size_t k = 0; k < ours.data.size(); k++) {
      const uint64_t a = ours.data[k], b = theirs.data[k];
      if (is_nan(a) ? b == foreign_nan : a == b) continue;
      differing++;
      const bool close = is_finite(a) && is_finite(b) && ulps_apart(a, b) <= allowed;
      if (close) {
        worst = std::max(worst, ulps_apart(a, b));
      } else if (beyond++ < 5) {
        ADD_FAILURE() << where(log, k, a, b);
      }
    }
    EXPECT_EQ(beyond, 0) << "of " << ours.data.size() << " values";
    if (differing > 0) {
      std::printf("%s: %d of %zu values differ, by at most %llu ulp\n", log.file, differing,
                  ours.data.size(), (unsigned long long)worst);
    }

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

/* The cross builds' reading step names the foreign set and runs this test
   by name (an empty run fails there); without a set the program has no
   such test, rather than one that always skips. */
[[maybe_unused]] const bool foreign_comparison_registered = [] {
  if (env("TALUVO_CROSS_LOG_IN") == nullptr) return false;
  testing::RegisterTest("CrossLogTest", "ForeignLogsReadBackAsTheSameRunHere", nullptr, nullptr,
                        __FILE__, __LINE__,
                        []() -> CrossLogTest * { return new ForeignLogsReadBack; });
  return true;
}();

}  // namespace
