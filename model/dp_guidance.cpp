/* DP set-point guidance "Guidance Systems/DP": the operator's set-point,
   raw or through three first-order low-pass filters. Runs in every
   evaluation; the filter states are integrated by the frame. */
#include "blocks.h"
#include "taluvo_components.h"

void Taluvo_dp_guidance_output(void) {
  Taluvo_B.TransferFcn = taluvo_tf1_output(rtP.TransferFcn_C, Taluvo_X.TransferFcn_CSTATE);
  Taluvo_B.TransferFcn1 = taluvo_tf1_output(rtP.TransferFcn1_C, Taluvo_X.TransferFcn1_CSTATE);
  Taluvo_B.TransferFcn2 = taluvo_tf1_output(rtP.TransferFcn2_C, Taluvo_X.TransferFcn2_CSTATE);

  const real_T raw[3] = {rtP.x_d_Value, rtP.y_d_Value, Taluvo_B.Gain1};
  const real_T filtered[3] = {Taluvo_B.TransferFcn, Taluvo_B.TransferFcn1, Taluvo_B.TransferFcn2};
  taluvo_multiport_switch(rtP.Enableeta_dLPF_Value, raw, filtered, Taluvo_B.MultiportSwitch, 3);

  Taluvo_B.eta_dDPN = rtP.eta_dDPN_Gain * Taluvo_B.MultiportSwitch[0];
  Taluvo_B.eta_dDPE = rtP.eta_dDPE_Gain * Taluvo_B.MultiportSwitch[1];
  Taluvo_B.eta_dDPPsi = rtP.eta_dDPPsi_Gain * Taluvo_B.MultiportSwitch[2];
}

void Taluvo_dp_setpoint_deg_output(void) {
  Taluvo_B.eta_dPsideg = rtP.eta_dPsideg_Gain * Taluvo_B.MultiportSwitch[2];
}
