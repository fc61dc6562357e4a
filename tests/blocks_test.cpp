/* Shared block kinds: limits, signs, angle wrap, switches, numeric
   derivative, Memory, IC, Step, signed roots and powers, rotations,
   integrators with reset, matrix products and the matrix inverse. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "blocks.h"
#include "same_double.h"
#include "taluvo.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kH = 0.1; /* step size */

using taluvo_test::bits;
using taluvo_test::SameDouble;

class BlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_InitInfAndNaN(sizeof(real_T)); }
};

TEST_F(BlocksTest, Saturation) {
  const struct {
    double u, lo, hi, expected;
  } cases[] = {
      {1.0, -1.0, 1.0, 1.0},
      {-1.0, -1.0, 1.0, -1.0},
      {0.25, -1.0, 1.0, 0.25},
      {kNaN, -1.0, 1.0, kNaN},
      {kInf, -1.0, 1.0, 1.0},
      {-kInf, -1.0, 1.0, -1.0},
      {-0.0, -1.0, 1.0, -0.0},
      {2e10, -1e10, 1e10, 1e10},
      /* Upper limit below the lower one: the upper limit is tested first. */
      {-1.0, 1.0, -1.0, -1.0},
      {0.0, 1.0, -1.0, -1.0},
      {-2.0, 1.0, -1.0, 1.0},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(SameDouble(c.expected, taluvo_saturate(c.u, c.lo, c.hi)))
        << c.u << " in [" << c.lo << ", " << c.hi << "]";
  /* The five-wide command saturations. */
  const double u[5] = {1.5, -7.0, kNaN, 0.5, -1.0};
  double y[5];
  taluvo_saturate_vec(y, u, 5, -1.0, 1.0);
  const double e[5] = {1.0, -1.0, kNaN, 0.5, -1.0};
  for (int i = 0; i < 5; i++) EXPECT_TRUE(SameDouble(e[i], y[i])) << i;
}

TEST_F(BlocksTest, Sign) {
  const struct {
    double u, expected;
  } cases[] = {{-3.0, -1.0}, {2.0, 1.0},  {-0.0, 0.0},   {0.0, 0.0},
               {kNaN, kNaN}, {kInf, 1.0}, {-kInf, -1.0}, {-1e-320, -1.0}};
  for (const auto &c : cases) EXPECT_TRUE(SameDouble(c.expected, taluvo_sign(c.u))) << c.u;
}

/* The wrap block with the parameters every instance has by default. */
double WrapAngle(double x) { return taluvo_angle_wrap(x, -1e10, 1e10, kPi, kTwoPi).Sum; }

/* The wrap as the five blocks compute it, written out. */
double WrapByHand(double x) {
  const double s = (x >= 1e10) ? 1e10 : (x <= -1e10) ? -1e10 : x;
  const double g = kPi * ((s < 0.0) ? -1.0 : (s > 0.0) ? 1.0 : 0.0);
  return rt_rem_snf(s + g, kTwoPi) - g;
}

TEST_F(BlocksTest, AngleWrap) {
  const struct {
    double x, expected;
  } cases[] = {
      {kPi, -kPi},
      {-kPi, kPi},
      {0.0, 0.0},
      {-0.0, 0.0},
      {kNaN, kNaN},
      {7.0, WrapByHand(7.0)},
      {3.5, WrapByHand(3.5)},
      {-3.5, WrapByHand(-3.5)},
      {1.5 * kPi, WrapByHand(1.5 * kPi)},
      {2e10, WrapByHand(1e10)},
      {-kInf, WrapByHand(-1e10)},
  };
  for (const auto &c : cases) EXPECT_TRUE(SameDouble(c.expected, WrapAngle(c.x))) << c.x;
  EXPECT_NEAR(WrapAngle(1.5 * kPi), -kPi / 2.0, 1e-15);
  EXPECT_NEAR(WrapAngle(3.5), 3.5 - kTwoPi, 1e-15);
  EXPECT_NEAR(WrapAngle(-3.5), kTwoPi - 3.5, 1e-15);
  /* rem(7 + pi, 2 pi) - pi, not 7 - 2 pi. */
  EXPECT_NE(bits(7.0 - kTwoPi), bits(WrapAngle(7.0)));
  EXPECT_NEAR(WrapAngle(7.0), 7.0 - kTwoPi, 1e-14);
  EXPECT_TRUE(SameDouble(WrapAngle(1e10), WrapAngle(2e10)));
  for (double x = -20.0; x <= 20.0; x += 0.37) {
    const double y = WrapAngle(x);
    EXPECT_LE(std::fabs(y), kPi) << x;
    EXPECT_NEAR(std::remainder(y - x, kTwoPi), 0.0, 1e-13) << x;
  }
}

TEST_F(BlocksTest, AngleWrapInstancesWithTheirDefaultParameters) {
  const Parameters_Taluvo &P = Taluvo_P;
  const struct {
    double lo, hi, gain, c;
  } instances[] = {
      {P.Saturation_LowerSat_l, P.Saturation_UpperSat_gq, P.Gain_Gain_n, P.Constant_Value_e},
      {P.Saturation_LowerSat_n, P.Saturation_UpperSat_o, P.Gain_Gain_d, P.Constant_Value_g},
      {P.Saturation_LowerSat_h, P.Saturation_UpperSat_d, P.Gain_Gain_e, P.Constant_Value_i},
      {P.Saturation_LowerSat_fw, P.Saturation_UpperSat_a, P.Gain_Gain_g, P.Constant_Value_h},
  };
  const double xs[] = {0.0, kPi, -kPi, 3.5, -3.5, 7.0, 1.5 * kPi, 2e10, -2e10, kNaN};
  for (const auto &w : instances)
    for (double x : xs)
      EXPECT_TRUE(SameDouble(WrapAngle(x), taluvo_angle_wrap(x, w.lo, w.hi, w.gain, w.c).Sum)) << x;
}

TEST_F(BlocksTest, AngleWrapGivesEveryBlockOutput) {
  const Taluvo_AngleWrap w = taluvo_angle_wrap(-3.5, -1e10, 1e10, kPi, kTwoPi);
  EXPECT_EQ(-3.5, w.Saturation);
  EXPECT_EQ(-1.0, w.Sign);
  EXPECT_EQ(-kPi, w.Gain);
  EXPECT_TRUE(SameDouble(-3.5 + -kPi, w.Sum1));
  EXPECT_TRUE(SameDouble(rt_rem_snf(-3.5 + -kPi, kTwoPi), w.MathFunction));
  EXPECT_TRUE(SameDouble(w.MathFunction - -kPi, w.Sum));
  /* Tuned limits and constants are honoured. */
  const Taluvo_AngleWrap t = taluvo_angle_wrap(50.0, -4.0, 4.0, 1.0, 3.0);
  EXPECT_EQ(4.0, t.Saturation);
  EXPECT_TRUE(SameDouble(rt_rem_snf(5.0, 3.0) - 1.0, t.Sum));
}

TEST_F(BlocksTest, MultiportSwitch) {
  const double a[3] = {1.0, 2.0, 3.0};
  const double b[3] = {-1.0, -2.0, -3.0};
  const struct {
    double sel;
    bool first;
  } cases[] = {
      {0.0, true},    {0.7, true},           {-0.7, true},  {-0.0, true},   {1.0, false},
      {2.5, false},   {kNaN, false},         {kInf, false}, {-kInf, false}, {1e10, false},
      {-1e10, false}, {4294967296.0, false}, /* 2^32: a wrapping conversion would select the first
                                                input */
  };
  for (const auto &c : cases) {
    double y[3] = {9.0, 9.0, 9.0};
    taluvo_multiport_switch(c.sel, a, b, y, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(c.first ? a[i] : b[i], y[i]) << c.sel;
  }
}

/* A five-case switch in the manner of the Control Switch. */
int ControlCase(double mode) {
  switch (taluvo_switch_case(mode)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
  }
}

TEST_F(BlocksTest, SwitchCaseSelectsNoCaseOutsideTheIntegerRange) {
  EXPECT_EQ(3, ControlCase(3.5));
  EXPECT_EQ(3, ControlCase(3.9));
  EXPECT_EQ(0, ControlCase(-0.9));
  EXPECT_EQ(-1, ControlCase(4.0));
  EXPECT_EQ(-1, ControlCase(kNaN));
  EXPECT_EQ(-1, ControlCase(kInf));
  EXPECT_EQ(-1, ControlCase(4294967299.0)); /* 2^32 + 3 */
  EXPECT_EQ(-1, ControlCase(-4294967295.0));
}

TEST_F(BlocksTest, RelationalOperatorsAndSwitch) {
  EXPECT_EQ(1, taluvo_relop_eq(3.0, 3.0));
  EXPECT_EQ(1, taluvo_relop_eq(0.0, -0.0));
  EXPECT_EQ(0, taluvo_relop_eq(kNaN, kNaN));
  EXPECT_EQ(1, taluvo_relop_gt(2.0, 1.0));
  EXPECT_EQ(0, taluvo_relop_gt(kNaN, 1.0));
  EXPECT_EQ(0, taluvo_relop_lt(1.0, kNaN));
  EXPECT_EQ(1, taluvo_relop_lt(-kInf, 0.0));
  EXPECT_EQ(5.0, taluvo_switch(1U, 5.0, 7.0));
  EXPECT_EQ(5.0, taluvo_switch(2U, 5.0, 7.0));
  EXPECT_EQ(7.0, taluvo_switch(0U, 5.0, 7.0));
}

TEST_F(BlocksTest, SaturationDynamic) {
  const struct {
    double u, up, lo;
    int lower1, upper;
    double sw, sw2;
  } cases[] = {
      {0.3, 1.0, -1.0, 0, 0, 0.3, 0.3},
      {1.5, 1.0, -1.0, 1, 0, 1.5, 1.0},
      {-1.5, 1.0, -1.0, 0, 1, -1.0, -1.0},
      {1.0, 1.0, -1.0, 0, 0, 1.0, 1.0},
      /* lo above up: the upper signal wins. */
      {0.5, 0.0, 1.0, 1, 1, 1.0, 0.0},
      {2.0, 0.0, 1.0, 1, 0, 2.0, 0.0},
      {-1.0, 0.0, 1.0, 0, 1, 1.0, 1.0},
      {kNaN, 1.0, -1.0, 0, 0, kNaN, kNaN},
  };
  for (const auto &c : cases) {
    const Taluvo_SaturationDynamic s = taluvo_saturation_dynamic(c.u, c.up, c.lo);
    EXPECT_EQ(c.lower1, s.LowerRelop1) << c.u;
    EXPECT_EQ(c.upper, s.UpperRelop) << c.u;
    EXPECT_TRUE(SameDouble(c.sw, s.Switch)) << c.u;
    EXPECT_TRUE(SameDouble(c.sw2, s.Switch2)) << c.u;
  }
}

/* The step cycle as the model runs it: a major evaluation at t0 = n h, the
   update (derivative samples stored at t0), then the two minor evaluations
   at t0 + 0.5 h and t0 + 0.75 h. */
struct Cycle {
  static double major(int n) { return (double)n * kH; }
  static double minor1(int n) { return major(n) + 0.5 * kH; }
  static double minor2(int n) { return major(n) + 0.75 * kH; }
};

TEST_F(BlocksTest, DerivativeAcrossMajorAndMinorEvaluations) {
  Taluvo_DerivativeWork<6> w{};
  w.TimeStampA = rtInf;
  w.TimeStampB = rtInf;
  double y[6];
  auto input = [](int n, double *u) {
    for (int i = 0; i < 6; i++) u[i] = 0.3 * (i + 1) * n * n - 0.7 * i;
  };
  double u[6], uprev[6];
  for (int n = 0; n < 6; n++) {
    input(n, u);
    taluvo_derivative_output(w, u, Cycle::major(n), y);
    for (int i = 0; i < 6; i++) {
      if (n == 0) {
        EXPECT_TRUE(SameDouble(0.0, y[i])) << "first step, element " << i;
      } else {
        const double dt = Cycle::major(n) - Cycle::major(n - 1);
        EXPECT_TRUE(SameDouble((u[i] - uprev[i]) / dt, y[i])) << "step " << n << " elem " << i;
      }
    }
    taluvo_derivative_store(w, u, Cycle::major(n));
    /* Inputs constant within the step: 0 in both minor evaluations. */
    taluvo_derivative_output(w, u, Cycle::minor1(n), y);
    for (int i = 0; i < 6; i++) EXPECT_TRUE(SameDouble(0.0, y[i])) << "minor 1, step " << n;
    /* A changed input in a minor evaluation: difference over 0.75 h. */
    double v[6];
    for (int i = 0; i < 6; i++) v[i] = u[i] + 1.0;
    taluvo_derivative_output(w, v, Cycle::minor2(n), y);
    for (int i = 0; i < 6; i++)
      EXPECT_TRUE(SameDouble((v[i] - u[i]) / (Cycle::minor2(n) - Cycle::major(n)), y[i]));
    std::memcpy(uprev, u, sizeof u);
  }
  /* Second major step gives (u(0.1) - u(0)) / 0.1. */
  Taluvo_DerivativeWork<1> s{};
  s.TimeStampA = rtInf;
  s.TimeStampB = rtInf;
  EXPECT_EQ(0.0, taluvo_derivative_output(s, 4.0, 0.0));
  taluvo_derivative_store(s, 4.0, 0.0);
  EXPECT_TRUE(SameDouble((4.5 - 4.0) / 0.1, taluvo_derivative_output(s, 4.5, 0.1)));
}

TEST_F(BlocksTest, DerivativeSlotChoice) {
  Taluvo_DerivativeWork<1> s{};
  /* Both stamps at or after the current time: 0. */
  s.TimeStampA = 0.5;
  s.LastUAtTimeA = 1.0;
  s.TimeStampB = 0.6;
  s.LastUAtTimeB = 2.0;
  EXPECT_TRUE(SameDouble(0.0, taluvo_derivative_output(s, 9.0, 0.5)));
  /* Only A strictly before t (A < B, B not before t): slot A. */
  EXPECT_TRUE(SameDouble((9.0 - 1.0) / (0.55 - 0.5), taluvo_derivative_output(s, 9.0, 0.55)));
  /* Both before t: the newer, B. */
  EXPECT_TRUE(SameDouble((9.0 - 2.0) / (0.7 - 0.6), taluvo_derivative_output(s, 9.0, 0.7)));
  /* A newer than B. */
  s.TimeStampA = 0.8;
  s.LastUAtTimeA = 3.0;
  EXPECT_TRUE(SameDouble((9.0 - 3.0) / (0.9 - 0.8), taluvo_derivative_output(s, 9.0, 0.9)));
  EXPECT_TRUE(SameDouble((9.0 - 2.0) / (0.7 - 0.6), taluvo_derivative_output(s, 9.0, 0.7)));
  /* Store: the older slot; B on a tie. */
  taluvo_derivative_store(s, 4.0, 1.0); /* A 0.8 >= B 0.6: B */
  EXPECT_EQ(1.0, s.TimeStampB);
  EXPECT_EQ(4.0, s.LastUAtTimeB);
  taluvo_derivative_store(s, 5.0, 1.1); /* A 0.8 < B 1.0: A */
  EXPECT_EQ(1.1, s.TimeStampA);
  EXPECT_EQ(5.0, s.LastUAtTimeA);
  s.TimeStampA = 2.0;
  s.TimeStampB = 2.0;
  taluvo_derivative_store(s, 6.0, 2.1);
  EXPECT_EQ(2.1, s.TimeStampB);
  EXPECT_EQ(2.0, s.TimeStampA);
  /* A slot still at +Inf is filled first: A, then B. */
  s.TimeStampA = rtInf;
  s.TimeStampB = rtInf;
  taluvo_derivative_store(s, 7.0, 0.0);
  EXPECT_EQ(0.0, s.TimeStampA);
  EXPECT_EQ(rtInf, s.TimeStampB);
  taluvo_derivative_store(s, 8.0, 0.1);
  EXPECT_EQ(0.1, s.TimeStampB);
}

TEST_F(BlocksTest, MemoryDelaysByOneMajorStep) {
  double previous = 1.0; /* initial condition, e.g. Memory1_X0 */
  double y = -99.0;
  std::vector<double> major_out, minor_out;
  for (int n = 0; n < 5; n++) {
    const double u = (n >= 2) ? 5.0 : 0.0; /* the input changes once, at step 2 */
    taluvo_memory_output(true, y, previous);
    major_out.push_back(y);
    taluvo_memory_store(true, previous, u); /* update, before the integration */
    /* Minor evaluations: output kept, nothing stored. */
    taluvo_memory_output(false, y, previous);
    taluvo_memory_store(false, previous, -1.0);
    minor_out.push_back(y);
    taluvo_memory_output(false, y, previous);
    EXPECT_EQ(minor_out.back(), y);
  }
  EXPECT_EQ((std::vector<double>{1.0, 0.0, 0.0, 5.0, 5.0}), major_out);
  EXPECT_EQ(major_out, minor_out);
}

TEST_F(BlocksTest, InitialConditionBlock) {
  double first = rtMinusInf; /* IC_FirstOutputTime after MdlStart */
  const double value = 1.0;  /* IC_Value */
  EXPECT_EQ(value, taluvo_ic_output(first, Cycle::major(0), 7.0, value));
  EXPECT_EQ(0.0, first);
  EXPECT_EQ(value, taluvo_ic_output(first, Cycle::major(0), 7.0, value)); /* same time again */
  EXPECT_EQ(7.5, taluvo_ic_output(first, Cycle::minor1(0), 7.5, value));
  EXPECT_EQ(7.6, taluvo_ic_output(first, Cycle::minor2(0), 7.6, value));
  EXPECT_EQ(8.0, taluvo_ic_output(first, Cycle::major(1), 8.0, value));
  EXPECT_EQ(0.0, first);
}

TEST_F(BlocksTest, Step) {
  EXPECT_EQ(1.0, taluvo_step(0.0, 0.0, 0.0, 1.0)); /* step time 0: "After" already at t = 0 */
  EXPECT_EQ(0.0, taluvo_step(0.4, 0.5, 0.0, 1.0));
  EXPECT_EQ(1.0, taluvo_step(0.5, 0.5, 0.0, 1.0));
  EXPECT_EQ(1.0, taluvo_step(0.55, 0.5, 0.0, 1.0));
}

TEST_F(BlocksTest, SignedSquareRootAndPower) {
  EXPECT_EQ(-2.0, taluvo_signed_sqrt(-4.0));
  EXPECT_EQ(2.0, taluvo_signed_sqrt(4.0));
  EXPECT_TRUE(SameDouble(-0.0, taluvo_signed_sqrt(-0.0)));
  EXPECT_TRUE(std::isnan(taluvo_signed_sqrt(kNaN)));
  EXPECT_TRUE(SameDouble(-std::sqrt(2.0), taluvo_signed_sqrt(-2.0)));
  EXPECT_TRUE(SameDouble(-rt_pow_snf(8.0, 1.5), taluvo_signed_pow(-8.0, 1.5)));
  EXPECT_EQ(64.0, taluvo_signed_pow(-8.0, 2.0));
  EXPECT_EQ(-512.0, taluvo_signed_pow(-8.0, 3.0));
  EXPECT_TRUE(SameDouble(rt_pow_snf(8.0, 1.5), taluvo_signed_pow(8.0, 1.5)));
  EXPECT_TRUE(SameDouble(-std::sqrt(8.0), taluvo_signed_pow(-8.0, 0.5)));
  EXPECT_EQ(-kInf, taluvo_signed_pow(-kInf, 1.5));
  EXPECT_TRUE(std::isnan(taluvo_signed_pow(kNaN, 1.5)));
  EXPECT_EQ(1.0, taluvo_signed_pow(-8.0, 0.0));
}

TEST_F(BlocksTest, RotationsInYaw) {
  const double v[3] = {1.25, -0.5, 3.0};
  const double psis[] = {0.0, 0.3, -2.0, kPi / 2.0, 10.0};
  for (double psi : psis) {
    const Taluvo_Vec3 t = taluvo_rot_yaw_transposed(psi, v);
    EXPECT_TRUE(SameDouble(std::cos(psi) * v[0] + std::sin(psi) * v[1], t.r1));
    EXPECT_TRUE(SameDouble((-std::sin(psi)) * v[0] + std::cos(psi) * v[1], t.r2));
    EXPECT_EQ(v[2], t.r3);
    const Taluvo_Vec3 r = taluvo_rot_yaw(psi, t.r1, t.r2, t.r3);
    EXPECT_TRUE(SameDouble(std::cos(psi) * t.r1 - std::sin(psi) * t.r2, r.r1));
    EXPECT_TRUE(SameDouble(std::sin(psi) * t.r1 + std::cos(psi) * t.r2, r.r2));
    EXPECT_NEAR(v[0], r.r1, 1e-15);
    EXPECT_NEAR(v[1], r.r2, 1e-15);
    EXPECT_EQ(v[2], r.r3);
  }
  const Taluvo_Vec3 q = taluvo_rot_yaw(kPi / 2.0, 1.0, 0.0, 0.0);
  EXPECT_NEAR(0.0, q.r1, 1e-16);
  EXPECT_NEAR(1.0, q.r2, 1e-16);
}

TEST_F(BlocksTest, FirstOrderTransferFunction) {
  EXPECT_EQ(0.1 * 2.0, taluvo_tf1_output(0.1, 2.0));
  EXPECT_TRUE(SameDouble(1.0 + -0.1 * 2.0, taluvo_tf1_derivative(1.0, -0.1, 2.0)));
  EXPECT_TRUE(std::isnan(taluvo_tf1_derivative(kNaN, -0.1, 2.0)));
}

TEST_F(BlocksTest, IntegratorWithExternalReset) {
  ZCSigState zc = 3U;
  int_T pending = 1;
  const double ic[3] = {0.5, -0.5, 2.0};
  double x[3] = {0.0, 0.0, 0.0};
  double y[3];
  auto integrate = [&]() {
    for (double &e : x) e += 1.0;
  };
  /* First major step, r = 0: loaded through the pending flag, flag cleared. */
  taluvo_reset_integrator_output(true, &zc, 0.0, &pending, ic, x, y, 3);
  EXPECT_EQ(0, pending);
  for (int i = 0; i < 3; i++) EXPECT_EQ(ic[i], y[i]);
  integrate();
  /* Minor evaluation: never reloads, even with a reset signal. */
  taluvo_reset_integrator_output(false, &zc, 1.0, &pending, ic, x, y, 3);
  EXPECT_EQ(ic[0] + 1.0, y[0]);
  taluvo_reset_integrator_output(true, &zc, 0.0, &pending, ic, x, y, 3);
  EXPECT_EQ(ic[0] + 1.0, y[0]);
  integrate();
  /* Reset held at 1: the initial condition at every major step. */
  for (int n = 0; n < 3; n++) {
    taluvo_reset_integrator_output(true, &zc, 1.0, &pending, ic, x, y, 3);
    EXPECT_EQ(ic[0], y[0]) << n;
    double dx[3];
    const double in[3] = {1.0, 1.0, 1.0};
    taluvo_reset_integrator_derivative(1.0, in, dx, 3);
    EXPECT_EQ(0.0, dx[0]);
    integrate();
  }
  /* Reset back to 0: loaded once more at that step, then integrates. */
  taluvo_reset_integrator_output(true, &zc, 0.0, &pending, ic, x, y, 3);
  EXPECT_EQ(ic[0], y[0]);
  integrate();
  taluvo_reset_integrator_output(true, &zc, 0.0, &pending, ic, x, y, 3);
  EXPECT_EQ(ic[0] + 1.0, y[0]);
  /* NaN reset: reloaded at every major step, derivative 0. */
  integrate();
  taluvo_reset_integrator_output(true, &zc, kNaN, &pending, ic, x, y, 3);
  EXPECT_EQ(ic[0], y[0]);
  double dx[3];
  const double in[3] = {4.0, 5.0, 6.0};
  taluvo_reset_integrator_derivative(kNaN, in, dx, 3);
  EXPECT_EQ(0.0, dx[2]);
  taluvo_reset_integrator_derivative(0.0, in, dx, 3);
  EXPECT_EQ(6.0, dx[2]);
  taluvo_reset_integrator_derivative(-0.0, in, dx, 3);
  EXPECT_EQ(6.0, dx[2]);
}

TEST_F(BlocksTest, IntegratorWithScalarInitialConditionAndNoPendingFlag) {
  ZCSigState zc = 3U;
  double x[3] = {4.0, 5.0, 6.0};
  double y[3];
  taluvo_reset_integrator_output(true, &zc, 0.0, nullptr, 0.25, x, y, 3);
  EXPECT_EQ(4.0, y[0]); /* no flag, no event, r = 0: kept */
  taluvo_reset_integrator_output(true, &zc, 2.0, nullptr, 0.25, x, y, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(0.25, y[i]);
  double z[2] = {1.0, 2.0};
  double w[2];
  taluvo_integrator_output(w, z, 2);
  EXPECT_EQ(2.0, w[1]);
}

TEST_F(BlocksTest, MatrixProductsAccumulateFromZeroInAscendingOrder) {
  /* One row whose sum depends on the order: ((0 + 1) + 1e16) - 1e16. */
  const double A[3] = {1.0, 1e16, -1e16}; /* 1 x 3 */
  const double v[3] = {1.0, 1.0, 1.0};
  double y;
  taluvo_matvec(A, 1, 3, v, &y);
  EXPECT_TRUE(SameDouble(((0.0 + 1.0) + 1e16) + -1e16, y));
  EXPECT_NE(1.0, y); /* the result of the reverse order */
  /* A sum from 0.0 turns -0.0 products into +0.0; the 1-by-3 inner product
     starts from its first product and keeps -0.0. */
  const double m[3] = {-1.0, -1.0, -1.0};
  const double zero[3] = {0.0, 0.0, 0.0};
  taluvo_matvec(m, 1, 3, zero, &y);
  EXPECT_TRUE(SameDouble(0.0, y));
  EXPECT_TRUE(SameDouble(-0.0, taluvo_dot3(m, zero)));
  const double a[3] = {1.0, 1e16, -1e16};
  EXPECT_TRUE(SameDouble((1.0 + 1e16) + -1e16, taluvo_dot3(a, v)));
}

TEST_F(BlocksTest, MatrixGainAndProductLayout) {
  /* Rows [1 2 3], [4 5 6], [7 8 10] stored column-major. */
  const double K[9] = {1.0, 4.0, 7.0, 2.0, 5.0, 8.0, 3.0, 6.0, 10.0};
  const double u[3] = {1.0, 10.0, 100.0};
  double y[3];
  taluvo_matgain3(K, u, y);
  EXPECT_EQ(321.0, y[0]);
  EXPECT_EQ(654.0, y[1]);
  EXPECT_EQ(1087.0, y[2]);
  /* 5 x 5 times 5 x 3, as in the allocation matrix. */
  double A5[25], C[15], Y[15];
  for (int k = 0; k < 25; k++) A5[k] = (double)(k % 7) - 3.0;
  for (int k = 0; k < 15; k++) C[k] = (double)(k * k % 11);
  taluvo_matmul(A5, 5, 5, C, 3, Y);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 5; k++) s += A5[i + 5 * k] * C[k + 5 * j];
      EXPECT_EQ(s, Y[i + 5 * j]) << i << "," << j;
    }
}

TEST_F(BlocksTest, MatrixInverseThroughTheSharedWorkAreas) {
  auto dw = std::make_unique<D_Work_Taluvo>();
  std::memset(dw.get(), 0, sizeof(D_Work_Taluvo));
  for (int k = 0; k < 3; k++) dw->Inverse_DWORK4[4 * k] = 1.0;
  /* A mass matrix with coupling between sway and yaw. */
  const double M[9] = {19.0, 0.0, 0.0, 0.0, 35.0, -0.4, 0.0, -0.4, 2.0};
  double inv[9];
  taluvo_matrix_inverse(*dw, inv, M, dw->Inverse_DWORK4, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += M[i + 3 * k] * inv[k + 3 * j];
      EXPECT_NEAR(i == j ? 1.0 : 0.0, s, 1e-15);
    }
  EXPECT_EQ(1.0 / 19.0, inv[0]);
  /* The identity is only read; the work areas beyond 3 x 3 are untouched. */
  EXPECT_EQ(1.0, dw->Inverse_DWORK4[8]);
  for (int k = 9; k < 25; k++) EXPECT_EQ(0.0, dw->K_e1_DWORK1[k]);
  /* 5 x 5 thrust coefficients diag(g) give diag(1 / g). */
  double Ke[25] = {0.0}, Ki[25];
  for (int k = 0; k < 5; k++) {
    Ke[6 * k] = (k == 2) ? 2.0 : 1.0;
    dw->K_e1_DWORK4[6 * k] = 1.0;
  }
  taluvo_matrix_inverse(*dw, Ki, Ke, dw->K_e1_DWORK4, 5);
  EXPECT_EQ(0.5, Ki[12]);
  EXPECT_EQ(1.0, Ki[0]);
  EXPECT_EQ(0.0, Ki[1]);
  /* A singular matrix: non-finite entries, no report. */
  const double S[9] = {1.0, 2.0, 0.0, 2.0, 4.0, 0.0, 0.0, 0.0, 1.0};
  taluvo_matrix_inverse(*dw, inv, S, dw->Inverse_DWORK4, 3);
  bool nonfinite = false;
  for (double e : inv) nonfinite = nonfinite || !std::isfinite(e);
  EXPECT_TRUE(nonfinite);
}

}  // namespace
