/* The same component reaching for the global block outputs instead of the
   records it is handed: a component never sees them. */
#include "taluvo_components.h"

void Taluvo_example_output(const Taluvo_Context &c) {
  Taluvo_B.mm2mx = c.P.mm2mx_Gain * c.B.QTMIn3;
}
