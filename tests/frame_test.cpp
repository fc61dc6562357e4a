/* The model frame: clock, integrator stages, enabled-subsystem mode words. */
#include <cstring>

#include "same_double.h"
#include "scenario.h"
#include "taluvo_components.h"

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

/* What the frame hands each evaluation's components: the model time t[0]
   (a Clock block's output), the time of the 0.1 s rate t[1] (a log's
   first row), the step type, and whether the first initial conditions
   are still due (until the end of the start). */
TEST_F(FrameTest, EvaluationsAreHandedTheirTimesAndStepType) {
  model_.construct();
  EXPECT_TRUE(Taluvo_model_context().first_init);
  model_.start();
  Taluvo_M->Timing.tArray[0] = 0.375;
  Taluvo_M->Timing.tArray[1] = 0.25;
  const Taluvo_Context c = Taluvo_model_context();
  EXPECT_EQ(0.375, c.t);
  EXPECT_EQ(0.25, c.t_sample);
  EXPECT_TRUE(c.major);
  EXPECT_FALSE(c.first_init);
  EXPECT_EQ(&c.B, &Taluvo_B);
  EXPECT_EQ(&c.P, &rtParameter[READSIDE.load()]);
  Taluvo_M->Timing.simTimeStep = MINOR_TIME_STEP;
  EXPECT_FALSE(Taluvo_model_context().major);
  Taluvo_M->Timing.simTimeStep = MAJOR_TIME_STEP;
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

/* One set-point filter x' = u + A x through one step of the third-order
   method: stages at 0.5 h and 0.75 h, zero weights multiplied like the
   others, sums in the order of the tableau. */
static double ode3_step(double x, double u, double A, double h) {
  auto f = [&](double s) {
    double d = u;
    d += A * s;
    return d;
  };
  const double y = x;
  const double f0 = f(y);
  const double f1 = f(y + f0 * (0.5 * h));
  const double f2 = f(y + (f0 * (0.0 * h) + f1 * (0.75 * h)));
  return y + ((f0 * ((2.0 / 9.0) * h) + f1 * ((1.0 / 3.0) * h)) + f2 * ((4.0 / 9.0) * h));
}

TEST_F(FrameTest, IntegrationStepOfTheFilterStatesBitForBit) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.x_d_Value = 1234.5678;
  p.y_d_Value = -0.7031;
  p.psi_d_Value = 25.0;
  p.TransferFcn_A = -0.913;
  p.TransferFcn1_A = -0.37;
  p.TransferFcn2_A = 0.05;
  double x[3] = {0.0, 0.0, 0.0};
  for (int n = 0; n < 100; n++) {
    model_.step();
    const double u[3] = {p.x_d_Value, p.y_d_Value, Taluvo_B.Gain1};
    const double A[3] = {p.TransferFcn_A, p.TransferFcn1_A, p.TransferFcn2_A};
    for (int k = 0; k < 3; k++) x[k] = ode3_step(x[k], u[k], A[k], 0.1);
    ASSERT_TRUE(taluvo_test::SameDouble(x[0], Taluvo_X.TransferFcn_CSTATE)) << "step " << n;
    ASSERT_TRUE(taluvo_test::SameDouble(x[1], Taluvo_X.TransferFcn1_CSTATE)) << "step " << n;
    ASSERT_TRUE(taluvo_test::SameDouble(x[2], Taluvo_X.TransferFcn2_CSTATE)) << "step " << n;
  }
  EXPECT_EQ(Taluvo_M->ModelData.derivs, Taluvo_M->ModelData.odeF[2]);
}

TEST_F(FrameTest, LastMinorEvaluationIsAtThreeQuartersOfTheStep) {
  model_.start();
  model_.params().ControllerInputSelector_Value = 0.0;
  model_.steps(7);
  MdlOutputs(0);
  const double t0 = Taluvo_M->Timing.t[0];
  const double before = Taluvo_B.mm2mx;
  /* the update stores the major-step pose; the minor evaluations then see
     a new input, so the numeric derivative shows each stage's time */
  Taluvo_B.QTMIn[2] = 1234.5;
  MdlUpdate(0);
  const double after = model_.params().mm2mx_Gain * (model_.params().QTMIn3_Gain * 1234.5);
  EXPECT_TRUE(
      taluvo_test::SameDouble((after - before) / ((t0 + 0.75 * 0.1) - t0), Taluvo_B.Derivative[0]));
  EXPECT_EQ(Taluvo_M->Timing.t[0], 8 * 0.1);
  EXPECT_EQ(Taluvo_M->Timing.t[1], 8 * 0.1);
}

TEST_F(FrameTest, ZeroStageWeightOfAnInfiniteDerivativeGivesNaN) {
  /* DP control on the motion-capture pose: an infinite north position in
     the major evaluation makes the first derivative of the DP integral
     infinite; the minor evaluations see a finite position again. The
     second stage weighs that derivative by 0, which gives NaN, and the
     integral's output keeps the value of the last minor evaluation. */
  model_.start();
  model_.params().ControlMode_Value = 3.0;
  model_.params().ControllerInputSelector_Value = 0.0;
  model_.steps(2);
  Taluvo_B.QTMIn[2] = __builtin_inf();
  MdlOutputs(0);
  ASSERT_TRUE(__builtin_isinf(Taluvo_B.TmpHiddenBufferAtKpInport1[0]));
  Taluvo_B.QTMIn[2] = 0.0;
  MdlUpdate(0);
  EXPECT_TRUE(__builtin_isnan(Taluvo_B.Integrator_oe[0]));
  EXPECT_TRUE(__builtin_isinf(Taluvo_X.Integrator_CSTATE_e[0]));
}
