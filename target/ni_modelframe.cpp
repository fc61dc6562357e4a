/* Host life cycle of the model library: initialisation, the stepping pair
   (output half under the flip semaphore, update half giving it back), the
   external input and output vectors, finalisation and the error latch. */
#include "ni_modelframe.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "ni_internal.h"
#include "ni_tables.h"
#include "rt_nonfinite.h"
#include "rt_sim.h"

SITglobals_T SITglobals;
SITexportglobals_T SITexportglobals;
RT_MODEL_Taluvo *S;

namespace {

const char kProtocolError[] =
    "Each call to Schedule() MUST be followed by a call to ModelUpdate() before Schedule() is "
    "called again.";
const char kScheduleTasksError[] =
    "Called ScheduleTasks() for a single-rate model.  Use Schedule() instead.";
const char kSemaphoreError[] = "Failed to create semaphore.";

/* One block output of the external input or output vector. */
struct IoMember {
  uint32_t addr;
  int width;
  int dtid;
  int rate; /* the sample-hit flag that transfers it */
};

/* The inputs and the (scalar, double) outputs of the external I/O list. */
constexpr auto kInputs = [] {
  std::array<IoMember, NI_ExtCount(0)> m{};
  int k = 0;
  for (const NI_ExtIoDecl &d : NI_ExtIoDecls)
    if (d.type == 0) m[k++] = IoMember{d.addr, d.width, NI_SignalDataType(d.addr), d.tid};
  return m;
}();

constexpr auto kOutputs = [] {
  std::array<uint32_t, NI_ExtCount(1)> addr{};
  int k = 0;
  for (const NI_ExtIoDecl &d : NI_ExtIoDecls)
    if (d.type == 1) addr[k++] = d.addr;
  return addr;
}();
static_assert(NI_ExtCount(1) == NI_ExtWidth(1), "every output is one element");
static_assert(
    [] {
      for (const NI_ExtIoDecl &d : NI_ExtIoDecls)
        if (d.type == 1 && NI_SignalDataType(d.addr) != 0) return false;
      return true;
    }(),
    "every output is a double");

constexpr int input_width() {
  int n = 0;
  for (const IoMember &m : kInputs) n += m.width;
  return n;
}
constexpr int kNumInputs = input_width();
constexpr int kNumOutputs = (int)std::size(kOutputs);
static_assert(kNumInputs == NI_ExtWidth(0), "input vector matches the external I/O table");
static_assert(kNumOutputs == NI_ExtWidth(1), "output vector matches the external I/O table");

/* Output hold buffer: the last value of each output element. */
double ni_extout[kNumOutputs];

/* Where the interface stands in its life cycle. Changed only while the
   run is closed to the host's other calls (see RunClosed). */
enum NiState { kLoaded, kRegistered, kStarted, kFinalised };
std::atomic<NiState> ni_state{kLoaded};
std::atomic<bool> ni_task_cs_created{false};

/* The thread that holds the flip semaphore and the threads waiting for it. */
SIT_THREAD_MARK ni_flip_holder;
std::atomic<int32_t> ni_flip_waiters{0};

/* The host calls that use the run (NI_RunCall): how many are running, and
   whether a finalisation or initialisation has closed the run to new ones.
   The lock serialises finalisations and initialisations of all threads. */
std::atomic<int32_t> ni_run_calls{0};
std::atomic<bool> ni_run_closed{false};
std::mutex ni_lifecycle_mutex;

/* Closes the run for a finalisation or an initialisation: from its
   construction to its destruction no other host call uses the run.
   Construction waits for the step that another thread holds open (its
   update is still admitted), passes the flip semaphore on to the calls
   waiting for it (each gives up and passes it on in turn), and waits until
   every admitted call has left. The calling thread holds no open step. */
class RunClosed {
 public:
  RunClosed() : lock_(ni_lifecycle_mutex) {
    ni_run_closed.store(true);
    SIT_HANDLE flip = SITexportglobals.flipCriticalSection.load();
    if (flip != nullptr) {
      ni_flip_waiters.fetch_add(1);
      (void)WaitForSingleObject(flip, SIT_WAIT_FOREVER);
      ni_flip_waiters.fetch_sub(1);
      (void)ReleaseSemaphore(flip, 1, 0);
    }
    /* The calls still running are short; a call that waited for the
       semaphore leaves as soon as it has passed it on. */
    for (int checks = 0; ni_run_calls.load() != 0; checks++) {
      if (checks >= 100) SIT_Pause();
    }
  }
  ~RunClosed() { ni_run_closed.store(false); }
  RunClosed(const RunClosed &) = delete;
  RunClosed &operator=(const RunClosed &) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

/* Whether the calling thread holds the open step, which a finalisation or
   initialisation would wait for forever: then the call is refused at once,
   with one line naming it and what the host must do first. */
bool refused_in_own_step(const char *call, const char *doing) {
  if (!SIT_IsCurrentThread(&ni_flip_holder)) return false;
  std::fprintf(stderr, "%s: this thread's step is open; call ModelUpdate() before %s.\n", call,
               doing);
  return true;
}

char *block_io_at(uint32_t addr) { return reinterpret_cast<char *>(&Taluvo_B) + addr; }

void clear_interface_state() {
  SITglobals.stopExecutionFlag.store(0);
  SITglobals.isrOverrun.store(0);
  for (int i = 0; i < 2; i++) {
    SITglobals.overrunFlags[i] = 0;
    SITglobals.overrunCount[i] = 0;
  }
  SITglobals.haltonOverrun = 0;
  SITglobals.completedTaskBitfield = 0;
  SITglobals.scheduledTaskBitfield = 0;
  std::memset(static_cast<void *>(&SITglobals.taskCriticalSection), 0,
              sizeof(SITglobals.taskCriticalSection));
  SITglobals.errmsg.store(nullptr);
  SITexportglobals.flipCriticalSection.store(nullptr);
  SITexportglobals.copyTaskBitfield.store(0);
  SITexportglobals.inCriticalSection.store(0);
  SIT_ClearThreadMark(&ni_flip_holder);
}

void delete_sync_objects() {
  if (ni_task_cs_created.exchange(false)) DeleteCriticalSection(&SITglobals.taskCriticalSection);
  SIT_HANDLE flip = SITexportglobals.flipCriticalSection.exchange(nullptr);
  if (flip != nullptr) (void)CloseHandle(flip);
}

/* A run that was started and never finalised: finish its logs and release
   its synchronisation objects before a new run starts. */
void release_previous_run() {
  if (ni_state.load() == kStarted) MdlTerminate();
  delete_sync_objects();
}

}  // namespace

NI_RunCall::NI_RunCall(Kind kind) {
  /* Counted first, then the closing looked at; a closing thread marks
     first, then counts: one of the two always sees the other. */
  ni_run_calls.fetch_add(1);
  admitted_ = !ni_run_closed.load() ||
              (kind == kClosesStep && SITexportglobals.inCriticalSection.load() != 0);
  if (!admitted_) ni_run_calls.fetch_sub(1);
}

NI_RunCall::~NI_RunCall() {
  if (admitted_) ni_run_calls.fetch_sub(1);
}

bool NI_RunStarted(void) { return ni_state.load() == kStarted; }

NI_FlipTake NI_TakeFlip(SIT_HANDLE *flip) {
  *flip = nullptr;
  SIT_HANDLE h = SITexportglobals.flipCriticalSection.load();
  if (h == nullptr) return NI_FLIP_NONE;
  if (SIT_IsCurrentThread(&ni_flip_holder)) return NI_FLIP_OWN_STEP;
  ni_flip_waiters.fetch_add(1);
  (void)WaitForSingleObject(h, SIT_WAIT_FOREVER);
  ni_flip_waiters.fetch_sub(1);
  /* Closed meanwhile: the semaphore goes on to the next waiter, the
     finalisation among them. No semaphore is deleted while an admitted
     call runs, so h is still the run's. */
  if (ni_run_closed.load()) {
    (void)ReleaseSemaphore(h, 1, 0);
    return NI_FLIP_CLOSING;
  }
  SIT_MarkCurrentThread(&ni_flip_holder);
  *flip = h;
  return NI_FLIP_TAKEN;
}

void NI_GiveFlip(SIT_HANDLE flip) {
  SIT_ClearThreadMark(&ni_flip_holder);
  (void)ReleaseSemaphore(flip, 1, 0);
}

int32_t NI_FlipWaiters(void) { return ni_flip_waiters.load(); }

extern "C" {

int NumInputPorts(void) { return kNumInputs; }

int NumOutputPorts(void) { return kNumOutputs; }

void SetSITErrorMessage(const char *ErrMsg, int Error) {
  if (Error != 0) SITglobals.stopExecutionFlag.store(1);
  if (ErrMsg != nullptr) {
    const char *none = nullptr;
    SITglobals.errmsg.compare_exchange_strong(none, ErrMsg);
  }
}

void SetExternalInputs(const double *data, const int *TaskSampleHit) {
  if (data == nullptr || TaskSampleHit == nullptr) return;
  int k = 0;
  for (const IoMember &m : kInputs) {
    for (int e = 0; e < m.width; e++, k++) {
      if (TaskSampleHit[m.rate] != 0) {
        (void)NIRT_SetValueByDataType(block_io_at(m.addr), e, data[k], m.dtid, 0);
      }
    }
  }
}

void SetExternalOutputs(double *data, const int *TaskSampleHit) {
  if (TaskSampleHit != nullptr && TaskSampleHit[0] != 0) {
    for (int k = 0; k < kNumOutputs; k++) {
      ni_extout[k] = NIRT_GetValueByDataType(block_io_at(kOutputs[k]), 0, 0, 0);
    }
  }
  if (data != nullptr) std::memcpy(data, ni_extout, sizeof ni_extout);
}

int NI_InitExternalOutputs(void) {
  for (int k = 0; k < kNumOutputs; k++) {
    ni_extout[k] = NIRT_GetValueByDataType(block_io_at(kOutputs[k]), 0, 0, 0);
  }
  return 0;
}

int32_t NIRT_InitializeModel(double finaltime, double *outTimeStep, int32_t *outNumInports,
                             int32_t *outNumOutports, int32_t *numTasks) {
  /* A re-initialisation finalises the run first. */
  if (refused_in_own_step("NIRT_InitializeModel", "re-initialising")) return 1;
  const RunClosed closed;
  release_previous_run();
  clear_interface_state();
  ni_state.store(kLoaded);
  rt_InitInfAndNaN(sizeof(real_T));
  NI_InitializeParamStruct();

  S = Taluvo();
  ni_state.store(kRegistered);
  if (const char_T *err = S->errorStatus.load()) {
    std::fprintf(stderr, "Error during model registration: %s\n", err);
    return 5;
  }

  if (finaltime >= 0.0 || finaltime == -1.0) S->Timing.tFinal = finaltime;
  MdlInitializeSizes();
  MdlInitializeSampleTimes();

  const char_T *engine = rt_SimInitTimingEngine(
      S->Sizes.numSampTimes, S->Timing.stepSize, S->Timing.sampleTimes, S->Timing.offsetTimes,
      S->Timing.sampleHits, S->Timing.sampleTimeTaskIDPtr, S->Timing.tStart, &S->Timing.simTimeStep,
      &S->Timing.timingData);
  if (engine != nullptr) {
    std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", engine);
    SetSITErrorMessage(engine, 1);
    return 1;
  }

  rt_ODECreateIntegrationData(&S->solverInfo);

  const char_T *logging =
      rt_StartDataLogging(S->rtwLogInfo, S->Timing.tFinal, S->Timing.stepSize, &S->errorStatus);
  SITglobals.errmsg.store(logging);
  if (logging != nullptr) {
    std::fprintf(stderr, "Error starting data logging: %s\n", logging);
    return 3;
  }

  NI_InitParamDoubleBuf();
  ni_state.store(kStarted);
  MdlStart();
  if (S->errorStatus.load() != nullptr) SITglobals.stopExecutionFlag.store(1);

  NIRT_GetModelSpec(nullptr, nullptr, outTimeStep, outNumInports, outNumOutports, numTasks);

  InitializeCriticalSection(&SITglobals.taskCriticalSection);
  ni_task_cs_created.store(true);
  SIT_HANDLE flip = CreateSemaphore(0, 1, 1, 0);
  SITexportglobals.flipCriticalSection.store(flip);
  if (flip == nullptr) SetSITErrorMessage(kSemaphoreError, 1);

  NI_InitExternalOutputs();
  return 0;
}

int rt_OneStep(RT_MODEL_Taluvo *model, const double *inData) {
  if (model == nullptr || inData == nullptr) return -1;
  if (SITglobals.isrOverrun.fetch_add(1) + 1 != 1) {
    SITglobals.stopExecutionFlag.store(1);
    return -1;
  }
  if (model->errorStatus.load() != nullptr) {
    SITglobals.stopExecutionFlag.store(1);
    return -1;
  }
  SetExternalInputs(inData, model->Timing.sampleHits);
  model->solverInfo.solverStopTime = rt_SimGetNextSampleHit();
  MdlOutputs(0);
  SITglobals.isrOverrun.fetch_sub(1);
  return 0;
}

int32_t NIRT_Schedule(const double *inData, double *outData, double *outTime,
                      int32_t *dispatchtasks) {
  (void)dispatchtasks;
  int32_t result = 1;
  const NI_RunCall call;
  if (!call.admitted() || S == nullptr) return 1;

  /* A step that another thread holds open is waited for. */
  SIT_HANDLE flip = nullptr;
  const NI_FlipTake take = inData != nullptr ? NI_TakeFlip(&flip) : NI_FLIP_NONE;
  /* The time of the step about to be computed, as the wait left it. */
  if (outTime != nullptr) *outTime = S->Timing.t[0];

  /* This thread's own step is open: refused without touching the
     semaphore (giving it here would open the step to a commit). */
  if (take == NI_FLIP_OWN_STEP) {
    SetSITErrorMessage(kProtocolError, 1);
    return 1;
  }
  /* No semaphore (creation failed, or finalised), no inputs, or the run
     closing for a finalisation: no step is opened; the host still receives
     the held outputs. */
  if (take == NI_FLIP_NONE || take == NI_FLIP_CLOSING) {
    SetExternalOutputs(outData, S->Timing.sampleHits);
    return 1;
  }

  if (SITexportglobals.inCriticalSection.load() != 0) {
    SetSITErrorMessage(kProtocolError, 1);
    NI_GiveFlip(flip);
    return 1;
  }

  const double t = S->Timing.t[0];
  const double tFinal = S->Timing.tFinal;
  int stepped = 1;
  if (SITglobals.stopExecutionFlag.load() == 0 &&
      (tFinal == -1.0 || (tFinal - t) > t * 2.220446049250313e-16)) {
    stepped = rt_OneStep(S, inData);
    result = S->Timing.stopRequestedFlag;
  } else if (SITglobals.stopExecutionFlag.load() == 0 && S->Timing.stopRequestedFlag == 0) {
    stepped = rt_OneStep(S, inData); /* the step at the final time */
  }

  /* A refused step, or one whose output call reported an error (a failed
     log write), stops the run now. */
  if (stepped == -1) result = 1;
  if (stepped == 0 && S->errorStatus.load() != nullptr) {
    SITglobals.stopExecutionFlag.store(1);
    result = 1;
  }

  SetExternalOutputs(outData, S->Timing.sampleHits);
  SITexportglobals.inCriticalSection.fetch_add(1);
  return result;
}

int32_t NIRT_TakeOneStep(const double *inData, double *outData, double *outTime) {
  return NIRT_Schedule(inData, outData, outTime, nullptr);
}

int32_t NIRT_ModelUpdate(void) {
  const NI_RunCall call(NI_RunCall::kClosesStep);
  if (!call.admitted() || SITexportglobals.inCriticalSection.load() == 0) return 0;
  const uint32_t remaining = SITexportglobals.inCriticalSection.fetch_sub(1) - 1U;
  MdlUpdate(0);
  rt_SimUpdateDiscreteTaskSampleHits(S->Sizes.numSampTimes, S->Timing.timingData,
                                     S->Timing.sampleHits, S->Timing.t);
  if (S->Timing.sampleTimes[0] == 0.0) rt_ODEUpdateContinuousStates(&S->solverInfo);
  SIT_HANDLE flip = SITexportglobals.flipCriticalSection.load();
  if (flip != nullptr) NI_GiveFlip(flip);
  /* the count this update left: once the semaphore is given, a thread that
     waited for it may already have opened its own step */
  return (int32_t)remaining;
}

int32_t NIRT_PostOutputs(double *outData) {
  const NI_RunCall call;
  if (!call.admitted()) return 1; /* nothing copied */
  SetExternalOutputs(outData, S != nullptr ? S->Timing.sampleHits : nullptr);
  return 0;
}

int32_t NIRT_FinalizeModel(void) {
  /* Refused at once, the run goes on. */
  if (refused_in_own_step("NIRT_FinalizeModel", "finalising")) return 1;
  const RunClosed closed;
  if (ni_state.load() == kLoaded) return 1;    /* nothing was initialised */
  if (ni_state.load() == kFinalised) return 0; /* already done: nothing left to do */
  rt_StopDataLogging("Taluvo.mat", S->rtwLogInfo);

  /* The model is terminated whatever is pending, so the logs are finished
     with what was recorded; then the pending error is reported, and any
     error the termination itself reported. */
  const char *latched = SITglobals.errmsg.load();
  const char_T *model_before = S->errorStatus.load();
  if (ni_state.load() == kStarted) MdlTerminate();
  const char_T *model_after = S->errorStatus.load();
  delete_sync_objects();
  ni_state.store(kFinalised);

  int32_t result = 0;
  const char *pending = latched != nullptr ? latched : model_before;
  if (pending != nullptr) {
    std::fprintf(stderr, "%s\n", pending);
    result = 1;
  }
  if (model_after != nullptr && model_after != model_before) {
    std::fprintf(stderr, "%s\n", model_after);
    result = 1;
  }
  return result;
}

int32_t NIRT_ModelError(char *errmsg, int32_t *msglen) {
  const char *msg = SITglobals.errmsg.load();
  if (msg == nullptr) msg = Taluvo_M->errorStatus.load();
  if (msg == nullptr) {
    if (msglen != nullptr) *msglen = 0;
    return 0;
  }
  if (msglen != nullptr && *msglen > 0) {
    if (errmsg == nullptr) {
      *msglen = 0;
    } else {
      const size_t n = strnlen(msg, (size_t)*msglen);
      std::memcpy(errmsg, msg, n);
      *msglen = (int32_t)n;
    }
  }
  return 1;
}

int32_t NIRT_ScheduleTasks(const double *inData, double *outTime, int32_t *dispatchtasks) {
  (void)inData;
  (void)outTime;
  (void)dispatchtasks;
  const NI_RunCall call;
  if (call.admitted()) SetSITErrorMessage(kScheduleTasksError, 1);
  return 1;
}

int32_t NIRT_TaskTakeOneStep(int32_t tid) {
  (void)tid;
  return 0;
}

int NIRT_ScheduleComplete(int taskID) {
  const NI_RunCall call;
  if (!call.admitted()) return 1; /* no task is ever scheduled */
  const bool locked = ni_task_cs_created.load();
  if (locked) EnterCriticalSection(&SITglobals.taskCriticalSection);
  if (taskID >= 0 && taskID < 32) {
    SITglobals.completedTaskBitfield =
        (int32_t)((uint32_t)SITglobals.completedTaskBitfield | (1U << taskID));
  }
  int done = 0;
  const int32_t scheduled = SITglobals.scheduledTaskBitfield;
  if ((SITglobals.completedTaskBitfield & scheduled) == scheduled) {
    SITglobals.completedTaskBitfield &= ~scheduled;
    done = 1;
  }
  if (locked) LeaveCriticalSection(&SITglobals.taskCriticalSection);
  return done;
}

int NIRT_ComputeNextCycleSampleHits(void) { return 2; }

int32_t NIRT_TaskRunTimeInfo(int32_t halt, int32_t *overruns, int32_t *numtasks) {
  if (overruns == nullptr || numtasks == nullptr) return -1;
  /* While the run is closed: no overrun counted, nothing stored. */
  const NI_RunCall call;
  const int32_t count = call.admitted() ? SITglobals.overrunCount[0] : 0;
  if (halt != 0 && call.admitted()) SITglobals.haltonOverrun = (int32_t)((uint32_t)halt - 1U);
  overruns[0] = count;
  *numtasks = 2;
  return count;
}

}  // extern "C"
