/* Threads: the binary semaphore and the thread mark of the synchronisation
   layer; steps and commits of other threads waiting for the open step, the
   step's own thread refused at once where a wait could never end; and a
   stepping, a committing and a reading thread together (run under
   ThreadSanitizer in CI). */
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"

using host_test::model_error;
using host_test::param_index;
using host_test::zero_inputs;
using taluvo_test::ScenarioTest;

namespace {

/* The Windows kernel tells nobody how many threads wait on a semaphore. */
#if defined(_WIN32)
#define SKIP_WITHOUT_WAITER_COUNT() GTEST_SKIP() << "Windows has no waiter count"
#else
#define SKIP_WITHOUT_WAITER_COUNT() (void)0
#endif

void wait_for_waiters(SIT_HANDLE h, int32_t n) {
#if defined(TALUVO_VXWORKS)
  while (semInfo(h, nullptr, 0) != n) std::this_thread::yield();
#elif !defined(_WIN32)
  while (sit_bsem_waiters(h) != n) std::this_thread::yield();
#else
  (void)h;
  (void)n;
#endif
}

/* Waits until n threads wait for the flip semaphore (and, where the layer
   counts its waiters, are pended there), or until `returned` tells that a
   call which should have waited has returned instead. */
void await_flip_waiters(int32_t n, const std::atomic<bool> &returned) {
  while (NI_FlipWaiters() != n && !returned.load()) std::this_thread::yield();
  if (!returned.load()) wait_for_waiters(host_test::flip_semaphore(), n);
}

/* The latched message is the protocol error of an unpaired Schedule. */
bool protocol_error_latched() {
  return model_error().rfind("Each call to Schedule() MUST", 0) == 0;
}

}  // namespace

TEST(ThreadMarkTest, AnswersYesOnlyToTheMarkedThread) {
  SIT_THREAD_MARK mark{};
  EXPECT_FALSE(SIT_IsCurrentThread(&mark)); /* zero: no thread */
  SIT_MarkCurrentThread(&mark);
  EXPECT_TRUE(SIT_IsCurrentThread(&mark));
  std::thread([&] {
    EXPECT_FALSE(SIT_IsCurrentThread(&mark));
    SIT_MarkCurrentThread(&mark);
    EXPECT_TRUE(SIT_IsCurrentThread(&mark));
  }).join();
  EXPECT_FALSE(SIT_IsCurrentThread(&mark)); /* re-marked by the other thread */
  SIT_MarkCurrentThread(&mark);
  std::thread([&] { SIT_ClearThreadMark(&mark); }).join(); /* cleared by another thread */
  EXPECT_FALSE(SIT_IsCurrentThread(&mark));
}

/* The results of the POSIX layer (the VxWorks layer reports none; its
   semaphores are tested in cross_vxworks_test.cpp). */
#if !defined(TALUVO_VXWORKS)
TEST(BinarySemaphoreTest, StartsAvailableAndNeverCountsAboveOne) {
  SIT_HANDLE s = CreateSemaphore(0, 1, 1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, SIT_WAIT_FOREVER), SIT_WAIT_TAKEN);
  EXPECT_EQ(WaitForSingleObject(s, 0), SIT_WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(s, 1), SIT_WAIT_TIMEOUT);
  ReleaseSemaphore(s, 1, 0);
  ReleaseSemaphore(s, 1, 0);
  EXPECT_EQ(WaitForSingleObject(s, 0), SIT_WAIT_TAKEN);
  EXPECT_EQ(WaitForSingleObject(s, 0), SIT_WAIT_TIMEOUT);
  CloseHandle(s);
}

TEST(BinarySemaphoreTest, GiveFromAnotherThreadHandsItToTheWaiter) {
  SKIP_WITHOUT_WAITER_COUNT();
  SIT_HANDLE s = CreateSemaphore(0, 1, 1, 0);
  ASSERT_EQ(WaitForSingleObject(s, SIT_WAIT_FOREVER), SIT_WAIT_TAKEN);
  std::atomic<int32_t> got{-1};
  std::thread waiter([&] { got = WaitForSingleObject(s, SIT_WAIT_FOREVER); });
  wait_for_waiters(s, 1);
  /* given by a thread that never took it */
  std::thread giver([&] { ReleaseSemaphore(s, 1, 0); });
  giver.join();
  /* handed over: nobody else can take it in between */
  EXPECT_EQ(WaitForSingleObject(s, 0), SIT_WAIT_TIMEOUT);
  waiter.join();
  EXPECT_EQ(got.load(), SIT_WAIT_TAKEN);
  ReleaseSemaphore(s, 1, 0);
  CloseHandle(s);
}

/* Closing a Windows semaphore wakes nobody. */
#if !defined(_WIN32)
TEST(BinarySemaphoreTest, CloseWakesEveryWaiter) {
  SIT_HANDLE s = CreateSemaphore(0, 1, 1, 0);
  ASSERT_EQ(WaitForSingleObject(s, SIT_WAIT_FOREVER), SIT_WAIT_TAKEN);
  std::atomic<int32_t> results[3] = {-1, -1, -1};
  std::vector<std::thread> waiters;
  for (auto &r : results)
    waiters.emplace_back([&] { r = WaitForSingleObject(s, SIT_WAIT_FOREVER); });
  wait_for_waiters(s, 3);
  CloseHandle(s);
  for (auto &w : waiters) w.join();
  for (auto &r : results) EXPECT_EQ(r.load(), SIT_WAIT_FAILED);
}
#endif
#endif

TEST(BinarySemaphoreTest, CriticalSectionExcludes) {
  SIT_CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        EnterCriticalSection(&cs);
        counter++;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  DeleteCriticalSection(&cs);
#if !defined(_WIN32) && !defined(TALUVO_VXWORKS)
  EXPECT_EQ(cs, nullptr);
#endif
}

class ConcurrencyTest : public ScenarioTest {
 protected:
  void SetUp() override {
    /* a batch that an earlier case left pending is discarded (no run
       takes it), so that its reset writes do not fail this case's commit */
    NIRT_SetParameter(-1, 0, 0.0);
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override { EXPECT_EQ(NIRT_FinalizeModel(), 0); }
};

TEST_F(ConcurrencyTest, ScheduleOfAnotherThreadWaitsForTheOpenStepThenSteps) {
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  std::atomic<bool> returned{false};
  std::atomic<int32_t> result{-1};
  double t = -1.0;
  std::thread second([&] {
    result = NIRT_Schedule(in.data(), nullptr, &t, nullptr);
    returned = true;
    EXPECT_EQ(NIRT_ModelUpdate(), 0);
  });
  await_flip_waiters(1, returned);
  EXPECT_FALSE(returned.load()); /* it waits for this step */
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  second.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(t, 0.1); /* its step is the one after this one */
  EXPECT_EQ(Taluvo_M->Timing.clockTick0, 2U);
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(SITglobals.stopExecutionFlag.load(), 0);
  EXPECT_EQ(host_test::step(), 0); /* and the run goes on */
}

TEST_F(ConcurrencyTest, SecondScheduleOfTheStepsOwnThreadIsRefusedWhileAnotherWaits) {
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  std::atomic<bool> returned{false};
  std::atomic<int32_t> result{-1};
  std::thread second([&] {
    result = NIRT_Schedule(in.data(), nullptr, nullptr, nullptr);
    returned = true;
    NIRT_ModelUpdate();
  });
  await_flip_waiters(1, returned);
  EXPECT_FALSE(returned.load());
  /* this thread's own step is open: refused at once, the run stops */
  EXPECT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(protocol_error_latched()) << model_error();
  EXPECT_EQ(SITglobals.stopExecutionFlag.load(), 1);
  /* the semaphore was not given: the other thread still waits for it */
  EXPECT_EQ(NI_FlipWaiters(), 1);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 1U);

  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  second.join();
  /* the waiter opened its step, stopped: no output step, yet an update */
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(Taluvo_M->Timing.clockTick0, 2U);
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 0U);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ConcurrencyTest, CommitOfTheStepsOwnThreadFailsAtOnceAndTheBatchAppliesAfterTheUpdate) {
  const int32_t mode = param_index("taluvo/Control Systems/Control Mode/Value");
  const int32_t xd = param_index("taluvo/HMI/DP input/x_d/Value");
  ASSERT_GE(mode, 0);
  ASSERT_GE(xd, 0);
  const std::vector<double> in = zero_inputs();
  /* the host's stepping thread, with its step open, tunes the vessel */
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  const int live = READSIDE.load();
  EXPECT_EQ(NIRT_SetParameter(mode, 0, 3.0), 0);
  EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 1);
  /* nothing flipped, nothing latched or stopped, the batch still pending */
  EXPECT_EQ(READSIDE.load(), live);
  EXPECT_EQ(rtP.ControlMode_Value, 4.0);
  EXPECT_EQ(rtParameter[1 - live].ControlMode_Value, 3.0);
  EXPECT_EQ(NI_SetParamTxStatus.load(), 0);
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(SITglobals.stopExecutionFlag.load(), 0);
  EXPECT_EQ(NI_FlipWaiters(), 0);
  /* the batch grows, and the step closes normally */
  EXPECT_EQ(NIRT_SetParameter(xd, 0, 7.5), 0);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);

  EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  double v = 0.0;
  EXPECT_EQ(NIRT_GetParameter(mode, 0, &v), 0);
  EXPECT_EQ(v, 3.0);
  EXPECT_EQ(NIRT_GetParameter(xd, 0, &v), 0);
  EXPECT_EQ(v, 7.5);
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 2);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(model_error(), "");
}

TEST_F(ConcurrencyTest, CommitOfAnotherThreadWaitsForTheOpenStepAndLandsBeforeTheNext) {
  const int32_t mode = param_index("taluvo/Control Systems/Control Mode/Value");
  ASSERT_GE(mode, 0);
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);

  std::atomic<bool> committed{false};
  std::thread committer([&] {
    EXPECT_EQ(NIRT_SetParameter(mode, 0, 3.0), 0);
    EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
    committed = true;
  });
  await_flip_waiters(1, committed);
  /* the step is still open: the commit has not landed */
  EXPECT_FALSE(committed.load());
  EXPECT_EQ(rtP.ControlMode_Value, 4.0);
  double v = 0.0;
  EXPECT_EQ(NIRT_GetParameter(mode, 0, &v), 0);
  EXPECT_EQ(v, 4.0);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);

  /* the next step takes the semaphore after the commit gave it back */
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rtP.ControlMode_Value, 3.0);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 2);
  NIRT_ModelUpdate();
  committer.join();
  EXPECT_TRUE(committed.load());
}

TEST_F(ConcurrencyTest, FinalisationWaitsForTheOpenStepAndReleasesTheWaitingCalls) {
  const int32_t mode = param_index("taluvo/Control Systems/Control Mode/Value");
  ASSERT_GE(mode, 0);
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  Taluvo_B.Servo2 = 4.5;
  std::atomic<bool> returned{false};
  std::atomic<int32_t> committed{-1};
  std::thread committer([&] {
    EXPECT_EQ(NIRT_SetParameter(mode, 0, 3.0), 0);
    committed = NIRT_SetParameter(-1, 0, 0.0);
    returned = true;
  });
  std::atomic<int32_t> scheduled{-1};
  double out[7] = {-1, -1, -1, -1, -1, -1, -1};
  std::thread scheduler([&] {
    scheduled = NIRT_Schedule(in.data(), out, nullptr, nullptr);
    returned = true;
  });
  await_flip_waiters(2, returned);
  std::atomic<int32_t> finalised{-1};
  std::thread finaliser([&] {
    finalised = NIRT_FinalizeModel();
    returned = true;
  });
  await_flip_waiters(3, returned);
  /* all three wait for this thread's open step */
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  committer.join();
  scheduler.join();
  finaliser.join();
  /* the waiting commit and step were released with a failure: the batch
     never reached the model, the Schedule opened no step but handed out
     the held outputs; the finalisation found the step closed */
  EXPECT_EQ(committed.load(), 1);
  EXPECT_EQ(scheduled.load(), 1);
  EXPECT_EQ(out[2], 4.5);
  EXPECT_EQ(finalised.load(), 0);
  EXPECT_EQ(rtP.ControlMode_Value, 4.0);
  EXPECT_EQ(host_test::mat_columns("theta.mat"), 1);
  Taluvo_B.Servo2 = 0.0;
  /* the new run forgets that this thread held the old one's step */
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(host_test::step(), 0);
  EXPECT_EQ(model_error(), "");
}

TEST_F(ConcurrencyTest, SteppingCommittingAndReadingThreadsTogether) {
  const int32_t xd = param_index("taluvo/HMI/DP input/x_d/Value");
  const int32_t yd = param_index("taluvo/HMI/DP input/y_d/Value");
  ASSERT_GE(xd, 0);
  ASSERT_GE(yd, 0);
  constexpr int kSteps = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  ASSERT_EQ(rtP.x_d_Value, rtP.y_d_Value + 1.0);

  std::thread stepper([&] {
    const std::vector<double> in = zero_inputs();
    double out[7];
    double t = 0.0;
    for (int k = 0; k < kSteps; k++) {
      EXPECT_EQ(NIRT_Schedule(in.data(), out, &t, nullptr), 0);
      /* both halves of a step read one copy, written as one batch */
      if (rtP.x_d_Value != rtP.y_d_Value + 1.0) torn++;
      double probe[16];
      int32_t len = 16;
      const int32_t list[] = {0, 0};
      NIRT_ProbeSignals(list, 2, probe, &len);
      NIRT_ModelUpdate();
    }
    done = true;
  });
  std::thread committer([&] {
    for (int k = 0; !done.load(); k++) {
      NIRT_SetParameter(xd, 0, (double)k + 1.0);
      NIRT_SetParameter(yd, 0, (double)k);
      EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
    }
  });
  std::thread reader([&] {
    char msg[128];
    while (!done.load()) {
      double v = 0.0;
      NIRT_GetParameter(xd, 0, &v);
      NIRT_GetParameter(yd, 0, &v);
      int32_t len = sizeof msg;
      NIRT_ModelError(msg, &len);
      int32_t sidx = 3, numdim = 2, dims[2];
      NIRT_GetSignalSpec(&sidx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, dims, &numdim);
    }
  });
  stepper.join();
  committer.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0); /* the defaults have x_d = y_d + 1 too */
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(Taluvo_M->Timing.t[0], kSteps * 0.1);
}

TEST_F(ConcurrencyTest, FirstLatchedMessageWinsAcrossThreads) {
  constexpr int kThreads = 8;
  static const char *const kMessages[kThreads] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      SetSITErrorMessage(kMessages[i], 1);
    });
  }
  go = true;
  for (auto &t : threads) t.join();
  const std::string latched = model_error();
  EXPECT_EQ(latched.size(), 2U);
  EXPECT_EQ(latched[0], 'm');
  EXPECT_EQ(SITglobals.stopExecutionFlag.load(), 1);
  SetSITErrorMessage("late", 1);
  EXPECT_EQ(model_error(), latched);
  testing::internal::CaptureStderr();
  NIRT_FinalizeModel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), latched + "\n");
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
}
