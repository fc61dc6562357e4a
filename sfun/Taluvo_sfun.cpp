/* Machine level of Taluvo_sfun: the MEX entry, the MATLAB command-line
   queries, the machine's once-per-simulation start and stop with its
   debugger registration, and the routing of chart methods by chart file
   number. */
#include "Taluvo_sfun.h"

#include <cstring>
#include <type_traits>

uint8_t machine_event = 0;
double machine_time = 0.0;
int32_t machine_number = 0;
int32_t initializer_pending = 1;
int32_t terminator_pending = 0;

const char *const machine_name = "Taluvo";

namespace {

typedef uint32_t CheckSum[4];

const CheckSum overall_check_sum = {769471202U, 1154162354U, 256231988U, 4046688383U};
const CheckSum machine_check_sum = {378707225U, 1676225198U, 2862020102U, 3524890097U};
const CheckSum makefile_check_sum = {86694780U, 2926806650U, 311493607U, 2854056457U};
const CheckSum target_check_sum = {3901255494U, 3502312195U, 312011709U, 2399046860U};

void put_check_sum(mxArray *out, const CheckSum v) {
  double *p = mxGetPr(out);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<double>(v[i]);
}

/* Reads the text of char array a into buf of len bytes: what fits (its
   first len - 1 characters) and a NUL, the last byte always NUL. The
   module reads its texts itself because hosts differ: some copy what fits,
   others write nothing when the text is longer than the buffer. A
   character that is no single byte cannot be part of a word of this
   module and reads as '?'. */
void read_text(const mxArray *a, char *buf, size_t len) {
  size_t n = mxGetNumberOfElements(a);
  const mxChar *p = n ? mxGetChars(a) : nullptr;
  size_t k = p ? (n < len - 1 ? n : len - 1) : 0;
  for (size_t i = 0; i < k; ++i) {
    unsigned c = static_cast<std::make_unsigned_t<mxChar>>(p[i]);
    buf[i] = static_cast<char>(c <= 0xFFU ? c : '?');
  }
  buf[k] = '\0';
  buf[len - 1] = '\0';
}

/* Reads argument i into buf when it is a char array. */
bool read_text_argument(const mxArray *prhs[], int i, char *buf, size_t len) {
  if (!mxIsChar(prhs[i])) return false;
  read_text(prhs[i], buf, len);
  return true;
}

/* Reads the command word of prhs[0] into buf when the call has at least
   min_nrhs arguments and prhs[0] is a char array. */
bool read_word(int nrhs, const mxArray *prhs[], int min_nrhs, char *buf, size_t len) {
  return nrhs >= min_nrhs && read_text_argument(prhs, 0, buf, len);
}

/* A chart's answer is a persistent array that the module owns: the caller
   gets a copy of it and the array itself is destroyed. */
mxArray *answer_from(mxArray *kept) {
  mxArray *answer = mxDuplicateArray(kept);
  mxDestroyArray(kept);
  return answer;
}

int answer_check_sum_query(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  plhs[0] = mxCreateDoubleMatrix(1, 4, mxREAL);
  char selector[20];
  if (nrhs < 2 || !read_text_argument(prhs, 1, selector, sizeof selector)) {
    put_check_sum(plhs[0], overall_check_sum);
    return 1;
  }
  if (!std::strcmp(selector, "machine")) {
    put_check_sum(plhs[0], machine_check_sum);
  } else if (!std::strcmp(selector, "exportedFcn")) {
    /* nothing exported: four zeros */
  } else if (!std::strcmp(selector, "makefile")) {
    put_check_sum(plhs[0], makefile_check_sum);
  } else if (nrhs == 3 && !std::strcmp(selector, "chart")) {
    switch (chart_number_argument(prhs[2])) {
      case 1: c1_get_check_sum(plhs[0]); break;
      case 2: c2_get_check_sum(plhs[0]); break;
      case 3: c3_get_check_sum(plhs[0]); break;
      default: break;
    }
  } else if (!std::strcmp(selector, "target")) {
    put_check_sum(plhs[0], target_check_sum);
  } else {
    mxDestroyArray(plhs[0]);
    plhs[0] = nullptr;
    return 0;
  }
  return 1;
}

int check_sum_command(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char word[20];
  if (!read_word(nrhs, prhs, 1, word, sizeof word) || std::strcmp(word, "sf_get_check_sum"))
    return 0;
  return answer_check_sum_query(nlhs, plhs, nrhs, prhs);
}

int unlock_command(int, mxArray *[], int nrhs, const mxArray *prhs[]) {
  char word[20];
  if (!read_word(nrhs, prhs, 1, word, sizeof word) || std::strcmp(word, "sf_mex_unlock")) return 0;
  while (mexIsLocked()) mexUnlock();
  return 1;
}

int answer_autoinheritance_query(int, mxArray *plhs[], int, const mxArray *prhs[]) {
  switch (chart_number_argument(prhs[1])) {
    case 1: plhs[0] = answer_from(c1_autoinheritance_info()); break;
    case 2: plhs[0] = answer_from(c2_autoinheritance_info()); break;
    case 3: plhs[0] = answer_from(c3_autoinheritance_info()); break;
    default: plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL); break;
  }
  return 1;
}

int autoinheritance_command(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char word[32];
  if (!read_word(nrhs, prhs, 2, word, sizeof word) || std::strcmp(word, "get_autoinheritance_info"))
    return 0;
  return answer_autoinheritance_query(nlhs, plhs, nrhs, prhs);
}

int answer_resolved_functions_query(int, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char word[64];
  if (!read_word(nrhs, prhs, 2, word, sizeof word) ||
      std::strcmp(word, "get_eml_resolved_functions_info"))
    return 0;
  mxArray *table = nullptr;
  switch (chart_number_argument(prhs[1])) {
    case 1: table = c1_resolved_functions_info(); break;
    case 2: table = c2_resolved_functions_info(); break;
    case 3: table = c3_resolved_functions_info(); break;
    default: break;
  }
  plhs[0] = table ? answer_from(table) : mxCreateDoubleMatrix(0, 0, mxREAL);
  return 1;
}

int resolved_functions_command(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char word[64];
  if (!read_word(nrhs, prhs, 3, word, sizeof word) ||
      std::strcmp(word, "get_eml_resolved_functions_info"))
    return 0;
  char name[128];
  if (!read_text_argument(prhs, 1, name, sizeof name) || std::strcmp(name, machine_name)) return 0;
  const mxArray *args[2] = {prhs[0], prhs[2]};
  return answer_resolved_functions_query(nlhs, plhs, 2, args);
}

}  // namespace

unsigned chart_number_argument(const mxArray *a) {
  /* Only a finite value in [0, 2^32) is converted; anything else, and an
     argument without a value, names no chart. */
  if (!a || !(mxIsNumeric(a) || mxIsChar(a) || mxIsLogical(a)) || mxIsEmpty(a)) return 0;
  double v = mxGetScalar(a);
  if (!(v >= 0.0 && v < 4294967296.0)) return 0;
  if (v >= 2147483648.0)
    return static_cast<unsigned>(static_cast<int32_t>(v - 2147483648.0)) | 0x80000000U;
  return static_cast<unsigned>(static_cast<int32_t>(v));
}

bool machine_started(void) { return initializer_pending == 0; }

void reset_machine_event(void) { machine_event = 255; }

void register_machine_with_debugger(void) {
  machine_number = dbg_register_machine(machine_name, "sfun", 0, 3, 0, 0, 0);
  dbg_set_machine_event_bounds(machine_number, 0, 0);
  dbg_set_machine_data_bound(machine_number, 0);
}

void start_machine(SimStruct *S) {
  (void)S;
  bool code_generation = sfrt_in_code_generation() != 0;
  if (!initializer_pending) return;
  initializer_pending = 0;
  terminator_pending = 1;
  if (code_generation) {
    /* symbol export: the machine exports nothing */
  } else {
    register_machine_with_debugger();
  }
  reset_machine_event();
}

void stop_machine(void) {
  if (!terminator_pending) return;
  terminator_pending = 0;
  initializer_pending = 1;
  dbg_terminate(machine_number);
}

int dispatch_chart_method(SimStruct *S, unsigned chart_file_number, int method, void *data) {
  switch (chart_file_number) {
    case 1: c1_Taluvo_method_dispatcher(S, method, data); return 1;
    case 2: c2_Taluvo_method_dispatcher(S, method, data); return 1;
    case 3: c3_Taluvo_method_dispatcher(S, method, data); return 1;
    default: return 0;
  }
}

int dispatch_machine_method(SimStruct *S, const char *name, unsigned chart_file_number, int method,
                            void *data) {
  if (!name || std::strcmp(name, machine_name)) return 0;
  return dispatch_chart_method(S, chart_file_number, method, data);
}

namespace {

/* What the runtime calls back for the blocks of this machine. */
const sfrt_machine taluvo_machine = {start_machine, stop_machine, dispatch_machine_method};

}  // namespace

void install_runtime_methods(SimStruct *S) {
  sfrt_attach_machine(S, &taluvo_machine);
  ssModelMethods &m = S->modelMethods;
  ssModelMethods2 &m2 = S->modelMethods2;
  m.mdlInitializeSampleTimes = sfrt_initialize_sample_times;
  m.mdlInitializeConditions = sfrt_initialize_conditions;
  m.mdlOutputs = sfrt_outputs;
  m.mdlDerivatives = sfrt_derivatives;
  m.mdlTerminate = sfrt_terminate;
  m.mdlZeroCrossings = sfrt_zero_crossings;
  m.mdlSetWorkWidths = sfrt_set_work_widths;
  m.mdlStart = sfrt_start;
  m.mdlProcessParameters = sfrt_process_parameters;
  m.mdlRTW = sfrt_write_rtw;
  m2.mdlExtModeExec = sfrt_ext_mode_exec;
  m2.mdlEnable = sfrt_enable;
  m2.mdlDisable = sfrt_disable;
}

int on_every_mex_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  SimStruct *S;
  int flag;
  if (nlhs < 0 && ss_read_simulator_call(nlhs, plhs, nrhs, prhs, &S, &flag) &&
      flag == SS_CALL_SET_WORK_WIDTHS)
    install_runtime_methods(S);
  return 0;
}

int dispatch_command_line_call(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (handle_debug_api_command(nlhs, plhs, nrhs, prhs)) return 1;
  if (check_sum_command(nlhs, plhs, nrhs, prhs)) return 1;
  if (unlock_command(nlhs, plhs, nrhs, prhs)) return 1;
  if (autoinheritance_command(nlhs, plhs, nrhs, prhs)) return 1;
  if (resolved_functions_command(nlhs, plhs, nrhs, prhs)) return 1;
  mexErrMsgTxt("Unsuccessful command.");
  return 1;
}

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray *plhs[],
                                                                   int nrhs,
                                                                   const mxArray *prhs[]) {
  if (on_every_mex_call(nlhs, plhs, nrhs, prhs)) return;
  if (nlhs < 0) {
    sfun_wrapper(nlhs, plhs, nrhs, prhs);
    return;
  }
  dispatch_command_line_call(nlhs, plhs, nrhs, prhs);
}
