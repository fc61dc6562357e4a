/*
 * The C interface of an FMI 2.0 co-simulation unit, as the unit exports it
 * and an importer calls it: the types of the "default" types platform, the
 * status and kind enumerations, the callbacks the importer hands over, and
 * the 25 common and 9 co-simulation functions (C linkage, the platform's
 * default calling convention, looked up by these exact names).
 *
 * The unit defines TALUVO_FMU_UNIT when it compiles its definitions, which
 * marks them as the library's exports; an importer includes the header
 * without it and gets plain declarations (for the function types).
 */
#ifndef TALUVO_FMI2_H
#define TALUVO_FMI2_H

#include <stddef.h>

#if defined(TALUVO_FMU_UNIT)
#if defined(_WIN32)
#define FMI2_Export __declspec(dllexport)
#else
// Keeps the functions visible to the importer's symbol lookup even when the library is compiled
// with hidden visibility as its default.
#define FMI2_Export __attribute__((visibility("default")))
#endif
#else
#define FMI2_Export
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The texts of fmi2GetTypesPlatform and fmi2GetVersion. */
#define fmi2TypesPlatform "default"
#define fmi2Version "2.0"

// The unit compares this handle with its one live instance before using it. Null or another
// pointer gives fmi2Error with no log message, since there is no instance whose logger could be
// called.
typedef void *fmi2Component;            /* an instance, made and owned by the unit */
typedef void *fmi2ComponentEnvironment; /* the importer's, handed back to its callbacks */
typedef void *fmi2FMUstate;             /* a saved state */
// One numbering from 0 serves the variables of all types; the last number is the log directory,
// the unit's one String variable.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
typedef int fmi2Boolean; /* an int, also in arrays: never a C++ bool */
typedef char fmi2Char;
typedef const fmi2Char *fmi2String; /* NUL-terminated UTF-8 */
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

#if defined(_MSC_VER) || defined(__GNUC__)
#pragma pack(push, 8)
#endif

// The unit's functions return fmi2OK, fmi2Discard or fmi2Error. Steps finish before fmi2DoStep
// returns, so fmi2Pending does not occur.
typedef enum {
  fmi2OK = 0,
  fmi2Warning = 1,
  fmi2Discard = 2,
  fmi2Error = 3,
  fmi2Fatal = 4,
  fmi2Pending = 5
} fmi2Status;

typedef enum { fmi2ModelExchange = 0, fmi2CoSimulation = 1 } fmi2Type;

typedef enum {
  fmi2DoStepStatus = 0,
  fmi2PendingStatus = 1,
  fmi2LastSuccessfulTime = 2,
  fmi2Terminated = 3
} fmi2StatusKind;

/* The logger's message is a printf format followed by its arguments. */
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment,
                                   fmi2String instanceName, fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
typedef void *(*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void *obj);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

// The member order and packing are part of the binary interface. fmi2Instantiate copies the
// struct, so the importer may discard its own, but what the pointers refer to must outlive the
// instance. A null logger silences the messages.
typedef struct {
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  fmi2StepFinished stepFinished;
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

#if defined(_MSC_VER) || defined(__GNUC__)
#pragma pack(pop)
#endif

/* Common functions. */
FMI2_Export const char *fmi2GetTypesPlatform(void);
FMI2_Export const char *fmi2GetVersion(void);
// Checks the category names against the declared ones and refuses an unknown or null name; it does
// not change what is logged.
FMI2_Export fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]);
// Returns null on a blank name, a type other than co-simulation, a differing GUID, or while
// another instance exists. An atomic compare-exchange claims the single slot, so of two
// simultaneous calls one succeeds.
FMI2_Export fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions *functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn);
// Finalises a running model before emptying the slot, after which fmi2Instantiate can succeed
// again. A null or foreign handle is ignored.
FMI2_Export void fmi2FreeInstance(fmi2Component c);
// Accepted before initialisation only, with start time 0. A NaN stop time is refused too, because
// the check is a negated >=.
FMI2_Export fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime);
// Starts the model and fetches its first outputs, so outputs and locals become readable from here
// on.
FMI2_Export fmi2Status fmi2EnterInitializationMode(fmi2Component c);
// Commits the parameters set so far, then allows fmi2DoStep.
FMI2_Export fmi2Status fmi2ExitInitializationMode(fmi2Component c);
// Copies the signals before finalising the model, so locals stay readable afterwards.
FMI2_Export fmi2Status fmi2Terminate(fmi2Component c);
// Works in every state. Name and callbacks survive; inputs, uncommitted parameters, stop time and
// log directory return to their start values, even when finalising reports an error.
FMI2_Export fmi2Status fmi2Reset(fmi2Component c);
// Checks all references before reading the first, so a refused call leaves value untouched.
FMI2_Export fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]);
FMI2_Export fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]);
FMI2_Export fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]);
// The returned pointers refer to the instance's own string: copy the text before the next
// fmi2SetString, fmi2Reset or fmi2FreeInstance.
FMI2_Export fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]);
// Inputs take effect at the next model step, while parameters wait for the next commit. If a
// reference is repeated, its last value wins.
FMI2_Export fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]);
FMI2_Export fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]);
FMI2_Export fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]);
// During initialisation mode, setting the directory already in use is still accepted.
FMI2_Export fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]);
FMI2_Export fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate *FMUstate);
FMI2_Export fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate);
FMI2_Export fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate *FMUstate);
FMI2_Export fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                  size_t *size);
FMI2_Export fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                             fmi2Byte serializedState[], size_t size);
FMI2_Export fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate *FMUstate);
FMI2_Export fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                    const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown,
                                                    const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[],
                                                    fmi2Real dvUnknown[]);

/* Co-simulation functions. */
FMI2_Export fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   const fmi2Real value[]);
FMI2_Export fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                    size_t nvr, const fmi2Integer order[],
                                                    fmi2Real value[]);
// With a period of 0.1 the tolerance is 0.00001. After three model steps, t = 0.3 and h = 0.2 run
// two more; h = 0.25 rounds to 3 periods, misses 0.3 by 0.05 and is refused.
FMI2_Export fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint);
FMI2_Export fmi2Status fmi2CancelStep(fmi2Component c);
FMI2_Export fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status *value);
// Answers fmi2LastSuccessfulTime as completed steps times the period: 7 steps give 0.7. A failed
// step is not counted.
FMI2_Export fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real *value);
FMI2_Export fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Integer *value);
// Answers fmi2Terminated with false; other kinds are discarded and leave value unchanged.
FMI2_Export fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Boolean *value);
FMI2_Export fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                           fmi2String *value);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
