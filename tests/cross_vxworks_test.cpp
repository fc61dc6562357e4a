/* The embedded build's synchronisation: the stand-in VxWorks binary
   semaphores and task identifiers, the Windows names the host interface
   uses over the semaphores and the thread mark over the task identifiers.
   Only in the VxWorks build. */
#include <gtest/gtest.h>

#if defined(TALUVO_VXWORKS)

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ni_internal.h"
#include "ni_modelframe.h"
#include "rt_nonfinite.h"
#include "scenario.h"
#include "semLib.h"
#include "sit_sync.h"
#include "taskLib.h"

namespace {

/* Waits until n tasks are pended on s. */
void await_pended(SEM_ID s, int n) {
  while (semInfo(s, nullptr, 0) != n) std::this_thread::yield();
}

TEST(VxSemaphore, BinaryStatesAndNoWait) {
  SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(semTake(s, NO_WAIT), OK);
  EXPECT_EQ(semTake(s, NO_WAIT), ERROR); /* empty */
  EXPECT_EQ(semGive(s), OK);
  EXPECT_EQ(semGive(s), OK); /* a full binary semaphore stays full, once */
  EXPECT_EQ(semTake(s, NO_WAIT), OK);
  EXPECT_EQ(semTake(s, NO_WAIT), ERROR);
  EXPECT_EQ(semTake(s, 2), ERROR); /* time-out of two ticks */
  EXPECT_EQ(semDelete(s), OK);

  SEM_ID e = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(semTake(e, NO_WAIT), ERROR);
  EXPECT_EQ(semDelete(e), OK);

  EXPECT_EQ(semBCreate(7, SEM_FULL), nullptr);
  EXPECT_EQ(semBCreate(SEM_Q_PRIORITY, (SEM_B_STATE)2), nullptr);
  EXPECT_EQ(sysClkRateGet(), 60);
}

TEST(VxSemaphore, NullIdentifierFailsWithoutHarm) {
  EXPECT_EQ(semTake(nullptr, WAIT_FOREVER), ERROR);
  EXPECT_EQ(semGive(nullptr), ERROR);
  EXPECT_EQ(semFlush(nullptr), ERROR);
  EXPECT_EQ(semDelete(nullptr), ERROR);
  EXPECT_EQ(semInfo(nullptr, nullptr, 0), ERROR);
}

/* Gives hand the semaphore to the waiters in their order of arrival. */
TEST(VxSemaphore, GiveHandsOverToTheFirstWaiter) {
  SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  std::vector<int> order;
  std::vector<std::thread> tasks;
  for (int i = 0; i < 3; i++) {
    tasks.emplace_back([s, i, &order] {
      EXPECT_EQ(semTake(s, WAIT_FOREVER), OK);
      order.push_back(i); /* serialised: only the holder runs this */
      semGive(s);
    });
    await_pended(s, i + 1);
  }
  int ids[3] = {0, 0, 0};
  EXPECT_EQ(semInfo(s, ids, 3), 3);
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  EXPECT_EQ(semGive(s), OK);
  for (auto &t : tasks) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(semTake(s, NO_WAIT), OK); /* the last give left it full */
  semDelete(s);
}

/* Taken in one thread, given in another: no owner. */
TEST(VxSemaphore, AnyThreadMayGive) {
  SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
  ASSERT_EQ(semTake(s, WAIT_FOREVER), OK);
  std::thread([s] { EXPECT_EQ(semGive(s), OK); }).join();
  EXPECT_EQ(semTake(s, NO_WAIT), OK);
  semDelete(s);
}

TEST(VxSemaphore, FlushReleasesEveryWaiterAndLeavesItEmpty) {
  SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  std::atomic<int> released{0};
  std::vector<std::thread> tasks;
  for (int i = 0; i < 3; i++) {
    tasks.emplace_back([s, &released] {
      EXPECT_EQ(semTake(s, WAIT_FOREVER), OK);
      released++;
    });
  }
  await_pended(s, 3);
  EXPECT_EQ(semFlush(s), OK);
  for (auto &t : tasks) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(semTake(s, NO_WAIT), ERROR);
  semDelete(s);
}

TEST(VxSemaphore, DeleteEndsTheWaitsWithAnError) {
  SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  std::vector<std::thread> tasks;
  for (int i = 0; i < 2; i++)
    tasks.emplace_back([s] { EXPECT_EQ(semTake(s, WAIT_FOREVER), ERROR); });
  await_pended(s, 2);
  EXPECT_EQ(semDelete(s), OK);
  for (auto &t : tasks) t.join();
}

TEST(VxFloatingPoint, ClassesAndIsNaN) {
  rt_InitInfAndNaN(sizeof(real_T));
  struct Case {
    double value;
    int type;
  } cases[] = {
      {1.5, VX_FP_NORMAL},          {std::numeric_limits<double>::denorm_min(), VX_FP_SUBNORMAL},
      {-0.0, VX_FP_ZERO},           {rtInf, VX_FP_INFINITE},
      {rtMinusInf, VX_FP_INFINITE}, {rtNaN, VX_FP_NAN},
      {-std::nan(""), VX_FP_NAN}};
  for (const Case &c : cases) {
    EXPECT_EQ(fpTypeGet(c.value, nullptr), c.type) << c.value;
    EXPECT_EQ(_isnan(c.value) != 0, c.type == VX_FP_NAN) << c.value;
  }
}

/* The Windows names: a critical section gives mutual exclusion; the flip
   semaphore starts available, holds across calls and threads, and closing
   it releases a task still waiting. */
TEST(VxWindowsNames, CriticalSectionExcludes) {
  SIT_CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  ASSERT_NE(cs, nullptr);
  long counter = 0;
  std::vector<std::thread> tasks;
  for (int i = 0; i < 4; i++) {
    tasks.emplace_back([&cs, &counter] {
      for (int k = 0; k < 2000; k++) {
        EnterCriticalSection(&cs);
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto &t : tasks) t.join();
  EXPECT_EQ(counter, 8000);
  DeleteCriticalSection(&cs);
}

TEST(VxWindowsNames, FlipSemaphoreHoldsUntilReleased) {
  SIT_HANDLE h = CreateSemaphore(0, 1, 1, nullptr);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, SIT_WAIT_FOREVER); /* available at creation */
  std::atomic<bool> taken{false};
  std::thread other([h, &taken] {
    WaitForSingleObject(h, SIT_WAIT_FOREVER);
    taken = true;
    ReleaseSemaphore(h, 1, 0);
  });
  await_pended(h, 1);
  EXPECT_FALSE(taken.load());
  ReleaseSemaphore(h, 1, 0);
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(semTake(h, NO_WAIT), OK); /* given back, and only once */
  EXPECT_EQ(semTake(h, NO_WAIT), ERROR);
  CloseHandle(h);
}

TEST(VxWindowsNames, CloseReleasesAWaiter) {
  SIT_HANDLE h = CreateSemaphore(0, 1, 1, nullptr);
  WaitForSingleObject(h, SIT_WAIT_FOREVER);
  std::atomic<bool> returned{false};
  std::thread waiter([h, &returned] {
    WaitForSingleObject(h, SIT_WAIT_FOREVER);
    returned = true;
  });
  await_pended(h, 1);
  CloseHandle(h);
  waiter.join();
  EXPECT_TRUE(returned.load());
}

/* The module as the controller's loader sees it: the kernel calls come
   from outside it (this program links their stand-in, as the kernel
   provides them on the controller), and a run through the module's own
   entry points steps on semaphores of that kernel. */
class VxModule : public taluvo_test::ScenarioTest {};

template <typename F> F entry(void *module, const char *name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

TEST_F(VxModule, LoadsBesideTheKernelCallsAndRuns) {
  void *module = dlopen(TALUVO_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char *call :
       {"semBCreate", "semTake", "semGive", "semFlush", "semDelete", "fpTypeGet", "taskIdSelf"}) {
    EXPECT_EQ(dlsym(module, call), nullptr) << call << " is the kernel's, not the module's";
    EXPECT_NE(dlsym(RTLD_DEFAULT, call), nullptr) << call;
  }
  auto initialize = entry<decltype(&NIRT_InitializeModel)>(module, "NIRT_InitializeModel");
  auto schedule = entry<decltype(&NIRT_Schedule)>(module, "NIRT_Schedule");
  auto update = entry<decltype(&NIRT_ModelUpdate)>(module, "NIRT_ModelUpdate");
  auto finalize = entry<decltype(&NIRT_FinalizeModel)>(module, "NIRT_FinalizeModel");
  auto step = entry<SITexportglobals_T *>(module, "SITexportglobals");
  ASSERT_TRUE(initialize && schedule && update && finalize && step);

  ASSERT_EQ(initialize(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  const std::vector<double> in(19, 0.0);
  std::vector<double> out(7, -1.0);
  for (int k = 0; k < 3; k++) {
    ASSERT_EQ(schedule(in.data(), out.data(), nullptr, nullptr), 0);
    SEM_ID flip = step->flipCriticalSection.load();
    EXPECT_EQ(semTake(flip, NO_WAIT), ERROR) << "held by the open step";
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(semTake(flip, NO_WAIT), OK) << "given back by the update";
    EXPECT_EQ(semGive(flip), OK);
  }
  EXPECT_EQ(out, std::vector<double>(7, 0.0));
  EXPECT_EQ(finalize(), 0);
  dlclose(module);
}

/* Tasks that exist at the same time have different identifiers, none 0,
   each the same on every call. */
TEST(VxTask, IdentifiersOfLiveTasksDifferAndStay) {
  constexpr int kTasks = 4;
  std::atomic<int> arrived{0};
  std::atomic<bool> leave{false};
  int first[kTasks] = {}, again[kTasks] = {};
  std::vector<std::thread> tasks;
  for (int i = 0; i < kTasks; i++) {
    tasks.emplace_back([&, i] {
      first[i] = taskIdSelf();
      arrived++;
      while (!leave.load()) std::this_thread::yield(); /* all alive together */
      again[i] = taskIdSelf();
    });
  }
  while (arrived.load() != kTasks) std::this_thread::yield();
  leave = true;
  for (auto &t : tasks) t.join();
  const int self = taskIdSelf();
  EXPECT_NE(self, 0);
  EXPECT_EQ(taskIdSelf(), self);
  for (int i = 0; i < kTasks; i++) {
    EXPECT_NE(first[i], 0);
    EXPECT_EQ(again[i], first[i]);
    EXPECT_NE(first[i], self);
    for (int j = 0; j < i; j++) EXPECT_NE(first[i], first[j]);
  }
}

/* The mark holds the marking task's identifier, 0 when cleared. */
TEST(VxWindowsNames, ThreadMarkHoldsTheTaskIdentifier) {
  SIT_THREAD_MARK mark{};
  SIT_MarkCurrentThread(&mark);
  EXPECT_EQ(mark.task.load(), taskIdSelf());
  int other = 0;
  std::thread([&] {
    SIT_MarkCurrentThread(&mark);
    other = taskIdSelf();
  }).join();
  EXPECT_EQ(mark.task.load(), other);
  EXPECT_FALSE(SIT_IsCurrentThread(&mark));
  SIT_ClearThreadMark(&mark);
  EXPECT_EQ(mark.task.load(), 0);
}

}  // namespace

#endif
