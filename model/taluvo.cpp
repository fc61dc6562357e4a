/* The model frame: construction, sizes, start, initial conditions, the
   output function in component order, the update function with its
   third-order integration step, the derivative function and termination. */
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

static void Taluvo_identity(real_T *a, int n) {
  for (int i = 0; i < n * n; i++) a[i] = 0.0;
  for (int i = 0; i < n; i++) a[i * (n + 1)] = 1.0;
}

/* The 18 states of DP control at their initial-condition parameters. */
static void Taluvo_dp_states_reset(void) {
  const Parameters_Taluvo &p = rtP;
  for (int k = 0; k < 3; k++) {
    Taluvo_X.Integrator1_CSTATE_i[k] = p.Integrator1_IC;
    Taluvo_X.Integrator_CSTATE_o[k] = p.Integrator_IC_n;
  }
  for (int k = 0; k < 3; k++) Taluvo_X.Integrator_CSTATE_e[k] = p.Integrator_IC_d;
  for (int k = 0; k < 3; k++) {
    Taluvo_X.Integrator4_CSTATE[k] = p.Integrator4_IC;
    Taluvo_X.Integrator2_CSTATE[k] = p.Integrator2_IC;
    Taluvo_X.Integrator3_CSTATE[k] = p.Integrator3_IC;
  }
}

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

void Taluvo_output(int_T tid) {
  (void)tid;
  RT_MODEL_Taluvo *const M = Taluvo_M;
  const bool major = Taluvo_major_step();

  /* Solver time: in a minor step t[0] already holds the stage time. */
  if (!major) {
    M->Timing.t[0] = M->Timing.t[0];
  } else {
    M->solverInfo.solverStopTime =
        (real_T)(uint32_T)(M->Timing.clockTick0 + 1U) * M->Timing.stepSize0;
  }

  Taluvo_nav_body1_output(); /* 1 */
  if (major) {
    Taluvo_panel_output();    /* 2 */
    Taluvo_gamepad_output();  /* 3 */
    Taluvo_joystick_output(); /* 4 */
    Taluvo_dp_input_output(); /* 5 */
  }
  Taluvo_dp_guidance_output(); /* 6 */

  /* 7: "Plants/Linear Simulator" */
  if (major) {
    if (rtP.EnableLinearSimulator_Value > 0.0) {
      if (Taluvo_DWork.LinearSimulator_MODE == 0) {
        if (M->Timing.firstInitCondFlag) {
          for (int k = 0; k < 3; k++) Taluvo_X.Integrator_CSTATE_a[k] = 0.0;
          for (int k = 0; k < 3; k++) Taluvo_X.Integrator1_CSTATE[k] = 0.0;
        }
        Taluvo_DWork.Integrator_IWORK.IcNeedsLoading = 1;
        Taluvo_DWork.Integrator1_IWORK.IcNeedsLoading = 1;
        Taluvo_DWork.DelayInput2_DSTATE = rtP.DelayInput2_X0;
        Taluvo_DWork.LinearSimulator_MODE = 2;
      }
    } else if (Taluvo_DWork.LinearSimulator_MODE == 2) {
      Taluvo_DWork.LinearSimulator_MODE = 0;
    }
  }
  if (Taluvo_DWork.LinearSimulator_MODE == 2) Taluvo_linsim_output();

  Taluvo_nav_switch_output(); /* 8 */

  /* 9: "Control Systems/DP control" */
  if (major) {
    Taluvo_B.Compare = (uint8_T)(rtP.ControlMode_Value == rtP.Constant_Value_c);
    if (Taluvo_B.Compare != 0) {
      if (Taluvo_DWork.DPcontrol_MODE == 0) {
        Taluvo_dp_states_reset();
        Taluvo_DWork.DPcontrol_MODE = 2;
      }
    } else if (Taluvo_DWork.DPcontrol_MODE == 2) {
      Taluvo_DWork.DPcontrol_MODE = 0;
    }
  }
  if (Taluvo_DWork.DPcontrol_MODE == 2) {
    if (!Taluvo_dp_control_output()) return;
  }

  if (major) Taluvo_maneuver_matrices_output(); /* 10 */
  Taluvo_path_c11_output();                      /* 11 */
  Taluvo_path_c12_output();                      /* 12 */
  Taluvo_path_c13_output();                      /* 13 */
#if TALUVO_REV != 1271
  Taluvo_nav_body2_pose_output(); /* 14: eta_i for the tension estimator */
#endif
  Taluvo_tension_output();
  Taluvo_maneuver_alloc_output();  /* 15 */
  Taluvo_control_switch_output();  /* 16 */

  if (major) { /* 17 */
    if (!Taluvo_log_main_output()) return;
    Taluvo_B.Compare_f = (uint8_T)(rtP.ControlMode_Value == rtP.Constant_Value_a);
  }

  Taluvo_dp_setpoint_deg_output(); /* 18 */

  if (major) { /* 19 */
    if (!Taluvo_log_guidance_output()) return;
    Taluvo_battery_output();
  }

#if TALUVO_REV == 1271
  Taluvo_nav_body2_pose_output(); /* 20: eta_i, read by no block */
#endif
  Taluvo_nav_body2_output();   /* 20 */
  Taluvo_plant_gains_output(); /* 21 */

  /* 22: "Plants/Vimra" */
  if (major) {
    if (rtP.EnableVimra_Value > 0.0) {
      if (Taluvo_DWork.Vimra_MODE == 0) Taluvo_DWork.Vimra_MODE = 2;
    } else if (Taluvo_DWork.Vimra_MODE == 2) {
      Taluvo_DWork.Vimra_MODE = 0;
    }
  }
  if (Taluvo_DWork.Vimra_MODE == 2) Taluvo_vimra_output();
}

void Taluvo_update(int_T tid) {
  (void)tid;
  RT_MODEL_Taluvo *const M = Taluvo_M;
  const bool major = Taluvo_major_step();

  if (Taluvo_DWork.LinearSimulator_MODE == 2) Taluvo_linsim_update(); /* 1 */
  Taluvo_nav_update_body1();                                          /* 2 */
  if (major) { /* 3 */
    Taluvo_DWork.Memory2_PreviousInput = Taluvo_B.Output_m;
    Taluvo_DWork.Memory1_PreviousInput = Taluvo_B.Integrator;
    Taluvo_DWork.Memory_PreviousInput = Taluvo_B.Output;
    Taluvo_DWork.Memory3_PreviousInput = Taluvo_B.trigfun1;
  }
  Taluvo_path_update_speed_derivative(); /* 4 */
  if (major) { /* 5 */
    Taluvo_DWork.Memory_PreviousInput_d = Taluvo_B.Divide;
    Taluvo_DWork.Memory1_PreviousInput_g = Taluvo_B.Integrator;
    Taluvo_DWork.Memory2_PreviousInput_e = Taluvo_B.Divide1;
    Taluvo_DWork.Memory3_PreviousInput_n = Taluvo_B.Divide2;
  }
  Taluvo_nav_update_body2(); /* 6 */

  if (major) rt_ertODEUpdateContinuousStates(&M->solverInfo); /* 7 */

  /* 8: base-rate clock */
  if (++M->Timing.clockTick0 == 0U) ++M->Timing.clockTickH0;
  M->Timing.t[0] =
      Taluvo_clock(M->Timing.clockTick0, M->Timing.clockTickH0, M->Timing.stepSize0);

  /* 9: the 0.1 s rate */
  if (major) {
    if (++M->Timing.clockTick1 == 0U) ++M->Timing.clockTickH1;
    M->Timing.t[1] =
        Taluvo_clock(M->Timing.clockTick1, M->Timing.clockTickH1, M->Timing.stepSize1);
  }
}

void Taluvo_derivatives(void) {
  real_T *d = Taluvo_M->ModelData.derivs;
  const Parameters_Taluvo &p = rtP;

  d[0] = p.x_d_Value;
  d[0] += p.TransferFcn_A * Taluvo_X.TransferFcn_CSTATE;
  d[1] = p.y_d_Value;
  d[1] += p.TransferFcn1_A * Taluvo_X.TransferFcn1_CSTATE;
  d[2] = Taluvo_B.Gain1;
  d[2] += p.TransferFcn2_A * Taluvo_X.TransferFcn2_CSTATE;

  if (Taluvo_DWork.LinearSimulator_MODE == 2) {
    Taluvo_linsim_force_chain();
    for (int k = 0; k < 3; k++)
      d[4 + k] = (rtP.ResetLinearSimulatorintegrator_ == 0.0) ? Taluvo_B.Product2_i[k] : 0.0;
    for (int k = 0; k < 3; k++)
      d[7 + k] = (rtP.ResetLinearSimulatorintegrator_ == 0.0) ? Taluvo_B.Product3_g[k] : 0.0;
  } else {
    for (int k = 4; k < 10; k++) d[k] = 0.0;
  }

  if (Taluvo_DWork.DPcontrol_MODE == 2) {
    for (int k = 0; k < 3; k++) d[10 + k] = Taluvo_B.Sum6[k];
    for (int k = 0; k < 3; k++) d[13 + k] = Taluvo_B.Sum3_k[k];
    for (int k = 0; k < 3; k++)
      d[16 + k] = (rtP.Reset_DP_integrator_Value == 0.0) ? Taluvo_B.TmpHiddenBufferAtKpInport1[k] : 0.0;
    for (int k = 0; k < 3; k++) d[19 + k] = Taluvo_B.Gain3[k];
    for (int k = 0; k < 3; k++) d[22 + k] = Taluvo_B.psi_WF[k];
    for (int k = 0; k < 3; k++) d[25 + k] = Taluvo_B.Sum7[k];
  } else {
    for (int k = 10; k < 28; k++) d[k] = 0.0;
  }

  d[3] = Taluvo_B.Sum_d;
}

void Taluvo_terminate(void) { Taluvo_log_terminate(); }

void Taluvo_initialize(boolean_T firstTime) {
  (void)firstTime;
  RT_MODEL_Taluvo *const M = Taluvo_M;

  rt_InitInfAndNaN(sizeof(real_T)); /* 1 */

  /* 2: clear the model object (its atomics are reset explicitly) */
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

  /* 3: solver pointers */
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

  /* 4: integration data */
  M->ModelData.intgData.y = M->ModelData.odeY;
  for (int k = 0; k < 3; k++) M->ModelData.intgData.f[k] = M->ModelData.odeF[k];
  M->ModelData.contStates = (real_T *)&Taluvo_X;
  si->solverData = &M->ModelData.intgData;
  si->solverName = "ode3";

  /* 5: timing arrays */
  M->Timing.sampleTimeTaskIDPtr = M->Timing.sampleTimeTaskIDArray;
  M->Timing.sampleTimeTaskIDArray[0] = 0;
  M->Timing.sampleTimeTaskIDArray[1] = 1;
  M->Timing.sampleTimes = M->Timing.sampleTimesArray;
  M->Timing.offsetTimes = M->Timing.offsetTimesArray;
  M->Timing.sampleTimesArray[0] = 0.0;
  M->Timing.sampleTimesArray[1] = 0.1;
  M->Timing.offsetTimesArray[0] = 0.0;
  M->Timing.offsetTimesArray[1] = 0.0;
  M->Timing.t = M->Timing.tArray;
  M->Timing.sampleHits = M->Timing.sampleHitArray;
  M->Timing.sampleHitArray[0] = 1;
  M->Timing.sampleHitArray[1] = 1;

  /* 6 */
  M->Timing.tFinal = -1.0;
  M->Timing.stepSize0 = 0.1;
  M->Timing.stepSize1 = 0.1;
  M->Timing.firstInitCondFlag = 1;

  /* 7: data logging: nothing is logged */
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

  /* 8 */
  M->solverInfoPtr = &M->solverInfo;
  M->Timing.stepSize = 0.1;
  si->fixedStepSize = 0.1;
  si->solverMode = SOLVER_MODE_SINGLETASKING;

  /* 9 - 12: records */
  M->ModelData.blockIO = &Taluvo_B;
  std::memset(&Taluvo_B, 0, sizeof(Taluvo_B));
  M->ModelData.defaultParam.store(&rtParameter[READSIDE.load()]);
  M->ModelData.contStates = (real_T *)&Taluvo_X;
  std::memset(&Taluvo_X, 0, sizeof(Taluvo_X));
  M->Work.dwork = &Taluvo_DWork;
  std::memset(&Taluvo_DWork, 0, sizeof(Taluvo_DWork));

  /* 13: no previous sign known */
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

void MdlInitialize(void) {
  const Parameters_Taluvo &p = rtP;
  const real_T inf = rtInf;
  Taluvo_X.TransferFcn_CSTATE = 0.0;
  Taluvo_X.TransferFcn1_CSTATE = 0.0;
  Taluvo_X.TransferFcn2_CSTATE = 0.0;
  Taluvo_DWork.Derivative_RWORK.TimeStampA = inf;
  Taluvo_DWork.Derivative_RWORK.TimeStampB = inf;
  Taluvo_DWork.Memory2_PreviousInput = p.Memory2_X0;
  Taluvo_DWork.Memory1_PreviousInput = p.Memory1_X0;
  Taluvo_X.Integrator_CSTATE = p.Integrator_IC;
  Taluvo_DWork.Memory_PreviousInput = p.Memory_X0;
  Taluvo_DWork.Memory3_PreviousInput = p.Memory3_X0;
  Taluvo_DWork.Derivative_RWORK_m.TimeStampA = inf;
  Taluvo_DWork.Derivative_RWORK_m.TimeStampB = inf;
  Taluvo_DWork.Memory_PreviousInput_d = p.Memory_X0_h;
  Taluvo_DWork.Memory1_PreviousInput_g = p.Memory1_X0_f;
  Taluvo_DWork.Memory2_PreviousInput_e = p.Memory2_X0_a;
  Taluvo_DWork.Memory3_PreviousInput_n = p.Memory3_X0_d;
  Taluvo_DWork.Derivative1_RWORK.TimeStampA = inf;
  Taluvo_DWork.Derivative1_RWORK.TimeStampB = inf;
  if (Taluvo_M->Timing.firstInitCondFlag) Taluvo_M->Timing.firstInitCondFlag = 0;
}

void MdlStart(void) {
  const Parameters_Taluvo &p = rtP;
  Taluvo_identity(Taluvo_DWork.K_e1_DWORK4, 5); /* 1 */
  Taluvo_DWork.LinearSimulator_MODE = 0;        /* 2 */
  Taluvo_B.psi_0 = p.psi_0_Value;               /* 3 */
  Taluvo_B.x_0 = p.x_0_Value;
  Taluvo_B.y_0 = p.y_0_Value;
  Taluvo_B.r_0 = p.r_0_Value;
  Taluvo_B.u_0 = p.u_0_Value;
  Taluvo_B.v_0 = p.v_0_Value;
  Taluvo_identity(Taluvo_DWork.Inverse_DWORK4, 3); /* 4 */
  Taluvo_B.Yk1 = p.DelayInput2_X0;                 /* 5 */
  if (Taluvo_M->Timing.firstInitCondFlag) {        /* 6 */
    for (int k = 0; k < 3; k++) Taluvo_X.Integrator_CSTATE_a[k] = 0.0;
  }
  Taluvo_DWork.Integrator_IWORK.IcNeedsLoading = 1;
  if (Taluvo_M->Timing.firstInitCondFlag) { /* 7 */
    for (int k = 0; k < 3; k++) Taluvo_X.Integrator1_CSTATE[k] = 0.0;
  }
  Taluvo_DWork.Integrator1_IWORK.IcNeedsLoading = 1;
  Taluvo_DWork.DelayInput2_DSTATE = p.DelayInput2_X0; /* 8 */
  Taluvo_DWork.DPcontrol_MODE = 0;                    /* 9 */
  if (!Taluvo_log_open_dp()) return;                  /* 10 */
  Taluvo_identity(Taluvo_DWork.K_e1_DWORK4_m, 5);     /* 11 */
  Taluvo_dp_states_reset();                           /* 12 */
  const Parameters_Taluvo &q = rtP;                   /* 13 */
  for (int k = 0; k < 5; k++) Taluvo_B.Saturation_f[k] = q.Thruster_Command_DP_Y0[k];
  Taluvo_B.BT_power_limit = q.Thruster_Command_DP_Y0[5];
  Taluvo_B.VSP_speeds = q.Thruster_Command_DP_Y0[6];
  Taluvo_identity(Taluvo_DWork.K_e1_DWORK4_d, 5); /* 14 */
  Taluvo_DWork.IC_FirstOutputTime = rtMinusInf;   /* 15 */
  if (!Taluvo_log_open_main()) return;            /* 16 */
  Taluvo_DWork.Vimra_MODE = 0;                    /* 17 */
  MdlInitialize();                                /* 18 */
}

void MdlOutputs(int_T tid) { Taluvo_output(tid); }

void MdlUpdate(int_T tid) { Taluvo_update(tid); }

void MdlTerminate(void) { Taluvo_terminate(); }
