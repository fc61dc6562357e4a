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

/* The flip semaphore as the step and the parameter commit take it. A
   thread never waits for the semaphore while it holds it itself (its own
   step is open): that wait could not end. */
enum NI_FlipTake {
  NI_FLIP_TAKEN,    /* taken; the calling thread is recorded as its holder */
  NI_FLIP_OWN_STEP, /* the calling thread holds it already: not waited for */
  NI_FLIP_NONE      /* no semaphore (not created, or closed by finalisation) */
};

/* Takes the flip semaphore, waiting without time limit while another
   thread holds it. *flip receives the handle taken (null unless
   NI_FLIP_TAKEN). A semaphore closed during the wait is not held; the
   take then goes to the semaphore of a run initialised meanwhile. */
NI_FlipTake NI_TakeFlip(SIT_HANDLE *flip);

/* Gives a semaphore taken by NI_TakeFlip back; the holder is forgotten. */
void NI_GiveFlip(SIT_HANDLE flip);

/* Number of threads inside NI_TakeFlip's wait. */
int32_t NI_FlipWaiters(void);

/* Status of the current parameter batch: 0 no refused write, 1 refused. */
extern std::atomic<int32_t> NI_SetParamTxStatus;

#endif
