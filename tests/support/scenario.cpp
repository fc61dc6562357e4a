#include "scenario.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "rt_nonfinite.h"

namespace taluvo_test {

TempDir::TempDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string templ = (std::filesystem::temp_directory_path() / "taluvo-test-XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) std::abort();
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  if (std::getenv("TALUVO_KEEP_TMP") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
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
