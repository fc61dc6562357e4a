/* The parameter and block-output records: sizes, the rows they give the host
   tables, their fixed rows and their defaults. The two declaration lists are
   expanded here on their own, independently of the host-table code. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "taluvo.h"
#include "taluvo_counts.h"

namespace {

// Expands the parameter and signal declaration lists into two constant arrays and checks them
// against the compiled records Parameters_Taluvo and BlockIO_Taluvo. Static assertions fix the
// sizes at compile time; the tests then check layout, row counts, names, data type ids, selected
// rows and default values. paramRows and signalRows filter the arrays down to the members with a
// host table row, and the index in their result is the row number the tests use. TALUVO_REV
// selects the expected figures wherever the two revisions differ.
struct ParamDecl {
  const char *member;
  // rows and cols come from the declaration list while offset and size come from the compiler, so
  // the two sources can be held against each other. table is 1 for a member with a host table row
  // and 0 for one without.
  int rows, cols, dtid, table;
  const char *path;
  const char *blockParam;
  size_t offset;
  size_t size;
};

// The list is included with a macro that turns each declaration into one initializer, so the array
// keeps declaration order. Arguments after pname are swallowed by the ellipsis and take no part in
// these checks.
const ParamDecl kParams[] = {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) \
  {#member,                                                             \
   rows,                                                                \
   cols,                                                                \
   dtid,                                                                \
   table,                                                               \
   path,                                                                \
   pname,                                                               \
   offsetof(Parameters_Taluvo, member),                                 \
   sizeof(Parameters_Taluvo::member)},
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

// Unlike the parameters, the signals have mixed storage types. The type is therefore kept twice:
// as text, to compare with the data type id, and as elementSize, to work out the expected member
// size.
struct SignalDecl {
  const char *member;
  const char *ctype;
  int rows, cols, dtid, table;
  const char *path;
  const char *signalName;
  size_t offset;
  size_t size;
  size_t elementSize;
};

// Offsets and sizes are taken from BlockIO_Taluvo itself, so a declaration whose member is absent
// from the record does not compile.
const SignalDecl kSignals[] = {
#define TALUVO_SIGNAL(member, ctype, rows, cols, dtid, table, path, signame) \
  {#member,                                                                  \
   #ctype,                                                                   \
   rows,                                                                     \
   cols,                                                                     \
   dtid,                                                                     \
   table,                                                                    \
   path,                                                                     \
   signame,                                                                  \
   offsetof(BlockIO_Taluvo, member),                                         \
   sizeof(BlockIO_Taluvo::member),                                           \
   sizeof(ctype)},
#include "taluvo_signals.def"
#undef TALUVO_SIGNAL
};

constexpr int kNumParams = sizeof(kParams) / sizeof(kParams[0]);
constexpr int kNumSignals = sizeof(kSignals) / sizeof(kSignals[0]);

#if TALUVO_REV == 1271
// The 800 and 806 differ by one swap: the top-level DEBUG takes 3 doubles at 1.271 and the 3 x 3
// tension gain takes 9 at 1.274, and 800 - 3 + 9 = 806.
constexpr int kRecordDoubles = 800;
constexpr int kSignalMembers = 536;
constexpr int kSignalRows = 522;
/* Two tension-estimator outputs fewer before these rows. */
constexpr int kShift = 2;
#else
constexpr int kRecordDoubles = 806;
constexpr int kSignalMembers = 538;
constexpr int kSignalRows = 524;
// Row numbers in the signal tests are written for 1.274 and reduced by kShift, so row 227 is
// looked up as 225 at 1.271. Rows ahead of the estimator outputs, such as row 0, take no shift.
constexpr int kShift = 0;
#endif
// Both parameter counts hold at either revision, because one member replaces another. The 542
// members are the 475 table rows plus 67 host I/O parameters without a row.
constexpr int kParamMembers = 542;
constexpr int kParamRows = 475;

static_assert(sizeof(Parameters_Taluvo) == kRecordDoubles * sizeof(real_T),
              "the parameter record is one sequence of doubles");
// Adding or removing a declaration stops the build here until the expected count is changed as
// well. The two macros checked below must agree with the same constants.
static_assert(kNumParams == kParamMembers);
static_assert(kNumSignals == kSignalMembers);
static_assert(TALUVO_NUM_BLOCK_PRMS == kRecordDoubles);
static_assert(TALUVO_NUM_BLOCK_IO == kSignalMembers);

/* Members and widths that the components rely on. */
static_assert(sizeof(BlockIO_Taluvo::QTMIn) == 16 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::ControlSwitch) == 7 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::Saturation_c) == 7 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::Saturation_f) == 5 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::Saturation_o) == 5 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::Sum_g1) == 3 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::Product2_i) == 3 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::MatrixConcatenate2) == 36 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::x5_df) == 15 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::T_e_a) == 15 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::K_e1_h) == 25 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::TmpHiddenBufferAtToFileInport1) == 22 * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::TmpHiddenBufferAtToFileeta_dInp) == 12 * sizeof(real_T));
// These are one-byte outputs, so code that reads them through a table row has to go by the data
// type and not assume a double.
static_assert(sizeof(BlockIO_Taluvo::Compare) == 1 && sizeof(BlockIO_Taluvo::UpperRelop_h) == 1);
// The null checker output has a type of its own, rtB_nullchecker_Taluvo, but must take exactly the
// space of one double because its row carries the same data type id as plain doubles.
static_assert(sizeof(BlockIO_Taluvo::sf_nullchecker1) == sizeof(real_T));
static_assert(sizeof(Parameters_Taluvo::Thruster_Command_DP_Y0) == 7 * sizeof(real_T));
// A servo table is 3 x 3, one value for each pair of its three row and three column breakpoints.
static_assert(sizeof(Parameters_Taluvo::Servo4_Table) == 9 * sizeof(real_T));
static_assert(sizeof(Parameters_Taluvo::Servo4_RowIdx) == 3 * sizeof(real_T));

// The position in the returned vector is the table row number, so the order of the declaration
// list matters: moving a declaration or changing its table flag renumbers the rows behind it. The
// pointers refer to the constant array and stay valid.
std::vector<const ParamDecl *> paramRows() {
  std::vector<const ParamDecl *> rows;
  for (const ParamDecl &p : kParams)
    if (p.table == 1) rows.push_back(&p);
  return rows;
}

// Numbers signal rows in the same way: members with table 0 are passed over and use up no row
// number.
std::vector<const SignalDecl *> signalRows() {
  std::vector<const SignalDecl *> rows;
  for (const SignalDecl &s : kSignals)
    if (s.table == 1) rows.push_back(&s);
  return rows;
}

// The declared path lacks the model name, which is added here. A parameter name ends in the block
// parameter, while blockName stops at the block and leaves out the port.
std::string paramName(const ParamDecl &p) {
  return std::string("taluvo/") + p.path + "/" + p.blockParam;
}
std::string blockName(const SignalDecl &s) { return std::string("taluvo/") + s.path; }

// Searches by member name and returns null when no declaration matches, which lets a test use a
// member that exists at one revision only.
const ParamDecl *findParam(const std::string &member) {
  for (const ParamDecl &p : kParams)
    if (member == p.member) return &p;
  return nullptr;
}

// Groups rows by a key and counts each group. An unexpected key becomes an extra map entry, so
// comparing whole maps catches stray rows as well as wrong totals. Callers put a unary + before a
// lambda without captures to make it the plain function pointer taken here.
template <typename Decl, typename Key>
std::map<Key, int> countBy(const std::vector<const Decl *> &rows, Key (*key)(const Decl &)) {
  std::map<Key, int> n;
  for (const Decl *d : rows) n[key(*d)]++;
  return n;
}

TEST(ParameterRecord, MembersAreOneContiguousSequenceOfDoubles) {
  size_t next = 0;
  int doubles = 0;
  for (const ParamDecl &p : kParams) {
    // Each member must begin where the one before ended. A 3 x 3 gain, for example, moves next on
    // by nine doubles, and a gap, an overlap or a swapped pair of declarations fails at the first
    // member out of place.
    EXPECT_EQ(p.offset, next) << p.member;
    EXPECT_EQ(p.size, size_t(p.rows) * p.cols * sizeof(real_T)) << p.member;
    next = p.offset + p.size;
    doubles += p.rows * p.cols;
  }
  // Ending exactly at the record size shows that no undeclared member or padding follows the last
  // declaration.
  EXPECT_EQ(next, sizeof(Parameters_Taluvo));
  EXPECT_EQ(doubles, kRecordDoubles);
}

TEST(ParameterRecord, TableRowsAndBlockParameterNames) {
  const auto rows = paramRows();
  ASSERT_EQ(int(rows.size()), kParamRows);
  EXPECT_EQ(2 * rows.size(), 950u); /* entries of the dimension list */
#if TALUVO_REV == 1271
  const int gains = 219, values = 192;
#else
  const int gains = 220, values = 191;
#endif
  // The counts add up to 475 at both revisions, since the extra Gain at 1.274 stands in for one
  // Value: 220 + 191 and 219 + 192 are both 411, and the other names supply 64.
  const std::map<std::string, int> expected = {{"Gain", gains},    {"Value", values},
                                               {"UpperLimit", 11}, {"LowerLimit", 11},
                                               {"X0", 9},          {"InitialCondition", 7},
                                               {"Table", 4},       {"RowIndex", 4},
                                               {"ColumnIndex", 4}, {"C", 3},
                                               {"A", 3},           {"Time", 2},
                                               {"Before", 2},      {"After", 2},
                                               {"WtEt", 1},        {"InitialOutput", 1}};
  auto byName = [](const ParamDecl &p) { return std::string(p.blockParam); };
  EXPECT_EQ((countBy<ParamDecl, std::string>(rows, +byName)), expected);

  std::set<std::string> names;
  for (const ParamDecl *p : rows) {
    // Rows are looked up by full name, so names have to be unique; insert reports false for a
    // repeat.
    EXPECT_TRUE(names.insert(paramName(*p)).second) << "two rows named " << paramName(*p);
    // rfind with position 0 matches only at the start of the string. A path that already began
    // with the model name would get it twice in paramName.
    EXPECT_NE(std::string(p->path).rfind("taluvo/", 0), 0u) << p->member;
  }
}

TEST(ParameterRecord, DataTypeIdsFollowTheDimensions) {
  const auto rows = paramRows();
  using Key = std::pair<int, std::pair<int, int>>;
  // The key joins the id with the dimensions, so a row with a known id but the wrong shape counts
  // as a separate group and fails the comparison.
  auto key = [](const ParamDecl &p) { return Key(p.dtid, {p.rows, p.cols}); };
#if TALUVO_REV == 1271
  const int matrices = 29, columns3 = 2;
#else
  const int matrices = 30, columns3 = 1;
#endif
  const std::map<Key, int> expected = {{{39, {1, 1}}, 434},      {{0, {1, 1}}, 1},
                                       {{33, {3, 3}}, matrices}, {{34, {1, 3}}, 8},
                                       {{59, {3, 1}}, columns3}, {{60, {7, 1}}, 1}};
  EXPECT_EQ((countBy<ParamDecl, Key>(rows, +key)), expected);
}

TEST(ParameterRecord, HostIoBlockParametersAreNotRows) {
  std::set<std::string> expected;
  // Generates the member names _P1 to _P6 for one block. Eleven blocks give 66 names, and the
  // single SignalProbe_P1 makes 67.
  auto six = [&](const std::string &block) {
    for (int k = 1; k <= 6; k++) expected.insert(block + "_P" + std::to_string(k));
  };
  for (const char *b :
       {"QTMIn", "SITzAI0", "SITzAI1", "SITzAI2", "SITOut5BT", "SITOut1Servo1", "SITOut2Servo2",
        "SITOut3Servo3", "SITOut4Servo4", "SITOut6VSPSPort", "SITOut7VSPSStarboard"})
    six(b);
  expected.insert("SignalProbe_P1");
  ASSERT_EQ(expected.size(), 67u);

  std::set<std::string> hidden;
  for (const ParamDecl &p : kParams)
    if (p.table == 0) hidden.insert(p.member);
  // Comparing the sets works both ways: a listed parameter that gains a table row fails, and so
  // does any other member that loses its row.
  EXPECT_EQ(hidden, expected);
}

struct PinnedParam {
  int row;
  const char *member;
  const char *name;
  int rows, cols, dtid;
};

TEST(ParameterRecord, PinnedRows) {
  const auto rows = paramRows();
  // The name DEBUG_Value moves between blocks: at 1.271 it is the top-level DEBUG and the
  // maneuvering controller has DEBUG_Value_m, while at 1.274 it belongs to the maneuvering
  // controller. Code that uses the member name reaches a different block at each revision.
  const PinnedParam cases[] = {
    {0, "QTMIn3_Gain", "taluvo/Naviagation Systems/Qualisys 6 DOF/QTM In3/Gain", 1, 1, 39},
    {12, "ControlMode_Value", "taluvo/Control Systems/Control Mode/Value", 1, 1, 39},
    {150, "Integrator_IC",
     "taluvo/Control Systems/Maneuvering controller/Path controller/theta "
     "maker/Integrator/InitialCondition",
     1, 1, 39},
#if TALUVO_REV == 1271
    {181, "DEBUG_Value", "taluvo/DEBUG/Value", 3, 1, 59},
    {182, "DEBUG_Value_m", "taluvo/Control Systems/Maneuvering controller/DEBUG/Value", 3, 1, 59},
#else
    {181, "K_tow_Gain", "taluvo/Control Systems/Tension estimator/K_tow/Gain", 3, 3, 33},
    {182, "DEBUG_Value", "taluvo/Control Systems/Maneuvering controller/DEBUG/Value", 3, 1, 59},
#endif
    {221, "Thruster_Command_DP_Y0",
     "taluvo/Control Systems/DP control/Thruster_Command_DP/InitialOutput", 7, 1, 60},
    {337, "Servo1_RowIdx", "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/RowIndex", 1, 3,
     34},
    {338, "Servo1_ColIdx", "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/ColumnIndex", 1,
     3, 34},
    {339, "Servo1_Table", "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/Table", 3, 3, 33},
    {459, "sampletime_WtEt",
     "taluvo/Plants/Linear Simulator/u to tau/Rate Limiter Dynamic/sample time/WtEt", 1, 1, 0},
    {474, "nu_yaw_hil_Gain", "taluvo/Plants/Linear Simulator/nu_yaw_hil/Gain", 1, 1, 39},
  };
  for (const PinnedParam &c : cases) {
    SCOPED_TRACE(c.row);
    // at throws for a row past the end, so a table that is too short fails the test instead of
    // reading outside the vector.
    const ParamDecl &p = *rows.at(c.row);
    EXPECT_STREQ(p.member, c.member);
    EXPECT_EQ(paramName(p), c.name);
    EXPECT_EQ(p.rows, c.rows);
    EXPECT_EQ(p.cols, c.cols);
    EXPECT_EQ(p.dtid, c.dtid);
  }
  /* The four groups: root blocks, DP control, the vessel interface, the simulator. */
  auto under = [&](int row, const char *prefix) {
    return std::string(rows.at(row)->path).rfind(prefix, 0) == 0;
  };
  // The row numbers sit on the edges of the groups. Rows 322 and 323 are the last of DP control
  // and the first of the vessel interface, so a row added to or lost from an earlier group shows
  // up here.
  EXPECT_FALSE(under(220, "Control Systems/DP control/"));
  EXPECT_TRUE(under(322, "Control Systems/DP control/"));
  EXPECT_TRUE(under(323, "Plants/Vimra/"));
  EXPECT_TRUE(under(384, "Plants/Vimra/"));
  EXPECT_TRUE(under(385, "Plants/Linear Simulator/"));
}

struct DefaultCase {
  const char *member;
  std::vector<double> values; /* column-major */
};

TEST(ParameterRecord, Defaults) {
  const double d2r = 0.017453292519943295, r2d = 57.29577951308232;
  // Matrices are listed column by column, with element k = row + 3 * column for a 3 x 3. In
  // Servo1_Table, X = 0 and Y = 0 are row 1 and column 1, hence element 4, which is 0.052446.
  // Gain3_Gain is the inverse of M_s1_Gain, as the first element shows: 1 / 25.8 = 0.0387597.
  const std::vector<DefaultCase> cases = {
    {"ControlMode_Value", {4.0}},
    {"x_d_Value", {1.0}},
    {"psi_d_Value", {0.594047773220093}},
    {"mm2mx_Gain", {0.001}},
    {"d2ryaw1_Gain", {d2r}},
    {"Scaling_JS_R_X_Gain", {3.051850947599719e-05}},
    {"JS_L_Y_Value", {-3229.0}},
    {"JS_R_X_Value", {3229.0}},
    {"TransferFcn2_A", {-0.1}},
    {"TransferFcn_C", {0.1}},
    {"eta_dPsideg_Gain", {r2d}},
    {"ControllerInputSelector_Value", {1.0}},
    {"EnableLinearSimulator_Value", {1.0}},
    {"EnableVimra_Value", {0.0}},
    {"Constant_Value_c", {3.0}},
    {"Constant_Value_a", {4.0}},
    {"U_d_Value", {0.01}},
    {"Memory1_X0_f", {1.0}},
    {"mu_Gain", {-1e-07}},
    {"power_Value", {1.5}},
    {"Gain_Gain", {-1.0}},
    {"Step_YFinal_l", {1.0}},
    {"BT_power_limit_Value", {0.5}},
    {"VSP_speeds_Value_a", {0.4}},
    {"Saturation_UpperSat_o", {1e10}},
    {"Saturation_LowerSat_fw", {-1e10}},
    {"Gain_Gain_e", {3.141592653589793}},
    {"Constant_Value_h", {6.283185307179586}},
    {"BT_L_Gain2_Gain", {-0.02}},
    {"VPS_Speed_Gain_Gain", {-0.02}},
    {"m_Value", {14.1}},
    {"N_r_Value", {-1.9}},
    {"X_u_Value", {-0.72253}},
    {"R33_Value", {1.0}},
    {"sampletime_WtEt", {0.1}},
    {"l_x1_Gain_f", {-1.0}},
    {"l_y1_Value_a", {0.055}},
    {"QTMIn_P1", {16.0}},
    {"QTMIn_P4", {-1.0}},
    {"SITzAI2_P3", {3.0}},
    {"SITzAI1_P1", {-1.0}},
    {"Thruster_Command_DP_Y0", {0, 0, 0, 0, 0, 0, 0}},
    {"Servo1_RowIdx", {-1.0, 0.0, 1.0}},
    {"Servo3_ColIdx", {-1.0, 0.0, 1.0}},
    /* rows [0, -1, 0], [1, 0, 0], [0, 0, 0] */
    {"S_Gain", {0, 1, 0, -1, 0, 0, 0, 0, 0}},
    {"S1_Value", {0, 1, 0, -1, 0, 0, 0, 0, 0}},
    /* rows X = -1, 0, 1 of the lookup table, stored by columns Y = -1, 0, 1 */
    {"Servo1_Table",
     {0.06, 0.0495363, 0.043301, 0.06, 0.052446, 0.043301, 0.06, 0.0541518, 0.043301}},
    {"Servo2_Table",
     {0.0386088, 0.0386088, 0.0386088, 0.0459941, 0.0477243, 0.0500953, 0.057, 0.057, 0.057}},
    {"Servo4_Table",
     {0.0602867, 0.0470489, 0.0403879, 0.0602867, 0.049747, 0.0403879, 0.0602867, 0.0526138,
      0.0403879}},
    {"Kp_Gain",
     {0.25800000000000006, 0, 0, 0, 0.338, 0.010115000000000002, 0, 0.010115000000000002,
      0.027600000000000003}},
    {"Gain3_Gain",
     {0.03875968992248062, 0, 0, 0, 0.029913878026449566, -0.010963002762229616, 0,
      -0.010963002762229616, 0.3663366222079693}},
    {"M_s1_Gain", {25.8, 0, 0, 0, 33.8, 1.0115, 0, 1.0115, 2.76}},
    {"K3_Gain", {0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.010000000000000002}},
#if TALUVO_REV == 1271
    {"DEBUG_Value_m", {0, 0, 0}},
#else
    {"K_tow_Gain", {10, 0, 0, 0, 10, 0, 0, 0, 0}},
#endif
    {"DEBUG_Value", {0, 0, 0}},
  };
  for (const DefaultCase &c : cases) {
    SCOPED_TRACE(c.member);
    const ParamDecl *p = findParam(c.member);
    ASSERT_NE(p, nullptr);
    // The size check has to come before the loop, which would otherwise read past the member or
    // past the expected values.
    ASSERT_EQ(size_t(p->rows * p->cols), c.values.size());
    // The values come from the live global Taluvo_P, so a parameter changed earlier in the same
    // process would show up here as a wrong default.
    const real_T *v =
        reinterpret_cast<const real_T *>(reinterpret_cast<const char *>(&Taluvo_P) + p->offset);
    // The comparison is exact, which is why some literals carry all their digits, such as
    // 0.25800000000000006; a rounded 0.258 is a different double.
    for (size_t k = 0; k < c.values.size(); k++) EXPECT_EQ(v[k], c.values[k]) << "element " << k;
  }
}

TEST(SignalRecord, MembersAndTableRows) {
  const auto rows = signalRows();
  ASSERT_EQ(int(rows.size()), kSignalRows);
  EXPECT_EQ(2 * rows.size(), size_t(2 * kSignalRows)); /* 1048 at revision 1.274 */

  std::set<std::string> hidden;
  size_t previous = 0;
  for (const SignalDecl &s : kSignals) {
    EXPECT_EQ(s.size, size_t(s.rows) * s.cols * s.elementSize) << s.member;
    // Only the order is checked, not contiguity as for the parameters, because one-byte outputs
    // and doubles share this record and alignment may leave gaps.
    EXPECT_GE(s.offset, previous) << s.member << " out of record order";
    previous = s.offset;
    const bool isBuffer = std::string(s.member).rfind("TmpHiddenBuffer", 0) == 0;
    // Having no table row and having the TmpHiddenBuffer prefix must go together, in both
    // directions. The 14 buffers account for the gap between members and rows: 538 - 524 and 536 -
    // 522.
    EXPECT_EQ(s.table == 0, isBuffer) << s.member;
    if (isBuffer) hidden.insert(s.member);
  }
  EXPECT_EQ(hidden.size(), 14u);

  std::set<std::string> blocks;
  for (const SignalDecl *s : rows) {
    /* Every row is reachable by its ID "block path:1". */
    EXPECT_TRUE(blocks.insert(blockName(*s)).second) << "two rows of " << blockName(*s);
    EXPECT_NE(std::string(s->path).rfind("taluvo/", 0), 0u) << s->member;
  }
}

TEST(SignalRecord, DataTypeIdsAndDimensions) {
  const auto rows = signalRows();
  std::map<int, int> byId;
  using Dims = std::pair<int, int>;
  std::map<Dims, int> byDims;
  for (const SignalDecl *s : rows) {
    byId[s->dtid]++;
    byDims[Dims(s->rows, s->cols)]++;
    // The expected storage is chosen by id first: 3 and 8 are the one-byte types. Among the rest,
    // a signal named y is a null checker with its own type, and anything else is a double.
    const std::string ct = s->ctype;
    SCOPED_TRACE(s->member);
    /* The storage matches the data type id. */
    const char *storage = s->dtid == 3                        ? "uint8_T"
                          : s->dtid == 8                      ? "boolean_T"
                          : std::string(s->signalName) == "y" ? "rtB_nullchecker_Taluvo"
                                                              : "real_T";
    EXPECT_EQ(ct, storage);
    /* Scalars 1 x 1 (0, 3, 8, 39), vectors 1 x n, the input 16 x 1. */
    static const std::map<int, Dims> dimsOf = {
        {0, {1, 1}},  {39, {1, 1}}, {3, {1, 1}},  {8, {1, 1}},  {38, {16, 1}},
        {17, {1, 3}}, {34, {1, 3}}, {18, {1, 5}}, {19, {1, 6}}, {21, {1, 7}},
        {33, {3, 3}}, {25, {5, 5}}, {28, {5, 3}}, {29, {3, 5}}, {42, {6, 6}}};
    // The id must be known before at is called on the next line, since at would throw on an
    // unknown one.
    ASSERT_TRUE(dimsOf.count(s->dtid)) << s->dtid;
    EXPECT_EQ(Dims(s->rows, s->cols), dimsOf.at(s->dtid));
    // Ids 0 and 39 both describe scalars, so the dimensions cannot tell them apart; what is
    // required of id 39 is a path under the Qualisys block.
    if (s->dtid == 39) {
      EXPECT_EQ(std::string(s->path).rfind("Naviagation Systems/Qualisys 6 DOF/", 0), 0u);
    }
  }
  // Both estimator outputs are 1 x 3 vectors with id 17, so this is the only id whose count
  // depends on the revision: 77 or 75.
  const int threeVectors = 77 - kShift;
  const std::map<int, int> expected = {
      {0, 367}, {39, 28}, {3, 2},  {8, 8},  {38, 1}, {17, threeVectors},
      {34, 2},  {18, 6},  {19, 4}, {21, 2}, {33, 6}, {25, 8},
      {28, 6},  {29, 5},  {42, 2}};
  EXPECT_EQ(byId, expected);
  // The same rows grouped by shape alone. The scalars combine four ids, 367 + 28 + 2 + 8 = 405,
  // and the 1 x 3 vectors combine ids 17 and 34, 77 + 2 = 79.
  const std::map<Dims, int> expectedDims = {
      {{1, 1}, 405}, {{16, 1}, 1}, {{1, 3}, 79 - kShift}, {{1, 5}, 6}, {{1, 6}, 4}, {{1, 7}, 2},
      {{3, 3}, 6},   {{5, 5}, 8},  {{5, 3}, 6},           {{3, 5}, 5}, {{6, 6}, 2}};
  EXPECT_EQ(byDims, expectedDims);
}

TEST(SignalRecord, NamedSignals) {
  // A multiset is needed because signal names, unlike block paths, may repeat: [-1,1] occurs four
  // times and y twice. Unnamed signals are left out, and the list is the same at both revisions.
  std::multiset<std::string> names;
  for (const SignalDecl *s : signalRows())
    if (*s->signalName) names.insert(s->signalName);
  const std::multiset<std::string> expected = {"[-1,1]",
                                               "[-1,1]",
                                               "[-1,1]",
                                               "[-1,1]",
                                               "Bow Thruster direction",
                                               "Y(k-1)",
                                               "( U(k) - Y(k-1) )",
                                               "Port VPS_X",
                                               "Port VPS_X",
                                               "Port VSP_Y",
                                               "Port VSP_Y",
                                               "Starboard VSP_X",
                                               "Starboard VSP_Y",
                                               "eta_w",
                                               "eta",
                                               "regulation error",
                                               "nu",
                                               "psi",
                                               "xi_w",
                                               "bias",
                                               "x_dot",
                                               "y_dot",
                                               "psi_dot",
                                               "psi_WF",
                                               "y",
                                               "y"};
  EXPECT_EQ(names, expected);
}

struct PinnedSignal {
  int row;
  const char *member;
  const char *block;
  const char *signalName;
  int rows, cols, dtid;
};

TEST(SignalRecord, PinnedRows) {
  const auto rows = signalRows();
  const char *checker =
      "taluvo/Guidance Systems/Path generator (iceberg towing)/v_s and v_s_t maker/null checker";
  // The string must outlive cases, which keeps the pointer returned by its c_str.
  const std::string checker1 = std::string(checker) + "1";
  const PinnedSignal cases[] = {
      {0, "QTMIn", "taluvo/Naviagation Systems/Qualisys 6 DOF/QTM In", "", 16, 1, 38},
      {227 - kShift, "ControlSwitch", "taluvo/Control Systems/Control Switch", "", 1, 7, 21},
      {228 - kShift, "Saturation_c", "taluvo/Control Systems/Saturation", "", 1, 7, 21},
      {270 - kShift, "VSPspeed", "taluvo/Plants/VSP speed", "", 1, 1, 0},
      {355 - kShift, "Switch2_l", "taluvo/Plants/Vimra/Bow Thruster/Saturation Dynamic/Switch2", "",
       1, 1, 0},
      {395 - kShift, "eta_w",
       "taluvo/Control Systems/DP control/Passive DP wave filter1/Integrator1", "eta_w", 1, 3, 17},
      {522 - kShift, "sf_nullchecker", checker, "y", 1, 1, 0},
      {523 - kShift, "sf_nullchecker1", checker1.c_str(), "y", 1, 1, 0},
  };
  for (const PinnedSignal &c : cases) {
    SCOPED_TRACE(c.row);
    const SignalDecl &s = *rows.at(c.row);
    EXPECT_STREQ(s.member, c.member);
    EXPECT_EQ(blockName(s), c.block);
    EXPECT_STREQ(s.signalName, c.signalName);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.cols, c.cols);
    EXPECT_EQ(s.dtid, c.dtid);
  }
  /* Root doubles, then the simulator, the vessel interface and DP control,
     then the ten one-byte outputs and the two null checkers. */
  auto under = [&](int row, const char *prefix) {
    return std::string(rows.at(row)->path).rfind(prefix, 0) == 0;
  };
  // As with the parameters, the edges of the groups are tested. The simulator ends at row 345 and
  // the vessel interface runs from 346 to 394, in 1.274 numbering.
  EXPECT_TRUE(under(271 - kShift, "Plants/Linear Simulator/"));
  EXPECT_TRUE(under(345 - kShift, "Plants/Linear Simulator/"));
  EXPECT_TRUE(under(346 - kShift, "Plants/Vimra/"));
  EXPECT_TRUE(under(394 - kShift, "Plants/Vimra/"));
  EXPECT_TRUE(under(511 - kShift, "Control Systems/DP control/"));
  // The ten rows are the two with id 3 and the eight with id 8. Row 511 just before them must
  // still be a double, which fixes where the one-byte group begins.
  for (int r = 512 - kShift; r < 522 - kShift; r++) EXPECT_EQ(rows.at(r)->elementSize, 1u) << r;
  EXPECT_EQ(rows.at(511 - kShift)->elementSize, sizeof(real_T));
}

TEST(SignalRecord, TensionEstimatorOutputsExistOnlyAtRevision1274) {
  std::set<std::string> blocks;
  for (const SignalDecl *s : signalRows()) blocks.insert(blockName(*s));
  // Each count is 0 or 1 because a set holds a name once; at 1.274 both outputs have to be there.
  const bool present = blocks.count("taluvo/Control Systems/Tension estimator/Sum") &&
                       blocks.count("taluvo/Control Systems/Tension estimator/K_tow");
  EXPECT_EQ(present, TALUVO_REV != 1271);
}

}  // namespace
