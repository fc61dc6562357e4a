/* Chart scaffold: registration, start, initialise, work widths, parameters,
   simulation state, lifecycle guards. */
#include <cctype>

#include "sfun_harness.h"

namespace sfun_test {
namespace {

using Lines = std::vector<std::string>;

/* The entry with every pointer ("@0x...") shown as "@". */
std::string without_pointers(const std::string &s) {
  // The "@" is kept and the hexadecimal digits and "x" right after it are dropped: "@0x7f10, 1"
  // becomes "@, 1". The scan stops at the first other character, such as the comma, so text that
  // directly follows an address must not begin with such a character.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '@')
      while (i + 1 < s.size() &&
             (std::isxdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == 'x'))
        ++i;
  }
  return out;
}

// These are matched as prefixes, so "dbg_register_chart" also selects dbg_register_chart_instance.
// Hooks of a running step, such as dbg_chart_call_event and cov_track_data_value, are not
// selected.
const Lines registration_prefixes = {
    "dbg_register_chart",   "dbg_set_chart", "dbg_register_data", "dbg_set_state",
    "dbg_set_data_address", "dbg_clear",     "cov_init",          "cov_set"};

// The result is null while a block has no chart, for instance after a refused start, so a test
// must check it before use.
chart_info *info_of(Block &b) { return static_cast<chart_info *>(ssGetUserData(&b.S)); }

// The fixture adds only save() to the common harness. The simulation state tests derive from it
// and so share that helper.
class ScaffoldTest : public SfunTest {
 protected:
  // Flag 144 returns the state through the last argument, and the caller must destroy it. If the
  // call fails, the test is marked as failed but the pointer is still returned, possibly null.
  mxArray *save(Block &b) {
    mxArray *st = nullptr;
    mxhost::CallResult r = sim.send(b, 144, nullptr, &st);
    EXPECT_TRUE(r.ok) << r.error;
    return st;
  }
};

// Flags 111, 117 and 102 are sent one at a time, so the state between start and initialisation can
// be examined.
TEST_F(ScaffoldTest, NullGuardRegistersAtStartAndClearsActivityAtInitialise) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.send(b, 111).ok);
  ASSERT_TRUE(sim.send(b, 117).ok);
  // The two data addresses are known, so they are compared exactly: input port 0 and output port
  // 1. The script's single if appears both in the counts of cov_init_script and in an entry of its
  // own.
  const Lines expected = {
      "dbg_register_chart_instance(1, 1, 1, 1, 2, 0, 0, 0, 0, 0, @, @, \"Taluvo/Null checker\", @)",
      "dbg_set_chart_option(1, 101, 1)",
      "dbg_set_chart_event_bounds(1, 101, 0, 0, 0)",
      "dbg_register_data(1, 101, 0, \"u\", 1, 1, 0, 0, 0, \"[]\", 0, 0, 0, 0, 1, 0, 0, \"view\")",
      "dbg_register_data(1, 101, 1, \"y\", 2, 0, 1, 0, 0, \"[]\", 0, 0, 0, 0, 1, 0, 0, \"no "
      "view\")",
      "dbg_set_state_info(1, 101, 0, 0, 2)",
      "dbg_set_chart_substates(1, 101, 0)",
      "dbg_set_chart_property(1, 101, 0)",
      "cov_init_chart(1, 101, 0, 0, 0, 0, 0)",
      "cov_init_state(1, 101, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
      "cov_init_transition(1, 101, 0, 0, 0, 0, 0, 0, 0)",
      "cov_init_script(1, 101, 0, 0, 1, 1, 0, 0, 0, 0, 0)",
      "cov_init_script_function(1, 101, 0, 0, 0, \"eML_blk_kernel\", 0, -1, 77)",
      "cov_init_script_if(1, 101, 0, 0, 0, 37, 46, 58, 77)",
      "cov_set_transition_counts(1, 101, 0, 0, 0, 0, 1, 0)",
      "cov_set_transition_maps(1, 101, 0, 0, \"none\", 0, \"none\", 1, \"none\", 0, \"none\")",
      "dbg_set_data_address(1, 101, 0, 0, " + sfrt_standin::ptr(b.in[0].data()) + ")",
      "dbg_set_data_address(1, 101, 0, 1, " + sfrt_standin::ptr(b.out[1].data()) + ")",
  };
  Lines got = trace_of(registration_prefixes);
  // Only the first entry holds addresses the test cannot predict, so only that one is masked
  // before the comparison.
  got[0] = without_pointers(got[0]);
  EXPECT_EQ(got, expected);

  chart_info *ci = info_of(b);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->is_eml_chart, 1u);
  EXPECT_EQ(ci->chart_instance, nullptr);
  // Start registers the chart but doesn't mark it as initialised; that is left to flag 102 below.
  EXPECT_EQ(ci->initialized, 0u);
  EXPECT_NE(ci->gateway, nullptr);
  EXPECT_NE(ci->initialize, nullptr);
  EXPECT_NE(ci->terminate, nullptr);
  EXPECT_NE(ci->enable, nullptr);
  EXPECT_NE(ci->disable, nullptr);
  EXPECT_NE(ci->get_sim_state, nullptr);
  EXPECT_NE(ci->sim_state_info, nullptr);
  EXPECT_NE(ci->set_sim_state, nullptr);
  EXPECT_NE(ci->write_rtw, nullptr);
  EXPECT_NE(ci->set_work_widths, nullptr);
  EXPECT_NE(ci->start, nullptr);
  // This chart has nothing to do at these entry points. They must be null, so that a caller can
  // tell an absent entry from one that does nothing.
  for (sf_chart_entry e : {ci->ext_mode_exec, ci->step_hook_before, ci->step_hook_minor_repeat,
                           ci->step_hook_after, ci->zero_crossings, ci->outputs, ci->derivatives})
    EXPECT_EQ(e, nullptr);
  // One start takes one lock on the MEX file.
  EXPECT_EQ(mxhost::lock_count(), 1);

  sfrt_standin::trace().clear();
  // The marker in the output and the time of 0.25 separate what initialisation must leave alone
  // from what it must take over.
  b.y_buffer() = 42.0;
  sim.info.t = 0.25;
  ASSERT_TRUE(sim.send(b, 102).ok);
  // Initialisation clears the activity and repeats none of the registration calls.
  EXPECT_EQ(trace_of(registration_prefixes), (Lines{"dbg_clear_instance_activity(1, 101, 0)"}));
  EXPECT_EQ(info_of(b)->initialized, 1u);
  EXPECT_EQ(machine_time, 0.25);
  EXPECT_EQ(b.y(), 42.0) << "initialisation leaves the output alone";
}

// The same start sequence as for the null guard, for a chart with three inputs and no branch in
// its script.
TEST_F(ScaffoldTest, PathSpeedRegistersFourDataItemsAndNoIf) {
  Block &b = sim.add_path_speed("Taluvo/Path speed");
  ASSERT_TRUE(sim.send(b, 111).ok);
  ASSERT_TRUE(sim.send(b, 117).ok);
  // eta_d_theta is the one vector, shown by its dimension count of 1 and the size "[3]". The if
  // count in cov_init_script is 0, and so no cov_init_script_if entry follows. Inputs take the
  // addresses of ports 0 to 2, while v_s takes that of output port 1.
  const Lines expected = {
      "dbg_register_chart_instance(1, 3, 1, 1, 4, 0, 0, 0, 0, 0, @, @, \"Taluvo/Path speed\", @)",
      "dbg_set_chart_option(1, 103, 1)",
      "dbg_set_chart_event_bounds(1, 103, 0, 0, 0)",
      "dbg_register_data(1, 103, 0, \"eta_d_theta\", 1, 1, 0, 0, 1, \"[3]\", 0, 0, 0, 0, 1, 0, 0, "
      "\"view\")",
      "dbg_register_data(1, 103, 1, \"U_d\", 1, 1, 0, 0, 0, \"[]\", 0, 0, 0, 0, 1, 0, 0, \"view\")",
      "dbg_register_data(1, 103, 2, \"theta\", 1, 1, 0, 0, 0, \"[]\", 0, 0, 0, 0, 1, 0, 0, \"no "
      "view\")",
      "dbg_register_data(1, 103, 3, \"v_s\", 2, 0, 1, 0, 0, \"[]\", 0, 0, 0, 0, 1, 0, 0, \"no "
      "view\")",
      "dbg_set_state_info(1, 103, 0, 0, 2)",
      "dbg_set_chart_substates(1, 103, 0)",
      "dbg_set_chart_property(1, 103, 0)",
      "cov_init_chart(1, 103, 0, 0, 0, 0, 0)",
      "cov_init_state(1, 103, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
      "cov_init_transition(1, 103, 0, 0, 0, 0, 0, 0, 0)",
      "cov_init_script(1, 103, 0, 0, 1, 0, 0, 0, 0, 0, 0)",
      "cov_init_script_function(1, 103, 0, 0, 0, \"eML_blk_kernel\", 0, -1, 162)",
      "cov_set_transition_counts(1, 103, 0, 0, 0, 0, 1, 0)",
      "cov_set_transition_maps(1, 103, 0, 0, \"none\", 0, \"none\", 1, \"none\", 0, \"none\")",
      "dbg_set_data_address(1, 103, 0, 0, " + sfrt_standin::ptr(b.in[0].data()) + ")",
      "dbg_set_data_address(1, 103, 0, 1, " + sfrt_standin::ptr(b.in[1].data()) + ")",
      "dbg_set_data_address(1, 103, 0, 2, " + sfrt_standin::ptr(b.in[2].data()) + ")",
      "dbg_set_data_address(1, 103, 0, 3, " + sfrt_standin::ptr(b.out[1].data()) + ")",
  };
  Lines got = trace_of(registration_prefixes);
  got[0] = without_pointers(got[0]);
  EXPECT_EQ(got, expected);
}

// Only flag 111 is sent, so what is checked here is set before any chart is started.
TEST_F(ScaffoldTest, NormalWorkWidthsWriteTheCheckSumsOnly) {
  Block &b1 = sim.add_null_guard("Taluvo/Null checker", 1);
  Block &b3 = sim.add_path_speed("Taluvo/Path speed");
  ASSERT_TRUE(sim.send(b1, 111).ok);
  ASSERT_TRUE(sim.send(b3, 111).ok);
  // The four words differ between the two charts, so a swapped or shared check sum fails here.
  EXPECT_EQ(std::vector<uint32_t>(b1.S.sizes.checksums, b1.S.sizes.checksums + 4),
            (std::vector<uint32_t>{1240198045U, 1334959263U, 2540744648U, 3063018684U}));
  EXPECT_EQ(std::vector<uint32_t>(b3.S.sizes.checksums, b3.S.sizes.checksums + 4),
            (std::vector<uint32_t>{980175377U, 2073211142U, 2013107104U, 3613877107U}));
  for (Block *b : {&b1, &b3}) {
    EXPECT_EQ(b->S.modelMethods.mdlDerivatives, nullptr);
    EXPECT_TRUE(b->S.sizes.flags.explicitFCSSCtrl);
    EXPECT_FALSE(b->S.sizes.flags.rtwcg);
    EXPECT_FALSE(b->S.sizes.flags.hasSubFunctions);
    EXPECT_EQ(b->S.sizes.options, 0u);
  }
  // Outside code generation the optimisation settings are not even asked for, and nothing is
  // passed on to Simulink.
  EXPECT_TRUE(sim.generic_calls.empty());
  EXPECT_TRUE(trace_of({"sfrt_"}).empty());
}

TEST_F(ScaffoldTest, CodeGenerationWorkWidthsPassTheOptimisationAnswers) {
  // The answers must be in place before flag 111 is sent, because that call reads them and passes
  // them on.
  sfrt_standin::settings().code_generation = true;
  sfrt_standin::settings().inlinable = 1;
  sfrt_standin::settings().rtwcg = 3;
  sfrt_standin::settings().gateway_cannot_be_inlined_multiple_times = 1;
  Block &b = sim.add_path_speed("Taluvo/Path speed");
  ASSERT_TRUE(sim.send(b, 111).ok);
  std::vector<std::pair<int, int>> codes;
  // Each recorded call is reduced to its code and value, so that order and content can be compared
  // together.
  for (const Generic &g : sim.generic_calls) codes.push_back({g.code, g.value});
  EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{{31, 1}, {92, 1}, {93, 1}, {98, 1}}));
  // The order is part of the check: the chart is first asked whether it can be inlined, then come
  // the two queries, the marking of 3 inputs and 1 output, and the dwork registration.
  EXPECT_EQ(trace_of({"sfrt_"}),
            (Lines{"sfrt_chart_is_inlinable(\"Taluvo\", \"Taluvo\", 3)",
                   "sfrt_query_rtw_optimization_info(\"Taluvo\", \"Taluvo\", 3, \"RTWCG\")",
                   "sfrt_query_rtw_optimization_info(\"Taluvo\", \"Taluvo\", 3, "
                   "\"gatewayCannotBeInlinedMultipleTimes\")",
                   "sfrt_mark_expressionable_inputs(\"Taluvo\", \"Taluvo\", 3, 3)",
                   "sfrt_mark_reusable_outputs(\"Taluvo\", \"Taluvo\", 3, 1)",
                   "sfrt_register_dwork_info(\"Taluvo\", \"Taluvo\", 3)"}));
  for (const ssInputPort &p : b.in_ports) EXPECT_EQ(p.optimOpts, 1);
  // The answer was 3, yet the flag has to read as plain true.
  EXPECT_TRUE(b.S.sizes.flags.rtwcg);
  EXPECT_FALSE(b.S.sizes.flags.hasSubFunctions);
  EXPECT_EQ(b.S.sizes.options, 0x20000000U);

  // Only this answer changes for the second block. The chart then reports subfunctions and its
  // input port is no longer marked, the opposite of the block above.
  sfrt_standin::settings().inlinable = 0;
  Block &b1 = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.send(b1, 111).ok);
  EXPECT_TRUE(b1.S.sizes.flags.hasSubFunctions);
  EXPECT_EQ(b1.in_ports[0].optimOpts, 0);

  /* In code generation the RTW entry writes the chart type. */
  ASSERT_TRUE(sim.send(b1, 117).ok);
  ASSERT_TRUE(sim.send(b1, 119).ok);
  ASSERT_EQ(b1.S.rtwRecord.size(), 1u);
  EXPECT_EQ(b1.S.rtwRecord[0].name, "StateflowChartType");
  EXPECT_EQ(b1.S.rtwRecord[0].value, "Embedded MATLAB");
  EXPECT_EQ(trace_of({"sfrt_write_symbol_mapping"}),
            (Lines{"sfrt_write_symbol_mapping(\"Taluvo\", \"Taluvo\", 1)"}));
  // Terminating in code generation must free the dwork names, and do so once.
  ASSERT_TRUE(sim.send(b1, 107).ok);
  EXPECT_EQ(trace_of({"sfrt_free_dwork_names"}).size(), 1u);
}

// The counterpart of the code generation test: the same flag 119, with the setting left alone,
// adds no record.
TEST_F(ScaffoldTest, RtwOutsideCodeGenerationWritesNothing) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  ASSERT_TRUE(sim.send(b, 119).ok);
  EXPECT_TRUE(b.S.rtwRecord.empty());
}

TEST_F(ScaffoldTest, ProcessParametersAsksSimulinkForTunableParametersOnly) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  ASSERT_TRUE(sim.send(b, 118).ok);
  // With no run-time parameters there is nothing to ask for.
  EXPECT_TRUE(sim.generic_calls.empty());

  // The middle parameter has attribute 0 and is skipped. The two calls must therefore carry the
  // indices 0 and 2, not 0 and 1.
  b.dlg_attribs = {2U, 0U, 3U};
  // The pointer is taken after the vector is filled, since the assignment may move its storage.
  // The vector must not grow while the block uses the pointer.
  b.S.dlgAttribs = b.dlg_attribs.data();
  b.S.numRtp = 3;
  ASSERT_TRUE(sim.send(b, 118).ok);
  ASSERT_EQ(sim.generic_calls.size(), 2u);
  EXPECT_EQ(sim.generic_calls[0].code, 33);
  EXPECT_EQ(sim.generic_calls[0].value, 0);
  EXPECT_EQ(sim.generic_calls[1].value, 2);
}

TEST_F(ScaffoldTest, EnableAndDisableTakeTheTime) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  b.y_buffer() = 5.0;
  sim.info.t = 1.5;
  ASSERT_TRUE(sim.send(b, 139).ok);
  EXPECT_EQ(machine_time, 1.5);
  sim.info.t = 2.5;
  ASSERT_TRUE(sim.send(b, 140).ok);
  EXPECT_EQ(machine_time, 2.5);
  EXPECT_EQ(b.y(), 5.0);
}

/* ---- simulation state ---- */

class SimStateTest : public ScaffoldTest {
 protected:
  /* A state as the environment keeps it, around raw values. */
  mxArray *state_with(mxArray *values, const std::vector<double> &check_sum) {
    // The names fix the field numbers used below: 0 is the check sum and 1 the values.
    const char *names[] = {"chartChecksum", "values"};
    mxArray *high = mxCreateStructMatrix(1, 1, 2, names);
    mxArray *sum = mxCreateDoubleMatrix(1, 4, mxREAL);
    // The target has room for four numbers, so a longer check_sum would write past its end.
    std::copy(check_sum.begin(), check_sum.end(), mxGetPr(sum));
    mxSetFieldByNumber(high, 0, 0, sum);
    // The struct takes over values. Destroying the returned state frees them too, so the caller
    // must not destroy them separately.
    mxSetFieldByNumber(high, 0, 1, values);
    return high;
  }
  // The cell takes over both arrays. By the order used for the chart's state, the output value
  // comes first and the activity second.
  mxArray *pair(mxArray *a, mxArray *b) {
    mxArray *c = mxCreateCellMatrix(2, 1);
    mxSetCell(c, 0, a);
    mxSetCell(c, 1, b);
    return c;
  }
  // The activity is accepted only as uint8, so mxCreateDoubleScalar won't do for a valid state.
  mxArray *uint8_value(uint8_t v) {
    mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
    *static_cast<uint8_t *>(mxGetData(a)) = v;
    return a;
  }
  // These are the numbers chart 1 reports in its state description. A state built with others is
  // refused as belonging to another chart.
  const std::vector<double> chart1_sum = {2613904349, 4233552433, 2393170779, 1838337537};
};

TEST_F(SimStateTest, SaveThenRestoreRoundTrips) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  b.u() = 3.5;
  ASSERT_TRUE(sim.outputs(0.0, true));
  ASSERT_EQ(b.y(), 3.5);

  mxArray *st = save(b);
  ASSERT_NE(st, nullptr);
  // The values are a column of two cells: the output as a double and the activity as a uint8.
  const mxArray *values = mxGetField(st, 0, "values");
  ASSERT_TRUE(mxIsCell(values));
  EXPECT_EQ(dims(values), (std::vector<size_t>{2, 1}));
  EXPECT_TRUE(mxIsDouble(mxGetCell(values, 0)));
  EXPECT_EQ(doubles(mxGetCell(values, 0)), (std::vector<double>{3.5}));
  EXPECT_TRUE(mxIsUint8(mxGetCell(values, 1)));
  EXPECT_EQ(doubles(mxGetCell(values, 1)), (std::vector<double>{0}));
  EXPECT_EQ(doubles(mxGetField(st, 0, "chartChecksum")), chart1_sum);
  EXPECT_EQ(mxhost::persistent_arrays(), 0u) << "the raw state and its info are destroyed";

  // The output is moved away from the saved 3.5, or the restore below could pass without doing
  // anything.
  b.u() = -7.0;
  ASSERT_TRUE(sim.outputs(0.1, true));
  ASSERT_EQ(b.y(), -7.0);
  mxhost::CallResult r = sim.send(b, 145, st);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(b.y(), 3.5);
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
  EXPECT_EQ(mxhost::collected_in_last_call(), 0u);
  // Restoring only reads the state. It still belongs to the test, which destroys it after the
  // call.
  mxDestroyArray(st);

  // A state put together by hand, with a value the block never produced. It shows that the output
  // comes from the array passed in and not from something remembered at the save.
  mxArray *given = state_with(pair(mxCreateDoubleScalar(-2.25), uint8_value(0)), chart1_sum);
  ASSERT_TRUE(sim.send(b, 145, given).ok);
  EXPECT_EQ(b.y(), -2.25);
  mxDestroyArray(given);
  // The last helper called is the one that converts the environment's form of the state into the
  // raw one the chart reads.
  EXPECT_EQ(env.sfprivate_calls.back(), "chart_simctx_high2raw");
}

// The description of each chart is read directly through its chart_info, without saving or
// restoring a state.
TEST_F(SimStateTest, SimStateInfoDescribesTheChart) {
  struct Case {
    int chart;
    std::vector<double> sum;
    const char *output;
    const char *activity;
  };
  for (const Case &c :
       {Case{1, {2613904349, 4233552433, 2393170779, 1838337537}, "y", "is_active_c1_Taluvo"},
        Case{2, {2034503826, 1884590308, 2329934994, 1358147898}, "y", "is_active_c2_Taluvo"},
        Case{3, {2795379582, 3935561618, 63683262, 2169583684}, "v_s", "is_active_c3_Taluvo"}}) {
    // Charts 1 and 2 are both null guards and differ only in number. Chart 3 is the path speed
    // block, whose output is called v_s.
    Block &b = c.chart == 3 ? sim.add_path_speed("Taluvo/Path speed")
                            : sim.add_null_guard("Taluvo/Guard", c.chart);
    ASSERT_TRUE(sim.send(b, 111).ok);
    ASSERT_TRUE(sim.send(b, 117).ok);
    mxArray *info = nullptr;
    // The call creates arrays and so needs a simulated MEX call around it. The result is read
    // after that call has ended and must therefore be persistent.
    ASSERT_TRUE(mxhost::run([&] { info = info_of(b)->sim_state_info(); }).ok);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(field_names(info), (std::vector<std::string>{"chartChecksum", "varInfo"}));
    EXPECT_EQ(dims(mxGetField(info, 0, "chartChecksum")), (std::vector<size_t>{1, 4}));
    EXPECT_EQ(doubles(mxGetField(info, 0, "chartChecksum")), c.sum);
    const mxArray *var = mxGetField(info, 0, "varInfo");
    // The two elements stand in the same order as the saved values: first the output, then the
    // activity flag.
    EXPECT_EQ(dims(var), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(field_names(var), (std::vector<std::string>{"type", "srcId", "name", "auxInfo"}));
    EXPECT_EQ(doubles(mxGetField(var, 0, "type")), (std::vector<double>{1}));
    EXPECT_EQ(doubles(mxGetField(var, 0, "srcId")), (std::vector<double>{5}));
    EXPECT_EQ(mxhost::text_of(mxGetField(var, 0, "name")), c.output);
    EXPECT_TRUE(mxIsEmpty(mxGetField(var, 0, "auxInfo")));
    EXPECT_EQ(doubles(mxGetField(var, 1, "type")), (std::vector<double>{8}));
    EXPECT_EQ(doubles(mxGetField(var, 1, "srcId")), (std::vector<double>{0}));
    EXPECT_EQ(mxhost::text_of(mxGetField(var, 1, "name")), c.activity);
    mxDestroyArray(info);
    // The block is terminated before the next one is added, so that its chart doesn't stay live
    // through the rest of the loop.
    sim.send(b, 107);
  }
}

// The step leaves 4.0 in the output, a value that occurs in none of the refused states.
TEST_F(SimStateTest, MalformedStateIsRefusedWithNothingChanged) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  b.u() = 4.0;
  ASSERT_TRUE(sim.outputs(0.0, true));
  struct Case {
    mxArray *values;
    std::string error;
  };
  // The rows cover a wrong class, a wrong element count, a cell of three and a value that is no
  // cell. Rows three and four matter most: their 9.0 is a valid output and only the activity is
  // wrong. The output must stay 4.0 even then, so both values have to be checked before either is
  // written.
  const std::vector<Case> cases = {
      {pair(mxCreateString("abc"), uint8_value(1)),
       "Simulation state value 'y' must be a real double scalar."},
      {pair(mxCreateDoubleMatrix(1, 2, mxREAL), uint8_value(1)),
       "Simulation state value 'y' must be a real double scalar."},
      {pair(mxCreateDoubleScalar(9.0), mxCreateDoubleScalar(1.0)),
       "Simulation state value 'is_active_c1_Taluvo' must be a real uint8 scalar."},
      {pair(mxCreateDoubleScalar(9.0), mxCreateNumericMatrix(2, 1, mxUINT8_CLASS, mxREAL)),
       "Simulation state value 'is_active_c1_Taluvo' must be a real uint8 scalar."},
      {mxCreateCellMatrix(3, 1), "The simulation state must be a cell of two values."},
      {mxCreateDoubleScalar(9.0), "The simulation state must be a cell of two values."},
  };
  for (const Case &c : cases) {
    // The count is taken before state_with creates the struct and its check sum, so these must be
    // gone as well when it is compared.
    size_t live_before = mxhost::live_arrays() - 1;  // c.values goes with the state
    mxArray *given = state_with(c.values, chart1_sum);
    mxhost::CallResult r = sim.send(b, 145, given);
    mxDestroyArray(given);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(b.y(), 4.0) << "the output is not restored from a refused state";
    EXPECT_EQ(mxhost::persistent_arrays(), 0u);
    EXPECT_EQ(mxhost::collected_in_last_call(), 0u);
    EXPECT_EQ(mxhost::live_arrays(), live_before);
  }
  /* The activity survived too: a good state still restores both. */
  mxArray *st = save(b);
  // The first two rows offered an activity of 1. Reading 0 here shows that it was not taken over
  // from them.
  EXPECT_EQ(doubles(mxGetCell(mxGetField(st, 0, "values"), 1)), (std::vector<double>{0}));
  mxDestroyArray(st);

  // The values are well formed and only the check sum is foreign. The error comes from the
  // sfprivate helper, before the chart's own checks on the values.
  mxArray *other = state_with(pair(mxCreateDoubleScalar(1.0), uint8_value(0)), {1, 2, 3, 4});
  mxhost::CallResult r = sim.send(b, 145, other);
  mxDestroyArray(other);
  EXPECT_EQ(r.error, "sfprivate: the simulation state belongs to another chart");
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
}

// With decoding switched off, the save and the restore must both fail without leaving arrays
// behind or touching the output.
TEST_F(SimStateTest, AFailedDescriptionLeavesNoStateBehind) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  env.decode_fails = true;
  mxArray *st = nullptr;
  // The flag is sent directly because save() would count the expected failure as a test failure.
  mxhost::CallResult saved = sim.send(b, 144, nullptr, &st);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "sf: decoding is switched off");
  EXPECT_EQ(st, nullptr);
  mxArray *given = state_with(pair(mxCreateDoubleScalar(2.0), uint8_value(0)), chart1_sum);
  mxhost::CallResult restored = sim.send(b, 145, given);
  mxDestroyArray(given);
  EXPECT_FALSE(restored.ok);
  // No step has run, so the output is still 0.0 and not the 2.0 offered by the state.
  EXPECT_EQ(b.y(), 0.0);
  EXPECT_EQ(mxhost::persistent_arrays(), 0u) << "the raw state made for the save is destroyed";
}

TEST_F(SimStateTest, StateCallsNeedCompliance) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  // The block declares no compliance before it is started, so the save must not reach the chart.
  b.S.sizes.simStateCompliance = 0;
  ASSERT_TRUE(sim.start());
  mxArray *st = save(b);
  // An empty array and not a null pointer: the caller still gets something it can pass on and
  // destroy.
  EXPECT_TRUE(mxIsEmpty(st));
  mxDestroyArray(st);
  EXPECT_EQ(env.sfprivate_calls, (std::vector<std::string>(2, "get_machine_and_chart_file_number")))
      << "only the routing look-ups of 111 and 117";
}

/* ---- lifecycle guards ---- */

TEST_F(ScaffoldTest, MethodsBeforeStartAndAfterTerminateDoNothing) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  b.u() = 0.0;
  // A marker in the output. A step with the input 0 would replace it with 1, so an entry that
  // wrongly ran the chart would show.
  b.y_buffer() = 8.0;
  // Flag 111 only sets the work widths. No chart is attached, as 117 has not been sent.
  ASSERT_TRUE(sim.send(b, 111).ok);
  sfrt_standin::trace().clear();
  // Only flag 145 takes a state as its argument. A fresh array is made and destroyed in each pass,
  // whether it is used or not.
  for (int flag : {102, 104, 106, 108, 119, 134, 139, 140, 145, 107}) {
    mxArray *st = mxCreateDoubleScalar(1.0);
    mxhost::CallResult r = sim.send(b, flag, flag == 145 ? st : nullptr);
    mxDestroyArray(st);
    EXPECT_TRUE(r.ok) << flag << ": " << r.error;
  }
  // Flag 144 is checked apart from the loop because it has to return a value even when there is no
  // chart.
  mxArray *st = save(b);
  EXPECT_TRUE(mxIsEmpty(st));
  mxDestroyArray(st);
  EXPECT_EQ(b.y(), 8.0);
  EXPECT_TRUE(trace_of({"dbg_chart_call_event", "cov_"}).empty());

  /* A full simulation, then the same calls after its terminate. */
  b.S.errorStatus = nullptr;
  ASSERT_TRUE(sim.simulate(1, 0.1)) << sim.error();
  // The input is 0 and the guard puts 1 in its place. This also proves that the calls made too
  // early did not spoil the later start.
  EXPECT_EQ(b.y(), 1.0);
  b.y_buffer() = 8.0;
  sfrt_standin::trace().clear();
  // The list includes 107, so a second terminate must succeed and do nothing.
  for (int flag : {102, 104, 108, 134, 139, 140, 107}) EXPECT_TRUE(sim.send(b, flag).ok);
  EXPECT_EQ(b.y(), 8.0);
  EXPECT_TRUE(trace_of({"dbg_chart_call_event", "cov_"}).empty());
}

TEST_F(ScaffoldTest, ASecondLiveBlockOfTheSameChartIsRefused) {
  // Both blocks ask for chart 1, which can serve one running block at a time.
  Block &first = sim.add_null_guard("Taluvo/Null checker", 1);
  Block &second = sim.add_null_guard("Taluvo/Null checker copy", 1);
  EXPECT_FALSE(sim.start());
  EXPECT_EQ(sim.error(),
            "Block 'Taluvo/Null checker copy' cannot start: chart 1 of machine Taluvo already "
            "serves another "
            "running block.");
  // The refused block must not keep a chart_info, or its later calls would reach the chart of the
  // first block.
  EXPECT_EQ(ssGetUserData(&second.S), nullptr);
  EXPECT_NE(ssGetUserData(&first.S), nullptr);

  /* The first block keeps its data: its step still reads and writes its
     own ports. */
  first.u() = 6.0;
  // Different inputs show whose ports are used: an output of 9 would mean that the second block
  // had taken over the chart's data.
  second.u() = 9.0;
  ASSERT_TRUE(sim.send(first, 104).ok);
  EXPECT_EQ(first.y(), 6.0);
  EXPECT_EQ(second.y(), 0.0);

  /* After both terminate, the next simulation can start the second one. */
  sim.terminate();
  // Only the second block is left for the next run. The reference to it is used afterwards, so
  // removing the first block must not move it.
  sim.blocks.erase(sim.blocks.begin());
  sim.clear_error();
  // The error text left in the block is separate from the one held by sim, so both are cleared.
  second.S.errorStatus = nullptr;
  ASSERT_TRUE(sim.simulate(1, 0.1)) << sim.error();
  EXPECT_EQ(second.y(), 9.0);
}

TEST_F(ScaffoldTest, PortsTheStepWouldOverrunAreRefusedOnceAtStart) {
  // The path speed chart reads three elements from port 0, but here all three inputs have width 1.
  Block &narrow = sim.add("Taluvo/Path speed", 3, {1, 1, 1});
  // The last list gives the output widths. This block has output port 0 but not port 1, which the
  // chart writes to.
  Block &no_output = sim.add("Taluvo/Null checker", 1, {1}, {1});
  Block &no_input = sim.add("Taluvo/Null checker1", 2, {});
  // The start itself succeeds. The unusable ports are reported as printed messages and not as a
  // simulation error.
  ASSERT_TRUE(sim.start()) << sim.error();
  const std::string &shown = mxhost::printed();
  EXPECT_NE(
      shown.find(
          "Input port 0 of block 'Taluvo/Path speed' has width 1; the chart reads 3 elements."),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Block 'Taluvo/Null checker' has no output port 1"), std::string::npos);
  EXPECT_NE(shown.find("Invalid input port index 0 for block 'Taluvo/Null checker1'"),
            std::string::npos);
  // None of the three blocks may register an address, since the debugger would then read through
  // ports that don't fit.
  EXPECT_TRUE(trace_of({"dbg_set_data_address"}).empty());

  // Nonzero inputs, so that a step that ran by mistake would probably leave something other than 0
  // in the output.
  narrow.u(0) = 3.0;
  narrow.u(1) = 10.0;
  sfrt_standin::trace().clear();
  ASSERT_TRUE(sim.run(2, 0.1)) << sim.error();
  // Both steps run without error but leave the outputs untouched. For the block without port 1,
  // its only existing output is checked instead.
  EXPECT_EQ(narrow.y(), 0.0);
  EXPECT_EQ(no_output.out[0][0], 0.0);
  EXPECT_EQ(no_input.y(), 0.0);
  EXPECT_TRUE(trace_of({"dbg_chart_call_event", "cov_track"}).empty());
  mxArray *st = nullptr;
  // Saving the state must still succeed for a block whose step is switched off.
  ASSERT_TRUE(sim.send(narrow, 144, nullptr, &st).ok);
  mxDestroyArray(st);
}

}  // namespace
}  // namespace sfun_test
