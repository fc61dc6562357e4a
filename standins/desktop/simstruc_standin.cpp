/* The S-function wrapper and the record services of the desktop simulator
   that the chart S-function's block_record.h declares. */
#include <cmath>

#include "block_record.h"
#include "sfrt.h"

int ssWriteRTWNameValuePair(SimStruct *S, int type, const char *name, const char *value) {
  // The record keeps its own std::string copies, so the caller may reuse its buffers afterwards;
  // neither text may be null.
  S->rtwRecord.push_back({type, name, value});
  return 1;
}

const double *get_input_port_signal_guarded(SimStruct *S, int port) {
  // ssGetInputPortSignal indexes the port array unchecked, so the range is tested first: with 2
  // ports, 0 and 1 pass and 2 is refused.
  if (port < 0 || port >= ssGetNumInputPorts(S)) {
    mexPrintf("Invalid input port index %d for block '%s' (it has %d input ports).\n", port,
              ssGetPath(S), ssGetNumInputPorts(S));
    return nullptr;
  }
  return ssGetInputPortSignal(S, port);
}

int ss_read_simulator_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[],
                           SimStruct **S, int *flag) {
  // The flag sits in slot 3, so at least four right-hand arguments are needed before it may be
  // read.
  if (nlhs >= 0 || !plhs || !plhs[SS_LHS_SIMSTRUCT] || nrhs <= SS_RHS_FLAG || !prhs ||
      !prhs[SS_RHS_FLAG])
    return 0;
  const mxArray *f = prhs[SS_RHS_FLAG];
  if (!mxIsDouble(f) || mxIsEmpty(f)) return 0;
  double v = mxGetPr(f)[0];
  // The bounds lie one outside int32 because the cast truncates: -2147483648.5 still gives
  // -2147483648. NaN fails both comparisons, so the negated test rejects it too.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  *S = reinterpret_cast<SimStruct *>(plhs[SS_LHS_SIMSTRUCT]);
  *flag = static_cast<int>(v);
  return 1;
}

// A method the block has not installed is skipped silently.
static void call_method(ssMethod m, SimStruct *S) {
  if (m) m(S);
}

void sfun_wrapper(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  SimStruct *S;
  int flag;
  // S and flag hold no value until this succeeds; mexErrMsgTxt does not return.
  if (!ss_read_simulator_call(nlhs, plhs, nrhs, prhs, &S, &flag))
    mexErrMsgTxt("sf_sfun: malformed simulator call.");
  const ssModelMethods &m = S->modelMethods;
  const ssModelMethods2 &m2 = S->modelMethods2;
  switch (flag) {
    case SS_CALL_INITIALIZE_SAMPLE_TIMES: call_method(m.mdlInitializeSampleTimes, S); break;
    case SS_CALL_INITIALIZE_CONDITIONS: call_method(m.mdlInitializeConditions, S); break;
    case SS_CALL_OUTPUTS: call_method(m.mdlOutputs, S); break;
    case SS_CALL_DERIVATIVES:
      // Unlike the other methods, a missing one is reported here. Only the pointer is stored,
      // which suits a string literal.
      if (m.mdlDerivatives)
        m.mdlDerivatives(S);
      else
        ssSetErrorStatus(S, "Unexpected call to mdlDerivatives");
      break;
    case SS_CALL_TERMINATE: call_method(m.mdlTerminate, S); break;
    case SS_CALL_ZERO_CROSSINGS: call_method(m.mdlZeroCrossings, S); break;
    case SS_CALL_SET_WORK_WIDTHS: call_method(m.mdlSetWorkWidths, S); break;
    case SS_CALL_START: call_method(m.mdlStart, S); break;
    case SS_CALL_PROCESS_PARAMETERS: call_method(m.mdlProcessParameters, S); break;
    case SS_CALL_RTW: call_method(m.mdlRTW, S); break;
    case SS_CALL_EXT_MODE_EXEC: call_method(m2.mdlExtModeExec, S); break;
    case SS_CALL_ENABLE: call_method(m2.mdlEnable, S); break;
    case SS_CALL_DISABLE: call_method(m2.mdlDisable, S); break;
    case SS_CALL_GET_SIM_STATE:
      // The state slot receives an array either way: an empty 0-by-0 matrix unless the compliance
      // is 3.
      plhs[SS_LHS_STATE] = ssGetSimStateCompliance(S) == 3 ? sfrt_get_sim_state(S)
                                                           : mxCreateDoubleMatrix(0, 0, mxREAL);
      break;
    case SS_CALL_SET_SIM_STATE:
      // The reader checked the arguments only up to slot 3, so slot 4 is tested here.
      if (ssGetSimStateCompliance(S) == 3 && nrhs > SS_RHS_STATE && prhs[SS_RHS_STATE])
        sfrt_set_sim_state(S, prhs[SS_RHS_STATE]);
      break;
    default: break;
  }
}
