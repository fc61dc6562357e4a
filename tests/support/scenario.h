/* Test support: each test case runs in a fresh temporary working directory
   (the model writes its logs into the working directory), and a model-only
   harness drives the model's entry points as the host interface does. */
#ifndef TALUVO_TEST_SCENARIO_H
#define TALUVO_TEST_SCENARIO_H

#include <gtest/gtest.h>

#include <string>

#include "ni_tables.h"
#include "taluvo.h"

namespace taluvo_test {

/* The host's inputs: the motion-capture channels (the first input), then
   the analog inputs. */
constexpr int kMotionChannels = NI_ExtIoDecls[0].width;
constexpr int kAnalogInputs = NI_ExtWidth(0) - kMotionChannels;

/* Creates a temporary directory, makes it the working directory for the
   test and removes it afterwards (unless TALUVO_KEEP_TMP is set). */
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/* Fixture: a fresh working directory per test. */
class ScenarioTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

/* Inputs of step k that move both tracked bodies slowly (exact arithmetic
   only, so they are the same on every machine): kMotionChannels values of
   motion capture and kAnalogInputs analog values. */
void moving_tracks(int k, real_T *motion, real_T *analog);

/* The model without the host interface: defaults into both parameter
   copies, registration, sizes, start; a step writes the motion-capture
   channels and the analog inputs into their block outputs, as the host
   does, and runs one major output call and the update. */
struct ModelHarness {
  /* Loads the defaults and builds the model (no start yet). */
  void construct();
  /* construct() + MdlStart(). */
  void start();
  /* One step with the given inputs: kMotionChannels values of motion
     capture and kAnalogInputs analog values (null: all zero). */
  void step(const real_T *motion = nullptr, const real_T *analog = nullptr);
  /* The two halves of a step, for probing the major output evaluation
     before the update (whose minor evaluations overwrite the outputs). */
  void output(const real_T *motion = nullptr, const real_T *analog = nullptr);
  void update();
  void steps(int n);
  /* Writable live parameter copy (between steps only). */
  Parameters_Taluvo &params();
  void terminate();
};

}  // namespace taluvo_test

#endif
