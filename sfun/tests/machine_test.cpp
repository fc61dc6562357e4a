/* Machine level: command-line queries, method installation and routing,
   machine start and stop. */
#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "sfun_harness.h"

namespace sfun_test {
namespace {

using Sums = std::vector<double>;

// Held as doubles because the answers are double arrays; a double represents every 32-bit unsigned
// value exactly, so the comparisons can be exact.
const Sums overall = {769471202, 1154162354, 256231988, 4046688383};
const Sums zeros = {0, 0, 0, 0};
// The same four words as chart_check_sum in c1_chart, and chart2 likewise repeats those of
// c2_chart.
const Sums chart1 = {2613904349, 4233552433, 2393170779, 1838337537};
const Sums chart2 = {2034503826, 1884590308, 2329934994, 1358147898};
const Sums chart3 = {2795379582, 3935561618, 63683262, 2169583684};

// One command line and the four words it must answer with.
struct CheckSumCase {
  std::vector<Arg> args;
  Sums expected;
};

class MachineTest : public SfunTest {};

TEST_F(MachineTest, CheckSumsForEverySelector) {
  // A second argument that is a number, not a text, still gives the overall sums. Chart numbers
  // lose their fraction, so 2.9 means chart 2. Numbers that name no chart give zeros instead of an
  // error. 4294967297 is 2^32 + 1 and would turn into chart 1 if it were cut to 32 bits; NAN and
  // 1e300 have no integer value to convert to, so the range has to be checked before the
  // conversion.
  const std::vector<CheckSumCase> cases = {
      {{"sf_get_check_sum"}, overall},
      {{"sf_get_check_sum", 5.0}, overall},
      {{"sf_get_check_sum", "machine"}, {378707225, 1676225198, 2862020102, 3524890097}},
      {{"sf_get_check_sum", "exportedFcn"}, zeros},
      {{"sf_get_check_sum", "makefile"}, {86694780, 2926806650, 311493607, 2854056457}},
      {{"sf_get_check_sum", "target"}, {3901255494, 3502312195, 312011709, 2399046860}},
      {{"sf_get_check_sum", "chart", 1}, chart1},
      {{"sf_get_check_sum", "chart", 2}, chart2},
      {{"sf_get_check_sum", "chart", 3}, chart3},
      {{"sf_get_check_sum", "chart", 2.9}, chart2},
      {{"sf_get_check_sum", "chart", 0}, zeros},
      {{"sf_get_check_sum", "chart", 7}, zeros},
      {{"sf_get_check_sum", "chart", -1}, zeros},
      {{"sf_get_check_sum", "chart", NAN}, zeros},
      {{"sf_get_check_sum", "chart", 1e300}, zeros},
      {{"sf_get_check_sum", "chart", 4294967297.0}, zeros},
      {{"sf_get_check_sum", "chart", 2147483649.0}, zeros},
  };
  for (const CheckSumCase &c : cases) {
    Answer a = command(c.args);
    // Stops here on failure, since the checks below read the returned array.
    ASSERT_TRUE(a.result.ok) << a.result.error;
    ASSERT_NE(a.value, nullptr);
    EXPECT_TRUE(mxIsDouble(a.value));
    EXPECT_EQ(dims(a.value), (std::vector<size_t>{1, 4}));
    // The message shows the selector text when the call has one; the call with the command word
    // alone has no second argument to show.
    EXPECT_EQ(doubles(a.value), c.expected) << (c.args.size() > 1 ? c.args[1].text : "");
  }
}

TEST_F(MachineTest, UnclaimedCallsEndWithUnsuccessfulCommandAndLeaveNothing) {
  // Each call misses a valid command in one respect: no argument at all, a number as the command
  // word, a wrong spelling or case, a missing chart number, or an argument too many. The machine
  // name must match in case too, so "taluvo" is declined.
  const std::vector<std::vector<Arg>> cases = {
      {},
      {7.0},
      {"sf_get_check_sums"},
      {"sf_get_check_sum", "Machine"},
      {"sf_get_check_sum", "chart"},
      {"sf_get_check_sum", "chart", 1, 2},
      {"get_autoinheritance_info"},
      {"get_eml_resolved_functions_info", "Taluvo"},
      {"get_eml_resolved_functions_info", "taluvo", 1},
      {"get_eml_resolved_functions_info", 3.0, 1},
      {"sf_mex_unlocked"},
  };
  for (const auto &args : cases) {
    Answer a = command(args);
    EXPECT_FALSE(a.result.ok);
    EXPECT_EQ(a.result.error, "Unsuccessful command.");
    EXPECT_EQ(a.value, nullptr);
    // Both counts matter: the first covers this call, the second shows that the arrays of the
    // arguments and of earlier rounds are gone as well.
    EXPECT_EQ(a.collected, 0u) << "a declined handler left an array behind";
    EXPECT_EQ(mxhost::live_arrays(), 0u);
  }
}

TEST_F(MachineTest, AutoinheritanceAnswersByChartNumber) {
  // Chart 4 does not exist, yet the call succeeds and answers with an empty 0 by 0 double.
  Answer none = command({"get_autoinheritance_info", 4});
  ASSERT_TRUE(none.result.ok);
  EXPECT_TRUE(mxIsDouble(none.value));
  EXPECT_EQ(dims(none.value), (std::vector<size_t>{0, 0}));

  Answer c1 = command({"get_autoinheritance_info", 1});
  ASSERT_TRUE(c1.result.ok);
  EXPECT_EQ(field_names(c1.value),
            (std::vector<std::string>{"checksum", "inputs", "parameters", "outputs"}));
  const mxArray *sum = mxGetField(c1.value, 0, "checksum");
  // A column of four here, whereas sf_get_check_sum answers with a row of four.
  EXPECT_EQ(dims(sum), (std::vector<size_t>{4, 1}));
  EXPECT_EQ(doubles(sum), (Sums{2421801854, 978120398, 581187884, 386915400}));
  const mxArray *in = mxGetField(c1.value, 0, "inputs");
  EXPECT_EQ(dims(in), (std::vector<size_t>{1, 1}));
  EXPECT_EQ(field_names(in), (std::vector<std::string>{"size", "type", "complexity"}));
  // The size field holds the dimensions as data: {1, 1} is a scalar, and chart 3's {3, 1} below is
  // a column of three.
  EXPECT_EQ(doubles(mxGetField(in, 0, "size")), (Sums{1, 1}));
  const mxArray *type = mxGetField(in, 0, "type");
  EXPECT_EQ(field_names(type), (std::vector<std::string>{"base", "fixpt"}));
  EXPECT_EQ(doubles(mxGetField(type, 0, "base")), (Sums{10}));
  EXPECT_EQ(dims(mxGetField(type, 0, "fixpt")), (std::vector<size_t>{0, 0}));
  EXPECT_EQ(doubles(mxGetField(in, 0, "complexity")), (Sums{0}));
  EXPECT_EQ(dims(mxGetField(c1.value, 0, "parameters")), (std::vector<size_t>{0, 0}));
  EXPECT_EQ(doubles(mxGetField(mxGetField(c1.value, 0, "outputs"), 0, "size")), (Sums{1, 1}));

  Answer c3 = command({"get_autoinheritance_info", 3});
  ASSERT_TRUE(c3.result.ok);
  EXPECT_EQ(doubles(mxGetField(c3.value, 0, "checksum")),
            (Sums{1396530739, 2493948443, 851280406, 3564566884}));
  // One struct element per input, so the element index passed to mxGetField is the input's
  // position.
  const mxArray *in3 = mxGetField(c3.value, 0, "inputs");
  EXPECT_EQ(dims(in3), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(doubles(mxGetField(in3, 0, "size")), (Sums{3, 1}));
  EXPECT_EQ(doubles(mxGetField(in3, 1, "size")), (Sums{1, 1}));
  EXPECT_EQ(doubles(mxGetField(in3, 2, "size")), (Sums{1, 1}));
  EXPECT_EQ(dims(mxGetField(c3.value, 0, "outputs")), (std::vector<size_t>{1, 1}));

  // The fraction is dropped, so 2.5 asks for chart 2, whose autoinheritance sums are the same as
  // chart 1's.
  Answer c2 = command({"get_autoinheritance_info", 2.5});
  EXPECT_EQ(doubles(mxGetField(c2.value, 0, "checksum")),
            (Sums{2421801854, 978120398, 581187884, 386915400}));
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
}

TEST_F(MachineTest, ResolvedFunctionsOfTheNullGuards) {
  // Both charts are held to the single row that fill_null_guard_resolved_functions writes.
  for (int chart : {1, 2}) {
    Answer a = command({"get_eml_resolved_functions_info", "Taluvo", chart});
    ASSERT_TRUE(a.result.ok) << a.result.error;
    ASSERT_TRUE(mxIsStruct(a.value));
    EXPECT_EQ(dims(a.value), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(field_names(a.value),
              (std::vector<std::string>{"context", "name", "dominantType", "resolved", "fileLength",
                                        "fileTime1", "fileTime2"}));
    const mxArray *context = mxGetField(a.value, 0, "context");
    EXPECT_TRUE(mxIsChar(context));
    // The empty context string arrives as a 1 by 0 char array, not 0 by 0.
    EXPECT_EQ(dims(context), (std::vector<size_t>{1, 0}));
    EXPECT_EQ(mxhost::text_of(mxGetField(a.value, 0, "name")), "ne");
    EXPECT_EQ(mxhost::text_of(mxGetField(a.value, 0, "dominantType")), "double");
    EXPECT_EQ(mxhost::text_of(mxGetField(a.value, 0, "resolved")), "[B]ne");
    // The three numbers must come back as uint32 scalars, not as doubles.
    for (const char *f : {"fileLength", "fileTime1", "fileTime2"}) {
      EXPECT_TRUE(mxIsUint32(mxGetField(a.value, 0, f)));
      EXPECT_EQ(doubles(mxGetField(a.value, 0, f)), (Sums{0}));
    }
  }
  // An unknown chart number is answered with an empty array, as for autoinheritance, and is not an
  // error.
  Answer none = command({"get_eml_resolved_functions_info", "Taluvo", 5});
  ASSERT_TRUE(none.result.ok);
  EXPECT_EQ(dims(none.value), (std::vector<size_t>{0, 0}));
  EXPECT_EQ(mxhost::persistent_arrays(), 0u) << "the table made for the answer is destroyed";
}

TEST_F(MachineTest, UnlockClaimsTheCallLockedOrNot) {
  // Nothing is locked yet: the command must still be claimed, and the count must stay at 0.
  Answer first = command({"sf_mex_unlock"}, 0);
  EXPECT_TRUE(first.result.ok);
  EXPECT_EQ(mxhost::lock_count(), 0);
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  EXPECT_EQ(mxhost::lock_count(), 1);
  // mexLock calls add up, so this puts a second lock on top of the one taken at start. A single
  // command then has to bring the count down to 0, which one mexUnlock would not do.
  mxhost::run([] { mexLock(); });
  Answer second = command({"sf_mex_unlock"}, 0);
  EXPECT_TRUE(second.result.ok);
  EXPECT_EQ(mxhost::lock_count(), 0);
  (void)b;
}

/* A text is read as far as it fits the handler's buffer (one byte stays for
   the NUL) and compared up to its first NUL: a text longer than the buffer
   is answered when a NUL right after the word ends it, refused otherwise. */
TEST_F(MachineTest, CommandTextsAreReadAsFarAsTheyFitTheirBuffer) {
  using namespace std::string_literals;
  // Longer than the largest buffer under test, 128 bytes, so a word followed by this tail
  // overflows each of them.
  const std::string tail(200, 'j');
  const std::string resolved = "get_eml_resolved_functions_info";
  enum Verdict { refused, answered };
  // Verdict and expected sums for one call. check_sum stays empty for refused calls and for
  // answers that are not check sums.
  struct TextCase {
    std::vector<Arg> args;
    Verdict verdict;
    Sums check_sum;  // for answered check-sum calls
  };
  // The s suffix keeps the embedded NULs, which a plain literal would end at. With 20 bytes, 19
  // characters can be read: "sf_get_check_sum", the NUL and ten letters make 27, but the word ends
  // at its NUL within the part that is read, so the call is answered. "sf_get_check_sumjj" with
  // its NUL is exactly 19 and fits, but it is refused because the letters before the NUL do not
  // match.
  const std::vector<TextCase> cases = {
      /* command word, 20-byte buffer */
      {{"sf_get_check_sum\0jjjjjjjjjj"s}, answered, overall},
      {{"sf_get_check_sum\0j"s}, answered, overall},
      {{"sf_get_check_sumjj\0"s}, refused, {}},
      {{"sf_get_check_sum" + tail}, refused, {}},
      {{"sf_mex_unlock\0"s + tail}, answered, {}},
      {{"sf_mex_unlock" + tail}, refused, {}},
      /* selector, 20-byte buffer */
      {{"sf_get_check_sum", "machine\0"s + tail},
       answered,
       {378707225, 1676225198, 2862020102, 3524890097}},
      {{"sf_get_check_sum", "makefile\0j"s},
       answered,
       {86694780, 2926806650, 311493607, 2854056457}},
      {{"sf_get_check_sum", "chart\0"s + tail, 2}, answered, chart2},
      {{"sf_get_check_sum", "machine" + tail}, refused, {}},
      {{"sf_get_check_sum", "exportedFcnjjjjjjjjj\0"s}, refused, {}},
      /* command words of 32 and 64 bytes */
      {{"get_autoinheritance_info\0"s + tail, 1}, answered, {}},
      {{"get_autoinheritance_info" + tail, 1}, refused, {}},
      {{resolved + '\0' + tail, "Taluvo", 1}, answered, {}},
      {{resolved + tail, "Taluvo", 1}, refused, {}},
      /* machine name, 128-byte buffer */
      {{resolved, "Taluvo\0"s + tail, 1}, answered, {}},
      {{resolved, "Taluvo" + tail, 1}, refused, {}},
      {{resolved, "Taluvo\0x"s, 1}, answered, {}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const TextCase &c = cases[k];
    // The unlock command returns no array, so it is called with no output requested; the others
    // ask for one.
    const bool unlock = c.args[0].text.starts_with("sf_mex_unlock");
    Answer a = command(c.args, unlock ? 0 : 1);
    if (c.verdict == refused) {
      EXPECT_FALSE(a.result.ok) << "case " << k;
      EXPECT_EQ(a.result.error, "Unsuccessful command.") << "case " << k;
    } else {
      ASSERT_TRUE(a.result.ok) << "case " << k << ": " << a.result.error;
      if (!c.check_sum.empty()) {
        // An answer without expected sums is an autoinheritance or resolved-functions call, which
        // must return a struct; unlock has nothing to inspect.
        EXPECT_EQ(doubles(a.value), c.check_sum) << "case " << k;
      } else if (!unlock) {
        EXPECT_TRUE(mxIsStruct(a.value)) << "case " << k;
      }
    }
  }
  /* A character beyond one byte is no letter of a word, whatever its low
     byte: U+0173 does not read as 's'. */
  mxArray *wide = mxCreateString("sf_get_check_sum");
  // The low byte of 0x0173 is 0x73, the code of 's', so narrowing the character to a byte would
  // make the word match.
  mxGetChars(wide)[0] = 0x0173;
  const mxArray *prhs[1] = {wide};
  mxArray *plhs[1] = {nullptr};
  EXPECT_EQ(mxhost::call(mexFunction, 1, plhs, 1, prhs).error, "Unsuccessful command.");
  mxDestroyArray(wide);
  // The input was destroyed just before, so anything still alive would come from the declined
  // call.
  EXPECT_EQ(mxhost::live_arrays(), 0u);
}

/* The host keeps what the MEX file made persistent; every answer must
   therefore be an array the caller owns, with nothing left behind. */
TEST_F(MachineTest, AnswersLeaveNoArrayBehind) {
  // Unknown chart 9 is included because its empty answer is an array that the caller has to own
  // too.
  const std::vector<std::vector<Arg>> calls = {
      {"sf_get_check_sum", "chart", 3},
      {"get_autoinheritance_info", 1},
      {"get_autoinheritance_info", 3},
      {"get_autoinheritance_info", 9},
      {"get_eml_resolved_functions_info", "Taluvo", 2},
      {"get_eml_resolved_functions_info", "Taluvo", 3},
      {"get_eml_resolved_functions_info", "Taluvo", 9},
  };
  for (const auto &args : calls) {
    // Repeating the call shows an array that is kept from one call to the next, which a single
    // call might not reveal.
    for (int repeat = 0; repeat < 3; ++repeat) {
      Answer a = command(args);
      ASSERT_TRUE(a.result.ok) << a.result.error;
      ASSERT_NE(a.value, nullptr);
      EXPECT_EQ(mxhost::persistent_arrays(), 0u) << args[0].text << " " << args.back().number;
      // Counted while the answer is still in scope. After the loop the count must be 0, so the
      // answer of each round is released at the end of that round.
      EXPECT_EQ(mxhost::live_arrays(), 1u) << "only the answer lives";
    }
    EXPECT_EQ(mxhost::live_arrays(), 0u);
  }
}

TEST_F(MachineTest, DebuggerCommandsGoToTheDebugger) {
  Answer a = command({"sf_debug_api", "get_status"}, 0);
  EXPECT_TRUE(a.result.ok);
  // The recorded count of 2 includes the command word itself.
  EXPECT_EQ(trace_of({"handle_debug_api_command"}),
            (std::vector<std::string>{"handle_debug_api_command(\"get_status\", 2)"}));
}

TEST_F(MachineTest, FlagOneElevenInstallsTheThirteenMethodsOtherFlagsNever) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  // None of these flags may touch the method table, which is then compared byte for byte with a
  // zeroed one.
  for (int flag : {104, 102, 117, 107, 118, 139}) sim.send(b, flag);
  const ssModelMethods none{};
  EXPECT_EQ(std::memcmp(&b.S.modelMethods, &none, sizeof none), 0);

  ASSERT_TRUE(sim.send(b, 111).ok);
  // Ten of the thirteen methods sit in modelMethods and three in modelMethods2. The derivatives
  // entry is the one expected to be null again once flag 111 has been handled.
  const ssModelMethods &m = b.S.modelMethods;
  EXPECT_EQ(m.mdlInitializeSampleTimes, sfrt_initialize_sample_times);
  EXPECT_EQ(m.mdlInitializeConditions, sfrt_initialize_conditions);
  EXPECT_EQ(m.mdlOutputs, sfrt_outputs);
  EXPECT_EQ(m.mdlDerivatives, nullptr) << "set work widths removes the derivatives method again";
  EXPECT_EQ(m.mdlTerminate, sfrt_terminate);
  EXPECT_EQ(m.mdlZeroCrossings, sfrt_zero_crossings);
  EXPECT_EQ(m.mdlSetWorkWidths, sfrt_set_work_widths);
  EXPECT_EQ(m.mdlStart, sfrt_start);
  EXPECT_EQ(m.mdlProcessParameters, sfrt_process_parameters);
  EXPECT_EQ(m.mdlRTW, sfrt_write_rtw);
  EXPECT_EQ(b.S.modelMethods2.mdlExtModeExec, sfrt_ext_mode_exec);
  EXPECT_EQ(b.S.modelMethods2.mdlEnable, sfrt_enable);
  EXPECT_EQ(b.S.modelMethods2.mdlDisable, sfrt_disable);

  // Clearing one entry by hand shows who fills it: an outputs call (104) leaves it null, and
  // another 111 puts it back.
  b.S.modelMethods.mdlOutputs = nullptr;
  sim.send(b, 104);
  EXPECT_EQ(b.S.modelMethods.mdlOutputs, nullptr);
  sim.send(b, 111);
  EXPECT_EQ(b.S.modelMethods.mdlOutputs, sfrt_outputs);
}

TEST_F(MachineTest, MalformedSimulatorCallsAreCheckedBeforeReading) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  // A simulator call is recognised by its shape: an output count of -1, four inputs with the flag
  // in the last, and the block's SimStruct passed in the second output slot.
  mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&b.S)};
  struct FlagCase {
    mxArray *flag;
    int nrhs;
  };
  // These flags have no usable integer value: NAN, a number beyond the range of int, an empty
  // array with no element to read, and a text. The text "o" is chosen because its character code
  // is 111, so reading it as a number would look like a valid flag.
  mxArray *nan_flag = mxCreateDoubleScalar(NAN);
  mxArray *huge_flag = mxCreateDoubleScalar(1e12);
  mxArray *empty_flag = mxCreateDoubleMatrix(0, 0, mxREAL);
  mxArray *text_flag = mxCreateString("o");
  mxArray *good_flag = mxCreateDoubleScalar(111);
  // The last two cases vary the call instead of the value: a good flag with three inputs, and four
  // inputs with a null flag pointer.
  for (FlagCase c : {FlagCase{nan_flag, 4}, FlagCase{huge_flag, 4}, FlagCase{empty_flag, 4},
                     FlagCase{text_flag, 4}, FlagCase{good_flag, 3}, FlagCase{nullptr, 4}}) {
    const mxArray *prhs[4] = {nullptr, nullptr, nullptr, c.flag};
    mxhost::CallResult r = mxhost::call(mexFunction, -1, plhs, c.nrhs, prhs);
    EXPECT_FALSE(r.ok);
    // Flag 111 would have filled this entry, so null shows that the call stopped before installing
    // anything.
    EXPECT_EQ(b.S.modelMethods.mdlSetWorkWidths, nullptr);
  }
  // Here the flag is good but the SimStruct slot is null, so the call must fail without reading
  // the block.
  mxArray *none[2] = {nullptr, nullptr};
  const mxArray *prhs[4] = {nullptr, nullptr, nullptr, good_flag};
  EXPECT_FALSE(mxhost::call(mexFunction, -1, none, 4, prhs).ok);
  for (mxArray *a : {nan_flag, huge_flag, empty_flag, text_flag, good_flag}) mxDestroyArray(a);
}

TEST_F(MachineTest, ThreeBlocksRegisterTheMachineOncePerSimulation) {
  sim.add_null_guard("Taluvo/Null checker", 1);
  sim.add_null_guard("Taluvo/Null checker1", 2);
  sim.add_path_speed("Taluvo/Path speed");
  // Adding blocks registers nothing yet: the initialiser is still due and there is nothing to
  // terminate.
  EXPECT_EQ(initializer_pending, 1);
  EXPECT_EQ(terminator_pending, 0);
  EXPECT_EQ(machine_event, 0);
  ASSERT_TRUE(sim.start());
  EXPECT_TRUE(machine_started());
  EXPECT_EQ(initializer_pending, 0);
  EXPECT_EQ(terminator_pending, 1);
  EXPECT_EQ(machine_event, 255);
  EXPECT_EQ(machine_number, 1);
  // Three blocks start, but the module is locked once.
  EXPECT_EQ(mxhost::lock_count(), 1);
  ASSERT_TRUE(sim.run(2, 0.1));
  sim.terminate();
  EXPECT_FALSE(machine_started());
  // Termination puts both flags back to their values before the start, so a later simulation
  // registers the machine again.
  EXPECT_EQ(initializer_pending, 1);
  EXPECT_EQ(terminator_pending, 0);
  EXPECT_EQ(mxhost::lock_count(), 0);
  // One registration and one termination for three blocks, with the bounds set in between under
  // machine number 1.
  EXPECT_EQ(trace_of({"dbg_register_machine", "dbg_set_machine", "dbg_terminate"}),
            (std::vector<std::string>{"dbg_register_machine(\"Taluvo\", \"sfun\", 0, 3, 0, 0, 0)",
                                      "dbg_set_machine_event_bounds(1, 0, 0)",
                                      "dbg_set_machine_data_bound(1, 0)", "dbg_terminate(1)"}));

  // Cleared so that the next comparison sees the second simulation alone.
  sfrt_standin::trace().clear();
  ASSERT_TRUE(sim.simulate(2, 0.1)) << sim.error();
  // The registration call is the same as before, but the termination names machine 2, because each
  // registration hands out a new number.
  EXPECT_EQ(trace_of({"dbg_register_machine", "dbg_terminate"}),
            (std::vector<std::string>{"dbg_register_machine(\"Taluvo\", \"sfun\", 0, 3, 0, 0, 0)",
                                      "dbg_terminate(2)"}));
  EXPECT_EQ(sim.error(), "");
}

TEST_F(MachineTest, CodeGenerationStartsTheMachineWithoutTheDebugger) {
  // Has to be set before start, where the machine decides whether to register with the debugger.
  sfrt_standin::settings().code_generation = true;
  sim.add_null_guard("Taluvo/Null checker", 1);
  sim.add_null_guard("Taluvo/Null checker1", 2);
  ASSERT_TRUE(sim.start());
  EXPECT_TRUE(machine_started());
  EXPECT_EQ(machine_event, 255);
  // The machine still counts as started and its event is reset to 255, but no debugger hook may
  // have been recorded.
  EXPECT_TRUE(trace_of({"dbg_"}).empty());
}

TEST_F(MachineTest, AnUnknownChartStopsTheSimulationWithItsName) {
  // The first block uses chart number 1, which exists, and is refused all the same; the second
  // asks for a number beyond the machine's three charts.
  sim.add("Taluvo/Sub/Other chart", 1, {1}, {1, 1}, "Other");
  sim.add("Taluvo/Fourth chart", 4, {1});
  for (auto &b : sim.blocks) {
    ASSERT_TRUE(sim.send(*b, 111).ok == false);
  }
  // Drops the errors of the loop above so that the messages below come from the calls that follow.
  sim.clear_error();
  /* Untrapped (set work widths): a MATLAB error of the call. */
  mxhost::CallResult r = sim.send(*sim.blocks[0], 111);
  // The name in the message is the block path without its leading "Taluvo/", so a subsystem stays
  // part of it.
  EXPECT_EQ(r.error,
            "The chart name Sub/Other chart is not present in the compiled state machine. Cannot "
            "continue simulation.");
  /* Trapped (start): the block's error status. */
  ASSERT_TRUE(sim.send(*sim.blocks[1], 117).ok);
  EXPECT_STREQ(ssGetErrorStatus(&sim.blocks[1]->S),
               "The chart name Fourth chart is not present in the compiled state machine. Cannot "
               "continue simulation.");

  // A name of 950 characters, marked at the front so that a cut there shows.
  std::string rest(950, 'x');
  rest.replace(0, 5, "first");
  Block &longer = sim.add("Taluvo/" + rest, 9, {1});
  EXPECT_FALSE(sim.send(longer, 111).ok);
  ASSERT_TRUE(sim.send(longer, 117).ok);
  // A name this long loses its beginning: the first 50 characters are replaced by "...", and the
  // last 900 stay.
  EXPECT_EQ(std::string(ssGetErrorStatus(&longer.S)),
            "The chart name ..." + rest.substr(50) +
                " is not present in the compiled state machine. Cannot continue simulation.");
  /* Each block keeps its own error text. */
  EXPECT_STREQ(ssGetErrorStatus(&sim.blocks[1]->S),
               "The chart name Fourth chart is not present in the compiled state machine. Cannot "
               "continue simulation.");
}

TEST_F(MachineTest, ChartDispatchersRefuseOtherMethods) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  struct Case {
    void (*dispatcher)(SimStruct *, int, void *);
    const char *name;
  };
  // All three dispatchers get the same block, since an unknown method is refused whatever the
  // chart. Each message must name the dispatcher that was called.
  for (Case c : {Case{c1_Taluvo_method_dispatcher, "c1"}, Case{c2_Taluvo_method_dispatcher, "c2"},
                 Case{c3_Taluvo_method_dispatcher, "c3"}}) {
    mxhost::CallResult r = mxhost::run([&] { c.dispatcher(&b.S, 112, nullptr); });
    EXPECT_EQ(r.error, std::string("Stateflow Internal Error:\nError calling ") + c.name +
                           "_Taluvo_method_dispatcher.\nCan't handle method 112.\n");
  }
  // The machine dispatcher returns 0 for a call it does not claim, here chart number 0 and a
  // machine name in the wrong case.
  EXPECT_EQ(dispatch_machine_method(&b.S, "Taluvo", 0, 111, nullptr), 0);
  EXPECT_EQ(dispatch_machine_method(&b.S, "TALUVO", 1, 111, nullptr), 0);
}

TEST_F(MachineTest, RuntimeOnlyMethodsAnswerAsTheRuntimeDoes) {
  Block &b = sim.add_null_guard("Taluvo/Null checker", 1);
  ASSERT_TRUE(sim.start());
  sim.send(b, 101);
  EXPECT_STREQ(ssGetErrorStatus(&b.S),
               "mdlInitializeSampleTimes in sfc_sf should never be called directly");
  // Cleared so that the next check cannot pass or fail on the message left by flag 101.
  b.S.errorStatus = nullptr;
  sim.send(b, 106);
  EXPECT_STREQ(ssGetErrorStatus(&b.S), "Unexpected call to mdlDerivatives");
}

TEST(SfunModule, ExportsOnlyMexFunction) {
  // RTLD_NOW resolves every function at load, so an undefined symbol makes dlopen fail here and
  // not at a later call.
  void *h = dlopen(TALUVO_SFUN_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_NE(dlsym(h, "mexFunction"), nullptr);
  // dlsym on this handle also searches the libraries the module depends on, so a null result means
  // that none of them exports the name either.
  for (const char *hidden :
       {"machine_event", "c1_get_check_sum", "mexErrMsgTxt", "sfrt_outputs", "c3_chart"})
    EXPECT_EQ(dlsym(h, hidden), nullptr) << hidden;
  dlclose(h);
}

}  // namespace
}  // namespace sfun_test
