/* Fuzz target: the table queries, the build identity and the error text,
   with any index, capacity and name bytes and any pointer left out, in a
   stepped model. Each input is a sequence of queries; every caller buffer
   has exactly the capacity passed with it. Besides the sanitizers' checks:
   results are a success or the table size, lengths never exceed the
   capacity, a lookup by name finds the first row of that name. */
#include <string>

#include "fuzz_support.h"

namespace fuzz_queries {

using taluvo_fuzz::Buffer;
using taluvo_fuzz::Reader;

// Shared by all inputs: init sets it up, and one_input ends by calling between_inputs on it. The
// queries below don't use the object themselves.
taluvo_fuzz::Model model;

/* A name to look up: raw bytes, or a table row's name, cut short or
   lengthened. */
std::string name_text(Reader &r) {
  const uint8_t src = r.u8() % 4;
  std::string s;
  // Raw bytes skip the cutting and lengthening below, which apply to names taken from a table.
  if (src == 0) return r.bytes(r.u8());
  if (src == 1) {
    s = NI_ParamList[(size_t)(r.u16() % NI_ParamListSize)].paramname;
  } else if (src == 2) {
    const NI_Signal &row = NI_SigList[(size_t)(r.u16() % NI_SigListSize)];
    const uint8_t port = r.u8();
    // The table counts ports from 0 and the ID text from 1, so portno 0 gives "path:1". Draws of
    // 200 and above put a signed byte there instead, so that zero and negative ports are asked for
    // too.
    s = std::string(row.blockname) + ":" +
        (port < 200 ? std::to_string(row.portno + 1) : std::to_string((int8_t)r.u8()));
  } else {
    s = NI_ExtList[(size_t)(r.u8() % (NI_ExtListSize + 1))].name;
  }
  const uint8_t mut = r.u8();
  // The minimum keeps the size from wrapping below zero: a name of 3 characters with a cut of 7
  // becomes empty. If bit 1 is set as well, the new bytes go on after the cut.
  if (mut & 1) s.resize(s.size() - std::min<size_t>(s.size(), r.u8() % 8));
  if (mut & 2) s += r.bytes(r.u8() % 16);
  return s;
}

/* The caller's text in an ID buffer of capacity cap: the name, cut at the
   capacity; zeros after it. */
void fill(char *buf, size_t cap, const std::string &text) {
  if (buf == nullptr) return;
  // No terminator is added, so a text as long as the capacity or longer fills the buffer: "abcdef"
  // in 4 bytes leaves "abcd" and no zero.
  std::memcpy(buf, text.data(), std::min(cap, text.size()));
}

// Tests the capacity before it reads the byte, because fill can leave a text without a terminator.
// A capacity of 0 or less gives length 0.
size_t text_length(const char *buf, int32_t cap) {
  size_t n = 0;
  while ((int32_t)n < cap && buf[n] != '\0') n++;
  return n;
}

// The mask result converts to bool, so any nonzero bit counts, also those above the low byte that
// signal_spec uses.
int32_t *maybe(int32_t *p, bool null) { return null ? nullptr : p; }

void parameter_spec(Reader &r) {
  const uint8_t nulls = r.u8();
  const bool by_name = r.u8() < 128;
  // Either branch can give a negative index, so the checks after the call go by the sign of the
  // index, not by by_name.
  int32_t pidx = by_name ? -1 - (r.u8() % 3) : r.index(-3, NI_ParamListSize + 5);
  const std::string name = name_text(r);
  int32_t id_len = r.capacity(300), pnlen = r.capacity(300), numdim = r.capacity(4);
  // A start value that shows up in the data type check at the end if the call reports success
  // without storing a type.
  int32_t dattype = -99;
  // The call may overwrite the lengths, so the capacities are kept apart for the checks.
  const int32_t id_cap = id_len, pn_cap = pnlen;
  Buffer<char> id(id_cap, nulls & 1), pname(pn_cap, nulls & 4);
  Buffer<int32_t> dims(numdim, nulls & 32);
  fill(id.get(), id.size(), name);
  // The name is measured and copied before the call, which may write its own text into the same
  // buffer.
  const size_t asked = id.get() != nullptr ? text_length(id.get(), id_cap) : 0;
  const std::string asked_text = id.get() != nullptr ? std::string(id.get(), asked) : "";
  const int32_t before = pidx;

  // Each pointer has its own bit, so a buffer and its length can be left out separately: with
  // nulls at 5 both text buffers are null while their lengths are still passed.
  const int32_t res =
      NIRT_GetParameterSpec(maybe(&pidx, nulls & 128), id.get(), maybe(&id_len, nulls & 2),
                            pname.get(), maybe(&pnlen, nulls & 8), maybe(&dattype, nulls & 16),
                            dims.get(), maybe(&numdim, nulls & 64));
  TALUVO_FUZZ_CHECK(res == 0 || res == NI_ParamListSize);
  if (res != 0) {
    TALUVO_FUZZ_CHECK(pidx == before);
    return;
  }
  // With the index pointer left out, pidx still holds the drawn value, so a success for a negative
  // or too large draw fails here.
  TALUVO_FUZZ_CHECK(pidx >= 0 && pidx < NI_ParamListSize);
  if (before < 0) {
    /* found by name: the first row of exactly that name */
    TALUVO_FUZZ_CHECK(asked_text == NI_ParamList[(size_t)pidx].paramname);
    // For a match at row 5, rows 0 to 4 must all have other names.
    for (int32_t i = 0; i < pidx; i++)
      TALUVO_FUZZ_CHECK(asked_text != NI_ParamList[(size_t)i].paramname);
  }
  if (!(nulls & 2) && id_cap > 0) TALUVO_FUZZ_CHECK(id_len >= 0 && id_len <= id_cap);
  if (!(nulls & 8) && pn_cap > 0) TALUVO_FUZZ_CHECK(pnlen >= 0 && pnlen <= pn_cap);
  if (!(nulls & 16)) TALUVO_FUZZ_CHECK(dattype == NI_ParamList[(size_t)pidx].datatype);
}

void signal_spec(Reader &r) {
  // Eleven pointers can be left out here, more than one byte has bits for.
  const uint16_t nulls = r.u16();
  const bool by_id = r.u8() < 128;
  int32_t sidx = by_id ? -1 - (r.u8() % 3) : r.index(-3, NI_SigListSize + 5);
  const std::string name = name_text(r);
  int32_t id_len = r.capacity(300), bnlen = r.capacity(300), snlen = r.capacity(40),
          numdim = r.capacity(4);
  int32_t portnum = -99, dattype = -99;
  const int32_t id_cap = id_len, bn_cap = bnlen, sn_cap = snlen;
  Buffer<char> id(id_cap, nulls & 1), blk(bn_cap, nulls & 4), sig(sn_cap, nulls & 16);
  Buffer<int32_t> dims(numdim, nulls & 128);
  fill(id.get(), id.size(), name);
  const size_t asked = id.get() != nullptr ? text_length(id.get(), id_cap) : 0;
  const std::string asked_text = id.get() != nullptr ? std::string(id.get(), asked) : "";
  const int32_t before = sidx;

  const int32_t res = NIRT_GetSignalSpec(
      maybe(&sidx, nulls & 512), id.get(), maybe(&id_len, nulls & 2), blk.get(),
      maybe(&bnlen, nulls & 8), maybe(&portnum, nulls & 1024), sig.get(), maybe(&snlen, nulls & 32),
      maybe(&dattype, nulls & 64), dims.get(), maybe(&numdim, nulls & 256));
  TALUVO_FUZZ_CHECK(res == 0 || res == NI_SigListSize);
  if (res != 0) {
    TALUVO_FUZZ_CHECK(sidx == before);
    return;
  }
  TALUVO_FUZZ_CHECK(sidx >= 0 && sidx < NI_SigListSize);
  const NI_Signal &row = NI_SigList[(size_t)sidx];
  if (before < 0) {
    /* found by ID: the first row with that block path and port */
    const size_t colon = asked_text.rfind(':');
    // The last colon separates the port, so a block path may contain colons itself: "a:b:2" has
    // the path "a:b".
    TALUVO_FUZZ_CHECK(colon != std::string::npos && colon > 0);
    const std::string path = asked_text.substr(0, colon);
    TALUVO_FUZZ_CHECK(path == row.blockname);
    // Earlier rows may share the path as long as their port differs, as with several outputs of
    // one block.
    for (int32_t i = 0; i < sidx; i++)
      TALUVO_FUZZ_CHECK(
          !(path == NI_SigList[(size_t)i].blockname && NI_SigList[(size_t)i].portno == row.portno));
  }
  if (!(nulls & 2) && id_cap > 0) TALUVO_FUZZ_CHECK(id_len >= 0 && id_len <= id_cap);
  if (!(nulls & 8) && bn_cap > 0) TALUVO_FUZZ_CHECK(bnlen >= 0 && bnlen <= bn_cap);
  if (!(nulls & 32) && sn_cap > 0) TALUVO_FUZZ_CHECK(snlen >= 0 && snlen <= sn_cap);
  // This is the table's port number, counted from 0, unlike the one in the ID text.
  if (!(nulls & 1024)) TALUVO_FUZZ_CHECK(portnum == row.portno);
}

void expression_or_variable(Reader &r, bool expression) {
  const uint8_t nulls = r.u8();
  const int32_t index = r.index(-3, NI_ParamListSize + 5);
  int32_t len = r.capacity(64);
  const int32_t cap = len;
  Buffer<char> buf(cap, nulls & 1);
  int32_t *plen = maybe(&len, nulls & 2);
  const int32_t res = expression ? NIRT_GetParameterExpression(index, buf.get(), plen)
                                 : NIRT_GetVariableName(index, buf.get(), plen);
  if (expression) {
    TALUVO_FUZZ_CHECK(res == 0 || res == NI_ParamListSize);
  } else {
    // The variable name query gives the table size for every index, so its result doesn't tell
    // whether a name was found.
    TALUVO_FUZZ_CHECK(res == NI_VariablesListSize);
  }
  if (plen != nullptr && cap > 0) TALUVO_FUZZ_CHECK(len >= 0 && len <= cap);
}

void ext_io_spec(Reader &r) {
  const uint8_t nulls = r.u8();
  const int32_t index = r.index(-3, NI_ExtListSize + 3);
  /* the capacity is the length of the text the host put into the buffer */
  const size_t n = r.u8() % 80;
  Buffer<char> name((int32_t)n + 1, nulls & 1);
  if (name.get() != nullptr) {
    // The bytes run from 1 to 255 (0 gives 1, 254 gives 255), so no early zero shortens the text
    // that states the capacity.
    for (size_t i = 0; i < n; i++) name.get()[i] = (char)(1 + r.u8() % 255);
    name.get()[n] = '\0';
  }
  int32_t numdims = r.capacity(4);
  Buffer<int32_t> dims(numdims, nulls & 2);
  int32_t idx, tid, type;
  const int32_t res =
      NIRT_GetExtIOSpec(index, maybe(&idx, nulls & 4), name.get(), maybe(&tid, nulls & 8),
                        maybe(&type, nulls & 16), dims.get(), maybe(&numdims, nulls & 32));
  TALUVO_FUZZ_CHECK(res == 0 || res == NI_ExtListSize);
  // The byte at n - 1 was nonzero before the call, so a zero there was written by it. With n at 5,
  // the name has at most 4 characters before its terminator.
  if (res == 0 && name.get() != nullptr && n > 0) TALUVO_FUZZ_CHECK(name.get()[n - 1] == '\0');
}

void model_spec(Reader &r) {
  const uint8_t nulls = r.u8();
  int32_t namelen = r.capacity(16);
  const int32_t cap = namelen;
  Buffer<char> name(cap, nulls & 1);
  double step;
  int32_t nin, nout, ntasks;
  TALUVO_FUZZ_CHECK(NIRT_GetModelSpec(name.get(), maybe(&namelen, nulls & 2),
                                      nulls & 4 ? nullptr : &step, maybe(&nin, nulls & 8),
                                      maybe(&nout, nulls & 16), maybe(&ntasks, nulls & 32)) == 0);
  // Checked even when the name buffer is null; a capacity of 0 or less must come back as 0.
  if (!(nulls & 2)) TALUVO_FUZZ_CHECK(namelen >= 0 && namelen <= (cap > 0 ? cap : 0));
}

void task_spec(Reader &r) {
  const uint8_t nulls = r.u8();
  int32_t tid;
  double tstep, offset;
  const int32_t res = NIRT_GetTaskSpec(r.index(-3, 4), maybe(&tid, nulls & 1),
                                       nulls & 2 ? nullptr : &tstep, nulls & 4 ? nullptr : &offset);
  TALUVO_FUZZ_CHECK(res == 0 || res == NI_NumTasks);
}

void build_info(Reader &r) {
  const uint8_t nulls = r.u8();
  int32_t len = r.capacity(40);
  const int32_t cap = len;
  Buffer<char> detail(cap, nulls & 1);
  // This query must return 1 whichever pointers are left out.
  TALUVO_FUZZ_CHECK(NIRT_GetBuildInfo(detail.get(), maybe(&len, nulls & 2)) == 1);
  if (!(nulls & 2) && detail.get() != nullptr && cap > 0) TALUVO_FUZZ_CHECK(len <= cap);
}

void parameter_indices(Reader &r) {
  const uint8_t nulls = r.u8();
  // The range goes past the table size, so that lists with room to spare are tried as well as
  // short ones.
  int32_t len = r.capacity(NI_ParamListSize + 20);
  const int32_t cap = len;
  Buffer<int32_t> indices(cap, nulls & 1);
  (void)NIRT_GetParameterIndices(indices.get(), maybe(&len, nulls & 2));
  if (!(nulls & 2) && indices.get() != nullptr) {
    TALUVO_FUZZ_CHECK(len >= 0 && len <= (cap > 0 ? cap : 0) && len <= NI_ParamListSize);
    // The list must be the row numbers in order; one cut short by its capacity is the start of
    // that sequence.
    for (int32_t i = 0; i < len; i++) TALUVO_FUZZ_CHECK(indices.get()[i] == i);
  }
}

void model_error(Reader &r) {
  const uint8_t nulls = r.u8();
  int32_t len = r.capacity(200);
  // Needed to tell an untouched length from a written one: a capacity of -5 must become 0 when the
  // result is 0, but may still be -5 when it is 1.
  const int32_t cap = len;
  Buffer<char> msg(cap, nulls & 1);
  const int32_t res = NIRT_ModelError(msg.get(), maybe(&len, nulls & 2));
  TALUVO_FUZZ_CHECK(res == 0 || res == 1);
  /* a capacity of 0 or less is left alone when there is a message */
  if (!(nulls & 2))
    TALUVO_FUZZ_CHECK((len >= 0 && len <= (cap > 0 ? cap : 0)) || (res == 1 && len == cap));
}

void init(bool own_directory) { model.init(own_directory); }

// All queries draw from one reader in turn, so a draw added to or removed from one of them changes
// what the rest of a stored input means.
int one_input(const uint8_t *data, size_t size) {
  Reader r(data, size);
  // Ends after 16 queries even if bytes remain, which bounds the work per input.
  for (int q = 0; q < 16 && !r.empty(); q++) {
    switch (r.u8() % 10) {
      case 0: parameter_spec(r); break;
      case 1: signal_spec(r); break;
      case 2: expression_or_variable(r, true); break;
      case 3: expression_or_variable(r, false); break;
      case 4: ext_io_spec(r); break;
      case 5: model_spec(r); break;
      case 6: task_spec(r); break;
      case 7: build_info(r); break;
      case 8: parameter_indices(r); break;
      default: model_error(r); break;
    }
  }
  model.between_inputs();
  return 0;
}

}  // namespace fuzz_queries

TALUVO_FUZZ_ENTRY_POINTS(fuzz_queries)
