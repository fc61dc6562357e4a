/* Stand-in for the VxWorks basics that the embedded build uses: status
   codes, time-out values and the floating-point classification. The
   embedded build of this library runs here as a Linux program (under
   qemu-ppc), so these calls are implemented on POSIX threads and the C
   library in vx_os.cpp. */
#ifndef TALUVO_VX_VXWORKS_H
#define TALUVO_VX_VXWORKS_H

typedef int STATUS;
#define OK 0
#define ERROR (-1)

/* Time-outs of blocking calls, in system clock ticks. */
#define WAIT_FOREVER (-1)
#define NO_WAIT 0

/* Classes reported by fpTypeGet. */
#define VX_FP_NORMAL 0
#define VX_FP_SUBNORMAL 1
#define VX_FP_ZERO 2
#define VX_FP_INFINITE 3
#define VX_FP_NAN 4

extern "C" {

/* System clock rate in ticks per second. */
int sysClkRateGet(void);

/* Class of v (VX_FP_*). The second result is not delivered by this
   stand-in; r may be null. */
int fpTypeGet(double v, double *r);
}

#endif
