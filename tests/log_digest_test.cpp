/* The five experiment logs and every signal the host can probe, over a
   fixed set of runs, against digests taken when those runs were known
   good. A rework of the model's code that is meant to keep its numbers
   fails here on the first bit it changes: in a log, in a block output
   after the major output call, or after the update with its integration
   step (the minor evaluations and the continuous states).

   A digest is the byte count and the 64-bit FNV-1a hash of the bytes in
   little-endian order: a log file as it stands on a little-endian machine
   (on a big-endian one, each header word and value reordered and the
   header's byte-order type read as the little-endian one), the signals as
   the doubles the host reads through the signal table. Where values are
   hashed as doubles, every NaN counts as one pattern (the PowerPC makes
   NaNs of the other sign). When a digest differs, the message shows the
   run's line as the table below holds it. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mat4_file.h"
#include "ni_modelframe.h"
#include "ni_tables.h"
#include "scenario.h"
#include "to_file_read.h"

using taluvo_test::file_bytes;
using taluvo_test::host_is_little_endian;
using taluvo_test::kLogs;
using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

constexpr int kNumLogs = (int)std::size(kLogs);

/* ---- digests ---- */

struct Digest {
  uint64_t bytes;
  uint64_t hash;
  bool operator==(const Digest &) const = default;
};

void PrintTo(const Digest &d, std::ostream *os) {
  *os << "{" << d.bytes << ", " << std::hex << d.hash << std::dec << "}";
}

struct Fnv1a {
  uint64_t hash = 0xcbf29ce484222325ULL;
  uint64_t bytes = 0;
  void byte(uint8_t b) {
    hash = (hash ^ b) * 0x100000001b3ULL;
    bytes++;
  }
  void word(uint64_t v, int n) { /* little-endian */
    for (int i = 0; i < n; i++) byte((uint8_t)(v >> (8 * i)));
  }
  void value(double v) {
    uint64_t u;
    if (v != v) {
      u = 0xFFF8000000000000ULL;
    } else {
      std::memcpy(&u, &v, sizeof u);
    }
    word(u, 8);
  }
  Digest digest() const { return {bytes, hash}; }
};

uint64_t load_native(const uint8_t *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) {
    const int shift = host_is_little_endian() ? 8 * i : 8 * (n - 1 - i);
    v |= (uint64_t)p[i] << shift;
  }
  return v;
}

/* The digest of a log file; the file as it is on a little-endian machine. */
Digest log_digest(const char *file) {
  const std::vector<uint8_t> b = file_bytes(file);
  Fnv1a h;
  if (host_is_little_endian() || b.size() < 20) {
    for (uint8_t c : b) h.byte(c);
    return h.digest();
  }
  const uint32_t type = (uint32_t)load_native(&b[0], 4);
  h.word(type == 1000U ? 0U : type, 4);
  for (size_t at = 4; at < 20; at += 4) h.word(load_native(&b[at], 4), 4);
  const size_t data_at = 20 + (size_t)(uint32_t)load_native(&b[16], 4);
  size_t at = 20;
  for (; at < data_at && at < b.size(); at++) h.byte(b[at]);
  for (; at + 8 <= b.size(); at += 8) {
    const uint64_t u = load_native(&b[at], 8);
    double v;
    std::memcpy(&v, &u, sizeof v);
    h.value(v);
  }
  for (; at < b.size(); at++) h.byte(b[at]);
  return h.digest();
}

/* Every element of every row of the signal table, as the host reads it. */
void hash_signals(Fnv1a &h) {
  for (int r = 0; r < NI_SigListSize; r++) {
    const NI_Signal &s = NI_SigList[r];
    const char *base = reinterpret_cast<const char *>(&Taluvo_B) + s.addr;
    for (int e = 0; e < s.width; e++) h.value(NIRT_GetValueByDataType(base, e, s.datatype, 0));
  }
}

void hash_states(Fnv1a &h) {
  const real_T *x = reinterpret_cast<const real_T *>(&Taluvo_X);
  for (int i = 0; i < TALUVO_NUM_CONT_STATES; i++) h.value(x[i]);
}

/* ---- a failing log write ---- */

/* The nth write (from 1, header writes included) to one log fails. */
struct WriteFault {
  const char *file = nullptr;
  int nth = 0;
};

struct FaultState {
  WriteFault fault;
  FILE *target = nullptr;
  int writes = 0;
} faults;

FILE *fault_open(const char *name, const char *mode) {
  FILE *fp = std::fopen(name, mode);
  if (faults.fault.file != nullptr && std::strcmp(name, faults.fault.file) == 0 &&
      std::strcmp(mode, "wb") == 0)
    faults.target = fp;
  return fp;
}

size_t fault_write(const void *ptr, size_t size, size_t count, FILE *fp) {
  if (fp == faults.target && ++faults.writes == faults.fault.nth) return 0;
  return std::fwrite(ptr, size, count, fp);
}

/* Writes of a log's header (five words and the name) before its first
   record. */
constexpr int kHeaderWrites = 6;

/* ---- the runs ---- */

/* One parameter change, made before the output call of its step. */
struct Edit {
  int step;
  real_T Parameters_Taluvo::*member;
  real_T value;
};

struct DigestRun {
  const char *name;
  int steps;
  std::vector<Edit> edits;
  WriteFault fault;
};

using P = Parameters_Taluvo;

/* The vessel's actuator interface runs in nearly every run, so the host
   outputs move too. */
const DigestRun kRuns[] = {
    {"towing", 300, {{0, &P::EnableVimra_Value, 1.0}, {120, &P::U_d_Value, 0.05}}, {}},
    {"panel",
     150,
     {{0, &P::ControlMode_Value, 0.0},
      {0, &P::EnableVimra_Value, 1.0},
      {0, &P::u1_Value, 0.25},
      {0, &P::u2_Value, -0.5},
      {0, &P::u3_Value, 0.75},
      {0, &P::u4_Value, -0.125},
      {0, &P::u5_Value, 0.5},
      {60, &P::u1_Value, -0.75},
      {60, &P::u5_Value, -1.5}},
     {}},
    {"gamepad",
     150,
     {{0, &P::ControlMode_Value, 1.0},
      {0, &P::EnableVimra_Value, 1.0},
      {50, &P::JS_L_Y_Value, 12000.0},
      {50, &P::JS_R_X_Value, -8000.0},
      {50, &P::L2_Value, 0.5},
      {100, &P::R2_Value, -0.75}},
     {}},
    {"joystick",
     150,
     {{0, &P::ControlMode_Value, 2.0},
      {0, &P::EnableVimra_Value, 1.0},
      {40, &P::JS_L_Y_Value, 16000.0},
      {40, &P::JS_L_X_Value, -4000.0},
      {40, &P::L2_Value, 0.25},
      {90, &P::JS_R_Y_Value, 9000.0}},
     {}},
    /* DP from the start: a set-point move, the observer's estimate as the
       pose source, an integrator reset */
    {"dp",
     300,
     {{0, &P::ControlMode_Value, 3.0},
      {0, &P::EnableVimra_Value, 1.0},
      {100, &P::x_d_Value, 1.5},
      {100, &P::y_d_Value, -0.5},
      {100, &P::psi_d_Value, 0.25},
      {150, &P::EnableFilter_Value, 1.0},
      {200, &P::Reset_DP_integrator_Value, 1.0},
      {210, &P::Reset_DP_integrator_Value, 0.0}},
     {}},
    /* towing, into DP and out again, the DP channel with DP control
       disabled (3.5), and DP once more (its states reset on enabling) */
    {"dp_switch",
     300,
     {{0, &P::EnableVimra_Value, 1.0},
      {80, &P::ControlMode_Value, 3.0},
      {120, &P::y_d_Value, 0.75},
      {180, &P::ControlMode_Value, 4.0},
      {210, &P::ControlMode_Value, 3.5},
      {240, &P::ControlMode_Value, 3.0}},
     {}},
    {"dp_setpoint_filter",
     300,
     {{0, &P::ControlMode_Value, 3.0},
      {0, &P::Enableeta_dLPF_Value, 1.0},
      {50, &P::x_d_Value, 2.0},
      {50, &P::psi_d_Value, -0.5},
      {150, &P::y_d_Value, 1.0},
      {220, &P::Enableeta_dLPF_Value, 0.0}},
     {}},
    /* the simulator's integrators reset, the simulator disabled and
       enabled again (its states reload), motion capture as the navigation
       source */
    {"simulator_reset",
     300,
     {{0, &P::EnableVimra_Value, 1.0},
      {100, &P::ResetLinearSimulatorintegrator_, 1.0},
      {110, &P::ResetLinearSimulatorintegrator_, 0.0},
      {150, &P::EnableLinearSimulator_Value, 0.0},
      {200, &P::EnableLinearSimulator_Value, 1.0},
      {220, &P::ControllerInputSelector_Value, 0.0},
      {260, &P::ControllerInputSelector_Value, 1.0}},
     {}},
    /* the main log's write of step 120 fails: the output call ends there */
    {"main_log_fails",
     200,
     {{0, &P::EnableVimra_Value, 1.0}},
     {"Vimra_data.mat", kHeaderWrites + 121}},
    /* inside DP control, the first log's write of step 90 */
    {"dp_log_fails",
     200,
     {{0, &P::ControlMode_Value, 3.0}, {0, &P::EnableVimra_Value, 1.0}},
     {"Vimra_data_eta_w.mat", kHeaderWrites + 91}},
};

void PrintTo(const DigestRun &run, std::ostream *os) { *os << run.name; }

struct Expected {
  const char *run;
  Digest logs[kNumLogs];
  Digest signals;
};

/* clang-format off */
const Expected kExpected[] = {
#if TALUVO_REV == 1271
    {"towing",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {55231, 0x96608f3d8f644433},
      {4832, 0x977b27126a3aeede},
      {31234, 0x57e8ef801c55a7d6}},
     {5880000, 0xf580909ace3111b2}},
    {"panel",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0x25cb927ea011f2b7},
      {2432, 0xd3bed308601bd125},
      {15634, 0x14a8dadb6cf12e12}},
     {2940000, 0x603debda009c1940}},
    {"gamepad",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0xa8e0b4191cfdcac7},
      {2432, 0xc9f9a4d830fbdb36},
      {15634, 0xd18bb2955b24607a}},
     {2940000, 0x921c6cd29d02f352}},
    {"joystick",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0x796192a0aedcaf63},
      {2432, 0x3e4cf04c8b61d088},
      {15634, 0x2a979b8721f63d87}},
     {2940000, 0x93fbafe93b33302e}},
    {"dp",
     {{9631, 0xdb9f8974ea99c92f},
      {9641, 0x98aebc57bd4f2ff9},
      {55231, 0x8b64cdac99c6c4d4},
      {4832, 0xa9b5646cab2e968c},
      {31234, 0x41929f1746d35790}},
     {5880000, 0xc9751df8baeb2127}},
    {"dp_switch",
     {{5151, 0x54cbae4572b0a748},
      {5161, 0xdb9cab3170e6c222},
      {55231, 0x28d21ec7ca80cafc},
      {4832, 0xf1670de81965bae4},
      {31234, 0xcea19b6f8d44ac79}},
     {5880000, 0x6d927d4f904facb4}},
    {"dp_setpoint_filter",
     {{9631, 0x85a0ec7fe50c0b35},
      {9641, 0xd5bf4ca94b488f02},
      {55231, 0xde2936c899b7fdff},
      {4832, 0xa81e0fc2075613ca},
      {31234, 0xd2c1927d864b8c36}},
     {5880000, 0x317183d9b445f355}},
    {"simulator_reset",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {55231, 0x9a0bc77ddd98b9ff},
      {4832, 0xf7b805f3d02e8d00},
      {31234, 0x3b79fd206ba8c134}},
     {5880000, 0x964c6c4f63f26917}},
    {"main_log_fails",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {22111, 0xf36863a265761d31},
      {1952, 0xc4b3e05ddfe8c081},
      {12514, 0x6653e51f9116ef0f}},
     {2371600, 0x24d5b7e10dc4eb1d}},
    {"dp_log_fails",
     {{2911, 0xac0660a22dd06985},
      {2921, 0x28560d36508b98ae},
      {16591, 0xf7aa90855f5ea291},
      {1472, 0xafc590c2874c27d8},
      {9394, 0x97e536a37535c2fa}},
     {1783600, 0xcf4d5aed82e0b554}},
#else
    {"towing",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {55231, 0x8e5f427c881e9e76},
      {4832, 0xfcf53f38bfb9e3eb},
      {31234, 0x6330149e9760d3a6}},
     {5908800, 0xc6d155ee3b4e4abe}},
    {"panel",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0x25cb927ea011f2b7},
      {2432, 0xd3bed308601bd125},
      {15634, 0x14a8dadb6cf12e12}},
     {2954400, 0x88bb1acdadb1b643}},
    {"gamepad",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0xa8e0b4191cfdcac7},
      {2432, 0xc9f9a4d830fbdb36},
      {15634, 0xd18bb2955b24607a}},
     {2954400, 0x4f8b84fd19fa80c3}},
    {"joystick",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {27631, 0x796192a0aedcaf63},
      {2432, 0x3e4cf04c8b61d088},
      {15634, 0x2a979b8721f63d87}},
     {2954400, 0x12f3944d543ec0d6}},
    {"dp",
     {{9631, 0xdb9f8974ea99c92f},
      {9641, 0x98aebc57bd4f2ff9},
      {55231, 0x8b64cdac99c6c4d4},
      {4832, 0xa9b5646cab2e968c},
      {31234, 0x41929f1746d35790}},
     {5908800, 0xe3280e94667f4fd8}},
    {"dp_switch",
     {{5151, 0x9bfafebec7c06a57},
      {5161, 0x2c16c308188a63c6},
      {55231, 0x34c6a06f6423d2f7},
      {4832, 0x9c7c6ec2752b7623},
      {31234, 0xc23f1debebf6e1ab}},
     {5908800, 0x888105d562d6b31d}},
    {"dp_setpoint_filter",
     {{9631, 0x85a0ec7fe50c0b35},
      {9641, 0xd5bf4ca94b488f02},
      {55231, 0xde2936c899b7fdff},
      {4832, 0xa81e0fc2075613ca},
      {31234, 0xd2c1927d864b8c36}},
     {5908800, 0xfaa7fa37649a8701}},
    {"simulator_reset",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {55231, 0xdf1db151bca376c9},
      {4832, 0xbe99098602db4d91},
      {31234, 0x511314bbf547b9b8}},
     {5908800, 0x70df4a32a53811bd}},
    {"main_log_fails",
     {{31, 0x3bb10e7cfc833618},
      {41, 0x562231637c0d9d42},
      {22111, 0xbb05bb62d8c78f5a},
      {1952, 0x34e24accbac333ea},
      {12514, 0x3c2e72d013d341bd}},
     {2383216, 0x7a0de2ecf6fa3aa1}},
    {"dp_log_fails",
     {{2911, 0xac0660a22dd06985},
      {2921, 0x28560d36508b98ae},
      {16591, 0xf7aa90855f5ea291},
      {1472, 0xafc590c2874c27d8},
      {9394, 0x97e536a37535c2fa}},
     {1792336, 0xd333a7d1c94520a1}},
#endif
};
/* clang-format on */

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", (unsigned long long)v);
  return text;
}

std::string line_of(const char *run, const Digest logs[kNumLogs], const Digest &signals) {
  std::string s = std::string("    {\"") + run + "\",\n     {";
  for (int i = 0; i < kNumLogs; i++) {
    s += "{" + std::to_string(logs[i].bytes) + ", " + hex(logs[i].hash) + "}";
    s += i + 1 < kNumLogs ? ",\n      " : "},\n";
  }
  s += "     {" + std::to_string(signals.bytes) + ", " + hex(signals.hash) + "}},";
  return s;
}

class LogDigestTest : public ScenarioTest, public testing::WithParamInterface<DigestRun> {
 protected:
  void SetUp() override {
    saved_ = rt_Mat4IO;
    faults = FaultState{};
    faults.fault = GetParam().fault;
    rt_Mat4IO.open = fault_open;
    rt_Mat4IO.write = fault_write;
  }
  void TearDown() override { rt_Mat4IO = saved_; }

  rt_Mat4FileIO saved_;
};

TEST_P(LogDigestTest, LogsAndSignalsAreThoseOfTheKnownGoodRun) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows C runtime's sin, cos, atan2 and pow differ by up to 2 ulp; the "
                  "cross build's log comparison covers Windows";
#endif
  const DigestRun &run = GetParam();
  ModelHarness model;
  model.start();
  ASSERT_EQ(Taluvo_error(), nullptr);
  Fnv1a signals;
  int stopped_at = -1;
  for (int k = 0; k < run.steps; k++) {
    real_T qtm[taluvo_test::kMotionChannels], ai[taluvo_test::kAnalogInputs];
    taluvo_test::moving_tracks(k, qtm, ai);
    for (const Edit &e : run.edits)
      if (e.step == k) model.params().*e.member = e.value;
    model.output(qtm, ai);
    hash_signals(signals);
    model.update(); /* the host updates after a failed output call too */
    hash_signals(signals);
    hash_states(signals);
    if (Taluvo_error() != nullptr) {
      stopped_at = k;
      break;
    }
  }
  model.terminate();

  if (run.fault.file != nullptr) {
    EXPECT_EQ(stopped_at, run.fault.nth - kHeaderWrites - 1);
    EXPECT_EQ(Taluvo_error(), std::string("Error writing to MAT-file ") + run.fault.file);
  } else {
    EXPECT_EQ(stopped_at, -1) << Taluvo_error();
  }

  Digest logs[kNumLogs];
  for (int i = 0; i < kNumLogs; i++) logs[i] = log_digest(kLogs[i].file);
  const Digest sig = signals.digest();
  const std::string line = line_of(run.name, logs, sig);

  const Expected *expected = nullptr;
  for (const Expected &e : kExpected)
    if (std::string(e.run) == run.name) expected = &e;
  ASSERT_NE(expected, nullptr) << "no digests of this run; its line:\n" << line;
  for (int i = 0; i < kNumLogs; i++) EXPECT_EQ(logs[i], expected->logs[i]) << kLogs[i].file;
  EXPECT_EQ(sig, expected->signals) << "signals";
  if (HasFailure()) std::printf("%s\n", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, LogDigestTest, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<DigestRun> &info) {
                           return info.param.name;
                         });

}  // namespace
