# The names the image checks (cmake/CheckImage.cmake) expect of the model
# library and of the co-simulation unit.

# The host interface: life cycle, stepping and external I/O, parameters and
# typed values, tables, queries, build identity and probing. C linkage
# everywhere; the only names the native library exports. The Windows DLL
# exports the 22 of them its module-definition file lists.
set(TALUVO_HOST_INTERFACE
  NIRT_InitializeModel NIRT_Schedule NIRT_TakeOneStep rt_OneStep NIRT_ModelUpdate
  NIRT_PostOutputs NIRT_FinalizeModel SetSITErrorMessage NIRT_ModelError NIRT_ScheduleTasks
  NIRT_TaskTakeOneStep NIRT_ScheduleComplete NIRT_ComputeNextCycleSampleHits
  NIRT_TaskRunTimeInfo SetExternalInputs SetExternalOutputs NI_InitExternalOutputs
  NumInputPorts NumOutputPorts
  NI_InitializeParamStruct NI_InitParamDoubleBuf NIRT_SetParameter NIRT_GetParameter
  NIRT_GetValueByDataType NIRT_SetValueByDataType
  NIRT_GetParameterIndices NIRT_GetParameterSpec NIRT_GetParameterExpression
  NIRT_GetVariableName NIRT_GetSignalSpec NIRT_GetExtIOSpec NIRT_GetModelSpec
  NIRT_GetTaskSpec NIRT_GetBuildInfo NIRT_ProbeSignals)

# Also global in the VxWorks module, with C names: the model's entry points
# and the code generator's runtime entries that the interface calls, and
# the Windows names of the synchronisation layer over the kernel's
# semaphores, with its mark of the thread that holds a step.
set(TALUVO_VXWORKS_GLOBALS
  Taluvo MdlInitializeSizes MdlInitializeSampleTimes MdlStart MdlOutputs MdlUpdate MdlTerminate
  rt_InitInfAndNaN rt_SimInitTimingEngine rt_SimGetNextSampleHit
  rt_SimUpdateDiscreteTaskSampleHits rt_ODECreateIntegrationData rt_ODEUpdateContinuousStates
  rt_StartDataLogging rt_StopDataLogging
  InitializeCriticalSection CreateSemaphore EnterCriticalSection WaitForSingleObject
  LeaveCriticalSection ReleaseSemaphore DeleteCriticalSection CloseHandle _isnan
  SIT_MarkCurrentThread SIT_ClearThreadMark SIT_IsCurrentThread SIT_Pause)

# The kernel calls under that layer (its semaphores, the floating-point
# class, the calling task and its delay): the module leaves them to the kernel.
set(TALUVO_VXWORKS_KERNEL_CALLS semBCreate semTake semGive semFlush semDelete fpTypeGet taskIdSelf
  taskDelay)

# The functions of an FMI 2.0 co-simulation unit, the 25 common and the 9
# co-simulation ones: the only names Taluvo.fmu's binary exports (C names,
# the platform's default calling convention).
set(TALUVO_FMI2_FUNCTIONS
  fmi2GetTypesPlatform fmi2GetVersion fmi2SetDebugLogging fmi2Instantiate fmi2FreeInstance
  fmi2SetupExperiment fmi2EnterInitializationMode fmi2ExitInitializationMode fmi2Terminate
  fmi2Reset fmi2GetReal fmi2GetInteger fmi2GetBoolean fmi2GetString fmi2SetReal
  fmi2SetInteger fmi2SetBoolean fmi2SetString fmi2GetFMUstate fmi2SetFMUstate
  fmi2FreeFMUstate fmi2SerializedFMUstateSize fmi2SerializeFMUstate fmi2DeSerializeFMUstate
  fmi2GetDirectionalDerivative
  fmi2SetRealInputDerivatives fmi2GetRealOutputDerivatives fmi2DoStep fmi2CancelStep
  fmi2GetStatus fmi2GetRealStatus fmi2GetIntegerStatus fmi2GetBooleanStatus
  fmi2GetStringStatus)
