/* Thrust allocation and joystick control. */
#include "taluvo_components.h"

void Taluvo_joystick_output(void) {}
void Taluvo_maneuver_matrices_output(void) {}
void Taluvo_maneuver_alloc_output(void) {}
