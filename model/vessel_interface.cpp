/* Control switch and the vessel's actuator interface. */
#include "taluvo_components.h"

void Taluvo_control_switch_output(void) {}
void Taluvo_plant_gains_output(void) {}
void Taluvo_vimra_output(void) {}
