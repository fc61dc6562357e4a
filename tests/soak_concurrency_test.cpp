/* The soak of soak_test.cpp at a step count that suits the thread
   sanitizer (label "concurrency"). */
#include "soak.h"

class SoakConcurrencyTest : public taluvo_test::ScenarioTest {};

TEST_F(SoakConcurrencyTest, StepsWithConcurrentCommits) {
  soak_test::soak(50000, std::chrono::microseconds(20));
}
