/* Runtime entries of the code generator used by the host interface. */
#include "rt_sim.h"

extern "C" {

// Answers the host interface's runtime calls with fixed results: only the start time is ever
// examined, no pointer argument is followed, and no state is kept between calls.
const char_T *rt_SimInitTimingEngine(int_T numSampleTimes, time_T stepSize, time_T *sampleTimes,
                                     time_T *offsetTimes, int_T *sampleHits,
                                     int_T *sampleTimeTaskIDs, time_T tStart,
                                     SimTimeStep *simTimeStepPtr, void **timingDataPtr) {
  (void)numSampleTimes;
  (void)stepSize;
  (void)sampleTimes;
  (void)offsetTimes;
  (void)sampleHits;
  (void)sampleTimeTaskIDs;
  (void)simTimeStepPtr;
  (void)timingDataPtr;
  // The comparison is exact: -0.0 passes, while 0.001 is refused, and so is a NaN, which compares
  // unequal to everything.
  if (tStart != 0.0) {
    return "Start time must be zero for real-time systems.  For non-zero start times you must use "
           "the Simulink solver module";
  }
  // Success leaves *timingDataPtr as the caller had it, so it must not be taken for engine data.
  return nullptr;
}

time_T rt_SimGetNextSampleHit(void) { return -1.0; }

void rt_SimUpdateDiscreteTaskSampleHits(int_T numSampTimes, void *timingData, int_T *sampleHits,
                                        time_T *t) {
  (void)numSampTimes;
  (void)timingData;
  (void)sampleHits;
  (void)t;
}

void rt_ODECreateIntegrationData(RTWSolverInfo *si) { (void)si; }

void rt_ODEUpdateContinuousStates(RTWSolverInfo *si) { (void)si; }

// errStatus is not written, so the return value alone carries the outcome.
const char_T *rt_StartDataLogging(RTWLogInfo *li, time_T finalTime, time_T stepSize,
                                  std::atomic<const char_T *> *errStatus) {
  (void)li;
  (void)finalTime;
  (void)stepSize;
  (void)errStatus;
  return nullptr;
}

// Needs no earlier start and can be repeated, as neither argument is used.
void rt_StopDataLogging(const char_T *file, RTWLogInfo *li) {
  (void)file;
  (void)li;
}

}  // extern "C"
