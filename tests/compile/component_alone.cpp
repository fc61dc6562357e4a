/* A component as the model's components are written: a function of the
   records it is handed. It compiles with the record types alone. */
#include "taluvo_components.h"

void Taluvo_example_output(const Taluvo_Context &c) { c.B.mm2mx = c.P.mm2mx_Gain * c.B.QTMIn3; }
