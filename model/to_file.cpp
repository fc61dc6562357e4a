/* To File experiment logs. */
#include "taluvo_components.h"

bool Taluvo_log_open_dp(void) { return true; }
bool Taluvo_log_open_main(void) { return true; }
bool Taluvo_log_dp_eta_w(void) { return true; }
bool Taluvo_log_dp_reg_error(void) { return true; }
bool Taluvo_log_main_output(void) { return true; }
bool Taluvo_log_guidance_output(void) { return true; }
void Taluvo_log_terminate(void) {}
