/* The scaffold every MATLAB Function chart of the machine carries around
   its computation: instance data, the chart-info table, start,
   initialisation, enable, disable, terminate, work widths, parameters,
   simulation state, the command-line descriptions and the debugger and
   coverage registration. Each chart supplies its values in a ChartSpec
   and gets its named entry points from TALUVO_CHART_ENTRY_POINTS. */
#ifndef TALUVO_SFUN_CHART_SCAFFOLD_H
#define TALUVO_SFUN_CHART_SCAFFOLD_H

#include <cstdint>

#include "Taluvo_sfun.h"

/* One data item as the debugger and coverage know it. */
struct ChartDataItem {
  const char *name;
  int scope;        // 1 input, 2 output
  unsigned width;   // 0: scalar, else a vector of this many elements
  sf_view_fn view;  // NULL: none
  int port;         // input port index, or -1 for the output (port index 1)
};

struct ResolvedFunctionRow {
  const char *context;
  const char *name;
  const char *dominantType;
  const char *resolved;
  uint32_t fileLength;
  uint32_t fileTime1;
  uint32_t fileTime2;
};

struct ChartInstance {
  SimStruct *S;
  int32_t chartNumber;
  int32_t instanceNumber;
  uint8_t is_active;
  chart_info info;
  bool live;      // between this chart's start and its terminate
  bool ports_ok;  // the block has the ports and widths the step reads
};

/* The chart's entries for its chart-info table. */
struct ChartEntries {
  sf_chart_entry on_gateway;
  sf_chart_entry on_initialize;
  sf_chart_entry on_terminate;
  sf_chart_entry on_enable;
  sf_chart_entry on_disable;
  sf_get_state_entry on_get_sim_state;
  sf_state_info_entry sim_state_info;
  sf_set_state_entry on_set_sim_state;
  sf_block_entry write_rtw;
  sf_block_entry set_work_widths;
  sf_block_entry start;
  sf_view_fn view_double;  // the debugger's view of a double variable
};

enum { CHART_OUTPUT_PORT = 1, CHART_MAX_INPUTS = 3 };

struct ChartSpec {
  unsigned file_number;
  int chart_index;  // position in the machine, for the chart-call hook
  const char *dispatcher_name;
  uint32_t chart_check_sum[4];
  uint32_t sfun_check_sums[4];
  uint32_t autoinheritance_check_sum[4];
  unsigned num_inputs;
  unsigned input_widths[CHART_MAX_INPUTS];
  const char *output_name;
  const char *activity_name;
  const char *sim_state_descriptor;
  unsigned num_data;
  const ChartDataItem *data;
  int32_t script_end;  // character span of the function: 0 .. script_end
  bool has_if;
  int32_t if_span[4];  // start, condition end, else start, end
  unsigned num_resolved;
  void (*fill_resolved)(ResolvedFunctionRow *rows);
  const ChartEntries *entries;
  ChartInstance *instance;
};

void chart_method_dispatcher(const ChartSpec &cs, SimStruct *S, int method);
void chart_set_work_widths(const ChartSpec &cs, SimStruct *S);
void chart_start(const ChartSpec &cs, SimStruct *S);
void chart_process_parameters(const ChartSpec &cs, SimStruct *S);
void chart_on_initialize(const ChartSpec &cs);
void chart_take_time(const ChartSpec &cs);
void chart_on_terminate(const ChartSpec &cs);
mxArray *chart_get_sim_state(const ChartSpec &cs);
mxArray *chart_sim_state_info(const ChartSpec &cs);
void chart_set_sim_state(const ChartSpec &cs, const mxArray *st);
void chart_write_rtw(const ChartSpec &cs, SimStruct *S);
void chart_get_check_sum(const ChartSpec &cs, mxArray *out);
mxArray *chart_autoinheritance_info(const ChartSpec &cs);
mxArray *chart_resolved_functions_info(const ChartSpec &cs);
void chart_register_with_debugger(const ChartSpec &cs, SimStruct *S, int full);
mxArray *chart_view_double(const void *p);
/* True when the step may run: the chart has started on this block and the
   block has the chart's ports. */
bool chart_ready(const ChartSpec &cs);
const double *chart_input(const ChartSpec &cs, int port);
double *chart_output(const ChartSpec &cs);

/* Defines the chart's named entry points (P is the chart prefix, c1 ...)
   around the scaffold and the chart's own P##_chart_gateway. */
#define TALUVO_CHART_ENTRY_POINTS(P, CHART)                                                       \
  static void P##_chart_gateway(void);                                                            \
  void P##_Taluvo_method_dispatcher(SimStruct *S, int method, void *) {                           \
    chart_method_dispatcher(CHART, S, method);                                                    \
  }                                                                                               \
  void P##_get_check_sum(mxArray *out) { chart_get_check_sum(CHART, out); }                       \
  mxArray *P##_autoinheritance_info(void) { return chart_autoinheritance_info(CHART); }           \
  mxArray *P##_resolved_functions_info(void) { return chart_resolved_functions_info(CHART); }     \
  static void P##_set_work_widths(SimStruct *S) { chart_set_work_widths(CHART, S); }              \
  static void P##_start(SimStruct *S) { chart_start(CHART, S); }                                  \
  static void P##_on_initialize(void *) { chart_on_initialize(CHART); }                           \
  static void P##_on_enable(void *) { chart_take_time(CHART); }                                   \
  static void P##_on_disable(void *) { chart_take_time(CHART); }                                  \
  static void P##_on_gateway(void *) {                                                            \
    if (chart_ready(CHART)) P##_chart_gateway();                                                  \
  }                                                                                               \
  static void P##_on_terminate(void *) { chart_on_terminate(CHART); }                             \
  static mxArray *P##_on_get_sim_state(void *) { return chart_get_sim_state(CHART); }             \
  static mxArray *P##_sim_state_info(void) { return chart_sim_state_info(CHART); }                \
  static void P##_on_set_sim_state(void *, const mxArray *st) { chart_set_sim_state(CHART, st); } \
  static void P##_write_rtw(SimStruct *S) { chart_write_rtw(CHART, S); }                          \
  static mxArray *P##_view_double(int, void *p) { return chart_view_double(p); }                  \
  static const ChartEntries P##_entries = {                                                       \
      P##_on_gateway, P##_on_initialize,    P##_on_terminate,   P##_on_enable,                    \
      P##_on_disable, P##_on_get_sim_state, P##_sim_state_info, P##_on_set_sim_state,             \
      P##_write_rtw,  P##_set_work_widths,  P##_start,          P##_view_double}

#endif
