/* The vessel control model's one instance: its records, the real-time
   model object, the two parameter copies, and the frame's entry points.
   Only the frame (taluvo.cpp), the host interface and the tests include
   it; the components work on the records they are handed and see the
   record types only (taluvo_records.h). */
#ifndef TALUVO_H
#define TALUVO_H

#if defined(TALUVO_COMPONENT)
#error "a component names no global record: it includes taluvo_components.h, not taluvo.h"
#endif

#include <atomic>

#include "rtwtypes.h"
#include "taluvo_records.h"

/* The model's one fixed step, in seconds: the base rate of the integrator
   and the 0.1 s rate of the discrete blocks and logs. */
inline constexpr time_T TALUVO_STEP_SIZE = 0.1;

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
   Each evaluation of the model reads READSIDE once and every parameter
   from that copy (a commit, under the flip semaphore, waits for the step
   to end, so the copy holds for every read within the step). */
extern Parameters_Taluvo rtParameter[2];
extern std::atomic<int_T> READSIDE;

/* The live parameter copy. */
static inline const Parameters_Taluvo &Taluvo_live_params() {
  return rtParameter[READSIDE.load(std::memory_order_acquire)];
}
#define rtP (Taluvo_live_params())

static inline bool Taluvo_major_step() { return Taluvo_M->Timing.simTimeStep == MAJOR_TIME_STEP; }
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

/* The records of the global model as the frame hands them to its
   components for an evaluation starting now (taluvo_components.h). */
struct Taluvo_Context;
Taluvo_Context Taluvo_model_context(void);

#endif
