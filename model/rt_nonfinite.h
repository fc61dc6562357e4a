/* The IEEE special values as global constants (set at start-up). */
#ifndef TALUVO_RT_NONFINITE_H
#define TALUVO_RT_NONFINITE_H

#include <cstddef>

#include "rtwtypes.h"

extern real_T rtInf;
extern real_T rtMinusInf;
extern real_T rtNaN;
extern real32_T rtInfF;
extern real32_T rtMinusInfF;
extern real32_T rtNaNF;

real_T rtGetInf(void);
real_T rtGetMinusInf(void);
real_T rtGetNaN(void);
real32_T rtGetInfF(void);
real32_T rtGetMinusInfF(void);
real32_T rtGetNaNF(void);

/* Called by the host interface's start; C linkage, as every global
   function the VxWorks module shows its loader. */
extern "C" void rt_InitInfAndNaN(size_t realSize);
boolean_T rtIsInf(real_T value);
boolean_T rtIsInfF(real32_T value);
boolean_T rtIsNaN(real_T value);
boolean_T rtIsNaNF(real32_T value);

#endif
