/* Whole desktop simulations of the three chart blocks, twice in a row. */
#include "sfun_harness.h"

namespace sfun_test {
namespace {

class SimulationTest : public SfunTest {};

TEST_F(SimulationTest, TwoSimulationsWithEveryFlagInTheirOrder) {
  Block &g1 = sim.add_null_guard("Taluvo/Null checker", 1);
  Block &g2 = sim.add_null_guard("Taluvo/Null checker1", 2);
  Block &ps = sim.add_path_speed("Taluvo/Path speed");
  // The block records stay the same for both passes, so the second one starts blocks that have
  // already been through a full terminate.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    sfrt_standin::trace().clear();
    g1.u() = 0.0;
    g2.u() = -3.0;
    ps.u(0, 0) = 6.0;
    ps.u(0, 1) = 8.0;
    ps.u(1) = 5.0;
    ASSERT_TRUE(sim.start()) << sim.error();
    // Three blocks have started, yet a single lock is expected, and terminate must bring the count
    // back to 0.
    EXPECT_EQ(mxhost::lock_count(), 1);
    ASSERT_TRUE(sim.run(3, 0.1)) << sim.error();
    EXPECT_EQ(g1.y(), 1.0);
    EXPECT_EQ(g2.y(), -3.0);
    // Equals 5 / sqrt(6*6 + 8*8 + 0*0) = 5 / 10; the third element of port 0 keeps the 0.0 that
    // add gave it.
    EXPECT_EQ(ps.y(), 0.5);

    for (auto &b : sim.blocks) {
      ASSERT_TRUE(sim.send(*b, 140).ok);
      ASSERT_TRUE(sim.send(*b, 139).ok);
      ASSERT_TRUE(sim.send(*b, 118).ok);
    }
    mxArray *saved = nullptr;
    ASSERT_TRUE(sim.send(ps, 144, nullptr, &saved).ok);
    ps.u(1) = -10.0;
    ASSERT_TRUE(sim.run(2, 0.1, 0.3)) << sim.error();
    EXPECT_EQ(ps.y(), -1.0);
    // Input port 1 still holds -10, so the 0.5 comes back with the saved state and not from the
    // inputs; the next run gives -1.0 again.
    ASSERT_TRUE(sim.send(ps, 145, saved).ok);
    EXPECT_EQ(ps.y(), 0.5);
    mxDestroyArray(saved);
    ASSERT_TRUE(sim.run(1, 0.1, 0.5)) << sim.error();
    EXPECT_EQ(ps.y(), -1.0);

    sim.terminate();
    EXPECT_EQ(sim.error(), "");
    EXPECT_EQ(mxhost::lock_count(), 0);
    // The argument of dbg_terminate follows the pass: 1, then 2.
    EXPECT_EQ(trace_of({"dbg_register_machine", "dbg_terminate"}),
              (std::vector<std::string>{"dbg_register_machine(\"Taluvo\", \"sfun\", 0, 3, 0, 0, 0)",
                                        "dbg_terminate(" + std::to_string(run) + ")"}));
    EXPECT_EQ(trace_of({"dbg_register_chart_instance"}).size(), 3u);
    EXPECT_EQ(mxhost::persistent_arrays(), 0u);
  }
  EXPECT_TRUE(env.warnings.empty());
}

}  // namespace
}  // namespace sfun_test
