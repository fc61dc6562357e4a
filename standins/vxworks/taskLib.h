/* Stand-in for the VxWorks task call that the embedded build uses (see
   vxWorks.h; implemented in vx_os.cpp). */
#ifndef TALUVO_VX_TASKLIB_H
#define TALUVO_VX_TASKLIB_H

#include "vxWorks.h"

extern "C" {

/* Identifier of the calling task: never 0, the same on every call of one
   task, and different for tasks that exist at the same time. */
int taskIdSelf(void);
}

#endif
