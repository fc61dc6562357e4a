/* Path generator and path-following controller: the first major step
   against values worked out by hand, every block output against its
   defining relation over a longer run (the path is chaotic after a few
   steps, so values are not compared there), the theta integration, the
   minor evaluations, degenerate paths, and the tension estimator's term in
   the two model revisions. */
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "same_double.h"
#include "scenario.h"

using taluvo_test::ModelHarness;
using taluvo_test::SameDouble;
using taluvo_test::ScenarioTest;

namespace {

using V3 = std::array<double, 3>;
constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/* ---- Plain formulas of the blocks, written independently of the model ---- */

/* K u for a column-major 3x3 K, each row summed from 0.0 in column order. */
V3 gain(const double *K, const V3 &u) {
  V3 y;
  for (int i = 0; i < 3; i++) {
    double s = 0.0;
    s += K[i] * u[0];
    s += K[i + 3] * u[1];
    s += K[i + 6] * u[2];
    y[i] = s;
  }
  return y;
}

/* R^T(psi) v. */
V3 rot_t(double psi, const V3 &v) {
  return {std::cos(psi) * v[0] + std::sin(psi) * v[1], -std::sin(psi) * v[0] + std::cos(psi) * v[1],
          v[2]};
}

double dot(const V3 &a, const V3 &b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

/* Two-argument arctangent with the model's rules for NaN, two infinities
   and a zero abscissa. */
double atan2_model(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if (std::isinf(a) && std::isinf(b)) return std::atan2(a > 0 ? 1.0 : -1.0, b > 0 ? 1.0 : -1.0);
  if (b == 0.0) return a > 0 ? kPi / 2 : (a < 0 ? -kPi / 2 : 0.0);
  return std::atan2(a, b);
}

double null_checked(double u) { return u == 0.0 ? 1.0 : u; }

V3 v3(const double *p) { return {p[0], p[1], p[2]}; }

const Parameters_Taluvo &P() { return rtParameter[READSIDE.load()]; }

#define EXPECT_SAME(expected, actual) EXPECT_TRUE(SameDouble((expected), (actual))) << #actual
#define EXPECT_SAME3(expected, actual)                                      \
  do {                                                                      \
    const V3 e_ = (expected);                                               \
    for (int i_ = 0; i_ < 3; i_++) EXPECT_SAME(e_[i_], (actual)[i_]) << i_; \
  } while (0)

class PathFollowingTest : public ScenarioTest {
 protected:
  void SetUp() override { model_.start(); }
  ModelHarness model_;
};

/* ---- First major step ------------------------------------------------------ */

TEST_F(PathFollowingTest, FirstMajorStepHasTheWorkedValues) {
  model_.output();
  const BlockIO_Taluvo &B = Taluvo_B;
  ASSERT_EQ(B.eta_surge, 0.0);
  ASSERT_EQ(B.eta_sway, 0.0);
  ASSERT_EQ(B.eta_yaw, 0.0);
  ASSERT_EQ(B.nu_surge, 0.0);
  ASSERT_EQ(B.nu_yaw, 0.0);

  /* path generator */
  EXPECT_EQ(B.Output, 1.0);
  EXPECT_EQ(B.Output_m, 1.0);
  EXPECT_EQ(B.Integrator, 0.0);
  EXPECT_EQ(B.Sum1_h, -1.0);
  EXPECT_EQ(B.Divide, -1.0);
  EXPECT_EQ(B.Divide1, -1.0);
  EXPECT_DOUBLE_EQ(B.trigfun1, -3.0 * kPi / 4.0);
  EXPECT_DOUBLE_EQ(B.Divide2, 3.0 * kPi / 4.0);
  EXPECT_EQ(B.Divide_d, 1.0);
  EXPECT_EQ(B.Divide1_m, 1.0);
  EXPECT_DOUBLE_EQ(B.Divide2_o, -3.0 * kPi / 4.0);
  const double v_s = 0.01 / std::sqrt(2.0);
  EXPECT_DOUBLE_EQ(B.Divide1_o, v_s);
  EXPECT_EQ(B.Derivative_o, 0.0);
  EXPECT_EQ(B.Divide_g, 0.0);
  EXPECT_EQ(B.Gain, 2.0);
  EXPECT_EQ(B.IC, 1.0);
  EXPECT_DOUBLE_EQ(B.Product2, 0.02);

  /* controller, from the same values worked out with plain formulas
     (heading 0, so every rotation is the identity) */
  const V3 edt = {-1.0, -1.0, 3.0 * kPi / 4.0};
  const V3 edt2 = {1.0, 1.0, -3.0 * kPi / 4.0};
  const V3 z1 = {-1.0, -1.0, 3.0 * kPi / 4.0};
  V3 alpha1, z2, a1t, kd, ms1;
  for (int i = 0; i < 3; i++) alpha1[i] = edt[i] * v_s - 0.001 * z1[i];
  for (int i = 0; i < 3; i++) z2[i] = -alpha1[i];
  for (int i = 0; i < 3; i++) a1t[i] = 0.001 * edt[i] + (edt[i] * 0.02 + edt2[i] * v_s);
  const double Ms[3][3] = {{25.8, 0, 0}, {0, 33.8, 1.0115}, {0, 1.0115, 2.76}};
  auto times_ms = [&](const V3 &u) {
    V3 y;
    for (int i = 0; i < 3; i++) y[i] = Ms[i][0] * u[0] + Ms[i][1] * u[1] + Ms[i][2] * u[2];
    return y;
  };
  const V3 msa = times_ms(a1t);
  const double bracket = (z1[0] * edt[0] + z1[1] * edt[1] + z1[2] * edt[2]) +
                         (z2[0] * msa[0] + z2[1] * msa[1] + z2[2] * msa[2]);
  const double theta_dot = v_s + 1e-07 * bracket;
  V3 a1t_td;
  for (int i = 0; i < 3; i++) a1t_td[i] = a1t[i] * theta_dot;
  ms1 = times_ms(a1t_td);
  for (int i = 0; i < 3; i++) kd[i] = 0.001 * z2[i];

  for (int i = 0; i < 3; i++) {
    EXPECT_DOUBLE_EQ(B.TmpHiddenBufferAtK_pInport1[i], z1[i]) << i;
    EXPECT_NEAR(B.Sum_e[i], alpha1[i], 1e-15) << i;
    EXPECT_NEAR(B.Sum_ei[i], z2[i], 1e-15) << i;
    EXPECT_EQ(B.Sum_jh[i], 0.0) << i; /* sigma_1 */
    EXPECT_NEAR(B.Sum_mm[i], a1t[i], 1e-15) << i;
  }
  EXPECT_NEAR(B.Sum_d, theta_dot, 1e-16);
  EXPECT_GT(B.Sum_d, v_s); /* the bracket is positive here */
  for (int i = 0; i < 3; i++) {
    const double tau = -z1[i] - kd[i] + ms1[i];
    EXPECT_NEAR(B.Sum_g1[i], tau, 1e-14) << i;
  }
  EXPECT_LT(B.Sum_g1[0], 1.0);
  EXPECT_GT(B.Sum_g1[0], 0.99);
  EXPECT_LT(B.Sum_g1[1], 1.0);
  EXPECT_GT(B.Sum_g1[1], 0.99);
  EXPECT_NEAR(B.Sum_g1[2], -3.0 * kPi / 4.0, 0.01);
}

/* ---- Relations over a run ------------------------------------------------ */

/* Every block output of the generator and the controller in one
   evaluation against its defining relation, from the same evaluation's
   inputs, theta and the values the memories took from the previous major
   step (prev null: the first step, whose memories hold their initial
   conditions). */
void expect_relations(const BlockIO_Taluvo &B, const BlockIO_Taluvo *prev, double t,
                      double U_d_prev, double t_prev, double theta) {
  const Parameters_Taluvo &p = P();

  /* ramps */
  EXPECT_SAME(t < p.Step_Time ? p.Step_Y0 : p.Step_YFinal, B.Step);
  EXPECT_SAME(t, B.Clock);
  EXPECT_SAME(B.Clock - p.Constant_Value_j, B.Sum_m);
  EXPECT_SAME(B.Step * B.Sum_m, B.Product_c);
  EXPECT_SAME(B.Product_c + p.Constant1_Value_i, B.Output);
  EXPECT_SAME(t < p.Step_Time_l ? p.Step_Y0_k : p.Step_YFinal_l, B.Step_f);
  EXPECT_SAME(t, B.Clock_o);
  EXPECT_SAME(B.Clock_o - p.Constant_Value_k, B.Sum_o);
  EXPECT_SAME(B.Step_f * B.Sum_o, B.Product_d);
  EXPECT_SAME(B.Product_d + p.Constant1_Value_d, B.Output_m);

  /* memories: the previous major step's inputs */
  EXPECT_SAME(prev ? prev->Output_m : p.Memory2_X0, B.Memory2);
  EXPECT_SAME(prev ? prev->Integrator : p.Memory1_X0, B.Memory1);
  EXPECT_SAME(prev ? prev->Output : p.Memory_X0, B.Memory);
  EXPECT_SAME(prev ? prev->trigfun1 : p.Memory3_X0, B.Memory3);
  EXPECT_SAME(prev ? prev->Divide : p.Memory_X0_h, B.Memory_n);
  EXPECT_SAME(prev ? prev->Integrator : p.Memory1_X0_f, B.Memory1_o);
  EXPECT_SAME(prev ? prev->Divide1 : p.Memory2_X0_a, B.Memory2_k);
  EXPECT_SAME(prev ? prev->Divide2 : p.Memory3_X0_d, B.Memory3_c);

  /* first differences and heading */
  EXPECT_SAME(theta, B.Integrator);
  EXPECT_SAME(B.Output_m - B.Memory2, B.Sum2_f);
  EXPECT_SAME(B.Integrator - B.Memory1, B.Sum1_h);
  EXPECT_SAME(B.Sum2_f / B.Sum1_h, B.Divide1);
  EXPECT_SAME(B.Output - B.Memory, B.Sum_g);
  EXPECT_SAME(B.Sum_g / B.Sum1_h, B.Divide);
  EXPECT_SAME(atan2_model(B.Divide1, B.Divide), B.trigfun1);
  EXPECT_SAME(B.trigfun1 - B.Memory3, B.Sum3);
  EXPECT_SAME(B.Sum3 / B.Sum1_h, B.Divide2);

  /* speed assignment */
  EXPECT_SAME(B.Divide * B.Divide, B.mf1);
  EXPECT_SAME(B.Divide1 * B.Divide1, B.mf2);
  EXPECT_SAME(B.mf1 + B.mf2, B.Sum_j);
  EXPECT_SAME(B.Sum_j < 0 ? -std::sqrt(-B.Sum_j) : std::sqrt(B.Sum_j), B.Sqrt);
  EXPECT_SAME(null_checked(B.Sqrt), B.sf_nullchecker.y);
  EXPECT_SAME(null_checked(B.Sqrt), B.sf_nullchecker1.y);
  EXPECT_SAME(p.U_d_Value / B.sf_nullchecker.y, B.Divide1_o);
  EXPECT_SAME(prev ? (p.U_d_Value - U_d_prev) / (t - t_prev) : 0.0, B.Derivative_o);
  EXPECT_SAME(B.Derivative_o / B.sf_nullchecker1.y, B.Divide_g);

  /* second differences and path-speed gradient */
  EXPECT_SAME(B.Divide - B.Memory_n, B.Sum_n);
  EXPECT_SAME(B.Integrator - B.Memory1_o, B.Sum1_c);
  EXPECT_SAME(B.Sum_n / B.Sum1_c, B.Divide_d);
  EXPECT_SAME(B.Divide1 - B.Memory2_k, B.Sum2_m);
  EXPECT_SAME(B.Sum2_m / B.Sum1_c, B.Divide1_m);
  EXPECT_SAME(B.Divide2 - B.Memory3_c, B.Sum3_g);
  EXPECT_SAME(B.Sum3_g / B.Sum1_c, B.Divide2_o);
  EXPECT_SAME(B.Divide * B.Divide_d, B.Product_p);
  EXPECT_SAME(B.Divide1 * B.Divide1_m, B.Product1_g);
  EXPECT_SAME(B.Product_p + B.Product1_g, B.Sum_k);
  EXPECT_SAME(p.Gain_Gain * B.Sum_k, B.Gain);
  EXPECT_SAME(B.mf1, B.mf1_f);
  EXPECT_SAME(B.mf2, B.mf2_b);
  EXPECT_SAME(B.mf1_f + B.mf2_b, B.Sum1_p);
  EXPECT_SAME(std::pow(B.Sum1_p, p.power_Value), B.mf3); /* a sum of squares: never negative */
  EXPECT_SAME(prev ? B.mf3 : p.IC_Value, B.IC);
  EXPECT_SAME(B.Gain / B.IC, B.Divide_a);
  EXPECT_SAME(B.Divide_a * p.U_d_Value, B.Product2);

  /* controller */
  const double psi = B.eta_yaw;
  const double r = B.nu_yaw;
  const V3 eta = {B.eta_surge, B.eta_sway, B.eta_yaw};
  const V3 nu = {B.nu_surge, B.nu_sway, B.nu_yaw};
  const V3 edt = {B.Divide, B.Divide1, B.Divide2};
  const V3 edt2 = {B.Divide_d, B.Divide1_m, B.Divide2_o};
  const V3 redt = rot_t(psi, edt);
  const V3 v_s = {B.Divide1_o, B.Divide1_o, B.Divide1_o};
  auto mul = [](const V3 &a, double s) { return V3{a[0] * s, a[1] * s, a[2] * s}; };
  auto sub = [](const V3 &a, const V3 &b) { return V3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  auto add = [](const V3 &a, const V3 &b) { return V3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; };

  EXPECT_SAME3(sub(eta, {B.Output, B.Output_m, B.trigfun1}), B.Sum_b);
  const V3 z1 = rot_t(psi, v3(B.Sum_b));
  EXPECT_SAME3(z1, (V3{B.Row1, B.Row2, B.Row3}));
  EXPECT_SAME3(z1, B.TmpHiddenBufferAtK_pInport1);
  EXPECT_SAME3(gain(p.K_p_Gain, z1), B.K_p);
  for (const V3 &rows : {V3{B.Row1_f, B.Row2_o, B.Row3_n}, V3{B.Row1_g, B.Row2_m, B.Row3_p},
                         V3{B.Row1_n, B.Row2_i, B.Row3_d}, V3{B.Row1_j, B.Row2_my, B.Row3_e}})
    EXPECT_SAME3(redt, rows);
  EXPECT_SAME3(mul(redt, v_s[0]), B.Product1_o);
  EXPECT_SAME3(sub(v3(B.Product1_o), v3(B.K_p)), B.Sum_e);
  const V3 z2 = sub(nu, v3(B.Sum_e));
  EXPECT_SAME3(z2, B.Sum_ei);
  EXPECT_SAME3(gain(p.K_d_Gain, z2), B.K_d);
  EXPECT_SAME3(gain(p.D_s_Gain, nu), B.D_s);
  EXPECT_SAME3(gain(p.S_Gain, z1), B.S);
  EXPECT_SAME3(mul(v3(B.S), r), B.Product1_o0);
  EXPECT_SAME3(sub(nu, v3(B.Product1_o0)), B.Sum1_b);
  EXPECT_SAME3(gain(p.K_p_Gain_k, v3(B.Sum1_b)), B.K_p_n);
  EXPECT_SAME3(mul(gain(p.S1_Value, redt), B.Divide1_o), B.Product6);
  EXPECT_SAME3(mul(v3(B.Product6), r), B.Product5);
  EXPECT_SAME3(mul(redt, B.Divide_g), B.Product3);
  const V3 sigma1 = sub(sub(v3(B.Product3), v3(B.K_p_n)), v3(B.Product5));
  EXPECT_SAME3(sigma1, B.Sum_jh);
  EXPECT_SAME3(gain(p.M_s_Gain, sigma1), B.M_s);
  EXPECT_SAME3(gain(p.K_p_Gain_p, redt), B.K_p_f);
  EXPECT_SAME3(mul(edt, B.Product2), B.Product2_e);
  EXPECT_SAME3(mul(edt2, B.Divide1_o), B.Product1_o3);
  EXPECT_SAME3(add(v3(B.Product2_e), v3(B.Product1_o3)), B.Sum1_a);
  EXPECT_SAME3(z1, B.MathFunction);
  const V3 rsum1a = rot_t(psi, v3(B.Sum1_a));
  EXPECT_SAME3(rsum1a, (V3{B.Row1_k, B.Row2_iy, B.Row3_k}));
  const V3 a1t = add(v3(B.K_p_f), rsum1a);
  EXPECT_SAME3(a1t, B.Sum_mm);

  /* theta update law */
  EXPECT_SAME(dot(z1, redt), B.Product1_p);
  EXPECT_SAME3(z2, B.MathFunction_o);
  EXPECT_SAME3(gain(p.M_s_Gain_f, a1t), B.M_s_a);
  EXPECT_SAME(dot(z2, v3(B.M_s_a)), B.Product_h2);
  EXPECT_SAME(B.Product1_p + B.Product_h2, B.Sum1_be);
  EXPECT_SAME(p.mu_Gain * B.Sum1_be, B.mu);
  EXPECT_SAME(B.Divide1_o - B.mu, B.Sum_d);

  /* tension estimator and the seven-term force sum */
  EXPECT_SAME3(mul(a1t, B.Sum_d), B.Product_cb);
  EXPECT_SAME3(gain(p.M_s1_Gain, v3(B.Product_cb)), B.M_s1);
#if TALUVO_REV == 1271
  const V3 feed = rot_t(psi, v3(p.DEBUG_Value));
  const V3 debug = rot_t(psi, v3(p.DEBUG_Value_m));
#else
  const V3 sum_c = sub(eta, {B.eta_i_surge, B.eta_i_sway, B.eta_i_yaw});
  EXPECT_SAME3(sum_c, B.Sum_c);
  EXPECT_SAME3(gain(p.K_tow_Gain, sum_c), B.K_tow);
  const V3 feed = rot_t(psi, v3(B.K_tow));
  const V3 debug = rot_t(psi, v3(p.DEBUG_Value));
#endif
  EXPECT_SAME3(feed, (V3{B.Row1_o, B.Row2_b, B.Row3_m}));
  EXPECT_SAME3(debug, (V3{B.Row1_i, B.Row2_h, B.Row3_pl}));
  for (int i = 0; i < 3; i++) {
    double s = B.D_s[i];
    s -= z1[i];
    s -= B.K_d[i];
    s += B.M_s[i];
    s += B.M_s1[i];
    s += feed[i];
    s -= debug[i];
    EXPECT_SAME(s, B.Sum_g1[i]) << i;
  }
}

/* The vessel starts away from the path with a heading and velocities (the
   simulator's initial conditions) and the second body is tracked away
   from it. */
void start_off_the_path(Parameters_Taluvo &p, real_T (&q)[16]) {
  p.x_0_Value = 1.5;
  p.y_0_Value = -0.5;
  p.psi_0_Value = 0.4;
  p.u_0_Value = 0.1;
  p.v_0_Value = -0.02;
  p.r_0_Value = 0.03;
  for (real_T &v : q) v = 0.0;
  q[9] = -1200.0; /* body 2: x, y in mm, yaw in degrees */
  q[10] = 800.0;
  q[12] = 25.0;
}

/* Off the path; the north ramp starts late and U_d is changed once
   between steps. */
TEST_F(PathFollowingTest, EveryOutputSatisfiesItsRelationStepAfterStep) {
  Parameters_Taluvo &p = model_.params();
  real_T q[16];
  start_off_the_path(p, q);
  p.Step_Time = 2.0; /* N_d holds 1 before t = 2, then jumps to 1 + t */

  constexpr int kSteps = 50;
  constexpr int kChangeAt = 20;
  BlockIO_Taluvo prev{};
  double U_d_prev = p.U_d_Value;
  double t_prev = 0.0;
  int finite_steps = 0;
  for (int n = 0; n < kSteps; n++) {
    SCOPED_TRACE("step " + std::to_string(n));
    if (n == kChangeAt) model_.params().U_d_Value = 0.02;
    model_.output(q);
    const double t = Taluvo_M->Timing.t[0];
    ASSERT_EQ(t, n * 0.1);
    expect_relations(Taluvo_B, n == 0 ? nullptr : &prev, t, U_d_prev, t_prev,
                     Taluvo_X.Integrator_CSTATE);
    if (n == kChangeAt) {
      EXPECT_NE(Taluvo_B.Derivative_o, 0.0);
    }
    if (n == 19 || n == 20) {
      EXPECT_EQ(Taluvo_B.Output, n == 19 ? 1.0 : 3.0);
    }
    if (std::isfinite(Taluvo_B.Sum_g1[0]) && std::isfinite(Taluvo_B.Sum_d)) finite_steps++;
    if (::testing::Test::HasFailure()) return; /* one step's report is enough */
    prev = Taluvo_B;
    U_d_prev = P().U_d_Value;
    t_prev = t;

    /* The theta integration: one Bogacki-Shampine step whose first stage
       is the major evaluation's theta_dot. */
    const double theta0 = Taluvo_X.Integrator_CSTATE;
    model_.update();
    const real_T(&f)[3][TALUVO_NUM_CONT_STATES] = Taluvo_M->ModelData.odeF;
    EXPECT_SAME(prev.Sum_d, f[0][3]);
    const double h = 0.1;
    EXPECT_SAME(theta0 + ((f[0][3] * (2.0 / 9.0 * h) + f[1][3] * (1.0 / 3.0 * h)) +
                          f[2][3] * (4.0 / 9.0 * h)),
                Taluvo_X.Integrator_CSTATE);
  }
  /* the run is not degenerate from the start */
  EXPECT_GE(finite_steps, 3);
  EXPECT_GT(Taluvo_B.Integrator, 0.0) << "theta advanced";
}

/* What the last (minor) evaluation of a step leaves: memories and the
   derivative of U_d as in the major step, the ramp at the stage time, the
   IC block past its first output time. */
TEST_F(PathFollowingTest, MinorEvaluationsHoldTheMemoriesAndUseTheStageTime) {
  model_.step();
  model_.params().U_d_Value = 0.03; /* changed between steps */
  model_.output();
  const BlockIO_Taluvo major = Taluvo_B;
  EXPECT_SAME((0.03 - 0.01) / 0.1, major.Derivative_o);
  const double t0 = Taluvo_M->Timing.t[0];
  model_.update();
  const BlockIO_Taluvo &B = Taluvo_B;
  const double stage = t0 + 3.0 / 4.0 * 0.1;
  EXPECT_SAME(stage, B.Clock);
  EXPECT_SAME(stage + 1.0, B.Output);
  EXPECT_SAME(major.Memory, B.Memory);
  EXPECT_SAME(major.Memory1, B.Memory1);
  EXPECT_SAME(major.Memory2, B.Memory2);
  EXPECT_SAME(major.Memory3, B.Memory3);
  EXPECT_SAME(major.Memory_n, B.Memory_n);
  EXPECT_SAME(major.Memory1_o, B.Memory1_o);
  EXPECT_SAME(major.Memory2_k, B.Memory2_k);
  EXPECT_SAME(major.Memory3_c, B.Memory3_c);
  EXPECT_SAME(B.Output - major.Memory, B.Sum_g);
  EXPECT_EQ(B.Derivative_o, 0.0);
  EXPECT_SAME(B.mf3, B.IC);
  /* the stores took the major step's values */
  EXPECT_SAME(major.Output, Taluvo_DWork.Memory_PreviousInput);
  EXPECT_SAME(major.Divide2, Taluvo_DWork.Memory3_PreviousInput_n);
  EXPECT_SAME(major.Integrator, Taluvo_DWork.Memory1_PreviousInput_g);
}

/* The last minor evaluation of each step (stage time t0 + 3h/4, theta at
   its stage value) against every relation: the memories still hold what
   the major step showed, the derivative of U_d is 0 although it was not in
   the major step, the IC block passes its input. */
TEST_F(PathFollowingTest, MinorEvaluationsSatisfyEveryRelation) {
  real_T q[16];
  start_off_the_path(model_.params(), q);
  const double h = 0.1;
  for (int n = 0; n < 6; n++) {
    SCOPED_TRACE("step " + std::to_string(n));
    if (n == 2) model_.params().U_d_Value = 0.02;
    model_.output(q);
    const BlockIO_Taluvo major = Taluvo_B;
    const double t0 = Taluvo_M->Timing.t[0];
    if (n == 2) {
      ASSERT_NE(major.Derivative_o, 0.0);
    }
    model_.update();

    /* the inputs the memories showed in the major step, as a previous step */
    BlockIO_Taluvo shown = major;
    shown.Output_m = major.Memory2;
    shown.Integrator = major.Memory1;
    shown.Output = major.Memory;
    shown.trigfun1 = major.Memory3;
    shown.Divide = major.Memory_n;
    shown.Divide1 = major.Memory2_k;
    shown.Divide2 = major.Memory3_c;
    ASSERT_TRUE(SameDouble(major.Memory1, major.Memory1_o));
    const auto &md = Taluvo_M->ModelData;
    const double theta_stage =
        md.odeY[3] + (md.odeF[0][3] * (0.0 * h) + md.odeF[1][3] * (3.0 / 4.0 * h));
    expect_relations(Taluvo_B, &shown, t0 + 3.0 / 4.0 * h, P().U_d_Value, t0, theta_stage);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(PathFollowingTest, FirstStepOfTheIcBlockAtTimeZeroOnly) {
  model_.output();
  EXPECT_EQ(Taluvo_B.IC, 1.0);
  EXPECT_EQ(Taluvo_DWork.IC_FirstOutputTime, 0.0);
  /* an evaluation repeated at the first output time gives the value again */
  model_.params().IC_Value = 7.0;
  model_.output();
  EXPECT_EQ(Taluvo_B.IC, 7.0);
}

/* ---- Degenerate paths ------------------------------------------------------ */

struct DegenerateCase {
  const char *name;
  std::function<void(Parameters_Taluvo &)> tune;
  int step; /* the major step probed */
  double Divide, Divide1, trigfun1, Divide1_o, Product2;
};

void PrintTo(const DegenerateCase &c, std::ostream *os) { *os << c.name; }

/* The parameters are tuned before the start, which loads the memories'
   initial conditions. */
class DegeneratePathTest : public ScenarioTest,
                           public ::testing::WithParamInterface<DegenerateCase> {
 protected:
  void SetUp() override {
    model_.construct();
    GetParam().tune(model_.params());
    MdlStart();
  }
  ModelHarness model_;
};

TEST_P(DegeneratePathTest, NonFiniteValuesFollowIeeeArithmetic) {
  const DegenerateCase &c = GetParam();
  for (int n = 0; n < c.step; n++) model_.step();
  model_.output();
  const BlockIO_Taluvo &B = Taluvo_B;
  EXPECT_SAME(c.Divide, B.Divide);
  EXPECT_SAME(c.Divide1, B.Divide1);
  EXPECT_SAME(c.trigfun1, B.trigfun1);
  EXPECT_SAME(c.Divide1_o, B.Divide1_o);
  EXPECT_SAME(c.Product2, B.Product2);
  /* nothing stops: the controller carries the values on */
  if (std::isnan(c.Product2)) {
    EXPECT_TRUE(std::isnan(B.Sum_d));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DegeneratePathTest,
                         ::testing::Values(
                             /* theta difference zero at the start: infinite differences, psi_d
                                from two infinities, v_s = U_d / Inf */
                             DegenerateCase{"ThetaStandingStill",
                                            [](Parameters_Taluvo &p) {
                                              p.Memory1_X0 = 0.0;
                                              p.Memory1_X0_f = 0.0;
                                            },
                                            0, kInf, kInf, kPi / 4.0, 0.0, -kInf},
                             /* no ramp slope: zero norm from the second step, guarded to 1 for
                                v_s, but not in the v_s_theta maker */
                             DegenerateCase{"RampsWithoutSlope",
                                            [](Parameters_Taluvo &p) {
                                              p.Step_YFinal = 0.0;
                                              p.Step_YFinal_l = 0.0;
                                            },
                                            1, 0.0, 0.0, 0.0, 0.01, kNaN}),
                         [](const ::testing::TestParamInfo<DegenerateCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(PathFollowingTest, HeadingErrorIsNotWrapped) {
  model_.params().psi_0_Value = -3.0 * kPi / 4.0 + 2.0 * kPi; /* psi_d + 2 pi */
  model_.output();
  EXPECT_DOUBLE_EQ(Taluvo_B.Sum_b[2], 2.0 * kPi);
  EXPECT_DOUBLE_EQ(Taluvo_B.TmpHiddenBufferAtK_pInport1[2], 2.0 * kPi);
}

/* The generator and controller run in every control mode. */
class ThetaModeTest : public PathFollowingTest, public ::testing::WithParamInterface<double> {};

TEST_P(ThetaModeTest, ThetaAdvancesWhateverTheMode) {
  model_.params().ControlMode_Value = GetParam();
  model_.output();
  EXPECT_NEAR(Taluvo_B.Sum_d, 0.01 / std::sqrt(2.0), 1e-6);
  model_.update();
  EXPECT_GT(Taluvo_X.Integrator_CSTATE, 0.0);
  model_.steps(3);
  EXPECT_TRUE(std::isfinite(Taluvo_X.Integrator_CSTATE));
  EXPECT_GT(Taluvo_X.Integrator_CSTATE, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ThetaModeTest, ::testing::Values(0.0, 1.0, 2.0, 3.0, 4.0));

/* ---- The tension estimator's term in the two revisions -------------------- */

TEST_F(PathFollowingTest, TensionTermDependsOnTheRevision) {
  Parameters_Taluvo &p = model_.params();
  p.x_0_Value = 2.0;
  p.psi_0_Value = 0.3;
  real_T q[16] = {};
  q[9] = -1000.0; /* body 2 at (-1, -2) m, heading 0.5 rad */
  q[10] = -2000.0;
  q[12] = 0.5 * 180.0 / kPi;
  model_.output(q);
  const BlockIO_Taluvo &B = Taluvo_B;
  ASSERT_EQ(B.eta_surge, 2.0);
  ASSERT_EQ(B.eta_yaw, 0.3);
  ASSERT_DOUBLE_EQ(B.eta_i_surge, -1.0); /* eta_i is computed in both revisions */
  ASSERT_DOUBLE_EQ(B.eta_i_sway, -2.0);
  ASSERT_DOUBLE_EQ(B.eta_i_yaw, 0.5);

  const V3 term = {B.Row1_o, B.Row2_b, B.Row3_m};
  const V3 five = {
      (((B.D_s[0] - B.TmpHiddenBufferAtK_pInport1[0]) - B.K_d[0]) + B.M_s[0]) + B.M_s1[0],
      (((B.D_s[1] - B.TmpHiddenBufferAtK_pInport1[1]) - B.K_d[1]) + B.M_s[1]) + B.M_s1[1],
      (((B.D_s[2] - B.TmpHiddenBufferAtK_pInport1[2]) - B.K_d[2]) + B.M_s[2]) + B.M_s1[2]};
#if TALUVO_REV == 1271
  /* no towline force: the sixth term rotates the top-level DEBUG (zero) */
  for (int i = 0; i < 3; i++) EXPECT_EQ(term[i], 0.0) << i;
  for (int i = 0; i < 3; i++) EXPECT_SAME(five[i], B.Sum_g1[i]) << i;
#else
  /* K_tow (eta - eta_i) = [30, 20, 0] in the earth frame, rotated by -0.3 */
  EXPECT_NEAR(B.Sum_c[0], 3.0, 1e-12);
  EXPECT_NEAR(B.Sum_c[1], 2.0, 1e-12);
  EXPECT_NEAR(B.Sum_c[2], -0.2, 1e-12);
  const double c = std::cos(0.3), s = std::sin(0.3);
  EXPECT_NEAR(term[0], c * 30.0 + s * 20.0, 1e-10);
  EXPECT_NEAR(term[1], -s * 30.0 + c * 20.0, 1e-10);
  EXPECT_EQ(term[2], 0.0);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(B.Sum_g1[i], five[i] + term[i], 1e-12) << i;
  EXPECT_GT(B.Sum_g1[0] - five[0], 30.0);
#endif
}

/* The two DEBUG constants: at revision 1.274 the maneuvering controller's
   is subtracted after the tension term; at 1.271 the top-level one is
   added in place of the tension term and the maneuvering controller's is
   subtracted. */
TEST_F(PathFollowingTest, DebugConstantsEnterTheForceSum) {
  Parameters_Taluvo &p = model_.params();
  p.psi_0_Value = 0.3;
  const double subtracted[3] = {-4.0, 0.5, 6.0};
#if TALUVO_REV == 1271
  const double added[3] = {1.0, 2.0, 3.0};
  for (int i = 0; i < 3; i++) p.DEBUG_Value[i] = added[i];
  for (int i = 0; i < 3; i++) p.DEBUG_Value_m[i] = subtracted[i];
#else
  const double added[3] = {0.0, 0.0, 0.0}; /* the tension term of a body 2 at the origin */
  for (int i = 0; i < 3; i++) p.DEBUG_Value[i] = subtracted[i];
#endif
  model_.output();
  const BlockIO_Taluvo &B = Taluvo_B;
  const V3 a = rot_t(0.3, v3(added));
  const V3 d = rot_t(0.3, v3(subtracted));
  EXPECT_SAME3(a, (V3{B.Row1_o, B.Row2_b, B.Row3_m}));
  EXPECT_SAME3(d, (V3{B.Row1_i, B.Row2_h, B.Row3_pl}));
  for (int i = 0; i < 3; i++) {
    const double five =
        (((B.D_s[i] - B.TmpHiddenBufferAtK_pInport1[i]) - B.K_d[i]) + B.M_s[i]) + B.M_s1[i];
    EXPECT_SAME((five + a[i]) - d[i], B.Sum_g1[i]) << i;
  }
}

}  // namespace
