/*
 * The record types of the vessel control model: what its components share.
 *
 * A component is a function of the records it is handed (taluvo_components.h)
 * and is compiled with this header only: the model's one instance of each
 * record, the real-time model object and the frame's entry points are in
 * taluvo.h, which the frame, the host interface and the tests include and
 * a component cannot (the build compiles the components with
 * TALUVO_COMPONENT, which taluvo.h refuses).
 */
#ifndef TALUVO_RECORDS_H
#define TALUVO_RECORDS_H

#include "rtwtypes.h"
#include "taluvo_decl.h"

/* Parameter record: every tunable value of the model (taluvo_params.def). */
struct Parameters_Taluvo {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) \
  TALUVO_STORAGE(real_T, rows, cols) member;
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

/* Block-output record (taluvo_signals.def); also the exchange area of the
   host's external inputs and outputs. */
struct BlockIO_Taluvo {
#define TALUVO_SIGNAL(member, ctype, rows, cols, dtid, table, path, signame) \
  TALUVO_STORAGE(ctype, rows, cols) member;
#include "taluvo_signals.def"
#undef TALUVO_SIGNAL
};

/* Two time-stamped samples of a numeric-derivative block of width N. */
template <int N> struct Taluvo_DerivativeWork {
  real_T TimeStampA;
  typename taluvo_storage<real_T, N>::type LastUAtTimeA;
  real_T TimeStampB;
  typename taluvo_storage<real_T, N>::type LastUAtTimeB;
};

struct Taluvo_FileWork {
  void *FilePtr;
};

struct Taluvo_FileCount {
  int_T Count;
  int_T Decimation;
};

struct Taluvo_IcWork {
  int_T IcNeedsLoading;
};

/* Discrete memories, work areas and mode words. */
struct D_Work_Taluvo {
  real_T DelayInput2_DSTATE;
  real_T K_e1_DWORK1[25];
  real_T K_e1_DWORK3[25];
  real_T K_e1_DWORK4[25];
  real_T T_e_WORK[3];
  real_T T_e_S[4];
  real_T T_e_U[9];
  real_T T_e_V[25];
  real_T K_e1_DWORK4_d[25];
  real_T Memory2_PreviousInput;
  real_T Memory1_PreviousInput;
  real_T Memory_PreviousInput;
  real_T Memory3_PreviousInput;
  real_T Memory_PreviousInput_d;
  real_T Memory1_PreviousInput_g;
  real_T Memory2_PreviousInput_e;
  real_T IC_FirstOutputTime;
  real_T Memory3_PreviousInput_n;
  real_T Inverse_DWORK4[9];
  real_T K_e1_DWORK4_m[25];
  Taluvo_DerivativeWork<6> Derivative_RWORK;
  Taluvo_DerivativeWork<1> Derivative_RWORK_m;
  Taluvo_DerivativeWork<6> Derivative1_RWORK;
  Taluvo_FileWork ToFile_PWORK;
  Taluvo_FileWork ToFile1_PWORK;
  Taluvo_FileWork ToFileeta_d_PWORK;
  Taluvo_FileWork ToFile_PWORK_m;
  Taluvo_FileWork ToFile_PWORK_p;
  int32_T K_e1_DWORK2[5];
  Taluvo_FileCount ToFile_IWORK;
  Taluvo_FileCount ToFile1_IWORK;
  Taluvo_FileCount ToFileeta_d_IWORK;
  Taluvo_FileCount ToFile_IWORK_b;
  Taluvo_FileCount ToFile_IWORK_j;
  Taluvo_IcWork Integrator_IWORK;
  Taluvo_IcWork Integrator1_IWORK;
  int_T LinearSimulator_MODE; /* mode words of the three enabled subsystems */
  int_T DPcontrol_MODE;
  int_T Vimra_MODE;
};

/* The values of a mode word: the subsystem's body is skipped while it is
   disabled, evaluated while it is enabled. */
enum : int_T { TALUVO_SUBSYSTEM_DISABLED = 0, TALUVO_SUBSYSTEM_ENABLED = 2 };

#define TALUVO_NUM_CONT_STATES 28

/* The 28 continuous states, in derivative-index order. */
struct ContinuousStates_Taluvo {
  real_T TransferFcn_CSTATE;
  real_T TransferFcn1_CSTATE;
  real_T TransferFcn2_CSTATE;
  real_T Integrator_CSTATE;
  real_T Integrator_CSTATE_a[3];
  real_T Integrator1_CSTATE[3];
  real_T Integrator1_CSTATE_i[3];
  real_T Integrator_CSTATE_o[3];
  real_T Integrator_CSTATE_e[3];
  real_T Integrator4_CSTATE[3];
  real_T Integrator2_CSTATE[3];
  real_T Integrator3_CSTATE[3];
};
static_assert(sizeof(ContinuousStates_Taluvo) == TALUVO_NUM_CONT_STATES * sizeof(real_T),
              "continuous states are one vector of 28 doubles");

struct PrevZCSigStates_Taluvo {
  ZCSigState Integrator_Reset_ZCE;
  ZCSigState Integrator1_Reset_ZCE;
  ZCSigState Integrator_Reset_ZCE_b;
};

#endif
