/* Soak: 10^6 steps through the host interface while a second thread
   commits set-point batches (label "soak"; see soak.h). */
#include "soak.h"

class SoakTest : public taluvo_test::ScenarioTest {};

/* Under an emulator (cross builds) a shorter run. */
#if defined(TALUVO_TEST_CROSS)
constexpr int64_t kSoakSteps = 20000;
#else
constexpr int64_t kSoakSteps = 1000000;
#endif

TEST_F(SoakTest, AMillionStepsWithConcurrentCommits) {
  soak_test::soak(kSoakSteps, std::chrono::microseconds(50));
}
