/* DP set-point guidance "Guidance Systems/DP": the operator's set-point,
   raw or through three first-order low-pass filters. Runs in every
   evaluation; the filter states are integrated by the frame. */
#include "blocks.h"
#include "taluvo_components.h"

void Taluvo_dp_setpoint_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const ContinuousStates_Taluvo &X = c.X;
  B.TransferFcn = taluvo_tf1_output(P.TransferFcn_C, X.TransferFcn_CSTATE);
  B.TransferFcn1 = taluvo_tf1_output(P.TransferFcn1_C, X.TransferFcn1_CSTATE);
  B.TransferFcn2 = taluvo_tf1_output(P.TransferFcn2_C, X.TransferFcn2_CSTATE);

  const real_T raw[3] = {P.x_d_Value, P.y_d_Value, B.Gain1};
  const real_T filtered[3] = {B.TransferFcn, B.TransferFcn1, B.TransferFcn2};
  taluvo_multiport_switch(P.Enableeta_dLPF_Value, raw, filtered, B.MultiportSwitch, 3);

  B.eta_dDPN = P.eta_dDPN_Gain * B.MultiportSwitch[0];
  B.eta_dDPE = P.eta_dDPE_Gain * B.MultiportSwitch[1];
  B.eta_dDPPsi = P.eta_dDPPsi_Gain * B.MultiportSwitch[2];
}

void Taluvo_dp_setpoint_deg_output(const Taluvo_Context &c) {
  c.B.eta_dPsideg = c.P.eta_dPsideg_Gain * c.B.MultiportSwitch[2];
}

/* The filters start from rest. */
void Taluvo_dp_setpoint_initialize(const Taluvo_Context &c) {
  c.X.TransferFcn_CSTATE = 0.0;
  c.X.TransferFcn1_CSTATE = 0.0;
  c.X.TransferFcn2_CSTATE = 0.0;
}

/* The filters follow the raw set-point in every mode. */
void Taluvo_dp_setpoint_derivatives(const Taluvo_Context &c, StateDerivatives_Taluvo &d) {
  const Parameters_Taluvo &P = c.P;
  const ContinuousStates_Taluvo &X = c.X;
  d.TransferFcn_CSTATE = taluvo_tf1_derivative(P.x_d_Value, P.TransferFcn_A, X.TransferFcn_CSTATE);
  d.TransferFcn1_CSTATE =
      taluvo_tf1_derivative(P.y_d_Value, P.TransferFcn1_A, X.TransferFcn1_CSTATE);
  d.TransferFcn2_CSTATE = taluvo_tf1_derivative(c.B.Gain1, P.TransferFcn2_A, X.TransferFcn2_CSTATE);
}
