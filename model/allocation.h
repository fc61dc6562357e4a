/*
 * Thrust allocation: u = K_e^-1 T_e^+ tau.
 *
 * The chain is written once and driven by a descriptor per instance
 * (joystick, DP control, maneuvering controller). A descriptor names the
 * instance's parameters as members of Parameters_Taluvo (read from rtP at
 * the moment of use) and its block outputs as addresses in Taluvo_B and
 * Taluvo_DWork.
 *
 * Stages, and who calls them:
 *   Taluvo_alloc_matrices(inst)   1-5: K_e, K_e^-1 (left division against the
 *                                 instance's identity), T_e, T_e^+ (SVD; the
 *                                 previous T_e^+ is kept when it fails) and
 *                                 A = K_e^-1 T_e^+. Major steps only (the
 *                                 caller gates).
 *   Taluvo_alloc_commands(inst)   6: Product1 = A tau, tau read from
 *                                 inst.tau (the caller fills it first).
 *   Taluvo_alloc_gains(inst)      the five output gains
 *   Taluvo_alloc_saturation(inst) the saturation of the five commands
 *   Taluvo_alloc_output_stage(inst)  7: gains and saturation in the
 *                                 instance's order.
 * The DP control body calls, in its own order: Taluvo_alloc_matrices
 * (major steps), Taluvo_alloc_commands and Taluvo_alloc_gains after filling
 * TmpHiddenBufferAtProduct1Inpo_d, then, after the observer,
 * Taluvo_alloc_saturation, all with Taluvo_alloc_dp.
 *
 * Taluvo_alloc_build_K_e / Taluvo_alloc_build_T_e build the two matrices
 * alone (stages 1 and 3); the vessel interface uses them forwards
 * (tau = T_e K_e u) with its own descriptors.
 */
#ifndef TALUVO_ALLOCATION_H
#define TALUVO_ALLOCATION_H

#include "taluvo.h"

/* A scalar parameter of the live parameter record. */
typedef const real_T Parameters_Taluvo::*Taluvo_ParamRef;

/* Thrust coefficient matrix K_e (5 x 5): coefficient k = gain[k] x value[k]
   on the diagonal, the off-diagonal constant everywhere else. */
struct Taluvo_KeBlock {
  Taluvo_ParamRef value[5];
  Taluvo_ParamRef gain[5];
  Taluvo_ParamRef offdiag;
  real_T *coef[5]; /* GainK_e1_.. GainK_e5_.. */
  real_T *matrix;  /* Thruster Gain matrix, 25 */
};

/* Thrust configuration matrix T_e (3 x 5), rows surge, sway, yaw. The three
   negated arms are gain x value of their lever-arm constants. */
struct Taluvo_TeBlock {
  Taluvo_ParamRef T_e11, T_e21, l_y1;
  Taluvo_ParamRef T_e12, T_e22, l_x1_value, l_x1_gain;
  Taluvo_ParamRef T_e13, T_e23, l_y2_value, l_y2_gain;
  Taluvo_ParamRef T_e14, T_e24, l_x2_value, l_x2_gain;
  Taluvo_ParamRef T_e15, T_e25, l_x3;
  real_T *l_x1, *l_y2, *l_x2; /* the negated arms */
  real_T *matrix;             /* "3x5", 15 */
};

/* Order of the two output stages. */
enum Taluvo_AllocOrder {
  TALUVO_SATURATE_THEN_GAIN, /* joystick */
  TALUVO_GAIN_THEN_SATURATE  /* DP control, maneuvering controller */
};

struct Taluvo_AllocInstance {
  Taluvo_KeBlock K_e;
  Taluvo_TeBlock T_e;
  real_T *K_e_inv;        /* K_e^-1, 25 */
  const real_T *identity; /* 5 x 5 identity in Taluvo_DWork */
  real_T *T_e_pinv;       /* T_e^+, 15 */
  real_T *A;              /* K_e^-1 T_e^+, 15 */
  const real_T *tau;      /* 3 */
  real_T *Product1;       /* A tau, 5 */
  Taluvo_AllocOrder order;
  Taluvo_ParamRef out_gain[5];
  real_T *gain_out[5];
  Taluvo_ParamRef sat_upper, sat_lower;
  real_T *sat_out; /* 5 */
};

extern const Taluvo_AllocInstance Taluvo_alloc_joystick;
extern const Taluvo_AllocInstance Taluvo_alloc_dp;
extern const Taluvo_AllocInstance Taluvo_alloc_maneuver;

void Taluvo_alloc_build_K_e(const Taluvo_KeBlock &k);
void Taluvo_alloc_build_T_e(const Taluvo_TeBlock &t);

void Taluvo_alloc_matrices(const Taluvo_AllocInstance &a);
void Taluvo_alloc_commands(const Taluvo_AllocInstance &a);
void Taluvo_alloc_gains(const Taluvo_AllocInstance &a);
void Taluvo_alloc_saturation(const Taluvo_AllocInstance &a);
void Taluvo_alloc_output_stage(const Taluvo_AllocInstance &a);

#endif
