/* Stand-in for the VxWorks binary semaphores (see vxWorks.h).

   A binary semaphore is full (available) or empty. semTake empties a full
   semaphore or waits in its queue until a give hands it over, the time-out
   expires, a flush releases the waiters or a delete ends the semaphore.
   Waiters are served in arrival order (the priority queue of the real
   system orders tasks of equal priority the same way; threads here have no
   task priorities). A give with waiters hands the semaphore to the first
   of them; without waiters it makes it full; a full semaphore stays full.
   The semaphore has no owner: any thread may give it. Calls on a null
   identifier or on a deleted semaphore that still has waiters fail with
   ERROR. */
#ifndef TALUVO_VX_SEMLIB_H
#define TALUVO_VX_SEMLIB_H

#include "vxWorks.h"

struct vx_semaphore;
typedef vx_semaphore *SEM_ID;

/* Queue options of semBCreate. */
#define SEM_Q_FIFO 0
#define SEM_Q_PRIORITY 1

/* Initial states of semBCreate. */
typedef enum { SEM_EMPTY = 0, SEM_FULL = 1 } SEM_B_STATE;

extern "C" {

/* A new binary semaphore; null when out of resources or for an invalid
   option or state. */
SEM_ID semBCreate(int options, SEM_B_STATE initialState);

/* OK when taken; ERROR on time-out (also at once for NO_WAIT on an empty
   semaphore), on deletion while waiting, or for a null identifier. A
   waiter released by semFlush returns OK without having taken it. */
STATUS semTake(SEM_ID semId, int timeout);

STATUS semGive(SEM_ID semId);

/* Releases every waiter; the semaphore stays empty. */
STATUS semFlush(SEM_ID semId);

/* Releases every waiter (their takes fail) and frees the semaphore once
   they have left it. */
STATUS semDelete(SEM_ID semId);

/* Number of waiters; at most maxTasks of them are identified in idList
   (by their arrival number), when given. ERROR for a null identifier. */
int semInfo(SEM_ID semId, int idList[], int maxTasks);
}

#endif
