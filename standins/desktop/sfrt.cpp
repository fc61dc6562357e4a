/* The chart runtime stand-in (see sfrt.h). */
#include "sfrt.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

// Carries no text: raise_runtime_error has already put the message in g_error_text, and trapped
// reads it from there.
struct RuntimeErrorRaised {};

// A depth rather than a flag, so that leaving an inner trap keeps an enclosing one in force.
// raise_runtime_error throws a C++ exception while this is above zero and ends the MEX call
// otherwise.
int g_trap_depth = 0;
char g_error_text[2048];
char g_conversion_text[512];
// Kept apart from g_error_text because callers pass this text to raise_runtime_error("%s", err);
// one shared buffer would be formatted onto itself. The next failing call overwrites it.
char g_call_text[1024];
// Owns the text behind each block's error status. Map nodes do not move, so errors of other blocks
// leave the pointer handed to ssSetErrorStatus valid.
std::map<const SimStruct *, std::string> g_block_errors;

sfrt_standin::Settings g_settings;
std::vector<std::string> g_trace;
// A stack with the innermost scope last; dbg_add_symbol and view_symbol work on the last entry.
std::vector<std::vector<sfrt_standin::Symbol>> g_scopes;
std::vector<sfrt_standin::DataItem> g_data_items;
std::function<int(int, int)> g_probe_override;
std::function<void(const std::string &)> g_on_record;

/* Debugger bookkeeping: the current machine registration, the chart file
   numbers registered under it, and the instance counts. */
int g_next_machine = 1;
int g_machine = 0;
std::set<unsigned> g_registered_charts;
// Survives a new machine registration, unlike g_registered_charts, so instance numbers go on
// counting until reset().
std::map<unsigned, int> g_instances;

/* The machine attached to each block. */
std::map<const SimStruct *, const sfrt_machine *> g_machines;

const sfrt_machine *machine_of(const SimStruct *S) {
  auto m = g_machines.find(S);
  return m != g_machines.end() ? m->second : nullptr;
}

std::string arg(int v) { return std::to_string(v); }
std::string arg(unsigned v) { return std::to_string(v); }
// 17 significant digits let a double be read back exactly, at the price of traces such as
// 0.10000000000000001 for 0.1.
std::string arg(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
// The quotes keep an empty string, shown as "", apart from a null pointer, shown as NULL.
std::string arg(const char *s) { return s ? std::string("\"") + s + "\"" : std::string("NULL"); }
std::string arg(const void *p) { return sfrt_standin::ptr(p); }

// Builds one trace line from the name and the arguments, each formatted by the matching arg
// overload: record("dbg_push_symbol_scope", 2, 1) stores dbg_push_symbol_scope(2, 1).
template <class... A> void record(const char *name, A... a) {
  std::string s = name;
  s += "(";
  bool first = true;
  ((s += (first ? "" : ", ") + arg(a), first = false), ...);
  s += ")";
  g_trace.push_back(s);
  // Runs after the line is in the trace, so the hook sees it there too. Its argument refers into
  // g_trace and holds only until the trace grows or is cleared.
  if (g_on_record) g_on_record(g_trace.back());
}

// The destructor lowers the depth during unwinding as well, so the count is already restored when
// the handler in trapped runs.
struct TrapScope {
  TrapScope() { ++g_trap_depth; }
  ~TrapScope() { --g_trap_depth; }
};

/* Runs f under the error trap: a runtime error becomes the block's error
   status, kept until the block's next error. */
template <class F> void trapped(SimStruct *S, F &&f) {
  // Only RuntimeErrorRaised is caught. Whatever else f throws, such as the error of a direct
  // mexErrMsgTxt call, passes through to the caller.
  try {
    TrapScope scope;
    f();
  } catch (const RuntimeErrorRaised &) {
    // The message is copied into the block's own string because g_error_text is shared and the
    // next error overwrites it, while the error status keeps pointing at the text.
    std::string &kept = g_block_errors[S];
    kept = g_error_text;
    ssSetErrorStatus(S, kept.c_str());
  }
}

chart_info *info_of(SimStruct *S) { return static_cast<chart_info *>(ssGetUserData(S)); }

void call_entry(SimStruct *S, sf_chart_entry entry) {
  chart_info *ci = info_of(S);
  if (ci && entry) trapped(S, [&] { entry(ci->chart_instance); });
}

/* The text MATLAB reported for a trapped call. */
const char *error_message(const mxArray *err) {
  // Cleared first so that a missing message and an empty one both end in the default text below.
  // The result lives in a static buffer and so outlasts err, which the caller destroys.
  g_call_text[0] = '\0';
  const mxArray *msg = mxIsStruct(err) ? mxGetField(err, 0, "message") : nullptr;
  if (msg && mxIsChar(msg)) mxGetString_730(msg, g_call_text, sizeof g_call_text);
  if (!g_call_text[0]) std::snprintf(g_call_text, sizeof g_call_text, "MATLAB call failed.");
  return g_call_text;
}

// Makes a 1-by-length char array without the terminating NUL; an empty string gives 1x0.
mxArray *char_row(const char *s) { return mex_array_from_data(s, mxCHAR_CLASS, 1, std::strlen(s)); }

/* sfprivate(command, block handle, extra...) with nlhs outputs; NULL or
   MATLAB's error text. The inputs made here are destroyed. */
const char *call_sfprivate(SimStruct *S, const char *command, int nlhs, mxArray *plhs[],
                           mxArray *extra1, mxArray *extra2) {
  mxArray *rhs[4] = {char_row(command), mxCreateDoubleScalar(ssGetBlockHandle(S)), extra1, extra2};
  // The inputs end at the first absent extra: none gives 2 inputs, extra1 alone gives 3, both give
  // 4. With extra1 null, extra2 is not passed at all. The extras remain the caller's to release.
  int nrhs = extra1 ? (extra2 ? 4 : 3) : 2;
  const char *err = mex_call_matlab_tagged_trap("sfprivate", nlhs, plhs, nrhs, rhs, "sfprivate");
  mxDestroyArray(rhs[0]);
  mxDestroyArray(rhs[1]);
  return err;
}

}  // namespace

// Only the pointer is stored, so the machine must outlive its use by this block. Attaching again
// replaces the earlier machine.
void sfrt_attach_machine(SimStruct *S, const sfrt_machine *machine) { g_machines[S] = machine; }

/* ---- installed methods ---- */

void sfrt_initialize_sample_times(SimStruct *S) {
  // Static because the error status refers to this text after the function has returned.
  static char text[128];
  std::snprintf(text, sizeof text, "%s in %s should never be called directly",
                "mdlInitializeSampleTimes", "sfc_sf");
  ssSetErrorStatus(S, text);
}

void sfrt_initialize_conditions(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (!ci) return;
  trapped(S, [&] {
    if (ci->initialize) ci->initialize(ci->chart_instance);
    // Reached only when initialize did not raise, since an error leaves the lambda before this
    // line. A chart without an initialize entry also counts as initialized.
    ci->initialized = 1;
  });
}

// Chooses the entry from the block's first sample time: -1 is inherited, 0 is continuous, and with
// any other value the gateway runs in major steps only. Errors from the hooks and entries end up
// as the block's error status.
void sfrt_outputs(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (!ci) return;
  trapped(S, [&] {
    void *inst = ci->chart_instance;
    double st = ssGetSampleTime(S, 0);
    bool major = ssIsMajorTimeStep(S);
    if (st == -1.0) {
      // With an inherited sample time, a chart flagged is_eml_chart runs in minor steps too; the
      // others wait for a major step.
      if ((ci->is_eml_chart || major) && ci->gateway) ci->gateway(inst);
    } else if (st == 0.0) {
      // A chart with an outputs entry uses it in place of the gateway and the step hooks, in major
      // and minor steps alike. The time is noted only once outputs has returned without an error;
      // the return leaves just the lambda.
      if (ci->outputs) {
        ci->outputs(inst);
        ci->last_outputs_time = ssGetT(S);
        return;
      }
      if (!major) {
        // A minor step at the time of the last output counts as a repeat. With the last output at
        // 0.5, a minor step at 0.5 takes the repeat hook and one at 0.6 takes step_hook_before.
        // Minor steps run no hook after the gateway.
        sf_chart_entry hook = ssGetT(S) == ssGetTimeOfLastOutput(S) ? ci->step_hook_minor_repeat
                                                                    : ci->step_hook_before;
        if (hook) hook(inst);
        if (ci->gateway) ci->gateway(inst);
      } else {
        if (ci->step_hook_before) ci->step_hook_before(inst);
        if (ci->gateway) ci->gateway(inst);
        if (ci->step_hook_after) ci->step_hook_after(inst);
      }
    } else if (major && ci->gateway) {
      ci->gateway(inst);
    }
  });
}

void sfrt_derivatives(SimStruct *S) {
  chart_info *ci = info_of(S);
  // The test is needed here although call_entry repeats it, because the entry is read through ci
  // before call_entry starts. The other entries forwarded this way follow the same pattern.
  if (ci) call_entry(S, ci->derivatives);
}

// Order matters: terminate still finds the chart info in the user data, which is cleared next, so
// that later entry calls for this block do nothing. The loop at the end undoes the file lock
// whatever its count. terminate runs without a trap of its own, so an error in it skips the later
// steps.
void sfrt_terminate(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (ci && ci->terminate) ci->terminate(ci->chart_instance);
  ssSetUserData(S, nullptr);
  if (const sfrt_machine *m = machine_of(S)) m->stop();
  while (mexIsLocked()) mexUnlock();
}

void sfrt_zero_crossings(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (ci) call_entry(S, ci->zero_crossings);
}

void sfrt_set_work_widths(SimStruct *S) {
  // Not trapped here, unlike the start call: unless a caller holds a trap, an error ends the MEX
  // call instead of becoming the block's error status.
  sfrt_call_chart_method(S, SS_CALL_SET_WORK_WIDTHS, nullptr);
}

// The machine is started before the chart method is dispatched, and outside the trap. ok stays
// false when the dispatch raises, which keeps a failed start from locking the file.
void sfrt_start(SimStruct *S) {
  bool ok = false;
  if (const sfrt_machine *m = machine_of(S)) m->start(S);
  trapped(S, [&] {
    sfrt_call_chart_method(S, SS_CALL_START, nullptr);
    ok = true;
  });
  // Locks only when no lock is held, so several started blocks share a single lock.
  if (ok && !mexIsLocked()) mexLock();
}

void sfrt_process_parameters(SimStruct *S) {
  sfrt_call_chart_method(S, SS_CALL_PROCESS_PARAMETERS, nullptr);
}

void sfrt_write_rtw(SimStruct *S) {
  chart_info *ci = info_of(S);
  // Gets the SimStruct itself, not the chart instance as most entries do, and runs outside
  // trapped.
  if (ci && ci->write_rtw) ci->write_rtw(S);
}

void sfrt_ext_mode_exec(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (ci) call_entry(S, ci->ext_mode_exec);
}

void sfrt_enable(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (ci) call_entry(S, ci->enable);
}

void sfrt_disable(SimStruct *S) {
  chart_info *ci = info_of(S);
  if (ci) call_entry(S, ci->disable);
}

mxArray *sfrt_get_sim_state(SimStruct *S) {
  chart_info *ci = info_of(S);
  // A chart without both state entries yields an empty 0x0 array rather than an error.
  if (!ci || !ci->get_sim_state || !ci->sim_state_info) return mxCreateDoubleMatrix(0, 0, mxREAL);
  mxArray *raw = ci->get_sim_state(ci->chart_instance);
  mxArray *info = nullptr;
  // raw is owned here, so it has to be released before an error from sim_state_info travels on.
  try {
    info = ci->sim_state_info();
  } catch (...) {
    mex_array_release(raw);
    throw;
  }
  mxArray *high = nullptr;
  const char *err = call_sfprivate(S, "chart_simctx_raw2high", 1, &high, raw, info);
  // Both inputs are released before the error test because raise_runtime_error does not return.
  // err stays readable, as its text is in a static buffer and not in either array.
  mex_array_release(raw);
  mex_array_release(info);
  if (err) raise_runtime_error("%s", err);
  return high;
}

// The reverse of sfrt_get_sim_state: the environment turns the high-level state into the raw form,
// which the chart then loads. A chart lacking either entry ignores the state silently.
void sfrt_set_sim_state(SimStruct *S, const mxArray *state) {
  chart_info *ci = info_of(S);
  if (!ci || !ci->set_sim_state || !ci->sim_state_info) return;
  mxArray *info = ci->sim_state_info();
  mxArray *raw = nullptr;
  // state is const, but call inputs are passed as non-const arrays, so a copy of our own goes in
  // and is released afterwards.
  mxArray *copy = mxDuplicateArray(state);
  const char *err = call_sfprivate(S, "chart_simctx_high2raw", 1, &raw, copy, info);
  mex_array_release(copy);
  mex_array_release(info);
  if (err) raise_runtime_error("%s", err);
  // raw still belongs to this function while the chart reads it, so it is released on the error
  // path as well as on the normal one.
  try {
    ci->set_sim_state(ci->chart_instance, raw);
  } catch (...) {
    mex_array_release(raw);
    throw;
  }
  mex_array_release(raw);
}

// Asks the environment for the block's machine name and chart file number, then offers them to the
// attached machine's dispatch. A nonzero result means the method was handled; with no machine
// attached, or a zero result, the chart is reported as not present.
void sfrt_call_chart_method(SimStruct *S, int method, void *data) {
  mxArray *lhs[2] = {nullptr, nullptr};
  const char *err =
      call_sfprivate(S, "get_machine_and_chart_file_number", 2, lhs, nullptr, nullptr);
  if (err) raise_runtime_error("%s", err);
  char machine[1000] = "";
  unsigned chart = 0;
  if (lhs[0] && mxIsChar(lhs[0])) mxGetString_730(lhs[0], machine, sizeof machine);
  machine[sizeof machine - 1] = '\0';
  if (lhs[1] && mxIsNumeric(lhs[1]) && !mxIsEmpty(lhs[1])) {
    double v = mxGetScalar(lhs[1]);
    // The range is checked first because converting a negative, NaN or too large double to
    // unsigned is undefined. Such values leave chart at 0.
    if (v >= 0.0 && v < 4294967296.0) chart = static_cast<unsigned>(v);
  }
  // Name and number are already copied out, so the arrays can go before dispatch, which may raise
  // and not come back.
  mex_array_release(lhs[0]);
  mex_array_release(lhs[1]);
  const sfrt_machine *m = machine_of(S);
  if (m && m->dispatch(S, machine, chart, method, data)) return;
  const char *path = ssGetPath(S);
  // Drops the part up to the first slash, so model/sub/Chart is reported as sub/Chart. A path
  // without a slash is used whole.
  const char *rest = std::strchr(path, '/');
  rest = rest ? rest + 1 : path;
  size_t n = std::strlen(rest);
  // Long names keep their last 900 characters, so the message fits the error buffer: a length of
  // 950 starts at offset 50, and a length of exactly 900 at offset 0.
  if (n >= 900)
    raise_runtime_error(
        "The chart name ...%s is not present in the compiled state machine. Cannot continue "
        "simulation.",
        rest + n - 900);
  raise_runtime_error(
      "The chart name %s is not present in the compiled state machine. Cannot continue simulation.",
      rest);
}

/* ---- build context ---- */

int sfrt_in_code_generation(void) {
  // Counts every query, so a test can tell whether and how often the chart asked.
  ++g_settings.code_generation_queries;
  return g_settings.code_generation;
}

int sfrt_in_external_mode(void) { return g_settings.external_mode; }

unsigned sfrt_chart_is_inlinable(const char *machine, const char *main_machine, unsigned chart) {
  record("sfrt_chart_is_inlinable", machine, main_machine, chart);
  return g_settings.inlinable;
}

unsigned sfrt_query_rtw_optimization_info(const char *machine, const char *main_machine,
                                          unsigned chart, const char *what) {
  // Recorded before the answer is chosen, so queries that fall through to 0 also show in the
  // trace.
  record("sfrt_query_rtw_optimization_info", machine, main_machine, chart, what);
  if (!std::strcmp(what, "RTWCG")) return g_settings.rtwcg;
  if (!std::strcmp(what, "gatewayCannotBeInlinedMultipleTimes"))
    return g_settings.gateway_cannot_be_inlined_multiple_times;
  return 0;
}

// This and the next few calls have no effect beyond their trace line. The block is left unnamed
// and does not appear in that line.
void sfrt_mark_expressionable_inputs(SimStruct *, const char *machine, const char *main_machine,
                                     unsigned chart, int count) {
  record("sfrt_mark_expressionable_inputs", machine, main_machine, chart, count);
}

void sfrt_mark_reusable_outputs(SimStruct *, const char *machine, const char *main_machine,
                                unsigned chart, int count) {
  record("sfrt_mark_reusable_outputs", machine, main_machine, chart, count);
}

void sfrt_register_dwork_info(SimStruct *, const char *machine, const char *main_machine,
                              unsigned chart) {
  record("sfrt_register_dwork_info", machine, main_machine, chart);
}

void sfrt_write_symbol_mapping(SimStruct *, const char *machine, const char *main_machine,
                               unsigned chart) {
  record("sfrt_write_symbol_mapping", machine, main_machine, chart);
}

void sfrt_free_dwork_names(SimStruct *) { record("sfrt_free_dwork_names"); }

// Does not return. The message is formatted first, cut to fit g_error_text, because both ways out
// read it there: the trap picks it up after the throw, and without a trap mexErrMsgTxt receives
// it. The abort is a backstop should mexErrMsgTxt ever come back.
void raise_runtime_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(g_error_text, sizeof g_error_text, fmt, ap);
  va_end(ap);
  if (g_trap_depth > 0) throw RuntimeErrorRaised{};
  mexErrMsgTxt(g_error_text);
  std::abort();
}

/* ---- arrays ---- */

mxArray *mex_array_from_data(const void *data, mxClassID cls, mwSize rows, mwSize cols) {
  if (cls == mxCHAR_CLASS) {
    mwSize dims[2] = {rows, cols};
    mxArray *a = mxCreateCharArray(2, dims);
    const char *s = static_cast<const char *>(data);
    mxChar *p = static_cast<mxChar *>(mxGetData(a));
    // Each byte widens to one mxChar. Going through unsigned char keeps bytes above 127 positive:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (mwSize i = 0; i < rows * cols; ++i)
      p[i] = static_cast<mxChar>(static_cast<unsigned char>(s[i]));
    return a;
  }
  mxArray *a = mxCreateNumericMatrix(rows, cols, cls, mxREAL);
  // Classes other than double and uint32 are taken as one byte per element, so a wider class needs
  // its own case here and in mex_array_to_data. A 2x3 uint32 array copies 24 bytes.
  size_t size = cls == mxDOUBLE_CLASS   ? sizeof(double)
                : cls == mxUINT32_CLASS ? sizeof(uint32_t)
                                        : 1;
  // An empty array copies nothing, so data may then be null.
  if (rows != 0 && cols != 0) std::memcpy(mxGetData(a), data, rows * cols * size);
  return a;
}

// Reads one real scalar of exactly the given class; nothing is converted, so a double 1 is refused
// where uint8 is wanted. Returns NULL on success. On failure out is untouched and the message
// stays in a static buffer until the next failed conversion.
const char *mex_array_to_data(const mxArray *a, const char *name, mxClassID cls, void *out) {
  const char *cls_name = cls == mxDOUBLE_CLASS  ? "double"
                         : cls == mxUINT8_CLASS ? "uint8"
                                                : "uint32";
  if (!a || mxGetClassID(a) != cls || mxIsComplex(a) || mxGetNumberOfDimensions(a) != 2 ||
      mxGetM(a) != 1 || mxGetN(a) != 1) {
    std::snprintf(g_conversion_text, sizeof g_conversion_text,
                  "Simulation state value '%s' must be a real %s scalar.", name, cls_name);
    return g_conversion_text;
  }
  size_t size = cls == mxDOUBLE_CLASS   ? sizeof(double)
                : cls == mxUINT32_CLASS ? sizeof(uint32_t)
                                        : 1;
  std::memcpy(out, mxGetData(a), size);
  return nullptr;
}

mxArray *mex_array_copy(const mxArray *a) { return mxDuplicateArray(a); }

mxArray *mex_array_keep(mxArray *a) {
  mexMakeArrayPersistent(a);
  return a;
}

void mex_array_release(mxArray *a) {
  if (a) mxDestroyArray(a);
}

mxArray *mex_cell_column_new(mwSize rows) { return mxCreateCellMatrix(rows, 1); }
void mex_cell_set(mxArray *cell, mwIndex i, mxArray *v) { mxSetCell(cell, i, v); }
mxArray *mex_cell_get(const mxArray *cell, mwIndex i) { return mxGetCell(cell, i); }

// The name is unused and the array starts without fields; mex_struct_set_field adds them as they
// are first set.
mxArray *mex_struct_array_new(const char *, mwSize rows) {
  return mxCreateStructMatrix(rows, 1, 0, nullptr);
}

void mex_struct_set_field(mxArray *s, mwIndex i, const char *field, mxArray *v) {
  int n = mxGetFieldNumber(s, field);
  // A negative number means the field does not exist yet. Adding it extends all elements of the
  // struct array, so later elements find it present. The value then belongs to the struct.
  if (n < 0) n = mxAddField(s, field);
  mxSetFieldByNumber(s, i, n, v);
}

mxArray *mex_decode_struct_array(const char *const *strings, int elements, int per_string) {
  // Rounds up to whole strings: 4 elements at 4 per string make 1, while 5 make 2. A per_string of
  // zero gives 0 instead of a division by zero. Only a count of 1 passes, so strings[0] is the
  // sole string read.
  int count = per_string > 0 ? (elements + per_string - 1) / per_string : 0;
  if (count != 1) raise_runtime_error("Cannot decode %d descriptor strings.", count);
  mxArray *rhs[2] = {char_row("mxDecode"), char_row(strings[0])};
  mxArray *out = nullptr;
  const char *err = mex_call_matlab_tagged_trap("sf", 1, &out, 2, rhs, "sf");
  mxDestroyArray(rhs[0]);
  mxDestroyArray(rhs[1]);
  if (err) raise_runtime_error("%s", err);
  return out;
}

void mex_call_matlab_tagged(const char *tag, int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                            const char *fname) {
  const char *err = mex_call_matlab_tagged_trap(tag, nlhs, plhs, nrhs, prhs, fname);
  if (err) raise_runtime_error("%s", err);
}

const char *mex_call_matlab_tagged_trap(const char *tag, int nlhs, mxArray *plhs[], int nrhs,
                                        mxArray *prhs[], const char *fname) {
  // Recorded before the call, so failed calls are traced too. The tag goes only into the trace;
  // fname selects the function. mex_call_matlab_tagged comes through here and adds no line of its
  // own.
  record("mex_call_matlab_tagged", tag, fname, nlhs, nrhs);
  mxArray *err = mexCallMATLABWithTrap(nlhs, plhs, nrhs, prhs, fname);
  if (!err) return nullptr;
  const char *text = error_message(err);
  mxDestroyArray(err);
  return text;
}

// Returns 1 when the first argument is the sf_debug_api command and 0 otherwise, leaving the call
// to the caller. Overlong text is cut to 19 characters, still longer than the 12 of the command,
// so it cannot match by truncation.
int handle_debug_api_command(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  (void)plhs;
  char word[20] = "";
  if (nrhs < 1 || !mxIsChar(prhs[0])) return 0;
  mxGetString_730(prhs[0], word, sizeof word);
  word[sizeof word - 1] = '\0';
  if (std::strcmp(word, "sf_debug_api") != 0) return 0;
  char sub[64] = "";
  if (nrhs >= 2 && mxIsChar(prhs[1])) mxGetString_730(prhs[1], sub, sizeof sub);
  record("handle_debug_api_command", static_cast<const char *>(sub), nrhs);
  return 1;
}

/* ---- debugger ---- */

int dbg_register_machine(const char *machine, const char *target, int a, int charts, int b, int c,
                         int d) {
  g_machine = g_next_machine++;
  // Charts are tracked per registration, so under the new machine each chart counts as not yet
  // registered.
  g_registered_charts.clear();
  record("dbg_register_machine", machine, target, a, charts, b, c, d);
  return g_machine;
}

void dbg_set_machine_event_bounds(int machine, int first, int last) {
  record("dbg_set_machine_event_bounds", machine, first, last);
}

void dbg_set_machine_data_bound(int machine, int count) {
  record("dbg_set_machine_data_bound", machine, count);
}

void dbg_terminate(int machine) {
  record("dbg_terminate", machine);
  // Ending a machine that is no longer the current one is traced but leaves the current
  // registration alone.
  if (machine == g_machine) {
    g_machine = 0;
    g_registered_charts.clear();
  }
}

// Returns 0 the first time a chart file number is seen under the current machine and 1 after that.
// For chart file 3 the first call gives chart number 103, instance 0 and returns 0; the second
// gives 103, instance 1 and returns 1.
int dbg_register_chart_instance(int machine, unsigned chart_file_number, int states,
                                int transitions, int data, int a, int b, int c, int d, int e,
                                int32_t *chart_number, int32_t *instance_number, const char *path,
                                SimStruct *S) {
  // Must be looked up before the insert, otherwise every chart would seem registered already.
  int again = g_registered_charts.count(chart_file_number) ? 1 : 0;
  g_registered_charts.insert(chart_file_number);
  *chart_number = static_cast<int32_t>(100 + chart_file_number);
  *instance_number = g_instances[chart_file_number]++;
  record("dbg_register_chart_instance", machine, chart_file_number, states, transitions, data, a, b,
         c, d, e, static_cast<const void *>(chart_number),
         static_cast<const void *>(instance_number), path, static_cast<const void *>(S));
  return again;
}

void dbg_clear_instance_activity(int machine, int chart, int instance) {
  record("dbg_clear_instance_activity", machine, chart, instance);
}

void dbg_set_chart_option(int machine, int chart, int option) {
  record("dbg_set_chart_option", machine, chart, option);
}

void dbg_set_chart_event_bounds(int machine, int chart, int a, int b, int c) {
  record("dbg_set_chart_event_bounds", machine, chart, a, b, c);
}

void dbg_register_data(int machine, int chart, int data, const char *name, int scope, int is_input,
                       int is_output, int type, int ndims, const unsigned *dims, int is_fixpt,
                       int is_signed, int word_length, double bias, double slope, int exponent,
                       int is_complex, sf_view_fn view) {
  // Dimensions are traced as text, such as [2 3]. With ndims of 0 the result is [] and dims is not
  // read.
  std::string d = "[";
  for (int k = 0; k < ndims; ++k) d += (k ? " " : "") + std::to_string(dims[k]);
  d += "]";
  record("dbg_register_data", machine, chart, data, name, scope, is_input, is_output, type, ndims,
         d.c_str(), is_fixpt, is_signed, word_length, bias, slope, exponent, is_complex,
         view ? "view" : "no view");
  // The address stays null until dbg_set_data_address supplies it for the same machine, chart and
  // data number.
  g_data_items.push_back({machine, chart, data, name, view, nullptr});
}

void dbg_set_state_info(int machine, int chart, int a, int b, int c) {
  record("dbg_set_state_info", machine, chart, a, b, c);
}

void dbg_set_chart_substates(int machine, int chart, int a) {
  record("dbg_set_chart_substates", machine, chart, a);
}

void dbg_set_chart_property(int machine, int chart, int a) {
  record("dbg_set_chart_property", machine, chart, a);
}

void dbg_set_data_address(int machine, int chart, int instance, int data, const void *address) {
  record("dbg_set_data_address", machine, chart, instance, data, address);
  // instance takes no part in the match, so a later call for another instance replaces the
  // address.
  for (auto &item : g_data_items)
    if (item.machine == machine && item.chart == chart && item.number == data)
      item.address = address;
}

void dbg_chart_call_event(int machine, int chart, int instance, int a, int b, int tag,
                          int chart_index, int event, int c, int d, double time, int e) {
  record("dbg_chart_call_event", machine, chart, instance, a, b, tag, chart_index, event, c, d,
         time, e);
}

void dbg_push_symbol_scope(int count, int a) {
  record("dbg_push_symbol_scope", count, a);
  // count is only traced; the scope starts empty and grows with each dbg_add_symbol.
  g_scopes.emplace_back();
}

void dbg_add_symbol(const char *name, void *address, sf_view_fn view) {
  record("dbg_add_symbol", name);
  // Without an open scope the symbol is traced but not stored.
  if (!g_scopes.empty()) g_scopes.back().push_back({name, address, view});
}

void dbg_pop_symbol_scope(void) {
  record("dbg_pop_symbol_scope");
  if (!g_scopes.empty()) g_scopes.pop_back();
}

void dbg_script_line(int machine, int chart, int instance, int script, int event, int line,
                     double time, int a) {
  record("dbg_script_line", machine, chart, instance, script, event, line, time, a);
}

void dbg_check_state_consistency(int machine, int chart, int instance) {
  record("dbg_check_state_consistency", machine, chart, instance);
}

/* ---- coverage ---- */

void cov_init_chart(int machine, int chart, int instance, int a, int b, int c, int d) {
  record("cov_init_chart", machine, chart, instance, a, b, c, d);
}

void cov_init_state(int machine, int chart, int instance, int state, int a, int b, int c, int d,
                    int e, int f, int g) {
  record("cov_init_state", machine, chart, instance, state, a, b, c, d, e, f, g);
}

void cov_init_transition(int machine, int chart, int instance, int transition, int a, int b, int c,
                         int d, int e) {
  record("cov_init_transition", machine, chart, instance, transition, a, b, c, d, e);
}

void cov_init_script(int machine, int chart, int instance, int script, int functions, int ifs,
                     int a, int b, int c, int d, int e) {
  record("cov_init_script", machine, chart, instance, script, functions, ifs, a, b, c, d, e);
}

void cov_init_script_function(int machine, int chart, int instance, int script, int function,
                              const char *name, int start, int middle, int end) {
  record("cov_init_script_function", machine, chart, instance, script, function, name, start,
         middle, end);
}

void cov_init_script_if(int machine, int chart, int instance, int script, int index, int start,
                        int condition_end, int else_start, int end) {
  record("cov_init_script_if", machine, chart, instance, script, index, start, condition_end,
         else_start, end);
}

void cov_set_transition_counts(int machine, int chart, int instance, int transition, int a, int b,
                               int c, int d) {
  record("cov_set_transition_counts", machine, chart, instance, transition, a, b, c, d);
}

void cov_set_transition_maps(int machine, int chart, int transition, int n1, const unsigned *s1,
                             const unsigned *e1, int n2, const unsigned *s2, const unsigned *e2,
                             int n3, const unsigned *s3, const unsigned *e3, int n4,
                             const unsigned *s4, const unsigned *e4) {
  // Only the presence of the position lists is traced, not their contents; none appears when both
  // pointers are null.
  auto lists = [](const unsigned *s, const unsigned *e) { return s || e ? "lists" : "none"; };
  record("cov_set_transition_maps", machine, chart, transition, n1, lists(s1, e1), n2,
         lists(s2, e2), n3, lists(s3, e3), n4, lists(s4, e4));
}

// Hands the value back unchanged, so the call can stand inside the expression it observes.
double cov_track_data_value(int machine, int chart, int instance, int data, double value) {
  record("cov_track_data_value", machine, chart, instance, data, value);
  return value;
}

int cov_script_probe(int machine, int chart, int instance, int kind, int script, int index,
                     int value) {
  record("cov_script_probe", machine, chart, instance, kind, script, index, value);
  // The trace holds the value the chart computed, while the override decides what the chart goes
  // on with; a test can force a branch this way.
  return g_probe_override ? g_probe_override(kind, value) : value;
}

/* ---- inspection ---- */

namespace sfrt_standin {

// These accessors return references to the live state, so tests change settings and install hooks
// through them.
Settings &settings() { return g_settings; }
std::vector<std::string> &trace() { return g_trace; }

std::string ptr(const void *p) {
  char b[32];
  std::snprintf(b, sizeof b, "@%p", p);
  return b;
}

std::vector<std::vector<Symbol>> &scopes() { return g_scopes; }

// Searches only the innermost scope and skips symbols without a view. If a name occurs more than
// once, the last match replaces the earlier ones; no match gives an empty vector.
std::vector<double> view_symbol(const std::string &name) {
  std::vector<double> v;
  if (g_scopes.empty()) return v;
  for (const Symbol &s : g_scopes.back()) {
    if (s.name != name || !s.view) continue;
    // The view makes a new array that is ours to destroy once its elements are copied. They are
    // read as doubles, so the view must return a double array.
    mxArray *a = s.view(0, s.address);
    double *p = mxGetPr(a);
    v.assign(p, p + mxGetNumberOfElements(a));
    mxDestroyArray(a);
  }
  return v;
}

std::vector<DataItem> &data_items() { return g_data_items; }
std::function<int(int, int)> &probe_override() { return g_probe_override; }
std::function<void(const std::string &)> &on_record() { return g_on_record; }

void reset() {
  g_settings = Settings{};
  g_trace.clear();
  g_scopes.clear();
  g_data_items.clear();
  g_probe_override = nullptr;
  g_on_record = nullptr;
  g_next_machine = 1;
  g_machine = 0;
  g_registered_charts.clear();
  g_instances.clear();
  g_block_errors.clear();
  g_machines.clear();
  g_trap_depth = 0;
}

}  // namespace sfrt_standin
