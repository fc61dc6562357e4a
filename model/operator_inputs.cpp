/* Operator inputs and manual modes. */
#include "taluvo_components.h"

void Taluvo_panel_output(void) {}
void Taluvo_gamepad_output(void) {}
void Taluvo_dp_input_output(void) {}
void Taluvo_battery_output(void) {}
