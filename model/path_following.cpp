/* Path generator and path-following controller. */
#include "taluvo_components.h"

void Taluvo_path_c11_output(void) {}
void Taluvo_path_c12_output(void) {}
void Taluvo_path_c13_output(void) {}
void Taluvo_tension_output(void) {}
void Taluvo_path_update_speed_derivative(void) {}
