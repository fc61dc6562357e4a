/* Soak: 10^6 steps through the host interface while a second thread
   commits set-point batches (label "soak"; see soak.h). */
#include "soak.h"

class SoakTest : public taluvo_test::ScenarioTest {};

TEST_F(SoakTest, AMillionStepsWithConcurrentCommits) {
  soak_test::soak(1000000, std::chrono::microseconds(50));
}
