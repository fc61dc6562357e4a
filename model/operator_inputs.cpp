/* Operator inputs: the panel's five commands, the game pad's sticks and
   triggers, the DP heading set-point and the battery monitors. All run in
   major steps only (the frame gates them). */
#include "taluvo_components.h"

void Taluvo_panel_output(void) {
  Taluvo_B.Panelu_1 = rtP.Panelu_1_Gain * rtP.u1_Value;
  Taluvo_B.Panelu_2 = rtP.Panelu_2_Gain * rtP.u2_Value;
  Taluvo_B.Panelu_3 = rtP.Panelu_3_Gain * rtP.u3_Value;
  Taluvo_B.Panelu_4 = rtP.Panelu_4_Gain * rtP.u4_Value;
  Taluvo_B.Panelu_5 = rtP.Panelu_5_Gain * rtP.u5_Value;
}

void Taluvo_gamepad_output(void) {
  Taluvo_B.u1 = rtP.Scaling_JS_L_Y_Gain * rtP.JS_L_Y_Value;
  Taluvo_B.PS3u_1 = rtP.PS3u_1_Gain * Taluvo_B.u1;
  Taluvo_B.u1_p = rtP.Scaling_JS_L_X_Gain * rtP.JS_L_X_Value;
  Taluvo_B.PS3u_2 = rtP.PS3u_2_Gain * Taluvo_B.u1_p;
  Taluvo_B.u1_a = rtP.Scaling_JS_R_Y_Gain * rtP.JS_R_Y_Value;
  Taluvo_B.PS3u_3 = rtP.PS3u_3_Gain * Taluvo_B.u1_a;
  Taluvo_B.u1_i = rtP.Scaling_JS_R_X_Gain * rtP.JS_R_X_Value;
  Taluvo_B.PS3u_4 = rtP.PS3u_4_Gain * Taluvo_B.u1_i;
  Taluvo_B.BowThrusterdirection = rtP.L2_Value + rtP.R2_Value;
  Taluvo_B.PS3u_5 = rtP.PS3u_5_Gain * Taluvo_B.BowThrusterdirection;
}

void Taluvo_dp_input_output(void) { Taluvo_B.Gain1 = rtP.Gain1_Gain * rtP.psi_d_Value; }

void Taluvo_battery_output(void) {
  Taluvo_B.BatteryBowThruster = rtP.BatteryBowThruster_Gain * Taluvo_B.SITzAI0;
  Taluvo_B.BatteryServo = rtP.BatteryServo_Gain * Taluvo_B.SITzAI1;
  Taluvo_B.BatteryMain = rtP.BatteryMain_Gain * Taluvo_B.SITzAI2;
}
