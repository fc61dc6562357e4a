/* The model's components, called by the frame (taluvo.cpp) in the order of
   the output function. Each reads its parameters from rtP and its inputs
   and outputs in Taluvo_B; major-only parts test Taluvo_major_step(). */
#ifndef TALUVO_COMPONENTS_H
#define TALUVO_COMPONENTS_H

#include "taluvo.h"

/* navigation.cpp */
void Taluvo_nav_body1_output(void);      /* component 1 */
void Taluvo_nav_switch_output(void);     /* component 8 */
void Taluvo_nav_body2_pose_output(void); /* component 14, first part */
void Taluvo_nav_body2_output(void);      /* component 20 */
void Taluvo_nav_update_body1(void);      /* update step 2 */
void Taluvo_nav_update_body2(void);      /* update step 6 */

/* operator_inputs.cpp */
void Taluvo_panel_output(void);    /* component 2 */
void Taluvo_gamepad_output(void);  /* component 3 */
void Taluvo_dp_input_output(void); /* component 5 */
void Taluvo_battery_output(void);  /* component 19, after the guidance log */

/* allocation.cpp */
void Taluvo_joystick_output(void);          /* component 4 */
void Taluvo_maneuver_matrices_output(void); /* component 10 */
void Taluvo_maneuver_alloc_output(void);    /* component 15 */

/* dp_guidance.cpp */
void Taluvo_dp_guidance_output(void);     /* component 6 */
void Taluvo_dp_setpoint_deg_output(void); /* component 18 */

/* dp_control.cpp: body of "Control Systems/DP control" (component 9) with
   its observer and its two logs; false when a log write failed. */
bool Taluvo_dp_control_output(void);

/* linear_simulator.cpp: body of "Plants/Linear Simulator" (component 7) */
void Taluvo_linsim_output(void);
void Taluvo_linsim_update(void);     /* update step 1, while enabled */
void Taluvo_linsim_force_chain(void); /* derivative function, while enabled */

/* path_following.cpp */
void Taluvo_path_c11_output(void);
void Taluvo_path_c12_output(void);
void Taluvo_path_c13_output(void);
void Taluvo_tension_output(void); /* component 14, after the body-2 pose */
void Taluvo_path_update_speed_derivative(void); /* update step 4 */

/* vessel_interface.cpp */
void Taluvo_control_switch_output(void); /* component 16 */
void Taluvo_plant_gains_output(void);    /* component 21 */
void Taluvo_vimra_output(void);          /* body of "Plants/Vimra" (component 22) */

/* to_file.cpp: the five experiment logs. The open functions return false
   after setting the error status; the record functions return false when a
   write failed (error status set). */
bool Taluvo_log_open_dp(void);     /* start step 10 */
bool Taluvo_log_open_main(void);   /* start step 16 */
bool Taluvo_log_dp_eta_w(void);    /* inside DP control */
bool Taluvo_log_dp_reg_error(void); /* inside DP control */
bool Taluvo_log_main_output(void); /* component 17: Vimra_data.mat, theta.mat */
bool Taluvo_log_guidance_output(void); /* component 19: guidance_saved.mat */
void Taluvo_log_terminate(void);

#endif
