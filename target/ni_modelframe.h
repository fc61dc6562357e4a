/*
 * Exported functions of the model library, as the real-time host calls
 * them (C linkage, unmangled names; every "long" of the host interface is a
 * 32-bit signed integer).
 *
 * Life cycle: NIRT_InitializeModel once; per base period NIRT_Schedule (or
 * NIRT_TakeOneStep), optionally NIRT_ProbeSignals, then NIRT_ModelUpdate;
 * NIRT_FinalizeModel once at the end. Parameters: NIRT_SetParameter element
 * by element into the pending copy, then NIRT_SetParameter with a negative
 * index to commit the batch between two steps.
 *
 * Threads: any call may come from any host thread. A finalisation or an
 * initialisation waits for the step another thread holds open and for the
 * calls in progress, and releases the calls waiting for the step (they
 * fail); calls that arrive meanwhile answer as for a model that is not
 * initialised. The stepping thread's own finalisation, initialisation,
 * commit or second NIRT_Schedule inside its open step fails at once.
 *
 * Pointer arguments: an output pointer that is null is skipped; a buffer
 * whose length pointer is null counts as not given; a required pointer that
 * is null makes the call fail with the result given below.
 */
#ifndef TALUVO_NI_MODELFRAME_H
#define TALUVO_NI_MODELFRAME_H

#include <cstdint>

#include "rtwtypes.h"

struct RT_MODEL_Taluvo;

extern "C" {

/* Life cycle and stepping. */
TALUVO_EXPORT int32_t NIRT_InitializeModel(double finaltime, double *outTimeStep,
                                           int32_t *outNumInports, int32_t *outNumOutports,
                                           int32_t *numTasks);
TALUVO_EXPORT int32_t NIRT_Schedule(const double *inData, double *outData, double *outTime,
                                    int32_t *dispatchtasks);
TALUVO_EXPORT int32_t NIRT_TakeOneStep(const double *inData, double *outData, double *outTime);
TALUVO_EXPORT int32_t NIRT_ModelUpdate(void);
TALUVO_EXPORT int32_t NIRT_PostOutputs(double *outData);
TALUVO_EXPORT int32_t NIRT_FinalizeModel(void);
TALUVO_EXPORT int32_t NIRT_ModelError(char *errmsg, int32_t *msglen);
TALUVO_EXPORT int32_t NIRT_ScheduleTasks(const double *inData, double *outTime,
                                         int32_t *dispatchtasks);
TALUVO_EXPORT int32_t NIRT_TaskTakeOneStep(int32_t tid);
TALUVO_EXPORT int32_t NIRT_TaskRunTimeInfo(int32_t halt, int32_t *overruns, int32_t *numtasks);
TALUVO_EXPORT int NIRT_ScheduleComplete(int taskID);
TALUVO_EXPORT int NIRT_ComputeNextCycleSampleHits(void);
TALUVO_EXPORT void SetSITErrorMessage(const char *ErrMsg, int Error);
TALUVO_EXPORT int rt_OneStep(RT_MODEL_Taluvo *S, const double *inData);
TALUVO_EXPORT void SetExternalInputs(const double *data, const int *TaskSampleHit);
TALUVO_EXPORT void SetExternalOutputs(double *data, const int *TaskSampleHit);
TALUVO_EXPORT int NI_InitExternalOutputs(void);
TALUVO_EXPORT int NumInputPorts(void);
TALUVO_EXPORT int NumOutputPorts(void);

/* Parameters and typed values. */
TALUVO_EXPORT int NI_InitializeParamStruct(void);
TALUVO_EXPORT int NI_InitParamDoubleBuf(void);
TALUVO_EXPORT int32_t NIRT_SetParameter(int32_t index, int32_t subindex, double value);
TALUVO_EXPORT int32_t NIRT_GetParameter(int32_t index, int32_t subindex, double *value);
TALUVO_EXPORT double NIRT_GetValueByDataType(const void *ptr, int subindex, int type, int Complex);
TALUVO_EXPORT int32_t NIRT_SetValueByDataType(void *ptr, int subindex, double value, int type,
                                              int Complex);

/* Tables, queries, build identity, signal probing. */
TALUVO_EXPORT int32_t NIRT_GetParameterIndices(int32_t *indices, int32_t *len);
TALUVO_EXPORT int32_t NIRT_GetParameterSpec(int32_t *pidx, char *ID, int32_t *ID_len,
                                            char *paramname, int32_t *pnlen, int32_t *dattype,
                                            int32_t *dims, int32_t *numdim);
TALUVO_EXPORT int32_t NIRT_GetParameterExpression(int32_t paramidx, char *expression,
                                                  int32_t *exp_len);
TALUVO_EXPORT int32_t NIRT_GetVariableName(int32_t varidx, char *variable_name, int32_t *var_len);
TALUVO_EXPORT int32_t NIRT_GetSignalSpec(int32_t *sidx, char *ID, int32_t *ID_len, char *blkname,
                                         int32_t *bnlen, int32_t *portnum, char *signame,
                                         int32_t *snlen, int32_t *dattype, int32_t *dims,
                                         int32_t *numdim);
TALUVO_EXPORT int32_t NIRT_GetExtIOSpec(int32_t index, int32_t *idx, char *name, int32_t *tid,
                                        int32_t *type, int32_t *dims, int32_t *numdims);
TALUVO_EXPORT int32_t NIRT_GetModelSpec(char *name, int32_t *namelen, double *baseTimeStep,
                                        int32_t *outNumInports, int32_t *outNumOutports,
                                        int32_t *numTasks);
TALUVO_EXPORT int32_t NIRT_GetTaskSpec(int32_t index, int32_t *tID, double *tstep, double *offset);
TALUVO_EXPORT int32_t NIRT_GetBuildInfo(char *detail, int32_t *len);
TALUVO_EXPORT int32_t NIRT_ProbeSignals(const int32_t *sigindices, int32_t numsigs, double *value,
                                        int32_t *len);

}  // extern "C"

#endif
