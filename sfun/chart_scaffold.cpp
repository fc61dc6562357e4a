/* The chart scaffold (see chart_scaffold.h). */
#include "chart_scaffold.h"

#include <cstring>

namespace {

// Carries out the work that is the same for each chart, with a ChartSpec supplying the constants
// and its instance the changing state. Starting a block binds it to the instance, checks its ports
// and marks it live; initialising, saving and restoring state and terminating then work through
// that binding. Termination clears the live mark, which frees the instance for another block. The
// checksum, inheritance and resolved-function queries read the spec alone, so they need no started
// block.
const uint32_t tunable_parameter = 2U;  // dialog-parameter attribute bit

mxArray *char_row(const char *s) { return mex_array_from_data(s, mxCHAR_CLASS, 1, std::strlen(s)); }
mxArray *double_scalar(double v) { return mex_array_from_data(&v, mxDOUBLE_CLASS, 1, 1); }
mxArray *uint32_scalar(uint32_t v) { return mex_array_from_data(&v, mxUINT32_CLASS, 1, 1); }

mxArray *uint8_to_array(uint8_t v) { return mex_array_from_data(&v, mxUINT8_CLASS, 1, 1); }

/* Copies a, converts the copy, destroys both; NULL or the conversion
   error. */
const char *array_to_scalar(mxArray *a, const char *name, mxClassID cls, void *out) {
  // This function takes over a, so the caller must pass an array of its own. chart_set_sim_state
  // therefore hands in a copy of the cell's element, which itself belongs to the cell.
  mxArray *copy = mex_array_copy(a);
  const char *err = mex_array_to_data(copy, name, cls, out);
  mex_array_release(copy);
  mex_array_release(a);
  return err;
}

/* The type description of one port for the automatic inheritance. */
void set_port_type(mxArray *ports, mwIndex i, unsigned rows) {
  // A MATLAB size vector: a port of 3 elements is described as [3 1], a scalar as [1 1].
  double size[2] = {static_cast<double>(rows), 1.0};
  mxSetField(ports, i, "size", mex_array_from_data(size, mxDOUBLE_CLASS, 1, 2));
  const char *type_fields[] = {"base", "fixpt"};
  mxArray *type = mxCreateStructMatrix(1, 1, 2, type_fields);
  mxSetField(type, 0, "base", double_scalar(10.0));
  mxSetField(type, 0, "fixpt", mxCreateDoubleMatrix(0, 0, mxREAL));
  mxSetField(ports, i, "type", type);
  mxSetField(ports, i, "complexity", double_scalar(0.0));
}

// widths must hold n entries. Widths {3, 1, 1} give a 1 by 3 struct array whose sizes are [3 1],
// [1 1] and [1 1].
mxArray *port_types(unsigned n, const unsigned *widths) {
  const char *fields[] = {"size", "type", "complexity"};
  mxArray *ports = mxCreateStructMatrix(1, n, 3, fields);
  for (unsigned i = 0; i < n; ++i) set_port_type(ports, i, widths[i]);
  return ports;
}

/* Checks, once at start, that the block has every port the step reads
   with at least the width it reads. */
bool ports_fit(const ChartSpec &cs, SimStruct *S) {
  for (unsigned i = 0; i < cs.num_inputs; ++i) {
    // A port without a signal fails without a message; the width is not looked at in that case.
    if (!get_input_port_signal_guarded(S, static_cast<int>(i))) return false;
    // A wider port is accepted, since the step reads just the leading elements. The cast keeps the
    // comparison signed: a width of -1 counts as too small, whereas as an unsigned number it would
    // be huge.
    if (ssGetInputPortWidth(S, static_cast<int>(i)) < static_cast<int>(cs.input_widths[i])) {
      mexPrintf("Input port %u of block '%s' has width %d; the chart reads %u elements.\n", i,
                ssGetPath(S), ssGetInputPortWidth(S, static_cast<int>(i)), cs.input_widths[i]);
      return false;
    }
  }
  // The count is tested first, so width and signal are not asked of a port that does not exist.
  if (ssGetNumOutputPorts(S) <= CHART_OUTPUT_PORT ||
      ssGetOutputPortWidth(S, CHART_OUTPUT_PORT) < 1 ||
      !ssGetOutputPortSignal(S, CHART_OUTPUT_PORT)) {
    mexPrintf("Block '%s' has no output port %d for the chart's output.\n", ssGetPath(S),
              CHART_OUTPUT_PORT);
    return false;
  }
  return true;
}

}  // namespace

// Work widths and start go through the chart's own entries, which take only S, while parameter
// processing is called directly with the spec. Another method number is an error that names the
// chart's dispatcher.
void chart_method_dispatcher(const ChartSpec &cs, SimStruct *S, int method) {
  switch (method) {
    case SS_CALL_SET_WORK_WIDTHS: cs.entries->set_work_widths(S); break;
    case SS_CALL_START: cs.entries->start(S); break;
    case SS_CALL_PROCESS_PARAMETERS: chart_process_parameters(cs, S); break;
    default:
      raise_runtime_error("Stateflow Internal Error:\nError calling %s.\nCan't handle method %d.\n",
                          cs.dispatcher_name, method);
  }
}

// The inlining and work-vector settings matter just to code generation and external mode; the
// checksums and the last two settings are made in each mode.
void chart_set_work_widths(const ChartSpec &cs, SimStruct *S) {
  if (sfrt_in_code_generation() || sfrt_in_external_mode()) {
    unsigned inlinable = sfrt_chart_is_inlinable(machine_name, machine_name, cs.file_number);
    // May be null, so each use below tests it first.
    ssGenericFcn callback = ssGetGenericCallback(S);
    if (callback) callback(S, 31, static_cast<int>(inlinable), nullptr);
    // The mask reduces the answer to its lowest bit: 3 becomes 1, 2 becomes 0.
    ssSetRTWCG(
        S,
        sfrt_query_rtw_optimization_info(machine_name, machine_name, cs.file_number, "RTWCG") & 1U);
    if (callback) {
      callback(S, 92, 1, nullptr);
      callback(S, 93, 1, nullptr);
      callback(
          S, 98,
          static_cast<int>(sfrt_query_rtw_optimization_info(
              machine_name, machine_name, cs.file_number, "gatewayCannotBeInlinedMultipleTimes")),
          nullptr);
    }
    // The loop stops at the smaller of the chart's and the block's input counts, so it does not
    // touch a port the block lacks.
    if (inlinable) {
      for (unsigned i = 0; i < cs.num_inputs && static_cast<int>(i) < ssGetNumInputPorts(S); ++i)
        ssSetInputPortOptimOpts(S, static_cast<int>(i), 1);
      sfrt_mark_expressionable_inputs(S, machine_name, machine_name, cs.file_number,
                                      static_cast<int>(cs.num_inputs));
      sfrt_mark_reusable_outputs(S, machine_name, machine_name, cs.file_number, 1);
    }
    sfrt_register_dwork_info(S, machine_name, machine_name, cs.file_number);
    // The opposite of inlinable: a chart that cannot be inlined is declared to have subfunctions.
    ssSetHasSubFunctions(S, inlinable == 0);
    // Or-ing keeps the options already set on the block.
    ssSetOptions(S, ssGetOptions(S) | 0x20000000U);
  }
  for (int i = 0; i < 4; ++i) ssSetChecksumVal(S, i, cs.sfun_check_sums[i]);
  ssSetmdlDerivatives(S, nullptr);
  ssSetExplicitFCSSCtrl(S, 1);
}

// The refusal comes before anything is written, so the running block's data stay intact. The same
// block may start again without a terminate in between.
void chart_start(const ChartSpec &cs, SimStruct *S) {
  ChartInstance &ci = *cs.instance;
  /* The instance data serve one block at a time. */
  if (ci.live && ci.S != S)
    raise_runtime_error(
        "Block '%s' cannot start: chart %u of machine %s already serves another running block.",
        ssGetPath(S), cs.file_number, machine_name);
  chart_info &t = ci.info;
  // Cleared first, so nothing from an earlier start survives in a field that is not assigned
  // below.
  t = chart_info{};
  t.chart_instance = nullptr;
  t.is_eml_chart = 1;
  t.initialized = 0;
  t.gateway = cs.entries->on_gateway;
  t.initialize = cs.entries->on_initialize;
  t.terminate = cs.entries->on_terminate;
  t.enable = cs.entries->on_enable;
  t.disable = cs.entries->on_disable;
  t.get_sim_state = cs.entries->on_get_sim_state;
  t.sim_state_info = cs.entries->sim_state_info;
  t.set_sim_state = cs.entries->on_set_sim_state;
  t.write_rtw = cs.entries->write_rtw;
  t.set_work_widths = cs.entries->set_work_widths;
  t.start = cs.entries->start;
  ci.S = S;
  // The pointer leads into the chart's instance, which outlives the block's run, so there is
  // nothing to free at termination.
  ssSetUserData(S, &t);
  // A failed check does not stop the start. It makes chart_ready false, and the functions that ask
  // it then leave the signals alone.
  ci.ports_ok = ports_fit(cs, S);
  ci.live = true;
  if (!sfrt_in_code_generation()) {
    /* data-store binding: the chart binds no data stores */
  }
  // Must follow the port check, because registration consults ports_ok before giving out signal
  // addresses.
  chart_register_with_debugger(cs, S, 1);
}

void chart_process_parameters(const ChartSpec &, SimStruct *S) {
  for (int i = 0; i < ssGetNumRunTimeParams(S); ++i) {
    ssGenericFcn callback = ssGetGenericCallback(S);
    // Tests one bit of the attributes: a value of 3 contains 2 and is reported, a value of 1 is
    // not.
    if ((ssGetSFcnParamAttribs(S, i) & tunable_parameter) && callback) callback(S, 33, i, nullptr);
  }
  if (machine_started()) {
    /* parameter initialisation: the chart has no parameters */
  }
}

void chart_on_initialize(const ChartSpec &cs) {
  ChartInstance &ci = *cs.instance;
  if (!ci.live) return;
  // With 0 the call clears the recorded activity and does not register the chart again.
  chart_register_with_debugger(cs, ci.S, 0);
  /* parameter initialisation: the chart has no parameters */
  machine_time = ssGetT(ci.S);
  ci.is_active = 0;
}

// Without a live block there is no S to ask, so machine_time keeps its value.
void chart_take_time(const ChartSpec &cs) {
  if (cs.instance->live) machine_time = ssGetT(cs.instance->S);
}

void chart_on_terminate(const ChartSpec &cs) {
  ChartInstance &ci = *cs.instance;
  // Makes a repeated terminate harmless: the names are not freed a second time.
  if (!ci.live) return;
  // The same condition under which chart_set_work_widths registered the work-vector information.
  if (sfrt_in_code_generation() || sfrt_in_external_mode()) sfrt_free_dwork_names(ci.S);
  ci.live = false;
}

// Cell 0 holds the output and cell 1 the activity flag; chart_set_sim_state expects this order and
// exactly two cells. If the chart is not ready, the output is saved as 0.
mxArray *chart_get_sim_state(const ChartSpec &cs) {
  ChartInstance &ci = *cs.instance;
  const double *out = chart_ready(cs) ? chart_output(cs) : nullptr;
  mxArray *st = mex_cell_column_new(2);
  mex_cell_set(st, 0, double_scalar(out ? *out : 0.0));
  mex_cell_set(st, 1, uint8_to_array(ci.is_active));
  return mex_array_keep(st);
}

mxArray *chart_sim_state_info(const ChartSpec &cs) {
  const char *fields[] = {"chartChecksum", "varInfo"};
  mxArray *info = mxCreateStructMatrix(1, 1, 2, fields);
  // Needs its four elements before the next call, which writes into the array without creating it.
  mxArray *check_sum = mxCreateDoubleMatrix(1, 4, mxREAL);
  chart_get_check_sum(cs, check_sum);
  mxSetField(info, 0, "chartChecksum", check_sum);
  mxSetField(info, 0, "varInfo", mex_decode_struct_array(&cs.sim_state_descriptor, 2, 10));
  return mex_array_keep(info);
}

/* Restores from a deep copy of st; both values are checked before either
   is assigned, so a refused state changes nothing. */
void chart_set_sim_state(const ChartSpec &cs, const mxArray *st) {
  // The tests run in sequence, and the first error text skips the later ones. Results go to locals
  // first, and the instance is touched after both conversions have succeeded.
  ChartInstance &ci = *cs.instance;
  mxArray *given = mex_array_copy(st);
  mxArray *work = mex_array_copy(given);
  const char *err = nullptr;
  double output = 0.0;
  uint8_t active = 0;
  // The order matters: the element count and the cells are looked at once work is known to be a
  // cell array.
  if (!mxIsCell(work) || mxGetNumberOfElements(work) != 2 || !mex_cell_get(work, 0) ||
      !mex_cell_get(work, 1))
    err = "The simulation state must be a cell of two values.";
  if (!err)
    err = array_to_scalar(mex_array_copy(mex_cell_get(work, 0)), cs.output_name, mxDOUBLE_CLASS,
                          &output);
  if (!err)
    err = array_to_scalar(mex_array_copy(mex_cell_get(work, 1)), cs.activity_name, mxUINT8_CLASS,
                          &active);
  // Both copies are released before the error is raised, since raising it leaves the function.
  mex_array_release(work);
  mex_array_release(given);
  if (err) raise_runtime_error("%s", err);
  // If the chart is not ready, the output value is dropped but the activity flag is still
  // restored.
  double *out = chart_ready(cs) ? chart_output(cs) : nullptr;
  if (out) *out = output;
  ci.is_active = active;
}

void chart_write_rtw(const ChartSpec &cs, SimStruct *S) {
  if (!sfrt_in_code_generation()) return;
  sfrt_write_symbol_mapping(S, machine_name, machine_name, cs.file_number);
  ssWriteRTWNameValuePair(S, 1, "StateflowChartType", "Embedded MATLAB");
}

// out must be a real double array of at least four elements. A double holds each 32-bit value
// exactly, so the sums lose nothing.
void chart_get_check_sum(const ChartSpec &cs, mxArray *out) {
  double *p = mxGetPr(out);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<double>(cs.chart_check_sum[i]);
}

mxArray *chart_autoinheritance_info(const ChartSpec &cs) {
  const char *fields[] = {"checksum", "inputs", "parameters", "outputs"};
  mxArray *info = mxCreateStructMatrix(1, 1, 4, fields);
  double sums[4];
  for (int i = 0; i < 4; ++i) sums[i] = static_cast<double>(cs.autoinheritance_check_sum[i]);
  mxSetField(info, 0, "checksum", mex_array_from_data(sums, mxDOUBLE_CLASS, 4, 1));
  mxSetField(info, 0, "inputs", port_types(cs.num_inputs, cs.input_widths));
  mxSetField(info, 0, "parameters", mxCreateDoubleMatrix(0, 0, mxREAL));
  // A variable because port_types wants an array of widths; its address serves as an array of one.
  const unsigned output_width = 1;
  mxSetField(info, 0, "outputs", port_types(1, &output_width));
  return mex_array_keep(info);
}

// fill_resolved is not told the buffer's size and writes its whole table, so a chart may list at
// most 64 functions. Chart 3 uses 36.
mxArray *chart_resolved_functions_info(const ChartSpec &cs) {
  ResolvedFunctionRow rows[64];
  unsigned n = cs.num_resolved < 64 ? cs.num_resolved : 64;
  cs.fill_resolved(rows);
  mxArray *info = mex_struct_array_new("nameCaptureInfo", n);
  for (unsigned i = 0; i < n; ++i) {
    const ResolvedFunctionRow &r = rows[i];
    mex_struct_set_field(info, i, "context", char_row(r.context));
    mex_struct_set_field(info, i, "name", char_row(r.name));
    mex_struct_set_field(info, i, "dominantType", char_row(r.dominantType));
    mex_struct_set_field(info, i, "resolved", char_row(r.resolved));
    mex_struct_set_field(info, i, "fileLength", uint32_scalar(r.fileLength));
    mex_struct_set_field(info, i, "fileTime1", uint32_scalar(r.fileTime1));
    mex_struct_set_field(info, i, "fileTime2", uint32_scalar(r.fileTime2));
  }
  return mex_array_keep(info);
}

void chart_register_with_debugger(const ChartSpec &cs, SimStruct *S, int full) {
  ChartInstance &ci = *cs.instance;
  const int m = machine_number;
  if (sfrt_in_code_generation()) return;
  if (full != 1 || ssIsFirstInitCondCall(S)) {
    // chart_on_initialize ends here: the chart and instance numbers from the earlier registration
    // are used and kept.
    dbg_clear_instance_activity(m, ci.chartNumber, ci.instanceNumber);
    return;
  }
  // Writes the chart and instance numbers into ci, so they are read after this call. A nonzero
  // result skips the chart-wide descriptions, while the coverage set-up for this instance is still
  // made.
  int again =
      dbg_register_chart_instance(m, cs.file_number, 1, 1, static_cast<int>(cs.num_data), 0, 0, 0,
                                  0, 0, &ci.chartNumber, &ci.instanceNumber, ssGetPath(S), S);
  const int c = ci.chartNumber, i = ci.instanceNumber;
  if (!again) {
    dbg_set_chart_option(m, c, 1);
    dbg_set_chart_event_bounds(m, c, 0, 0, 0);
    for (unsigned d = 0; d < cs.num_data; ++d) {
      const ChartDataItem &item = cs.data[d];
      // Scope becomes separate input and output flags. The width becomes a dimension count and
      // list: eta_d_theta with width 3 has one dimension of 3, a scalar with width 0 has none.
      dbg_register_data(m, c, static_cast<int>(d), item.name, item.scope, item.scope == 1,
                        item.scope == 2, 0, item.width ? 1 : 0, &item.width, 0, 0, 0, 0.0, 1.0, 0,
                        0, item.view);
    }
    dbg_set_state_info(m, c, 0, 0, 2);
    dbg_set_chart_substates(m, c, 0);
    dbg_set_chart_property(m, c, 0);
  }
  cov_init_chart(m, c, i, 0, 0, 0, 0);
  cov_init_state(m, c, i, 0, 0, 0, 0, 0, 0, 0, 0);
  cov_init_transition(m, c, i, 0, 0, 0, 0, 0, 0);
  cov_init_script(m, c, i, 0, 1, cs.has_if ? 1 : 0, 0, 0, 0, 0, 0);
  cov_init_script_function(m, c, i, 0, 0, "eML_blk_kernel", 0, -1, cs.script_end);
  // The span is read just for a chart with an if; the count passed to cov_init_script above
  // depends on the same flag.
  if (cs.has_if)
    cov_init_script_if(m, c, i, 0, 0, cs.if_span[0], cs.if_span[1], cs.if_span[2], cs.if_span[3]);
  cov_set_transition_counts(m, c, i, 0, 0, 0, 1, 0);
  if (!again)
    cov_set_transition_maps(m, c, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr, nullptr,
                            0, nullptr, nullptr);
  /* A block without the chart's ports gives the debugger no addresses. */
  if (!ci.ports_ok) return;
  for (unsigned d = 0; d < cs.num_data; ++d) {
    const ChartDataItem &item = cs.data[d];
    // In chart 3, v_s has port -1 and gets the output signal, while eta_d_theta has port 0 and
    // gets the first input. The index d must match the one used to register the item.
    const void *address =
        item.port < 0 ? static_cast<const void *>(ssGetOutputPortSignal(S, CHART_OUTPUT_PORT))
                      : static_cast<const void *>(get_input_port_signal_guarded(S, item.port));
    dbg_set_data_address(m, c, i, static_cast<int>(d), address);
  }
}

mxArray *chart_view_double(const void *p) {
  return mex_array_keep(mex_array_from_data(p, mxDOUBLE_CLASS, 1, 1));
}

// Both flags are needed: live says that S is bound to a running block, ports_ok that its signals
// are present and wide enough.
bool chart_ready(const ChartSpec &cs) { return cs.instance->live && cs.instance->ports_ok; }

// Uses the S stored by chart_start, so it must not be called before a start. The same holds for
// chart_output.
const double *chart_input(const ChartSpec &cs, int port) {
  return get_input_port_signal_guarded(cs.instance->S, port);
}

double *chart_output(const ChartSpec &cs) {
  return ssGetOutputPortSignal(cs.instance->S, CHART_OUTPUT_PORT);
}
