/* Records, globals and entry points of the vessel control model. */
#ifndef TALUVO_H
#define TALUVO_H

#include <atomic>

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
  int_T LinearSimulator_MODE;
  int_T DPcontrol_MODE;
  int_T Vimra_MODE;
};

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

/* Data-logging description handed to the host's logging start. */
struct RTWLogInfo {
  const void *logXSignalInfo;
  const void *logXSignalPtrs;
  const void *logYSignalInfo;
  const void *logYSignalPtrs;
  const char_T *logT;
  const char_T *logX;
  const char_T *logXFinal;
  const char_T *logSL;
  const char_T *logY;
  const char_T *logVarNameModifier;
  int_T logFormat;
  int_T logMaxRows;
  int_T logDecimation;
};

struct RT_MODEL_Taluvo;

struct RTWSolverInfo {
  RT_MODEL_Taluvo *rtModelPtr;
  SimTimeStep *simTimeStepPtr;
  void *solverData;
  const char_T *solverName;
  int_T solverMode;
  time_T solverStopTime;
  time_T *stepSizePtr;
  time_T fixedStepSize;
  real_T **dXPtr;
  time_T **tPtr;
  int_T *numContStatesPtr;
  real_T **contStatesPtr;
  std::atomic<const char_T *> *errStatusPtr;
};

struct ODE3_IntgData {
  real_T *y;
  real_T *f[3];
};

/* The real-time model object. errorStatus is read by host threads while the
   stepping thread may set it, hence atomic. */
struct RT_MODEL_Taluvo {
  std::atomic<const char_T *> errorStatus;
  RTWLogInfo *rtwLogInfo;
  RTWSolverInfo solverInfo;
  RTWSolverInfo *solverInfoPtr;
  struct {
    BlockIO_Taluvo *blockIO;
    std::atomic<Parameters_Taluvo *> defaultParam;
    real_T *contStates;
    real_T *derivs;
    real_T odeY[TALUVO_NUM_CONT_STATES];
    real_T odeF[3][TALUVO_NUM_CONT_STATES];
    ODE3_IntgData intgData;
  } ModelData;
  struct {
    int_T numContStates;
    int_T numU;
    int_T numY;
    int_T numSampTimes;
    int_T numBlocks;
    int_T numBlockIO;
    int_T numBlockPrms;
    int_T sysDirFeedThru;
  } Sizes;
  struct {
    time_T stepSize;
    uint32_T clockTick0;
    uint32_T clockTickH0;
    time_T stepSize0;
    uint32_T clockTick1;
    uint32_T clockTickH1;
    time_T stepSize1;
    boolean_T firstInitCondFlag;
    time_T tStart;
    time_T tFinal;
    void *timingData;
    SimTimeStep simTimeStep;
    boolean_T stopRequestedFlag;
    time_T *sampleTimes;
    time_T *offsetTimes;
    int_T *sampleTimeTaskIDPtr;
    int_T *sampleHits;
    time_T *t;
    time_T sampleTimesArray[2];
    time_T offsetTimesArray[2];
    int_T sampleTimeTaskIDArray[2];
    int_T sampleHitArray[2];
    time_T tArray[2];
  } Timing;
  struct {
    void *dwork;
  } Work;
};

/* Model data: single global instances. */
extern BlockIO_Taluvo Taluvo_B;
extern ContinuousStates_Taluvo Taluvo_X;
extern D_Work_Taluvo Taluvo_DWork;
extern PrevZCSigStates_Taluvo Taluvo_PrevZCSigState;
extern const Parameters_Taluvo Taluvo_P;
extern RT_MODEL_Taluvo *const Taluvo_M;

/* The two copies of the parameter record and the index of the live one.
   The model reads every parameter from rtParameter[READSIDE] at the moment
   of use; only a commit (under the flip semaphore) changes READSIDE. */
extern Parameters_Taluvo rtParameter[2];
extern std::atomic<int_T> READSIDE;

/* The live parameter copy. */
static inline const Parameters_Taluvo &Taluvo_live_params() {
  return rtParameter[READSIDE.load(std::memory_order_acquire)];
}
#define rtP (Taluvo_live_params())

static inline bool Taluvo_major_step() { return Taluvo_M->Timing.simTimeStep == MAJOR_TIME_STEP; }
static inline void Taluvo_set_error(const char_T *msg) {
  Taluvo_M->errorStatus.store(msg, std::memory_order_release);
}
static inline const char_T *Taluvo_error() {
  return Taluvo_M->errorStatus.load(std::memory_order_acquire);
}

/* The model's entry points, called by the host interface (global, so
   visible to the loader of the VxWorks module; not exported by the other
   builds). */
extern "C" {
RT_MODEL_Taluvo *Taluvo(void);
void Taluvo_initialize(boolean_T firstTime);
void MdlInitializeSizes(void);
void MdlInitializeSampleTimes(void);
void MdlStart(void);
void MdlInitialize(void);
void MdlOutputs(int_T tid);
void MdlUpdate(int_T tid);
void MdlTerminate(void);
void Taluvo_output(int_T tid);
void Taluvo_update(int_T tid);
void Taluvo_derivatives(void);
void Taluvo_terminate(void);
void rt_ertODEUpdateContinuousStates(RTWSolverInfo *si);
}

#endif
