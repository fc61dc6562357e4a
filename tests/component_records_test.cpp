/* Components run on records of their own, outside the global model: they
   reach no global record, they keep no state of their own between calls,
   and they take the times and the step kind from what they are handed. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "component_records.h"
#include "rt_nonfinite.h"
#include "scenario.h"
#include "taluvo.h"
#include "taluvo_logs.h"
#include "to_file_read.h"

using taluvo_test::ScenarioTest;

namespace {

using Records = taluvo_test::ComponentRecords;

/* Every component as the frame calls it, the derivative functions into
   the records' own derivatives: the start actions and initial conditions
   once, in the order of the start, then the evaluations. */
struct Component {
  const char *name;
  void (*run)(const Taluvo_Context &c, StateDerivatives_Taluvo &d);
};

#define PLAIN(f)                                                               \
  {                                                                            \
#f, [](const Taluvo_Context &c, StateDerivatives_Taluvo &) { (void)f(c); } \
  }
#define DERIVATIVES(f)                                                       \
  {                                                                          \
#f, [](const Taluvo_Context &c, StateDerivatives_Taluvo &d) { f(c, d); } \
  }
const Component kStart[] = {
    PLAIN(Taluvo_joystick_start),
    PLAIN(Taluvo_linsim_start),
    PLAIN(Taluvo_dp_control_start),
    PLAIN(Taluvo_maneuver_start),
    PLAIN(Taluvo_path_start),
    PLAIN(Taluvo_log_open_main),
    PLAIN(Taluvo_vimra_start),
    PLAIN(Taluvo_dp_setpoint_initialize),
    PLAIN(Taluvo_navigation_initialize),
    PLAIN(Taluvo_path_initialize),
};
const Component kComponents[] = {
    PLAIN(Taluvo_vessel_pose_output),
    PLAIN(Taluvo_panel_output),
    PLAIN(Taluvo_gamepad_output),
    PLAIN(Taluvo_joystick_output),
    PLAIN(Taluvo_dp_heading_output),
    PLAIN(Taluvo_dp_setpoint_output),
    PLAIN(Taluvo_linsim_output),
    PLAIN(Taluvo_navigation_output),
    PLAIN(Taluvo_dp_control_output),
    PLAIN(Taluvo_maneuver_matrices_output),
    PLAIN(Taluvo_path_reference_output),
    PLAIN(Taluvo_path_speed_output),
    PLAIN(Taluvo_path_theta_law_output),
    PLAIN(Taluvo_towed_body_pose_output),
    PLAIN(Taluvo_tension_output),
    PLAIN(Taluvo_maneuver_alloc_output),
    PLAIN(Taluvo_control_switch_output),
    PLAIN(Taluvo_log_main_output),
    PLAIN(Taluvo_towing_mode_output),
    PLAIN(Taluvo_dp_setpoint_deg_output),
    PLAIN(Taluvo_log_guidance_output),
    PLAIN(Taluvo_battery_output),
    PLAIN(Taluvo_towed_body_output),
    PLAIN(Taluvo_plant_gains_output),
    PLAIN(Taluvo_vimra_output),
    PLAIN(Taluvo_linsim_update),
    PLAIN(Taluvo_vessel_pose_update),
    PLAIN(Taluvo_path_update),
    PLAIN(Taluvo_towed_body_update),
    DERIVATIVES(Taluvo_dp_setpoint_derivatives),
    DERIVATIVES(Taluvo_linsim_derivatives),
    DERIVATIVES(Taluvo_dp_control_derivatives),
    DERIVATIVES(Taluvo_path_derivatives),
};
#undef PLAIN
#undef DERIVATIVES

/* The bytes of the global model's records. */
std::vector<unsigned char> global_bytes() {
  std::vector<unsigned char> v;
  auto add = [&v](const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    v.insert(v.end(), b, b + n);
  };
  add(&Taluvo_B, sizeof Taluvo_B);
  add(&Taluvo_DWork, sizeof Taluvo_DWork);
  add(&Taluvo_X, sizeof Taluvo_X);
  add(&Taluvo_PrevZCSigState, sizeof Taluvo_PrevZCSigState);
  add(&rtParameter, sizeof rtParameter);
  return v;
}

void set_inputs(BlockIO_Taluvo &B, double k) {
  for (int i = 0; i < taluvo_test::kMotionChannels; i++) B.QTMIn[i] = 100.0 * k + 7.0 * i;
  B.SITzAI0 = 1.0 + k;
  B.SITzAI1 = 2.0;
  B.SITzAI2 = 3.0;
}

/* Runs every component on records of its own: the start (which creates
   the logs), then a major and a minor evaluation of three steps, and
   finishes the logs; the global model's records must keep every byte
   meanwhile. */
void run_all_on_own(Records &own, const std::vector<unsigned char> &globals) {
  own.P.ControlMode_Value = 3.0;
  own.P.EnableVimra_Value = 1.0;
  for (const Component &k : kStart) {
    k.run(own.context(0.0, 0.0, true, true), own.D);
    ASSERT_TRUE(global_bytes() == globals) << k.name;
    ASSERT_EQ(own.error.load(), nullptr) << k.name;
  }
  for (int step = 0; step < 3; step++) {
    set_inputs(own.B, step);
    for (bool major : {true, false}) {
      const Taluvo_Context c = own.context(0.1 * step + (major ? 0.0 : 0.05), 0.1 * step, major);
      for (const Component &k : kComponents) {
        k.run(c, own.D);
        ASSERT_TRUE(global_bytes() == globals) << k.name << (major ? ", major" : ", minor");
        ASSERT_EQ(Taluvo_error(), nullptr) << k.name;
      }
    }
  }
  Taluvo_log_terminate(own.context(0.3, true));
  ASSERT_TRUE(global_bytes() == globals) << "log termination";
  EXPECT_EQ(own.error.load(), nullptr);
}

void fill_globals(int byte) {
  std::memset(&Taluvo_B, byte, sizeof Taluvo_B);
  std::memset(&Taluvo_DWork, byte, sizeof Taluvo_DWork);
  std::memset(&Taluvo_X, byte, sizeof Taluvo_X);
  std::memset(&rtParameter, byte, sizeof rtParameter);
}

class ComponentRecordsTest : public ScenarioTest {};

/* Every component runs on records of its own twice, the global model's
   records (both parameter copies included) filled with one pattern no
   component computes and then another: the global records keep every
   byte, the model's error status stays clear, and the two runs agree bit
   for bit, so no component wrote or read a global record. A component
   that still did shows here by name (a write) or in the comparison (a
   read). */
TEST_F(ComponentRecordsTest, ComponentsReachNoGlobalRecord) {
  taluvo_test::ModelHarness model;
  model.construct();
  auto first = taluvo_test::component_records(), second = taluvo_test::component_records();
  fill_globals(0xA5);
  run_all_on_own(*first, global_bytes());
  if (HasFatalFailure()) return;
  for (const auto &log : taluvo_test::kLogs) taluvo_test::expect_readable(log, 3);
  fill_globals(0x5A);
  run_all_on_own(*second, global_bytes());
  if (HasFatalFailure()) return;

  EXPECT_EQ(std::memcmp(&first->B, &second->B, sizeof(BlockIO_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&first->W, &second->W, sizeof(D_Work_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&first->X, &second->X, sizeof(ContinuousStates_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&first->D, &second->D, sizeof(StateDerivatives_Taluvo)), 0);
  /* the own records carry the results */
  const Records &r = *first;
  EXPECT_EQ(r.B.mm2mx, r.P.mm2mx_Gain * (r.P.QTMIn3_Gain * r.B.QTMIn[2]));
  const double t = 0.25; /* the last evaluation */
  EXPECT_EQ(r.B.Output,
            (t < r.P.Step_Time ? r.P.Step_Y0 : r.P.Step_YFinal) * (t - r.P.Constant_Value_j) +
                r.P.Constant1_Value_i);
  EXPECT_TRUE(std::isfinite(r.B.DPtau_surge));
  EXPECT_NE(r.B.Servo1, 0.0);
  EXPECT_EQ(r.W.DelayInput2_DSTATE, r.B.DifferenceInputs2);
}

/* A log's first row is the time of the 0.1 s rate, not the model time of
   the evaluation. In the whole model the two agree in every major
   evaluation, so only records handed with different times tell them
   apart. */
TEST_F(ComponentRecordsTest, ALogRecordsTheSampleTimeOfTheStep) {
  auto own = taluvo_test::component_records();
  Taluvo_Context c = own->context(0.0, true);
  ASSERT_TRUE(Taluvo_log_open_main(c));
  own->B.Integrator = 1.25;
  ASSERT_TRUE(Taluvo_log_main_output(own->context(0.375, 0.25, true)));
  Taluvo_log_terminate(c);
  ASSERT_EQ(own->error.load(), nullptr);

  const Taluvo_LogDecl &theta = Taluvo_logs[kTaluvoLogTheta];
  taluvo_test::RawMat4 m = taluvo_test::read_raw(theta.file);
  ASSERT_TRUE(m.ok);
  ASSERT_EQ(m.cols, 1);
  EXPECT_EQ(m.at(0, 0), 0.25);
  EXPECT_EQ(m.at(Taluvo_log_row(theta, "Integrator"), 0), 1.25);
}

/* The states of the navigation's numeric derivatives, the path
   generator's memories, the simulator and DP control live in the records
   they are handed: two record sets stepped in turn give, bit for bit, what
   each gives stepped alone. A component that kept a value of its own
   (a static, a cache) between calls would mix the two. */
TEST_F(ComponentRecordsTest, ComponentsKeepNoStateOfTheirOwn) {
  auto step = [](Records &r, int k) {
    set_inputs(r.B, k * (r.P.u1_Value + 1.0));
    const Taluvo_Context c = r.context(0.1 * k, true);
    if (k == 0) {
      const Taluvo_Context start = r.context(0.0, 0.0, true, true);
      Taluvo_joystick_start(start);
      Taluvo_linsim_start(start);
      Taluvo_maneuver_start(start);
      Taluvo_path_start(start);
      Taluvo_dp_setpoint_initialize(start);
      Taluvo_navigation_initialize(start);
      Taluvo_path_initialize(start);
    }
    Taluvo_vessel_pose_output(c);
    Taluvo_dp_heading_output(c);
    Taluvo_dp_setpoint_output(c);
    Taluvo_linsim_output(c);
    Taluvo_navigation_output(c);
    (void)Taluvo_dp_control_output(c);
    Taluvo_maneuver_matrices_output(c);
    Taluvo_path_reference_output(c);
    Taluvo_path_speed_output(c);
    Taluvo_path_theta_law_output(c);
    Taluvo_towed_body_pose_output(c);
    Taluvo_tension_output(c);
    Taluvo_maneuver_alloc_output(c);
    Taluvo_control_switch_output(c);
    Taluvo_towed_body_output(c);
    Taluvo_plant_gains_output(c);
    Taluvo_linsim_update(c);
    Taluvo_vessel_pose_update(c);
    Taluvo_path_update(c);
    Taluvo_towed_body_update(c);
    /* a crude integration, the same for both */
    Taluvo_linsim_derivatives(c, r.D);
    Taluvo_dp_control_derivatives(c, r.D);
    Taluvo_path_derivatives(c, r.D);
    real_T *x = reinterpret_cast<real_T *>(&r.X);
    const real_T *d = reinterpret_cast<const real_T *>(&r.D);
    for (int i = 0; i < TALUVO_NUM_CONT_STATES; i++) x[i] += 0.1 * d[i];
  };
  auto make = [](double u1) {
    auto r = taluvo_test::component_records();
    r->P.u1_Value = u1; /* read by no component above: it only tells the inputs apart */
    r->P.x_d_Value = 1.0 + u1;
    r->P.ControlMode_Value = 3.0; /* DP control enabled, its states run too */
    return r;
  };
  auto a = make(0.0), b = make(1.5), a_alone = make(0.0), b_alone = make(1.5);
  for (int k = 0; k < 20; k++) {
    step(*a, k);
    step(*b, k);
  }
  for (int k = 0; k < 20; k++) step(*a_alone, k);
  for (int k = 0; k < 20; k++) step(*b_alone, k);
  EXPECT_EQ(std::memcmp(&a->B, &a_alone->B, sizeof(BlockIO_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&a->W, &a_alone->W, sizeof(D_Work_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&a->X, &a_alone->X, sizeof(ContinuousStates_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&b->B, &b_alone->B, sizeof(BlockIO_Taluvo)), 0);
  EXPECT_EQ(std::memcmp(&b->X, &b_alone->X, sizeof(ContinuousStates_Taluvo)), 0);
  /* and the two runs did differ */
  EXPECT_NE(std::memcmp(&a->X, &b->X, sizeof(ContinuousStates_Taluvo)), 0);
}

}  // namespace
