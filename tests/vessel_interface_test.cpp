/* Control switch, plant gains and the vessel's actuator interface with its
   seven host outputs, driven through the model. */
#include <array>
#include <cmath>

#include "component_records.h"
#include "scenario.h"

using taluvo_test::ComponentTest;
using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

using Out7 = std::array<double, 7>;
const double kNaN = __builtin_nan("");
const double kInf = __builtin_inf();

/* The seven host outputs in the host's order. */
Out7 host_outputs() {
  const BlockIO_Taluvo &b = Taluvo_B;
  return {b.Switch2_l, b.Servo1, b.Servo2, b.Servo3, b.Servo4, b.VSPSPort, b.VSPSStarboard};
}

/* Default servo tables by rows (X = -1, 0, 1), each row Y = -1, 0, 1. */
const double kServo[4][3][3] = {
    {{0.06, 0.06, 0.06}, {0.0495363, 0.052446, 0.0541518}, {0.043301, 0.043301, 0.043301}},
    {{0.0386088, 0.0459941, 0.057}, {0.0386088, 0.0477243, 0.057}, {0.0386088, 0.0500953, 0.057}},
    {{0.0640809, 0.0539629, 0.0442664},
     {0.0640809, 0.0541315, 0.0442664},
     {0.0640809, 0.0556492, 0.0442664}},
    {{0.0602867, 0.0602867, 0.0602867},
     {0.0470489, 0.049747, 0.0526138},
     {0.0403879, 0.0403879, 0.0403879}},
};

/* Bilinear on the grid {-1, 0, 1}^2, the edge cells extended. */
double servo(int n, double x, double y) {
  const int i = x > 0.0 ? 1 : 0;
  const int j = y > 0.0 ? 1 : 0;
  const double fx = x - (i - 1), fy = y - (j - 1);
  const double(*z)[3] = kServo[n];
  const double a = z[i][j] + (z[i + 1][j] - z[i][j]) * fx;
  const double c = z[i][j + 1] + (z[i + 1][j + 1] - z[i][j + 1]) * fx;
  return a + (c - a) * fy;
}

/* Host outputs for plant commands u1..u5, power limit L and speed V with the
   default interface parameters. */
Out7 expected_outputs(const double u[5], double L, double V) {
  const double add = 0.05 + 0.04 * u[4];
  const double up = 0.05 + 0.02 * L, lo = 0.05 - 0.02 * L;
  const double bt = add > up ? up : (add < lo ? lo : add);
  const double s = V > 0 ? 1.0 : (V < 0 ? -1.0 : 0.0);
  const double px = -u[1] * s, py = -u[0] * s, sx = u[3] * s, sy = u[2] * s;
  const double speed = 0.05 - 0.02 * V;
  return {bt, servo(0, px, py), servo(1, px, py), servo(2, sx, sy), servo(3, sx, sy), speed, speed};
}

void expect_near(const Out7 &got, const Out7 &want, double tol) {
  for (int k = 0; k < 7; k++) EXPECT_NEAR(got[k], want[k], tol) << "host output " << k;
}

}  // namespace

class VesselInterfaceTest : public ScenarioTest {
 protected:
  /* Mode 3.5 selects the DP channels while DP control stays disabled, so
     the held DP outputs written here are what the switch passes on. */
  void dp_channels(const double u[5], double L, double V) {
    for (int k = 0; k < 5; k++) Taluvo_B.Saturation_f[k] = u[k];
    Taluvo_B.BT_power_limit = L;
    Taluvo_B.VSP_speeds = V;
  }
  ModelHarness model_;
};

/* The mode selects the source of all seven channels, by its truncation;
   anything that is not 0..3 after truncation (NaN, infinities, beyond the
   32-bit range) selects the towing channels. */
TEST_F(VesselInterfaceTest, ModeMappingAtTheControlSwitch) {
  model_.construct();
  Parameters_Taluvo &p = model_.params();
  const double y0[7] = {0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17};
  for (int k = 0; k < 7; k++) p.Thruster_Command_DP_Y0[k] = y0[k];
  MdlStart();
  p.LabVIEW_BT_Power_Value = 0.21;
  p.LabVIEW_VSP_Speed_Value = 0.22;
  p.BT_power_limit_Value = 0.31;
  p.VSP_speeds_Value = 0.32;
  p.L2_Value = 0.3;
  p.u1_Value = 0.41;
  p.u5_Value = -0.45;

  enum Source { PANEL, PAD, JOYSTICK, DP, TOWING };
  const struct {
    double mode;
    Source src;
  } cases[] = {{0.0, PANEL},
               {0.7, PANEL},
               {-0.7, PANEL},
               {1.0, PAD},
               {1.2, PAD},
               {2.0, JOYSTICK},
               {2.9, JOYSTICK},
               {3.5, DP},
               {3.0, DP},
               {-1.0, TOWING},
               {4.0, TOWING},
               {7.0, TOWING},
               {1e12, TOWING},
               {kNaN, TOWING},
               {kInf, TOWING},
               {-kInf, TOWING},
               {4294967298.0, TOWING},
               {-4294967296.0, TOWING},
               {2147483647.5, TOWING},
               {-2147483648.5, TOWING}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    p.ControlMode_Value = c.mode;
    model_.step();
    const BlockIO_Taluvo &b = Taluvo_B;
    const double *cs = b.ControlSwitch;
    double want[7];
    switch (c.src) {
      case PANEL:
      case PAD:
      case JOYSTICK: {
        const double panel[5] = {b.Panelu_1, b.Panelu_2, b.Panelu_3, b.Panelu_4, b.Panelu_5};
        const double pad[5] = {b.PS3u_1, b.PS3u_2, b.PS3u_3, b.PS3u_4, b.PS3u_5};
        const double joy[5] = {b.Joysticku_1, b.Joysticku_2, b.Joysticku_3, b.Joysticku_4,
                               b.Joysticku_5};
        const double *src = c.src == PANEL ? panel : (c.src == PAD ? pad : joy);
        for (int k = 0; k < 5; k++) want[k] = src[k];
        want[5] = 0.21;
        want[6] = 0.22;
        break;
      }
      case DP:
        for (int k = 0; k < 5; k++) want[k] = b.Saturation_f[k];
        want[5] = b.BT_power_limit;
        want[6] = b.VSP_speeds;
        break;
      case TOWING:
        for (int k = 0; k < 5; k++) want[k] = b.Saturation_o[k];
        want[5] = 0.31;
        want[6] = 0.32;
        break;
    }
    for (int k = 0; k < 7; k++) EXPECT_EQ(cs[k], want[k]) << "channel " << k;
    if (c.mode == 3.5) {
      /* DP control has not run yet: its initial output is held. */
      for (int k = 0; k < 7; k++) EXPECT_EQ(cs[k], y0[k]) << "channel " << k;
    }
  }
}

/* The control switch on records of its own: the sources it reads are set
   here. */
class ControlSwitchTest : public ComponentTest {};

/* The same mapping with distinct values in every source, at the switch
   itself. */
TEST_F(ControlSwitchTest, RoutesEveryChannelOfTheSelectedSource) {
  BlockIO_Taluvo &b = r().B;
  double *panel[5] = {&b.Panelu_1, &b.Panelu_2, &b.Panelu_3, &b.Panelu_4, &b.Panelu_5};
  double *pad[5] = {&b.PS3u_1, &b.PS3u_2, &b.PS3u_3, &b.PS3u_4, &b.PS3u_5};
  double *joy[5] = {&b.Joysticku_1, &b.Joysticku_2, &b.Joysticku_3, &b.Joysticku_4, &b.Joysticku_5};
  for (int k = 0; k < 5; k++) {
    *panel[k] = 0.01 + 0.01 * k;
    *pad[k] = 0.11 + 0.01 * k;
    *joy[k] = 0.21 + 0.01 * k;
    b.Saturation_f[k] = 0.31 + 0.01 * k;
    b.Saturation_o[k] = 0.41 + 0.01 * k;
  }
  b.BT_power_limit = 0.36;
  b.VSP_speeds = 0.37;
  Parameters_Taluvo &p = r().P;
  p.LabVIEW_BT_Power_Value = 0.06;
  p.LabVIEW_VSP_Speed_Value = 0.07;
  p.BT_power_limit_Value = 0.46;
  p.VSP_speeds_Value = 0.47;
  const double modes[] = {0.5, 1.5, 2.5, 3.5, 4.0};
  for (int m = 0; m < 5; m++) {
    p.ControlMode_Value = modes[m];
    Taluvo_control_switch_output(r().context());
    const double base = 0.01 + 0.1 * m;
    for (int k = 0; k < 5; k++) EXPECT_DOUBLE_EQ(b.ControlSwitch[k], base + 0.01 * k) << m;
    const double aux5 = m < 3 ? 0.06 : base + 0.05;
    EXPECT_DOUBLE_EQ(b.ControlSwitch[5], aux5) << m;
    EXPECT_DOUBLE_EQ(b.ControlSwitch[6], aux5 + 0.01) << m;
  }
}

/* Default towing mode: the switch passes the maneuvering channels with
   0.5 and 0.4. */
TEST_F(VesselInterfaceTest, DefaultModePassesTheTowingChannels) {
  model_.start();
  model_.step();
  EXPECT_EQ(Taluvo_B.BTpowerlmit, 0.5);
  EXPECT_EQ(Taluvo_B.VSPspeed, 0.4);
  for (int k = 0; k < 5; k++) EXPECT_EQ(Taluvo_B.ControlSwitch[k], Taluvo_B.Saturation_o[k]);
}

TEST_F(VesselInterfaceTest, SaturationAndPlantGains) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.ControlMode_Value = 3.5;
  p.u_1plant_Gain = 2.0;
  p.u_4plant_Gain = -3.0;
  p.BTpowerlmit_Gain = 0.5;
  p.VSPspeed_Gain = -1.0;
  const double u[5] = {2.0, -3.0, 0.5, kNaN, 1.0};
  dp_channels(u, -5.0, 0.4);
  model_.step();
  const double sat[7] = {1.0, -1.0, 0.5, kNaN, 1.0, -1.0, 0.4};
  for (int k = 0; k < 7; k++) {
    if (std::isnan(sat[k])) {
      EXPECT_TRUE(std::isnan(Taluvo_B.Saturation_c[k])) << k;
    } else {
      EXPECT_EQ(Taluvo_B.Saturation_c[k], sat[k]) << k;
    }
  }
  EXPECT_EQ(Taluvo_B.u_1plant, 2.0);
  EXPECT_EQ(Taluvo_B.u_2plant, -1.0);
  EXPECT_EQ(Taluvo_B.u_3plant, 0.5);
  EXPECT_TRUE(std::isnan(Taluvo_B.u_4plant));
  EXPECT_EQ(Taluvo_B.u_5plant, 1.0);
  EXPECT_EQ(Taluvo_B.BTpowerlmit, -0.5);
  EXPECT_EQ(Taluvo_B.VSPspeed, -0.4);
}

/* Interface disabled (the default): the host outputs stay 0.0 whatever
   the mode and the commands. */
TEST_F(VesselInterfaceTest, HostOutputsStayZeroWhileDisabledFromTheStart) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.LabVIEW_BT_Power_Value = 0.5;
  p.LabVIEW_VSP_Speed_Value = 0.4;
  p.L2_Value = 1.0;
  const double modes[] = {0.0, 1.0, 2.0, 3.5, 4.0};
  const double u[5] = {0.3, -0.2, 0.1, 0.4, 0.5};
  for (double m : modes) {
    p.ControlMode_Value = m;
    dp_channels(u, 0.5, -0.4);
    model_.steps(2);
    EXPECT_EQ(host_outputs(), (Out7{0, 0, 0, 0, 0, 0, 0})) << m;
    EXPECT_EQ(Taluvo_B.Sign, 0.0);
    EXPECT_EQ(Taluvo_B.tau_vimra[0], 0.0);
  }
  EXPECT_EQ(Taluvo_DWork.Vimra_MODE, 0);
}

/* Interface enabled: the seven outputs per mode. */
TEST_F(VesselInterfaceTest, HostOutputsPerMode) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.EnableVimra_Value = 1.0;

  /* Panel and game pad with the default power and speed (0): both bounds
     0.05, Sign 0, the servos at their centre entries. */
  for (double m : {0.0, 1.0}) {
    SCOPED_TRACE(m);
    p.ControlMode_Value = m;
    model_.step();
    const Out7 got = host_outputs();
    EXPECT_DOUBLE_EQ(got[0], 0.05);
    EXPECT_DOUBLE_EQ(got[1], 0.052446);
    EXPECT_DOUBLE_EQ(got[2], 0.0477243);
    EXPECT_DOUBLE_EQ(got[3], 0.0541315);
    EXPECT_DOUBLE_EQ(got[4], 0.049747);
    EXPECT_DOUBLE_EQ(got[5], 0.05);
    EXPECT_DOUBLE_EQ(got[6], 0.05);
  }

  /* Joystick, pure yaw demand with sticks centred: u_5 saturates at 1, so
     the bow thruster sits at its upper bound 0.05 + 0.02 * 0.5. */
  p.ControlMode_Value = 2.0;
  p.JS_L_Y_Value = p.JS_L_X_Value = p.JS_R_Y_Value = p.JS_R_X_Value = 0.0;
  p.L2_Value = 1.0;
  p.LabVIEW_BT_Power_Value = 0.5;
  p.LabVIEW_VSP_Speed_Value = 0.4;
  model_.step();
  {
    const double u[5] = {Taluvo_B.u_1plant, Taluvo_B.u_2plant, Taluvo_B.u_3plant, Taluvo_B.u_4plant,
                         Taluvo_B.u_5plant};
    EXPECT_EQ(u[4], 1.0);
    EXPECT_NE(u[0], 0.0);
    expect_near(host_outputs(), expected_outputs(u, 0.5, 0.4), 1e-15);
    EXPECT_DOUBLE_EQ(Taluvo_B.Switch2_l, 0.06);
    EXPECT_DOUBLE_EQ(Taluvo_B.VSPSPort, 0.05 - 0.02 * 0.4);
  }

  /* DP channel: the bow thruster against the power limit 0.5, and the
     propellers with a negative speed (mirrored servo inputs). */
  p.ControlMode_Value = 3.5;
  const struct { double u5, bt; } bow[] = {{0.0, 0.05}, {0.1, 0.054}, {1.0, 0.06}, {-1.0, 0.04}};
  for (const auto &c : bow) {
    SCOPED_TRACE(c.u5);
    const double u[5] = {0.6, 0.8, -0.3, 0.2, c.u5};
    dp_channels(u, 0.5, -0.4);
    model_.step();
    EXPECT_DOUBLE_EQ(Taluvo_B.Switch2_l, c.bt);
    expect_near(host_outputs(), expected_outputs(u, 0.5, -0.4), 1e-15);
    EXPECT_EQ(Taluvo_B.Sign, -1.0);
    EXPECT_DOUBLE_EQ(Taluvo_B.VSPSStarboard, 0.05 + 0.02 * 0.4);
  }

  /* Towing (default channels): 0.5 and 0.4 from the maneuvering
     controller's parameters. */
  p.ControlMode_Value = 4.0;
  model_.step();
  const double u[5] = {Taluvo_B.u_1plant, Taluvo_B.u_2plant, Taluvo_B.u_3plant, Taluvo_B.u_4plant,
                       Taluvo_B.u_5plant};
  expect_near(host_outputs(), expected_outputs(u, 0.5, 0.4), 1e-15);
}

TEST_F(VesselInterfaceTest, KnownServoValuesAndExtrapolation) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.EnableVimra_Value = 1.0;
  p.ControlMode_Value = 3.5;
  const double port[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
  dp_channels(port, 0.5, 0.4);
  model_.step();
  EXPECT_EQ(Taluvo_B.PortVPS_X_a, 0.0);
  EXPECT_TRUE(std::signbit(Taluvo_B.PortVPS_X_a));
  EXPECT_EQ(Taluvo_B.PortVSP_Y_a, -1.0);
  EXPECT_DOUBLE_EQ(Taluvo_B.Servo1, 0.0495363);
  EXPECT_DOUBLE_EQ(Taluvo_B.Servo2, 0.0386088);

  /* A plant gain of 2 gives a servo input of 2: not clipped, the slope of
     the table between X = 0 and X = 1 continues. */
  p.u_2plant_Gain = 2.0;
  const double sway[5] = {0.0, 1.0, 0.0, 0.0, 0.0};
  dp_channels(sway, 0.5, -0.4);
  model_.step();
  EXPECT_EQ(Taluvo_B.PortVPS_X_a, 2.0);
  EXPECT_DOUBLE_EQ(Taluvo_B.Servo1, 0.043301 + (0.043301 - 0.052446));
}

/* Monitoring signals: the bow thruster's parts, the polar form and the
   represented force. */
TEST_F(VesselInterfaceTest, MonitoringSignals) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.EnableVimra_Value = 1.0;
  p.ControlMode_Value = 3.5;
  const double u[5] = {0.6, 0.8, -0.3, 0.4, -0.3};
  dp_channels(u, 0.5, 0.4);
  model_.step();
  const BlockIO_Taluvo &b = Taluvo_B;
  EXPECT_EQ(b.Switch2_f, -0.3); /* negative part within [-L, 0] */
  EXPECT_EQ(b.Switch2_o, 0.0);  /* positive part within [0, L] */
  EXPECT_EQ(b.Neg_d, -0.5);
  EXPECT_DOUBLE_EQ(b.xr_l, 1.0);
  EXPECT_DOUBLE_EQ(b.xtheta_b, std::atan2(-0.6, -0.8));
  EXPECT_DOUBLE_EQ(b.Gain_h, std::atan2(-0.6, -0.8) * 57.29577951308232);
  EXPECT_DOUBLE_EQ(b.xr_a, 0.5);
  EXPECT_DOUBLE_EQ(b.xtheta_al, std::atan2(-0.3, 0.4));
  const double tau[3] = {u[0] + u[2], u[1] + u[3] + u[4],
                         0.055 * u[0] - 0.425 * u[1] - 0.055 * u[2] - 0.425 * u[3] + 0.425 * u[4]};
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b.tau_vimra[i], tau[i], 1e-15) << i;
  for (int k = 0; k < 5; k++) EXPECT_EQ(b.TmpHiddenBufferAttau_vimraInport[k], u[k]);

  p.Vimratau_yaw_Gain = 2.0;
  p.GainK_e2_Vimra_Gain = 0.5;
  const double v[5] = {0.9, 0.3, 0.2, 0.4, 0.7};
  dp_channels(v, -0.5, 0.4); /* crossed bounds: the upper one wins */
  model_.step();
  EXPECT_DOUBLE_EQ(b.Switch2_l, 0.04);
  EXPECT_EQ(b.Switch2_f, 0.0);
  EXPECT_EQ(b.Switch2_o, -0.5);
  EXPECT_NEAR(b.tau_vimra[1], 0.5 * v[1] + v[3] + v[4], 1e-15);
  EXPECT_EQ(b.Vimratau_yaw, 2.0 * b.tau_vimra[2]);
}

TEST_F(VesselInterfaceTest, NaNCommandsReachTheOutputs) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.EnableVimra_Value = 1.0;
  p.ControlMode_Value = 3.5;
  const double u[5] = {0.1, 0.2, 0.3, 0.4, kNaN};
  dp_channels(u, 0.5, kNaN);
  model_.step();
  EXPECT_TRUE(std::isnan(Taluvo_B.Sign));
  for (double v : host_outputs()) EXPECT_TRUE(std::isnan(v));
}

/* Enabled, then disabled again: the outputs hold the values of the last
   enabled step; enabled once more they follow the commands again. */
TEST_F(VesselInterfaceTest, HostOutputsHoldAfterDisabling) {
  model_.start();
  Parameters_Taluvo &p = model_.params();
  p.EnableVimra_Value = 1.0;
  p.ControlMode_Value = 3.5;
  const double u[5] = {0.6, 0.8, -0.3, 0.2, 0.5};
  dp_channels(u, 0.5, 0.4);
  model_.step();
  const Out7 held = host_outputs();
  const double tau0 = Taluvo_B.tau_vimra[0];
  EXPECT_NE(held[0], 0.0);

  p.EnableVimra_Value = 0.0;
  const double w[5] = {-0.1, 0.2, 0.9, -0.7, -0.5};
  dp_channels(w, 0.2, -0.3);
  model_.steps(3);
  EXPECT_EQ(Taluvo_DWork.Vimra_MODE, 0);
  EXPECT_EQ(host_outputs(), held);
  EXPECT_EQ(Taluvo_B.tau_vimra[0], tau0);
  EXPECT_EQ(Taluvo_B.u_3plant, 0.9); /* the plant commands still follow */

  p.EnableVimra_Value = kNaN; /* NaN does not enable */
  model_.step();
  EXPECT_EQ(host_outputs(), held);

  p.EnableVimra_Value = 2.0;
  model_.step();
  expect_near(host_outputs(), expected_outputs(w, 0.2, -0.3), 1e-15);
}
