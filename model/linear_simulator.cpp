/*
 * "Plants/Linear Simulator": the three-degree-of-freedom linear vessel model
 *   M nu' = tau - D nu,   eta' = R(psi) nu,
 * driven by the five plant thruster commands, the bow-thruster command
 * passing a rate limiter whose rate is the plant power limit.
 *
 * The subsystem is enabled while "Plants/Enable Linear Simulator" is
 * above 0 (by default). This unit holds the start, the enabling test and
 * actions, and the body while enabled:
 *  - Taluvo_linsim_output: the enabling test (major steps), then the body
 *    in every output evaluation (major-only parts: matrices,
 *    initial-condition constants, integrator reset and loading,
 *    rate-limiter step and memory copy);
 *  - Taluvo_linsim_update: at the update, the command-to-force chain and,
 *    in a major step, the rate limiter's store;
 *  - Taluvo_linsim_derivatives: the chain again in every derivative
 *    evaluation, giving nu' (Product2_i) and eta' (Product3_g); both held
 *    at 0 while disabled.
 * The output function never computes the chain, so its block outputs hold
 * the values of the latest update or derivative evaluation.
 */
#include <cmath>

#include "allocation.h"
#include "blocks.h"
#include "taluvo_components.h"

/* The simulator's own T_e and K_e ("Plants/Linear Simulator/u to tau"). */
static constinit const Taluvo_TeBlock linsim_T_e = {
    .T_e11 = P_(T_e11_Value_o),
    .T_e21 = P_(T_e21_Value_l),
    .l_y1 = P_(l_y1_Value_n),
    .T_e12 = P_(T_e12_Value_p),
    .T_e22 = P_(T_e22_Value_k),
    .l_x1_value = P_(l_x1_Value_d),
    .l_x1_gain = P_(l_x1_Gain_o),
    .T_e13 = P_(T_e13_Value_k),
    .T_e23 = P_(T_e23_Value_e),
    .l_y2_value = P_(l_y2_Value_j),
    .l_y2_gain = P_(l_y2_Gain_h),
    .T_e14 = P_(T_e14_Value_d),
    .T_e24 = P_(T_e24_Value_g),
    .l_x2_value = P_(l_x2_Value_k),
    .l_x2_gain = P_(l_x2_Gain_c),
    .T_e15 = P_(T_e15_Value_p),
    .T_e25 = P_(T_e25_Value_o),
    .l_x3 = P_(l_x3_Value_b),
    .l_x1 = B_(l_x1_j),
    .l_y2 = B_(l_y2_p),
    .l_x2 = B_(l_x2_o),
    .matrix = B_(x5_d),
};

static constinit const Taluvo_KeBlock linsim_K_e = {
    .value = {P_(K_e1_hil_Value), P_(K_e2_hil_Value), P_(K_e3_hil_Value), P_(K_e4_hil_Value),
              P_(K_e5_hil_Value)},
    .gain = {P_(GainK_e1_hil_Gain), P_(GainK_e2_hil_Gain), P_(GainK_e3_hil_Gain),
             P_(GainK_e4_hil_Gain), P_(GainK_e5_hil_Gain)},
    .offdiag = P_(Constant41_Value),
    .coef = {B_(GainK_e1_hil), B_(GainK_e2_hil), B_(GainK_e3_hil), B_(GainK_e4_hil),
             B_(GainK_e5_hil)},
    .matrix = B_(ThrusterGainmatrix_e),
};

/* Initial conditions of the two integrators: "Initial eta", "Initial nu". */
static void initial_conditions(const Parameters_Taluvo &P, BlockIO_Taluvo &B) {
  B.psi_0 = P.psi_0_Value;
  B.x_0 = P.x_0_Value;
  B.y_0 = P.y_0_Value;
  B.r_0 = P.r_0_Value;
  B.u_0 = P.u_0_Value;
  B.v_0 = P.v_0_Value;
}

/* Enabling: both integrators load their initial conditions at their next
   major evaluation (in this same call when it enables), the rate limiter
   starts from its initial memory. While the model's first initial
   conditions are still due, the states are zeroed first. */
static void enable(const Taluvo_Context &c) {
  if (c.first_init) {
    for (int k = 0; k < 3; k++) c.X.Integrator_CSTATE_a[k] = 0.0;
    for (int k = 0; k < 3; k++) c.X.Integrator1_CSTATE[k] = 0.0;
  }
  c.W.Integrator_IWORK.IcNeedsLoading = 1;
  c.W.Integrator1_IWORK.IcNeedsLoading = 1;
  c.W.DelayInput2_DSTATE = c.P.DelayInput2_X0;
}

/* At start, disabled: the integrators' initial conditions, the identity
   of the mass-matrix inverse, the rate limiter's output, and what the
   enabling does. */
void Taluvo_linsim_start(const Taluvo_Context &c) {
  c.W.LinearSimulator_MODE = TALUVO_SUBSYSTEM_DISABLED;
  initial_conditions(c.P, c.B);
  taluvo_identity(c.W.Inverse_DWORK4, 3);
  c.B.Yk1 = c.P.DelayInput2_X0;
  enable(c);
}

void Taluvo_linsim_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const bool major = c.major;
  if (taluvo_subsystem_enabling(major, c.W.LinearSimulator_MODE,
                                P.EnableLinearSimulator_Value > 0.0))
    enable(c);
  if (!taluvo_subsystem_enabled(c.W.LinearSimulator_MODE)) return;

  if (major) {
    /* Damping matrix D (rows [X_u D_L_12 D_L_13], [D_L_21 Y_v Y_vr],
       [D_L_31 N_v N_r]), column-major. */
    B.N_r = P.N_r_Gain * P.N_r_Value;
    B.N_v = P.N_v_Gain * P.N_v_Value;
    B.X_u = P.X_u_Gain * P.X_u_Value;
    B.Y_v = P.Y_v_Gain * P.Y_v_Value;
    B.Y_vr = P.Y_vr_Gain * P.Y_r_Value;
    B.LinearDampningmatrix[0] = B.X_u;
    B.LinearDampningmatrix[1] = P.D_L_21_Value;
    B.LinearDampningmatrix[2] = P.D_L_31_Value;
    B.LinearDampningmatrix[3] = P.D_L_12_Value;
    B.LinearDampningmatrix[4] = B.Y_v;
    B.LinearDampningmatrix[5] = B.N_v;
    B.LinearDampningmatrix[6] = P.D_L_13_Value;
    B.LinearDampningmatrix[7] = B.Y_vr;
    B.LinearDampningmatrix[8] = B.N_r;

    initial_conditions(P, B);
  }

  /* Velocity and position integrators, reset by the same parameter, each
     with its own detector memory and pending load. */
  const real_T nu0[3] = {B.u_0, B.v_0, B.r_0};
  taluvo_reset_integrator_output(
      major, &c.Z.Integrator_Reset_ZCE, P.ResetLinearSimulatorintegrator_,
      &c.W.Integrator_IWORK.IcNeedsLoading, nu0, c.X.Integrator_CSTATE_a, B.Integrator_o, 3);
  const real_T eta0[3] = {B.x_0, B.y_0, B.psi_0};
  taluvo_reset_integrator_output(
      major, &c.Z.Integrator1_Reset_ZCE, P.ResetLinearSimulatorintegrator_,
      &c.W.Integrator1_IWORK.IcNeedsLoading, eta0, c.X.Integrator1_CSTATE, B.Integrator1, 3);

  if (major) {
    /* Mass matrix M (rows [M_11 M_12 M_13], [M_21 M_22 M_23],
       [M_31 M_32 M_33]) and its inverse. */
    B.M_11 = P.m_Value - P.X_udot_Value;
    B.M_22 = P.m_Value - P.Y_vdot_Value;
    B.mx_g = P.m_Value * P.x_g_Value;
    B.M_32 = B.mx_g - P.N_vdot_Value;
    B.M_23 = B.mx_g - P.Y_rdot_Value;
    B.M_33 = P.I_z_Value - P.N_rdot_Value;
    B.M[0] = B.M_11;
    B.M[1] = P.M_21_Value;
    B.M[2] = P.M_31_Value;
    B.M[3] = P.M_12_Value;
    B.M[4] = B.M_22;
    B.M[5] = B.M_32;
    B.M[6] = P.M_13_Value;
    B.M[7] = B.M_23;
    B.M[8] = B.M_33;
    taluvo_matrix_inverse(c.W, B.Inverse, B.M, c.W.Inverse_DWORK4, 3);
  }

  taluvo_matvec(B.LinearDampningmatrix, 3, 3, B.Integrator_o, B.Product1_b);

  if (major) {
    /* Thrust configuration T_e (3x5) and coefficients K_e (5x5). */
    Taluvo_alloc_build_T_e(P, B, linsim_T_e);
    Taluvo_alloc_build_K_e(P, B, linsim_K_e);

    /* Rate limiter: step and the command kept at the last major step. */
    B.sampletime = P.sampletime_WtEt;
    B.Yk1 = c.W.DelayInput2_DSTATE;
  }

  /* Heading rotation R(psi) and eta' = R(psi) nu. */
  const real_T psi = B.Integrator1[2];
  B.R11_b = std::cos(psi);
  B.R21_af = std::sin(psi);
  B.R12_m = -std::sin(psi);
  B.R22_h = std::cos(psi);
  B.Rpsi[0] = B.R11_b;
  B.Rpsi[1] = B.R21_af;
  B.Rpsi[2] = P.R31_Value;
  B.Rpsi[3] = B.R12_m;
  B.Rpsi[4] = B.R22_h;
  B.Rpsi[5] = P.R32_Value;
  B.Rpsi[6] = P.R13_Value;
  B.Rpsi[7] = P.R23_Value;
  B.Rpsi[8] = P.R33_Value;
  taluvo_matvec(B.Rpsi, 3, 3, B.Integrator_o, B.Product3_g);

  /* Outputs: the simulated navigation source. */
  B.eta_surge_hil = P.eta_surge_hil_Gain * B.Integrator1[0];
  B.eta_sway_hil = P.eta_sway_hil_Gain * B.Integrator1[1];
  B.eta_yaw_hil = P.eta_yaw_hil_Gain * B.Integrator1[2];
  B.etadot_surge_hil = P.etadot_surge_hil_Gain * B.Product3_g[0];
  B.etadot_sway_hil = P.etadot_sway_hil_Gain * B.Product3_g[1];
  B.etadot_yaw_hil = P.etadot_yaw_hil_Gain * B.Product3_g[2];
  B.nu_surge_hil = P.nu_surge_hil_Gain * B.Integrator_o[0];
  B.nu_sway_hil = P.nu_sway_hil_Gain * B.Integrator_o[1];
  B.nu_yaw_hil = P.nu_yaw_hil_Gain * B.Integrator_o[2];
}

/* The command-to-force chain: nu' from the plant commands. */
static void force_chain(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;

  B.Gainu_1 = P.Gainu_1_Gain * B.u_1plant;
  B.Gainu_2 = P.Gainu_2_Gain * B.u_2plant;
  B.Gainu_3 = P.Gainu_3_Gain * B.u_3plant;
  B.Gainu_4 = P.Gainu_4_Gain * B.u_4plant;

  /* Rate limiter on the bow-thruster command: the change since the last
     major step limited between the fall and the rise limit (the rise test
     last, so it wins when the limits cross). */
  B.GainBTpower = P.GainBTpower_Gain * B.BTpowerlmit;
  B.deltariselimit = B.GainBTpower * B.sampletime;
  B.UkYk1 = B.u_5plant - B.Yk1;
  B.Neg = P.Neg_Gain_o * B.GainBTpower;
  B.deltafalllimit = B.Neg * B.sampletime;
  const Taluvo_SaturationDynamic sd =
      taluvo_saturation_dynamic(B.UkYk1, B.deltariselimit, B.deltafalllimit);
  B.LowerRelop1 = sd.LowerRelop1;
  B.UpperRelop = sd.UpperRelop;
  B.Switch = sd.Switch;
  B.Switch2 = sd.Switch2;
  B.DifferenceInputs2 = B.Switch2 + B.Yk1;
  B.Gainu_5 = P.Gainu_5_Gain * B.DifferenceInputs2;

  /* tau = (T_e K_e) u_e; no inverse is taken. */
  B.TmpHiddenBufferAtT_eK_e1u_eInpo[0] = B.Gainu_1;
  B.TmpHiddenBufferAtT_eK_e1u_eInpo[1] = B.Gainu_2;
  B.TmpHiddenBufferAtT_eK_e1u_eInpo[2] = B.Gainu_3;
  B.TmpHiddenBufferAtT_eK_e1u_eInpo[3] = B.Gainu_4;
  B.TmpHiddenBufferAtT_eK_e1u_eInpo[4] = B.Gainu_5;
  real_T TK[15];
  taluvo_matmul(B.x5_d, 3, 5, B.ThrusterGainmatrix_e, 5, TK);
  taluvo_matvec(TK, 3, 5, B.TmpHiddenBufferAtT_eK_e1u_eInpo, B.T_eK_e1u_e);
  B.tau_surge_hil = P.tau_surge_hil_Gain * B.T_eK_e1u_e[0];
  B.tau_sway_hil = P.tau_sway_hil_Gain * B.T_eK_e1u_e[1];
  B.tau_yaw_hil = P.tau_yaw_hil_Gain * B.T_eK_e1u_e[2];

  /* nu' = M^-1 (tau - D nu) */
  B.Sum_j2[0] = B.tau_surge_hil - B.Product1_b[0];
  B.Sum_j2[1] = B.tau_sway_hil - B.Product1_b[1];
  B.Sum_j2[2] = B.tau_yaw_hil - B.Product1_b[2];
  taluvo_matvec(B.Inverse, 3, 3, B.Sum_j2, B.Product2_i);

  /* Propeller angles for display: polar form of (x = u_2, y = u_1) and
     (x = u_4, y = u_3). */
  B.xr = rt_hypot_snf(B.u_2plant, B.u_1plant);
  B.xtheta = rt_atan2_snf(B.u_1plant, B.u_2plant);
  B.xr_g = rt_hypot_snf(B.u_4plant, B.u_3plant);
  B.xtheta_a = rt_atan2_snf(B.u_3plant, B.u_4plant);
  B.VSP_angle_deg_port = P.VSP_angle_deg_port_Gain * B.xtheta;
  B.VSP_angle_deg_stbd = P.VSP_angle_deg_stbd_Gain * B.xtheta_a;
}

void Taluvo_linsim_update(const Taluvo_Context &c) {
  if (!taluvo_subsystem_enabled(c.W.LinearSimulator_MODE)) return;
  force_chain(c);
  if (c.major) c.W.DelayInput2_DSTATE = c.B.DifferenceInputs2;
}

/* While enabled: the chain again, then the vessel's accelerations and
   velocities in the basin; both held at 0 while the reset is not 0, and
   while the simulator is disabled. */
void Taluvo_linsim_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d) {
  if (!taluvo_subsystem_enabled(c.W.LinearSimulator_MODE)) {
    taluvo_hold_states(d.Integrator_CSTATE_a, 3);
    taluvo_hold_states(d.Integrator1_CSTATE, 3);
    return;
  }
  force_chain(c);
  const real_T reset = c.P.ResetLinearSimulatorintegrator_;
  taluvo_reset_integrator_derivative(reset, c.B.Product2_i, d.Integrator_CSTATE_a, 3);
  taluvo_reset_integrator_derivative(reset, c.B.Product3_g, d.Integrator1_CSTATE, 3);
}
