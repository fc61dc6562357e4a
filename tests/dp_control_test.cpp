/* DP set-point guidance, the DP controller and the passive observer. */
#include <cmath>

#include "component_records.h"
#include "rt_helpers.h"
#include "same_double.h"
#include "scenario.h"

using taluvo_test::ComponentTest;
using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

const double kPi = 3.141592653589793;

/* y = K u for a column-major 3x3 K. */
void mul3(const double *K, const double *u, double *y) {
  // K[i + 3 * j] is row i, column j, so K[3] belongs to the first row. y must not overlap u: y[0]
  // is written before u[0] is read for y[1].
  for (int i = 0; i < 3; i++) y[i] = K[i] * u[0] + K[i + 3] * u[1] + K[i + 6] * u[2];
}

/* Solves A x = b (3x3, column-major) by Cramer's rule. */
void solve3(const double *A, const double *b, double *x) {
  // Expansion along the first row, which is elements 0, 3 and 6 in column-major storage.
  auto det = [](const double *m) {
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
           m[6] * (m[1] * m[5] - m[4] * m[2]);
  };
  // A must be regular. There is no pivoting or zero test, so a zero determinant would give
  // infinite or NaN results.
  const double d = det(A);
  for (int k = 0; k < 3; k++) {
    double m[9];
    for (int i = 0; i < 9; i++) m[i] = A[i];
    // Column k of the copy is replaced by b; for k = 1 these are elements 3 to 5. The copy is
    // rebuilt in each pass, so the column replaced before is restored.
    for (int i = 0; i < 3; i++) m[i + 3 * k] = b[i];
    x[k] = det(m) / d;
  }
}

// Tests on the complete model. Parameters are changed through p() after the start, and each test
// then steps the model or calls its output function directly.
class DpTest : public ScenarioTest {
 protected:
  void SetUp() override { model_.start(); }
  Parameters_Taluvo &p() { return model_.params(); }
  ModelHarness model_;
};

}  // namespace

// Mode 0 means the DP body does not run, so its outputs keep their zeros. The set-point signals
// are still computed, outside the enabled part.
TEST_F(DpTest, DisabledByDefaultWhileTheSetPointRuns) {
  model_.steps(5);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(Taluvo_B.Saturation_f[k], 0.0);
  EXPECT_EQ(Taluvo_B.BT_power_limit, 0.0);
  EXPECT_EQ(Taluvo_B.VSP_speeds, 0.0);
  EXPECT_EQ(Taluvo_B.eta_dDPN, 1.0);
  EXPECT_EQ(Taluvo_B.eta_dDPE, 0.0);
  // The expected heading repeats the degree-to-radian product in the same form, which allows an
  // exact comparison.
  EXPECT_EQ(Taluvo_B.eta_dDPPsi, 0.017453292519943295 * 0.594047773220093);
  EXPECT_EQ(Taluvo_B.eta_dPsideg, 57.29577951308232 * Taluvo_B.eta_dDPPsi);
}

// Covers three phases: first enabling, a pause in which outputs and states freeze, and a second
// enabling with a changed initial condition.
TEST_F(DpTest, EnablingResetsEveryStateAndReentryRestartsTheIntegral) {
  p().ControlMode_Value = 3.0;
  // Outputs and update are called separately here, so the integrator outputs are seen at their
  // initial values before the update advances the states.
  MdlOutputs(0);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 2);
  EXPECT_EQ(Taluvo_B.BT_power_limit, 0.5);
  EXPECT_EQ(Taluvo_B.VSP_speeds, 0.4);
  for (int k = 0; k < 3; k++) EXPECT_EQ(Taluvo_B.Integrator_oe[k], 0.0);
  MdlUpdate(0);
  model_.steps(20);
  // The integral has to have left zero by now, or the later check that re-entry resets it would
  // prove nothing.
  EXPECT_NE(Taluvo_X.Integrator_CSTATE_e[0], 0.0);
  const double held = Taluvo_B.Saturation_f[0];

  /* 3.5 selects the DP channel at the switch but leaves DP control off */
  p().ControlMode_Value = 3.5;
  // While DP control is off its output keeps the value of the last enabled evaluation; it does not
  // drop to zero.
  model_.steps(3);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 0);
  EXPECT_EQ(Taluvo_B.Saturation_f[0], held);
  // The state is sampled with control already off, and three further steps must leave it exactly
  // as it was.
  const double frozen = Taluvo_X.Integrator_CSTATE_e[0];
  model_.steps(3);
  EXPECT_EQ(Taluvo_X.Integrator_CSTATE_e[0], frozen);

  p().ControlMode_Value = 3.0;
  // An initial condition other than the first one shows that re-entry reads the parameter again:
  // the state must become 0.25, not return to its earlier start value.
  p().Integrator4_IC = 0.25;
  MdlOutputs(0);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(Taluvo_B.Integrator_oe[k], 0.0);
    EXPECT_EQ(Taluvo_X.Integrator4_CSTATE[k], 0.25);
    EXPECT_EQ(Taluvo_X.Integrator3_CSTATE[k], 0.0);
  }
  EXPECT_EQ(Taluvo_B.nu[1], 0.25);
}

/* The DP body on records of its own, with the navigation pose and
   velocity it is given, in DP mode. */
class DpControllerTest : public ComponentTest {
 protected:
  /* Enabled in a major evaluation: the states at their initial conditions. */
  void SetUp() override {
    // The mode has to be set before the evaluation, because this call is the one that enables the
    // body and initialises its states.
    p().ControlMode_Value = 3.0;
    ASSERT_TRUE(Taluvo_dp_control_output(r().context()));
  }
  Parameters_Taluvo &p() { return r().P; }
  /* The DP set-point of the parameters (a major evaluation), then the body
     on the pose and velocity given, in a minor evaluation (no log records,
     no reset test). */
  void evaluate(const double eta[3], const double nu[3]) {
    // The set-point is refreshed first, then the pose and velocity are written straight into the
    // signals the controller reads. No state is integrated here, so integrator states written by a
    // test beforehand are still the same afterwards.
    BlockIO_Taluvo &B = r().B;
    Taluvo_dp_heading_output(r().context());
    Taluvo_dp_setpoint_output(r().context());
    B.eta_surge = eta[0], B.eta_sway = eta[1], B.eta_yaw = eta[2];
    B.nu_surge = nu[0], B.nu_sway = nu[1], B.nu_yaw = nu[2];
    ASSERT_TRUE(Taluvo_dp_control_output(r().context(0.0, false)));
  }
  /* Closed form of the law with a zero integral. */
  void expected_tau(const double eta[3], const double nu[3], double tau[3]) {
    // Call evaluate() first: the set-point is taken from the signals it leaves behind.
    const BlockIO_Taluvo &B = r().B;
    const double eN = B.eta_dDPN - eta[0], eE = B.eta_dDPE - eta[1];
    const double ePsi = B.eta_dDPPsi - eta[2];
    const double psi = std::remainder(eta[2], 2 * kPi);
    // The north and east errors are turned into body axes by the transposed heading rotation. With
    // errors 1 and 0 at heading 3.0 rad this gives cos 3 = -0.990 in surge and -sin 3 = -0.141 in
    // sway.
    const double b[3] = {std::cos(psi) * eN + std::sin(psi) * eE,
                         -std::sin(psi) * eN + std::cos(psi) * eE, std::remainder(ePsi, 2 * kPi)};
    double P[3], D[3];
    mul3(p().Kp_Gain, b, P);
    mul3(p().Kd_Gain, nu, D);
    // Damping acts on the velocity itself, not on a velocity error, hence the minus sign. The
    // integral term is left out, so this holds only while the integral state is zero.
    for (int i = 0; i < 3; i++) tau[i] = p().Kp_scale_Value * P[i] - p().Kd_scale_Value * D[i];
  }
};

// The cases cover both signs of error and headings close to plus and minus pi. A tolerance is
// needed because std::remainder may round differently from the controller's own wrapping.
TEST_F(DpControllerTest, ForceMatchesTheLawForErrorAndVelocity) {
  const struct {
    double eta[3], nu[3];
  } cases[] = {
      {{0.2, -0.3, 0.4}, {0.05, -0.02, 0.01}},
      {{-1.5, 2.0, 3.0}, {0.0, 0.0, 0.0}},
      {{0.0, 0.0, -2.9}, {-0.1, 0.2, -0.05}},
  };
  for (const auto &c : cases) {
    evaluate(c.eta, c.nu);
    double tau[3];
    expected_tau(c.eta, c.nu, tau);
    EXPECT_NEAR(r().B.DPtau_surge, tau[0], 1e-12);
    EXPECT_NEAR(r().B.DPtau_sway, tau[1], 1e-12);
    EXPECT_NEAR(r().B.DPtau_yaw, tau[2], 1e-12);
  }
}

// With a symmetric gain a transposed product would go unnoticed. Here surge must use 1, 2, 3; a
// row and column mix-up would use 1, 4, 7.
TEST_F(DpControllerTest, AsymmetricGainCatchesRowColumnMixUps) {
  const double Kp[9] = {1.0, 4.0, 7.0, 2.0, 5.0,
                        8.0, 3.0, 6.0, 9.5}; /* rows [1 2 3] [4 5 6] [7 8 9.5] */
  for (int i = 0; i < 9; i++) p().Kp_Gain[i] = Kp[i];
  p().Kd_scale_Value = 0.0;
  const double eta[3] = {0.5, 0.25, 0.0};
  const double nu[3] = {0.0, 0.0, 0.0};
  evaluate(eta, nu);
  // The body-axis errors are taken from the controller's signals, so only the matrix product is
  // under test and it can be compared exactly.
  const double b[3] = {r().B.Row1_h, r().B.Row2_h4, r().B.Row3_a};
  EXPECT_EQ(r().B.DPtau_surge, (1.0 * b[0] + 2.0 * b[1]) + 3.0 * b[2]);
  EXPECT_EQ(r().B.DPtau_sway, (4.0 * b[0] + 5.0 * b[1]) + 6.0 * b[2]);
  EXPECT_EQ(r().B.DPtau_yaw, (7.0 * b[0] + 8.0 * b[1]) + 9.5 * b[2]);
}

// Set-point -3 rad and heading 3 rad give a raw error of -6 rad. The logged error stays -6, while
// the body-axis error becomes 2 pi - 6 = 0.283 rad, the short way round.
TEST_F(DpControllerTest, HeadingErrorIsWrappedOnlyInBodyAxes) {
  p().psi_d_Value = -3.0 * 180.0 / kPi;
  p().Gain1_Gain = kPi / 180.0;
  p().x_d_Value = 1.0;
  p().y_d_Value = 0.0;
  const double eta[3] = {0.0, 0.0, 3.0};
  const double nu[3] = {0.0, 0.0, 0.0};
  evaluate(eta, nu);
  EXPECT_NEAR(r().B.Reg_e_Psi_hil, -6.0, 1e-12);
  EXPECT_NEAR(r().B.Row3_a, 2 * kPi - 6.0, 1e-12);
  EXPECT_NEAR(r().B.Row1_h, std::cos(3.0), 1e-15);
  EXPECT_NEAR(r().B.Row2_h4, -std::sin(3.0), 1e-15);
  EXPECT_NEAR(r().B.Reg_e_Psi_deg, -6.0 * 180.0 / kPi, 1e-9);
}

/* The law and the observer's derivatives with every sum in its written
   order, bit for bit, on non-zero states and asymmetric gains. */
TEST_F(DpControllerTest, SumsKeepTheirWrittenOrder) {
  // Saturates x to lo..hi, shifts it by g in the direction of its sign, takes the remainder by c
  // and shifts back. For x = -6 with g = pi and c = 2 pi: -9.142 leaves -2.858, and adding pi
  // gives 0.283.
  auto wrap = [](double x, double hi, double lo, double g, double c) {
    const double s = x >= hi ? hi : (x <= lo ? lo : x);
    const double gs = g * (s < 0 ? -1.0 : (s > 0 ? 1.0 : 0.0));
    return rt_rem_snf(s + gs, c) - gs;
  };
  // Unlike mul3, the sum starts from 0.0. That turns a first product of -0.0 into +0.0, which a
  // bit-for-bit comparison can see.
  auto gain = [](const double *K, const double *u, double *y) {
    for (int i = 0; i < 3; i++) y[i] = ((0.0 + K[i] * u[0]) + K[i + 3] * u[1]) + K[i + 6] * u[2];
  };
  const double eta_m[3] = {0.731, -1.913, 2.417};
  const double nu_m[3] = {0.113, -0.071, 0.029};
  for (int k = 0; k < 40; k++) {
    const double v = 0.37 + 0.113 * k;
    int m = 0;
    // m runs on across the matrices, from 0 to 116, so each gets a pattern of its own and an
    // exchanged or transposed gain changes the result.
    for (double *K : {p().Kp_Gain, p().Ki_Gain, p().Kd_Gain, p().K4_Gain, p().K11_Gain,
                      p().K12_Gain, p().K2_Gain, p().K3_Gain, p().Gain1_Gain_m, p().Gain2_Gain,
                      p().Gain3_Gain, p().Gain6_Gain, p().invT_b_Gain})
      for (int i = 0; i < 9; i++, m++) K[i] = std::sin(v * (i + 1) + m);
    p().Kp_scale_Value = 1.0 + v, p().Ki_scale_Value = 0.5 * v, p().Kd_scale_Value = 1.3 - 0.2 * v;
    // Even k feeds the controller the measured pose and velocity, odd k the observer's estimates.
    p().EnableFilter_Value = (double)(k % 2);
    for (int i = 0; i < 3; i++) {
      r().X.Integrator_CSTATE_e[i] = std::cos(v + i);
      r().X.Integrator1_CSTATE_i[i] = 0.1 * std::sin(2 * v + i);
      r().X.Integrator_CSTATE_o[i] = 1.7 * std::cos(3 * v - i);
      r().X.Integrator4_CSTATE[i] = 0.3 * std::sin(v - i);
      r().X.Integrator2_CSTATE[i] = 0.2 * std::cos(v * i);
      r().X.Integrator3_CSTATE[i] = 0.4 * std::sin(v + 2 * i);
    }
    evaluate(eta_m, nu_m);
    const BlockIO_Taluvo &B = r().B;
    const Parameters_Taluvo &q = p();
    double ew[3], eh[3], nh[3], xi[3], b[3], I[3];
    for (int i = 0; i < 3; i++) {
      ew[i] = r().X.Integrator1_CSTATE_i[i], eh[i] = r().X.Integrator_CSTATE_o[i];
      nh[i] = r().X.Integrator4_CSTATE[i], xi[i] = r().X.Integrator2_CSTATE[i];
      b[i] = r().X.Integrator3_CSTATE[i], I[i] = r().X.Integrator_CSTATE_e[i];
    }
    const bool est = k % 2 != 0;
    const double wh = wrap(eh[2], 1e10, -1e10, kPi, 2 * kPi);
    // Only the estimated heading is wrapped before it is selected; the measured one is passed on
    // unchanged.
    const double pose[3] = {est ? eh[0] : eta_m[0], est ? eh[1] : eta_m[1], est ? wh : eta_m[2]};
    const double vel[3] = {est ? nh[0] : nu_m[0], est ? nh[1] : nu_m[1], est ? nh[2] : nu_m[2]};
    const double eN = B.eta_dDPN - pose[0], eE = B.eta_dDPE - pose[1], eP = B.eta_dDPPsi - pose[2];
    const double psi = wrap(pose[2], 1e10, -1e10, kPi, 2 * kPi);
    const double e[3] = {std::cos(psi) * eN + std::sin(psi) * eE,
                         (-std::sin(psi)) * eN + std::cos(psi) * eE,
                         wrap(eP, 1e10, -1e10, kPi, 2 * kPi)};
    double P[3], Ii[3], D[3], tau[3];
    gain(q.Kp_Gain, e, P), gain(q.Ki_Gain, I, Ii), gain(q.Kd_Gain, vel, D);
    // Floating-point addition is not associative, so the grouping is part of the expectation:
    // (1e16 + 1) - 1e16 gives 0, but (1e16 - 1e16) + 1 gives 1.
    for (int i = 0; i < 3; i++)
      tau[i] = (q.Kp_scale_Value * P[i] + Ii[i] * q.Ki_scale_Value) - D[i] * q.Kd_scale_Value;
    ASSERT_TRUE(taluvo_test::SameDouble(tau[0], B.DPtau_surge)) << k;
    ASSERT_TRUE(taluvo_test::SameDouble(tau[1], B.DPtau_sway)) << k;
    ASSERT_TRUE(taluvo_test::SameDouble(tau[2], B.DPtau_yaw)) << k;

    // The predicted measurement is the sum of two estimated poses. y is the measurement minus this
    // prediction, with its heading component wrapped again.
    const double s4[3] = {ew[0] + eh[0], ew[1] + eh[1], ew[2] + wh};
    const double d2 = eta_m[2] - s4[2];
    const double y[3] = {eta_m[0] - s4[0], eta_m[1] - s4[1], wrap(d2, 1e10, -1e10, kPi, 2 * kPi)};
    double g1[3], g2[3], k4[3], g6[3], g3[3], k11[3], k12[3], k2[3], k3[3], tb[3];
    gain(q.Gain1_Gain_m, ew, g1), gain(q.Gain2_Gain, xi, g2), gain(q.K4_Gain, y, k4),
        gain(q.Gain6_Gain, nh, g6);
    // The observer rotates by the measured heading, even for odd k when the controller uses the
    // estimated one.
    const double c = std::cos(eta_m[2]), sn = std::sin(eta_m[2]);
    // Force balance in body axes: the K4 injection and the bias are rotated from earth axes, the
    // commanded force is added and the damping subtracted last.
    const double f[3] = {(c * k4[0] + sn * k4[1]) + ((c * b[0] + sn * b[1]) + tau[0]) - g6[0],
                         ((-sn) * k4[0] + c * k4[1]) + (((-sn) * b[0] + c * b[1]) + tau[1]) - g6[1],
                         (k4[2] + (b[2] + tau[2])) - g6[2]};
    gain(q.Gain3_Gain, f, g3), gain(q.K11_Gain, y, k11), gain(q.K12_Gain, y, k12),
        gain(q.K2_Gain, y, k2);
    gain(q.K3_Gain, y, k3), gain(q.invT_b_Gain, b, tb);
    // The estimated velocity turned from body to earth axes; with the K2 injection it forms the
    // derivative of the estimated pose.
    const double rot[3] = {c * nh[0] - sn * nh[1], sn * nh[0] + c * nh[1], nh[2]};
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(taluvo_test::SameDouble(g3[i], B.Gain3[i])) << k << " " << i;
      ASSERT_TRUE(taluvo_test::SameDouble(k11[i] + ew[i], B.psi_WF[i])) << k << " " << i;
      ASSERT_TRUE(taluvo_test::SameDouble((k12[i] - g2[i]) - g1[i], B.Sum6[i])) << k << " " << i;
      ASSERT_TRUE(taluvo_test::SameDouble(k3[i] - tb[i], B.Sum7[i])) << k << " " << i;
      ASSERT_TRUE(taluvo_test::SameDouble(k2[i] + rot[i], B.Sum3_k[i])) << k << " " << i;
    }
  }
}

TEST_F(DpTest, ResetHoldsTheIntegralAtItsInitialCondition) {
  p().ControlMode_Value = 3.0;
  // A NaN reset signal must count as a reset in each step, so the integral never moves away from
  // 0.5.
  p().Reset_DP_integrator_Value = std::nan("");
  p().Integrator_IC_d = 0.5;
  model_.steps(10);
  for (int k = 0; k < 3; k++) EXPECT_EQ(Taluvo_X.Integrator_CSTATE_e[k], 0.5);
  double row_sums[3] = {};
  const double half[3] = {0.5, 0.5, 0.5};
  mul3(p().Ki_Gain, half, row_sums);
  // With every integral state at 0.5, the first component is half the sum of the first row of Ki.
  EXPECT_EQ(Taluvo_B.Product1_lu[0], row_sums[0]);
}

/* The observer alone: DP enabled with zero commanded force and a constant
   measured pose from motion capture. */
class ObserverTest : public DpTest {
 protected:
  void SetUp() override {
    DpTest::SetUp();
    p().ControlMode_Value = 3.0;
    p().ControllerInputSelector_Value = 0.0;
    // Zero output gains keep the commanded force out of the observer, leaving the measurement as
    // its only drive. A test that needs the force sets them back to 1.
    p().DPtau_surge_Gain = 0.0;
    p().DPtau_sway_Gain = 0.0;
    p().DPtau_yaw_Gain = 0.0;
    q_[2] = 1500.0; /* x = 1.5 m */
    q_[3] = -700.0; /* y = -0.7 m */
    q_[5] = 20.0;   /* yaw 20 degrees */
  }
  void run(int n) {
    for (int i = 0; i < n; i++) model_.step(q_);
  }
  double q_[16] = {};
};

// Only the outputs are evaluated, so the states are still zero and the residual is exactly 1 m in
// x. Each derivative then shows the first element of its injection gain; the velocity derivative
// is the K4 element divided by 25.8.
TEST_F(ObserverTest, FirstDerivativesFromAnOffsetPose) {
  q_[3] = 0.0;
  q_[5] = 0.0;
  q_[2] = 1000.0;
  for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = q_[i];
  MdlOutputs(0);
  EXPECT_EQ(Taluvo_B.TmpHiddenBufferAtK11Inport1[0], 1.0);
  EXPECT_NEAR(Taluvo_B.psi_WF[0], -2.34, 1e-15);
  EXPECT_NEAR(Taluvo_B.Sum6[0], 1.44, 1e-15);
  EXPECT_NEAR(Taluvo_B.Sum3_k[0], 1.04, 1e-15);
  EXPECT_NEAR(Taluvo_B.Sum7[0], 0.1, 1e-15);
  EXPECT_NEAR(Taluvo_B.Gain3[0], 0.1 / 25.8, 1e-15);
  EXPECT_EQ(Taluvo_B.Gain3[1], 0.0);
  EXPECT_EQ(Taluvo_B.Gain3[2], 0.0);
}

TEST_F(ObserverTest, SteadyStateIsTheMeasurement) {
  // Enough steps for the slow bias estimate to die out: at 600 steps a minute this is 50 minutes.
  run(30000);
  EXPECT_NEAR(Taluvo_B.eta[0], 1.5, 1e-6);
  EXPECT_NEAR(Taluvo_B.eta[1], -0.7, 1e-6);
  EXPECT_NEAR(Taluvo_B.eta[2], 20.0 * kPi / 180.0, 1e-6);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(Taluvo_B.eta_w[k], 0.0, 1e-6);
    EXPECT_NEAR(Taluvo_B.bias[k], 0.0, 1e-6);
    EXPECT_NEAR(Taluvo_B.nu[k], 0.0, 1e-6);
  }
}

TEST_F(ObserverTest, ConstantForceSettlesAtTheBiasedEquilibrium) {
  /* A constant commanded force: proportional action only, on a pose that
     does not move, gives a constant tau. */
  p().DPtau_surge_Gain = 1.0;
  p().DPtau_sway_Gain = 1.0;
  p().DPtau_yaw_Gain = 1.0;
  p().Kd_scale_Value = 0.0;
  p().Ki_scale_Value = 0.0;
  q_[5] = 0.0; /* measured heading 0: R = I */
  run(60000);
  const double tau[3] = {Taluvo_B.DPtau_surge, Taluvo_B.DPtau_sway, Taluvo_B.DPtau_yaw};
  /* eta_hat' = 0: nu = -K2 y~; nu' = 0: (K4 + T_b K3 + D K2) y~ = -tau */
  double M[9];
  double K2[9], D[9], K3[9], K4[9];
  for (int i = 0; i < 9; i++)
    K2[i] = p().K2_Gain[i], D[i] = p().Gain6_Gain[i], K3[i] = p().K3_Gain[i],
    K4[i] = p().K4_Gain[i];
  // One element stands for the whole matrix, so this holds only for a diagonal invT_b with equal
  // entries.
  const double Tb = 1.0 / p().invT_b_Gain[0];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      // Element (i, j) of D K2: row i of D times column j of K2, both column-major.
      double dk2 = 0;
      for (int k = 0; k < 3; k++) dk2 += D[i + 3 * k] * K2[k + 3 * j];
      M[i + 3 * j] = K4[i + 3 * j] + Tb * K3[i + 3 * j] + dk2;
    }
  const double minus_tau[3] = {-tau[0], -tau[1], -tau[2]};
  double ytilde[3], bias[3], nu[3];
  solve3(M, minus_tau, ytilde);
  // A steady bias needs K3 y~ = invT_b b, so b is T_b K3 y~; the factor T_b is applied in the loop
  // below.
  mul3(K3, ytilde, bias);
  mul3(K2, ytilde, nu);
  for (int k = 0; k < 3; k++) {
    bias[k] *= Tb;
    nu[k] = -nu[k];
    EXPECT_NEAR(Taluvo_B.TmpHiddenBufferAtK11Inport1[k], ytilde[k], 1e-6) << k;
    EXPECT_NEAR(Taluvo_B.bias[k], bias[k], 1e-6) << k;
    EXPECT_NEAR(Taluvo_B.nu[k], nu[k], 1e-6) << k;
  }
  // Guards against an empty pass: with no force, all the expected values would be zero.
  EXPECT_GT(std::fabs(tau[0]), 1e-3);
}

TEST_F(DpTest, HoldsTheSimulatedVesselAtTheSetPoint) {
  p().ControlMode_Value = 3.0;
  double worst_late = 0.0;
  for (int k = 0; k < 6000; k++) {
    model_.step();
    const double eN = Taluvo_B.eta_dDPN - Taluvo_B.eta_surge,
                 eE = Taluvo_B.eta_dDPE - Taluvo_B.eta_sway;
    // The largest error over the last 100 steps is kept, so an oscillation around the set-point
    // fails even if the final step happens to be close. std::fmax ignores a NaN; the position and
    // heading checks below would fail on one.
    if (k >= 5900) worst_late = std::fmax(worst_late, std::hypot(eN, eE));
  }
  EXPECT_LT(worst_late, 1e-3);
  EXPECT_GT(Taluvo_B.eta_surge, 0.99); /* it moved from the origin to the set-point */
  EXPECT_NEAR(Taluvo_B.eta_yaw, Taluvo_B.eta_dDPPsi, 1e-3);
}
