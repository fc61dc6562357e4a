/* Parameter access: defaults through the table, element writes into the
   pending copy, committed batches, and the typed values of the data-type
   ids. */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "host_support.h"

using host_test::param_index;
using host_test::step;
using taluvo_test::ScenarioTest;

namespace {

/* A table parameter as the record declares it: its default in Taluvo_P and
   its element count. */
struct DeclaredParam {
  // Points into Taluvo_P itself, so the test reads the defaults through this pointer and no
  // expected value is written down twice.
  const real_T *defaults;
  int width;
  // Zero marks an entry that has no row in NI_ParamList; such entries are skipped without using up
  // a row number.
  int table;
};

// The order matters: the n-th entry with a nonzero table flag is compared with row n of
// NI_ParamList.
const DeclaredParam kDeclared[] = {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) \
  {reinterpret_cast<const real_T *>(&Taluvo_P.member), (rows) * (cols), table},
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

// Comparing bit patterns lets a NaN equal itself and keeps -0.0 apart from 0.0, neither of which
// == does.
uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The odd start value comes back if the call succeeds without writing, so a getter that stores
// nothing fails the caller's comparison instead of returning stack contents.
double get(int32_t index, int32_t sub) {
  double v = -12345.0;
  EXPECT_EQ(NIRT_GetParameter(index, sub, &v), 0) << index << "/" << sub;
  return v;
}

const char kControlMode[] = "taluvo/Control Systems/Control Mode/Value";

}  // namespace

// Each test gets a freshly initialised model. The assertion in SetUp is fatal, so the test body
// does not run on a model that failed to start.
class ParamsTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override { NIRT_FinalizeModel(); }

  // Compares the two parameter copies byte by byte, which also holds when they contain NaN.
  // Equality after a commit or a discard means the next batch starts from the values in force.
  static bool copies_equal() {
    return std::memcmp(&rtParameter[0], &rtParameter[1], sizeof(Parameters_Taluvo)) == 0;
  }
};

TEST_F(ParamsTest, EveryDefaultReadsBackThroughTheTable) {
  int32_t row = 0;
  for (const DeclaredParam &d : kDeclared) {
    if (d.table == 0) continue;
    ASSERT_LT(row, NI_ParamListSize);
    EXPECT_EQ(NI_ParamList[row].width, d.width) << "row " << row;
    for (int e = 0; e < d.width; e++) {
      EXPECT_EQ(bits(get(row, e)), bits(d.defaults[e])) << "row " << row << " element " << e;
    }
    double v = 0.0;
    // Subindexes run from 0 to width - 1, so the width itself is the first one refused.
    EXPECT_EQ(NIRT_GetParameter(row, d.width, &v), 1);
    row++;
  }
  // Together with the bound check in the loop, this proves that declared entries and table rows
  // match one to one, with no row left over.
  EXPECT_EQ(row, NI_ParamListSize);
}

TEST_F(ParamsTest, CommitRoundTripIsBitExact) {
  /* a 3x3 matrix row and a scalar row */
  int32_t matrix = -1;
  for (int32_t i = 0; i < NI_ParamListSize && matrix < 0; i++) {
    if (NI_ParamList[i].width == 9) matrix = i;
  }
  ASSERT_GE(matrix, 0);
  const int32_t scalar = param_index(kControlMode);
  // One pattern for each of the nine matrix elements. The values are those that an arithmetic
  // step, or a detour through a narrower type, could alter.
  const uint64_t patterns[] = {
      0x7FF8000000000000ULL,                        /* quiet NaN */
      0xFFF8000000000001ULL,                        /* NaN with sign and payload */
      0x7FF4000000000000ULL,                        /* signalling NaN pattern */
      0x7FF0000000000000ULL, 0xFFF0000000000000ULL, /* infinities */
      0x8000000000000000ULL,                        /* -0.0 */
      0x0000000000000001ULL,                        /* smallest subnormal */
      0x800FFFFFFFFFFFFFULL,                        /* largest negative subnormal */
      0x3FB999999999999AULL,                        /* 0.1 */
  };
  for (int e = 0; e < 9; e++) {
    ASSERT_EQ(NIRT_SetParameter(matrix, e, from_bits(patterns[e])), 0);
  }
  ASSERT_EQ(NIRT_SetParameter(scalar, 0, from_bits(patterns[1])), 0);
  // Index -1 writes no parameter: it commits the batch, and the other two arguments carry no data
  // here.
  ASSERT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  for (int e = 0; e < 9; e++) {
    uint64_t read = patterns[e];
#if defined(__i386__)
    /* 32-bit x86 returns a double on the x87 stack, which quiets a
       signalling NaN on the way out of NIRT_GetValueByDataType. */
    if (e == 2) read |= 0x0008000000000000ULL;
#endif
    EXPECT_EQ(bits(get(matrix, e)), read) << e;
    uint64_t live;
    // Reads the committed bytes directly, without the getter. The row's addr is a byte offset into
    // rtP, and element e lies 8 * e bytes further on.
    std::memcpy(&live, reinterpret_cast<const char *>(&rtP) + NI_ParamList[matrix].addr + 8 * e, 8);
    EXPECT_EQ(live, patterns[e]) << e;
  }
  EXPECT_EQ(bits(get(scalar, 0)), patterns[1]);
  EXPECT_TRUE(copies_equal());
}

TEST_F(ParamsTest, WritesStayPendingUntilTheCommit) {
  const int32_t mode = param_index(kControlMode);
  ASSERT_GE(mode, 0);
  EXPECT_EQ(get(mode, 0), 4.0);
  ASSERT_EQ(NIRT_SetParameter(mode, 0, 3.0), 0);
  EXPECT_EQ(get(mode, 0), 4.0);
  EXPECT_EQ(rtP.ControlMode_Value, 4.0);
  ASSERT_EQ(step(), 0);
  // The step still ran with control mode 4, which gives 0 here. Once 3 is committed, the next step
  // gives 2, so the model itself sees the change only after the commit.
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 0);

  const int before = READSIDE.load();
  ASSERT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  // READSIDE is the index of the copy being read, 0 or 1, and a successful commit flips it. The
  // model's defaultParam pointer has to follow, or the model would go on reading the old copy.
  EXPECT_EQ(READSIDE.load(), 1 - before);
  EXPECT_EQ(Taluvo_M->ModelData.defaultParam.load(), &rtParameter[READSIDE.load()]);
  EXPECT_EQ(get(mode, 0), 3.0);
  EXPECT_TRUE(copies_equal());
  ASSERT_EQ(step(), 0);
  EXPECT_EQ(Taluvo_DWork.DPcontrol_MODE, 2);
}

TEST_F(ParamsTest, BatchWithARefusedWriteIsDiscarded) {
  const int32_t mode = param_index(kControlMode);
  const int32_t width = NI_ParamList[mode].width;
  struct Refusal {
    int32_t index;
    int32_t subindex;
  };
  // One past the last element, a negative subindex, one past the last row, and the largest index,
  // which a bounds check must reject without overflowing.
  const Refusal refusals[] = {{mode, width}, {mode, -1}, {NI_ParamListSize, 0}, {INT32_MAX, 0}};
  for (const Refusal &r : refusals) {
    // A valid write goes first so that the discard has something to undo: 1.0 must neither become
    // readable nor remain in the pending copy.
    ASSERT_EQ(NIRT_SetParameter(mode, 0, 1.0), 0);
    EXPECT_EQ(NIRT_SetParameter(r.index, r.subindex, 2.0), 1) << r.index << "/" << r.subindex;
    const int before = READSIDE.load();
    EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 1);
    EXPECT_EQ(READSIDE.load(), before);
    EXPECT_EQ(get(mode, 0), 4.0);
    EXPECT_TRUE(copies_equal());
    // The failed commit also clears the status, so one refusal spoils only its own batch.
    EXPECT_EQ(NI_SetParamTxStatus.load(), 0);
  }
  /* the next batch starts clean */
  const int before = READSIDE.load();
  EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  EXPECT_EQ(READSIDE.load(), 1 - before);
  EXPECT_TRUE(copies_equal());
}

TEST_F(ParamsTest, ElementsOfAMatrixAreColumnMajor) {
  int32_t matrix = -1;
  for (int32_t i = 0; i < NI_ParamListSize && matrix < 0; i++) {
    if (NI_ParamList[i].width == 9) matrix = i;
  }
  ASSERT_GE(matrix, 0);
  double before[9];
  for (int e = 0; e < 9; e++) before[e] = get(matrix, e);
  // The subindex is a flat offset: writing 4 changes live[4], and the other eight elements keep
  // their bits.
  ASSERT_EQ(NIRT_SetParameter(matrix, 4, 123.5), 0);
  ASSERT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  const real_T *live = reinterpret_cast<const real_T *>(reinterpret_cast<const char *>(&rtP) +
                                                        NI_ParamList[matrix].addr);
  for (int e = 0; e < 9; e++) {
    EXPECT_EQ(bits(live[e]), bits(e == 4 ? 123.5 : before[e])) << e;
  }
}

TEST_F(ParamsTest, ReadsOutOfRangeAreRefused) {
  double v = 7.0;
  EXPECT_EQ(NIRT_GetParameter(-1, 0, &v), 1);
  EXPECT_EQ(NIRT_GetParameter(NI_ParamListSize, 0, &v), 1);
  EXPECT_EQ(NIRT_GetParameter(0, -1, &v), 1);
  EXPECT_EQ(NIRT_GetParameter(0, NI_ParamList[0].width, &v), 1);
  EXPECT_EQ(NIRT_GetParameter(0, 0, nullptr), 1);
  // A refused read leaves the caller's variable alone, and unlike a refused write it does not mark
  // the current batch as failed.
  EXPECT_EQ(v, 7.0);
  EXPECT_EQ(NI_SetParamTxStatus.load(), 0);
}

// The refusal is remembered across finalise and initialise: the first commit afterwards reports it
// and clears it, and the second succeeds.
TEST_F(ParamsTest, TransactionStatusSurvivesReinitialisation) {
  EXPECT_EQ(NIRT_SetParameter(NI_ParamListSize, 0, 1.0), 1);
  NIRT_FinalizeModel();
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 1);
  EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
}

/* The data-type ids: storage size and kind of every id. */
enum Kind { kDouble, kSingle, kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kBool, kNone };

// Ids 28 to 42 are doubles through the default branch; an id that is neither listed nor in that
// range, such as 23, is kNone and must be refused.
Kind kind_of(int id) {
  switch (id) {
    case 0: return kDouble;
    case 1: return kSingle;
    case 2: return kInt8;
    case 3:
    case 16:
    case 44: return kUint8;
    case 4: return kInt16;
    case 5: return kUint16;
    case 6:
    case 10:
    case 22:
    case 27:
    case 43: return kInt32;
    case 7:
    case 13: return kUint32;
    case 8:
    case 48: return kBool;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 24:
    case 25:
    case 26:
    case 45:
    case 46:
    case 47:
    case 57:
    case 58:
    case 59:
    case 60: return kDouble;
    default: return (id >= 28 && id <= 42) ? kDouble : kNone;
  }
}

TEST(DataTypeTest, EveryIdStoresItsKindAndReadsItBack) {
  // The range runs past the known ids on both sides, so negative and too large ids are tested as
  // well.
  for (int id = -3; id <= 70; id++) {
    alignas(8) unsigned char buf[64];
    std::memset(buf, 0xAB, sizeof buf);
    const Kind k = kind_of(id);
    const int32_t r = NIRT_SetValueByDataType(buf, 1, -1.0, id, 0);
    const double back = NIRT_GetValueByDataType(buf, 1, id, 0);
    if (k == kNone) {
      EXPECT_EQ(r, 1) << id;
      EXPECT_TRUE(std::isnan(back)) << id;
      // A refused write must leave the whole buffer at its fill value.
      for (unsigned char b : buf) ASSERT_EQ(b, 0xAB) << id;
      continue;
    }
    EXPECT_EQ(r, 0) << id;
    // Indexed by Kind, so the order must follow the enum, as in expected below. kNone has no entry
    // and has already left through the continue.
    const size_t size[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
    /* element 1 is written, elements 0 and 2 are not */
    EXPECT_EQ(buf[0], 0xAB) << id;
    EXPECT_EQ(buf[2 * size[k]], 0xAB) << id;
    // Writing -1.0 shows the signedness: unsigned kinds read back their maximum, and kBool behaves
    // as an unsigned byte, giving 255 and not 1.
    const double expected[] = {-1.0, -1.0, -1.0, 255.0, -1.0, 65535.0, -1.0, 4294967295.0, 255.0};
    EXPECT_EQ(back, expected[k]) << id;
  }
}

struct Conversion {
  int id;
  double value;
  double back; /* what the id reads back */
};

// GoogleTest calls this to describe the parameter when a case fails, instead of dumping its bytes.
void PrintTo(const Conversion &c, std::ostream *os) {
  *os << "id " << c.id << " value " << c.value;
}

class ConversionTest : public ::testing::TestWithParam<Conversion> {};

TEST_P(ConversionTest, IsDefined) {
  const Conversion c = GetParam();
  alignas(8) unsigned char buf[8] = {};
  ASSERT_EQ(NIRT_SetValueByDataType(buf, 0, c.value, c.id, 0), 0);
  const double back = NIRT_GetValueByDataType(buf, 0, c.id, 0);
  EXPECT_EQ(bits(back), bits(c.back));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fractions are cut toward zero, so -1.9 gives -1. Narrow integers keep the low bits: 65537 in 16
// bits gives 1. Infinity in id 4 gives -1, which matches clamping to 2147483647 and keeping the
// low 16 bits, all ones. For singles, a value just above FLT_MAX rounds back to it, while
// 0x1.ffffffp127 lies halfway to the next power of two and rounds to infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    ::testing::Values(
        /* the values the ids store exactly */
        Conversion{7, 4294967295.0, 4294967295.0}, Conversion{13, 4294967295.0, 4294967295.0},
        Conversion{7, 2147483648.0, 2147483648.0}, Conversion{7, -1.0, 4294967295.0},
        Conversion{3, -1.0, 255.0}, Conversion{8, 2.7, 2.0}, Conversion{2, -1.9, -1.0},
        Conversion{5, 65537.0, 1.0}, Conversion{6, -2147483648.9, -2147483648.0},
        Conversion{1, 0.1, (double)0.1f},
        /* NaN, infinities and values beyond the range: defined results */
        Conversion{6, kNaN, 0.0}, Conversion{6, kInf, 2147483647.0},
        Conversion{6, -kInf, -2147483648.0}, Conversion{6, 1e300, 2147483647.0},
        Conversion{6, 2147483648.0, 2147483647.0}, Conversion{6, -2147483649.0, -2147483648.0},
        Conversion{7, kNaN, 0.0}, Conversion{7, kInf, 4294967295.0},
        Conversion{7, 4294967296.0, 4294967295.0}, Conversion{7, 1e300, 4294967295.0},
        Conversion{7, -kInf, 2147483648.0}, Conversion{7, -1e300, 2147483648.0},
        Conversion{3, kNaN, 0.0}, Conversion{3, kInf, 255.0}, Conversion{2, -kInf, 0.0},
        Conversion{8, 1e20, 255.0}, Conversion{4, kInf, -1.0}, Conversion{5, -kInf, 0.0},
        Conversion{1, 1e300, kInf}, Conversion{1, -1e300, -kInf},
        Conversion{1, (double)FLT_MAX *(1.0 + 0x1p-30), (double)FLT_MAX},
        Conversion{1, 0x1.ffffffp127, kInf}, Conversion{1, kNaN, (double)std::nanf("")},
        Conversion{0, kNaN, kNaN}));
