/* The model frame: construction, sizes, start, initial conditions, the
   output function with the order of its stages and why, the update
   function with its third-order integration step, the derivative function
   and termination. The frame alone names the global records; it hands
   them to the components in a Taluvo_Context and does no block work of
   its own: its step functions call the components in their order, and
   each component runs what the evaluation asks of it. */
#include <cstring>

#include "rt_nonfinite.h"
#include "taluvo.h"
#include "taluvo_components.h"
#include "taluvo_counts.h"

BlockIO_Taluvo Taluvo_B;
ContinuousStates_Taluvo Taluvo_X;
D_Work_Taluvo Taluvo_DWork;
PrevZCSigStates_Taluvo Taluvo_PrevZCSigState;

static RT_MODEL_Taluvo Taluvo_M_;
RT_MODEL_Taluvo *const Taluvo_M = &Taluvo_M_;

/* Logging description: every variable name empty, so nothing is logged. */
static RTWLogInfo rt_DataLoggingInfo;

static const real_T rt_ODE3_A[3] = {1.0 / 2.0, 3.0 / 4.0, 1.0};
static const real_T rt_ODE3_B[3][3] = {
    {1.0 / 2.0, 0.0, 0.0}, {0.0, 3.0 / 4.0, 0.0}, {2.0 / 9.0, 1.0 / 3.0, 4.0 / 9.0}};

/* A clock of one rate from its low and high counter words. */
static time_T Taluvo_clock(uint32_T lo, uint32_T hi, time_T h) {
  return (real_T)lo * h + (real_T)hi * h * 4294967296.0;
}

void rt_ertODEUpdateContinuousStates(RTWSolverInfo *si) {
  time_T t0 = (*si->tPtr)[0];
  time_T tnew = si->solverStopTime;
  time_T h = *si->stepSizePtr;
  real_T *x = *si->contStatesPtr;
  ODE3_IntgData *id = (ODE3_IntgData *)si->solverData;
  real_T *y = id->y;
  real_T *f0 = id->f[0];
  real_T *f1 = id->f[1];
  real_T *f2 = id->f[2];
  const int_T nXc = TALUVO_NUM_CONT_STATES;

  *si->simTimeStepPtr = MINOR_TIME_STEP;
  std::memcpy(y, x, nXc * sizeof(real_T));

  /* f0 = f(t0, y) */
  *si->dXPtr = f0;
  Taluvo_derivatives();

  /* f1 = f(t0 + A0 h, y + B00 h f0) */
  real_T hB0 = rt_ODE3_B[0][0] * h;
  for (int_T i = 0; i < nXc; i++) x[i] = y[i] + f0[i] * hB0;
  (*si->tPtr)[0] = t0 + rt_ODE3_A[0] * h;
  *si->dXPtr = f1;
  Taluvo_output(0);
  Taluvo_derivatives();

  /* f2 = f(t0 + A1 h, y + h (B10 f0 + B11 f1)) */
  hB0 = rt_ODE3_B[1][0] * h;
  real_T hB1 = rt_ODE3_B[1][1] * h;
  for (int_T i = 0; i < nXc; i++) x[i] = y[i] + (f0[i] * hB0 + f1[i] * hB1);
  (*si->tPtr)[0] = t0 + rt_ODE3_A[1] * h;
  *si->dXPtr = f2;
  Taluvo_output(0);
  Taluvo_derivatives();

  /* tnew = t0 + A2 h; x = y + h (B20 f0 + B21 f1 + B22 f2) */
  hB0 = rt_ODE3_B[2][0] * h;
  hB1 = rt_ODE3_B[2][1] * h;
  real_T hB2 = rt_ODE3_B[2][2] * h;
  for (int_T i = 0; i < nXc; i++) x[i] = y[i] + ((f0[i] * hB0 + f1[i] * hB1) + f2[i] * hB2);

  (*si->tPtr)[0] = tnew;
  *si->simTimeStepPtr = MAJOR_TIME_STEP;
}

Taluvo_Context Taluvo_model_context(void) {
  RT_MODEL_Taluvo *const M = Taluvo_M;
  return Taluvo_Context{rtP,
                        Taluvo_B,
                        Taluvo_DWork,
                        Taluvo_X,
                        Taluvo_PrevZCSigState,
                        M->errorStatus,
                        M->Timing.t[0],
                        M->Timing.t[1],
                        Taluvo_major_step(),
                        M->Timing.firstInitCondFlag != 0};
}

/* Solver time: in a minor step t[0] already holds the stage time; in a
   major step the integrator's stop time is the next sample hit. */
static void Taluvo_solver_stop_time(RT_MODEL_Taluvo *M) {
  if (M->Timing.simTimeStep == MAJOR_TIME_STEP) {
    M->solverInfo.solverStopTime =
        (real_T)(uint32_T)(M->Timing.clockTick0 + 1U) * M->Timing.stepSize0;
  }
}

/* One evaluation of every block, in the order of the stages below: each
   stage reads what the stages before it computed in this evaluation. The
   host calls it for the step's major evaluation; the integration step
   calls it for its two minor ones, in which the operator inputs, the
   allocation matrices, the logs and every other major-only block keep
   their values. A failed log write ends the evaluation where it happens:
   the stages after it keep their last values, and the host stops. */
void Taluvo_output(int_T tid) {
  (void)tid;
  Taluvo_solver_stop_time(Taluvo_M);
  const Taluvo_Context c = Taluvo_model_context();

  /* The vessel's pose from motion capture: it reads the host's inputs only. */
  Taluvo_vessel_pose_output(c);

  /* The operator's commands arrive as parameters, which change between
     steps only. The joystick law reads the game pad's sticks; DP guidance
     reads the heading set-point in radians. */
  Taluvo_panel_output(c);
  Taluvo_gamepad_output(c);
  Taluvo_joystick_output(c);
  Taluvo_dp_heading_output(c);

  /* The DP set-point, raw or filtered, for DP control and the main log. */
  Taluvo_dp_setpoint_output(c);

  /* The simulated vessel, before navigation, which takes its pose and
     velocity when the navigation source says so. It drives its force
     chain from the plant commands at the update and in the derivatives,
     so here it integrates what the last step commanded. */
  Taluvo_linsim_output(c);

  /* Navigation: eta and nu from motion capture or from the simulator;
     every controller below reads them. */
  Taluvo_navigation_output(c);

  /* DP control on eta, nu and the DP set-point; enabled only in mode 3
     exactly. A failed write to one of its two logs ends the evaluation:
     the maneuvering controller, the control switch and the actuator
     interface with the host outputs keep their last values. */
  if (!Taluvo_dp_control_output(c)) return;

  /* The path-following controller, in every mode so that theta advances
     from the start. Its allocation matrices change only with parameters.
     The path reference reads theta and the navigation pose; the path
     speed reads the reference's first differences; the theta update law
     reads both and gives the rate the derivatives integrate into theta. */
  Taluvo_maneuver_matrices_output(c);
  Taluvo_path_reference_output(c);
  Taluvo_path_speed_output(c);
  Taluvo_path_theta_law_output(c);

  /* The tension estimator reads the towed body's pose, so at 1.274 that
     pose is computed here, before it; 1.271 has no estimator and computes
     the pose with the rest of the towed body below. */
#if TALUVO_REV != 1271
  Taluvo_towed_body_pose_output(c);
#endif
  Taluvo_tension_output(c);
  Taluvo_maneuver_alloc_output(c);

  /* The control switch picks one mode's commands: the panel's, the game
     pad's, the joystick's, DP control's (held while it is disabled) or the
     maneuvering controller's, all computed above. */
  Taluvo_control_switch_output(c);

  /* The main and theta logs record the pose, the commands and theta of
     this step. A failed write ends the evaluation: the towing-mode
     comparison, the guidance log, the towed body, the plant commands and
     the host outputs keep their last values. */
  if (!Taluvo_log_main_output(c)) return;
  Taluvo_towing_mode_output(c);

  Taluvo_dp_setpoint_deg_output(c);

  /* The guidance log records the path reference; a failed write ends the
     evaluation likewise. */
  if (!Taluvo_log_guidance_output(c)) return;
  Taluvo_battery_output(c);

  /* The towed body's navigation (at 1.271 its pose too, read by no block). */
#if TALUVO_REV == 1271
  Taluvo_towed_body_pose_output(c);
#endif
  Taluvo_towed_body_output(c);

  /* The plant commands from the saturated control switch: the simulator's
     force chain and the actuator interface read them. */
  Taluvo_plant_gains_output(c);

  /* The vessel's actuator interface writes the seven host outputs last,
     from the commands of this very evaluation. */
  Taluvo_vimra_output(c);
}

/* The clock of the base rate, from its counters (not a running sum), and
   in a major step the 0.1 s rate's. */
static void Taluvo_advance_clocks(RT_MODEL_Taluvo *M, bool major) {
  if (++M->Timing.clockTick0 == 0U) ++M->Timing.clockTickH0;
  M->Timing.t[0] = Taluvo_clock(M->Timing.clockTick0, M->Timing.clockTickH0, M->Timing.stepSize0);
  if (major) {
    if (++M->Timing.clockTick1 == 0U) ++M->Timing.clockTickH1;
    M->Timing.t[1] = Taluvo_clock(M->Timing.clockTick1, M->Timing.clockTickH1, M->Timing.stepSize1);
  }
}

/* The end of a step: every memory and numeric-derivative sample is stored
   from this step's major evaluation, then the integration step (whose
   minor evaluations overwrite the block outputs they were taken from),
   then the clocks. */
void Taluvo_update(int_T tid) {
  (void)tid;
  RT_MODEL_Taluvo *const M = Taluvo_M;
  const Taluvo_Context c = Taluvo_model_context();

  /* The simulator's force chain on this step's plant commands: the first
     derivative evaluation of the integration reads it. The rate limiter
     keeps its command for the next step. */
  Taluvo_linsim_update(c);
  Taluvo_vessel_pose_update(c);
  Taluvo_path_update(c);
  Taluvo_towed_body_update(c);

  if (c.major) rt_ertODEUpdateContinuousStates(&M->solverInfo);
  Taluvo_advance_clocks(M, c.major);
}

/* The rate of every continuous state, for the integration step. It reads
   the block outputs of the evaluation before it: the major one for the
   first derivative evaluation, the minor ones after that. A disabled
   subsystem gives its states rate 0, so they keep their values. */
void Taluvo_derivatives(void) {
  const Taluvo_Context c = Taluvo_model_context();
  StateDerivatives_Taluvo &d =
      *reinterpret_cast<StateDerivatives_Taluvo *>(Taluvo_M->ModelData.derivs);

  Taluvo_dp_setpoint_derivatives(c, d);
  Taluvo_linsim_derivatives(c, d);
  Taluvo_dp_control_derivatives(c, d);
  Taluvo_path_derivatives(c, d);
}

void Taluvo_terminate(void) { Taluvo_log_terminate(Taluvo_model_context()); }

void Taluvo_initialize(boolean_T firstTime) {
  (void)firstTime;
  RT_MODEL_Taluvo *const M = Taluvo_M;

  /* The non-finite constants first: the records' initial values use them. */
  rt_InitInfAndNaN(sizeof(real_T));

  /* The model object cleared (its atomics are reset explicitly). */
  M->errorStatus.store(nullptr);
  M->rtwLogInfo = nullptr;
  std::memset(&M->solverInfo, 0, sizeof(M->solverInfo));
  M->solverInfoPtr = nullptr;
  M->ModelData.blockIO = nullptr;
  M->ModelData.defaultParam.store(nullptr);
  M->ModelData.contStates = nullptr;
  M->ModelData.derivs = nullptr;
  std::memset(M->ModelData.odeY, 0, sizeof(M->ModelData.odeY));
  std::memset(M->ModelData.odeF, 0, sizeof(M->ModelData.odeF));
  M->ModelData.intgData = ODE3_IntgData{};
  M->Sizes = {};
  M->Timing = {};
  M->Work.dwork = nullptr;

  /* The solver's pointers into the model object. */
  RTWSolverInfo *si = &M->solverInfo;
  si->simTimeStepPtr = &M->Timing.simTimeStep;
  si->tPtr = &M->Timing.t;
  si->stepSizePtr = &M->Timing.stepSize0;
  si->dXPtr = &M->ModelData.derivs;
  si->contStatesPtr = &M->ModelData.contStates;
  si->numContStatesPtr = &M->Sizes.numContStates;
  si->errStatusPtr = &M->errorStatus;
  si->rtModelPtr = M;
  M->Timing.simTimeStep = MAJOR_TIME_STEP;

  /* The integration arrays. */
  M->ModelData.intgData.y = M->ModelData.odeY;
  for (int k = 0; k < 3; k++) M->ModelData.intgData.f[k] = M->ModelData.odeF[k];
  M->ModelData.contStates = (real_T *)&Taluvo_X;
  si->solverData = &M->ModelData.intgData;
  si->solverName = "ode3";

  /* Timing: a continuous rate and the 0.1 s rate, both hit every step. */
  M->Timing.sampleTimeTaskIDPtr = M->Timing.sampleTimeTaskIDArray;
  M->Timing.sampleTimeTaskIDArray[0] = 0;
  M->Timing.sampleTimeTaskIDArray[1] = 1;
  M->Timing.sampleTimes = M->Timing.sampleTimesArray;
  M->Timing.offsetTimes = M->Timing.offsetTimesArray;
  M->Timing.sampleTimesArray[0] = 0.0;
  M->Timing.sampleTimesArray[1] = TALUVO_STEP_SIZE;
  M->Timing.offsetTimesArray[0] = 0.0;
  M->Timing.offsetTimesArray[1] = 0.0;
  M->Timing.t = M->Timing.tArray;
  M->Timing.sampleHits = M->Timing.sampleHitArray;
  M->Timing.sampleHitArray[0] = 1;
  M->Timing.sampleHitArray[1] = 1;

  /* Run until stopped; the first initial conditions are due. */
  M->Timing.tFinal = -1.0;
  M->Timing.stepSize0 = TALUVO_STEP_SIZE;
  M->Timing.stepSize1 = TALUVO_STEP_SIZE;
  M->Timing.firstInitCondFlag = 1;

  /* The host's data logging: every variable name empty, nothing is logged. */
  rt_DataLoggingInfo = RTWLogInfo{};
  rt_DataLoggingInfo.logT = "";
  rt_DataLoggingInfo.logX = "";
  rt_DataLoggingInfo.logXFinal = "";
  rt_DataLoggingInfo.logSL = "";
  rt_DataLoggingInfo.logY = "";
  rt_DataLoggingInfo.logVarNameModifier = "rt_";
  rt_DataLoggingInfo.logFormat = 0;
  rt_DataLoggingInfo.logMaxRows = 0;
  rt_DataLoggingInfo.logDecimation = 1;
  M->rtwLogInfo = &rt_DataLoggingInfo;

  /* One fixed step of 0.1 s, single-tasking. */
  M->solverInfoPtr = &M->solverInfo;
  M->Timing.stepSize = TALUVO_STEP_SIZE;
  si->fixedStepSize = TALUVO_STEP_SIZE;
  si->solverMode = SOLVER_MODE_SINGLETASKING;

  /* The records, cleared: every mode word starts at 0 (disabled). */
  M->ModelData.blockIO = &Taluvo_B;
  std::memset(&Taluvo_B, 0, sizeof(Taluvo_B));
  M->ModelData.defaultParam.store(&rtParameter[READSIDE.load()]);
  M->ModelData.contStates = (real_T *)&Taluvo_X;
  std::memset(&Taluvo_X, 0, sizeof(Taluvo_X));
  M->Work.dwork = &Taluvo_DWork;
  std::memset(&Taluvo_DWork, 0, sizeof(Taluvo_DWork));

  /* The zero-crossing detectors: no previous sign known. */
  Taluvo_PrevZCSigState.Integrator_Reset_ZCE = 3U;
  Taluvo_PrevZCSigState.Integrator1_Reset_ZCE = 3U;
  Taluvo_PrevZCSigState.Integrator_Reset_ZCE_b = 3U;
}

RT_MODEL_Taluvo *Taluvo(void) {
  Taluvo_initialize(1);
  return Taluvo_M;
}

void MdlInitializeSizes(void) {
  RT_MODEL_Taluvo *const M = Taluvo_M;
  M->Sizes.numContStates = TALUVO_NUM_CONT_STATES;
  M->Sizes.numY = 0;
  M->Sizes.numU = 0;
  M->Sizes.sysDirFeedThru = 0;
  M->Sizes.numSampTimes = 2;
  M->Sizes.numBlocks = TALUVO_NUM_BLOCKS;
  M->Sizes.numBlockIO = TALUVO_NUM_BLOCK_IO;
  M->Sizes.numBlockPrms = TALUVO_NUM_BLOCK_PRMS;
}

void MdlInitializeSampleTimes(void) {}

/* The initial conditions of the memories, the numeric-derivative samples,
   the set-point filters and theta. */
void MdlInitialize(void) {
  const Taluvo_Context c = Taluvo_model_context();
  Taluvo_dp_setpoint_initialize(c);
  Taluvo_navigation_initialize(c);
  Taluvo_path_initialize(c);
  if (Taluvo_M->Timing.firstInitCondFlag) Taluvo_M->Timing.firstInitCondFlag = 0;
}

/* Once, before the first step: each component's start actions, in the
   order of the output function, with the logs opened where their blocks
   stand (DP control's two within its start). A log that cannot be created
   ends the start there: the start actions after it and the initial
   conditions are not applied, and the host, seeing the error, makes no
   step. */
void MdlStart(void) {
  const Taluvo_Context c = Taluvo_model_context();
  Taluvo_joystick_start(c);
  Taluvo_linsim_start(c);
  if (!Taluvo_dp_control_start(c)) return;
  Taluvo_maneuver_start(c);
  Taluvo_path_start(c);
  if (!Taluvo_log_open_main(c)) return;
  Taluvo_vimra_start(c);
  MdlInitialize();
}

void MdlOutputs(int_T tid) { Taluvo_output(tid); }

void MdlUpdate(int_T tid) { Taluvo_update(tid); }

void MdlTerminate(void) { Taluvo_terminate(); }
