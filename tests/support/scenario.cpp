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
  for (int attempt = 0; path_.empty(); attempt++) {
    if (attempt == 100) std::abort();
    char name[32];
    std::snprintf(name, sizeof name, "taluvo-test-%08x", (unsigned)rd());
    if (fs::create_directory(base / name, ec)) path_ = (base / name).string();
  }
  fs::current_path(path_, ec);
  if (ec) std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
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
  std::memcpy(&rtParameter[1], &rtParameter[0], sizeof(Parameters_Taluvo));
}

void ModelHarness::start() {
  construct();
  MdlStart();
}

void ModelHarness::output(const real_T *qtm16, const real_T *ai3) {
  for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = qtm16 ? qtm16[i] : 0.0;
  Taluvo_B.SITzAI0 = ai3 ? ai3[0] : 0.0;
  Taluvo_B.SITzAI1 = ai3 ? ai3[1] : 0.0;
  Taluvo_B.SITzAI2 = ai3 ? ai3[2] : 0.0;
  MdlOutputs(0);
}

void ModelHarness::update() { MdlUpdate(0); }

void ModelHarness::step(const real_T *qtm16, const real_T *ai3) {
  output(qtm16, ai3);
  update();
}

void ModelHarness::steps(int n) {
  for (int i = 0; i < n; i++) step();
}

Parameters_Taluvo &ModelHarness::params() { return rtParameter[READSIDE.load()]; }

void ModelHarness::terminate() { MdlTerminate(); }

}  // namespace taluvo_test
