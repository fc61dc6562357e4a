/* Fuzz target: signal probing with arbitrary index lists, list lengths and
   capacities, with pointers left out, inside an open step and outside any
   step, in a stepped model. The list and the value buffer have exactly the
   stated sizes. Besides the sanitizers' checks: the result and the count
   are the number of values a probe of that list can deliver into that
   capacity, and every value is the signal's current value. */
#include <vector>

#include "fuzz_support.h"
#include "taluvo.h"

namespace fuzz_probe {

using taluvo_fuzz::Buffer;
using taluvo_fuzz::Reader;

taluvo_fuzz::Model model;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* The values a probe of the list delivers into cap places. */
std::vector<double> expected_values(const int32_t *list, int32_t numsigs, int32_t cap) {
  std::vector<double> v;
  if (cap > 1 && numsigs > 0) {
    v.push_back((double)list[0]);
    v.push_back(0.0);
  }
  const char *base = reinterpret_cast<const char *>(&Taluvo_B);
  for (int32_t i = 1; i < numsigs && (int32_t)v.size() < cap; i++) {
    const int32_t k = list[i];
    if (k < 0) break;
    if (k >= NI_SigListSize) continue;
    const NI_Signal &row = NI_SigList[(size_t)k];
    for (int32_t e = 0; e < row.width && (int32_t)v.size() < cap; e++)
      v.push_back(NIRT_GetValueByDataType(base + row.addr, e, row.datatype, 0));
  }
  return v;
}

void probe(Reader &r) {
  const uint8_t flags = r.u8();
  const bool in_step = (flags & 1) == 0 || r.u8() < 224; /* mostly inside a step */
  /* the list holds numsigs entries (none for a count of 0 or less) */
  const int32_t numsigs = r.u8() < 240 ? (int32_t)(r.u8() % 48) : -(int32_t)(r.u8() % 4);
  Buffer<int32_t> list(numsigs, flags & 2);
  for (size_t i = 0; i < list.size() && list.get() != nullptr; i++) {
    const uint8_t how = r.u8();
    list.get()[i] = how < 200   ? (int32_t)(r.u16() % (NI_SigListSize + 8))
                    : how < 230 ? -(int32_t)(r.u8() % 3)
                                : r.i32();
  }
  int32_t len = r.capacity(400);
  const int32_t cap = len;
  Buffer<double> values(cap, flags & 4);
  int32_t *plen = (flags & 8) ? nullptr : &len;

  if (in_step) (void)model.open_step();
  const int32_t res = NIRT_ProbeSignals(list.get(), numsigs, values.get(), plen);
  if (list.get() != nullptr && values.get() != nullptr && plen != nullptr) {
    const std::vector<double> expect = expected_values(list.get(), numsigs, cap);
    TALUVO_FUZZ_CHECK(res == (int32_t)expect.size());
    TALUVO_FUZZ_CHECK(len == res);
    for (size_t i = 0; i < expect.size(); i++)
      TALUVO_FUZZ_CHECK(same_bits(values.get()[i], expect[i]));
  } else {
    TALUVO_FUZZ_CHECK(res == 0);
  }
  if (in_step) {
    model.close_step();
  } else {
    model.mark_dirty(); /* a probe outside a step stops the model */
  }
}

void init(bool own_directory) { model.init(own_directory); }

int one_input(const uint8_t *data, size_t size) {
  Reader r(data, size);
  for (int p = 0; p < 8 && !r.empty(); p++) probe(r);
  model.between_inputs();
  return 0;
}

}  // namespace fuzz_probe

TALUVO_FUZZ_ENTRY_POINTS(fuzz_probe)
