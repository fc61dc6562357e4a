/* Control switch, plant gains and the vessel's actuator interface
   ("Plants/Vimra", an enabled subsystem, on while "Plants/Enable Vimra" is
   above 0) with the seven host outputs. */
#include "allocation.h"
#include "blocks.h"
#include "rt_helpers.h"
#include "taluvo_components.h"

/* The control modes by the channel of the control switch they select; any
   other mode selects iceberg towing. */
enum : int32_T {
  TALUVO_MODE_PANEL = 0,
  TALUVO_MODE_GAMEPAD = 1,
  TALUVO_MODE_JOYSTICK = 2,
  TALUVO_MODE_DP = 3,
};

/* "Control Systems/Control Switch" and "Control Systems/Saturation",
   every evaluation. The mode is truncated toward zero; NaN, infinities and
   values beyond the 32-bit range select the default (towing) channels. */
void Taluvo_control_switch_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &p = c.P;
  BlockIO_Taluvo &b = c.B;
  real_T *y = b.ControlSwitch;
  const int32_T sel = taluvo_switch_case(p.ControlMode_Value);
  if (sel >= TALUVO_MODE_PANEL && sel <= TALUVO_MODE_JOYSTICK) {
    /* Panel, game pad, joystick: the manual power and speed. */
    const real_T manual[3][5] = {
        {b.Panelu_1, b.Panelu_2, b.Panelu_3, b.Panelu_4, b.Panelu_5},
        {b.PS3u_1, b.PS3u_2, b.PS3u_3, b.PS3u_4, b.PS3u_5},
        {b.Joysticku_1, b.Joysticku_2, b.Joysticku_3, b.Joysticku_4, b.Joysticku_5}};
    for (int k = 0; k < 5; k++) y[k] = manual[sel][k];
    y[5] = p.LabVIEW_BT_Power_Value;
    y[6] = p.LabVIEW_VSP_Speed_Value;
  } else if (sel == TALUVO_MODE_DP) {
    /* DP control's outputs, held while it is disabled. */
    for (int k = 0; k < 5; k++) y[k] = b.Saturation_f[k];
    y[5] = b.BT_power_limit;
    y[6] = b.VSP_speeds;
  } else {
    /* Towing: the maneuvering controller. */
    for (int k = 0; k < 5; k++) y[k] = b.Saturation_o[k];
    y[5] = p.BT_power_limit_Value;
    y[6] = p.VSP_speeds_Value;
  }
  taluvo_saturate_vec(b.Saturation_c, b.ControlSwitch, 7, p.Saturation_LowerSat_fh,
                      p.Saturation_UpperSat_m);
}

/* "Plants/u_1 plant" .. "u_5 plant", "BT power lmit", "VSP speed", every
   evaluation. */
void Taluvo_plant_gains_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &p = c.P;
  BlockIO_Taluvo &b = c.B;
  // The index is the contract with the switch: 0 to 4 are the five thruster commands, 5 the bow
  // thruster power, 6 the propeller speed. The switch must run earlier in the same evaluation, or
  // these gains scale the previous commands.
  b.u_1plant = p.u_1plant_Gain * b.Saturation_c[0];
  b.u_2plant = p.u_2plant_Gain * b.Saturation_c[1];
  b.u_3plant = p.u_3plant_Gain * b.Saturation_c[2];
  b.u_4plant = p.u_4plant_Gain * b.Saturation_c[3];
  b.u_5plant = p.u_5plant_Gain * b.Saturation_c[4];
  b.BTpowerlmit = p.BTpowerlmit_Gain * b.Saturation_c[5];
  b.VSPspeed = p.VSPspeed_Gain * b.Saturation_c[6];
}

/* The interface's own K_e and T_e ("Plants/Vimra/K_e", "Plants/Vimra/T_e"). */
static constinit const Taluvo_KeBlock vimra_K_e = {
    .value = {P_(K_e1_Vimra_Value), P_(K_e2_Vimra_Value), P_(K_e3_Vimra_Value),
              P_(K_e4_Vimra_Value), P_(K_e5_Vimra_Value)},
    .gain = {P_(GainK_e1_Vimra_Gain), P_(GainK_e2_Vimra_Gain), P_(GainK_e3_Vimra_Gain),
             P_(GainK_e4_Vimra_Gain), P_(GainK_e5_Vimra_Gain)},
    .offdiag = P_(Constant_Value_o),
    .coef = {B_(GainK_e1_Vimra), B_(GainK_e2_Vimra), B_(GainK_e3_Vimra), B_(GainK_e4_Vimra),
             B_(GainK_e5_Vimra)},
    .matrix = B_(ThrusterGainmatrix_l),
};

// l_x1, l_y2 and l_x2 each bind a value, a gain and a block output, whereas l_y1 and l_x3 bind a
// parameter alone. The matrix lands in x5_df, which vimra_tau reads.
static constinit const Taluvo_TeBlock vimra_T_e = {
    .T_e11 = P_(T_e11_Value_i),
    .T_e21 = P_(T_e21_Value_p),
    .l_y1 = P_(l_y1_Value_a),
    .T_e12 = P_(T_e12_Value_o),
    .T_e22 = P_(T_e22_Value_pn),
    .l_x1_value = P_(l_x1_Value_j),
    .l_x1_gain = P_(l_x1_Gain_f),
    .T_e13 = P_(T_e13_Value_l),
    .T_e23 = P_(T_e23_Value_c),
    .l_y2_value = P_(l_y2_Value_g),
    .l_y2_gain = P_(l_y2_Gain_c),
    .T_e14 = P_(T_e14_Value_g),
    .T_e24 = P_(T_e24_Value_i),
    .l_x2_value = P_(l_x2_Value_f),
    .l_x2_gain = P_(l_x2_Gain_j),
    .T_e15 = P_(T_e15_Value_c),
    .T_e25 = P_(T_e25_Value_jq),
    .l_x3 = P_(l_x3_Value_m),
    .l_x1 = B_(l_x1_e),
    .l_y2 = B_(l_y2_l),
    .l_x2 = B_(l_x2_j),
    .matrix = B_(x5_df),
};

/* "Plants/Vimra/Bow Thruster": u = u_5plant, L = BTpowerlmit. */
static void vimra_bow_thruster(const Parameters_Taluvo &p, BlockIO_Taluvo &b) {
  const real_T u = b.u_5plant;
  const real_T L = b.BTpowerlmit;
  b.BT_D_Gain1 = p.BT_D_Gain1_Gain * u;
  b.BT_D_Gain2 = p.BT_D_Gain2_Gain * u;
  // Keep the grouping: floating-point addition is not associative, so another order can change the
  // last bits.
  b.Add = (b.BT_D_Gain1 + p.BT_Power_Offset1_Value) + b.BT_D_Gain2;
  b.BT_L_Gain1 = p.BT_L_Gain1_Gain * L;
  b.BT_L_Gain2 = p.BT_L_Gain2_Gain * L;
  b.Neg_d = p.Neg_Gain * L;
  // Both bounds of the first saturation are linear in L, so a new power limit moves them within
  // the same evaluation.
  b.Sum1_f = b.BT_L_Gain1 + p.BT_Power_Offset2_Value;
  b.Sum2_mv = b.BT_L_Gain2 + p.BT_Power_Offset3_Value;

  const Taluvo_SaturationDynamic out = taluvo_saturation_dynamic(b.Add, b.Sum1_f, b.Sum2_mv);
  b.LowerRelop1_n = out.LowerRelop1;
  b.UpperRelop_d = out.UpperRelop;
  b.Switch_n = out.Switch;
  b.Switch2_l = out.Switch2;

  // This saturation and the next take the raw command u, not Add. Here L enters through Neg_d,
  // below it enters directly; the other bound is a constant in each.
  const Taluvo_SaturationDynamic neg = taluvo_saturation_dynamic(u, p.Constant_Value_ef, b.Neg_d);
  b.LowerRelop1_o = neg.LowerRelop1;
  b.UpperRelop_o = neg.UpperRelop;
  b.Switch_nw = neg.Switch;
  b.Switch2_f = neg.Switch2;

  const Taluvo_SaturationDynamic pos = taluvo_saturation_dynamic(u, L, p.Constant1_Value_n);
  b.LowerRelop1_j = pos.LowerRelop1;
  b.UpperRelop_h = pos.UpperRelop;
  b.Switch_m = pos.Switch;
  b.Switch2_o = pos.Switch2;
}

/* "Plants/Vimra/Voith Schneider Propeller ": servo inputs, polar form,
   servo lookups and propeller speeds. */
static void vimra_propellers(const Parameters_Taluvo &p, BlockIO_Taluvo &b) {
  // The sign of the speed multiplies both axes of both propellers: with u_1plant = 0.5 and
  // VSPspeed = -0.3, PortVSP_Y is -0.5.
  b.Sign = taluvo_sign(b.VSPspeed);
  // Within each pair the higher-numbered command is X and the lower is Y. The port pair has its
  // own axis gains; the starboard pair goes on unscaled.
  b.PortVPS_X = b.u_2plant * b.Sign;
  b.PortVPS_X_a = p.x_Gain * b.PortVPS_X;
  b.PortVSP_Y = b.u_1plant * b.Sign;
  b.PortVSP_Y_a = p.y_Gain * b.PortVSP_Y;
  // X = 3 and Y = 4 give a radius of 5 and an angle of about 0.927 rad. The servo lookups below
  // use the Cartesian components, not this polar form.
  b.xr_l = rt_hypot_snf(b.PortVPS_X_a, b.PortVSP_Y_a);
  b.xtheta_b = rt_atan2_snf(b.PortVSP_Y_a, b.PortVPS_X_a);
  b.StarboardVSP_X = b.u_4plant * b.Sign;
  b.StarboardVSP_Y = b.u_3plant * b.Sign;
  b.xr_a = rt_hypot_snf(b.StarboardVSP_X, b.StarboardVSP_Y);
  b.xtheta_al = rt_atan2_snf(b.StarboardVSP_Y, b.StarboardVSP_X);
  b.Gain_h = p.Gain_Gain_k * b.xtheta_b;
  b.Gain_i = p.Gain_Gain_o * b.xtheta_al;

  // X selects along the rows of the 3x3 table and Y along its columns; swapping them would still
  // compile.
  b.Servo1 = rt_Lookup2D_Normal(p.Servo1_RowIdx, 3, p.Servo1_ColIdx, 3, p.Servo1_Table,
                                b.PortVPS_X_a, b.PortVSP_Y_a);
  b.Servo2 = rt_Lookup2D_Normal(p.Servo2_RowIdx, 3, p.Servo2_ColIdx, 3, p.Servo2_Table,
                                b.PortVPS_X_a, b.PortVSP_Y_a);
  b.Servo3 = rt_Lookup2D_Normal(p.Servo3_RowIdx, 3, p.Servo3_ColIdx, 3, p.Servo3_Table,
                                b.StarboardVSP_X, b.StarboardVSP_Y);
  b.Servo4 = rt_Lookup2D_Normal(p.Servo4_RowIdx, 3, p.Servo4_ColIdx, 3, p.Servo4_Table,
                                b.StarboardVSP_X, b.StarboardVSP_Y);

  b.VPS_Speed_Gain = p.VPS_Speed_Gain_Gain * b.VSPspeed;
  // The offset is added before the per-side gains, so they scale it too: gain 2, speed 3, offset 1
  // and a side gain of 0.5 give (6 + 1) * 0.5 = 3.5.
  b.Sum_er = b.VPS_Speed_Gain + p.VPS_Power_Offset_Value;
  b.VSPSPort = p.VSPSPort_Gain * b.Sum_er;
  b.VSPSStarboard = p.VSPSStarboard_Gain * b.Sum_er;
}

/* "Plants/Vimra/tau_vimra": the force the plant commands represent,
   T_e K_e u (matrices rebuilt in major steps only). */
static void vimra_tau(const Parameters_Taluvo &p, BlockIO_Taluvo &b, bool major) {
  // Integrator stages can reuse the matrices because the parameters stay fixed until the step
  // ends. A major step must therefore come before the first stage.
  if (major) {
    Taluvo_alloc_build_T_e(p, b, vimra_T_e);
    Taluvo_alloc_build_K_e(p, b, vimra_K_e);
  }
  real_T *u = b.TmpHiddenBufferAttau_vimraInport;
  // The vector is refilled in stages as well, since the commands may change there. It takes the
  // plant commands before the bow thruster's saturations and the propeller sign, so the force
  // reflects neither.
  u[0] = b.u_1plant;
  u[1] = b.u_2plant;
  u[2] = b.u_3plant;
  u[3] = b.u_4plant;
  u[4] = b.u_5plant;
  // A 3x5 matrix times a 5x5 one gives 3x5, hence 15 elements; applying it to the five commands
  // leaves surge, sway and yaw.
  real_T TK[15];
  taluvo_matmul(b.x5_df, 3, 5, b.ThrusterGainmatrix_l, 5, TK);
  taluvo_matvec(TK, 3, 5, u, b.tau_vimra);
  b.Vimratau_surge = p.Vimratau_surge_Gain * b.tau_vimra[0];
  b.Vimratau_sway = p.Vimratau_sway_Gain * b.tau_vimra[1];
  b.Vimratau_yaw = p.Vimratau_yaw_Gain * b.tau_vimra[2];
}

/* At start, disabled: the host outputs hold 0.0 until it is enabled. */
void Taluvo_vimra_start(const Taluvo_Context &c) { c.W.Vimra_MODE = TALUVO_SUBSYSTEM_DISABLED; }

/* The enabling test (major steps; nothing to do on enabling), then the
   body in every evaluation while enabled. */
void Taluvo_vimra_output(const Taluvo_Context &c) {
  taluvo_subsystem_enabling(c.major, c.W.Vimra_MODE, c.P.EnableVimra_Value > 0.0);
  if (!taluvo_subsystem_enabled(c.W.Vimra_MODE)) return;
  vimra_bow_thruster(c.P, c.B);
  vimra_propellers(c.P, c.B);
  vimra_tau(c.P, c.B, c.major);
}
