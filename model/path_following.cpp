/* Iceberg towing: the path generator "Guidance Systems/Path generator
   (iceberg towing)" and the backstepping path-following controller
   "Control Systems/Maneuvering controller/Path controller" with its theta
   update law, the tension estimator and the force sum tau_s.

   Both run in every evaluation and in every control mode, so theta (the
   state Integrator_CSTATE) advances from the start. The generator's values
   are interleaved with the controller's in three stages (the path
   reference, the path speed, the theta update law); each value is
   computed before its first reader. The eight Memory blocks refresh their
   outputs in major steps only and store their inputs at the update, and
   nothing here guards a division: a theta standing still gives infinite or
   NaN differences that flow on by IEEE arithmetic.

   Every rotation uses the vessel heading eta_yaw unwrapped, with its own
   cosine and sine; every 3x3 gain reads its own parameter. */
#include "blocks.h"
#include "taluvo_components.h"

namespace {

/* The transposed yaw rotation of v by the vessel heading into three block
   outputs. */
void rotate_by_heading(const BlockIO_Taluvo &B, const real_T *v, real_T &row1, real_T &row2,
                       real_T &row3) {
  const Taluvo_Vec3 r = taluvo_rot_yaw_transposed(B.eta_yaw, v);
  row1 = r.r1;
  row2 = r.r2;
  row3 = r.r3;
}

/* eta_d_theta = [Divide, Divide1, Divide2] as one vector. */
void eta_d_theta(const BlockIO_Taluvo &B, real_T v[3]) {
  v[0] = B.Divide;
  v[1] = B.Divide1;
  v[2] = B.Divide2;
}

/* A Memory block (output refreshed in major steps only) and the Sum that
   subtracts it from the block's current input. */
void memory_difference(bool major, real_T &memory, real_T previousInput, real_T u, real_T &sum) {
  taluvo_memory_output(major, memory, previousInput);
  sum = u - memory;
}

void copy3(real_T *dst, real_T a, real_T b, real_T c) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
}

void nu3(const BlockIO_Taluvo &B, real_T v[3]) {
  v[0] = B.nu_surge;
  v[1] = B.nu_sway;
  v[2] = B.nu_yaw;
}

}  // namespace

/* The path reference: the desired pose eta_d (the ramps N_d and E_d in
   time, the heading psi_d from the direction of travel), its first
   differences against the previous major step over the change of theta
   (eta_d_theta); the path error z1 of the navigation pose and its K_p
   term; the rotation of eta_d_theta for alpha_1. */
void Taluvo_path_reference_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const D_Work_Taluvo &W = c.W;
  const bool major = c.major;

  /* "N_d1" and "E_d": N_d = Step (t - Constant) + Constant1 */
  B.Step = taluvo_step(c.t, P.Step_Time, P.Step_Y0, P.Step_YFinal);
  B.Clock = c.t;
  B.Sum_m = B.Clock - P.Constant_Value_j;
  B.Product_c = B.Step * B.Sum_m;
  B.Output = B.Product_c + P.Constant1_Value_i;
  B.Step_f = taluvo_step(c.t, P.Step_Time_l, P.Step_Y0_k, P.Step_YFinal_l);
  B.Clock_o = c.t;
  B.Sum_o = B.Clock_o - P.Constant_Value_k;
  B.Product_d = B.Step_f * B.Sum_o;
  B.Output_m = B.Product_d + P.Constant1_Value_d;

  /* theta */
  B.Integrator = c.X.Integrator_CSTATE;

  /* "eta_d_theta maker": first differences over the theta difference */
  memory_difference(major, B.Memory2, W.Memory2_PreviousInput, B.Output_m, B.Sum2_f);
  memory_difference(major, B.Memory1, W.Memory1_PreviousInput, B.Integrator, B.Sum1_h);
  B.Divide1 = B.Sum2_f / B.Sum1_h;
  memory_difference(major, B.Memory, W.Memory_PreviousInput, B.Output, B.Sum_g);
  B.Divide = B.Sum_g / B.Sum1_h;
  B.trigfun1 = rt_atan2_snf(B.Divide1, B.Divide);

  /* "z_1": z1 = R^T(psi) (eta - eta_d), heading error not wrapped */
  copy3(B.Sum_b, B.eta_surge - B.Output, B.eta_sway - B.Output_m, B.eta_yaw - B.trigfun1);
  rotate_by_heading(B, B.Sum_b, B.Row1, B.Row2, B.Row3);
  copy3(B.TmpHiddenBufferAtK_pInport1, B.Row1, B.Row2, B.Row3);
  taluvo_matgain3(P.K_p_Gain, B.TmpHiddenBufferAtK_pInport1, B.K_p);

  /* heading difference, not wrapped */
  memory_difference(major, B.Memory3, W.Memory3_PreviousInput, B.trigfun1, B.Sum3);
  B.Divide2 = B.Sum3 / B.Sum1_h;

  /* "alpha_1": R^T(psi) eta_d_theta */
  real_T edt[3];
  eta_d_theta(B, edt);
  rotate_by_heading(B, edt, B.Row1_f, B.Row2_o, B.Row3_n);
}

/* The path speed: the speed assignment v_s and v_s_t with their null
   checkers and the numeric derivative of U_d; alpha_1, z2, the damping
   and error terms of tau_s, sigma_1 and the K_p term of alpha_1_theta. */
void Taluvo_path_speed_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  real_T edt[3];
  real_T nu[3];
  eta_d_theta(B, edt);
  nu3(B, nu);

  /* "v_s and v_s_t maker": v_s = U_d / |eta_d_theta[0..1]| */
  B.mf1 = B.Divide * B.Divide;
  B.mf2 = B.Divide1 * B.Divide1;
  B.Sum_j = B.mf1 + B.mf2;
  B.Sqrt = taluvo_signed_sqrt(B.Sum_j);
  Taluvo_nullchecker(B.Sqrt, &B.sf_nullchecker);
  B.Divide1_o = P.U_d_Value / B.sf_nullchecker.y;

  /* alpha_1 = R^T(psi) eta_d_theta v_s - K_p z1 */
  B.Product1_o[0] = B.Row1_f * B.Divide1_o;
  B.Product1_o[1] = B.Row2_o * B.Divide1_o;
  B.Product1_o[2] = B.Row3_n * B.Divide1_o;
  for (int i = 0; i < 3; i++) B.Sum_e[i] = B.Product1_o[i] - B.K_p[i];

  /* "z_2": z2 = nu - alpha_1 */
  for (int i = 0; i < 3; i++) B.Sum_ei[i] = nu[i] - B.Sum_e[i];
  taluvo_matgain3(P.K_d_Gain, B.Sum_ei, B.K_d);
  for (int i = 0; i < 3; i++) B.TmpHiddenBufferAtD_sInport1[i] = nu[i];
  taluvo_matgain3(P.D_s_Gain, B.TmpHiddenBufferAtD_sInport1, B.D_s);

  /* "sigma_1", first terms: K_p (nu - r S z1) */
  const real_T r = B.nu_yaw;
  taluvo_matgain3(P.S_Gain, B.TmpHiddenBufferAtK_pInport1, B.S);
  for (int i = 0; i < 3; i++) B.Product1_o0[i] = r * B.S[i];
  for (int i = 0; i < 3; i++) B.Sum1_b[i] = nu[i] - B.Product1_o0[i];
  rotate_by_heading(B, edt, B.Row1_g, B.Row2_m, B.Row3_p);
  taluvo_matgain3(P.K_p_Gain_k, B.Sum1_b, B.K_p_n);
  copy3(B.TmpHiddenBufferAtProduct6Inport, B.Row1_g, B.Row2_m, B.Row3_p);
  real_T s1v[3];
  taluvo_matvec(P.S1_Value, 3, 3, B.TmpHiddenBufferAtProduct6Inport, s1v);
  for (int i = 0; i < 3; i++) B.Product6[i] = s1v[i] * B.Divide1_o;
  for (int i = 0; i < 3; i++) B.Product5[i] = r * B.Product6[i];

  /* v_s_t = dU_d/dt / |eta_d_theta[0..1]| */
  B.Derivative_o = taluvo_derivative_output(c.W.Derivative_RWORK_m, P.U_d_Value, c.t);
  Taluvo_nullchecker(B.Sqrt, &B.sf_nullchecker1);
  B.Divide_g = B.Derivative_o / B.sf_nullchecker1.y;

  /* sigma_1 = (R^T eta_d_theta v_s_t - K_p (nu - r S z1)) - r S1 R^T eta_d_theta v_s */
  for (int i = 0; i < 3; i++) B.Product3[i] = B.TmpHiddenBufferAtProduct6Inport[i] * B.Divide_g;
  for (int i = 0; i < 3; i++) B.Sum_jh[i] = (B.Product3[i] - B.K_p_n[i]) - B.Product5[i];

  /* "alpha_1_theta": K_p R^T eta_d_theta */
  rotate_by_heading(B, edt, B.Row1_n, B.Row2_i, B.Row3_d);
  copy3(B.TmpHiddenBufferAtK_pInport1_a, B.Row1_n, B.Row2_i, B.Row3_d);
  taluvo_matgain3(P.M_s_Gain, B.Sum_jh, B.M_s);
  taluvo_matgain3(P.K_p_Gain_p, B.TmpHiddenBufferAtK_pInport1_a, B.K_p_f);
}

/* The theta update law: the second differences (eta_d_theta2), the
   path-speed gradient v_s_theta, alpha_1_theta and the rate of theta
   theta_dot (Sum_d), with the theta_dot term of tau_s. */
void Taluvo_path_theta_law_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  D_Work_Taluvo &W = c.W;
  const bool major = c.major;

  /* "eta_d_theta2 maker" */
  memory_difference(major, B.Memory_n, W.Memory_PreviousInput_d, B.Divide, B.Sum_n);
  memory_difference(major, B.Memory1_o, W.Memory1_PreviousInput_g, B.Integrator, B.Sum1_c);
  B.Divide_d = B.Sum_n / B.Sum1_c;
  memory_difference(major, B.Memory2_k, W.Memory2_PreviousInput_e, B.Divide1, B.Sum2_m);
  B.Divide1_m = B.Sum2_m / B.Sum1_c;
  memory_difference(major, B.Memory3_c, W.Memory3_PreviousInput_n, B.Divide2, B.Sum3_g);
  B.Divide2_o = B.Sum3_g / B.Sum1_c;

  /* "v_s_theta maker": Gain (eta_d_theta . eta_d_theta2) / IC(|.|^power) U_d */
  B.Product_p = B.Divide * B.Divide_d;
  B.Product1_g = B.Divide1 * B.Divide1_m;
  B.Sum_k = B.Product_p + B.Product1_g;
  B.Gain = P.Gain_Gain * B.Sum_k;
  B.mf1_f = B.Divide * B.Divide;
  B.mf2_b = B.Divide1 * B.Divide1;
  B.Sum1_p = B.mf1_f + B.mf2_b;
  B.mf3 = taluvo_signed_pow(B.Sum1_p, P.power_Value);
  B.IC = taluvo_ic_output(W.IC_FirstOutputTime, c.t, B.mf3, P.IC_Value);
  B.Divide_a = B.Gain / B.IC;
  B.Product2 = B.Divide_a * P.U_d_Value;

  /* alpha_1_theta = K_p R^T eta_d_theta + R^T (eta_d_theta v_s_theta + eta_d_theta2 v_s) */
  real_T edt[3];
  eta_d_theta(B, edt);
  const real_T edt2[3] = {B.Divide_d, B.Divide1_m, B.Divide2_o};
  for (int i = 0; i < 3; i++) B.Product2_e[i] = edt[i] * B.Product2;
  for (int i = 0; i < 3; i++) B.Product1_o3[i] = edt2[i] * B.Divide1_o;
  for (int i = 0; i < 3; i++) B.Sum1_a[i] = B.Product2_e[i] + B.Product1_o3[i];
  for (int i = 0; i < 3; i++) B.MathFunction[i] = B.TmpHiddenBufferAtK_pInport1[i];
  rotate_by_heading(B, B.Sum1_a, B.Row1_k, B.Row2_iy, B.Row3_k);
  B.Sum_mm[0] = B.K_p_f[0] + B.Row1_k;
  B.Sum_mm[1] = B.K_p_f[1] + B.Row2_iy;
  B.Sum_mm[2] = B.K_p_f[2] + B.Row3_k;

  /* "theta maker": theta_dot = v_s - mu (z1 . R^T eta_d_theta + z2 . M_s alpha_1_theta) */
  rotate_by_heading(B, edt, B.Row1_j, B.Row2_my, B.Row3_e);
  copy3(B.TmpHiddenBufferAtProduct1Inpo_g, B.Row1_j, B.Row2_my, B.Row3_e);
  B.Product1_p = taluvo_dot3(B.MathFunction, B.TmpHiddenBufferAtProduct1Inpo_g);
  for (int i = 0; i < 3; i++) B.MathFunction_o[i] = B.Sum_ei[i];
  taluvo_matgain3(P.M_s_Gain_f, B.Sum_mm, B.M_s_a);
  B.Product_h2 = taluvo_dot3(B.MathFunction_o, B.M_s_a);
  B.Sum1_be = B.Product1_p + B.Product_h2;
  B.mu = P.mu_Gain * B.Sum1_be;
  B.Sum_d = B.Divide1_o - B.mu;

  /* "tau_s": alpha_1_theta theta_dot */
  for (int i = 0; i < 3; i++) B.Product_cb[i] = B.Sum_mm[i] * B.Sum_d;
}

/* The tension estimator on the towed body's pose and the force sum tau_s,
   summed left to right:
     tau_s = D_s nu - z1 - K_d z2 + M_s sigma_1 + M_s1 alpha_1_theta theta_dot
             + R^T(psi) K_tow (eta - eta_i) - R^T(psi) DEBUG.
   Revision 1.271 has no tension estimator: its sixth term rotates the
   top-level constant "DEBUG" instead. */
void Taluvo_tension_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;

#if TALUVO_REV != 1271
  copy3(B.Sum_c, B.eta_surge - B.eta_i_surge, B.eta_sway - B.eta_i_sway, B.eta_yaw - B.eta_i_yaw);
#endif
  taluvo_matgain3(P.M_s1_Gain, B.Product_cb, B.M_s1);
#if TALUVO_REV != 1271
  taluvo_matgain3(P.K_tow_Gain, B.Sum_c, B.K_tow);
  rotate_by_heading(B, B.K_tow, B.Row1_o, B.Row2_b, B.Row3_m);
  rotate_by_heading(B, P.DEBUG_Value, B.Row1_i, B.Row2_h, B.Row3_pl);
#else
  rotate_by_heading(B, P.DEBUG_Value, B.Row1_o, B.Row2_b, B.Row3_m);
  rotate_by_heading(B, P.DEBUG_Value_m, B.Row1_i, B.Row2_h, B.Row3_pl);
#endif

  const real_T feed[3] = {B.Row1_o, B.Row2_b, B.Row3_m};
  const real_T debug[3] = {B.Row1_i, B.Row2_h, B.Row3_pl};
  for (int i = 0; i < 3; i++) {
    B.Sum_g1[i] =
        (((((B.D_s[i] - B.TmpHiddenBufferAtK_pInport1[i]) - B.K_d[i]) + B.M_s[i]) + B.M_s1[i]) +
         feed[i]) -
        debug[i];
  }
}

/* "Control Systems/if iceberg control mode/Compare", major steps only:
   whether the control mode equals the towing constant exactly. Read by no
   block; a signal for the host's probes. */
void Taluvo_towing_mode_output(const Taluvo_Context &c) {
  if (c.major) c.B.Compare_f = taluvo_relop_eq(c.P.ControlMode_Value, c.P.Constant_Value_a);
}

/* At the update: the inputs of the first-difference memories (major
   steps), the sample (t, U_d) of the Derivative block on U_d, and the
   inputs of the second-difference memories (major steps). */
void Taluvo_path_update(const Taluvo_Context &c) {
  const BlockIO_Taluvo &B = c.B;
  D_Work_Taluvo &W = c.W;
  taluvo_memory_store(c.major, W.Memory2_PreviousInput, B.Output_m);
  taluvo_memory_store(c.major, W.Memory1_PreviousInput, B.Integrator);
  taluvo_memory_store(c.major, W.Memory_PreviousInput, B.Output);
  taluvo_memory_store(c.major, W.Memory3_PreviousInput, B.trigfun1);
  taluvo_derivative_store(W.Derivative_RWORK_m, c.P.U_d_Value, c.t);
  taluvo_memory_store(c.major, W.Memory_PreviousInput_d, B.Divide);
  taluvo_memory_store(c.major, W.Memory1_PreviousInput_g, B.Integrator);
  taluvo_memory_store(c.major, W.Memory2_PreviousInput_e, B.Divide1);
  taluvo_memory_store(c.major, W.Memory3_PreviousInput_n, B.Divide2);
}

/* The first output of the initial-condition block is still due. */
void Taluvo_path_start(const Taluvo_Context &c) { c.W.IC_FirstOutputTime = rtMinusInf; }

/* The memories at their initial conditions, theta at its own, no sample of
   U_d yet. */
void Taluvo_path_initialize(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  D_Work_Taluvo &W = c.W;
  W.Memory2_PreviousInput = P.Memory2_X0;
  W.Memory1_PreviousInput = P.Memory1_X0;
  c.X.Integrator_CSTATE = P.Integrator_IC;
  W.Memory_PreviousInput = P.Memory_X0;
  W.Memory3_PreviousInput = P.Memory3_X0;
  W.Derivative_RWORK_m.TimeStampA = rtInf;
  W.Derivative_RWORK_m.TimeStampB = rtInf;
  W.Memory_PreviousInput_d = P.Memory_X0_h;
  W.Memory1_PreviousInput_g = P.Memory1_X0_f;
  W.Memory2_PreviousInput_e = P.Memory2_X0_a;
  W.Memory3_PreviousInput_n = P.Memory3_X0_d;
}

/* theta advances at the rate of the update law. */
void Taluvo_path_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d) {
  d.Integrator_CSTATE = c.B.Sum_d;
}
