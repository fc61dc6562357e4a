/* "Control Systems/DP control": the nonlinear PID on the body-frame pose
   error, the DP instance of the thrust allocation and the passive
   wave-filtering observer "Passive DP wave filter1", interleaved in the
   order the subsystem evaluates them. The subsystem is enabled while
   "Control Systems/if DP Control Mode" finds the control mode equal to its
   DP constant; this unit holds that comparison and the enabling test, the
   start and enabling actions, the body (run in every evaluation while the
   subsystem is enabled) and the states' rates. */
#include <cmath>

#include "allocation.h"
#include "blocks.h"
#include "taluvo_components.h"

namespace {

/* One "[-inf inf] to [-pi pi]" chain with its stored intermediate values. */
struct WrapMembers {
  real_T *Saturation, *Sign, *Gain, *Sum1, *MathFunction, *Sum;
};

real_T wrap_into(const WrapMembers &m, real_T x, real_T upper, real_T lower, real_T gain,
                 real_T c) {
  const Taluvo_AngleWrap w = taluvo_angle_wrap(x, lower, upper, gain, c);
  *m.Saturation = w.Saturation;
  *m.Sign = w.Sign;
  *m.Gain = w.Gain;
  *m.Sum1 = w.Sum1;
  *m.MathFunction = w.MathFunction;
  *m.Sum = w.Sum;
  return w.Sum;
}

/* Observer stages between the allocation and the saturation: the
   innovation, the gains and the five derivatives' block outputs. */
void observer_update(const Taluvo_Context &c, const real_T *tau) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  taluvo_matgain3(P.Gain1_Gain_m, B.eta_w, B.Gain1_o);
  for (int i = 0; i < 3; i++) B.xi_w[i] = c.X.Integrator2_CSTATE[i];

  B.Sum4[0] = B.eta_w[0] + B.eta[0];
  B.Sum4[1] = B.eta_w[1] + B.eta[1];
  B.Sum4[2] = B.eta_w[2] + B.Sum_jb;
  B.Sum2_d[0] = B.eta_surge - B.Sum4[0];
  B.Sum2_d[1] = B.eta_sway - B.Sum4[1];
  B.Sum2_d[2] = B.eta_yaw - B.Sum4[2];
  wrap_into({&B.Saturation_n, &B.Sign_h, &B.Gain_f, &B.Sum1_cq, &B.MathFunction_j, &B.Sum_i},
            B.Sum2_d[2], P.Saturation_UpperSat_a, P.Saturation_LowerSat_fw, P.Gain_Gain_g,
            P.Constant_Value_h);

  real_T *innovation = B.TmpHiddenBufferAtK11Inport1;
  innovation[0] = B.Sum2_d[0];
  innovation[1] = B.Sum2_d[1];
  innovation[2] = B.Sum_i;

  taluvo_matgain3(P.Gain2_Gain, B.xi_w, B.Gain2);
  taluvo_matgain3(P.K4_Gain, innovation, B.K4);
  for (int i = 0; i < 3; i++) B.bias[i] = c.X.Integrator3_CSTATE[i];
  taluvo_matgain3(P.Gain6_Gain, B.nu, B.Gain6);

  /* rotations by the measured heading */
  const Taluvo_Vec3 k4 = taluvo_rot_yaw_transposed(B.eta_yaw, B.K4);
  B.Row1_c = k4.r1;
  B.Row2_bf = k4.r2;
  B.Row3_nq = k4.r3;
  const Taluvo_Vec3 b = taluvo_rot_yaw_transposed(B.eta_yaw, B.bias);
  B.Row1_kz = b.r1;
  B.Row2_bv = b.r2;
  B.Row3_l = b.r3;

  B.Sum1_az[0] = B.Row1_kz + tau[0];
  B.Sum1_az[1] = B.Row2_bv + tau[1];
  B.Sum1_az[2] = B.Row3_l + tau[2];
  B.Sum8[0] = (B.Row1_c + B.Sum1_az[0]) - B.Gain6[0];
  B.Sum8[1] = (B.Row2_bf + B.Sum1_az[1]) - B.Gain6[1];
  B.Sum8[2] = (B.Row3_nq + B.Sum1_az[2]) - B.Gain6[2];

  const Taluvo_Vec3 v = taluvo_rot_yaw(B.eta_yaw, B.nu);
  B.x_dot = v.r1;
  B.y_dot = v.r2;
  B.psi_dot = v.r3;

  taluvo_matgain3(P.Gain3_Gain, B.Sum8, B.Gain3);
  taluvo_matgain3(P.K11_Gain, innovation, B.K11);
  taluvo_matgain3(P.K12_Gain, innovation, B.K12);
  taluvo_matgain3(P.K2_Gain, innovation, B.K2);
  taluvo_matgain3(P.K3_Gain, innovation, B.K3);
  taluvo_matgain3(P.invT_b_Gain, B.bias, B.invT_b);
  for (int i = 0; i < 3; i++) {
    B.psi_WF[i] = B.K11[i] + B.eta_w[i];
    B.Sum6[i] = (B.K12[i] - B.Gain2[i]) - B.Gain1_o[i];
    B.Sum7[i] = B.K3[i] - B.invT_b[i];
  }
  B.Sum3_k[0] = B.K2[0] + B.x_dot;
  B.Sum3_k[1] = B.K2[1] + B.y_dot;
  B.Sum3_k[2] = B.K2[2] + B.psi_dot;
}

/* The body, every evaluation while enabled; false when a log failed. */
bool dp_control_body(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const ContinuousStates_Taluvo &X = c.X;
  const bool major = c.major;

  /* observer outputs */
  for (int i = 0; i < 3; i++) B.eta_w[i] = X.Integrator1_CSTATE_i[i];
  if (major) {
    if (!Taluvo_log_dp_eta_w(c)) return false;
    B.BT_power_limit = P.BT_power_limit_Value_f;
  }
  for (int i = 0; i < 3; i++) B.eta[i] = X.Integrator_CSTATE_o[i];
  wrap_into({&B.Saturation_m, &B.Sign_k, &B.Gain_k, &B.Sum1_i, &B.MathFunction_i, &B.Sum_jb},
            B.eta[2], P.Saturation_UpperSat_gq, P.Saturation_LowerSat_l, P.Gain_Gain_n,
            P.Constant_Value_e);

  /* pose source: navigation or the observer's estimate */
  const real_T nav_pose[3] = {B.eta_surge, B.eta_sway, B.eta_yaw};
  const real_T est_pose[3] = {B.eta[0], B.eta[1], B.Sum_jb};
  taluvo_multiport_switch(P.EnableFilter_Value, nav_pose, est_pose, B.MultiportSwitch_j, 3);
  B.etaN = P.etaN_Gain * B.MultiportSwitch_j[0];
  B.etaE = P.etaE_Gain * B.MultiportSwitch_j[1];
  B.etaPsi = P.etaPsi_Gain * B.MultiportSwitch_j[2];

  B.regulationerror[0] = B.eta_dDPN - B.etaN;
  B.regulationerror[1] = B.eta_dDPE - B.etaE;
  B.regulationerror[2] = B.eta_dDPPsi - B.etaPsi;
  B.Reg_e_N_hil = P.Reg_e_N_hil_Gain * B.regulationerror[0];
  B.Reg_e_E_hil = P.Reg_e_E_hil_Gain * B.regulationerror[1];
  B.Reg_e_Psi_hil = P.Reg_e_Psi_hil_Gain * B.regulationerror[2];

  if (major) {
    if (!Taluvo_log_dp_reg_error(c)) return false;
  }

  /* integral with external reset; the output follows any reset at once */
  taluvo_reset_integrator_output(major, &c.Z.Integrator_Reset_ZCE_b, P.Reset_DP_integrator_Value,
                                 nullptr, P.Integrator_IC_d, c.X.Integrator_CSTATE_e,
                                 B.Integrator_oe, 3);
  for (int i = 0; i < 3; i++) B.nu[i] = X.Integrator4_CSTATE[i];

  /* velocity source */
  const real_T nav_nu[3] = {B.nu_surge, B.nu_sway, B.nu_yaw};
  taluvo_multiport_switch(P.EnableFilter_Value, nav_nu, B.nu, B.MultiportSwitch1, 3);

  /* D and I terms */
  taluvo_matgain3(P.Kd_Gain, B.MultiportSwitch1, B.Kd);
  taluvo_matgain3(P.Ki_Gain, B.Integrator_oe, B.Ki);
  for (int i = 0; i < 3; i++) {
    B.Product_f[i] = B.Kd[i] * P.Kd_scale_Value;
    B.Product1_lu[i] = B.Ki[i] * P.Ki_scale_Value;
  }
  B.K_d1 = P.K_d1_Gain * B.Product_f[0];
  B.K_d2 = P.K_d2_Gain * B.Product_f[1];
  B.K_d3 = P.K_d3_Gain * B.Product_f[2];
  B.K_d3deg = P.K_d3deg_Gain * B.Product_f[2];
  B.K_i1 = P.K_i1_Gain * B.Product1_lu[0];
  B.K_i2 = P.K_i2_Gain * B.Product1_lu[1];
  B.K_i3 = P.K_i3_Gain * B.Product1_lu[2];
  B.K_i3deg = P.K_i3deg_Gain * B.Product1_lu[2];

  /* heading and heading error wrapped to [-pi, pi] */
  B.psi = B.MultiportSwitch_j[2];
  wrap_into({&B.Saturation_h, &B.Sign_i, &B.Gain_hg, &B.Sum1_hs, &B.MathFunction_a, &B.Sum_kg},
            B.psi, P.Saturation_UpperSat_o, P.Saturation_LowerSat_n, P.Gain_Gain_d,
            P.Constant_Value_g);
  wrap_into({&B.Saturation_m4, &B.Sign_b, &B.Gain_ki, &B.Sum1_o, &B.MathFunction_d, &B.Sum_oq},
            B.Reg_e_Psi_hil, P.Saturation_UpperSat_d, P.Saturation_LowerSat_h, P.Gain_Gain_e,
            P.Constant_Value_i);

  /* error in body axes, "Transposed rotation  matrix in yaw1" */
  const Taluvo_Vec3 e = taluvo_rot_yaw_transposed(B.Sum_kg, B.Reg_e_N_hil, B.Reg_e_E_hil, B.Sum_oq);
  B.Row1_h = e.r1;
  B.Row2_h4 = e.r2;
  B.Row3_a = e.r3;
  B.TmpHiddenBufferAtKpInport1[0] = B.Row1_h;
  B.TmpHiddenBufferAtKpInport1[1] = B.Row2_h4;
  B.TmpHiddenBufferAtKpInport1[2] = B.Row3_a;

  /* P term */
  taluvo_matgain3(P.Kp_Gain, B.TmpHiddenBufferAtKpInport1, B.Kp);
  for (int i = 0; i < 3; i++) B.Product2_d[i] = P.Kp_scale_Value * B.Kp[i];
  B.K_p1 = P.K_p1_Gain * B.Product2_d[0];
  B.K_p2 = P.K_p2_Gain * B.Product2_d[1];
  B.K_p3 = P.K_p3_Gain * B.Product2_d[2];
  B.K_p3deg = P.K_p3deg_Gain * B.Product2_d[2];

  B.Reg_e_Psi_deg = P.Reg_e_Psi_deg_Gain * B.regulationerror[2];

  B.Sum3_l[0] = B.K_p1 + B.K_i1;
  B.Sum3_l[1] = B.K_p2 + B.K_i2;
  B.Sum3_l[2] = B.K_p3 + B.K_i3;
  B.Sum1_g[0] = B.Sum3_l[0] - B.K_d1;
  B.Sum1_g[1] = B.Sum3_l[1] - B.K_d2;
  B.Sum1_g[2] = B.Sum3_l[2] - B.K_d3;

  B.etaPsideg = P.etaPsideg_Gain * B.MultiportSwitch_j[2];

  B.DPtau_surge = P.DPtau_surge_Gain * B.Sum1_g[0];
  B.DPtau_sway = P.DPtau_sway_Gain * B.Sum1_g[1];
  B.DPtau_yaw = P.DPtau_yaw_Gain * B.Sum1_g[2];

  /* the DP allocation instance */
  if (major) Taluvo_alloc_matrices(c, Taluvo_alloc_dp);
  B.TmpHiddenBufferAtProduct1Inpo_d[0] = B.DPtau_surge;
  B.TmpHiddenBufferAtProduct1Inpo_d[1] = B.DPtau_sway;
  B.TmpHiddenBufferAtProduct1Inpo_d[2] = B.DPtau_yaw;
  Taluvo_alloc_commands(c, Taluvo_alloc_dp);
  Taluvo_alloc_gains(c, Taluvo_alloc_dp);

  observer_update(c, B.TmpHiddenBufferAtProduct1Inpo_d);

  Taluvo_alloc_saturation(c, Taluvo_alloc_dp);
  if (major) B.VSP_speeds = P.VSP_speeds_Value_a;
  return true;
}

/* The 18 states at their initial-condition parameters, one scalar for the
   three elements of each. */
void dp_states_reset(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  ContinuousStates_Taluvo &X = c.X;
  for (int k = 0; k < 3; k++) {
    X.Integrator1_CSTATE_i[k] = P.Integrator1_IC;
    X.Integrator_CSTATE_o[k] = P.Integrator_IC_n;
  }
  for (int k = 0; k < 3; k++) X.Integrator_CSTATE_e[k] = P.Integrator_IC_d;
  for (int k = 0; k < 3; k++) {
    X.Integrator4_CSTATE[k] = P.Integrator4_IC;
    X.Integrator2_CSTATE[k] = P.Integrator2_IC;
    X.Integrator3_CSTATE[k] = P.Integrator3_IC;
  }
}

}  // namespace

/* At start, disabled: its two logs created, the allocation's identity,
   the states, and the outputs the control switch holds until DP control
   first runs. */
bool Taluvo_dp_control_start(const Taluvo_Context &c) {
  c.W.DPcontrol_MODE = TALUVO_SUBSYSTEM_DISABLED;
  if (!Taluvo_log_open_dp(c)) return false;
  taluvo_identity(c.W.K_e1_DWORK4_m, 5);
  dp_states_reset(c);
  const Parameters_Taluvo &P = c.P;
  for (int k = 0; k < 5; k++) c.B.Saturation_f[k] = P.Thruster_Command_DP_Y0[k];
  c.B.BT_power_limit = P.Thruster_Command_DP_Y0[5];
  c.B.VSP_speeds = P.Thruster_Command_DP_Y0[6];
  return true;
}

/* In a major step the control mode is compared with the DP constant
   exactly (3.5 selects the DP channel at the control switch, yet leaves
   DP control disabled), and the comparison enables the subsystem:
   enabling restarts the observer and the controller from their initial
   conditions. The body then runs while enabled. */
bool Taluvo_dp_control_output(const Taluvo_Context &c) {
  if (c.major) c.B.Compare = taluvo_relop_eq(c.P.ControlMode_Value, c.P.Constant_Value_c);
  if (taluvo_subsystem_enabling(c.major, c.W.DPcontrol_MODE, c.B.Compare != 0)) dp_states_reset(c);
  if (!taluvo_subsystem_enabled(c.W.DPcontrol_MODE)) return true;
  return dp_control_body(c);
}

/* While enabled: the observer's five state rates and the integral of the
   body-frame regulation error (held at 0 while its reset is not 0); all
   18 held at 0 while disabled. */
void Taluvo_dp_control_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d) {
  if (!taluvo_subsystem_enabled(c.W.DPcontrol_MODE)) {
    taluvo_hold_states(d.Integrator1_CSTATE_i, 3);
    taluvo_hold_states(d.Integrator_CSTATE_o, 3);
    taluvo_hold_states(d.Integrator_CSTATE_e, 3);
    taluvo_hold_states(d.Integrator4_CSTATE, 3);
    taluvo_hold_states(d.Integrator2_CSTATE, 3);
    taluvo_hold_states(d.Integrator3_CSTATE, 3);
    return;
  }
  const BlockIO_Taluvo &B = c.B;
  for (int k = 0; k < 3; k++) d.Integrator1_CSTATE_i[k] = B.Sum6[k];
  for (int k = 0; k < 3; k++) d.Integrator_CSTATE_o[k] = B.Sum3_k[k];
  taluvo_reset_integrator_derivative(c.P.Reset_DP_integrator_Value, B.TmpHiddenBufferAtKpInport1,
                                     d.Integrator_CSTATE_e, 3);
  for (int k = 0; k < 3; k++) d.Integrator4_CSTATE[k] = B.Gain3[k];
  for (int k = 0; k < 3; k++) d.Integrator2_CSTATE[k] = B.psi_WF[k];
  for (int k = 0; k < 3; k++) d.Integrator3_CSTATE[k] = B.Sum7[k];
}
