/* Thrust allocation: the joystick law and the three instances of the
   allocation chain, driven through the model and on records of their own. */
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "allocation.h"
#include "blocks.h"
#include "component_records.h"
#include "scenario.h"

using taluvo_test::ComponentTest;
using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

using Vec3 = std::array<double, 3>;
using Vec5 = std::array<double, 5>;
const double kNaN = __builtin_nan("");

/* The default thrust configuration, rows surge, sway, yaw (row-major here). */
const double kT[3][5] = {{1, 0, 1, 0, 0}, {0, 1, 0, 1, 1}, {0.055, -0.425, -0.055, -0.425, 0.425}};

/* Reference allocation for the default T_e and K_e = I:
   u = T^T (T T^T)^-1 tau, the 3 x 3 inverse by cofactors. */
Vec5 reference_allocation(const Vec3 &tau) {
  double G[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      G[i][j] = 0.0;
      for (int k = 0; k < 5; k++) G[i][j] += kT[i][k] * kT[j][k];
    }
  const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                     G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                     G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
  double Gi[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      Gi[i][j] = (G[r0][c0] * G[r1][c1] - G[r0][c1] * G[r1][c0]) / det;
    }
  Vec3 w{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) w[i] += Gi[i][j] * tau[j];
  Vec5 u{};
  for (int k = 0; k < 5; k++)
    for (int i = 0; i < 3; i++) u[k] += kT[i][k] * w[i];
  return u;
}

/* T_e K_e u with the default T_e and the given column-major K_e. */
Vec3 represented_force(const double *Ke, const Vec5 &u) {
  Vec5 v{};
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) v[i] += Ke[i + 5 * j] * u[j];
  Vec3 tau{};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 5; k++) tau[i] += kT[i][k] * v[k];
  return tau;
}

Vec5 joystick_commands() {
  return {Taluvo_B.Joysticku_1, Taluvo_B.Joysticku_2, Taluvo_B.Joysticku_3, Taluvo_B.Joysticku_4,
          Taluvo_B.Joysticku_5};
}

double clamp1(double v) { return v >= 1.0 ? 1.0 : (v <= -1.0 ? -1.0 : v); }

}  // namespace

class AllocationTest : public ScenarioTest {
 protected:
  /* Started model after one step: all matrices built. */
  void SetUp() override {
    model_.start();
    model_.step();
  }

  /* One model step with the given scaled sticks (left Y, left X, right Y,
     right X): unit scaling, the raw values as given. */
  void joystick(double ly, double lx, double ry, double rx) {
    Parameters_Taluvo &p = model_.params();
    p.Scaling_JS_L_Y_Gain = p.Scaling_JS_L_X_Gain = 1.0;
    p.Scaling_JS_R_Y_Gain = p.Scaling_JS_R_X_Gain = 1.0;
    p.JS_L_Y_Value = ly;
    p.JS_L_X_Value = lx;
    p.JS_R_Y_Value = ry;
    p.JS_R_X_Value = rx;
    model_.step();
  }

  ModelHarness model_;
};

/* The stick law and the commands, from the default sticks to the extremes:
   each case against the reference pseudo-inverse, saturated to +-1. */
TEST_F(AllocationTest, JoystickCommandsFollowTheSticksAndTriggers) {
  const Parameters_Taluvo &p = Taluvo_P;
  const double dly = p.Scaling_JS_L_Y_Gain * p.JS_L_Y_Value;
  const double dlx = p.Scaling_JS_L_X_Gain * p.JS_L_X_Value;
  const double dry = p.Scaling_JS_R_Y_Gain * p.JS_R_Y_Value;
  const double drx = p.Scaling_JS_R_X_Gain * p.JS_R_X_Value;
  struct Case {
    const char *name;
    double ly, lx, ry, rx, L2, R2;
    Vec3 tau; /* expected saturated demand */
  } cases[] = {
      {"default sticks", dly, dlx, dry, drx, 0.0, 0.0, {dly + dry, dlx + drx, 0.0}},
      {"both Y sticks forward", 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, {1.0, 0.0, 0.0}},
      {"both Y sticks back", -1.0, 0.0, -1.0, 0.0, 0.0, 0.0, {-1.0, 0.0, 0.0}},
      {"both X sticks full", 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, {0.0, 1.0, 0.0}},
      {"triggers sum to 1", 0.0, 0.0, 0.0, 0.0, 0.5, 0.5, {0.0, 0.0, 1.0}},
      {"triggers beyond", 0.0, 0.0, 0.0, 0.0, -2.0, -1.0, {0.0, 0.0, -1.0}},
      {"all at the extremes", -1.0, 1.0, -1.0, 1.0, 1.0, 1.0, {-1.0, 1.0, 1.0}},
  };
  {
    /* The step of SetUp ran on the default parameters as they stand. */
    const Vec5 ref = reference_allocation({dly + dry, dlx + drx, 0.0});
    const Vec5 u = joystick_commands();
    for (int k = 0; k < 5; k++) EXPECT_NEAR(u[k], ref[k], 1e-12) << "default channel " << k;
    EXPECT_NE(u[1], 0.0);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    model_.params().L2_Value = c.L2;
    model_.params().R2_Value = c.R2;
    joystick(c.ly, c.lx, c.ry, c.rx);
    EXPECT_EQ(Taluvo_B.Sum1, c.ly + c.ry);
    EXPECT_EQ(Taluvo_B.Sum2, c.lx + c.rx);
    EXPECT_EQ(Taluvo_B.Sum, c.L2 + c.R2);
    EXPECT_EQ(Taluvo_B.Saturation1, c.tau[0]);
    EXPECT_EQ(Taluvo_B.Saturation2, c.tau[1]);
    EXPECT_EQ(Taluvo_B.Saturation3, c.tau[2]);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Taluvo_B.TmpHiddenBufferAtProduct1Inport[i], c.tau[i]);
    const Vec5 ref = reference_allocation(c.tau);
    const Vec5 u = joystick_commands();
    for (int k = 0; k < 5; k++) {
      EXPECT_NEAR(Taluvo_B.Product1[k], ref[k], 1e-12) << "channel " << k;
      EXPECT_NEAR(u[k], clamp1(ref[k]), 1e-12) << "channel " << k;
    }
  }
}

TEST_F(AllocationTest, SpecialDemandsGiveTheKnownCommands) {
  joystick(0.5, 0.0, 0.5, 0.0); /* tau = (1, 0, 0) */
  const Vec5 surge = joystick_commands();
  const Vec5 want{0.5, 0.0, 0.5, 0.0, 0.0};
  for (int k = 0; k < 5; k++) EXPECT_NEAR(surge[k], want[k], 1e-15) << k;

  joystick(0.0, 0.5, 0.0, 0.5); /* tau = (0, 1, 0) */
  const Vec5 sway = joystick_commands();
  EXPECT_GT(sway[1], 0.1);
  EXPECT_GT(sway[3], 0.1);
  EXPECT_GT(sway[4], 0.1);
  EXPECT_LT(std::fabs(sway[0]), 0.1);
  EXPECT_NEAR(sway[0], -sway[2], 1e-15);
  EXPECT_NE(sway[0], 0.0);

  model_.params().L2_Value = 1.0; /* tau = (0, 0, 1) */
  joystick(0.0, 0.0, 0.0, 0.0);
  EXPECT_GT(Taluvo_B.Product1[4], 1.0);
  EXPECT_EQ(Taluvo_B.Saturation[4], 1.0);
  EXPECT_EQ(Taluvo_B.Joysticku_5, 1.0);
}

/* Where no command saturates, the commands reproduce the demand:
   T_e K_e u = tau, also with a full (coupled) K_e. */
TEST_F(AllocationTest, CommandsReconstructTheDemand) {
  const double offdiag[] = {0.0, 0.1};
  const Vec3 demands[] = {{0.3, -0.2, 0.1}, {-0.5, 0.4, 0.0}, {0.0, 0.0, 0.4}};
  for (double off : offdiag) {
    model_.params().Constant_Value = off;
    for (const Vec3 &tau : demands) {
      SCOPED_TRACE(off);
      model_.params().L2_Value = tau[2];
      joystick(tau[0], tau[1], 0.0, 0.0);
      const Vec5 u = joystick_commands();
      for (int k = 0; k < 5; k++) ASSERT_LT(std::fabs(Taluvo_B.Product1[k]), 1.0);
      const Vec3 back = represented_force(Taluvo_B.ThrusterGainmatrix, u);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], tau[i], 1e-12) << i;
    }
  }
}

TEST_F(AllocationTest, ThrustCoefficientsScaleOrCoupleTheChannels) {
  joystick(0.2, 0.1, 0.0, 0.0);
  const Vec5 base = joystick_commands();

  model_.params().K_e1_joystick_Value = 2.0;
  joystick(0.2, 0.1, 0.0, 0.0);
  EXPECT_EQ(Taluvo_B.GainK_e1_joystick, 2.0);
  EXPECT_EQ(Taluvo_B.K_e1[0], 0.5);
  EXPECT_EQ(Taluvo_B.Joysticku_1, base[0] / 2.0);
  EXPECT_EQ(Taluvo_B.Joysticku_2, base[1]);

  model_.params().K_e1_joystick_Value = 1.0;
  model_.params().Constant_Value = 0.2;
  joystick(0.2, 0.1, 0.0, 0.0);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++)
      EXPECT_EQ(Taluvo_B.ThrusterGainmatrix[i + 5 * j], i == j ? 1.0 : 0.2);
  const Vec5 coupled = joystick_commands();
  for (int k = 0; k < 5; k++) EXPECT_NE(coupled[k], base[k]) << k;

  /* A zero coefficient makes K_e singular: no report, non-finite commands,
     which the saturation maps to +-1 or passes as NaN. */
  model_.params().Constant_Value = 0.0;
  model_.params().GainK_e3_joystick_Gain = 0.0;
  joystick(0.2, 0.1, 0.0, 0.0);
  EXPECT_EQ(Taluvo_error(), nullptr);
  bool nonfinite = false;
  for (int k = 0; k < 25; k++) nonfinite |= !std::isfinite(Taluvo_B.K_e1[k]);
  EXPECT_TRUE(nonfinite);
  for (double u : joystick_commands()) EXPECT_TRUE(std::isnan(u) || std::fabs(u) <= 1.0);
}

TEST_F(AllocationTest, NaNDemandGivesNaNOnEveryChannel) {
  joystick(kNaN, 0.0, 0.0, 0.0);
  EXPECT_TRUE(std::isnan(Taluvo_B.Saturation1));
  for (double u : joystick_commands()) EXPECT_TRUE(std::isnan(u));
}

/* One instance at a time on records of its own, from the default
   parameters: what it reads is set here. */
class AllocationComponentTest : public ComponentTest {};

/* The joystick saturates before its gains, the other two instances after. */
TEST_F(AllocationComponentTest, OutputStageOrderPerInstance) {
  Parameters_Taluvo &p = r().P;
  BlockIO_Taluvo &b = r().B;
  const Taluvo_Context c = r().context();

  /* the joystick on the game pad's sticks, both Y sticks at 0.5 */
  p.Scaling_JS_L_Y_Gain = p.Scaling_JS_L_X_Gain = 1.0;
  p.Scaling_JS_R_Y_Gain = p.Scaling_JS_R_X_Gain = 1.0;
  p.JS_L_Y_Value = p.JS_R_Y_Value = 0.5;
  p.JS_L_X_Value = p.JS_R_X_Value = 0.0;
  p.Joysticku_1_Gain = 3.0;
  Taluvo_joystick_start(c);
  Taluvo_gamepad_output(c);
  Taluvo_joystick_output(c);
  EXPECT_NEAR(b.Saturation[0], 0.5, 1e-15);
  EXPECT_EQ(b.Joysticku_1, 3.0 * b.Saturation[0]);

  /* the maneuvering controller on a tau_s of its own */
  p.DPu_1_Gain = 3.0;
  Taluvo_maneuver_start(c);
  Taluvo_maneuver_matrices_output(c);
  b.Sum_g1[0] = 1.0;
  b.Sum_g1[1] = 0.0;
  b.Sum_g1[2] = 0.0;
  Taluvo_maneuver_alloc_output(c);
  EXPECT_NEAR(b.Product1_pj[0], 0.5, 1e-15);
  EXPECT_NEAR(b.DPu_1, 1.5, 1e-15);
  EXPECT_EQ(b.Saturation_o[0], 1.0);
  EXPECT_NEAR(b.Saturation_o[2], 0.5, 1e-15);

  /* The DP instance, in the order its subsystem calls the stages, solved
     against the identity its start keeps. */
  p.DPu_3_Gain_f = -4.0;
  taluvo_identity(r().W.K_e1_DWORK4_m, 5);
  const double tau[3] = {1.0, 0.0, 0.0};
  for (int i = 0; i < 3; i++) b.TmpHiddenBufferAtProduct1Inpo_d[i] = tau[i];
  Taluvo_alloc_matrices(c, Taluvo_alloc_dp);
  Taluvo_alloc_commands(c, Taluvo_alloc_dp);
  Taluvo_alloc_gains(c, Taluvo_alloc_dp);
  EXPECT_NEAR(b.DPu_1_d, 0.5, 1e-15);
  EXPECT_NEAR(b.DPu_3_g, -2.0, 1e-15);
  Taluvo_alloc_saturation(c, Taluvo_alloc_dp);
  EXPECT_NEAR(b.Saturation_f[0], 0.5, 1e-15);
  EXPECT_EQ(b.Saturation_f[2], -1.0);
}

/* Every instance reads its own parameters into its own outputs. */
TEST_F(AllocationComponentTest, EachInstanceIsWiredToItsOwnMembers) {
  using PR = real_T Parameters_Taluvo::*;
  struct Instance {
    const char *name;
    const Taluvo_AllocInstance *inst;
    PR te[18]; /* T_e11, T_e21, l_y1, T_e12, T_e22, l_x1, -l_x1, T_e13, T_e23,
                  l_y2, -l_y2, T_e14, T_e24, l_x2, -l_x2, T_e15, T_e25, l_x3 */
    PR ke_value[5], ke_gain[5];
    PR offdiag;
    real_T *x5;
    real_T *ke;
  };
#define M(x) &Parameters_Taluvo::x
  const Instance instances[] = {
      {"joystick",
       &Taluvo_alloc_joystick,
       {M(T_e11_Value), M(T_e21_Value), M(l_y1_Value), M(T_e12_Value), M(T_e22_Value),
        M(l_x1_Value), M(l_x1_Gain), M(T_e13_Value), M(T_e23_Value), M(l_y2_Value), M(l_y2_Gain),
        M(T_e14_Value), M(T_e24_Value), M(l_x2_Value), M(l_x2_Gain), M(T_e15_Value), M(T_e25_Value),
        M(l_x3_Value)},
       {M(K_e1_joystick_Value), M(K_e2_joystick_Value), M(K_e3_joystick_Value),
        M(K_e4_joystick_Value), M(K_e5_joystick_Value)},
       {M(GainK_e1_joystick_Gain), M(GainK_e2_joystick_Gain), M(GainK_e3_joystick_Gain),
        M(GainK_e4_joystick_Gain), M(GainK_e5_joystick_Gain)},
       M(Constant_Value),
       r().B.x5,
       r().B.ThrusterGainmatrix},
      {"DP",
       &Taluvo_alloc_dp,
       {M(T_e11_Value_p), M(T_e21_Value_c), M(l_y1_Value_b), M(T_e12_Value_i), M(T_e22_Value_o),
        M(l_x1_Value_l), M(l_x1_Gain_a), M(T_e13_Value_dc), M(T_e23_Value_i), M(l_y2_Value_o),
        M(l_y2_Gain_j), M(T_e14_Value_oq), M(T_e24_Value_h), M(l_x2_Value_o), M(l_x2_Gain_b),
        M(T_e15_Value_g), M(T_e25_Value_f), M(l_x3_Value_h)},
       {M(K_e1_DP_Value_k), M(K_e2_DP_Value_i), M(K_e3_DP_Value_g), M(K_e4_DP_Value_f),
        M(K_e5_DP_Value_e)},
       {M(GainK_e1_DP_Gain_p), M(GainK_e2_DP_Gain_c), M(GainK_e3_DP_Gain_j), M(GainK_e4_DP_Gain_n),
        M(GainK_e5_DP_Gain_c)},
       M(Constant_Value_cb),
       r().B.x5_o,
       r().B.ThrusterGainmatrix_f},
      {"maneuvering",
       &Taluvo_alloc_maneuver,
       {M(T_e11_Value_f), M(T_e21_Value_m), M(l_y1_Value_m), M(T_e12_Value_a), M(T_e22_Value_p),
        M(l_x1_Value_h), M(l_x1_Gain_h), M(T_e13_Value_d), M(T_e23_Value_h), M(l_y2_Value_b),
        M(l_y2_Gain_g), M(T_e14_Value_o), M(T_e24_Value_m), M(l_x2_Value_p), M(l_x2_Gain_i),
        M(T_e15_Value_j), M(T_e25_Value_j), M(l_x3_Value_o)},
       {M(K_e1_DP_Value), M(K_e2_DP_Value), M(K_e3_DP_Value), M(K_e4_DP_Value), M(K_e5_DP_Value)},
       {M(GainK_e1_DP_Gain), M(GainK_e2_DP_Gain), M(GainK_e3_DP_Gain), M(GainK_e4_DP_Gain),
        M(GainK_e5_DP_Gain)},
       M(Constant_Value_cz),
       r().B.x5_p,
       r().B.ThrusterGainmatrix_c},
  };
#undef M
  for (const Instance &in : instances) {
    SCOPED_TRACE(in.name);
    Parameters_Taluvo &p = r().P;
    for (int i = 0; i < 18; i++) p.*in.te[i] = 2.0 + i;
    for (int k = 0; k < 5; k++) {
      p.*in.ke_value[k] = 1.0 + k;
      p.*in.ke_gain[k] = 10.0;
    }
    p.*in.offdiag = 0.5;
    Taluvo_alloc_matrices(r().context(), *in.inst);
    const double v[18] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const double want[15] = {v[0],        v[1],          v[2],  v[3],         v[4],
                             v[6] * v[5], v[7],          v[8],  v[10] * v[9], v[11],
                             v[12],       v[14] * v[13], v[15], v[16],        v[17]};
    for (int k = 0; k < 15; k++) EXPECT_EQ(in.x5[k], want[k]) << "T_e entry " << k;
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 5; j++)
        EXPECT_EQ(in.ke[i + 5 * j], i == j ? 10.0 * (1.0 + i) : 0.5) << i << "," << j;
  }
}

/* A failed decomposition keeps the last pseudo-inverse; before the first
   success it is all zeros, so are the commands. */
class AllocationStartTest : public ScenarioTest {
 protected:
  ModelHarness model;
};

TEST_F(AllocationStartTest, FirstStepFailureLeavesZeroCommandsUntilASuccess) {
  model.start();
  Parameters_Taluvo &p = model.params();
  p.JS_L_Y_Value = p.JS_L_X_Value = p.JS_R_Y_Value = p.JS_R_X_Value = 0.0;
  model.params().l_x3_Value = kNaN;
  model.params().L2_Value = 0.3;
  model.step();
  for (int k = 0; k < 15; k++) EXPECT_EQ(Taluvo_B.T_e[k], 0.0);
  for (double u : joystick_commands()) EXPECT_EQ(u, 0.0);
  EXPECT_EQ(Taluvo_error(), nullptr);

  model.params().l_x3_Value = 0.425;
  model.step();
  const Vec5 good = joystick_commands();
  const Vec5 ref = reference_allocation({0.0, 0.0, 0.3});
  for (int k = 0; k < 5; k++) EXPECT_NEAR(good[k], ref[k], 1e-12) << k;
  std::vector<double> pinv(Taluvo_B.T_e, Taluvo_B.T_e + 15);

  model.params().T_e21_Value = __builtin_inf();
  model.step();
  EXPECT_EQ(std::vector<double>(Taluvo_B.T_e, Taluvo_B.T_e + 15), pinv);
  EXPECT_EQ(joystick_commands(), good);
}

/* The joystick runs in major steps only: a minor evaluation with a changed
   trigger leaves its commands. */
TEST_F(AllocationTest, MinorEvaluationsKeepTheJoystickCommands) {
  model_.params().L2_Value = 0.4;
  model_.step();
  const Vec5 major = joystick_commands();
  EXPECT_NE(major[4], 0.0);
  model_.params().L2_Value = -0.4;
  Taluvo_M->Timing.simTimeStep = MINOR_TIME_STEP;
  Taluvo_output(0);
  Taluvo_M->Timing.simTimeStep = MAJOR_TIME_STEP;
  EXPECT_EQ(joystick_commands(), major);
  EXPECT_EQ(Taluvo_B.Sum, 0.4);
}

/* The DP and maneuvering instances through the model's output function:
   the expensive matrix stages (K_e, K_e^-1, T_e, T_e^+, A) run in major
   evaluations only - a parameter changed behind the model's back shows that
   a minor evaluation leaves them alone - while the command and output stages
   run again on the matrices of the last major step; the next major
   evaluation rebuilds the matrices. */
TEST_F(AllocationTest, MatrixStagesHoldThroughMinorEvaluationsCommandStagesDoNot) {
  struct Instance {
    const char *name;
    const Taluvo_AllocInstance *inst;
    real_T Parameters_Taluvo::*coef_gain; /* gain of coefficient 1 */
    real_T Parameters_Taluvo::*arm;       /* l_x3 */
  };
  const Instance instances[] = {
      {"DP", &Taluvo_alloc_dp, &Parameters_Taluvo::GainK_e1_DP_Gain_p,
       &Parameters_Taluvo::l_x3_Value_h},
      {"maneuvering", &Taluvo_alloc_maneuver, &Parameters_Taluvo::GainK_e1_DP_Gain,
       &Parameters_Taluvo::l_x3_Value_o},
  };
  model_.params().ControlMode_Value = 3.0; /* DP control enabled */
  model_.output();

  using Snapshot = std::vector<double>;
  BlockIO_Taluvo &B = Taluvo_B;
  auto matrices = [&](const Taluvo_AllocInstance &a) {
    Snapshot s(std::begin(B.*a.K_e.matrix), std::end(B.*a.K_e.matrix));
    s.insert(s.end(), std::begin(B.*a.K_e_inv), std::end(B.*a.K_e_inv));
    s.insert(s.end(), std::begin(B.*a.T_e.matrix), std::end(B.*a.T_e.matrix));
    s.insert(s.end(), std::begin(B.*a.T_e_pinv), std::end(B.*a.T_e_pinv));
    s.insert(s.end(), std::begin(B.*a.A), std::end(B.*a.A));
    return s;
  };
  Snapshot before[2];
  for (int n = 0; n < 2; n++) {
    before[n] = matrices(*instances[n].inst);
    model_.params().*instances[n].coef_gain = 2.0;
    model_.params().*instances[n].arm = 0.3;
    for (int i = 0; i < 5; i++) (B.*instances[n].inst->Product1)[i] = -99.0;
  }

  Taluvo_M->Timing.simTimeStep = MINOR_TIME_STEP;
  Taluvo_output(0);
  Taluvo_M->Timing.simTimeStep = MAJOR_TIME_STEP;
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(instances[n].name);
    const Taluvo_AllocInstance &a = *instances[n].inst;
    EXPECT_EQ(matrices(a), before[n]);
    const real_T *A = B.*a.A, *tau = B.*a.tau;
    for (int i = 0; i < 5; i++) {
      const double v = ((0.0 + A[i] * tau[0]) + A[i + 5] * tau[1]) + A[i + 10] * tau[2];
      EXPECT_EQ((B.*a.Product1)[i], v) << i;
      EXPECT_EQ((B.*a.sat_out)[i], clamp1(v)) << i; /* unit output gains */
    }
  }

  model_.output();
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE(instances[n].name);
    const Taluvo_AllocInstance &a = *instances[n].inst;
    EXPECT_EQ((B.*a.K_e.matrix)[0], 2.0);
    EXPECT_EQ((B.*a.K_e_inv)[0], 0.5);
    EXPECT_EQ((B.*a.T_e.matrix)[14], 0.3);
  }
}
