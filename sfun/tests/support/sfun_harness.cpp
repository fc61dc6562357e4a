/*
 * Plays the host around mexFunction: it builds block records with their port buffers, sends them
 * method flags through mxhost::call, and answers the functions that the MEX code calls back. Those
 * functions reach the test's Environment through g_env, and generic calls are recorded through
 * g_generic; install and add set these pointers. mxhost::reset forgets defined functions, so
 * install has to follow it. While a simulation runs, check keeps its first error for the test to
 * read.
 */
#include "sfun_harness.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace sfun_test {

namespace {

Environment *g_env = nullptr;

std::string text(const mxArray *a) { return a && mxIsChar(a) ? mxhost::text_of(a) : std::string(); }

/* A 1-by-n char row of every character of s, NUL characters included. */
mxArray *char_row(const std::string &s) {
  const mwSize dims[2] = {1, s.size()};
  mxArray *a = mxCreateCharArray(2, dims);
  mxChar *p = mxGetChars(a);
  // Going through unsigned char keeps a byte such as 0xE9 at 233 where plain char is signed.
  for (size_t i = 0; i < s.size(); ++i) p[i] = static_cast<unsigned char>(s[i]);
  return a;
}

/* The decoder of sf('mxDecode', s) for the descriptors the charts use:
   "<n> S<rows>x<cols>'f1',...{{v,v,},{v,v,}}" with values M[number] and
   T"text"; fields without a value are left empty. */
class Decoder {
 public:
  explicit Decoder(const std::string &s) : s_(s) {}

  // For example, 2 S1x1'a','b'{{M[3],}} gives a 1-by-1 struct with a = 3 and b a 0-by-0 double.
  // Text before the S is skipped unchecked.
  mxArray *decode() {
    while (pos_ < s_.size() && s_[pos_] != 'S') ++pos_;
    expect('S');
    size_t rows = number();
    expect('x');
    size_t cols = number();
    std::vector<std::string> fields;
    while (peek() == '\'') {
      ++pos_;
      size_t end = s_.find('\'', pos_);
      fields.push_back(s_.substr(pos_, end - pos_));
      pos_ = end + 1;
      if (peek() == ',') ++pos_;
    }
    // The pointers lead into fields, which must not grow or change until the struct has been
    // created.
    std::vector<const char *> names;
    for (auto &f : fields) names.push_back(f.c_str());
    mxArray *a = mxCreateStructMatrix(rows, cols, static_cast<int>(names.size()), names.data());
    expect('{');
    for (size_t e = 0; e < rows * cols; ++e) {
      expect('{');
      int f = 0;
      while (peek() != '}') {
        mxSetFieldByNumber(a, e, f++, value());
        expect(',');
      }
      for (; f < static_cast<int>(fields.size()); ++f)
        mxSetFieldByNumber(a, e, f, mxCreateDoubleMatrix(0, 0, mxREAL));
      expect('}');
      if (peek() == ',') ++pos_;
    }
    expect('}');
    return a;
  }

 private:
  // The NUL given at the end of the input stops the digit loop and makes expect fail there instead
  // of reading past the string.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void expect(char c) {
    if (peek() != c) mexErrMsgTxt("sf: malformed descriptor");
    ++pos_;
  }
  size_t number() {
    size_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) v = v * 10 + (s_[pos_++] - '0');
    return v;
  }
  mxArray *value() {
    if (peek() == 'M') {
      ++pos_;
      expect('[');
      size_t end = s_.find(']', pos_);
      double v = std::stod(s_.substr(pos_, end - pos_));
      pos_ = end + 1;
      return mxCreateDoubleScalar(v);
    }
    expect('T');
    expect('"');
    size_t end = s_.find('"', pos_);
    std::string t = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return mxCreateString(t.c_str());
  }
  std::string s_;
  size_t pos_ = 0;
};

void sfprivate(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[]) {
  std::string cmd = nrhs > 0 ? text(prhs[0]) : "";
  // Recorded before the command is examined, so refused calls are listed as well.
  g_env->sfprivate_calls.push_back(cmd);
  double handle = nrhs > 1 ? mxGetScalar(prhs[1]) : 0.0;
  if (cmd == "get_machine_and_chart_file_number") {
    auto it = g_env->blocks.find(handle);
    if (it == g_env->blocks.end()) mexErrMsgTxt("sfprivate: unknown block");
    plhs[0] = mxCreateString(it->second.machine.c_str());
    if (nlhs > 1) plhs[1] = mxCreateDoubleScalar(it->second.chart);
  } else if (cmd == "chart_simctx_raw2high" && nrhs == 4) {
    const char *names[] = {"chartChecksum", "values"};
    mxArray *high = mxCreateStructMatrix(1, 1, 2, names);
    // The struct takes ownership of what is put in its fields, so it gets copies and the arguments
    // stay with the caller.
    mxSetFieldByNumber(high, 0, 0, mxDuplicateArray(mxGetField(prhs[3], 0, "chartChecksum")));
    mxSetFieldByNumber(high, 0, 1, mxDuplicateArray(prhs[2]));
    plhs[0] = high;
  } else if (cmd == "chart_simctx_high2raw" && nrhs == 4) {
    const mxArray *high = prhs[2];
    if (!mxIsStruct(high) || !mxGetField(high, 0, "values") ||
        !mxGetField(high, 0, "chartChecksum"))
      mexErrMsgTxt("sfprivate: not a chart simulation state");
    if (doubles(mxGetField(high, 0, "chartChecksum")) !=
        doubles(mxGetField(prhs[3], 0, "chartChecksum")))
      mexErrMsgTxt("sfprivate: the simulation state belongs to another chart");
    plhs[0] = mxDuplicateArray(mxGetField(high, 0, "values"));
  } else {
    mexErrMsgTxt("sfprivate: unexpected call");
  }
}

void sf(int, mxArray *plhs[], int nrhs, mxArray *prhs[]) {
  if (g_env->decode_fails) mexErrMsgTxt("sf: decoding is switched off");
  if (nrhs != 2 || text(prhs[0]) != "mxDecode") mexErrMsgTxt("sf: unexpected call");
  plhs[0] = Decoder(text(prhs[1])).decode();
}

void warning(int, mxArray *[], int nrhs, mxArray *prhs[]) {
  Environment::Warning w;
  w.id = nrhs > 0 ? text(prhs[0]) : "";
  w.message = nrhs > 1 ? text(prhs[1]) : "";
  w.trace_position = sfrt_standin::trace().size();
  w.v_s_shown = sfrt_standin::view_symbol("v_s");
  // Stays NaN when no chart 3 block has a second output port; with several such blocks the last in
  // handle order wins.
  w.output_then = NAN;
  for (auto &entry : g_env->blocks)
    if (entry.second.chart == 3 && entry.second.output) w.output_then = *entry.second.output;
  // Stored before the error is raised, so a test still sees the warning when warning_fails is set.
  g_env->warnings.push_back(w);
  if (g_env->warning_fails) mexErrMsgTxt("Warning raised as error: Divide by zero.");
}

void record_generic(SimStruct *S, int code, int value, void *);
std::vector<Generic> *g_generic = nullptr;
void record_generic(SimStruct *S, int code, int value, void *) {
  g_generic->push_back({S, code, value});
}

}  // namespace

void Environment::install() {
  g_env = this;
  mxhost::define_function("sfprivate", sfprivate);
  mxhost::define_function("sf", sf);
  mxhost::define_function("warning", warning);
}

// All buffers are in place before their addresses are taken, and in and out must not grow
// afterwards, or the port records would dangle. The Block sits on the heap behind a unique_ptr, so
// its SimStruct stays put when blocks grows. Handles run 1.5, 2.5 and so on, and sfprivate looks
// blocks up by them.
Block &Simulator::add(const std::string &path, double chart, std::vector<int> in_widths,
                      std::vector<int> out_widths, const std::string &machine) {
  auto b = std::make_unique<Block>();
  b->path = path;
  for (int w : in_widths) b->in.emplace_back(w, 0.0);
  for (int w : out_widths) b->out.emplace_back(w, 0.0);
  for (size_t i = 0; i < in_widths.size(); ++i)
    b->in_ports.push_back({in_widths[i], b->in[i].data(), 0});
  for (size_t i = 0; i < out_widths.size(); ++i)
    b->out_ports.push_back({out_widths[i], b->out[i].data()});
  SimStruct &S = b->S;
  S.path = b->path.c_str();
  S.blockHandle = next_handle_;
  next_handle_ += 1.0;
  S.mdlInfo = &info;
  S.numInputPorts = static_cast<int>(b->in_ports.size());
  S.inputPorts = b->in_ports.data();
  S.numOutputPorts = static_cast<int>(b->out_ports.size());
  S.outputPorts = b->out_ports.data();
  S.numSampleTimes = 1;
  S.sampleTimes = &b->sample_time;
  S.numRtp = 0;
  S.dlgAttribs = b->dlg_attribs.data();
  S.sizes.simStateCompliance = 3;
  env_.blocks[S.blockHandle] = {machine, chart, out_widths.size() > 1 ? b->out[1].data() : nullptr};
  g_generic = &generic_calls;
  info.genericFcn = record_generic;
  blocks.push_back(std::move(b));
  return *blocks.back();
}

// A flag call passes nlhs -1, the SimStruct cast into plhs[1], the flag in prhs[3] and a state, if
// given, in prhs[4]. With a negative nlhs mxhost::call handles one output slot, so its clean-up
// never takes the SimStruct for an array. An array left in plhs[0] goes to the caller, who must
// destroy it, or is destroyed here.
mxhost::CallResult Simulator::send(Block &b, int flag, const mxArray *state, mxArray **state_out) {
  mxArray *flag_array = mxCreateDoubleScalar(flag);
  mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&b.S)};
  const mxArray *prhs[5] = {nullptr, nullptr, nullptr, flag_array, state};
  mxhost::CallResult r = mxhost::call(mexFunction, -1, plhs, state ? 5 : 4, prhs);
  mxDestroyArray(flag_array);
  if (state_out)
    *state_out = plhs[0];
  else if (plhs[0])
    mxDestroyArray(plhs[0]);
  return r;
}

// A raised MATLAB error is looked at before the block's own error status. Only the first error is
// kept, so a later failure during terminate does not hide the cause.
bool Simulator::check(Block &b, const mxhost::CallResult &r) {
  if (!r.ok) {
    if (error_.empty()) error_ = r.error;
    return false;
  }
  if (ssGetErrorStatus(&b.S)) {
    if (error_.empty()) error_ = ssGetErrorStatus(&b.S);
    return false;
  }
  return true;
}

bool Simulator::start() {
  info.t = 0.0;
  info.simTimeStep = MAJOR_TIME_STEP;
  // All blocks finish one flag before any gets the next, so no block is started before every block
  // has set its work widths.
  for (int flag : {SS_CALL_SET_WORK_WIDTHS, SS_CALL_START, SS_CALL_INITIALIZE_CONDITIONS})
    for (auto &b : blocks)
      if (!check(*b, send(*b, flag))) return false;
  return true;
}

bool Simulator::outputs(double t, bool major) {
  info.t = t;
  info.simTimeStep = major ? MAJOR_TIME_STEP : MINOR_TIME_STEP;
  for (auto &b : blocks)
    if (!check(*b, send(*b, SS_CALL_OUTPUTS))) return false;
  // Set after the loop, so during a major step the blocks still see the time of the previous major
  // step.
  if (major) info.timeOfLastOutput = t;
  return true;
}

// For example, run(2, 0.1, 0.3) makes a major call at 0.3 and minor calls at 0.35 and 0.4, then a
// major call at 0.4 and minor ones at 0.45 and 0.5. Times come from k * h, so rounding does not
// build up from step to step.
bool Simulator::run(int n, double h, double t0) {
  for (int k = 0; k < n; ++k) {
    double t = t0 + k * h;
    if (!outputs(t, true) || !outputs(t + h / 2, false) || !outputs(t + h, false)) return false;
  }
  info.simTimeStep = MAJOR_TIME_STEP;
  return true;
}

void Simulator::terminate() {
  // Goes on after a failure so that each block gets its terminate call.
  for (auto &b : blocks) check(*b, send(*b, SS_CALL_TERMINATE));
}

bool Simulator::simulate(int n, double h) {
  bool ok = start() && run(n, h);
  terminate();
  return ok;
}

// nlhs must not exceed the four slots of plhs. The inputs are made outside the MEX call, so its
// sweep leaves them alone and they are destroyed here; plhs[0] passes to the Answer.
Answer command(const std::vector<Arg> &args, int nlhs) {
  std::vector<mxArray *> in;
  for (const Arg &a : args)
    in.push_back(a.is_text ? char_row(a.text) : mxCreateDoubleScalar(a.number));
  std::vector<const mxArray *> prhs(in.begin(), in.end());
  mxArray *plhs[4] = {nullptr, nullptr, nullptr, nullptr};
  Answer ans;
  ans.result = mxhost::call(mexFunction, nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
  ans.collected = mxhost::collected_in_last_call();
  ans.value = plhs[0];
  for (mxArray *a : in) mxDestroyArray(a);
  return ans;
}

std::vector<double> doubles(const mxArray *a) {
  std::vector<double> v;
  if (!a) return v;
  size_t n = mxGetNumberOfElements(a);
  if (mxIsDouble(a)) {
    const double *p = mxGetPr(a);
    v.assign(p, p + n);
  } else if (mxIsUint32(a)) {
    const uint32_t *p = static_cast<const uint32_t *>(mxGetData(a));
    v.assign(p, p + n);
  } else if (mxIsUint8(a)) {
    const uint8_t *p = static_cast<const uint8_t *>(mxGetData(a));
    v.assign(p, p + n);
  }
  return v;
}

std::vector<size_t> dims(const mxArray *a) {
  const mwSize *d = mxGetDimensions(a);
  return std::vector<size_t>(d, d + mxGetNumberOfDimensions(a));
}

std::vector<std::string> field_names(const mxArray *a) {
  std::vector<std::string> v;
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) v.push_back(mxGetFieldNameByNumber(a, f));
  return v;
}

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SfunTest::SfunTest() {
  mxhost::reset();
  sfrt_standin::reset();
  // These variables are globals that outlive a test, so they are put back by hand.
  machine_event = 0;
  machine_time = 0.0;
  machine_number = 0;
  initializer_pending = 1;
  terminator_pending = 0;
  env.install();
}

SfunTest::~SfunTest() {
  /* Simulink terminates every block it has set up. */
  for (auto &b : sim.blocks)
    if (b->S.modelMethods.mdlTerminate) sim.send(*b, SS_CALL_TERMINATE);
  sim.blocks.clear();
  mxhost::reset();
}

std::vector<std::string> SfunTest::trace_of(const std::vector<std::string> &prefixes) const {
  std::vector<std::string> out;
  for (const std::string &e : sfrt_standin::trace())
    for (const std::string &p : prefixes)
      if (e.compare(0, p.size(), p) == 0) {
        out.push_back(e);
        // Leaving the inner loop keeps an entry that matches two prefixes from being listed twice.
        break;
      }
  return out;
}

}  // namespace sfun_test
