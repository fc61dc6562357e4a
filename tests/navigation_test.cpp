/* Navigation from motion capture and the operator inputs. */
#include <cmath>
#include <limits>

#include "same_double.h"
#include "scenario.h"

using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

const double kPi = 3.14159265358979323846;
// The tests compare headings with EXPECT_EQ, so this quotient has to round to the same double as
// the model's degree-to-radian factor.
const double kD2R = kPi / 180.0;

/* Body-to-earth rotation for yaw, pitch, roll (Rz Ry Rx), as rows. */
void rotation_body_to_earth(double phi, double theta, double psi, double R[3][3]) {
  const double cf = std::cos(phi), sf = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
  const double cp = std::cos(psi), sp = std::sin(psi);
  const double Rz[3][3] = {{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}};
  const double Ry[3][3] = {{ct, 0, st}, {0, 1, 0}, {-st, 0, ct}};
  const double Rx[3][3] = {{1, 0, 0}, {0, cf, -sf}, {0, sf, cf}};
  // T accumulates Rz * Ry through +=, so it must start at zero. R gets its zero element by element
  // below because the caller passes it in uninitialised.
  double T[3][3] = {};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) T[i][j] += Rz[i][k] * Ry[k][j];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      R[i][j] = 0;
      for (int k = 0; k < 3; k++) R[i][j] += T[i][k] * Rx[k][j];
    }
}

/* One body pose in the units the motion-capture stream delivers. */
struct Pose {
  // Millimetres and degrees, with yaw before pitch and roll as in the channel order. The velocity
  // vectors hold roll, pitch, yaw instead, so the angles swap places in expected_nu.
  double x_mm, y_mm, z_mm, yaw_deg, pitch_deg, roll_deg;
};

// Each coordinate changes with k, and y is quadratic, so its velocity differs from step to step: y
// goes from -50 at k = 0 to -47 at k = 1 and -38 at k = 2.
Pose pose_at(int k) {
  return {100.0 + 10.0 * k, -50.0 + 3.0 * k * k, 20.0 - 1.5 * k,
          30.0 + 2.0 * k,   5.0 - 0.5 * k,       -8.0 + 0.25 * k};
}

// Indices are zero-based while the model's signal names count from one: q[0] is QTMIn1FPS, q[8] is
// QTMIn9Residual and q[15] is QTMIn16Residual. Body 1 takes q[2] to q[7], body 2 takes q[9] to
// q[14].
void fill_channels(double q[16], const Pose &b1, const Pose &b2) {
  for (int i = 0; i < 16; i++) q[i] = 0.0;
  q[0] = 100.0;
  q[1] = 0.0;
  q[2] = b1.x_mm, q[3] = b1.y_mm, q[4] = b1.z_mm, q[5] = b1.yaw_deg, q[6] = b1.pitch_deg,
  q[7] = b1.roll_deg;
  q[8] = 0.25;
  q[9] = b2.x_mm, q[10] = b2.y_mm, q[11] = b2.z_mm, q[12] = b2.yaw_deg, q[13] = b2.pitch_deg,
  q[14] = b2.roll_deg;
  q[15] = 0.5;
}

class NavigationTest : public ScenarioTest {
 protected:
  void SetUp() override {
    model_.start();
    // Selector 0 makes motion capture the source of the eta and nu signals; with 1 they would come
    // from the simulator's values.
    model_.params().ControllerInputSelector_Value = 0.0;
  }
  ModelHarness model_;
};

/* The expected body-frame velocity of a body from two consecutive poses. */
void expected_nu(const Pose &prev, const Pose &cur, int k, double nu6[6]) {
  // Subtracting two rounded step times gives a dt that can differ from 0.1 in its last bits, for
  // example at k = 3. Needs k of at least 1, as there is no earlier pose at k = 0.
  const double dt = k * 0.1 - (k - 1) * 0.1;
  const double u[6] = {
      (cur.x_mm - prev.x_mm) * 0.001 / dt,          (cur.y_mm - prev.y_mm) * 0.001 / dt,
      (cur.z_mm - prev.z_mm) * 0.001 / dt,          (cur.roll_deg - prev.roll_deg) * kD2R / dt,
      (cur.pitch_deg - prev.pitch_deg) * kD2R / dt, (cur.yaw_deg - prev.yaw_deg) * kD2R / dt};
  double R[3][3];
  // The rotation uses the current pose, not the previous one or a mean of the two.
  rotation_body_to_earth(cur.roll_deg * kD2R, cur.pitch_deg * kD2R, cur.yaw_deg * kD2R, R);
  for (int i = 0; i < 3; i++) {
    nu6[i] = 0, nu6[i + 3] = 0;
    for (int j = 0; j < 3; j++) {
      // Swapped indices apply the transpose, which takes earth-frame rates into the body frame.
      // The same matrix serves the linear and the angular half.
      nu6[i] += R[j][i] * u[j]; /* A = R^T */
      nu6[i + 3] += R[j][i] * u[j + 3];
    }
  }
}

}  // namespace

TEST_F(NavigationTest, MotionCapturePoseAndBodyVelocities) {
  double q[16];
  for (int k = 0; k < 6; k++) {
    // Body 2 runs through the odd poses 1, 3, 5 and so on, two indices per step, so its velocities
    // differ from body 1's and mixing up the bodies would show. Its previous pose is therefore
    // pose_at(2 * k - 1).
    const Pose b1 = pose_at(k), b2 = pose_at(2 * k + 1);
    fill_channels(q, b1, b2);
    for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = q[i];
    // The output call is made on its own because MdlUpdate sets the derivatives and velocities
    // back to zero, so they have to be checked before it.
    MdlOutputs(0);

    EXPECT_EQ(Taluvo_B.eta_surge, 0.001 * b1.x_mm);
    EXPECT_EQ(Taluvo_B.eta_sway, 0.001 * b1.y_mm);
    EXPECT_EQ(Taluvo_B.eta_yaw, kD2R * b1.yaw_deg);
    EXPECT_EQ(Taluvo_B.eta_i_surge, 0.001 * b2.x_mm);
    EXPECT_EQ(Taluvo_B.eta_i_yaw, kD2R * b2.yaw_deg);
    EXPECT_EQ(Taluvo_B.QTMIn1FPS, 100.0);
    EXPECT_EQ(Taluvo_B.QTMIn9Residual, 0.25);
    EXPECT_EQ(Taluvo_B.QTMIn16Residual, 0.5);

    double R[3][3];
    rotation_body_to_earth(b1.roll_deg * kD2R, b1.pitch_deg * kD2R, b1.yaw_deg * kD2R, R);
    // The signal stores the transposed rotation by columns: element i + 3 * j is row i, column j
    // of the transpose, hence R[j][i].
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_NEAR(Taluvo_B.Reshape9x13x3[i + 3 * j], R[j][i], 1e-15);

    // The first sample has no predecessor, so the derivative must give zero rather than a jump
    // from zero to the first pose.
    if (k == 0) {
      for (int i = 0; i < 6; i++) {
        EXPECT_EQ(Taluvo_B.Derivative[i], 0.0);
        EXPECT_EQ(Taluvo_B.Product1_l[i], 0.0);
      }
      EXPECT_EQ(Taluvo_B.nu_surge, 0.0);
    } else {
      double nu[6], nu_i[6];
      expected_nu(pose_at(k - 1), b1, k, nu);
      expected_nu(pose_at(2 * k - 1), b2, k, nu_i);
      for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(Taluvo_B.Product[i], nu[i], 1e-12 * (1 + std::fabs(nu[i])))
            << "k=" << k << " i=" << i;
        EXPECT_NEAR(Taluvo_B.Product1_l[i], nu_i[i], 1e-12 * (1 + std::fabs(nu_i[i])));
      }
      EXPECT_EQ(Taluvo_B.nu_surge, Taluvo_B.Product[0]);
      EXPECT_EQ(Taluvo_B.nu_sway, Taluvo_B.Product[1]);
      EXPECT_EQ(Taluvo_B.nu_yaw, Taluvo_B.Product[5]);
      EXPECT_EQ(Taluvo_B.nu_i_yaw, Taluvo_B.Product1_l[5]);
    }

    // The velocities drop to zero here, yet the next pass still expects the full difference from
    // this pose, so the minor evaluations must not spoil the stored sample.
    MdlUpdate(0);
    /* The update's minor evaluations see inputs constant within the step. */
    for (int i = 0; i < 6; i++) EXPECT_EQ(Taluvo_B.Derivative[i], 0.0);
    EXPECT_EQ(Taluvo_B.nu_surge, 0.0);
    EXPECT_EQ(Taluvo_B.nu_yaw, 0.0);
  }
}

TEST_F(NavigationTest, RotationElementsKeepTheirOperandGrouping) {
  /* (sin phi sin theta) cos psi + (-cos phi) sin psi and its siblings,
     bit for bit, for both bodies */
  for (int k = 0; k < 200; k++) {
    // Roll covers [-180, 180), pitch [-90, 90) and yaw [-360, 360) degrees. At k = 10 they are
    // about -162.3, 43.1 and 351.3.
    const double a[3] = {std::fmod(k * 37.77, 360.0) - 180.0, std::fmod(k * 13.31, 180.0) - 90.0,
                         std::fmod(k * 71.13, 720.0) - 360.0};
    double q[16] = {};
    q[7] = q[14] = a[0]; /* roll */
    q[6] = q[13] = a[1]; /* pitch */
    q[5] = q[12] = a[2]; /* yaw */
    model_.step(q);
    // The sines and cosines take the model's own radian signals, so a difference below can only
    // come from the trigonometry or the products. Both bodies get equal angles, and one set of
    // expected values serves both.
    const double sf = std::sin(Taluvo_B.d2rroll), st = std::sin(Taluvo_B.d2rpitch),
                 sp = std::sin(Taluvo_B.d2ryaw);
    const double cf = std::cos(Taluvo_B.d2rroll), ct = std::cos(Taluvo_B.d2rpitch),
                 cp = std::cos(Taluvo_B.d2ryaw);
    const double A[9] = {ct * cp,
                         (sf * st) * cp + (-cf) * sp,
                         (cf * st) * cp + sf * sp,
                         ct * sp,
                         (sf * st) * sp + cf * cp,
                         (cf * st) * sp + (-sf) * cp,
                         -st,
                         sf * ct,
                         cf * ct};
    for (int i = 0; i < 9; i++) {
      ASSERT_TRUE(taluvo_test::SameDouble(A[i], Taluvo_B.Reshape9x13x3[i]))
          << "body 1, element " << i;
      ASSERT_TRUE(taluvo_test::SameDouble(A[i], Taluvo_B.Reshape9x13x3_m[i]))
          << "body 2, element " << i;
    }
  }
}

TEST_F(NavigationTest, YawNinetyDegreesTurnsNorthVelocityIntoSway) {
  /* Earth velocity (0, 1, 0) m/s at yaw 90 degrees is (1, 0, 0) in the body. */
  double q[16] = {};
  q[5] = 90.0;
  model_.step(q);
  // 100 mm in one 0.1 s step is 1 m/s along earth y. The step before it stored the zero position
  // at the same yaw.
  q[3] = 100.0;
  for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = q[i];
  MdlOutputs(0);
  EXPECT_NEAR(Taluvo_B.nu_surge, 1.0, 1e-12);
  EXPECT_NEAR(Taluvo_B.nu_sway, 0.0, 1e-12);
}

TEST_F(NavigationTest, HeadingIsNotWrapped) {
  double q[16] = {};
  q[5] = 350.0;
  model_.step(q);
  // 350 degrees stays about 6.109 rad; wrapping would give about -0.175.
  EXPECT_EQ(Taluvo_B.eta_yaw, 350.0 * kD2R);
}

TEST_F(NavigationTest, NonFiniteTracksFlowThrough) {
  double q[16] = {};
  q[2] = std::numeric_limits<double>::quiet_NaN();
  q[3] = std::numeric_limits<double>::infinity();
  model_.step(q);
  EXPECT_TRUE(std::isnan(Taluvo_B.eta_surge));
  EXPECT_TRUE(std::isinf(Taluvo_B.eta_sway));
}

TEST_F(NavigationTest, SourceSwitchTruthTable) {
  const double inf = std::numeric_limits<double>::infinity();
  // Motion capture is expected just where the selector truncates toward zero to 0, so 0.7 and -0.7
  // count as 0, while NaN, infinities and huge values select the simulator.
  const struct {
    double selector;
    bool motion_capture;
  } cases[] = {{0.0, true},  {0.7, true},   {-0.7, true},  {-0.0, true},
               {1.0, false}, {2.5, false},  {-1.0, false}, {std::nan(""), false},
               {inf, false}, {-inf, false}, {1e12, false}};
  double q[16] = {};
  q[2] = 1234.0; /* 1.234 m north from motion capture */
  for (const auto &c : cases) {
    model_.params().ControllerInputSelector_Value = c.selector;
    Taluvo_B.eta_surge_hil = -7.0;
    Taluvo_B.nu_surge_hil = -3.0;
    for (int i = 0; i < 16; i++) Taluvo_B.QTMIn[i] = q[i];
    // The simulator is kept off so that the values planted in the hil signals reach the switch
    // unchanged.
    Taluvo_DWork.LinearSimulator_MODE = 0;
    model_.params().EnableLinearSimulator_Value = 0.0;
    MdlOutputs(0);
    EXPECT_EQ(Taluvo_B.eta_surge, c.motion_capture ? 1.234 : -7.0) << "selector " << c.selector;
    EXPECT_EQ(Taluvo_B.nu_surge, c.motion_capture ? Taluvo_B.Product[0] : -3.0)
        << "selector " << c.selector;
  }
}

class OperatorInputsTest : public ScenarioTest {
 protected:
  ModelHarness model_;
};

TEST_F(OperatorInputsTest, DefaultsAndStickExtremes) {
  model_.start();
  const double ai[3] = {11.5, 12.25, 13.0};
  model_.step(nullptr, ai);
  // This is 1/32767, so a stick at 32767 gives exactly 1.0, and -32768 gives slightly less than -1
  // because nothing clamps it.
  const double s = 3.051850947599719e-05;
  EXPECT_EQ(Taluvo_B.u1, s * -3229.0);
  EXPECT_EQ(Taluvo_B.u1_p, s * 3229.0);
  EXPECT_EQ(Taluvo_B.PS3u_3, 1.0 * (s * -3229.0));
  EXPECT_EQ(Taluvo_B.BowThrusterdirection, 0.0);
  EXPECT_EQ(Taluvo_B.Gain1, 0.017453292519943295 * 0.594047773220093);
  EXPECT_EQ(Taluvo_B.BatteryBowThruster, 11.5);
  EXPECT_EQ(Taluvo_B.BatteryServo, 12.25);
  EXPECT_EQ(Taluvo_B.BatteryMain, 13.0);
  EXPECT_EQ(Taluvo_B.Panelu_1, 0.0);

  Parameters_Taluvo &p = model_.params();
  p.JS_L_Y_Value = 32767.0;
  p.JS_L_X_Value = -32767.0;
  p.JS_R_Y_Value = -32768.0;
  p.L2_Value = -1.0;
  p.R2_Value = 1.0;
  p.PS3u_5_Gain = 2.0;
  p.PS3u_4_Gain = 0.5;
  p.JS_R_X_Value = 1000.0;
  p.u2_Value = 2.5;
  p.Panelu_3_Gain = -2.0;
  p.u3_Value = 0.25;
  p.psi_d_Value = 90.0;
  model_.step();
  EXPECT_EQ(Taluvo_B.u1, 1.0);
  EXPECT_EQ(Taluvo_B.u1_p, -1.0);
  EXPECT_EQ(Taluvo_B.u1_a, s * -32768.0);
  EXPECT_LT(Taluvo_B.u1_a, -1.0);
  // L2 at -1 and R2 at 1 cancel, so the gain of 2 has no effect.
  EXPECT_EQ(Taluvo_B.PS3u_5, 0.0);
  /* gain times the scaled stick, never the two gains folded first */
  EXPECT_EQ(Taluvo_B.PS3u_4, 0.5 * (s * 1000.0));
  EXPECT_EQ(Taluvo_B.Panelu_2, 2.5);
  EXPECT_EQ(Taluvo_B.Panelu_3, -0.5);
  EXPECT_EQ(Taluvo_B.Gain1, 0.017453292519943295 * 90.0);
  EXPECT_NEAR(Taluvo_B.Gain1, kPi / 2, 1e-15);
}

TEST_F(OperatorInputsTest, MajorStepOnly) {
  model_.start();
  model_.step();
  model_.params().JS_L_Y_Value = 32767.0;
  model_.params().u1_Value = 0.75;
  /* A minor evaluation keeps the last major values. */
  Taluvo_M->Timing.simTimeStep = MINOR_TIME_STEP;
  Taluvo_output(0);
  // The major step flag must be back before the next step, or that step would keep the old values
  // too.
  Taluvo_M->Timing.simTimeStep = MAJOR_TIME_STEP;
  EXPECT_EQ(Taluvo_B.u1, 3.051850947599719e-05 * -3229.0);
  EXPECT_EQ(Taluvo_B.Panelu_1, 0.0);
  // The parameters set earlier take effect at this major step without being written again.
  model_.step();
  EXPECT_EQ(Taluvo_B.u1, 1.0);
  EXPECT_EQ(Taluvo_B.Panelu_1, 0.75);
}
