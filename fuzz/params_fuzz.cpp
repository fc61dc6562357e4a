/* Fuzz target: parameter writes, reads and commits with any index,
   subindex and value, the typed-value functions with any data-type id, and
   steps of the model in between, so that the model also runs on whatever
   values the fuzzer commits. A shadow of the batch checks the two-copy
   rules: a write is visible only after a commit, a batch with a refused
   write is discarded whole, a committed batch reads back bit for bit. */
#include <cstring>
#include <map>
#include <utility>

#include "fuzz_support.h"

namespace fuzz_params {

using taluvo_fuzz::Reader;

taluvo_fuzz::Model model;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double live_value(int32_t index, int32_t subindex) {
  double v = 0.0;
  TALUVO_FUZZ_CHECK(NIRT_GetParameter(index, subindex, &v) == 0);
  return v;
}

bool in_range(int32_t index, int32_t subindex) {
  return index >= 0 && index < NI_ParamListSize && subindex >= 0 &&
         subindex < NI_ParamList[(size_t)index].width;
}

/* This input's batch as the interface should hold it. */
struct Batch {
  std::map<std::pair<int32_t, int32_t>, std::pair<double, double>> writes; /* new, old */
  bool refused = false;
  bool open() const { return refused || !writes.empty(); }
};

int32_t subindex_for(Reader &r, int32_t index) {
  if (index >= 0 && index < NI_ParamListSize && r.u8() < 200)
    return (int32_t)(r.u8() % (unsigned)NI_ParamList[(size_t)index].width);
  return r.index(-3, 12);
}

void commit(Batch &b, int32_t index, int32_t subindex, double value) {
  const int32_t res = NIRT_SetParameter(index, subindex, value);
  if (b.refused) {
    TALUVO_FUZZ_CHECK(res == 1);
    for (const auto &w : b.writes)
      TALUVO_FUZZ_CHECK(same_bits(live_value(w.first.first, w.first.second), w.second.second));
  } else {
    TALUVO_FUZZ_CHECK(res == 0);
    for (const auto &w : b.writes)
      TALUVO_FUZZ_CHECK(same_bits(live_value(w.first.first, w.first.second), w.second.first));
    if (!b.writes.empty()) model.mark_dirty();
  }
  b = Batch{};
}

void write(Reader &r, Batch &b) {
  const int32_t index = r.index(-2, NI_ParamListSize + 4);
  const int32_t subindex = subindex_for(r, index);
  const double value = r.value();
  if (index < 0) { /* a negative index commits */
    commit(b, index, subindex, value);
    return;
  }
  const bool ok = in_range(index, subindex);
  const double old = ok ? live_value(index, subindex) : 0.0;
  const int32_t res = NIRT_SetParameter(index, subindex, value);
  TALUVO_FUZZ_CHECK(res == (ok ? 0 : 1));
  if (!ok) {
    b.refused = true;
    return;
  }
  const auto key = std::make_pair(index, subindex);
  auto it = b.writes.find(key);
  if (it == b.writes.end()) {
    b.writes.emplace(key, std::make_pair(value, old));
  } else {
    it->second.first = value;
  }
  /* not visible before the commit */
  TALUVO_FUZZ_CHECK(same_bits(live_value(index, subindex), b.writes.at(key).second));
}

void read(Reader &r, const Batch &b) {
  const int32_t index = r.index(-3, NI_ParamListSize + 4);
  const int32_t subindex = subindex_for(r, index);
  const bool null = r.u8() < 16;
  double v = 12345.0;
  const int32_t res = NIRT_GetParameter(index, subindex, null ? nullptr : &v);
  if (!in_range(index, subindex)) {
    TALUVO_FUZZ_CHECK(res == 1 && v == 12345.0);
    return;
  }
  if (null) return;
  TALUVO_FUZZ_CHECK(res == 0);
  auto it = b.writes.find(std::make_pair(index, subindex));
  if (it != b.writes.end()) TALUVO_FUZZ_CHECK(same_bits(v, it->second.second));
}

/* The typed-value functions on a buffer of two elements of any type. */
void typed_value(Reader &r) {
  alignas(8) unsigned char buf[16] = {0};
  const int32_t type = r.u8() < 220 ? (int32_t)(r.u8() % 70) - 3 : r.i32();
  const int32_t subindex = r.u8() % 2;
  const int32_t complex = r.u8() % 2;
  const double value = r.value();
  const int32_t res = NIRT_SetValueByDataType(buf, subindex, value, type, complex);
  TALUVO_FUZZ_CHECK(res == 0 || res == 1);
  const double back = NIRT_GetValueByDataType(buf, subindex, type, complex);
  if (res == 1) {
    TALUVO_FUZZ_CHECK(back != back); /* unsupported: NaN, nothing stored */
    for (unsigned char c : buf) TALUVO_FUZZ_CHECK(c == 0);
  }
}

void init(bool own_directory) { model.init(own_directory); }

int one_input(const uint8_t *data, size_t size) {
  Reader r(data, size);
  Batch b;
  for (int op = 0; op < 64 && !r.empty(); op++) {
    switch (r.u8() % 8) {
      case 0:
      case 1:
      case 2: write(r, b); break;
      case 3: commit(b, -1 - (int32_t)(r.u8() % 3), r.i32(), r.value()); break;
      case 4: read(r, b); break;
      case 5:
      case 6: (void)model.step(); break;
      default: typed_value(r); break;
    }
  }
  /* leave no batch behind for the next input */
  if (b.open()) commit(b, -1, 0, 0.0);
  model.between_inputs();
  return 0;
}

}  // namespace fuzz_params

TALUVO_FUZZ_ENTRY_POINTS(fuzz_params)
