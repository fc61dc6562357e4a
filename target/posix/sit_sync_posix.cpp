/* Synchronisation layer on POSIX threads: binary semaphores under the
   Windows names used by the host interface (see sit_sync.h).

   A semaphore is a mutex, a condition variable, an "available" flag and a
   FIFO of waiting takers. A give with takers waiting hands the semaphore
   directly to the first of them (it stays taken, so nobody can overtake
   it); without takers it makes the semaphore available. It never counts
   above 1. Close marks the semaphore closed, wakes every waiter (their
   takes fail) and frees it once the last waiter has left. A thread mark
   records pthread_self() of the marked thread. */
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "sit_sync.h"

namespace {

struct Waiter {
  Waiter *next = nullptr;
  bool granted = false;
};

}  // namespace

struct sit_bsem {
  pthread_mutex_t mutex;
  pthread_cond_t cond;    /* a waiter's turn has come, or closed */
  pthread_cond_t drained; /* the last waiter has left a closed semaphore */
  bool available;
  bool closed;
  int32_t inside; /* threads inside a take */
  Waiter *head;
  Waiter *tail;
};

namespace {

sit_bsem *bsem_create(bool available) {
  sit_bsem *s = new (std::nothrow) sit_bsem;
  if (s == nullptr) return nullptr;
  pthread_condattr_t attr;
  bool ok = pthread_mutex_init(&s->mutex, nullptr) == 0;
  if (ok && pthread_condattr_init(&attr) == 0) {
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    ok = pthread_cond_init(&s->cond, &attr) == 0;
    ok = ok && pthread_cond_init(&s->drained, nullptr) == 0;
    pthread_condattr_destroy(&attr);
  } else {
    ok = false;
  }
  if (!ok) {
    delete s;
    return nullptr;
  }
  s->available = available;
  s->closed = false;
  s->inside = 0;
  s->head = nullptr;
  s->tail = nullptr;
  return s;
}

void unlink_waiter(sit_bsem *s, Waiter *w) {
  Waiter **p = &s->head;
  Waiter *prev = nullptr;
  while (*p != nullptr && *p != w) {
    prev = *p;
    p = &(*p)->next;
  }
  if (*p == w) {
    *p = w->next;
    if (s->tail == w) s->tail = prev;
  }
}

/* Absolute CLOCK_MONOTONIC deadline ms milliseconds from now. */
timespec deadline_after(int32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

int32_t bsem_take(sit_bsem *s, int32_t ms) {
  if (s == nullptr) return SIT_WAIT_FAILED;
  pthread_mutex_lock(&s->mutex);
  if (s->closed) {
    pthread_mutex_unlock(&s->mutex);
    return SIT_WAIT_FAILED;
  }
  if (s->available) {
    s->available = false;
    pthread_mutex_unlock(&s->mutex);
    return SIT_WAIT_TAKEN;
  }
  if (ms == 0) {
    pthread_mutex_unlock(&s->mutex);
    return SIT_WAIT_TIMEOUT;
  }
  Waiter w;
  if (s->tail != nullptr) {
    s->tail->next = &w;
  } else {
    s->head = &w;
  }
  s->tail = &w;
  s->inside++;
  const timespec until = ms > 0 ? deadline_after(ms) : timespec{};
  int32_t result = SIT_WAIT_TAKEN;
  while (!w.granted && !s->closed) {
    if (ms < 0) {
      pthread_cond_wait(&s->cond, &s->mutex);
    } else if (pthread_cond_timedwait(&s->cond, &s->mutex, &until) == ETIMEDOUT && !w.granted) {
      unlink_waiter(s, &w);
      result = SIT_WAIT_TIMEOUT;
      break;
    }
  }
  if (!w.granted && result == SIT_WAIT_TAKEN) {
    unlink_waiter(s, &w); /* closed */
    result = SIT_WAIT_FAILED;
  }
  s->inside--;
  if (s->closed && s->inside == 0) pthread_cond_signal(&s->drained);
  pthread_mutex_unlock(&s->mutex);
  return result;
}

void bsem_give(sit_bsem *s) {
  if (s == nullptr) return;
  pthread_mutex_lock(&s->mutex);
  if (!s->closed) {
    Waiter *w = s->head;
    if (w != nullptr) {
      s->head = w->next;
      if (s->head == nullptr) s->tail = nullptr;
      w->granted = true;
      pthread_cond_broadcast(&s->cond);
    } else {
      s->available = true;
    }
  }
  pthread_mutex_unlock(&s->mutex);
}

void bsem_close(sit_bsem *s) {
  if (s == nullptr) return;
  pthread_mutex_lock(&s->mutex);
  s->closed = true;
  pthread_cond_broadcast(&s->cond);
  while (s->inside > 0) pthread_cond_wait(&s->drained, &s->mutex);
  pthread_mutex_unlock(&s->mutex);
  pthread_cond_destroy(&s->drained);
  pthread_cond_destroy(&s->cond);
  pthread_mutex_destroy(&s->mutex);
  delete s;
}

}  // namespace

extern "C" {

void InitializeCriticalSection(SIT_CRITICAL_SECTION *CriticalSection) {
  if (CriticalSection != nullptr) *CriticalSection = bsem_create(true);
}

SIT_HANDLE CreateSemaphore(const void *lpSemaphoreAttributes, int32_t lInitialCount,
                           int32_t lMaximumCount, const char *lpName) {
  (void)lpSemaphoreAttributes;
  (void)lMaximumCount;
  (void)lpName;
  return bsem_create(lInitialCount > 0);
}

void EnterCriticalSection(SIT_CRITICAL_SECTION *CriticalSection) {
  if (CriticalSection != nullptr) (void)bsem_take(*CriticalSection, SIT_WAIT_FOREVER);
}

int32_t WaitForSingleObject(SIT_HANDLE hHandle, int32_t dwMilliseconds) {
  return bsem_take(hHandle, dwMilliseconds);
}

void LeaveCriticalSection(SIT_CRITICAL_SECTION *CriticalSection) {
  if (CriticalSection != nullptr) bsem_give(*CriticalSection);
}

int32_t ReleaseSemaphore(SIT_HANDLE hSemaphore, int32_t lReleaseCount, int32_t *lpPreviousCount) {
  (void)lReleaseCount;
  (void)lpPreviousCount;
  if (hSemaphore == nullptr) return 0;
  bsem_give(hSemaphore);
  return 1;
}

void DeleteCriticalSection(SIT_CRITICAL_SECTION *CriticalSection) {
  if (CriticalSection == nullptr) return;
  bsem_close(*CriticalSection);
  *CriticalSection = nullptr;
}

int32_t CloseHandle(SIT_HANDLE hObject) {
  if (hObject == nullptr) return 0;
  bsem_close(hObject);
  return 1;
}

}  // extern "C"

int32_t sit_bsem_waiters(SIT_HANDLE h) {
  if (h == nullptr) return 0;
  pthread_mutex_lock(&h->mutex);
  int32_t n = 0;
  for (const Waiter *w = h->head; w != nullptr; w = w->next) n++;
  pthread_mutex_unlock(&h->mutex);
  return n;
}

/* The identifier is stored before the flag is raised: a thread that sees
   the flag sees an identifier written no earlier than its own mark. */
void SIT_MarkCurrentThread(SIT_THREAD_MARK *m) {
  m->thread.store(pthread_self());
  m->marked.store(true);
}

void SIT_ClearThreadMark(SIT_THREAD_MARK *m) { m->marked.store(false); }

int SIT_IsCurrentThread(const SIT_THREAD_MARK *m) {
  return m->marked.load() && pthread_equal(m->thread.load(), pthread_self()) != 0;
}

void SIT_Pause(void) {
  const timespec ms = {0, 1000000L};
  (void)nanosleep(&ms, nullptr);
}
