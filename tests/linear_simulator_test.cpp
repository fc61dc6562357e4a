/* The linear vessel simulator: integration against a plain third-order
   reference, the bow-thruster rate limiter, enabling, disabling and the
   integrators' reset. */
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "scenario.h"

using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Commands = std::array<double, 5>;

/* The simulator's equations with the default parameters, written out:
   M nu' = tau - D nu, eta' = R(psi) nu, tau from the thrust configuration,
   integrated by the Bogacki-Shampine third-order formula with h = 0.1. */
struct PlainVessel {
  double M[3][3] = {{16.1, 0.0, 0.0}, {0.0, 24.1, 14.1 * 0.03}, {0.0, 14.1 * 0.03, 2.76}};
  double D[3][3] = {{0.72253, 0.0, 0.0}, {0.0, 0.889656, 7.25}, {0.0, -0.0313, 1.9}};
  double Minv[3][3];
  double s[6] = {0, 0, 0, 0, 0, 0}; /* u, v, r, x, y, psi */
  double bt_cmd = 0.0;              /* rate-limited bow-thruster command */

  PlainVessel() {
    /* inverse by the adjugate */
    const double(&m)[3][3] = M;
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        Minv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
      }
  }

  static void tau_of(const Commands &u, double u5, double tau[3]) {
    tau[0] = u[0] + u[2];
    tau[1] = u[1] + u[3] + u5;
    tau[2] = 0.055 * u[0] - 0.425 * u[1] - 0.055 * u[2] - 0.425 * u[3] + 0.425 * u5;
  }

  void f(const double x[6], const double tau[3], double dx[6]) const {
    double a[3];
    for (int i = 0; i < 3; i++) a[i] = tau[i] - (D[i][0] * x[0] + D[i][1] * x[1] + D[i][2] * x[2]);
    for (int i = 0; i < 3; i++) dx[i] = Minv[i][0] * a[0] + Minv[i][1] * a[1] + Minv[i][2] * a[2];
    const double c = std::cos(x[5]), sn = std::sin(x[5]);
    dx[3] = c * x[0] - sn * x[1];
    dx[4] = sn * x[0] + c * x[1];
    dx[5] = x[2];
  }

  /* One step of 0.1 s; the bow-thruster command moves toward u[4] by at
     most bt * 0.1 first and stays constant through the step. */
  void step(const Commands &u, double bt) {
    const double lim = bt * 0.1;
    double d = u[4] - bt_cmd;
    if (d > lim) d = lim;
    if (d < -lim) d = -lim;
    bt_cmd += d;
    double tau[3];
    tau_of(u, bt_cmd, tau);
    const double h = 0.1;
    double k1[6], k2[6], k3[6], y[6];
    f(s, tau, k1);
    for (int i = 0; i < 6; i++) y[i] = s[i] + 0.5 * h * k1[i];
    f(y, tau, k2);
    for (int i = 0; i < 6; i++) y[i] = s[i] + 0.75 * h * k2[i];
    f(y, tau, k3);
    for (int i = 0; i < 6; i++)
      s[i] += h * (2.0 / 9.0 * k1[i] + 1.0 / 3.0 * k2[i] + 4.0 / 9.0 * k3[i]);
  }
};

void expect_rel(double actual, double expected, double tol, const char *what, int i) {
  EXPECT_LE(std::fabs(actual - expected), tol * std::fabs(expected))
      << what << "[" << i << "] = " << actual << ", reference " << expected;
}

}  // namespace

class LinearSimulatorTest : public ScenarioTest {
 protected:
  ModelHarness model_;

  /* The plant commands, set through the panel mode of the control switch
     and written into the simulator's inputs directly as well (the same
     values: all within the switch's saturation). */
  void command(const Commands &u, double bt) {
    Parameters_Taluvo &p = model_.params();
    p.ControlMode_Value = 0.0;
    p.u1_Value = u[0];
    p.u2_Value = u[1];
    p.u3_Value = u[2];
    p.u4_Value = u[3];
    p.u5_Value = u[4];
    p.LabVIEW_BT_Power_Value = bt;
    Taluvo_B.u_1plant = u[0];
    Taluvo_B.u_2plant = u[1];
    Taluvo_B.u_3plant = u[2];
    Taluvo_B.u_4plant = u[3];
    Taluvo_B.u_5plant = u[4];
    Taluvo_B.BTpowerlmit = bt;
  }

  static std::array<double, 6> states() {
    return {Taluvo_X.Integrator_CSTATE_a[0], Taluvo_X.Integrator_CSTATE_a[1],
            Taluvo_X.Integrator_CSTATE_a[2], Taluvo_X.Integrator1_CSTATE[0],
            Taluvo_X.Integrator1_CSTATE[1],  Taluvo_X.Integrator1_CSTATE[2]};
  }
  static std::array<double, 6> outputs() {
    return {Taluvo_B.nu_surge_hil,  Taluvo_B.nu_sway_hil,  Taluvo_B.nu_yaw_hil,
            Taluvo_B.eta_surge_hil, Taluvo_B.eta_sway_hil, Taluvo_B.eta_yaw_hil};
  }
};

TEST_F(LinearSimulatorTest, MatchesPlainThirdOrderIntegration) {
  model_.start();
  const Commands u = {0.6, -0.3, 0.4, 0.2, 0.35};
  const double bt = 1.0;
  command(u, bt);
  PlainVessel ref;
  int done = 0;
  for (int checkpoint : {1, 10, 100}) {
    for (; done < checkpoint; done++) {
      model_.step();
      ref.step(u, bt);
    }
    const auto x = states();
    for (int i = 0; i < 6; i++) expect_rel(x[i], ref.s[i], 1e-12, "state after step", checkpoint);
  }
  /* The next major output shows the states through the output gains. */
  MdlOutputs(0);
  const auto y = outputs();
  for (int i = 0; i < 6; i++) expect_rel(y[i], ref.s[i], 1e-12, "output", i);
}

TEST_F(LinearSimulatorTest, RestStaysExactlyAtRestAndOneCommandGivesItsForce) {
  model_.start();
  command({0, 0, 0, 0, 0}, 0.0);
  model_.steps(50);
  for (double v : states()) EXPECT_EQ(v, 0.0);
  for (double v : outputs()) EXPECT_EQ(v, 0.0);

  command({1, 0, 0, 0, 0}, 0.0);
  MdlOutputs(0);
  MdlUpdate(0);
  EXPECT_EQ(Taluvo_B.tau_surge_hil, 1.0);
  EXPECT_EQ(Taluvo_B.tau_sway_hil, 0.0);
  EXPECT_EQ(Taluvo_B.tau_yaw_hil, 0.055);
  /* The state derivative at rest is M^-1 tau. */
  const double *f0 = Taluvo_M->ModelData.odeF[0];
  const double *Minv = Taluvo_B.Inverse;
  for (int i = 0; i < 3; i++) {
    double expect = 0.0;
    expect += Minv[i] * 1.0;
    expect += Minv[i + 3] * 0.0;
    expect += Minv[i + 6] * 0.055;
    EXPECT_EQ(f0[4 + i], expect);
  }
  EXPECT_DOUBLE_EQ(Minv[0], 1.0 / 16.1);
}

struct RampCase {
  const char *name;
  double bt;
  double target;
  double per_step; /* signed change per step until the target */
  int steps_to_target;
};

void PrintTo(const RampCase &c, std::ostream *os) { *os << c.name; }

class RateLimiterTest : public LinearSimulatorTest,
                        public ::testing::WithParamInterface<RampCase> {};

TEST_P(RateLimiterTest, MovesFromTheLastMajorStepByTheLimitTimesTheStep) {
  const RampCase &c = GetParam();
  model_.start();
  command({0, 0, 0, 0, c.target}, c.bt);
  for (int n = 1; n <= 30; n++) {
    model_.step();
    const double expect = (n >= c.steps_to_target) ? c.target : n * c.per_step;
    EXPECT_NEAR(Taluvo_DWork.DelayInput2_DSTATE, expect, 1e-12) << "step " << n;
    EXPECT_EQ(Taluvo_B.Gainu_5, Taluvo_DWork.DelayInput2_DSTATE);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, RateLimiterTest,
                         ::testing::Values(RampCase{"Rise", 0.5, 1.0, 0.05, 20},
                                           RampCase{"Fall", 1.0, -0.7, -0.1, 7},
                                           RampCase{"ZeroLimit", 0.0, 1.0, 0.0, 1000},
                                           /* crossed limits: the rise limit (-0.05) wins */
                                           RampCase{"NegativeLimit", -0.5, 1.0, -0.05, 1000}),
                         [](const ::testing::TestParamInfo<RampCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(LinearSimulatorTest, RateLimiterStopsAtItsCommandAndFallsBackAtTheSameRate) {
  model_.start();
  command({0, 0, 0, 0, 1.0}, 0.5);
  model_.steps(25);
  EXPECT_EQ(Taluvo_DWork.DelayInput2_DSTATE, 1.0);
  command({0, 0, 0, 0, 0.0}, 0.5);
  model_.steps(4);
  EXPECT_NEAR(Taluvo_DWork.DelayInput2_DSTATE, 0.8, 1e-12);
  EXPECT_NEAR(Taluvo_B.Yk1, 0.85, 1e-12);
}

/* Enabling values that disable (NaN included). */
class DisableTest : public LinearSimulatorTest, public ::testing::WithParamInterface<double> {};
/* Reset values that hold the states (NaN counts as non-zero). */
class ResetTest : public LinearSimulatorTest, public ::testing::WithParamInterface<double> {};

TEST_P(DisableTest, FreezesAndReenableReloads) {
  {
    const double off = GetParam();
    model_.start();
    Parameters_Taluvo &p = model_.params();
    command({0.5, 0.2, 0.5, -0.2, 0.8}, 0.5);
    model_.steps(12);
    ASSERT_NE(Taluvo_X.Integrator1_CSTATE[0], 0.0);

    p.EnableLinearSimulator_Value = off;
    MdlOutputs(0);
    EXPECT_EQ(Taluvo_DWork.LinearSimulator_MODE, 0);
    MdlUpdate(0);
    const auto x = states();
    const auto y = outputs();
    const double dstate = Taluvo_DWork.DelayInput2_DSTATE;
    const double tau = Taluvo_B.tau_yaw_hil;
    const double acc = Taluvo_B.Product2_i[1];
    command({-0.5, 0.9, 0.1, 0.3, -1.0}, 1.0);
    model_.steps(10);
    EXPECT_EQ(states(), x);
    EXPECT_EQ(outputs(), y);
    EXPECT_EQ(Taluvo_DWork.DelayInput2_DSTATE, dstate);
    EXPECT_EQ(Taluvo_B.tau_yaw_hil, tau);
    EXPECT_EQ(Taluvo_B.Product2_i[1], acc);

    /* Re-enabled with new initial conditions: the same major output loads
       them and restarts the rate limiter from its initial value. */
    p.u_0_Value = 0.25;
    p.v_0_Value = -0.1;
    p.r_0_Value = 0.05;
    p.x_0_Value = 1.5;
    p.y_0_Value = -2.0;
    p.psi_0_Value = 0.7;
    p.DelayInput2_X0 = 0.3;
    p.EnableLinearSimulator_Value = 1.0;
    MdlOutputs(0);
    EXPECT_EQ(Taluvo_DWork.LinearSimulator_MODE, 2);
    const std::array<double, 6> ic = {0.25, -0.1, 0.05, 1.5, -2.0, 0.7};
    EXPECT_EQ(states(), ic);
    EXPECT_EQ(outputs(), ic);
    EXPECT_EQ(Taluvo_DWork.DelayInput2_DSTATE, 0.3);
    EXPECT_EQ(Taluvo_B.Yk1, 0.3);
    MdlUpdate(0);
    /* From 0.3 toward -1.0 at 0.1 per step. */
    EXPECT_NEAR(Taluvo_DWork.DelayInput2_DSTATE, 0.2, 1e-15);
  }
}

TEST_F(LinearSimulatorTest, NanBowThrusterCommandStaysUntilReenabled) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  command({0, 0, 0, 0, kNaN}, 0.5);
  model_.step();
  EXPECT_TRUE(std::isnan(Taluvo_DWork.DelayInput2_DSTATE));
  command({0, 0, 0, 0, 0.0}, 0.5);
  model_.steps(3);
  EXPECT_TRUE(std::isnan(Taluvo_DWork.DelayInput2_DSTATE));
  p.EnableLinearSimulator_Value = 0.0;
  model_.step();
  p.EnableLinearSimulator_Value = 1.0;
  model_.step();
  EXPECT_EQ(Taluvo_DWork.DelayInput2_DSTATE, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Values, DisableTest, ::testing::Values(0.0, -1.0, kNaN));

TEST_P(ResetTest, HoldsTheInitialConditions) {
  {
    const double reset = GetParam();
    model_.start();
    Parameters_Taluvo &p = model_.params();
    p.u_0_Value = 0.1;
    p.r_0_Value = -0.02;
    p.x_0_Value = 0.5;
    p.psi_0_Value = -1.2;
    const std::array<double, 6> ic = {0.1, 0.0, -0.02, 0.5, 0.0, -1.2};
    const Commands u = {0.7, 0.1, 0.7, 0.1, 0.0};
    command(u, 0.5);
    model_.steps(5);
    ASSERT_NE(states(), ic);

    p.ResetLinearSimulatorintegrator_ = reset;
    for (int n = 0; n < 8; n++) {
      model_.step();
      EXPECT_EQ(states(), ic) << "step " << n;
      EXPECT_EQ(outputs(), ic) << "step " << n;
    }

    /* Back to 0: motion starts again from the initial conditions. */
    p.ResetLinearSimulatorintegrator_ = 0.0;
    PlainVessel ref;
    for (int i = 0; i < 6; i++) ref.s[i] = ic[i];
    for (int n = 0; n < 10; n++) {
      model_.step();
      ref.step(u, 0.5);
    }
    const auto x = states();
    for (int i = 0; i < 6; i++) expect_rel(x[i], ref.s[i], 1e-12, "state", i);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, ResetTest, ::testing::Values(1.0, -0.5, kNaN));

TEST_F(LinearSimulatorTest, HeadingIsNotWrapped) {
  model_.start();
  model_.params().r_0_Value = 3.0;
  command({0, 0, 0, 0, 0}, 0.0);
  model_.steps(100);
  MdlOutputs(0);
  EXPECT_GT(Taluvo_B.eta_yaw_hil, std::numbers::pi);
  EXPECT_EQ(Taluvo_B.eta_yaw_hil, Taluvo_X.Integrator1_CSTATE[2]);
}

TEST_F(LinearSimulatorTest, PropellerAnglesForDisplay) {
  /* port from (x = u_2, y = u_1), starboard from (x = u_4, y = u_3) */
  struct Case {
    double u1, u2, port_deg, stbd_deg;
  } cases[] = {{1, 0, 90.0, 0.0}, {0, -1, 180.0, -90.0}, {0, 0, 0.0, 0.0}, {-1, 0, -90.0, 180.0}};
  model_.start();
  for (const Case &c : cases) {
    command({c.u1, c.u2, c.u2, c.u1, 0}, 0.0);
    model_.step();
    EXPECT_NEAR(Taluvo_B.VSP_angle_deg_port, c.port_deg, 1e-12) << c.u1 << "," << c.u2;
    EXPECT_NEAR(Taluvo_B.VSP_angle_deg_stbd, c.stbd_deg, 1e-12) << c.u1 << "," << c.u2;
  }
}

TEST_F(LinearSimulatorTest, SingularMassMatrixGivesNonFiniteStatesWithoutError) {
  model_.start();
  model_.params().X_udot_Value = 14.1; /* M_11 = 0 */
  command({1, 0, 0, 0, 0}, 0.0);
  model_.steps(2);
  EXPECT_FALSE(std::isfinite(Taluvo_X.Integrator_CSTATE_a[0]));
  EXPECT_EQ(Taluvo_error(), nullptr);
}

/* The host program is a POSIX program of the native build. */
#if !defined(_WIN32) && !defined(TALUVO_TEST_CROSS)

namespace {

/* Runs a shell command; returns its exit status and combined output. */
int run_command(const std::string &cmd, std::string *out) {
  out->clear();
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

/* The default closed loop (towing mode on the simulator) for ten minutes of
   model time through the host program, with the six simulator outputs that
   the navigation switch takes probed in every step. */
TEST_F(LinearSimulatorTest, DefaultClosedLoopRunsTenMinutesThroughTheHost) {
  const std::string host = TALUVO_TEST_HOST;
  ASSERT_FALSE(host.empty()) << "the native build has no host program";

  const std::filesystem::path out = std::filesystem::current_path() / "out";
  const std::filesystem::path probes = std::filesystem::current_path() / "probes.csv";
  std::string cmd = "'" + host + "' --library '" TALUVO_TEST_LIBRARY "' --out '" + out.string() +
                    "' --steps 6000 --probe-out '" + probes.string() + "'";
  for (const char *sig : {"eta_surge_hil", "eta_sway_hil", "eta_yaw_hil", "nu_surge_hil",
                          "nu_sway_hil", "nu_yaw_hil"})
    cmd += std::string(" --probe 'Plants/Linear Simulator/") + sig + ":1'";
  std::string log;
  ASSERT_EQ(run_command(cmd, &log), 0) << log;
  for (const char *name : {"Vimra_data_eta_w.mat", "Vimra_data_reg_error.mat", "Vimra_data.mat",
                           "theta.mat", "guidance_saved.mat"}) {
    EXPECT_TRUE(std::filesystem::exists(out / name)) << name << "\n" << log;
  }

  /* One row per step (after the header): the time and six finite values. */
  FILE *f = std::fopen(probes.string().c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[4096];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  int rows = 0;
  bool finite = true;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    double v[7];
    const int n = std::sscanf(line, "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6]);
    ASSERT_EQ(n, 7) << "row " << rows << ": " << line;
    for (double x : v) finite = finite && std::isfinite(x);
    rows++;
  }
  std::fclose(f);
  EXPECT_EQ(rows, 6000);
  EXPECT_TRUE(finite);
}

#endif
