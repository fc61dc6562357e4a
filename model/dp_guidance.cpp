/* DP set-point guidance. */
#include "taluvo_components.h"

void Taluvo_dp_guidance_output(void) {}
void Taluvo_dp_setpoint_deg_output(void) {}
