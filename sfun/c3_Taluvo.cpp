/* Chart 3: the path speed v_s = U_d / sqrt(x^2 + y^2) of the first two
   elements of eta_d_theta, with a MATLAB warning before a division by a
   zero root. */
#include <cstring>

#include "chart_scaffold.h"
#include "mu_math.h"

// Runs one simulation step by copying the input signals into locals, doing the arithmetic on them
// and writing the output near the end, while the debugger and the coverage calls are told of the
// stages. The rest is constant data for the shared scaffold: the data list, the resolved-function
// rows and the spec that ties them to the chart's one instance. The gateway finds its ports
// through that instance, so chart_start must have bound a block before a step runs. Time and event
// belong to the whole machine, which is why the step puts the event back when it leaves.
extern const ChartSpec c3_chart;

// The spec is merely declared at this point; its definition closes the file because its
// initializer needs c3_entries and the tables.
TALUVO_CHART_ENTRY_POINTS(c3, c3_chart);

static double c3_square(double x) { return muDoubleScalarPower(x, 2.0); }

// The row has strlen(s) elements, so the terminating zero is not part of the MATLAB string:
// "MATLAB:divideByZero" becomes a 1 by 19 array.
static mxArray *c3_char_row(const char *s) {
  return mex_array_from_data(s, mxCHAR_CLASS, 1, std::strlen(s));
}

/* warning('MATLAB:divideByZero', 'Divide by zero.'); NULL when MATLAB
   returned, else MATLAB's error text. */
static const char *c3_warn_divide_by_zero(void) {
  mxArray *args[2] = {c3_char_row("MATLAB:divideByZero"), c3_char_row("Divide by zero.")};
  // An error comes back as text instead of leaving the function, so both argument arrays are
  // released whether or not the warning call failed.
  const char *err =
      mex_call_matlab_tagged_trap("c3_warn_divide_by_zero", 0, nullptr, 2, args, "warning");
  mex_array_release(args[0]);
  mex_array_release(args[1]);
  return err;
}

// p must point at three consecutive doubles, which are shown as a 3 by 1 column. It serves both
// the step's local copy and the input signal listed in c3_data.
static mxArray *c3_view_vector3(int, void *p) {
  return mex_array_keep(mex_array_from_data(p, mxDOUBLE_CLASS, 3, 1));
}

// The port pointers are dereferenced without a test, so chart_ready must hold on entry.
static void c3_chart_gateway(void) {
  ChartInstance &ci = *c3_chart.instance;
  // Kept as doubles, although they are counts (one output, three inputs), because c3_view_double
  // reads them through their addresses.
  double nargout = 1.0;
  double nargin = 3.0;
  double eta_d_theta[3] = {0.0, 0.0, 0.0};
  double U_d = 0.0, theta = 0.0, x_d_theta = 0.0, y_d_theta = 0.0, v_s = 0.0;
  double *out = chart_output(c3_chart);
  const double *eta_in = chart_input(c3_chart, 0);
  const double *U_d_in = chart_input(c3_chart, 1);
  const double *theta_in = chart_input(c3_chart, 2);
  const int m = machine_number, c = ci.chartNumber, i = ci.instanceNumber, k = c3_chart.chart_index;

  // Must precede the debugger events below, which carry this time.
  machine_time = ssGetT(ci.S);
  dbg_chart_call_event(m, c, i, 1, 1, 0, k, machine_event, 0, 0, machine_time, 1);
  // The data numbers 0 to 3 follow the order of c3_data; the three elements of eta_d_theta share
  // number 0.
  for (int j = 0; j < 3; ++j) cov_track_data_value(m, c, i, 0, eta_in[j]);
  cov_track_data_value(m, c, i, 1, *U_d_in);
  cov_track_data_value(m, c, i, 2, *theta_in);
  // The step has not yet written the output, so this records the value it held on entry.
  cov_track_data_value(m, c, i, 3, *out);
  uint8_t saved_event = machine_event;
  machine_event = 255;
  dbg_chart_call_event(m, c, i, 1, 1, 3, k, machine_event, 0, 0, machine_time, 1);
  for (int j = 0; j < 3; ++j) eta_d_theta[j] = eta_in[j];
  U_d = *U_d_in;
  theta = *theta_in;
  // The 8 matches the eight dbg_add_symbol calls that follow. They hand out addresses of locals,
  // so the scope has to be popped on both ways out, before those locals disappear.
  dbg_push_symbol_scope(8, 0);
  dbg_add_symbol("nargout", &nargout, c3_view_double);
  dbg_add_symbol("nargin", &nargin, c3_view_double);
  dbg_add_symbol("y_d_theta", &y_d_theta, c3_view_double);
  dbg_add_symbol("x_d_theta", &x_d_theta, c3_view_double);
  dbg_add_symbol("v_s", &v_s, c3_view_double);
  dbg_add_symbol("theta", &theta, c3_view_double);
  dbg_add_symbol("U_d", &U_d, c3_view_double);
  dbg_add_symbol("eta_d_theta", eta_d_theta, c3_view_vector3);
  cov_script_probe(m, c, i, 0, 0, 0, 0);
  dbg_script_line(m, c, i, 0, machine_event, 4, machine_time, 0);
  x_d_theta = eta_d_theta[0];
  dbg_script_line(m, c, i, 0, machine_event, 5, machine_time, 0);
  y_d_theta = eta_d_theta[1];
  dbg_script_line(m, c, i, 0, machine_event, 7, machine_time, 0);
  double p = c3_square(x_d_theta);
  double q = c3_square(y_d_theta);
  double s = p + q;
  double r = muDoubleScalarSqrt(s);
  // Besides x = y = 0, this catches squares that underflow: 1e-200 squared is 0. A NaN input
  // compares unequal to 0 and passes through to v_s without a warning.
  if (r == 0.0) {
    const char *err = c3_warn_divide_by_zero();
    if (err) {
      /* The step ends here: scope and event as before it, output unchanged. */
      dbg_pop_symbol_scope();
      // Later users of the shared event would otherwise find the 255 set for this step.
      machine_event = saved_event;
      // The text goes in as an argument, not as the format, so a percent sign in MATLAB's message
      // is not interpreted.
      raise_runtime_error("%s", err);
    }
  }
  // With x = 3, y = 4 and U_d = 10 the root is 5 and v_s is 2. After a warning that returned
  // normally the division still runs: U_d = 1 gives Inf, U_d = 0 gives NaN.
  v_s = U_d / r;
  dbg_script_line(m, c, i, 0, machine_event, -7, machine_time, 0);
  dbg_pop_symbol_scope();
  *out = v_s;
  dbg_chart_call_event(m, c, i, 1, 1, 999, k, machine_event, 0, 0, machine_time, 1);
  // Restored after the closing event, which is still reported with 255.
  machine_event = saved_event;
  dbg_check_state_consistency(m, c, i);
}

// A string literal, so that the compiler joins it to the relative path written after it in the
// table.
#define C3_LIB "[I]$matlabroot$/toolbox/eml/lib/matlab/"

// The caller's array must have room for 36 rows, the count that c3_chart also states; change both
// together.
static void c3_fill_resolved_functions_table(ResolvedFunctionRow *rows) {
  static const ResolvedFunctionRow table[36] = {
      {"", "mpower", "double", C3_LIB "ops/mpower.m", 3623U, 1227613402U, 0U},
      {C3_LIB "ops/mpower.m", "nargin", "", "[B]nargin", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "gt", "double", "[B]gt", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "isa", "double", "[B]isa", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "isinteger", "double", "[B]isinteger", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "isscalar", "double", "[B]isscalar", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "ndims", "double", "[B]ndims", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "eq", "double", "[B]eq", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "size", "double", "[B]size", 0U, 0U, 0U},
      {C3_LIB "ops/mpower.m", "power", "double", C3_LIB "ops/power.m", 5380U, 1227613404U, 0U},
      {C3_LIB "ops/power.m", "eml_scalar_eg", "double", C3_LIB "eml/eml_scalar_eg.m", 3068U,
       1227613388U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m/any_enums", "false", "", C3_LIB "elmat/false.m", 238U,
       1192491158U, 0U},
      {C3_LIB "elmat/false.m", "logical", "double", "[B]logical", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m", "isstruct", "double", "[B]isstruct", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m/zerosum", "class", "double", "[B]class", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m/zerosum", "cast", "double", C3_LIB "datatypes/cast.m", 866U,
       1215448834U, 0U},
      {C3_LIB "datatypes/cast.m", "ge", "double", "[B]ge", 0U, 0U, 0U},
      {C3_LIB "datatypes/cast.m", "ischar", "char", "[B]ischar", 0U, 0U, 0U},
      {C3_LIB "datatypes/cast.m", "double", "double", "[B]double", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m/zerosum", "plus", "double", "[B]plus", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalar_eg.m/allreal", "isreal", "double", "[B]isreal", 0U, 0U, 0U},
      {C3_LIB "ops/power.m", "eml_scalexp_alloc", "double", C3_LIB "eml/eml_scalexp_alloc.m", 808U,
       1230519298U, 0U},
      {C3_LIB "eml/eml_scalexp_alloc.m", "minus", "double", "[B]minus", 0U, 0U, 0U},
      {C3_LIB "eml/eml_scalexp_alloc.m", "not", "logical", "[B]not", 0U, 0U, 0U},
      {C3_LIB "ops/power.m", "lt", "double", "[B]lt", 0U, 0U, 0U},
      {C3_LIB "ops/power.m", "eml_scalar_floor", "double", C3_LIB "elfun/eml_scalar_floor.m", 260U,
       1209360510U, 0U},
      {C3_LIB "ops/power.m", "ne", "double", "[B]ne", 0U, 0U, 0U},
      {C3_LIB "ops/power.m", "eml_error", "char", C3_LIB "eml/eml_error.m", 315U, 1213958746U, 0U},
      {C3_LIB "eml/eml_error.m", "strcmp", "char", "[B]strcmp", 0U, 0U, 0U},
      {"", "sqrt", "double", C3_LIB "elfun/sqrt.m", 572U, 1203448046U, 0U},
      {C3_LIB "elfun/sqrt.m", "eml_scalar_sqrt", "double", C3_LIB "elfun/eml_scalar_sqrt.m", 664U,
       1209360512U, 0U},
      {"", "mrdivide", "double", C3_LIB "ops/mrdivide.m", 771U, 1219752936U, 0U},
      {C3_LIB "ops/mrdivide.m", "rdivide", "double", C3_LIB "ops/rdivide.m", 403U, 1210716318U, 0U},
      {C3_LIB "ops/rdivide.m", "isempty", "double", "[B]isempty", 0U, 0U, 0U},
      {C3_LIB "ops/rdivide.m", "eml_warning", "char", C3_LIB "eml/eml_warning.m", 262U, 1203448046U,
       0U},
      {C3_LIB "ops/rdivide.m", "eml_div", "double", C3_LIB "eml/eml_div.m", 4269U, 1227613386U, 0U},
  };
  // The copied rows hold pointers to string literals, which stay valid after the return.
  for (int r = 0; r < 36; ++r) rows[r] = table[r];
}

// Each row gives name, scope (1 input, 2 output), width (0 for a scalar), view and input port;
// port -1 selects the output port. A row's position is its data number for the debugger.
static const ChartDataItem c3_data[] = {{"eta_d_theta", 1, 3, c3_view_vector3, 0},
                                        {"U_d", 1, 0, c3_view_double, 1},
                                        {"theta", 1, 0, nullptr, 2},
                                        {"v_s", 2, 0, nullptr, -1}};

// The single instance of this chart: chart_start refuses a second block while it is live.
static ChartInstance c3_instance;

// Values are matched to fields by position, so a field added to ChartSpec shifts those behind it.
// The counts must agree with their tables: 3 inputs with 3 widths, 4 data items, 36 resolved rows.
// The script has no if statement, hence false and a zero span.
const ChartSpec c3_chart = {
    3U,
    2,
    "c3_Taluvo_method_dispatcher",
    {2795379582U, 3935561618U, 63683262U, 2169583684U},
    {980175377U, 2073211142U, 2013107104U, 3613877107U},
    {1396530739U, 2493948443U, 851280406U, 3564566884U},
    3U,
    {3U, 1U, 1U},
    "v_s",
    "is_active_c3_Taluvo",
    "100 S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"v_s\",},{M[8],M[0],T\"is_active_c3_"
    "Taluvo\",}}",
    4U,
    c3_data,
    162,
    false,
    {0, 0, 0, 0},
    36U,
    c3_fill_resolved_functions_table,
    &c3_entries,
    &c3_instance};
