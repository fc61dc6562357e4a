/* Navigation from motion capture. */
#include "taluvo_components.h"

void Taluvo_nav_body1_output(void) {}
void Taluvo_nav_switch_output(void) {}
void Taluvo_nav_body2_pose_output(void) {}
void Taluvo_nav_body2_output(void) {}
void Taluvo_nav_update_body1(void) {}
void Taluvo_nav_update_body2(void) {}
