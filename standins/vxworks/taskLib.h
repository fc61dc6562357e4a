/* Stand-in for the VxWorks task call that the embedded build uses (see
   vxWorks.h; implemented in vx_os.cpp). */
#ifndef TALUVO_VX_TASKLIB_H
#define TALUVO_VX_TASKLIB_H

#include "vxWorks.h"

extern "C" {

/* Identifier of the calling task: never 0, the same on every call of one
   task, and different for tasks that exist at the same time. */
int taskIdSelf(void);

/* Suspends the calling task for the given number of system clock ticks
   (sysClkRateGet per second); 0 only lets other ready tasks run. Returns 0. */
int taskDelay(int ticks);
}

#endif
