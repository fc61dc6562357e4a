/* DP control with the passive observer. */
#include "taluvo_components.h"

bool Taluvo_dp_control_output(void) { return true; }
