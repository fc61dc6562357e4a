/* The Windows names of the host interface's critical section and semaphore
   (sit_sync.h) over VxWorks binary semaphores: priority-ordered queue,
   created full. Failures of a take or give are not reported. A thread mark
   holds the task identifier of the marked task. */
#include "sit_sync.h"

#include <cstddef>

#include "semLib.h"
#include "taskLib.h"

extern "C" {

void InitializeCriticalSection(SEM_ID *CriticalSection) {
  *CriticalSection = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
}

SEM_ID CreateSemaphore(long lpSemaphoreAttributes, long lInitialCount, long lMaximumCount,
                       char *lpName) {
  (void)lpSemaphoreAttributes;
  (void)lInitialCount;
  (void)lMaximumCount;
  (void)lpName;
  return semBCreate(SEM_Q_PRIORITY, SEM_FULL);
}

void EnterCriticalSection(SEM_ID *CriticalSection) { semTake(*CriticalSection, WAIT_FOREVER); }

/* The time-out goes on unchanged, as system clock ticks (-1: no limit). */
void WaitForSingleObject(SEM_ID hHandle, long dwMilliseconds) {
  semTake(hHandle, (int)dwMilliseconds);
}

void LeaveCriticalSection(SEM_ID *CriticalSection) { semGive(*CriticalSection); }

void ReleaseSemaphore(SEM_ID hSemaphore, long lReleaseCount, long lpPreviousCount) {
  (void)lReleaseCount;
  (void)lpPreviousCount;
  semGive(hSemaphore);
}

void DeleteCriticalSection(SEM_ID *CriticalSection) {
  semFlush(*CriticalSection);
  semDelete(*CriticalSection);
}

void CloseHandle(SEM_ID hObject) {
  semFlush(hObject);
  semDelete(hObject);
}

int _isnan(double value) { return fpTypeGet(value, NULL) == VX_FP_NAN; }

void SIT_MarkCurrentThread(SIT_THREAD_MARK *m) { m->task.store(taskIdSelf()); }

void SIT_ClearThreadMark(SIT_THREAD_MARK *m) { m->task.store(0); }

int SIT_IsCurrentThread(const SIT_THREAD_MARK *m) { return m->task.load() == taskIdSelf(); }

void SIT_Pause(void) { (void)taskDelay(1); }

}  // extern "C"
