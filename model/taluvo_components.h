/* The model's components, called by the frame (taluvo.cpp), which states
   the order of the stages and why. A component names no global record:
   the frame hands it, in a Taluvo_Context, the records it reads and writes
   and the kind of step, so a component runs on any set of records. Each
   component decides for itself what runs in the evaluation it is handed:
   its major-only blocks, and for an enabled subsystem the enabling test
   and the body. */
#ifndef TALUVO_COMPONENTS_H
#define TALUVO_COMPONENTS_H

#include <atomic>

#include "taluvo_records.h"

/* What one evaluation hands its components. The parameters are the live
   copy of this evaluation (a commit waits for the step to end, so it is
   the copy of every read within it). */
struct Taluvo_Context {
  const Parameters_Taluvo &P;         /* parameters */
  BlockIO_Taluvo &B;                  /* block outputs, with the external inputs and outputs */
  D_Work_Taluvo &W;                   /* memories, work areas, mode words, log handles */
  ContinuousStates_Taluvo &X;         /* continuous states */
  PrevZCSigStates_Taluvo &Z;          /* zero-crossing memories */
  std::atomic<const char_T *> &error; /* the model's error status */
  time_T t;                           /* model time of the evaluation (t[0]) */
  time_T t_sample;                    /* time of the 0.1 s rate (t[1]), first row of a log record */
  bool major;                         /* a major step, else an integrator stage */
  bool first_init;                    /* the model's first initial conditions still due */
};

/* The derivatives, one per continuous state, under the state's name. */
typedef ContinuousStates_Taluvo StateDerivatives_Taluvo;

/* Members of the records as the descriptors of a component's instances
   name them (allocation.h, navigation.cpp): never addresses in one set of
   records. */
#define P_(m) (&Parameters_Taluvo::m)
#define B_(m) (&BlockIO_Taluvo::m)
#define W_(m) (&D_Work_Taluvo::m)

/* A scalar parameter, a parameter of N elements, a scalar block output, a
   block output of N elements and a work area of N elements. */
typedef const real_T Parameters_Taluvo::*Taluvo_ParamRef;
template <int N> using Taluvo_ParamVectorRef = real_T (Parameters_Taluvo::*)[N];
typedef real_T BlockIO_Taluvo::*Taluvo_SignalRef;
template <int N> using Taluvo_VectorRef = real_T (BlockIO_Taluvo::*)[N];
template <int N> using Taluvo_WorkRef = real_T (D_Work_Taluvo::*)[N];

/* A failure of the evaluation: the error status the host reads. */
static inline void Taluvo_fail(const Taluvo_Context &c, const char_T *msg) {
  c.error.store(msg, std::memory_order_release);
}

/* navigation.cpp */
void Taluvo_vessel_pose_output(const Taluvo_Context &c);
void Taluvo_navigation_output(const Taluvo_Context &c);
void Taluvo_towed_body_pose_output(const Taluvo_Context &c);
void Taluvo_towed_body_output(const Taluvo_Context &c);
void Taluvo_vessel_pose_update(const Taluvo_Context &c);
void Taluvo_towed_body_update(const Taluvo_Context &c);
void Taluvo_navigation_initialize(const Taluvo_Context &c);

/* operator_inputs.cpp (each in major steps only) */
void Taluvo_panel_output(const Taluvo_Context &c);
void Taluvo_gamepad_output(const Taluvo_Context &c);
void Taluvo_dp_heading_output(const Taluvo_Context &c);
void Taluvo_battery_output(const Taluvo_Context &c);

/* allocation.cpp: the joystick (major steps only), the maneuvering
   controller's matrices (major steps only) and its allocation */
void Taluvo_joystick_start(const Taluvo_Context &c);
void Taluvo_joystick_output(const Taluvo_Context &c);
void Taluvo_maneuver_start(const Taluvo_Context &c);
void Taluvo_maneuver_matrices_output(const Taluvo_Context &c);
void Taluvo_maneuver_alloc_output(const Taluvo_Context &c);

/* dp_guidance.cpp */
void Taluvo_dp_setpoint_output(const Taluvo_Context &c);
void Taluvo_dp_setpoint_deg_output(const Taluvo_Context &c);
void Taluvo_dp_setpoint_initialize(const Taluvo_Context &c);
void Taluvo_dp_setpoint_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d);

/* dp_control.cpp: "Control Systems/if DP Control Mode" and the enabled
   subsystem "Control Systems/DP control" with its observer and its two
   logs. The start returns false when a log could not be created, the
   output when one failed to record (error status set). */
bool Taluvo_dp_control_start(const Taluvo_Context &c);
bool Taluvo_dp_control_output(const Taluvo_Context &c);
void Taluvo_dp_control_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d);

/* linear_simulator.cpp: the enabled subsystem "Plants/Linear Simulator" */
void Taluvo_linsim_start(const Taluvo_Context &c);
void Taluvo_linsim_output(const Taluvo_Context &c);
void Taluvo_linsim_update(const Taluvo_Context &c);
void Taluvo_linsim_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d);

/* path_following.cpp: the path generator, the path-following law and
   "Control Systems/if iceberg control mode" (major steps only) */
void Taluvo_path_start(const Taluvo_Context &c);
void Taluvo_path_initialize(const Taluvo_Context &c);
void Taluvo_path_reference_output(const Taluvo_Context &c);
void Taluvo_path_speed_output(const Taluvo_Context &c);
void Taluvo_path_theta_law_output(const Taluvo_Context &c);
void Taluvo_tension_output(const Taluvo_Context &c);
void Taluvo_towing_mode_output(const Taluvo_Context &c);
void Taluvo_path_update(const Taluvo_Context &c);
void Taluvo_path_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d);

/* vessel_interface.cpp: the control switch, the plant gains and the
   enabled subsystem "Plants/Vimra" */
void Taluvo_control_switch_output(const Taluvo_Context &c);
void Taluvo_plant_gains_output(const Taluvo_Context &c);
void Taluvo_vimra_start(const Taluvo_Context &c);
void Taluvo_vimra_output(const Taluvo_Context &c);

/* to_file.cpp: the five experiment logs. The open functions return false
   after setting the error status; the record functions (major steps only)
   return false when a write failed (error status set). */
bool Taluvo_log_open_dp(const Taluvo_Context &c);
bool Taluvo_log_open_main(const Taluvo_Context &c);
bool Taluvo_log_dp_eta_w(const Taluvo_Context &c);
bool Taluvo_log_dp_reg_error(const Taluvo_Context &c);
bool Taluvo_log_main_output(const Taluvo_Context &c);
bool Taluvo_log_guidance_output(const Taluvo_Context &c);
void Taluvo_log_terminate(const Taluvo_Context &c);

#endif
