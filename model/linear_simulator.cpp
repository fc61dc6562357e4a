/* Linear vessel simulator. */
#include "taluvo_components.h"

void Taluvo_linsim_output(void) {}
void Taluvo_linsim_update(void) {}
void Taluvo_linsim_force_chain(void) {}
