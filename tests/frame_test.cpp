/* The model frame: clock, integrator stages, enabled-subsystem mode words. */
#include <cstring>

#include "scenario.h"

using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

class FrameTest : public ScenarioTest {
 protected:
  ModelHarness model_;
};

TEST_F(FrameTest, ClockIsComputedFromTheCounters) {
  model_.start();
  for (int n = 0; n < 10; n++) model_.step();
  EXPECT_EQ(Taluvo_M->Timing.t[0], 1.0);
  EXPECT_EQ(Taluvo_M->Timing.t[1], 1.0);
  for (int n = 10; n < 37; n++) model_.step();
  EXPECT_EQ(Taluvo_M->Timing.t[0], 37 * 0.1);
}

TEST_F(FrameTest, ClockCarriesIntoTheHighWord) {
  model_.start();
  Taluvo_M->Timing.clockTick0 = 0xFFFFFFFFU;
  Taluvo_M->Timing.clockTick1 = 0xFFFFFFFFU;
  model_.step();
  EXPECT_EQ(Taluvo_M->Timing.clockTick0, 0U);
  EXPECT_EQ(Taluvo_M->Timing.clockTickH0, 1U);
  EXPECT_EQ(Taluvo_M->Timing.t[0], 0.1 * 4294967296.0);
  EXPECT_EQ(Taluvo_M->Timing.t[1], 0.1 * 4294967296.0);
}

TEST_F(FrameTest, SizesAndStartState) {
  model_.start();
  EXPECT_EQ(Taluvo_M->Sizes.numContStates, 28);
  EXPECT_EQ(Taluvo_M->Sizes.numSampTimes, 2);
  EXPECT_EQ(Taluvo_M->Timing.firstInitCondFlag, 0);
  EXPECT_EQ(Taluvo_PrevZCSigState.Integrator_Reset_ZCE, 3);
  EXPECT_EQ(Taluvo_DWork.K_e1_DWORK4[0], 1.0);
  EXPECT_EQ(Taluvo_DWork.K_e1_DWORK4[6], 1.0);
  EXPECT_EQ(Taluvo_DWork.K_e1_DWORK4[1], 0.0);
  EXPECT_EQ(Taluvo_DWork.IC_FirstOutputTime, -__builtin_inf());
  EXPECT_EQ(Taluvo_DWork.Derivative_RWORK.TimeStampA, __builtin_inf());
}

TEST_F(FrameTest, ModeWordsFollowTheEnablingParameters) {
  model_.start();
  model_.step();
  EXPECT_EQ(Taluvo_DWork.LinearSimulator_MODE, 2);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 0);
  EXPECT_EQ(Taluvo_DWork.Vimra_MODE, 0);

  model_.params().ControlMode_Value = 3.0;
  model_.params().EnableVimra_Value = 1.0;
  model_.params().EnableLinearSimulator_Value = __builtin_nan("");
  model_.step();
  EXPECT_EQ(Taluvo_DWork.LinearSimulator_MODE, 0);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 2);
  EXPECT_EQ(Taluvo_DWork.Vimra_MODE, 2);
  EXPECT_EQ(Taluvo_B.Compare, 1);

  model_.params().ControlMode_Value = 3.5;
  model_.step();
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 0);
}

TEST_F(FrameTest, DpEnableResetsItsStates) {
  model_.start();
  model_.params().Integrator3_IC = 2.5;
  model_.params().ControlMode_Value = 3.0;
  MdlOutputs(0);
  EXPECT_EQ(Taluvo_X.Integrator3_CSTATE[0], 2.5);
  EXPECT_EQ(Taluvo_X.Integrator3_CSTATE[2], 2.5);
}
