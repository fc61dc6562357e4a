/* The MEX and array interface the S-function is written against: GNU
   Octave's own when the module is built by mkoctfile (TALUVO_SFUN_OCTAVE),
   else the in-process stand-in of mx_standin.h. */
#ifndef TALUVO_SFUN_MEX_API_H
#define TALUVO_SFUN_MEX_API_H

#ifdef TALUVO_SFUN_OCTAVE
#include <mex.h>
/* Octave names the string reader without the version suffix. */
static inline int mxGetString_730(const mxArray *a, char *buf, mwSize len) {
  return mxGetString(a, buf, len);
}
#else
#include "mx_standin.h"
#endif

#endif
