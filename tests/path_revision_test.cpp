/* The two model revisions as the host sees them: the build identity, the
   model sizes, the rows of the parameter and signal tables that differ
   (the tension estimator of 1.274, the top-level DEBUG of 1.271) and the
   force sum probed through the signal table. */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"

using taluvo_test::ModelHarness;
using taluvo_test::ScenarioTest;

namespace {

#if TALUVO_REV == 1271
constexpr bool kRev1271 = true;
#else
constexpr bool kRev1271 = false;
#endif

/* The table row of a parameter named by its path (-1: none). */
int32_t param_row(const std::string &name) {
  std::vector<char> id(name.begin(), name.end());
  int32_t idx = -1;
  int32_t len = (int32_t)id.size();
  const int32_t r =
      NIRT_GetParameterSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr, nullptr);
  return r == 0 ? idx : -1;
}

/* The table row of a signal named "block path:port" (-1: none). */
int32_t signal_row(const std::string &name) {
  std::vector<char> id(name.begin(), name.end());
  int32_t idx = -1;
  int32_t len = (int32_t)id.size();
  const int32_t r = NIRT_GetSignalSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  return r == 0 ? idx : -1;
}

const char kTensionSum[] = "taluvo/Control Systems/Tension estimator/Sum:1";
const char kTensionKtow[] = "taluvo/Control Systems/Tension estimator/K_tow:1";
const char kTauS[] = "taluvo/Control Systems/Maneuvering controller/Path controller/tau_s/Sum:1";

}  // namespace

class RevisionTest : public ScenarioTest {};

TEST_F(RevisionTest, BuildIdentityAndModelSizes) {
  ::testing::internal::CaptureStdout();
  char detail[64];
  int32_t len = sizeof detail;
  NIRT_GetBuildInfo(detail, &len);
  const std::string banner = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(banner.find(kRev1271 ? "Model Version: 1.271\n" : "Model Version: 1.274\n"),
            std::string::npos)
      << banner;

  ModelHarness model;
  model.construct();
  EXPECT_EQ(Taluvo_M->Sizes.numBlocks, kRev1271 ? 750 : 751);
  EXPECT_EQ(Taluvo_M->Sizes.numBlockIO, kRev1271 ? 536 : 538);
  EXPECT_EQ(Taluvo_M->Sizes.numBlockPrms, kRev1271 ? 800 : 806);
  EXPECT_EQ(sizeof(Parameters_Taluvo), (kRev1271 ? 800u : 806u) * sizeof(real_T));
}

TEST_F(RevisionTest, TableRowsOfTheTwoWirings) {
  int32_t beyond = 1 << 20;
  EXPECT_EQ(NIRT_GetSignalSpec(&beyond, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
            kRev1271 ? 522 : 524);
  EXPECT_EQ(
      NIRT_GetParameterSpec(&beyond, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      475);

  /* the row that changes place: at 1.271 the top-level DEBUG stands where
     the tension gain stands at 1.274 */
  const int32_t debug_top = param_row("taluvo/DEBUG/Value");
  const int32_t k_tow = param_row("taluvo/Control Systems/Tension estimator/K_tow/Gain");
  EXPECT_EQ(debug_top >= 0, kRev1271);
  EXPECT_EQ(k_tow >= 0, !kRev1271);
  EXPECT_EQ(kRev1271 ? debug_top : k_tow, 181);
  EXPECT_GE(param_row("taluvo/Control Systems/Maneuvering controller/DEBUG/Value"), 0);

  EXPECT_EQ(signal_row(kTensionSum) >= 0, !kRev1271);
  EXPECT_EQ(signal_row(kTensionKtow) >= 0, !kRev1271);
  EXPECT_GE(signal_row(kTauS), 0);
}

/* A host step with the second body away from the vessel: tau_s read
   through the signal table between the output and update calls carries
   the towline term at 1.274 only. */
TEST_F(RevisionTest, ForceSumProbedByTheHost) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<double> in = host_test::zero_inputs();
  in[9] = -1000.0; /* body 2 x in mm */
  in[10] = -2000.0;
  double out[7];
  ASSERT_EQ(NIRT_Schedule(in.data(), out, nullptr, nullptr), 0);
  ASSERT_EQ(Taluvo_B.QTMIn[9], -1000.0);

  const int32_t tau = signal_row(kTauS);
  ASSERT_GE(tau, 0);
  std::vector<int32_t> rows = {0, tau};
  if (!kRev1271) rows.push_back(signal_row(kTensionKtow));
  double value[16] = {};
  int32_t len = 16;
  NIRT_ProbeSignals(rows.data(), (int32_t)rows.size(), value, &len);
  ASSERT_EQ(len, kRev1271 ? 5 : 8);
  for (int i = 0; i < 3; i++) EXPECT_EQ(value[2 + i], Taluvo_B.Sum_g1[i]) << i;
  if (!kRev1271) {
    /* vessel at the origin with heading 0: K_tow (eta - eta_i) = [10, 20, 0] */
    EXPECT_NEAR(value[5], 10.0, 1e-12);
    EXPECT_NEAR(value[6], 20.0, 1e-12);
    EXPECT_EQ(value[7], 0.0);
    EXPECT_GT(value[2], 10.0);
    EXPECT_GT(value[3], 20.0);
  } else {
    EXPECT_LT(value[2], 1.0);
    EXPECT_LT(value[3], 1.0);
  }
  NIRT_ModelUpdate();
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}
