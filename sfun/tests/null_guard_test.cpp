/* Charts 1 and 2: the null guard's output and its hooks. */
#include <cmath>
#include <cstring>
#include <limits>

#include "sfun_harness.h"

namespace sfun_test {
namespace {

using Lines = std::vector<std::string>;

// Builds a double from its bit pattern; copying the bytes keeps a NaN's sign and payload and
// avoids reading the integer through a double pointer.
double bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

class NullGuardTest : public SfunTest {
 protected:
  // Both charts are started before each test, because the step runs only on a started chart. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    c1 = &sim.add_null_guard("Taluvo/Null checker", 1);
    c2 = &sim.add_null_guard("Taluvo/Null checker1", 2);
    ASSERT_TRUE(sim.start()) << sim.error();
  }
  Block *c1 = nullptr;
  Block *c2 = nullptr;
};

TEST_F(NullGuardTest, OutputIsTheInputBitForBitExceptForZeros) {
  // line is the script line the debugger must report for the branch taken: 6 passes the input on,
  // 8 replaces it by 1.0.
  struct Case {
    double u;
    double y;
    int line;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest positive double: a tolerance in the comparison, or denormals flushed to zero,
  // would turn its output into 1.0.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<Case> cases = {
      {0.0, 1.0, 8},
      {-0.0, 1.0, 8},
      {2.5, 2.5, 6},
      {-1e-300, -1e-300, 6},
      {tiny, tiny, 6},
      {-tiny, -tiny, 6},
      {std::numeric_limits<double>::min(), std::numeric_limits<double>::min(), 6},
      {inf, inf, 6},
      {-inf, -inf, 6},
      {bits(0x7ff8000000000000ULL), bits(0x7ff8000000000000ULL), 6},
      {bits(0xfff8000000000001ULL), bits(0xfff8000000000001ULL), 6},
  };
  double t = 0.0;
  for (const Case &c : cases) {
    c1->u() = c.u;
    c2->u() = c.u;
    // Cleared each round, so the probes and lines counted below belong to one step.
    sfrt_standin::trace().clear();
    ASSERT_TRUE(sim.outputs(t, true)) << sim.error();
    t += 0.1;
    // Compared by bits because == is false for a NaN and cannot tell -0.0 from +0.0.
    EXPECT_TRUE(same_bits(c1->y(), c.y)) << c.u << " gave " << c1->y();
    EXPECT_TRUE(same_bits(c2->y(), c.y)) << c.u << " gave " << c2->y();
    const int condition = c.line == 6 ? 1 : 0;
    const Lines probes = trace_of({"cov_script_probe(1, 101"});
    EXPECT_EQ(probes,
              (Lines{"cov_script_probe(1, 101, 0, 0, 0, 0, 0)",
                     "cov_script_probe(1, 101, 0, 1, 0, 0, " + std::to_string(condition) + ")"}));
    const Lines lines = trace_of({"dbg_script_line(1, 102"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(", " + std::to_string(c.line) + ", "), std::string::npos) << lines[1];
  }
}

TEST_F(NullGuardTest, HooksOfOneStepInOrder) {
  c1->u() = 2.5;
  // A recognisable old output: coverage must record -4 before the step overwrites it with 2.5.
  c1->y_buffer() = -4.0;
  // The caller's event appears in the first hook alone; the later ones show 255, and 9 must be
  // back afterwards.
  machine_event = 9;
  sim.info.t = 0.5;
  sim.info.simTimeStep = MAJOR_TIME_STEP;
  sfrt_standin::trace().clear();
  ASSERT_TRUE(sim.send(*c1, 104).ok);
  EXPECT_EQ(sfrt_standin::trace(),
            (Lines{
                "dbg_chart_call_event(1, 101, 0, 1, 1, 0, 0, 9, 0, 0, 0.5, 1)",
                "cov_track_data_value(1, 101, 0, 0, 2.5)",
                "cov_track_data_value(1, 101, 0, 1, -4)",
                "dbg_chart_call_event(1, 101, 0, 1, 1, 3, 0, 255, 0, 0, 0.5, 1)",
                "dbg_push_symbol_scope(4, 0)",
                "dbg_add_symbol(\"nargout\")",
                "dbg_add_symbol(\"nargin\")",
                "dbg_add_symbol(\"y\")",
                "dbg_add_symbol(\"u\")",
                "cov_script_probe(1, 101, 0, 0, 0, 0, 0)",
                "dbg_script_line(1, 101, 0, 0, 255, 5, 0.5, 0)",
                "cov_script_probe(1, 101, 0, 1, 0, 0, 1)",
                "dbg_script_line(1, 101, 0, 0, 255, 6, 0.5, 0)",
                "dbg_script_line(1, 101, 0, 0, 255, -8, 0.5, 0)",
                "dbg_pop_symbol_scope()",
                "dbg_chart_call_event(1, 101, 0, 1, 1, 999, 0, 255, 0, 0, 0.5, 1)",
                "dbg_check_state_consistency(1, 101, 0)",
            }));
  EXPECT_EQ(machine_event, 9);
  EXPECT_EQ(machine_time, 0.5);
  EXPECT_EQ(c1->y(), 2.5);
  EXPECT_TRUE(sfrt_standin::scopes().empty());

  /* Chart 2's hooks differ only in chart, instance and chart index. */
  c2->u() = 2.5;
  c2->y_buffer() = -4.0;
  sfrt_standin::trace().clear();
  ASSERT_TRUE(sim.send(*c2, 104).ok);
  const Lines &t = sfrt_standin::trace();
  ASSERT_EQ(t.size(), 17u);
  // Event 9 again, since chart 1's step restored it.
  EXPECT_EQ(t.front(), "dbg_chart_call_event(1, 102, 0, 1, 1, 0, 1, 9, 0, 0, 0.5, 1)");
  EXPECT_EQ(t[10], "dbg_script_line(1, 102, 0, 0, 255, 5, 0.5, 0)");
  EXPECT_EQ(t[15], "dbg_chart_call_event(1, 102, 0, 1, 1, 999, 1, 255, 0, 0, 0.5, 1)");
  EXPECT_EQ(c2->y(), 2.5);
}

TEST_F(NullGuardTest, TheDebuggerSeesTheFunctionsVariables) {
  c1->u() = 0.0;
  std::vector<std::vector<double>> seen;
  // The variables exist only while the step's scope is open, so they are read from within the
  // trace callback, at the closing line -8. With u = 0.0, y is already 1.0 there.
  sfrt_standin::on_record() = [&](const std::string &entry) {
    if (entry.find("dbg_script_line(1, 101, 0, 0, 255, -8") == 0)
      for (const char *name : {"nargout", "nargin", "y", "u"})
        seen.push_back(sfrt_standin::view_symbol(name));
  };
  ASSERT_TRUE(sim.send(*c1, 104).ok);
  EXPECT_EQ(seen, (std::vector<std::vector<double>>{{1.0}, {1.0}, {1.0}, {0.0}}));
  EXPECT_EQ(mxhost::persistent_arrays(), 0u);
}

TEST_F(NullGuardTest, TheBranchFollowsTheProbesAnswer) {
  // Reverses the probe of kind 1, which carries the if condition, and leaves the other alone.
  // Input 2.5 then gives 1.0, and input 0.0 is passed through as 0.0.
  sfrt_standin::probe_override() = [](int kind, int value) { return kind == 1 ? !value : value; };
  c1->u() = 2.5;
  c2->u() = 0.0;
  ASSERT_TRUE(sim.outputs(0.0, true));
  EXPECT_EQ(c1->y(), 1.0);
  EXPECT_TRUE(same_bits(c2->y(), 0.0));
}

TEST_F(NullGuardTest, SampleTimeDecidesWhichOutputCallsRunTheStep) {
  struct Case {
    double sample_time;
    size_t steps_in_two_periods;  // a major and two minor output calls each
  };
  // Inherited (-1) and continuous (0) sample times run the step at all three output calls of a
  // period, 6 in two periods; the discrete 0.1 runs it at the major call alone, 2 in all.
  for (Case c : {Case{-1.0, 6}, Case{0.0, 6}, Case{0.1, 2}}) {
    c1->sample_time = c.sample_time;
    sfrt_standin::trace().clear();
    ASSERT_TRUE(sim.run(2, 0.1));
    // The 0 ending the prefix selects the entry hook; the step's other chart-call hooks carry 3
    // and 999 there, so each step counts once.
    EXPECT_EQ(trace_of({"dbg_chart_call_event(1, 101, 0, 1, 1, 0,"}).size(), c.steps_in_two_periods)
        << c.sample_time;
  }
}

}  // namespace
}  // namespace sfun_test
