/* Charts 1 and 2: two identical null guards. The output is the input,
   except that an input equal to zero (+0.0 or -0.0) gives 1.0. */
#include "chart_scaffold.h"

namespace {

/* The step of a null guard, with its debugger and coverage hooks. */
void null_guard_step(const ChartSpec &cs) {
  ChartInstance &ci = *cs.instance;
  // The script's locals, registered by address further down so that the debugger can read them.
  // nargout and nargin stay 1.0 for the whole step.
  double nargout = 1.0;
  double nargin = 1.0;
  double u = 0.0;
  double y = 0.0;
  double *out = chart_output(cs);
  const double *in = chart_input(cs, 0);
  const int m = machine_number, c = ci.chartNumber, i = ci.instanceNumber, k = cs.chart_index;

  // Set before the first hook, because the chart-call and script-line hooks below pass
  // machine_time on.
  machine_time = ssGetT(ci.S);
  dbg_chart_call_event(m, c, i, 1, 1, 0, k, machine_event, 0, 0, machine_time, 1);
  cov_track_data_value(m, c, i, 0, *in);
  // Reads the output before the step writes it, so coverage gets the value left there earlier.
  cov_track_data_value(m, c, i, 1, *out);
  // The first chart-call hook has already reported the caller's event. From here to the restore
  // below, the hooks see 255. A return in between would leave 255 behind for the caller.
  uint8_t saved_event = machine_event;
  machine_event = 255;
  dbg_chart_call_event(m, c, i, 1, 1, 3, k, machine_event, 0, 0, machine_time, 1);
  u = *in;
  // The scope holds addresses of this function's locals, so it must be popped before they go away.
  dbg_push_symbol_scope(4, 0);
  sf_view_fn view = cs.entries->view_double;
  dbg_add_symbol("nargout", &nargout, view);
  dbg_add_symbol("nargin", &nargin, view);
  dbg_add_symbol("y", &y, view);
  dbg_add_symbol("u", &u, view);
  cov_script_probe(m, c, i, 0, 0, 0, 0);
  dbg_script_line(m, c, i, 0, machine_event, 5, machine_time, 0);
  // The probe's return value picks the branch, not the comparison itself. NaN != 0.0 is true, so a
  // NaN passes through, while -0.0 compares equal to zero and takes the else branch.
  if (cov_script_probe(m, c, i, 1, 0, 0, u != 0.0)) {
    dbg_script_line(m, c, i, 0, machine_event, 6, machine_time, 0);
    y = u;
  } else {
    dbg_script_line(m, c, i, 0, machine_event, 8, machine_time, 0);
    y = 1.0;
  }
  dbg_script_line(m, c, i, 0, machine_event, -8, machine_time, 0);
  dbg_pop_symbol_scope();
  *out = y;
  dbg_chart_call_event(m, c, i, 1, 1, 999, k, machine_event, 0, 0, machine_time, 1);
  machine_event = saved_event;
  dbg_check_state_consistency(m, c, i);
}

// Writes exactly one row, which must agree with num_resolved (1U) in both specs.
void fill_null_guard_resolved_functions(ResolvedFunctionRow *rows) {
  rows[0] = {"", "ne", "double", "[B]ne", 0U, 0U, 0U};
}

// Repeats the output name and the activity name given in the spec; a change to either belongs in
// both places.
const char *const null_guard_sim_state_c1 =
    "100 "
    "S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"y\",},{M[8],M[0],T\"is_active_c1_Taluvo\",}"
    "}";
const char *const null_guard_sim_state_c2 =
    "100 "
    "S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"y\",},{M[8],M[0],T\"is_active_c2_Taluvo\",}"
    "}";

}  // namespace

// Declared ahead of their definitions because the entry points below refer to the specs, while the
// specs refer back to the entry tables.
extern const ChartSpec c1_chart;
extern const ChartSpec c2_chart;

// Must precede the data tables and specs: it defines the c1_view_double and c1_entries they use.
TALUVO_CHART_ENTRY_POINTS(c1, c1_chart);
TALUVO_CHART_ENTRY_POINTS(c2, c2_chart);

static void c1_chart_gateway(void) { null_guard_step(c1_chart); }
static void c2_chart_gateway(void) { null_guard_step(c2_chart); }

// Width 0 marks a scalar, and port -1 marks y as the output.
static const ChartDataItem c1_data[] = {{"u", 1, 0, c1_view_double, 0}, {"y", 2, 0, nullptr, -1}};
static const ChartDataItem c2_data[] = {{"u", 1, 0, c2_view_double, 0}, {"y", 2, 0, nullptr, -1}};

// Zero-initialised as a static, so live and ports_ok begin false.
static ChartInstance c1_instance;
static ChartInstance c2_instance;

// Filled by position, so the order must follow ChartSpec. In if_span the condition runs from 37 to
// 46 and the else from 58 to 77, which is also script_end.
const ChartSpec c1_chart = {1U,
                            0,
                            "c1_Taluvo_method_dispatcher",
                            {2613904349U, 4233552433U, 2393170779U, 1838337537U},
                            {1240198045U, 1334959263U, 2540744648U, 3063018684U},
                            {2421801854U, 978120398U, 581187884U, 386915400U},
                            1U,
                            {1U},
                            "y",
                            "is_active_c1_Taluvo",
                            null_guard_sim_state_c1,
                            2U,
                            c1_data,
                            77,
                            true,
                            {37, 46, 58, 77},
                            1U,
                            fill_null_guard_resolved_functions,
                            &c1_entries,
                            &c1_instance};

// Has chart 1's widths, spans, sfun sums and autoinheritance sums, but its own file number, index,
// names, chart check sum, data and instance.
const ChartSpec c2_chart = {2U,
                            1,
                            "c2_Taluvo_method_dispatcher",
                            {2034503826U, 1884590308U, 2329934994U, 1358147898U},
                            {1240198045U, 1334959263U, 2540744648U, 3063018684U},
                            {2421801854U, 978120398U, 581187884U, 386915400U},
                            1U,
                            {1U},
                            "y",
                            "is_active_c2_Taluvo",
                            null_guard_sim_state_c2,
                            2U,
                            c2_data,
                            77,
                            true,
                            {37, 46, 58, 77},
                            1U,
                            fill_null_guard_resolved_functions,
                            &c2_entries,
                            &c2_instance};
