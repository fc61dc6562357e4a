/*
 * Thrust allocation: u = K_e^-1 T_e^+ tau.
 *
 * The chain is written once and driven by a descriptor per instance
 * (joystick, DP control, maneuvering controller). A descriptor names the
 * instance's parameters, block outputs and work areas as members of the
 * record types (Parameters_Taluvo, BlockIO_Taluvo, D_Work_Taluvo); the
 * stages apply it to the records the caller hands them.
 *
 * Stages, and who calls them:
 *   Taluvo_alloc_matrices         K_e, K_e^-1 (left division against the
 *                                 instance's identity), T_e, T_e^+ (SVD; the
 *                                 previous T_e^+ is kept when it fails) and
 *                                 A = K_e^-1 T_e^+. Major steps only (the
 *                                 caller gates).
 *   Taluvo_alloc_commands         Product1 = A tau, tau read from the
 *                                 instance's tau (the caller fills it first).
 *   Taluvo_alloc_gains            the five output gains
 *   Taluvo_alloc_saturation       the saturation of the five commands
 *   Taluvo_alloc_output_stage     gains and saturation in the instance's
 *                                 order.
 * The DP control body calls, in its own order: Taluvo_alloc_matrices
 * (major steps), Taluvo_alloc_commands and Taluvo_alloc_gains after filling
 * TmpHiddenBufferAtProduct1Inpo_d, then, after the observer,
 * Taluvo_alloc_saturation, all with Taluvo_alloc_dp.
 *
 * Taluvo_alloc_build_K_e / Taluvo_alloc_build_T_e build the two matrices
 * alone; the simulator and the vessel interface use them forwards
 * (tau = T_e K_e u) with their own descriptors.
 */
#ifndef TALUVO_ALLOCATION_H
#define TALUVO_ALLOCATION_H

#include "taluvo_components.h"

/* Thrust coefficient matrix K_e (5 x 5): coefficient k = gain[k] x value[k]
   on the diagonal, the off-diagonal constant everywhere else. */
struct Taluvo_KeBlock {
  Taluvo_ParamRef value[5];
  Taluvo_ParamRef gain[5];
  Taluvo_ParamRef offdiag;
  Taluvo_SignalRef coef[5];    /* GainK_e1_.. GainK_e5_.. */
  Taluvo_VectorRef<25> matrix; /* Thruster Gain matrix */
};

/* Thrust configuration matrix T_e (3 x 5), rows surge, sway, yaw. The three
   negated arms are gain x value of their lever-arm constants. */
struct Taluvo_TeBlock {
  Taluvo_ParamRef T_e11, T_e21, l_y1;
  Taluvo_ParamRef T_e12, T_e22, l_x1_value, l_x1_gain;
  Taluvo_ParamRef T_e13, T_e23, l_y2_value, l_y2_gain;
  Taluvo_ParamRef T_e14, T_e24, l_x2_value, l_x2_gain;
  Taluvo_ParamRef T_e15, T_e25, l_x3;
  Taluvo_SignalRef l_x1, l_y2, l_x2; /* the negated arms */
  Taluvo_VectorRef<15> matrix;       /* "3x5" */
};

/* Order of the two output stages. */
enum Taluvo_AllocOrder {
  TALUVO_SATURATE_THEN_GAIN, /* joystick */
  TALUVO_GAIN_THEN_SATURATE  /* DP control, maneuvering controller */
};

struct Taluvo_AllocInstance {
  Taluvo_KeBlock K_e;
  Taluvo_TeBlock T_e;
  Taluvo_VectorRef<25> K_e_inv;
  Taluvo_WorkRef<25> identity; /* the 5 x 5 identity K_e^-1 is solved against */
  Taluvo_VectorRef<15> T_e_pinv;
  Taluvo_VectorRef<15> A; /* K_e^-1 T_e^+ */
  Taluvo_VectorRef<3> tau;
  Taluvo_VectorRef<5> Product1; /* A tau */
  Taluvo_AllocOrder order;
  Taluvo_ParamRef out_gain[5];
  Taluvo_SignalRef gain_out[5];
  Taluvo_ParamRef sat_upper, sat_lower;
  Taluvo_VectorRef<5> sat_out;
};

extern const Taluvo_AllocInstance Taluvo_alloc_joystick;
extern const Taluvo_AllocInstance Taluvo_alloc_dp;
extern const Taluvo_AllocInstance Taluvo_alloc_maneuver;

void Taluvo_alloc_build_K_e(const Parameters_Taluvo &P, BlockIO_Taluvo &B, const Taluvo_KeBlock &k);
void Taluvo_alloc_build_T_e(const Parameters_Taluvo &P, BlockIO_Taluvo &B, const Taluvo_TeBlock &t);

void Taluvo_alloc_matrices(const Taluvo_Context &c, const Taluvo_AllocInstance &a);
void Taluvo_alloc_commands(const Taluvo_Context &c, const Taluvo_AllocInstance &a);
void Taluvo_alloc_gains(const Taluvo_Context &c, const Taluvo_AllocInstance &a);
void Taluvo_alloc_saturation(const Taluvo_Context &c, const Taluvo_AllocInstance &a);
void Taluvo_alloc_output_stage(const Taluvo_Context &c, const Taluvo_AllocInstance &a);

#endif
