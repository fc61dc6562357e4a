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
  NI_FLIP_NONE,     /* no semaphore (creation failed, or the run finalised) */
  NI_FLIP_CLOSING   /* the run is being finalised or re-initialised: the
                       semaphore came to this call only to be passed on */
};

/* Takes the flip semaphore, waiting without time limit while another
   thread holds it. *flip receives the handle taken (null unless
   NI_FLIP_TAKEN). Only a call admitted by NI_RunCall takes it. */
NI_FlipTake NI_TakeFlip(SIT_HANDLE *flip);

/* Gives a semaphore taken by NI_TakeFlip back; the holder is forgotten. */
void NI_GiveFlip(SIT_HANDLE flip);

/* Number of threads waiting for the flip semaphore (steps, commits, and a
   finalisation or initialisation waiting for the open step). */
int32_t NI_FlipWaiters(void);

/* A host call that uses the run: the model's records, the parameter
   copies, the interface state or the synchronisation objects. It is
   counted while it runs. A finalisation or initialisation first closes the
   run to new calls, waits for the open step to end and passes the flip
   semaphore on to every call still waiting for it (each gives up), then
   waits until no counted call is left; only then does it change, delete or
   create anything. A call that finds the run closed is not admitted and
   answers at once as for a model that is not initialised, touching
   nothing. The update that closes the open step is admitted while the run
   closes: the finalisation waits for it. */
class NI_RunCall {
 public:
  enum Kind { kUsesRun, kClosesStep };
  explicit NI_RunCall(Kind kind = kUsesRun);
  ~NI_RunCall();
  NI_RunCall(const NI_RunCall &) = delete;
  NI_RunCall &operator=(const NI_RunCall &) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_;
};

/* Whether a run is started (initialised and not finalised); read by an
   admitted call. */
bool NI_RunStarted(void);

/* Status of the current parameter batch: 0 no refused write, 1 refused. */
extern std::atomic<int32_t> NI_SetParamTxStatus;

#endif
