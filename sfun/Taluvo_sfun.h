/* Machine level of the chart S-function Taluvo_sfun: the machine's globals
   and what the machine calls of each of its three charts. */
#ifndef TALUVO_SFUN_H
#define TALUVO_SFUN_H

#include <cstdint>

#include "block_record.h"
#include "mex_api.h"
#include "sfrt.h"

/* Machine state, shared by every chart block of the loaded file. */
extern uint8_t machine_event;  // 255: no event
extern double machine_time;
extern int32_t machine_number;
extern int32_t initializer_pending;
extern int32_t terminator_pending;

/* The machine's name, the model name. */
extern const char *const machine_name;

void start_machine(SimStruct *S);
void stop_machine(void);
bool machine_started(void);
void reset_machine_event(void);
void register_machine_with_debugger(void);
int on_every_mex_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void install_runtime_methods(SimStruct *S);
int dispatch_command_line_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
int dispatch_machine_method(SimStruct *S, const char *machine_name, unsigned chart_file_number,
                            int method, void *data);
int dispatch_chart_method(SimStruct *S, unsigned chart_file_number, int method, void *data);
/* The chart number of a command-line argument (0 names no chart). */
unsigned chart_number_argument(const mxArray *a);

/* Of each chart. */
void c1_Taluvo_method_dispatcher(SimStruct *S, int method, void *data);
void c2_Taluvo_method_dispatcher(SimStruct *S, int method, void *data);
void c3_Taluvo_method_dispatcher(SimStruct *S, int method, void *data);
void c1_get_check_sum(mxArray *out);
void c2_get_check_sum(mxArray *out);
void c3_get_check_sum(mxArray *out);
mxArray *c1_autoinheritance_info(void);
mxArray *c2_autoinheritance_info(void);
mxArray *c3_autoinheritance_info(void);
mxArray *c1_resolved_functions_info(void);
mxArray *c2_resolved_functions_info(void);
mxArray *c3_resolved_functions_info(void);

#endif
