/* Signal probing inside and outside the open step. */
#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"

using host_test::model_error;
using host_test::signal_index;
using host_test::zero_inputs;
using taluvo_test::ScenarioTest;

namespace {

// Checks what NIRT_ProbeSignals delivers for a list of signal rows while a step is open, after it
// has closed, and when buffers are absent. The fixture initializes the model and runs three steps;
// open_step then calls NIRT_Schedule alone, and the test closes the step with NIRT_ModelUpdate.
// Probed values are compared with element, which reads the same outputs straight from Taluvo_B.
const char kProbeError[] =
    "SignalProbe should only be called between ScheduleTasks and PostOutputs";

/* Element e of signal row k read from the block outputs directly. */
double element(int32_t k, int e) {
  const NI_Signal &row = NI_SigList[k];
  return NIRT_GetValueByDataType(reinterpret_cast<const char *>(&Taluvo_B) + row.addr, e,
                                 row.datatype, 0);
}

}  // namespace

class ProbeTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
    sw_ = signal_index("taluvo/Control Systems/Control Switch");
    ASSERT_GE(sw_, 0);
    ASSERT_EQ(NI_SigList[sw_].width, 7);
    /* a few steps, so the outputs hold computed values */
    for (int k = 0; k < 3; k++) host_test::step();
  }
  void TearDown() override { NIRT_FinalizeModel(); }

  void open_step() {
    std::vector<double> in = zero_inputs();
    for (size_t i = 0; i < in.size(); i++) in[i] = 1000.0 + (double)i;
    ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  }

  int32_t sw_ = -1;
};

TEST_F(ProbeTest, ProbesTheListDuringTheOpenStep) {
  open_step();
  struct Case {
    int32_t capacity;
    int32_t count;
  };
  // The first list entry is echoed into v[0], with 0 in v[1]; probing begins at the second entry
  // and ends at -1, so the row 0 behind it adds nothing. Seven switch elements give 2 + 7 = 9
  // values, and a capacity of 5 keeps 2 + 3.
  for (const Case c : {Case{100, 9}, Case{9, 9}, Case{5, 5}, Case{2, 2}}) {
    const int32_t list[] = {7, sw_, -1, 0};
    std::vector<double> v(120, -99.0);
    int32_t len = c.capacity;
    EXPECT_EQ(NIRT_ProbeSignals(list, 4, v.data(), &len), c.count) << c.capacity;
    EXPECT_EQ(len, c.count);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(v[1], 0.0);
    for (int e = 0; e + 2 < c.count; e++) EXPECT_EQ(v[(size_t)e + 2], element(sw_, e)) << e;
    EXPECT_EQ(v[(size_t)c.count], -99.0);
  }
  EXPECT_EQ(model_error(), "");
  NIRT_ModelUpdate();
  EXPECT_EQ(host_test::step(), 0);
}

TEST_F(ProbeTest, SkipsRowsBeyondTheTableAndReadsEveryType) {
  open_step();
  const int32_t qtm = signal_index("taluvo/Naviagation Systems/Qualisys 6 DOF/QTM In");
  const int32_t cmp = signal_index("taluvo/Control Systems/if DP Control Mode/Compare");
  ASSERT_GE(qtm, 0);
  ASSERT_GE(cmp, 0);
  // The two out-of-range rows are skipped without ending the list, so Compare lands in v[18],
  // behind the two leading values and sixteen inputs.
  const int32_t list[] = {0, NI_SigListSize + 76, qtm, INT32_MAX, cmp};
  std::vector<double> v(64, -99.0);
  int32_t len = (int32_t)v.size();
  EXPECT_EQ(NIRT_ProbeSignals(list, 5, v.data(), &len), 2 + 16 + 1);
  for (int e = 0; e < 16; e++) EXPECT_EQ(v[(size_t)e + 2], 1000.0 + e);
  EXPECT_EQ(v[18], (double)Taluvo_B.Compare);
  NIRT_ModelUpdate();
}

TEST_F(ProbeTest, ProbingOutsideAStepDeliversButStops) {
  const int32_t list[] = {7, sw_, -1, 0};
  std::vector<double> v(100, -99.0);
  int32_t len = 100;
  // No step is open here: the nine values still arrive, but the error is recorded and the next
  // step returns 1.
  EXPECT_EQ(NIRT_ProbeSignals(list, 4, v.data(), &len), 9);
  for (int e = 0; e < 7; e++) EXPECT_EQ(v[(size_t)e + 2], element(sw_, e));
  EXPECT_EQ(model_error(), kProbeError);
  EXPECT_EQ(host_test::step(), 1);
}

TEST_F(ProbeTest, MissingBuffersProbeNothing) {
  open_step();
  const int32_t list[] = {7, sw_};
  double v[4] = {-1, -1, -1, -1};
  int32_t len = 4;
  EXPECT_EQ(NIRT_ProbeSignals(list, 2, nullptr, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(NIRT_ProbeSignals(list, 2, v, nullptr), 0);
  // len is capacity on entry and count on return, so it is refilled before it is used again.
  len = 4;
  EXPECT_EQ(NIRT_ProbeSignals(nullptr, 2, v, &len), 0);
  len = 4;
  EXPECT_EQ(NIRT_ProbeSignals(list, 0, v, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(v[0], -1.0);
  /* a capacity of 1 takes no echo, only the first element probed */
  len = 1;
  EXPECT_EQ(NIRT_ProbeSignals(list, 2, v, &len), 1);
  EXPECT_EQ(v[0], element(sw_, 0));
  EXPECT_EQ(v[1], -1.0);
  EXPECT_EQ(model_error(), "");
  NIRT_ModelUpdate();
}
