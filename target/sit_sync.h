/*
 * Platform seam of the host interface.
 *
 * The interface code is written against the Windows names of a critical
 * section and a semaphore. On Windows those are the kernel functions; the
 * VxWorks layer (target/vxworks/) gives the same names to binary semaphore
 * operations; the POSIX layer (target/posix/) implements them on POSIX
 * threads. Whatever the platform, the flip semaphore
 *   - starts available and admits one holder at a time (it never counts
 *     above 1),
 *   - is not owned by a thread: it is taken in one call and given in a later
 *     one, possibly by another thread,
 *   - waits without time limit for a time-out of SIT_WAIT_FOREVER,
 *   - wakes every waiter when it is closed.
 * A thread mark records one thread (or none): the interface marks the thread
 * that holds the flip semaphore, so that a call of that thread which would
 * wait for its own open step fails at once instead. Marking and clearing
 * may run beside a test from another thread; a test answers "yes" only to
 * the marked thread itself. A zero-initialised mark records no thread.
 *
 * Interface code uses only the names below:
 *   SIT_CRITICAL_SECTION  type of a critical section record or identifier
 *   SIT_HANDLE            type of a semaphore handle (null: none)
 *   SIT_WAIT_FOREVER      time-out of an unbounded wait
 *   InitializeCriticalSection, EnterCriticalSection, LeaveCriticalSection,
 *   DeleteCriticalSection (on a SIT_CRITICAL_SECTION*),
 *   CreateSemaphore(0, initial, maximum, 0), WaitForSingleObject(h, timeout),
 *   ReleaseSemaphore(h, 1, 0), CloseHandle(h)
 *   SIT_THREAD_MARK       type of a thread mark
 *   SIT_MarkCurrentThread(m), SIT_ClearThreadMark(m), SIT_IsCurrentThread(m)
 *                         record the calling thread, record none, and
 *                         whether the calling thread is the one recorded
 *   SIT_Pause()           lets other threads run for a short while (about a
 *                         millisecond, or a clock tick)
 *                         (a finalisation waiting for calls to leave)
 *   SIT_COMPILED_DATETIME the compile date reported by this platform's build
 *                         (defined by the build, with the version resource's)
 *   SIT_ConsoleBright(), SIT_ConsoleNormal(): banner colour on the console
 */
#ifndef TALUVO_SIT_SYNC_H
#define TALUVO_SIT_SYNC_H

#ifndef SIT_COMPILED_DATETIME
#error "the build defines SIT_COMPILED_DATETIME, the compile date of its platform"
#endif

#include "rtwtypes.h"

#if defined(_WIN32)

#include <windows.h>

#include <atomic>
#include <cstdio>

typedef CRITICAL_SECTION SIT_CRITICAL_SECTION;
typedef HANDLE SIT_HANDLE;
#define SIT_WAIT_FOREVER INFINITE

/* Results of WaitForSingleObject. */
#define SIT_WAIT_TAKEN WAIT_OBJECT_0
#define SIT_WAIT_TIMEOUT WAIT_TIMEOUT
#define SIT_WAIT_FAILED WAIT_FAILED

/* The kernel's thread identifier; 0 is no thread's. */
struct SIT_THREAD_MARK {
  std::atomic<DWORD> thread;
};
static inline void SIT_MarkCurrentThread(SIT_THREAD_MARK *m) {
  m->thread.store(GetCurrentThreadId());
}
static inline void SIT_ClearThreadMark(SIT_THREAD_MARK *m) { m->thread.store(0); }
static inline int SIT_IsCurrentThread(const SIT_THREAD_MARK *m) {
  return m->thread.load() == GetCurrentThreadId();
}

static inline void SIT_Pause(void) { Sleep(1); }

/* The text already written goes out before the colour changes. */
static inline void SIT_ConsoleBright(void) {
  std::fflush(stdout);
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), FOREGROUND_INTENSITY | FOREGROUND_RED |
                                                               FOREGROUND_GREEN | FOREGROUND_BLUE);
}
static inline void SIT_ConsoleNormal(void) {
  std::fflush(stdout);
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE),
                          FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
}

#elif defined(TALUVO_VXWORKS)

#include <semLib.h>

#include <atomic>

typedef SEM_ID SIT_CRITICAL_SECTION;
typedef SEM_ID SIT_HANDLE;
#define SIT_WAIT_FOREVER (-1)

static inline void SIT_ConsoleBright(void) {}
static inline void SIT_ConsoleNormal(void) {}

/* Binary semaphores (priority-ordered queue, created full). */
extern "C" {
TALUVO_EXPORT void InitializeCriticalSection(SEM_ID *CriticalSection);
TALUVO_EXPORT SEM_ID CreateSemaphore(long lpSemaphoreAttributes, long lInitialCount,
                                     long lMaximumCount, char *lpName);
TALUVO_EXPORT void EnterCriticalSection(SEM_ID *CriticalSection);
TALUVO_EXPORT void WaitForSingleObject(SEM_ID hHandle, long dwMilliseconds);
TALUVO_EXPORT void LeaveCriticalSection(SEM_ID *CriticalSection);
TALUVO_EXPORT void ReleaseSemaphore(SEM_ID hSemaphore, long lReleaseCount, long lpPreviousCount);
TALUVO_EXPORT void DeleteCriticalSection(SEM_ID *CriticalSection);
TALUVO_EXPORT void CloseHandle(SEM_ID hObject);
TALUVO_EXPORT int _isnan(double value);
}

/* The task identifier (taskIdSelf) of the marked task; 0 is no task's. */
struct SIT_THREAD_MARK {
  std::atomic<int> task;
};
extern "C" {
TALUVO_EXPORT void SIT_MarkCurrentThread(SIT_THREAD_MARK *m);
TALUVO_EXPORT void SIT_ClearThreadMark(SIT_THREAD_MARK *m);
TALUVO_EXPORT int SIT_IsCurrentThread(const SIT_THREAD_MARK *m);
/* One system clock tick (taskDelay). */
TALUVO_EXPORT void SIT_Pause(void);
}

#else /* POSIX threads */

#include <pthread.h>

#include <atomic>

/* A binary semaphore: available or taken, never counting above 1; a give
   hands it to the longest waiting taker; close wakes every waiter. */
struct sit_bsem;
typedef sit_bsem *SIT_CRITICAL_SECTION;
typedef sit_bsem *SIT_HANDLE;
#define SIT_WAIT_FOREVER (-1)

static inline void SIT_ConsoleBright(void) {}
static inline void SIT_ConsoleNormal(void) {}

/* Results of WaitForSingleObject. */
#define SIT_WAIT_TAKEN 0
#define SIT_WAIT_TIMEOUT 1
#define SIT_WAIT_FAILED 2

/* The library's own, not exported: the host finds only its interface. */
extern "C" {
void InitializeCriticalSection(SIT_CRITICAL_SECTION *CriticalSection);
SIT_HANDLE CreateSemaphore(const void *lpSemaphoreAttributes, int32_t lInitialCount,
                           int32_t lMaximumCount, const char *lpName);
void EnterCriticalSection(SIT_CRITICAL_SECTION *CriticalSection);
/* Time-out in milliseconds; negative: no limit; 0: only if available. */
int32_t WaitForSingleObject(SIT_HANDLE hHandle, int32_t dwMilliseconds);
void LeaveCriticalSection(SIT_CRITICAL_SECTION *CriticalSection);
int32_t ReleaseSemaphore(SIT_HANDLE hSemaphore, int32_t lReleaseCount, int32_t *lpPreviousCount);
void DeleteCriticalSection(SIT_CRITICAL_SECTION *CriticalSection);
int32_t CloseHandle(SIT_HANDLE hObject);
}

/* Number of threads waiting to take the semaphore (for diagnostics). */
int32_t sit_bsem_waiters(SIT_HANDLE h);

/* A thread of POSIX threads has no null identifier: the flag tells whether
   the identifier records one. */
struct SIT_THREAD_MARK {
  std::atomic<bool> marked;
  std::atomic<pthread_t> thread;
};
void SIT_MarkCurrentThread(SIT_THREAD_MARK *m);
void SIT_ClearThreadMark(SIT_THREAD_MARK *m);
int SIT_IsCurrentThread(const SIT_THREAD_MARK *m);

void SIT_Pause(void);

#endif

#endif
