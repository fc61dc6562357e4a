/* Chart 3: path speed, divide-by-zero warning, view function and the
   resolved-functions table. */
#include <cmath>
#include <limits>

#include "sfun_harness.h"

namespace sfun_test {
namespace {

using Lines = std::vector<std::string>;

// NaN compares unequal even to itself, so rows that expect nan_ are checked with std::isnan and
// not by value.
const double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// The fixture starts one path speed block. A test fills the inputs with set(), runs step() and
// reads b->y(). Outputs and recorded warnings persist between steps, so one step can be compared
// with the one before it.
class PathSpeedTest : public SfunTest {
 protected:
  void SetUp() override {
    // The fixture keeps only a pointer to a block held by sim, so it must neither delete b nor use
    // it once sim is gone.
    b = &sim.add_path_speed("Taluvo/Path speed");
    b->sample_time = 0.1;  // one step per major time step
    ASSERT_TRUE(sim.start()) << sim.error();
  }
  // This only fills the input buffers; the output stays as it was until the next step. Port 0
  // takes the three elements x, y and z, while U_d and theta are scalars on ports 1 and 2.
  void set(double x, double y, double z, double U_d, double theta) {
    b->u(0, 0) = x;
    b->u(0, 1) = y;
    b->u(0, 2) = z;
    b->u(1) = U_d;
    b->u(2) = theta;
  }
  /* One major step at t; false on a simulation error. */
  bool step(double t = 0.0) { return sim.outputs(t, true); }
  Block *b = nullptr;
};

// The expected speed is U_d divided by the root of x*x + y*y. For x = 3, y = 4 and U_d = 10 the
// root is 5 and the speed 2. The first two rows differ only in z and theta and expect the same
// speed, so neither may influence the result.
TEST_F(PathSpeedTest, SpeedForTheTableOfCases) {
  // 1e-400 lies far below the smallest positive double, about 4.9e-324. The inputs are nonzero,
  // yet the root is zero and the warning must come.
  const double tiny = 1e-200;  // its square underflows to zero
  struct Case {
    double x, y, z, U_d, theta;
    double v_s;
    bool warning;
  };
  // The warning follows the root and not the quotient: 0/0 and NaN/0 warn, while inf/inf gives NaN
  // silently. At the other end, 1e300 squared overflows to infinity, so 1 divided by the root is 0
  // with no warning.
  const std::vector<Case> cases = {
      {3, 4, 7, 10, 1, 2.0, false},        {3, 4, -100, 10, 55, 2.0, false},
      {3, 4, 7, -10, 1, -2.0, false},      {0, 0, 1, 0.5, 0, inf, true},
      {0, 0, 1, -0.5, 0, -inf, true},      {0, 0, 1, 0.0, 0, nan_, true},
      {-0.0, -0.0, 0, 0.5, 0, inf, true},  {-0.0, -0.0, 0, -0.5, 0, -inf, true},
      {tiny, -tiny, 0, 0.5, 0, inf, true}, {tiny, tiny, 0, 0.0, 0, nan_, true},
      {nan_, 4, 0, 1, 0, nan_, false},     {3, nan_, 0, 1, 0, nan_, false},
      {inf, 4, 0, 1, 0, 0.0, false},       {3, -inf, 0, -1, 0, -0.0, false},
      {inf, 4, 0, inf, 0, nan_, false},    {0, 0, 0, nan_, 0, nan_, true},
      {1e300, 1e300, 0, 1, 0, 0.0, false}, {-6, 8, 0, 5, 0, 0.5, false},
  };
  // Time moves on by the block's sample time of 0.1 after each case, so each row gets a major step
  // of its own.
  double t = 0.0;
  for (const Case &c : cases) {
    set(c.x, c.y, c.z, c.U_d, c.theta);
    // Warnings pile up in env over the whole table, so a row is judged by the growth of the list
    // and not by its length.
    size_t before = env.warnings.size();
    ASSERT_TRUE(step(t)) << sim.error();
    t += 0.1;
    // A NaN result may carry any sign or payload, so only its kind is checked. The other results
    // are compared bit by bit, because == would accept 0.0 where the row with x = 3, y = -inf and
    // U_d = -1 expects -0.0.
    if (std::isnan(c.v_s))
      EXPECT_TRUE(std::isnan(b->y())) << c.x << "," << c.y << " / " << c.U_d;
    else
      EXPECT_TRUE(same_bits(b->y(), c.v_s))
          << c.x << "," << c.y << " / " << c.U_d << " gave " << b->y();
    EXPECT_EQ(env.warnings.size() - before, c.warning ? 1u : 0u) << c.x << "," << c.y;
  }
}

TEST_F(PathSpeedTest, TheWarningComesOncePerZeroRootStepBeforeTheDivision) {
  set(3, 4, 0, 10, 0);
  // This step leaves 2.0 in the output. The checks below need that known old value to tell whether
  // the warning came before or after the new result was stored.
  ASSERT_TRUE(step(0.0));
  ASSERT_EQ(b->y(), 2.0);
  set(0, 0, 1, 0.5, 0);
  // Dropping the first step's entries makes the search below start with a step whose root is zero.
  sfrt_standin::trace().clear();
  ASSERT_TRUE(sim.run(3, 0.1, 0.1)) << sim.error();
  ASSERT_EQ(env.warnings.size(), 3u) << "one per step, none in the minor steps";
  for (const Environment::Warning &w : env.warnings) {
    EXPECT_EQ(w.id, "MATLAB:divideByZero");
    EXPECT_EQ(w.message, "Divide by zero.");
  }
  const Environment::Warning &first = env.warnings[0];
  EXPECT_EQ(first.output_then, 2.0) << "the output still holds the previous step's value";
  EXPECT_EQ(first.v_s_shown, (std::vector<double>{0.0})) << "v_s not yet divided";
  // Once the warnings have returned, the division still takes place: 0.5 / 0 gives infinity.
  EXPECT_EQ(b->y(), inf);

  /* In the trace: after line 7, before line -7. */
  const Lines &t = sfrt_standin::trace();
  // The search ends at the first closing line, so only the first of the three steps is examined.
  // Index 0 also means not found: if the warning call or the closing line is missing, one of the
  // two order checks below fails.
  size_t line7 = 0, call = 0, end = 0;
  for (size_t i = 0; i < t.size() && !end; ++i) {
    // Comparing the result of find with 0 asks for a match at the start of the entry. The time
    // that follows the line number is left out of the pattern.
    if (t[i].find("dbg_script_line(1, 103, 0, 0, 255, 7,") == 0) line7 = i;
    if (t[i].find("mex_call_matlab_tagged(\"c3_warn_divide_by_zero\", \"warning\", 0, 2)") == 0)
      call = i;
    if (t[i].find("dbg_script_line(1, 103, 0, 0, 255, -7,") == 0) end = i;
  }
  EXPECT_LT(line7, call);
  EXPECT_LT(call, end);
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
}

TEST_F(PathSpeedTest, AFailingWarningEndsTheStepWithTheOutputUnchanged) {
  set(3, 4, 0, 10, 0);
  ASSERT_TRUE(step(0.0));
  // From here on the environment turns the warning into an error, so control leaves the step in
  // the middle of the script, before the division.
  env.warning_fails = true;
  set(0, 0, 0, 1, 0);
  // A marker value set before the step. Finding it again afterwards shows that the failing path
  // also puts the event back.
  machine_event = 7;
  sfrt_standin::trace().clear();
  EXPECT_FALSE(step(0.1));
  EXPECT_EQ(sim.error(), "Warning raised as error: Divide by zero.");
  // With U_d = 1 and a zero root, a completed step would have stored infinity. The 2.0 of the step
  // before must remain.
  EXPECT_EQ(b->y(), 2.0);
  EXPECT_EQ(machine_event, 7) << "the saved event is restored";
  EXPECT_TRUE(sfrt_standin::scopes().empty()) << "the debugger scope is closed";
  // The warning is recorded although it fails, and it is not raised a second time while the step
  // is abandoned.
  EXPECT_EQ(env.warnings.size(), 1u);
  // These three hooks belong to the end of a normal step, as the full trace in the next test
  // shows. None may appear once the warning has failed.
  EXPECT_TRUE(trace_of({"dbg_chart_call_event(1, 103, 0, 1, 1, 999", "dbg_check_state_consistency",
                        "dbg_script_line(1, 103, 0, 0, 255, -7"})
                  .empty());
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
  // The failing path must free its own temporary arrays and not leave them to be collected when
  // the call ends.
  EXPECT_EQ(mxhost::collected_in_last_call(), 0u);
}

TEST_F(PathSpeedTest, HooksOfOneStepInOrder) {
  set(3, 4, 7, 10, 1);
  // An old output value that the step does not produce itself. It shows up in the trace as data
  // item 3, which proves that the hook reports the output before it is computed.
  b->y_buffer() = 0.25;
  sfrt_standin::trace().clear();
  // The time is set by hand and flag 104 is sent directly, so the trace holds the hooks of this
  // one call. With 17 significant digits 0.3 prints as 0.29999999999999999.
  sim.info.t = 0.3;
  ASSERT_TRUE(sim.send(*b, 104).ok);
  EXPECT_EQ(sfrt_standin::trace(),
            (Lines{
                "dbg_chart_call_event(1, 103, 0, 1, 1, 0, 2, 255, 0, 0, 0.29999999999999999, 1)",
                "cov_track_data_value(1, 103, 0, 0, 3)",
                "cov_track_data_value(1, 103, 0, 0, 4)",
                "cov_track_data_value(1, 103, 0, 0, 7)",
                "cov_track_data_value(1, 103, 0, 1, 10)",
                "cov_track_data_value(1, 103, 0, 2, 1)",
                "cov_track_data_value(1, 103, 0, 3, 0.25)",
                "dbg_chart_call_event(1, 103, 0, 1, 1, 3, 2, 255, 0, 0, 0.29999999999999999, 1)",
                "dbg_push_symbol_scope(8, 0)",
                "dbg_add_symbol(\"nargout\")",
                "dbg_add_symbol(\"nargin\")",
                "dbg_add_symbol(\"y_d_theta\")",
                "dbg_add_symbol(\"x_d_theta\")",
                "dbg_add_symbol(\"v_s\")",
                "dbg_add_symbol(\"theta\")",
                "dbg_add_symbol(\"U_d\")",
                "dbg_add_symbol(\"eta_d_theta\")",
                "cov_script_probe(1, 103, 0, 0, 0, 0, 0)",
                "dbg_script_line(1, 103, 0, 0, 255, 4, 0.29999999999999999, 0)",
                "dbg_script_line(1, 103, 0, 0, 255, 5, 0.29999999999999999, 0)",
                "dbg_script_line(1, 103, 0, 0, 255, 7, 0.29999999999999999, 0)",
                "dbg_script_line(1, 103, 0, 0, 255, -7, 0.29999999999999999, 0)",
                "dbg_pop_symbol_scope()",
                "dbg_chart_call_event(1, 103, 0, 1, 1, 999, 2, 255, 0, 0, 0.29999999999999999, 1)",
                "dbg_check_state_consistency(1, 103, 0)",
            }));
  EXPECT_EQ(b->y(), 2.0);
}

TEST_F(PathSpeedTest, ViewFunctionsShowCopiesOfTheInputs) {
  set(1.5, -2.5, 3.5, 4.0, 0.0);
  // The items keep their registration order: eta_d_theta, U_d, theta and v_s.
  const auto &items = sfrt_standin::data_items();
  ASSERT_EQ(items.size(), 4u);
  ASSERT_NE(items[0].view, nullptr);
  mxArray *v = nullptr;
  // The view function runs inside a simulated MEX call while its result is read outside. The array
  // must therefore be made persistent, or it would be collected when the call ends.
  ASSERT_TRUE(mxhost::run([&] { v = items[0].view(0, const_cast<void *>(items[0].address)); }).ok);
  ASSERT_NE(v, nullptr) << "kept across MEX calls";
  EXPECT_TRUE(mxIsDouble(v));
  EXPECT_EQ(mxGetNumberOfElements(v), 3u);
  EXPECT_EQ(doubles(v), (std::vector<double>{1.5, -2.5, 3.5}));
  b->u(0, 0) = 9.0;
  EXPECT_EQ(doubles(v)[0], 1.5) << "a copy, not a view of the port";
  // The view function hands the array over, so its caller has to destroy it.
  mxDestroyArray(v);

  mxArray *s = nullptr;
  // U_d is a scalar, so its view holds one element where the first one held three.
  ASSERT_TRUE(mxhost::run([&] { s = items[1].view(0, const_cast<void *>(items[1].address)); }).ok);
  EXPECT_EQ(doubles(s), (std::vector<double>{4.0}));
  mxDestroyArray(s);
  // theta and v_s are registered without a view function, so the pointer must be null and not lead
  // to a function that fails.
  EXPECT_EQ(items[2].view, nullptr);
  EXPECT_EQ(items[3].view, nullptr);
}

TEST_F(PathSpeedTest, ResolvedFunctionsTable) {
  Answer a = command({"get_eml_resolved_functions_info", "Taluvo", 3});
  ASSERT_TRUE(a.result.ok) << a.result.error;
  const mxArray *t = a.value;
  ASSERT_TRUE(mxIsStruct(t));
  EXPECT_EQ(dims(t), (std::vector<size_t>{36, 1}));
  EXPECT_EQ(field_names(t), (std::vector<std::string>{"context", "name", "dominantType", "resolved",
                                                      "fileLength", "fileTime1", "fileTime2"}));
  // Position matters: names[i] must match element i of the struct array. Failure messages print i
  // + 1, the row counted from one.
  const std::vector<std::string> names = {"mpower",
                                          "nargin",
                                          "gt",
                                          "isa",
                                          "isinteger",
                                          "isscalar",
                                          "ndims",
                                          "eq",
                                          "size",
                                          "power",
                                          "eml_scalar_eg",
                                          "false",
                                          "logical",
                                          "isstruct",
                                          "class",
                                          "cast",
                                          "ge",
                                          "ischar",
                                          "double",
                                          "plus",
                                          "isreal",
                                          "eml_scalexp_alloc",
                                          "minus",
                                          "not",
                                          "lt",
                                          "eml_scalar_floor",
                                          "ne",
                                          "eml_error",
                                          "strcmp",
                                          "sqrt",
                                          "eml_scalar_sqrt",
                                          "mrdivide",
                                          "rdivide",
                                          "isempty",
                                          "eml_warning",
                                          "eml_div"};
  const std::string lib = "[I]$matlabroot$/toolbox/eml/lib/matlab/";
  for (size_t i = 0; i < 36; ++i) {
    EXPECT_EQ(mxhost::text_of(mxGetField(t, i, "name")), names[i]) << i + 1;
    for (const char *f : {"context", "name", "dominantType", "resolved"}) {
      const mxArray *s = mxGetField(t, i, f);
      ASSERT_TRUE(mxIsChar(s));
      // Each text must be a single row of characters, as long as the text itself.
      EXPECT_EQ(dims(s), (std::vector<size_t>{1, mxhost::text_of(s).size()}));
    }
    std::string resolved = mxhost::text_of(mxGetField(t, i, "resolved"));
    std::vector<double> length = doubles(mxGetField(t, i, "fileLength"));
    std::vector<double> t1 = doubles(mxGetField(t, i, "fileTime1"));
    for (const char *f : {"fileLength", "fileTime1", "fileTime2"}) {
      EXPECT_TRUE(mxIsUint32(mxGetField(t, i, f)));
      EXPECT_EQ(dims(mxGetField(t, i, f)), (std::vector<size_t>{1, 1}));
    }
    EXPECT_EQ(doubles(mxGetField(t, i, "fileTime2")), (std::vector<double>{0}));
    // There are two kinds of row. A "[B]" entry is the prefix plus the function's own name and has
    // zero length and time; any other entry is a path below lib with a real length and time.
    if (resolved.rfind("[B]", 0) == 0) {
      EXPECT_EQ(resolved, "[B]" + names[i]);
      EXPECT_EQ(length[0], 0);
      EXPECT_EQ(t1[0], 0);
    } else {
      EXPECT_EQ(resolved.rfind(lib, 0), 0u) << resolved;
      EXPECT_GT(length[0], 0) << i + 1;
      EXPECT_GT(t1[0], 1e9) << i + 1;
    }
  }
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 0, "context")), "");
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 0, "dominantType")), "double");
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 0, "resolved")), lib + "ops/mpower.m");
  EXPECT_EQ(doubles(mxGetField(t, 0, "fileLength")), (std::vector<double>{3623}));
  EXPECT_EQ(doubles(mxGetField(t, 0, "fileTime1")), (std::vector<double>{1227613402}));
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 1, "dominantType")), "");
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 1, "context")), lib + "ops/mpower.m");
  // A context may name a function inside a file: here the file's path is followed by a slash and
  // any_enums.
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 11, "context")), lib + "eml/eml_scalar_eg.m/any_enums");
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 11, "resolved")), lib + "elmat/false.m");
  struct Fixed {
    // Rows count from one while mxGetField counts from zero, hence row - 1 below. Row 30 is sqrt,
    // which is names[29].
    size_t row;
    double length, time;
  };
  for (Fixed f :
       {Fixed{30, 572, 1203448046}, Fixed{32, 771, 1219752936}, Fixed{36, 4269, 1227613386}}) {
    EXPECT_EQ(doubles(mxGetField(t, f.row - 1, "fileLength")), (std::vector<double>{f.length}));
    EXPECT_EQ(doubles(mxGetField(t, f.row - 1, "fileTime1")), (std::vector<double>{f.time}));
  }
  for (size_t row : {1u, 30u, 32u})
    EXPECT_EQ(mxhost::text_of(mxGetField(t, row - 1, "context")), "");
  EXPECT_EQ(mxhost::text_of(mxGetField(t, 35, "context")), lib + "ops/rdivide.m");
  // Building the table must leave no array marked persistent.
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
}

}  // namespace
}  // namespace sfun_test
