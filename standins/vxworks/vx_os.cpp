/* The VxWorks calls of the embedded build, on POSIX threads (see semLib.h,
   taskLib.h and vxWorks.h for what each call does). A thread of this
   machine stands for a task. */
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <new>

#include "semLib.h"
#include "taskLib.h"

namespace {

/* Ticks per second of the system clock (the usual VxWorks rate). */
constexpr int kTicksPerSecond = 60;

/* Task identifiers handed out so far; a thread draws the next one when it
   first asks for its own, and none is handed out twice. */
std::atomic<int> tasks_named{0};

/* A task pended on a semaphore, in the semaphore's queue. */
struct Pended {
  Pended *next = nullptr;
  int number = 0;
  enum Outcome { WAITING, GIVEN, FLUSHED, DELETED } outcome = WAITING;
};

}  // namespace

struct vx_semaphore {
  pthread_mutex_t lock;
  pthread_cond_t wake; /* the outcome of a pended task has changed */
  pthread_cond_t left; /* a pended task has left the queue */
  bool full;
  bool deleted;
  int arrivals; /* numbers the pended tasks */
  int inside;   /* tasks within semTake after they pended */
  Pended *first;
  Pended *last;
};

namespace {

void enqueue(SEM_ID s, Pended *p) {
  p->number = ++s->arrivals;
  if (s->last != nullptr) {
    s->last->next = p;
  } else {
    s->first = p;
  }
  s->last = p;
}

void remove(SEM_ID s, Pended *p) {
  Pended *prev = nullptr;
  for (Pended *q = s->first; q != nullptr; prev = q, q = q->next) {
    if (q != p) continue;
    if (prev != nullptr) {
      prev->next = q->next;
    } else {
      s->first = q->next;
    }
    if (s->last == q) s->last = prev;
    return;
  }
}

/* Ends the wait of every pended task with the given outcome. */
void release_all(SEM_ID s, Pended::Outcome outcome) {
  for (Pended *p = s->first; p != nullptr; p = p->next) p->outcome = outcome;
  s->first = s->last = nullptr;
  pthread_cond_broadcast(&s->wake);
}

timespec deadline_in_ticks(int ticks) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const long long ns = (long long)ticks * 1000000000LL / kTicksPerSecond;
  t.tv_sec += (time_t)(ns / 1000000000LL);
  t.tv_nsec += (long)(ns % 1000000000LL);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace

extern "C" {

int sysClkRateGet(void) { return kTicksPerSecond; }

int taskIdSelf(void) {
  thread_local int id = 0;
  if (id == 0) id = tasks_named.fetch_add(1) + 1;
  return id;
}

int taskDelay(int ticks) {
  if (ticks <= 0) {
    sched_yield();
    return 0;
  }
  const timespec until = deadline_in_ticks(ticks);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return 0;
}

int fpTypeGet(double v, double *r) {
  (void)r;
  switch (std::fpclassify(v)) {
    case FP_NAN: return VX_FP_NAN;
    case FP_INFINITE: return VX_FP_INFINITE;
    case FP_ZERO: return VX_FP_ZERO;
    case FP_SUBNORMAL: return VX_FP_SUBNORMAL;
    default: return VX_FP_NORMAL;
  }
}

SEM_ID semBCreate(int options, SEM_B_STATE initialState) {
  if ((options != SEM_Q_FIFO && options != SEM_Q_PRIORITY) ||
      (initialState != SEM_EMPTY && initialState != SEM_FULL)) {
    return nullptr;
  }
  SEM_ID s = new (std::nothrow) vx_semaphore;
  if (s == nullptr) return nullptr;
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) {
    delete s;
    return nullptr;
  }
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  const bool made_lock = pthread_mutex_init(&s->lock, nullptr) == 0;
  const bool made_wake = made_lock && pthread_cond_init(&s->wake, &attr) == 0;
  const bool made_left = made_wake && pthread_cond_init(&s->left, nullptr) == 0;
  pthread_condattr_destroy(&attr);
  if (!made_left) {
    if (made_wake) pthread_cond_destroy(&s->wake);
    if (made_lock) pthread_mutex_destroy(&s->lock);
    delete s;
    return nullptr;
  }
  s->full = initialState == SEM_FULL;
  s->deleted = false;
  s->arrivals = 0;
  s->inside = 0;
  s->first = s->last = nullptr;
  return s;
}

STATUS semTake(SEM_ID s, int timeout) {
  if (s == nullptr) return ERROR;
  pthread_mutex_lock(&s->lock);
  if (s->deleted) {
    pthread_mutex_unlock(&s->lock);
    return ERROR;
  }
  if (s->full) {
    s->full = false;
    pthread_mutex_unlock(&s->lock);
    return OK;
  }
  if (timeout == NO_WAIT) {
    pthread_mutex_unlock(&s->lock);
    return ERROR;
  }
  Pended me;
  enqueue(s, &me);
  s->inside++;
  const bool bounded = timeout != WAIT_FOREVER && timeout > 0;
  const timespec until = bounded ? deadline_in_ticks(timeout) : timespec{};
  while (me.outcome == Pended::WAITING) {
    if (!bounded) {
      pthread_cond_wait(&s->wake, &s->lock);
    } else if (pthread_cond_timedwait(&s->wake, &s->lock, &until) == ETIMEDOUT &&
               me.outcome == Pended::WAITING) {
      remove(s, &me);
      break;
    }
  }
  s->inside--;
  pthread_cond_broadcast(&s->left);
  pthread_mutex_unlock(&s->lock);
  return (me.outcome == Pended::GIVEN || me.outcome == Pended::FLUSHED) ? OK : ERROR;
}

STATUS semGive(SEM_ID s) {
  if (s == nullptr) return ERROR;
  pthread_mutex_lock(&s->lock);
  STATUS status = OK;
  if (s->deleted) {
    status = ERROR;
  } else if (s->first != nullptr) {
    Pended *p = s->first;
    s->first = p->next;
    if (s->first == nullptr) s->last = nullptr;
    p->outcome = Pended::GIVEN;
    pthread_cond_broadcast(&s->wake);
  } else {
    s->full = true;
  }
  pthread_mutex_unlock(&s->lock);
  return status;
}

STATUS semFlush(SEM_ID s) {
  if (s == nullptr) return ERROR;
  pthread_mutex_lock(&s->lock);
  const bool deleted = s->deleted;
  if (!deleted) release_all(s, Pended::FLUSHED);
  pthread_mutex_unlock(&s->lock);
  return deleted ? ERROR : OK;
}

STATUS semDelete(SEM_ID s) {
  if (s == nullptr) return ERROR;
  pthread_mutex_lock(&s->lock);
  if (s->deleted) {
    pthread_mutex_unlock(&s->lock);
    return ERROR;
  }
  s->deleted = true;
  release_all(s, Pended::DELETED);
  while (s->inside > 0) pthread_cond_wait(&s->left, &s->lock);
  pthread_mutex_unlock(&s->lock);
  pthread_cond_destroy(&s->left);
  pthread_cond_destroy(&s->wake);
  pthread_mutex_destroy(&s->lock);
  delete s;
  return OK;
}

int semInfo(SEM_ID s, int idList[], int maxTasks) {
  if (s == nullptr) return ERROR;
  pthread_mutex_lock(&s->lock);
  int n = 0;
  for (Pended *p = s->first; p != nullptr; p = p->next, n++) {
    if (idList != nullptr && n < maxTasks) idList[n] = p->number;
  }
  pthread_mutex_unlock(&s->lock);
  return n;
}

}  // extern "C"
