/* The same component including the model's instance to reach the global
   block outputs: the instance header refuses a component. */
#include "taluvo.h"
#include "taluvo_components.h"

void Taluvo_example_output(const Taluvo_Context &c) {
  Taluvo_B.mm2mx = c.P.mm2mx_Gain * c.B.QTMIn3;
}
