/* The block record of the desktop simulator (SimStruct) and the calls of
   the S-function wrapper ("sf_sfun", which turns a simulator call into the
   method installed for its flag), as the chart S-function and the chart
   runtime use them: the methods' slots, the ports, the times, the sizes
   and the RTW record, the method flags and where a simulator call carries
   the block and its flag. The simulator's S-function services implement
   it (standins/desktop/simstruc_standin.cpp on this machine). */
#ifndef TALUVO_SFUN_BLOCK_RECORD_H
#define TALUVO_SFUN_BLOCK_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "mex_api.h"

struct SimStruct;
typedef void (*ssMethod)(SimStruct *S);
/* Simulink's generic block-setting callback: S, code, value, argument. */
typedef void (*ssGenericFcn)(SimStruct *S, int code, int value, void *arg);

enum { MAJOR_TIME_STEP = 1, MINOR_TIME_STEP = 2 };

/* Method flags of a simulator call. */
enum {
  SS_CALL_INITIALIZE_SAMPLE_TIMES = 101,
  SS_CALL_INITIALIZE_CONDITIONS = 102,
  SS_CALL_OUTPUTS = 104,
  SS_CALL_DERIVATIVES = 106,
  SS_CALL_TERMINATE = 107,
  SS_CALL_ZERO_CROSSINGS = 108,
  SS_CALL_SET_WORK_WIDTHS = 111,
  SS_CALL_START = 117,
  SS_CALL_PROCESS_PARAMETERS = 118,
  SS_CALL_RTW = 119,
  SS_CALL_EXT_MODE_EXEC = 134,
  SS_CALL_ENABLE = 139,
  SS_CALL_DISABLE = 140,
  SS_CALL_GET_SIM_STATE = 144,
  SS_CALL_SET_SIM_STATE = 145
};

/* Argument slots of a simulator call to mexFunction (nlhs below 0). */
enum { SS_LHS_STATE = 0, SS_LHS_SIMSTRUCT = 1, SS_RHS_FLAG = 3, SS_RHS_STATE = 4 };

struct ssModelMethods {
  ssMethod mdlInitializeSampleTimes;
  ssMethod mdlInitializeConditions;
  ssMethod mdlOutputs;
  ssMethod mdlDerivatives;
  ssMethod mdlTerminate;
  ssMethod mdlZeroCrossings;
  ssMethod mdlSetWorkWidths;
  ssMethod mdlStart;
  ssMethod mdlProcessParameters;
  ssMethod mdlRTW;
};

struct ssModelMethods2 {
  ssMethod mdlExtModeExec;
  ssMethod mdlEnable;
  ssMethod mdlDisable;
};

struct ssModelInfo {
  int simTimeStep;
  double t;
  double timeOfLastOutput;
  struct {
    unsigned firstInitCondCalled : 1;
  } mdlFlags;
  ssGenericFcn genericFcn;
};

struct ssInputPort {
  int width;
  const double *signal;
  int optimOpts;
};

struct ssOutputPort {
  int width;
  double *signal;
};

struct ssSizes {
  uint32_t checksums[4];
  uint32_t options;
  struct {
    unsigned rtwcg : 1;
    unsigned explicitFCSSCtrl : 1;
    unsigned hasSubFunctions : 1;
  } flags;
  int simStateCompliance;
};

struct ssRTWPair {
  int type;
  std::string name;
  std::string value;
};

struct SimStruct {
  const char *path;
  double blockHandle;
  ssModelInfo *mdlInfo;
  ssSizes sizes;
  ssModelMethods modelMethods;
  ssModelMethods2 modelMethods2;
  int numInputPorts;
  ssInputPort *inputPorts;
  int numOutputPorts;
  ssOutputPort *outputPorts;
  int numSampleTimes;
  const double *sampleTimes;
  int numRtp;
  const uint32_t *dlgAttribs;
  void *userData;
  const char *errorStatus;
  std::vector<ssRTWPair> rtwRecord;
};

inline const char *ssGetPath(const SimStruct *S) { return S->path; }
inline double ssGetBlockHandle(const SimStruct *S) { return S->blockHandle; }
inline double ssGetT(const SimStruct *S) { return S->mdlInfo->t; }
inline bool ssIsMajorTimeStep(const SimStruct *S) {
  return S->mdlInfo->simTimeStep == MAJOR_TIME_STEP;
}
inline double ssGetTimeOfLastOutput(const SimStruct *S) { return S->mdlInfo->timeOfLastOutput; }
inline bool ssIsFirstInitCondCall(const SimStruct *S) {
  return S->mdlInfo->mdlFlags.firstInitCondCalled;
}
inline ssGenericFcn ssGetGenericCallback(const SimStruct *S) { return S->mdlInfo->genericFcn; }
inline double ssGetSampleTime(const SimStruct *S, int i) {
  return i >= 0 && i < S->numSampleTimes ? S->sampleTimes[i] : 0.0;
}
inline void *ssGetUserData(const SimStruct *S) { return S->userData; }
inline void ssSetUserData(SimStruct *S, void *p) { S->userData = p; }
inline const char *ssGetErrorStatus(const SimStruct *S) { return S->errorStatus; }
inline void ssSetErrorStatus(SimStruct *S, const char *text) { S->errorStatus = text; }

inline int ssGetNumInputPorts(const SimStruct *S) { return S->numInputPorts; }
inline int ssGetInputPortWidth(const SimStruct *S, int i) { return S->inputPorts[i].width; }
inline const double *ssGetInputPortSignal(const SimStruct *S, int i) {
  return S->inputPorts[i].signal;
}
inline void ssSetInputPortOptimOpts(SimStruct *S, int i, int v) { S->inputPorts[i].optimOpts = v; }
inline int ssGetNumOutputPorts(const SimStruct *S) { return S->numOutputPorts; }
inline int ssGetOutputPortWidth(const SimStruct *S, int i) { return S->outputPorts[i].width; }
inline double *ssGetOutputPortSignal(const SimStruct *S, int i) { return S->outputPorts[i].signal; }

inline void ssSetChecksumVal(SimStruct *S, int i, uint32_t v) { S->sizes.checksums[i] = v; }
inline void ssSetmdlDerivatives(SimStruct *S, ssMethod m) { S->modelMethods.mdlDerivatives = m; }
inline void ssSetExplicitFCSSCtrl(SimStruct *S, int v) { S->sizes.flags.explicitFCSSCtrl = v != 0; }
inline void ssSetRTWCG(SimStruct *S, int v) { S->sizes.flags.rtwcg = v != 0; }
inline void ssSetHasSubFunctions(SimStruct *S, int v) { S->sizes.flags.hasSubFunctions = v != 0; }
inline uint32_t ssGetOptions(const SimStruct *S) { return S->sizes.options; }
inline void ssSetOptions(SimStruct *S, uint32_t v) { S->sizes.options = v; }
inline int ssGetSimStateCompliance(const SimStruct *S) { return S->sizes.simStateCompliance; }
inline int ssGetNumRunTimeParams(const SimStruct *S) { return S->numRtp; }
inline uint32_t ssGetSFcnParamAttribs(const SimStruct *S, int i) { return S->dlgAttribs[i]; }

/* Appends a name/value pair to the block's RTW record; returns 1. */
int ssWriteRTWNameValuePair(SimStruct *S, int type, const char *name, const char *value);

/* The signal of an input port; for a port the block does not have it shows
   the wrapper's port-access error and gives NULL. */
const double *get_input_port_signal_guarded(SimStruct *S, int port);

/* Reads the block and the method flag of a simulator call (nlhs below 0):
   the SimStruct from plhs[1], the flag from the first element of prhs[3]
   truncated toward zero. Returns 0, touching nothing it has not checked,
   when the call does not carry both or the flag is not a finite value in
   the int32 range. */
int ss_read_simulator_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[],
                           SimStruct **S, int *flag);

/* The S-function wrapper: calls the method installed for the flag. */
void sfun_wrapper(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

#endif
