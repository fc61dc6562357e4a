/*
 * Moves the process into a private directory for a test's lifetime and drives the model's entry
 * points directly. The working directory is process-wide, so two TempDir objects must not overlap
 * in time. The harness keeps no state of its own: its methods act on the model's globals, so
 * start() comes first, then output() and update() in alternation, then terminate().
 */
#include "scenario.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "rt_nonfinite.h"

namespace taluvo_test {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
  /* A fresh directory of a random name (created only if it did not exist). */
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  // create_directory returns false when the name already exists, which leaves path_ empty and
  // draws another name.
  for (int attempt = 0; path_.empty(); attempt++) {
    if (attempt == 100) std::abort();
    char name[32];
    std::snprintf(name, sizeof name, "taluvo-test-%08x", (unsigned)rd());
    if (fs::create_directory(base / name, ec)) path_ = (base / name).string();
  }
  // This call resets ec, so an error left by an earlier attempt does not abort here.
  fs::current_path(path_, ec);
  if (ec) std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leave the directory before deleting it, since some platforms refuse to remove the current one.
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
  if (std::getenv("TALUVO_KEEP_TMP") == nullptr) std::filesystem::remove_all(path_, ec);
}

void ModelHarness::construct() {
  rt_InitInfAndNaN(sizeof(real_T));
  READSIDE.store(0);
  std::memcpy(&rtParameter[0], &Taluvo_P, sizeof(Parameters_Taluvo));
  Taluvo();
  MdlInitializeSizes();
  MdlInitializeSampleTimes();
  // Copied after the registration calls, so both sides start equal even if those calls changed
  // side 0.
  std::memcpy(&rtParameter[1], &rtParameter[0], sizeof(Parameters_Taluvo));
}

void ModelHarness::start() {
  construct();
  MdlStart();
}

void ModelHarness::output(const real_T *motion, const real_T *analog) {
  /* the host's input vector, element by element into the input members */
  real_T in[NI_ExtWidth(0)];
  for (int i = 0; i < kMotionChannels; i++) in[i] = motion ? motion[i] : 0.0;
  for (int i = 0; i < kAnalogInputs; i++) in[kMotionChannels + i] = analog ? analog[i] : 0.0;
  int k = 0;
  // k runs on across the declarations, so their order fixes which inputs each member gets; d.addr
  // is a byte offset into Taluvo_B.
  for (const NI_ExtIoDecl &d : NI_ExtIoDecls) {
    if (d.type != 0) continue;
    real_T *member = reinterpret_cast<real_T *>(reinterpret_cast<char *>(&Taluvo_B) + d.addr);
    for (int e = 0; e < d.width; e++) member[e] = in[k++];
  }
  MdlOutputs(0);
}

void ModelHarness::update() { MdlUpdate(0); }

void ModelHarness::step(const real_T *motion, const real_T *analog) {
  output(motion, analog);
  update();
}

void ModelHarness::steps(int n) {
  for (int i = 0; i < n; i++) step();
}

// The side is chosen at the call, so fetch the reference again after READSIDE changes.
Parameters_Taluvo &ModelHarness::params() { return rtParameter[READSIDE.load()]; }

void ModelHarness::terminate() { MdlTerminate(); }

void moving_tracks(int k, real_T *motion, real_T *analog) {
  const double t = 0.1 * k;
  const real_T q[kMotionChannels] = {100.0,
                                     0.0, /* rate, error */
                                     1500.0 + 2.5 * t,
                                     -300.0 + 1.25 * t,
                                     120.0, /* body 1, mm */
                                     5.0 + 0.25 * t,
                                     0.5,
                                     -0.25, /* yaw, pitch, roll */
                                     0.75,  /* residual */
                                     -2500.0 + 2.0 * t,
                                     -350.0 + 1.0 * t,
                                     100.0, /* body 2, mm */
                                     4.0 + 0.125 * t,
                                     0.25,
                                     0.5,
                                     0.5};
  // The first value is a sawtooth of period 8 steps: k = 10 gives 0.25 * 2 = 0.5.
  const real_T a[kAnalogInputs] = {0.25 * (k % 8), -1.5, 3.0};
  std::memcpy(motion, q, sizeof q);
  std::memcpy(analog, a, sizeof a);
}

}  // namespace taluvo_test
