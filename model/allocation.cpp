/* Thrust allocation (three instances of one chain) and joystick control. */
#include "allocation.h"

#include "blocks.h"
#include "svd.h"
#include "taluvo_components.h"

// Turns a three-component demand tau (surge, sway, yaw) into five thruster commands. Parameters
// build a 5x5 gain matrix K_e and a 3x5 configuration matrix T_e; the inverse of the first times
// the pseudo-inverse of the second gives a 5x3 matrix A, and A times tau gives the raw commands,
// which then pass a gain and a limiter. The steps are shared functions, and the constant tables of
// member pointers tell them which parameters, signals and work arrays to use. A and the raw
// commands stay in the block signals between calls, so the matrices have to be built before
// commands are computed. The joystick path also forms its own tau from operator inputs.
constinit const Taluvo_AllocInstance Taluvo_alloc_joystick = {
    .K_e = {.value = {P_(K_e1_joystick_Value), P_(K_e2_joystick_Value), P_(K_e3_joystick_Value),
                      P_(K_e4_joystick_Value), P_(K_e5_joystick_Value)},
            .gain = {P_(GainK_e1_joystick_Gain), P_(GainK_e2_joystick_Gain),
                     P_(GainK_e3_joystick_Gain), P_(GainK_e4_joystick_Gain),
                     P_(GainK_e5_joystick_Gain)},
            .offdiag = P_(Constant_Value),
            .coef = {B_(GainK_e1_joystick), B_(GainK_e2_joystick), B_(GainK_e3_joystick),
                     B_(GainK_e4_joystick), B_(GainK_e5_joystick)},
            .matrix = B_(ThrusterGainmatrix)},
    .T_e = {.T_e11 = P_(T_e11_Value),
            .T_e21 = P_(T_e21_Value),
            .l_y1 = P_(l_y1_Value),
            .T_e12 = P_(T_e12_Value),
            .T_e22 = P_(T_e22_Value),
            .l_x1_value = P_(l_x1_Value),
            .l_x1_gain = P_(l_x1_Gain),
            .T_e13 = P_(T_e13_Value),
            .T_e23 = P_(T_e23_Value),
            .l_y2_value = P_(l_y2_Value),
            .l_y2_gain = P_(l_y2_Gain),
            .T_e14 = P_(T_e14_Value),
            .T_e24 = P_(T_e24_Value),
            .l_x2_value = P_(l_x2_Value),
            .l_x2_gain = P_(l_x2_Gain),
            .T_e15 = P_(T_e15_Value),
            .T_e25 = P_(T_e25_Value),
            .l_x3 = P_(l_x3_Value),
            .l_x1 = B_(l_x1),
            .l_y2 = B_(l_y2),
            .l_x2 = B_(l_x2),
            .matrix = B_(x5)},
    .K_e_inv = B_(K_e1),
    .identity = W_(K_e1_DWORK4),
    .T_e_pinv = B_(T_e),
    .A = B_(T_eK_e1),
    .tau = B_(TmpHiddenBufferAtProduct1Inport),
    .Product1 = B_(Product1),
    .order = TALUVO_SATURATE_THEN_GAIN,
    .out_gain = {P_(Joysticku_1_Gain), P_(Joysticku_2_Gain), P_(Joysticku_3_Gain),
                 P_(Joysticku_4_Gain), P_(Joysticku_5_Gain)},
    .gain_out = {B_(Joysticku_1), B_(Joysticku_2), B_(Joysticku_3), B_(Joysticku_4),
                 B_(Joysticku_5)},
    .sat_upper = P_(Saturation_UpperSat),
    .sat_lower = P_(Saturation_LowerSat),
    .sat_out = B_(Saturation),
};

// Same chain on its own set of members, so its results do not overwrite those of the joystick.
// Here the gains run first and the limiter last, which makes sat_out the final command; for the
// joystick it is gain_out.
constinit const Taluvo_AllocInstance Taluvo_alloc_dp = {
    .K_e = {.value = {P_(K_e1_DP_Value_k), P_(K_e2_DP_Value_i), P_(K_e3_DP_Value_g),
                      P_(K_e4_DP_Value_f), P_(K_e5_DP_Value_e)},
            .gain = {P_(GainK_e1_DP_Gain_p), P_(GainK_e2_DP_Gain_c), P_(GainK_e3_DP_Gain_j),
                     P_(GainK_e4_DP_Gain_n), P_(GainK_e5_DP_Gain_c)},
            .offdiag = P_(Constant_Value_cb),
            .coef = {B_(GainK_e1_DP_d), B_(GainK_e2_DP_b), B_(GainK_e3_DP_g), B_(GainK_e4_DP_k),
                     B_(GainK_e5_DP_p)},
            .matrix = B_(ThrusterGainmatrix_f)},
    .T_e = {.T_e11 = P_(T_e11_Value_p),
            .T_e21 = P_(T_e21_Value_c),
            .l_y1 = P_(l_y1_Value_b),
            .T_e12 = P_(T_e12_Value_i),
            .T_e22 = P_(T_e22_Value_o),
            .l_x1_value = P_(l_x1_Value_l),
            .l_x1_gain = P_(l_x1_Gain_a),
            .T_e13 = P_(T_e13_Value_dc),
            .T_e23 = P_(T_e23_Value_i),
            .l_y2_value = P_(l_y2_Value_o),
            .l_y2_gain = P_(l_y2_Gain_j),
            .T_e14 = P_(T_e14_Value_oq),
            .T_e24 = P_(T_e24_Value_h),
            .l_x2_value = P_(l_x2_Value_o),
            .l_x2_gain = P_(l_x2_Gain_b),
            .T_e15 = P_(T_e15_Value_g),
            .T_e25 = P_(T_e25_Value_f),
            .l_x3 = P_(l_x3_Value_h),
            .l_x1 = B_(l_x1_jy),
            .l_y2 = B_(l_y2_n),
            .l_x2 = B_(l_x2_jn),
            .matrix = B_(x5_o)},
    .K_e_inv = B_(K_e1_b),
    .identity = W_(K_e1_DWORK4_m),
    .T_e_pinv = B_(T_e_a),
    .A = B_(Product_b),
    .tau = B_(TmpHiddenBufferAtProduct1Inpo_d),
    .Product1 = B_(Product1_be),
    .order = TALUVO_GAIN_THEN_SATURATE,
    .out_gain = {P_(DPu_1_Gain_e), P_(DPu_2_Gain_b), P_(DPu_3_Gain_f), P_(DPu_4_Gain_h),
                 P_(DPu_5_Gain_d)},
    .gain_out = {B_(DPu_1_d), B_(DPu_2_b), B_(DPu_3_g), B_(DPu_4_l), B_(DPu_5_l)},
    .sat_upper = P_(Saturation_UpperSat_ga),
    .sat_lower = P_(Saturation_LowerSat_o),
    .sat_out = B_(Saturation_f),
};

// Its tau is the signal Sum_g1 itself, so nothing here copies the demand into a buffer as the
// joystick code does.
constinit const Taluvo_AllocInstance Taluvo_alloc_maneuver = {
    .K_e = {.value = {P_(K_e1_DP_Value), P_(K_e2_DP_Value), P_(K_e3_DP_Value), P_(K_e4_DP_Value),
                      P_(K_e5_DP_Value)},
            .gain = {P_(GainK_e1_DP_Gain), P_(GainK_e2_DP_Gain), P_(GainK_e3_DP_Gain),
                     P_(GainK_e4_DP_Gain), P_(GainK_e5_DP_Gain)},
            .offdiag = P_(Constant_Value_cz),
            .coef = {B_(GainK_e1_DP), B_(GainK_e2_DP), B_(GainK_e3_DP), B_(GainK_e4_DP),
                     B_(GainK_e5_DP)},
            .matrix = B_(ThrusterGainmatrix_c)},
    .T_e = {.T_e11 = P_(T_e11_Value_f),
            .T_e21 = P_(T_e21_Value_m),
            .l_y1 = P_(l_y1_Value_m),
            .T_e12 = P_(T_e12_Value_a),
            .T_e22 = P_(T_e22_Value_p),
            .l_x1_value = P_(l_x1_Value_h),
            .l_x1_gain = P_(l_x1_Gain_h),
            .T_e13 = P_(T_e13_Value_d),
            .T_e23 = P_(T_e23_Value_h),
            .l_y2_value = P_(l_y2_Value_b),
            .l_y2_gain = P_(l_y2_Gain_g),
            .T_e14 = P_(T_e14_Value_o),
            .T_e24 = P_(T_e24_Value_m),
            .l_x2_value = P_(l_x2_Value_p),
            .l_x2_gain = P_(l_x2_Gain_i),
            .T_e15 = P_(T_e15_Value_j),
            .T_e25 = P_(T_e25_Value_j),
            .l_x3 = P_(l_x3_Value_o),
            .l_x1 = B_(l_x1_o),
            .l_y2 = B_(l_y2_g),
            .l_x2 = B_(l_x2_i),
            .matrix = B_(x5_p)},
    .K_e_inv = B_(K_e1_h),
    .identity = W_(K_e1_DWORK4_d),
    .T_e_pinv = B_(T_e_j),
    .A = B_(Product_h),
    .tau = B_(Sum_g1),
    .Product1 = B_(Product1_pj),
    .order = TALUVO_GAIN_THEN_SATURATE,
    .out_gain = {P_(DPu_1_Gain), P_(DPu_2_Gain), P_(DPu_3_Gain), P_(DPu_4_Gain), P_(DPu_5_Gain)},
    .gain_out = {B_(DPu_1), B_(DPu_2), B_(DPu_3), B_(DPu_4), B_(DPu_5)},
    .sat_upper = P_(Saturation_UpperSat_g),
    .sat_lower = P_(Saturation_LowerSat_f),
    .sat_out = B_(Saturation_o),
};

// Fills K_e from the products gain[i] * value[i] on the diagonal and one shared constant
// everywhere else. With that constant at zero the inverse is just the reciprocals of the diagonal,
// so a zero gain or value would leave the matrix singular.
void Taluvo_alloc_build_K_e(const Parameters_Taluvo &P, BlockIO_Taluvo &B,
                            const Taluvo_KeBlock &k) {
  for (int i = 0; i < 5; i++) B.*k.coef[i] = P.*k.gain[i] * P.*k.value[i];
  const real_T off = P.*k.offdiag;
  real_T *matrix = B.*k.matrix;
  for (int j = 0; j < 5; j++) {
    // Storage is column by column: row i, column j sits at i + 5 * j, so the diagonal lands on
    // indices 0, 6, 12, 18 and 24.
    for (int i = 0; i < 5; i++) matrix[i + 5 * j] = (i == j) ? B.*k.coef[i] : off;
  }
}

// Builds the 3x5 matrix T_e, one column of three entries per thruster. The rows follow the order
// of tau, so the l_ entries in the third row act on yaw.
void Taluvo_alloc_build_T_e(const Parameters_Taluvo &P, BlockIO_Taluvo &B,
                            const Taluvo_TeBlock &t) {
  // Three of the five lever arms are scaled by a gain, whose sign or size can differ from the
  // stored value; l_y1 and l_x3 go into the matrix unscaled.
  B.*t.l_x1 = P.*t.l_x1_gain * P.*t.l_x1_value;
  B.*t.l_y2 = P.*t.l_y2_gain * P.*t.l_y2_value;
  B.*t.l_x2 = P.*t.l_x2_gain * P.*t.l_x2_value;
  real_T *m = B.*t.matrix;
  // Column-major again, with three rows: thruster n, counted from zero, occupies m[3n] to m[3n +
  // 2]. For example m[7] is row 1 of column 2, which is T_e23.
  m[0] = P.*t.T_e11;
  m[1] = P.*t.T_e21;
  m[2] = P.*t.l_y1;
  m[3] = P.*t.T_e12;
  m[4] = P.*t.T_e22;
  m[5] = B.*t.l_x1;
  m[6] = P.*t.T_e13;
  m[7] = P.*t.T_e23;
  m[8] = B.*t.l_y2;
  m[9] = P.*t.T_e14;
  m[10] = P.*t.T_e24;
  m[11] = B.*t.l_x2;
  m[12] = P.*t.T_e15;
  m[13] = P.*t.T_e25;
  m[14] = P.*t.l_x3;
}

// Rebuilds A from the current parameters, so a parameter change takes effect at the next call. The
// identity work array must already be filled, because the inverse is solved against it.
void Taluvo_alloc_matrices(const Taluvo_Context &c, const Taluvo_AllocInstance &a) {
  BlockIO_Taluvo &B = c.B;
  Taluvo_alloc_build_K_e(c.P, B, a.K_e);
  taluvo_matrix_inverse(c.W, B.*a.K_e_inv, B.*a.K_e.matrix, c.W.*a.identity, 5);
  Taluvo_alloc_build_T_e(c.P, B, a.T_e);
  /* On a failed decomposition the previous T_e^+ stays. */
  (void)taluvo_pseudo_inverse(c.W, B.*a.T_e.matrix, B.*a.T_e_pinv);
  // (5x5) times (5x3) gives the 5x3 matrix A. This also runs after a failed decomposition, and
  // then pairs the new K_e inverse with the retained T_e^+.
  taluvo_matmul(B.*a.K_e_inv, 5, 5, B.*a.T_e_pinv, 3, B.*a.A);
}

// Uses whatever A and tau currently hold, so both must be up to date before the call.
void Taluvo_alloc_commands(const Taluvo_Context &c, const Taluvo_AllocInstance &a) {
  taluvo_matvec(c.B.*a.A, 5, 3, c.B.*a.tau, c.B.*a.Product1);
}

void Taluvo_alloc_gains(const Taluvo_Context &c, const Taluvo_AllocInstance &a) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const bool first = a.order == TALUVO_GAIN_THEN_SATURATE;
  // The input depends on the stage order: the raw commands when the gains come first, otherwise
  // the limiter's output, which must already be computed.
  const real_T *in = first ? B.*a.Product1 : B.*a.sat_out;
  for (int i = 0; i < 5; i++) B.*a.gain_out[i] = P.*a.out_gain[i] * in[i];
}

// Mirror image of the gain stage: it reads the raw commands when it runs first and the scaled ones
// when it runs second. One pair of limits serves all five thrusters.
void Taluvo_alloc_saturation(const Taluvo_Context &c, const Taluvo_AllocInstance &a) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const bool first = a.order == TALUVO_SATURATE_THEN_GAIN;
  const real_T lo = P.*a.sat_lower;
  const real_T hi = P.*a.sat_upper;
  real_T *out = B.*a.sat_out;
  for (int i = 0; i < 5; i++) {
    const real_T in = first ? (B.*a.Product1)[i] : B.*a.gain_out[i];
    out[i] = taluvo_saturate(in, lo, hi);
  }
}

// The call order must agree with a.order, since the second stage reads what the first one wrote;
// swapped calls would use values from the previous evaluation. The order also changes the result:
// a raw command of 2 with limits of -1 and 1 and a gain of 0.5 gives 0.5 when limited first, but 1
// when scaled first.
void Taluvo_alloc_output_stage(const Taluvo_Context &c, const Taluvo_AllocInstance &a) {
  if (a.order == TALUVO_SATURATE_THEN_GAIN) {
    Taluvo_alloc_saturation(c, a);
    Taluvo_alloc_gains(c, a);
  } else {
    Taluvo_alloc_gains(c, a);
    Taluvo_alloc_saturation(c, a);
  }
}

/* The identity the joystick's K_e inverse is solved against. */
void Taluvo_joystick_start(const Taluvo_Context &c) { taluvo_identity(c.W.K_e1_DWORK4, 5); }

/* "Control Systems/Joystick Control", major steps only: the matrices, the
   stick law on the game pad's sticks and triggers, and the commands. */
void Taluvo_joystick_output(const Taluvo_Context &c) {
  if (!c.major) return;
  const Taluvo_AllocInstance &a = Taluvo_alloc_joystick;
  Taluvo_alloc_matrices(c, a);

  const Parameters_Taluvo &p = c.P;
  BlockIO_Taluvo &b = c.B;
  b.Sum1 = b.u1 + b.u1_a;
  b.Joysticktau_surge = p.Joysticktau_surge_Gain * b.Sum1;
  b.Saturation1 =
      taluvo_saturate(b.Joysticktau_surge, p.Saturation1_LowerSat, p.Saturation1_UpperSat);
  b.Sum2 = b.u1_p + b.u1_i;
  b.Joysticktau_sway = p.Joysticktau_sway_Gain * b.Sum2;
  b.Saturation2 =
      taluvo_saturate(b.Joysticktau_sway, p.Saturation2_LowerSat, p.Saturation2_UpperSat);
  b.Sum = p.L2_Value + p.R2_Value;
  b.Joysticktau_yaw = p.Joysticktau_yaw_Gain * b.Sum;
  b.Saturation3 =
      taluvo_saturate(b.Joysticktau_yaw, p.Saturation3_LowerSat, p.Saturation3_UpperSat);
  b.TmpHiddenBufferAtProduct1Inport[0] = b.Saturation1;
  b.TmpHiddenBufferAtProduct1Inport[1] = b.Saturation2;
  b.TmpHiddenBufferAtProduct1Inport[2] = b.Saturation3;

  Taluvo_alloc_commands(c, a);
  Taluvo_alloc_output_stage(c, a);
}

/* The identity the maneuvering controller's K_e inverse is solved against. */
void Taluvo_maneuver_start(const Taluvo_Context &c) { taluvo_identity(c.W.K_e1_DWORK4_d, 5); }

/* "Control Systems/Maneuvering controller", major steps only. */
void Taluvo_maneuver_matrices_output(const Taluvo_Context &c) {
  if (!c.major) return;
  Taluvo_alloc_matrices(c, Taluvo_alloc_maneuver);
}

/* Allocation of tau_s (Sum_g1), every evaluation. */
void Taluvo_maneuver_alloc_output(const Taluvo_Context &c) {
  // Depends on A from Taluvo_maneuver_matrices_output, which therefore has to run first in a major
  // step.
  Taluvo_alloc_commands(c, Taluvo_alloc_maneuver);
  Taluvo_alloc_output_stage(c, Taluvo_alloc_maneuver);
}
