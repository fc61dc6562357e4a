/* "Control Systems/DP control": the nonlinear PID on the body-frame pose
   error, the DP instance of the thrust allocation and the passive
   wave-filtering observer "Passive DP wave filter1", interleaved in the
   order the subsystem evaluates them. The frame does the enabling test and
   the state resets; this is the body, run in every evaluation while the
   subsystem is enabled. */
#include <cmath>

#include "allocation.h"
#include "blocks.h"
#include "taluvo_components.h"

namespace {

/* One "[-inf inf] to [-pi pi]" chain with its stored intermediate values. */
struct WrapMembers {
  real_T *Saturation, *Sign, *Gain, *Sum1, *MathFunction, *Sum;
};

real_T wrap_into(const WrapMembers &m, real_T x, real_T upper, real_T lower, real_T gain, real_T c) {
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
void observer_update(const real_T *tau) {
  BlockIO_Taluvo &B = Taluvo_B;
  taluvo_matgain3(rtP.Gain1_Gain_m, B.eta_w, B.Gain1_o);
  for (int i = 0; i < 3; i++) B.xi_w[i] = Taluvo_X.Integrator2_CSTATE[i];

  B.Sum4[0] = B.eta_w[0] + B.eta[0];
  B.Sum4[1] = B.eta_w[1] + B.eta[1];
  B.Sum4[2] = B.eta_w[2] + B.Sum_jb;
  B.Sum2_d[0] = B.eta_surge - B.Sum4[0];
  B.Sum2_d[1] = B.eta_sway - B.Sum4[1];
  B.Sum2_d[2] = B.eta_yaw - B.Sum4[2];
  wrap_into({&B.Saturation_n, &B.Sign_h, &B.Gain_f, &B.Sum1_cq, &B.MathFunction_j, &B.Sum_i}, B.Sum2_d[2],
            rtP.Saturation_UpperSat_a, rtP.Saturation_LowerSat_fw, rtP.Gain_Gain_g, rtP.Constant_Value_h);

  real_T *innovation = B.TmpHiddenBufferAtK11Inport1;
  innovation[0] = B.Sum2_d[0];
  innovation[1] = B.Sum2_d[1];
  innovation[2] = B.Sum_i;

  taluvo_matgain3(rtP.Gain2_Gain, B.xi_w, B.Gain2);
  taluvo_matgain3(rtP.K4_Gain, innovation, B.K4);
  for (int i = 0; i < 3; i++) B.bias[i] = Taluvo_X.Integrator3_CSTATE[i];
  taluvo_matgain3(rtP.Gain6_Gain, B.nu, B.Gain6);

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

  taluvo_matgain3(rtP.Gain3_Gain, B.Sum8, B.Gain3);
  taluvo_matgain3(rtP.K11_Gain, innovation, B.K11);
  taluvo_matgain3(rtP.K12_Gain, innovation, B.K12);
  taluvo_matgain3(rtP.K2_Gain, innovation, B.K2);
  taluvo_matgain3(rtP.K3_Gain, innovation, B.K3);
  taluvo_matgain3(rtP.invT_b_Gain, B.bias, B.invT_b);
  for (int i = 0; i < 3; i++) {
    B.psi_WF[i] = B.K11[i] + B.eta_w[i];
    B.Sum6[i] = (B.K12[i] - B.Gain2[i]) - B.Gain1_o[i];
    B.Sum7[i] = B.K3[i] - B.invT_b[i];
  }
  B.Sum3_k[0] = B.K2[0] + B.x_dot;
  B.Sum3_k[1] = B.K2[1] + B.y_dot;
  B.Sum3_k[2] = B.K2[2] + B.psi_dot;
}

}  // namespace

bool Taluvo_dp_control_output(void) {
  BlockIO_Taluvo &B = Taluvo_B;
  const bool major = Taluvo_major_step();

  /* observer outputs */
  for (int i = 0; i < 3; i++) B.eta_w[i] = Taluvo_X.Integrator1_CSTATE_i[i];
  if (major) {
    if (!Taluvo_log_dp_eta_w()) return false;
    B.BT_power_limit = rtP.BT_power_limit_Value_f;
  }
  for (int i = 0; i < 3; i++) B.eta[i] = Taluvo_X.Integrator_CSTATE_o[i];
  wrap_into({&B.Saturation_m, &B.Sign_k, &B.Gain_k, &B.Sum1_i, &B.MathFunction_i, &B.Sum_jb}, B.eta[2],
            rtP.Saturation_UpperSat_gq, rtP.Saturation_LowerSat_l, rtP.Gain_Gain_n, rtP.Constant_Value_e);

  /* pose source: navigation or the observer's estimate */
  const real_T nav_pose[3] = {B.eta_surge, B.eta_sway, B.eta_yaw};
  const real_T est_pose[3] = {B.eta[0], B.eta[1], B.Sum_jb};
  taluvo_multiport_switch(rtP.EnableFilter_Value, nav_pose, est_pose, B.MultiportSwitch_j, 3);
  B.etaN = rtP.etaN_Gain * B.MultiportSwitch_j[0];
  B.etaE = rtP.etaE_Gain * B.MultiportSwitch_j[1];
  B.etaPsi = rtP.etaPsi_Gain * B.MultiportSwitch_j[2];

  B.regulationerror[0] = B.eta_dDPN - B.etaN;
  B.regulationerror[1] = B.eta_dDPE - B.etaE;
  B.regulationerror[2] = B.eta_dDPPsi - B.etaPsi;
  B.Reg_e_N_hil = rtP.Reg_e_N_hil_Gain * B.regulationerror[0];
  B.Reg_e_E_hil = rtP.Reg_e_E_hil_Gain * B.regulationerror[1];
  B.Reg_e_Psi_hil = rtP.Reg_e_Psi_hil_Gain * B.regulationerror[2];

  if (major) {
    B.TmpHiddenBufferAtToFileInport_p[0] = B.Reg_e_N_hil;
    B.TmpHiddenBufferAtToFileInport_p[1] = B.Reg_e_E_hil;
    B.TmpHiddenBufferAtToFileInport_p[2] = B.Reg_e_Psi_hil;
    if (!Taluvo_log_dp_reg_error()) return false;
  }

  /* integral with external reset; the output follows any reset at once */
  taluvo_reset_integrator_output(major, &Taluvo_PrevZCSigState.Integrator_Reset_ZCE_b,
                                 rtP.Reset_DP_integrator_Value, nullptr, rtP.Integrator_IC_d,
                                 Taluvo_X.Integrator_CSTATE_e, B.Integrator_oe, 3);
  for (int i = 0; i < 3; i++) B.nu[i] = Taluvo_X.Integrator4_CSTATE[i];

  /* velocity source */
  const real_T nav_nu[3] = {B.nu_surge, B.nu_sway, B.nu_yaw};
  taluvo_multiport_switch(rtP.EnableFilter_Value, nav_nu, B.nu, B.MultiportSwitch1, 3);

  /* D and I terms */
  taluvo_matgain3(rtP.Kd_Gain, B.MultiportSwitch1, B.Kd);
  taluvo_matgain3(rtP.Ki_Gain, B.Integrator_oe, B.Ki);
  for (int i = 0; i < 3; i++) {
    B.Product_f[i] = B.Kd[i] * rtP.Kd_scale_Value;
    B.Product1_lu[i] = B.Ki[i] * rtP.Ki_scale_Value;
  }
  B.K_d1 = rtP.K_d1_Gain * B.Product_f[0];
  B.K_d2 = rtP.K_d2_Gain * B.Product_f[1];
  B.K_d3 = rtP.K_d3_Gain * B.Product_f[2];
  B.K_d3deg = rtP.K_d3deg_Gain * B.Product_f[2];
  B.K_i1 = rtP.K_i1_Gain * B.Product1_lu[0];
  B.K_i2 = rtP.K_i2_Gain * B.Product1_lu[1];
  B.K_i3 = rtP.K_i3_Gain * B.Product1_lu[2];
  B.K_i3deg = rtP.K_i3deg_Gain * B.Product1_lu[2];

  /* heading and heading error wrapped to [-pi, pi] */
  B.psi = B.MultiportSwitch_j[2];
  wrap_into({&B.Saturation_h, &B.Sign_i, &B.Gain_hg, &B.Sum1_hs, &B.MathFunction_a, &B.Sum_kg}, B.psi,
            rtP.Saturation_UpperSat_o, rtP.Saturation_LowerSat_n, rtP.Gain_Gain_d, rtP.Constant_Value_g);
  wrap_into({&B.Saturation_m4, &B.Sign_b, &B.Gain_ki, &B.Sum1_o, &B.MathFunction_d, &B.Sum_oq},
            B.Reg_e_Psi_hil, rtP.Saturation_UpperSat_d, rtP.Saturation_LowerSat_h, rtP.Gain_Gain_e,
            rtP.Constant_Value_i);

  /* error in body axes, "Transposed rotation  matrix in yaw1" */
  const Taluvo_Vec3 e = taluvo_rot_yaw_transposed(B.Sum_kg, B.Reg_e_N_hil, B.Reg_e_E_hil, B.Sum_oq);
  B.Row1_h = e.r1;
  B.Row2_h4 = e.r2;
  B.Row3_a = e.r3;
  B.TmpHiddenBufferAtKpInport1[0] = B.Row1_h;
  B.TmpHiddenBufferAtKpInport1[1] = B.Row2_h4;
  B.TmpHiddenBufferAtKpInport1[2] = B.Row3_a;

  /* P term */
  taluvo_matgain3(rtP.Kp_Gain, B.TmpHiddenBufferAtKpInport1, B.Kp);
  for (int i = 0; i < 3; i++) B.Product2_d[i] = rtP.Kp_scale_Value * B.Kp[i];
  B.K_p1 = rtP.K_p1_Gain * B.Product2_d[0];
  B.K_p2 = rtP.K_p2_Gain * B.Product2_d[1];
  B.K_p3 = rtP.K_p3_Gain * B.Product2_d[2];
  B.K_p3deg = rtP.K_p3deg_Gain * B.Product2_d[2];

  B.Reg_e_Psi_deg = rtP.Reg_e_Psi_deg_Gain * B.regulationerror[2];

  B.Sum3_l[0] = B.K_p1 + B.K_i1;
  B.Sum3_l[1] = B.K_p2 + B.K_i2;
  B.Sum3_l[2] = B.K_p3 + B.K_i3;
  B.Sum1_g[0] = B.Sum3_l[0] - B.K_d1;
  B.Sum1_g[1] = B.Sum3_l[1] - B.K_d2;
  B.Sum1_g[2] = B.Sum3_l[2] - B.K_d3;

  B.etaPsideg = rtP.etaPsideg_Gain * B.MultiportSwitch_j[2];

  B.DPtau_surge = rtP.DPtau_surge_Gain * B.Sum1_g[0];
  B.DPtau_sway = rtP.DPtau_sway_Gain * B.Sum1_g[1];
  B.DPtau_yaw = rtP.DPtau_yaw_Gain * B.Sum1_g[2];

  /* the DP allocation instance */
  if (major) Taluvo_alloc_matrices(Taluvo_alloc_dp);
  B.TmpHiddenBufferAtProduct1Inpo_d[0] = B.DPtau_surge;
  B.TmpHiddenBufferAtProduct1Inpo_d[1] = B.DPtau_sway;
  B.TmpHiddenBufferAtProduct1Inpo_d[2] = B.DPtau_yaw;
  Taluvo_alloc_commands(Taluvo_alloc_dp);
  Taluvo_alloc_gains(Taluvo_alloc_dp);

  observer_update(B.TmpHiddenBufferAtProduct1Inpo_d);

  Taluvo_alloc_saturation(Taluvo_alloc_dp);
  if (major) B.VSP_speeds = rtP.VSP_speeds_Value_a;
  return true;
}
