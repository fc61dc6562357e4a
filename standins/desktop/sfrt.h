/* In-process stand-in for the chart runtime that the S-function carries:
   the installed S-function methods, the error trap, the MATLAB array
   services, the debugger and coverage interfaces and the MATLAB calls.
   Debugger and coverage calls are recorded (namespace sfrt_standin) so a
   test can inspect their order and arguments. */
#ifndef TALUVO_SFUN_SFRT_H
#define TALUVO_SFUN_SFRT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "block_record.h"
#include "mex_api.h"

typedef void (*sf_chart_entry)(void *chart_instance);
typedef mxArray *(*sf_get_state_entry)(void *chart_instance);
typedef mxArray *(*sf_state_info_entry)(void);
typedef void (*sf_set_state_entry)(void *chart_instance, const mxArray *state);
typedef void (*sf_block_entry)(SimStruct *S);
/* The debugger's view of a variable: a new (persistent) array. */
typedef mxArray *(*sf_view_fn)(int, void *);

/* The table through which the runtime drives one chart block; the block's
   user data points to it once the chart has started. */
struct chart_info {
  uint32_t is_eml_chart;
  void *chart_instance;
  uint32_t initialized;
  double last_outputs_time;
  sf_chart_entry gateway;
  sf_chart_entry ext_mode_exec;
  sf_chart_entry step_hook_before;        // before the gateway
  sf_chart_entry step_hook_minor_repeat;  // minor step at the last output time
  sf_chart_entry step_hook_after;         // after the gateway, major steps
  sf_chart_entry initialize;
  sf_chart_entry terminate;
  sf_chart_entry enable;
  sf_chart_entry disable;
  sf_get_state_entry get_sim_state;
  sf_state_info_entry sim_state_info;
  sf_set_state_entry set_sim_state;
  sf_chart_entry zero_crossings;
  sf_chart_entry outputs;
  sf_chart_entry derivatives;
  sf_block_entry write_rtw;
  sf_block_entry set_work_widths;
  sf_block_entry start;
};

/* The machine whose charts a block runs: its once-only start and stop and
   the routing of a chart method by machine name and chart file number.
   The machine hands them over when it installs the runtime's methods on
   the block; the runtime calls them for that block. */
struct sfrt_machine {
  void (*start)(SimStruct *S);
  void (*stop)(void);
  int (*dispatch)(SimStruct *S, const char *machine_name, unsigned chart_file_number, int method,
                  void *data);
};
void sfrt_attach_machine(SimStruct *S, const sfrt_machine *machine);

/* The installed S-function methods. */
void sfrt_initialize_sample_times(SimStruct *S);
void sfrt_initialize_conditions(SimStruct *S);
void sfrt_outputs(SimStruct *S);
void sfrt_derivatives(SimStruct *S);
void sfrt_terminate(SimStruct *S);
void sfrt_zero_crossings(SimStruct *S);
void sfrt_set_work_widths(SimStruct *S);
void sfrt_start(SimStruct *S);
void sfrt_process_parameters(SimStruct *S);
void sfrt_write_rtw(SimStruct *S);
void sfrt_ext_mode_exec(SimStruct *S);
void sfrt_enable(SimStruct *S);
void sfrt_disable(SimStruct *S);
/* Reached through the wrapper for flags 144 and 145. */
mxArray *sfrt_get_sim_state(SimStruct *S);
void sfrt_set_sim_state(SimStruct *S, const mxArray *state);
/* Routes a chart method (111, 117, 118) by the block's machine name and
   chart file number. */
void sfrt_call_chart_method(SimStruct *S, int method, void *data);

/* Build context and code-generation queries. */
int sfrt_in_code_generation(void);
int sfrt_in_external_mode(void);
unsigned sfrt_chart_is_inlinable(const char *machine, const char *main_machine, unsigned chart);
unsigned sfrt_query_rtw_optimization_info(const char *machine, const char *main_machine,
                                          unsigned chart, const char *what);
void sfrt_mark_expressionable_inputs(SimStruct *S, const char *machine, const char *main_machine,
                                     unsigned chart, int count);
void sfrt_mark_reusable_outputs(SimStruct *S, const char *machine, const char *main_machine,
                                unsigned chart, int count);
void sfrt_register_dwork_info(SimStruct *S, const char *machine, const char *main_machine,
                              unsigned chart);
void sfrt_write_symbol_mapping(SimStruct *S, const char *machine, const char *main_machine,
                               unsigned chart);
void sfrt_free_dwork_names(SimStruct *S);

/* Raises an error from chart code: inside a trapped runtime method it
   becomes the block's error status, elsewhere it ends the MEX call as a
   MATLAB error. The text is bounded. */
[[noreturn]] void raise_runtime_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* MATLAB arrays. */
mxArray *mex_array_from_data(const void *data, mxClassID cls, mwSize rows, mwSize cols);
/* Validating conversion of a real scalar of the class into *out: NULL on
   success, else the conversion error (labelled with name). */
const char *mex_array_to_data(const mxArray *a, const char *name, mxClassID cls, void *out);
mxArray *mex_array_copy(const mxArray *a);
mxArray *mex_array_keep(mxArray *a);
void mex_array_release(mxArray *a);
mxArray *mex_cell_column_new(mwSize rows);
void mex_cell_set(mxArray *cell, mwIndex i, mxArray *v);
mxArray *mex_cell_get(const mxArray *cell, mwIndex i);
mxArray *mex_struct_array_new(const char *name, mwSize rows);
void mex_struct_set_field(mxArray *s, mwIndex i, const char *field, mxArray *v);
mxArray *mex_decode_struct_array(const char *const *strings, int elements, int per_string);

/* Calls a MATLAB function; never returns when MATLAB reports an error. */
void mex_call_matlab_tagged(const char *tag, int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                            const char *fname);
/* The same call, but MATLAB's error text is returned (NULL on success). */
const char *mex_call_matlab_tagged_trap(const char *tag, int nlhs, mxArray *plhs[], int nrhs,
                                        mxArray *prhs[], const char *fname);

/* The debugger's command interface ("sf_debug_api"); 1 = claimed. */
int handle_debug_api_command(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Debugger. */
int dbg_register_machine(const char *machine, const char *target, int a, int charts, int b, int c,
                         int d);
void dbg_set_machine_event_bounds(int machine, int first, int last);
void dbg_set_machine_data_bound(int machine, int count);
void dbg_terminate(int machine);
int dbg_register_chart_instance(int machine, unsigned chart_file_number, int states,
                                int transitions, int data, int a, int b, int c, int d, int e,
                                int32_t *chart_number, int32_t *instance_number, const char *path,
                                SimStruct *S);
void dbg_clear_instance_activity(int machine, int chart, int instance);
void dbg_set_chart_option(int machine, int chart, int option);
void dbg_set_chart_event_bounds(int machine, int chart, int a, int b, int c);
void dbg_register_data(int machine, int chart, int data, const char *name, int scope, int is_input,
                       int is_output, int type, int ndims, const unsigned *dims, int is_fixpt,
                       int is_signed, int word_length, double bias, double slope, int exponent,
                       int is_complex, sf_view_fn view);
void dbg_set_state_info(int machine, int chart, int a, int b, int c);
void dbg_set_chart_substates(int machine, int chart, int a);
void dbg_set_chart_property(int machine, int chart, int a);
void dbg_set_data_address(int machine, int chart, int instance, int data, const void *address);
void dbg_chart_call_event(int machine, int chart, int instance, int a, int b, int tag,
                          int chart_index, int event, int c, int d, double time, int e);
void dbg_push_symbol_scope(int count, int a);
void dbg_add_symbol(const char *name, void *address, sf_view_fn view);
void dbg_pop_symbol_scope(void);
void dbg_script_line(int machine, int chart, int instance, int script, int event, int line,
                     double time, int a);
void dbg_check_state_consistency(int machine, int chart, int instance);

/* Coverage. */
void cov_init_chart(int machine, int chart, int instance, int a, int b, int c, int d);
void cov_init_state(int machine, int chart, int instance, int state, int a, int b, int c, int d,
                    int e, int f, int g);
void cov_init_transition(int machine, int chart, int instance, int transition, int a, int b, int c,
                         int d, int e);
void cov_init_script(int machine, int chart, int instance, int script, int functions, int ifs,
                     int a, int b, int c, int d, int e);
void cov_init_script_function(int machine, int chart, int instance, int script, int function,
                              const char *name, int start, int middle, int end);
void cov_init_script_if(int machine, int chart, int instance, int script, int index, int start,
                        int condition_end, int else_start, int end);
void cov_set_transition_counts(int machine, int chart, int instance, int transition, int a, int b,
                               int c, int d);
void cov_set_transition_maps(int machine, int chart, int transition, int n1, const unsigned *s1,
                             const unsigned *e1, int n2, const unsigned *s2, const unsigned *e2,
                             int n3, const unsigned *s3, const unsigned *e3, int n4,
                             const unsigned *s4, const unsigned *e4);
double cov_track_data_value(int machine, int chart, int instance, int data, double value);
int cov_script_probe(int machine, int chart, int instance, int kind, int script, int index,
                     int value);

namespace sfrt_standin {

struct Settings {
  bool code_generation = false;
  bool external_mode = false;
  unsigned inlinable = 0;
  unsigned rtwcg = 0;
  unsigned gateway_cannot_be_inlined_multiple_times = 0;
  unsigned code_generation_queries = 0;  // how often the question was asked
};
Settings &settings();

/* Every recorded runtime call, as "name(arg, ...)". */
std::vector<std::string> &trace();
/* Texts a test builds its expectations with: a pointer and a double as
   the trace shows them. */
std::string ptr(const void *p);

struct Symbol {
  std::string name;
  void *address;
  sf_view_fn view;
};
/* The debugger's open symbol scopes, innermost last. */
std::vector<std::vector<Symbol>> &scopes();
/* The value the debugger would show for a symbol of the innermost scope
   (through its view function); NaN when there is none. */
std::vector<double> view_symbol(const std::string &name);

struct DataItem {
  int machine, chart, number;
  std::string name;
  sf_view_fn view;
  const void *address;
};
std::vector<DataItem> &data_items();

/* Replaces the value the script probe returns (kind, value -> result). */
std::function<int(int kind, int value)> &probe_override();
/* Called after each recorded runtime call. */
std::function<void(const std::string &entry)> &on_record();

void reset();

}  // namespace sfrt_standin

#endif
