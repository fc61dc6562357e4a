/* Operator inputs: the panel's five commands, the game pad's sticks and
   triggers, the DP heading set-point and the battery monitors. All arrive
   as parameters or analog inputs and run in major steps only: a minor
   evaluation keeps their outputs. */
#include "taluvo_components.h"

void Taluvo_panel_output(const Taluvo_Context &c) {
  if (!c.major) return;
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  B.Panelu_1 = P.Panelu_1_Gain * P.u1_Value;
  B.Panelu_2 = P.Panelu_2_Gain * P.u2_Value;
  B.Panelu_3 = P.Panelu_3_Gain * P.u3_Value;
  B.Panelu_4 = P.Panelu_4_Gain * P.u4_Value;
  B.Panelu_5 = P.Panelu_5_Gain * P.u5_Value;
}

void Taluvo_gamepad_output(const Taluvo_Context &c) {
  if (!c.major) return;
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  B.u1 = P.Scaling_JS_L_Y_Gain * P.JS_L_Y_Value;
  B.PS3u_1 = P.PS3u_1_Gain * B.u1;
  B.u1_p = P.Scaling_JS_L_X_Gain * P.JS_L_X_Value;
  B.PS3u_2 = P.PS3u_2_Gain * B.u1_p;
  B.u1_a = P.Scaling_JS_R_Y_Gain * P.JS_R_Y_Value;
  B.PS3u_3 = P.PS3u_3_Gain * B.u1_a;
  B.u1_i = P.Scaling_JS_R_X_Gain * P.JS_R_X_Value;
  B.PS3u_4 = P.PS3u_4_Gain * B.u1_i;
  B.BowThrusterdirection = P.L2_Value + P.R2_Value;
  B.PS3u_5 = P.PS3u_5_Gain * B.BowThrusterdirection;
}

/* "HMI/DP input": the DP heading set-point in radians. */
void Taluvo_dp_heading_output(const Taluvo_Context &c) {
  if (!c.major) return;
  c.B.Gain1 = c.P.Gain1_Gain * c.P.psi_d_Value;
}

void Taluvo_battery_output(const Taluvo_Context &c) {
  if (!c.major) return;
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  B.BatteryBowThruster = P.BatteryBowThruster_Gain * B.SITzAI0;
  B.BatteryServo = P.BatteryServo_Gain * B.SITzAI1;
  B.BatteryMain = P.BatteryMain_Gain * B.SITzAI2;
}
