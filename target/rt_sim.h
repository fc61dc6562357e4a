/* The code generator's runtime entries that the host interface calls:
   the sample-time engine, data logging start and stop, and the solver's
   integration-data stubs. With this model's settings (single rate, every
   logging variable name empty, integration inside the model's update) they
   only check their inputs. */
#ifndef TALUVO_RT_SIM_H
#define TALUVO_RT_SIM_H

#include <atomic>

#include "taluvo.h"

extern "C" {

/* Accepts only a start time of exactly 0; otherwise returns the engine's
   error text (null when accepted). */
const char_T *rt_SimInitTimingEngine(int_T numSampleTimes, time_T stepSize, time_T *sampleTimes,
                                     time_T *offsetTimes, int_T *sampleHits,
                                     int_T *sampleTimeTaskIDs, time_T tStart,
                                     SimTimeStep *simTimeStepPtr, void **timingDataPtr);
/* The time of the next sample hit of the engine: always -1.0 (the model
   sets its own stop time in major steps). */
time_T rt_SimGetNextSampleHit(void);
/* Discrete-rate hit flags: every rate hits at every step, nothing changes. */
void rt_SimUpdateDiscreteTaskSampleHits(int_T numSampTimes, void *timingData, int_T *sampleHits,
                                        time_T *t);

/* Solver stubs: the model's update integrates its own states. */
void rt_ODECreateIntegrationData(RTWSolverInfo *si);
void rt_ODEUpdateContinuousStates(RTWSolverInfo *si);

/* Data logging: nothing is logged with every variable name empty. The start
   returns an error text or null; the stop creates, writes and removes no
   file. */
const char_T *rt_StartDataLogging(RTWLogInfo *li, time_T finalTime, time_T stepSize,
                                  std::atomic<const char_T *> *errStatus);
void rt_StopDataLogging(const char_T *file, RTWLogInfo *li);

}  // extern "C"

#endif
