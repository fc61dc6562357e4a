/* Scalar types of the model and its host interface. */
#ifndef TALUVO_RTWTYPES_H
#define TALUVO_RTWTYPES_H

#include <cstddef>
#include <cstdint>

typedef double real_T;
typedef double time_T;
typedef float real32_T;
typedef int32_t int_T;
typedef int32_t int32_T;
typedef uint32_t uint32_T;
typedef int16_t int16_T;
typedef uint16_t uint16_T;
typedef int8_t int8_T;
typedef uint8_t uint8_T;
typedef uint8_t boolean_T;
typedef char char_T;
typedef uint8_t ZCSigState;
typedef uint8_t slZcEventType;
typedef uint8_t slZcSignalSignType;

/* Step type of an output evaluation. */
typedef int_T SimTimeStep;
#define MINOR_TIME_STEP 0
#define MAJOR_TIME_STEP 1

#define SOLVER_MODE_SINGLETASKING 1

/* The host interface, exported by the model library; everything else is
   hidden (the VxWorks module shows every global function to its loader). */
#if defined(_WIN32)
#define TALUVO_EXPORT
#else
#define TALUVO_EXPORT __attribute__((visibility("default")))
#endif

#endif
