/* Interface state shared by the units of the host interface (not exported). */
#ifndef TALUVO_NI_INTERNAL_H
#define TALUVO_NI_INTERNAL_H

#include <atomic>
#include <cstdint>

#include "sit_sync.h"
#include "taluvo.h"

/* Interface state. Fields that other host threads read (stop flag, error
   latch) are atomic; the output-step re-entry counter is too, so that a
   re-entered step is detected whatever thread enters it. */
struct SITglobals_T {
  std::atomic<int32_t> stopExecutionFlag;
  std::atomic<int32_t> isrOverrun;
  int32_t overrunFlags[2];
  int32_t overrunCount[2];
  int32_t haltonOverrun;
  int32_t completedTaskBitfield;
  int32_t scheduledTaskBitfield;
  SIT_CRITICAL_SECTION taskCriticalSection;
  std::atomic<const char *> errmsg;
};

/* Step state shared with the parameter commit. */
struct SITexportglobals_T {
  std::atomic<SIT_HANDLE> flipCriticalSection;
  std::atomic<uint32_t> copyTaskBitfield;
  std::atomic<uint32_t> inCriticalSection;
};

extern SITglobals_T SITglobals;
extern SITexportglobals_T SITexportglobals;

/* The model object as returned by the registration function (null until
   the first initialisation). */
extern RT_MODEL_Taluvo *S;

/* Status of the current parameter batch: 0 no refused write, 1 refused. */
extern std::atomic<int32_t> NI_SetParamTxStatus;

#endif
