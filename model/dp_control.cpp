/* DP control with the passive observer. */
#include "taluvo_components.h"

bool Taluvo_dp_control_output(void) {
  if (!Taluvo_log_dp_eta_w()) return false;
  return Taluvo_log_dp_reg_error();
}
