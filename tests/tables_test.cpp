/* Queries of the host tables and the build identity, through the exported
   functions. The tables are constant: no initialisation is needed. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"

namespace {

// Checks the host query functions against literal expectations and against the rows of NI_SigList
// and NI_ParamList. In the signal and parameter queries an index of -1 asks for a lookup by id
// text, a non-negative index picks a row directly, and a miss returns the size of the list. Text
// lengths go in as capacities and come back as the count of characters written, so TextBuffer
// keeps both together and follows the text with filler that exposes a stray write. Outputs a test
// does not want are passed as null.
const char kSwitch[] = "taluvo/Control Systems/Control Switch";
// The spelling has to match the table character for character, since ids are compared with it;
// correcting it here would break the lookups.
const char kQtm[] = "taluvo/Naviagation Systems/Qualisys 6 DOF/QTM In";
// The space before the slash belongs to the name. There is no leading "taluvo/" because the
// external I/O rows give their paths without the model name.
const char kServo1Path[] = "Plants/Vimra/Voith Schneider Propeller /SIT Out1 Servo1";

/* A caller's text buffer of a stated capacity: the text, then filler that
   the query must not read or write. */
struct TextBuffer {
  // Capacities given to the constructor must stay within 512, as they are not checked against this
  // size.
  char buf[512];
  // Passed by address to the queries: the capacity before the call, the length they report after
  // it.
  int32_t len;
  TextBuffer(const std::string &text, int32_t capacity, char filler = '#') : len(capacity) {
    std::memset(buf, filler, sizeof buf);
    // Text beyond the capacity is dropped, so a test can pass a longer string and still get
    // exactly capacity bytes.
    const size_t n = std::min(text.size(), (size_t)capacity);
    text.copy(buf, n);
    // The terminator is written only if it fits. When the text fills the capacity, the next byte
    // is filler, and a query that relies on a terminator runs into it.
    if (n < (size_t)capacity) buf[n] = '\0';
  }
  char *data() { return buf; }
  // Uses the length the query reported, so it is meaningful only after a call that set len.
  std::string text() const { return std::string(buf, len > 0 ? (size_t)len : 0); }
  // Ignores len and therefore also shows the filler behind the text, which is how the tests prove
  // where writing stopped.
  std::string raw(size_t n) const { return std::string(buf, n); }
};

// Looks up a "block:port" id and folds both results into one number: the index if found, otherwise
// the negated return code. A miss returns the list size, which is positive, so it cannot be
// confused with index 0.
int32_t signal_by_id(const std::string &id, std::string *left = nullptr) {
  // One byte more than the id, so that the terminator just fits.
  TextBuffer b(id, (int32_t)id.size() + 1);
  int32_t idx = -1;
  const int32_t r = NIRT_GetSignalSpec(&idx, b.data(), &b.len, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  // Read up to the terminator rather than by len, because a failed lookup may have shortened the
  // text in place.
  if (left != nullptr) *left = std::string(b.buf);
  return r == 0 ? idx : -r;
}

}  // namespace

// The part after the last ":" is the port number. A refused id comes back with that part cut off,
// so a caller that wants to retry must keep its own copy: "...Control Switch:2" returns as
// "...Control Switch". Ids without a port separator, or with nothing before it, come back
// unchanged.
TEST(TablesTest, SignalLookupByIdAndItsRefusals) {
  struct Case {
    std::string id;
    bool found;
    std::string left; /* the caller's text after a failed lookup */
  };
  const std::string sw(kSwitch);
  const Case cases[] = {
      {sw + ":1", true, ""},
      {sw + ":2", false, sw},
      {sw + ": +1", true, ""}, /* read as atoi reads it */
      {sw + ":1x", true, ""},
      {sw + ":0", false, sw},
      {sw + ":", false, sw},
      {sw + ":4294967297", false, sw}, /* does not wrap to 1 */
      {sw + ":99999999999999999999", false, sw},
      {sw, false, sw},     /* no ":" */
      {":1", false, ":1"}, /* ":" first */
      {sw + "x:1", false, sw + "x"},
      {"taluvo/Control Systems:Control Switch:1", false, "taluvo/Control Systems:Control Switch"},
  };
  for (const Case &c : cases) {
    std::string left;
    const int32_t r = signal_by_id(c.id, &left);
    if (c.found) {
      EXPECT_GE(r, 0) << c.id;
      EXPECT_EQ(std::string(NI_SigList[r].blockname), sw) << c.id;
    } else {
      // Expects exactly the negated list size, so any other error code fails the test as well.
      EXPECT_EQ(r, -NI_SigListSize) << c.id;
      EXPECT_EQ(left, c.left) << c.id;
    }
  }
}

TEST(TablesTest, SignalSpecOfAFoundSignal) {
  TextBuffer id(std::string(kSwitch) + ":1", 100);
  // The -5 values are ones the query should not report, so an output it left alone is noticed.
  int32_t idx = -1, port = -5, dtype = -5, dims[2] = {0, 0}, numdim = 2;
  TextBuffer blk("", 100), sig("", 100);
  ASSERT_EQ(NIRT_GetSignalSpec(&idx, id.data(), &id.len, blk.data(), &blk.len, &port, sig.data(),
                               &sig.len, &dtype, dims, &numdim),
            0);
  // The id buffer is an output too: after a successful lookup it holds the full id again, port
  // suffix included.
  EXPECT_EQ(id.text(), std::string(kSwitch) + ":1");
  EXPECT_EQ(blk.text(), kSwitch);
  EXPECT_EQ(sig.len, 0);
  // The id counts ports from 1 while this output counts from 0, so ":1" is reported as port 0.
  EXPECT_EQ(port, 0);
  EXPECT_EQ(dtype, 21);
  EXPECT_EQ(numdim, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 7);

  /* by index, with a small dimension count and buffers that are cut */
  idx = 0;
  TextBuffer id0("", 100);
  // Both dimensions are given or none: with room for one, the count becomes 0 and the array keeps
  // its -9.
  numdim = 1;
  dims[0] = dims[1] = -9;
  ASSERT_EQ(NIRT_GetSignalSpec(&idx, id0.data(), &id0.len, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, dims, &numdim),
            0);
  // The path has 48 characters and ":1" adds two. The byte after them is still filler, so no
  // terminator is appended.
  EXPECT_EQ(id0.len, 50);
  EXPECT_EQ(id0.raw(51), std::string(kQtm) + ":1" + "#");
  EXPECT_EQ(numdim, 0);
  EXPECT_EQ(dims[0], -9);

  // With a capacity of 10 the id is cut to its first ten characters, and the eleventh byte must
  // stay filler.
  TextBuffer cut("", 10);
  numdim = 2;
  ASSERT_EQ(NIRT_GetSignalSpec(&idx, cut.data(), &cut.len, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &numdim),
            0);
  EXPECT_EQ(cut.raw(11), std::string(kQtm).substr(0, 10) + "#");
  EXPECT_EQ(numdim, 0); /* no dimension buffer */

  /* a buffer without its length, dimensions without a count: not given */
  ASSERT_EQ(NIRT_GetSignalSpec(&idx, cut.data(), nullptr, cut.data(), nullptr, nullptr, cut.data(),
                               nullptr, nullptr, dims, nullptr),
            0);
  // The same content as before the call shows that none of the three unsized buffers was written.
  EXPECT_EQ(cut.raw(11), std::string(kQtm).substr(0, 10) + "#");

  // The last valid index is one less than the size, so the size itself is the first to be refused.
  // A null index pointer is refused with the same code.
  for (int32_t bad : {NI_SigListSize, NI_SigListSize + 1000, INT32_MAX}) {
    idx = bad;
    EXPECT_EQ(NIRT_GetSignalSpec(&idx, id.data(), &id.len, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              NI_SigListSize);
  }
  EXPECT_EQ(NIRT_GetSignalSpec(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
            NI_SigListSize);
}

TEST(TablesTest, LookupsReadNoFurtherThanTheCapacity) {
  /* The text fills the whole capacity with no terminator after it. */
  const std::string name = "taluvo/Control Systems/Control Mode/Value";
  // Only the name itself is copied, as "XYZ" lies beyond the capacity, and a 'Q' follows it
  // directly. A lookup that read on would compare "...ValueQQQ" and miss.
  TextBuffer p(name + "XYZ", (int32_t)name.size(), 'Q');
  int32_t pidx = -1;
  EXPECT_EQ(
      NIRT_GetParameterSpec(&pidx, p.data(), &p.len, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  EXPECT_EQ(std::string(NI_ParamList[pidx].paramname), name);

  const std::string sid = std::string(kSwitch) + ":1";
  // Here the filler is a digit: reading past the capacity would turn port 1 into 1777... and the
  // lookup would fail.
  TextBuffer s(sid + "7", (int32_t)sid.size(), '7');
  int32_t sidx = -1;
  EXPECT_EQ(NIRT_GetSignalSpec(&sidx, s.data(), &s.len, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(std::string(NI_SigList[sidx].blockname), kSwitch);
}

TEST(TablesTest, ParameterSpecLookupAndDimensions) {
  TextBuffer id("taluvo/Control Systems/Control Mode/Value", 100);
  int32_t pidx = -1, dtype = 0, dims[2] = {0, 0}, numdim = 2;
  // Five bytes of room give "taluv", cut without an error.
  TextBuffer name("", 5);
  ASSERT_EQ(NIRT_GetParameterSpec(&pidx, id.data(), &id.len, name.data(), &name.len, &dtype, dims,
                                  &numdim),
            0);
  EXPECT_EQ(id.text(), "taluvo/Control Systems/Control Mode/Value");
  EXPECT_EQ(name.text(), "taluv");
  EXPECT_EQ(dtype, 39);
  EXPECT_EQ(numdim, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 1);

  // pidx now holds the index found above, so this call needs no id. As with signals, a count below
  // two yields no dimensions.
  numdim = 1;
  dims[0] = -3;
  ASSERT_EQ(
      NIRT_GetParameterSpec(&pidx, nullptr, nullptr, nullptr, nullptr, nullptr, dims, &numdim), 0);
  EXPECT_EQ(numdim, 0);
  EXPECT_EQ(dims[0], -3);

  struct Miss {
    const char *text;
    int32_t cap;
  };
  // An id must match whole and in the same case. The entries try a path without its last part, no
  // capacity at all, other capitals, and a capacity of 10 that leaves only "taluvo/Con".
  for (const Miss m : {Miss{"taluvo/Control Systems/Control Mode", 100},
                       Miss{"taluvo/Control Systems/Control Mode/Value", 0},
                       Miss{"TALUVO/Control Systems/Control Mode/Value", 100},
                       Miss{"taluvo/Control Systems/Control Mode/Value", 10}}) {
    TextBuffer b(m.text, m.cap);
    pidx = -1;
    EXPECT_EQ(
        NIRT_GetParameterSpec(&pidx, b.data(), &b.len, nullptr, nullptr, nullptr, nullptr, nullptr),
        NI_ParamListSize)
        << m.text << " / " << m.cap;
    // A miss must not store the list size or any other value in the caller's index.
    EXPECT_EQ(pidx, -1);
  }
  for (int32_t bad : {NI_ParamListSize, INT32_MAX}) {
    pidx = bad;
    EXPECT_EQ(
        NIRT_GetParameterSpec(&pidx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        NI_ParamListSize);
  }
  EXPECT_EQ(
      NIRT_GetParameterSpec(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      NI_ParamListSize);
}

TEST(TablesTest, IndicesExpressionsAndVariables) {
  // Must be larger than the parameter list, so that the entry just behind the last index exists
  // and can be seen to keep its -1.
  std::vector<int32_t> idx(2000, -1);
  int32_t len = 10;
  EXPECT_EQ(NIRT_GetParameterIndices(idx.data(), &len), 0);
  EXPECT_EQ(len, 10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(idx[(size_t)i], i);
  EXPECT_EQ(idx[10], -1);
  len = (int32_t)idx.size();
  EXPECT_EQ(NIRT_GetParameterIndices(idx.data(), &len), 0);
  EXPECT_EQ(len, NI_ParamListSize);
  EXPECT_EQ(idx[(size_t)NI_ParamListSize - 1], NI_ParamListSize - 1);
  EXPECT_EQ(idx[(size_t)NI_ParamListSize], -1);
  // Without an array the call fails, yet it still sets the length to 0.
  EXPECT_EQ(NIRT_GetParameterIndices(nullptr, &len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(NIRT_GetParameterIndices(idx.data(), nullptr), 1);

  char text[8] = "xxxxxxx";
  int32_t tlen = 7;
  // The expression is reported as empty through its length alone. The text is not even terminated,
  // as the check of "xxxxxxx" at the end shows.
  EXPECT_EQ(NIRT_GetParameterExpression(3, text, &tlen), 0);
  EXPECT_EQ(tlen, 0);
  tlen = 7;
  EXPECT_EQ(NIRT_GetParameterExpression(NI_ParamListSize, text, &tlen), NI_ParamListSize);
  EXPECT_EQ(tlen, 0);
  // Unlike in the spec queries, -1 is simply an invalid index here, because there is no id to look
  // up.
  EXPECT_EQ(NIRT_GetParameterExpression(-1, nullptr, nullptr), NI_ParamListSize);
  tlen = 7;
  EXPECT_EQ(NIRT_GetVariableName(0, text, &tlen), 0);
  EXPECT_EQ(tlen, 0);
  EXPECT_STREQ(text, "xxxxxxx");
}

TEST(TablesTest, ExternalIoRows) {
  // Index -1 asks for the number of rows, which is the return value.
  EXPECT_EQ(NIRT_GetExtIOSpec(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 11);

  char name[16];
  // This query takes no length; the room is the length of the string already in the buffer. Ten
  // blanks before the terminator therefore allow ten bytes: nine characters, "Plants/Vi", and a
  // terminator.
  std::memset(name, ' ', 10);
  std::memset(name + 10, '@', 6);
  name[10] = '\0';
  int32_t idx = -9, tid = -9, type = -9, dims[2] = {0, 0}, numdims = 2;
  EXPECT_EQ(NIRT_GetExtIOSpec(5, &idx, name, &tid, &type, dims, &numdims), 0);
  EXPECT_EQ(std::string(name, 10), std::string(kServo1Path).substr(0, 9) + '\0');
  EXPECT_EQ(name[11], '@');
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(tid, 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(numdims, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 1);

  char longname[128];
  // 127 characters leave ample room, so the path arrives whole, and the loop below checks that the
  // rest of the old text is cleared to zero bytes.
  std::memset(longname, 'x', sizeof longname - 1);
  longname[sizeof longname - 1] = '\0';
  numdims = 1;
  EXPECT_EQ(NIRT_GetExtIOSpec(0, &idx, longname, nullptr, nullptr, dims, &numdims), 0);
  EXPECT_STREQ(longname, "Naviagation Systems/Qualisys 6 DOF/QTM In");
  for (size_t i = std::strlen(longname); i < sizeof longname; i++) ASSERT_EQ(longname[i], '\0');
  EXPECT_EQ(numdims, 0);

  // Index 11 is one past the last row and is still accepted: it returns 0 with an index of -1 and
  // an empty name. The buffer is filled first so that the emptying can be seen.
  std::memset(longname, 'x', 20);
  EXPECT_EQ(NIRT_GetExtIOSpec(11, &idx, longname, &tid, &type, dims, &numdims), 0);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(longname[0], '\0');

  /* indices outside -1 .. 11 write nothing */
  for (int32_t bad : {12, -2, 1000, INT32_MIN}) {
    idx = 77;
    char untouched[4] = "abc";
    // The return value equals the row count that -1 gives, so only the untouched outputs tell a
    // refused index from a count query.
    EXPECT_EQ(NIRT_GetExtIOSpec(bad, &idx, untouched, &tid, &type, dims, &numdims), 11) << bad;
    EXPECT_EQ(idx, 77);
    EXPECT_STREQ(untouched, "abc");
  }
}

TEST(TablesTest, ModelAndTaskSpec) {
  // Seven filler characters and a terminator; a length of 3 must leave the fourth byte as "#", so
  // the cut name is not terminated.
  char name[8] = "#######";
  int32_t namelen = 3;
  double step = 0.0;
  int32_t nin = 0, nout = 0, ntasks = 0;
  EXPECT_EQ(NIRT_GetModelSpec(name, &namelen, &step, &nin, &nout, &ntasks), 0);
  EXPECT_EQ(std::string(name, 4), "tal#");
  EXPECT_EQ(namelen, 3);
  // An exact comparison: the step has to be the double written as 0.1, and a converted float would
  // not be equal.
  EXPECT_EQ(step, 0.1);
  EXPECT_EQ(nin, 19);
  EXPECT_EQ(nout, 7);
  EXPECT_EQ(ntasks, 1);
  // The stated length is larger than the array. This relies on the query copying just the six
  // characters of the name and not padding up to the length.
  namelen = 100;
  EXPECT_EQ(NIRT_GetModelSpec(name, &namelen, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(namelen, 6);
  EXPECT_EQ(std::string(name, 6), "taluvo");
  // A negative length counts as no room and comes back as 0. So does a valid length when the name
  // pointer is null.
  namelen = -4;
  EXPECT_EQ(NIRT_GetModelSpec(name, &namelen, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(namelen, 0);
  namelen = 5;
  EXPECT_EQ(NIRT_GetModelSpec(nullptr, &namelen, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(namelen, 0);

  int32_t tid = -1;
  double tstep = -1.0, offset = -1.0;
  // The only task is number 0. Other numbers return 1 and leave the outputs as they were.
  EXPECT_EQ(NIRT_GetTaskSpec(1, &tid, &tstep, &offset), 1);
  EXPECT_EQ(NIRT_GetTaskSpec(-1, &tid, &tstep, &offset), 1);
  EXPECT_EQ(tid, -1);
  EXPECT_EQ(NIRT_GetTaskSpec(0, &tid, &tstep, &offset), 0);
  EXPECT_EQ(tid, 0);
  EXPECT_EQ(tstep, 0.1);
  EXPECT_EQ(offset, 0.0);
  EXPECT_EQ(NIRT_GetTaskSpec(0, nullptr, nullptr, nullptr), 0);
}

TEST(TablesTest, BuildInfo) {
  const std::string stars(79, '*');
  struct Case {
    int32_t len;
    // Counts the terminator when it fits, unlike the lengths of the signal queries: the text has
    // 20 characters, so room for 100 reports 21. Zero and negative lengths come back unchanged.
    int32_t len_after;
    // Ends with one byte of filler, the first that the call must not touch.
    std::string copied; /* the bytes that reach the buffer */
  };
  const Case cases[] = {
      {100, 21, std::string("10.0.0 SIT RTW Build") + '\0' + "#"},
      {21, 21, std::string("10.0.0 SIT RTW Build") + '\0' + "#"},
      {20, 20, "10.0.0 SIT RTW Build#"},
      {5, 5, "10.0.#"},
      {0, 0, "#"},
      {-3, -3, "#"},
  };
#if defined(TALUVO_VXWORKS)
  // A fixed text that differs by platform, not the time at which the test was built.
  const std::string kCompiledOn = "Wed Apr 17 14:28:19 2013"; /* the embedded build */
#else
  const std::string kCompiledOn = "Wed Apr 17 14:27:55 2013";
#endif
  for (const Case &c : cases) {
    char detail[64];
    std::memset(detail, '#', sizeof detail);
    int32_t len = c.len;
    // Google Test allows one capture of stdout at a time, so each one is ended before the next
    // begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NIRT_GetBuildInfo(detail, &len), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The whole banner is printed whatever the buffer's length, even when nothing is copied.
    EXPECT_EQ(printed, "\n" + stars +
                           "\n10.0.0 SIT RTW Build\nModel Name: taluvo\nModel Version: " +
                           std::string(TALUVO_REV == 1271 ? "1.271" : "1.274") +
                           "\nCompiled On: " + kCompiledOn + "\n" + stars + "\n");
    EXPECT_EQ(len, c.len_after) << c.len;
    EXPECT_EQ(std::string(detail, c.copied.size()), c.copied) << c.len;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(NIRT_GetBuildInfo(nullptr, nullptr), 1);
  // The text is dropped, but the call is needed to end the capture.
  testing::internal::GetCapturedStdout();
}

#if TALUVO_REV == 1274
/* The table sizes and telling rows of the model at revision 1.274. */
TEST(TablesTest, CountsAndPinnedRows) {
  std::vector<int32_t> idx(1000);
  int32_t len = 1000;
  ASSERT_EQ(NIRT_GetParameterIndices(idx.data(), &len), 0);
  EXPECT_EQ(len, 475);
  // The first index past the end; the code returned is again the count. For signals, 524 is
  // refused and 523 accepted, which fixes the size from both sides.
  int32_t bad = 475;
  EXPECT_EQ(
      NIRT_GetParameterSpec(&bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      475);
  bad = 524;
  EXPECT_EQ(NIRT_GetSignalSpec(&bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
            524);
  bad = 523;
  EXPECT_EQ(NIRT_GetSignalSpec(&bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
            0);

  struct ParamRow {
    int32_t idx;
    const char *name;
    int32_t dtype, rows, cols;
  };
  // These numbers hold for one revision of the tables and have to be updated when rows are added,
  // removed or reordered. The rows include vectors and a 3 by 3 table besides scalars, so swapped
  // dimensions show up.
  const ParamRow params[] = {
      {0, "taluvo/Naviagation Systems/Qualisys 6 DOF/QTM In3/Gain", 39, 1, 1},
      {12, "taluvo/Control Systems/Control Mode/Value", 39, 1, 1},
      {150,
       "taluvo/Control Systems/Maneuvering controller/Path controller/theta maker/Integrator/"
       "InitialCondition",
       39, 1, 1},
      {337, "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/RowIndex", 34, 1, 3},
      {338, "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/ColumnIndex", 34, 1, 3},
      {339, "taluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/Table", 33, 3, 3},
      {459, "taluvo/Plants/Linear Simulator/u to tau/Rate Limiter Dynamic/sample time/WtEt", 0, 1,
       1},
  };
  for (const ParamRow &p : params) {
    // The longest name here has 101 characters, more than the capacity of 100 used in the other
    // tests.
    TextBuffer id(p.name, 200);
    int32_t pidx = -1, dtype = -1, dims[2] = {0, 0}, numdim = 2;
    ASSERT_EQ(
        NIRT_GetParameterSpec(&pidx, id.data(), &id.len, nullptr, nullptr, &dtype, dims, &numdim),
        0)
        << p.name;
    EXPECT_EQ(pidx, p.idx) << p.name;
    EXPECT_EQ(dtype, p.dtype) << p.name;
    EXPECT_EQ(dims[0], p.rows) << p.name;
    EXPECT_EQ(dims[1], p.cols) << p.name;
  }

  struct SignalRow {
    int32_t idx;
    const char *block;
    const char *signame;
    int32_t dtype, rows, cols;
  };
  const SignalRow signals[] = {
      {0, kQtm, "", 38, 16, 1},
      {227, kSwitch, "", 21, 1, 7},
      {228, "taluvo/Control Systems/Saturation", "", 21, 1, 7},
      {355, "taluvo/Plants/Vimra/Bow Thruster/Saturation Dynamic/Switch2", "", 0, 1, 1},
      {395, "taluvo/Control Systems/DP control/Passive DP wave filter1/Integrator1", "eta_w", 17, 1,
       3},
      {522,
       "taluvo/Guidance Systems/Path generator (iceberg towing)/v_s and v_s_t maker/null checker",
       "y", 0, 1, 1},
      {523,
       "taluvo/Guidance Systems/Path generator (iceberg towing)/v_s and v_s_t maker/null checker1",
       "y", 0, 1, 1},
  };
  for (const SignalRow &s : signals) {
    // The row is chosen by its index, and the other values start out wrong or empty so that each
    // must be filled in.
    int32_t sidx = s.idx, port = -1, dtype = -1, dims[2] = {0, 0}, numdim = 2;
    TextBuffer blk("", 200), sig("", 200);
    ASSERT_EQ(NIRT_GetSignalSpec(&sidx, nullptr, nullptr, blk.data(), &blk.len, &port, sig.data(),
                                 &sig.len, &dtype, dims, &numdim),
              0);
    EXPECT_EQ(blk.text(), s.block) << s.idx;
    EXPECT_EQ(sig.text(), s.signame) << s.idx;
    EXPECT_EQ(port, 0);
    EXPECT_EQ(dtype, s.dtype) << s.idx;
    EXPECT_EQ(dims[0], s.rows) << s.idx;
    EXPECT_EQ(dims[1], s.cols) << s.idx;
    // The way back: the block name with ":1" must lead to the same row, so the tables and the id
    // lookup agree in both directions.
    EXPECT_EQ(signal_by_id(std::string(s.block) + ":1"), s.idx);
  }
}
#endif
