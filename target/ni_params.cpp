/* Parameter access: the two-copy parameter record with committed batches,
   and the typed element access by data-type id.

   The model reads rtParameter[READSIDE]; element writes go to the other,
   pending copy; a commit flips READSIDE under the flip semaphore, so it
   never lands inside a step, and then copies the new live copy over the
   pending one. A mutex serialises the element accesses of host threads with
   the flip and that re-synchronisation; the stepping thread never takes it,
   and no thread holds it while waiting for the flip semaphore.

   Every access is a call that uses the run (NI_RunCall): while a
   finalisation or initialisation holds the run closed, writes, reads and
   commits are refused with 1 and touch no copy (a refused write fails its
   batch). A commit reaches a started run only; one that waits for the
   open step when the run closes gives up with 1, and its batch never
   reaches the model. A batch whose writes an initialisation has reset
   fails at its commit. */
#include <cmath>
#include <cstring>
#include <mutex>

#include "ni_internal.h"
#include "ni_modelframe.h"
#include "ni_tables.h"
#include "rt_nonfinite.h"

std::atomic<int32_t> NI_SetParamTxStatus{0};

namespace {

std::mutex ni_param_mutex;

/* Whether the pending batch holds a write since the last commit. */
bool ni_batch_written = false;

char *param_element(int copy, const NI_Parameter &row) {
  return reinterpret_cast<char *>(&rtParameter[copy]) + row.addr;
}

/* Truncation toward zero to a 32-bit signed integer, defined for every
   input: NaN gives 0, values beyond the range give the nearest end. */
int32_t trunc_int32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return INT32_MAX;
  if (v <= -2147483649.0) return INT32_MIN;
  return (int32_t)v;
}

/* Rounding to single precision; beyond the float range (past the midpoint
   between the largest float and 2^128) the result is an infinity. */
float to_single(double v) {
  if (std::fabs(v) >= 0x1.ffffffp127) return std::signbit(v) ? -rtInfF : rtInfF;
  return (float)v;
}

template <typename T> T load(const void *ptr, int subindex) {
  T v;
  std::memcpy(&v, static_cast<const char *>(ptr) + (ptrdiff_t)subindex * (ptrdiff_t)sizeof(T),
              sizeof(T));
  return v;
}

template <typename T> void store(void *ptr, int subindex, T v) {
  std::memcpy(static_cast<char *>(ptr) + (ptrdiff_t)subindex * (ptrdiff_t)sizeof(T), &v, sizeof(T));
}

/* The id another id stands for; -1 when the id is handled directly or is
   unsupported. */
int mapped_id(unsigned type) {
  switch (type) {
    case 10:
    case 27:
    case 43: return 6;
    case 22: return 10;
    case 13: return 7;
    case 16:
    case 44: return 3;
    case 48: return 8;
    case 23: return 11;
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
    case 60: return 0;
    default: return (type >= 28 && type <= 42) ? 0 : -1;
  }
}

/* Discards the pending batch: the pending copy takes the live values
   again and the batch status is cleared. Called with the mutex held. */
void discard_batch() {
  const int live = READSIDE.load();
  std::memcpy(&rtParameter[1 - live], &rtParameter[live], sizeof(Parameters_Taluvo));
  NI_SetParamTxStatus.store(0);
  ni_batch_written = false;
}

}  // namespace

extern "C" {

int NI_InitializeParamStruct(void) {
  std::lock_guard<std::mutex> lock(ni_param_mutex);
  std::memcpy(&rtParameter[0], &Taluvo_P, sizeof(Parameters_Taluvo));
  /* The writes of a batch still pending are lost with the copies: its
     commit fails instead of landing the rest of it. */
  if (ni_batch_written) NI_SetParamTxStatus.store(1);
  return 0;
}

int NI_InitParamDoubleBuf(void) {
  std::lock_guard<std::mutex> lock(ni_param_mutex);
  std::memcpy(&rtParameter[1], &rtParameter[0], sizeof(Parameters_Taluvo));
  return 0;
}

double NIRT_GetValueByDataType(const void *ptr, int subindex, int type, int Complex) {
  if (ptr == nullptr) return rtNaN;
  switch ((unsigned)type) {
    case 0: return load<double>(ptr, subindex);
    case 1: return (double)load<float>(ptr, subindex);
    case 2: return (double)load<int8_t>(ptr, subindex);
    case 3: return (double)load<uint8_t>(ptr, subindex);
    case 4: return (double)load<int16_t>(ptr, subindex);
    case 5: return (double)load<uint16_t>(ptr, subindex);
    case 6: return (double)load<int32_t>(ptr, subindex);
    case 7: return (double)load<uint32_t>(ptr, subindex);
    case 8: return (double)load<uint8_t>(ptr, subindex);
    default: {
      const int other = mapped_id((unsigned)type);
      return other >= 0 ? NIRT_GetValueByDataType(ptr, subindex, other, Complex) : rtNaN;
    }
  }
}

int32_t NIRT_SetValueByDataType(void *ptr, int subindex, double value, int type, int Complex) {
  if (ptr == nullptr) return 1;
  switch ((unsigned)type) {
    case 0: store<double>(ptr, subindex, value); return 0;
    case 1: store<float>(ptr, subindex, to_single(value)); return 0;
    case 2:
    case 3:
    case 8: store<uint8_t>(ptr, subindex, (uint8_t)(uint32_t)trunc_int32(value)); return 0;
    case 4:
    case 5: store<uint16_t>(ptr, subindex, (uint16_t)(uint32_t)trunc_int32(value)); return 0;
    case 6: store<int32_t>(ptr, subindex, trunc_int32(value)); return 0;
    case 7: {
      uint32_t bits;
      if (value >= 2147483648.0) {
        bits = (uint32_t)trunc_int32(value - 2147483648.0) ^ 0x80000000U;
      } else {
        bits = (uint32_t)trunc_int32(value);
      }
      store<uint32_t>(ptr, subindex, bits);
      return 0;
    }
    default: {
      const int other = mapped_id((unsigned)type);
      return other >= 0 ? NIRT_SetValueByDataType(ptr, subindex, value, other, Complex) : 1;
    }
  }
}

int32_t NIRT_SetParameter(int32_t index, int32_t subindex, double value) {
  const NI_RunCall call;
  if (!call.admitted()) {
    /* A write refused while the run is closed fails its batch like any
       refused write; a refused commit leaves the batch pending. */
    if (index >= 0) NI_SetParamTxStatus.store(1);
    return 1;
  }
  if (index >= NI_ParamListSize) {
    NI_SetParamTxStatus.store(1);
    return 1;
  }

  if (index < 0) {
    /* A batch with a refused write, or one with no run to take it (before
       the first initialisation, after a finalisation), is discarded
       without waiting. */
    {
      std::lock_guard<std::mutex> lock(ni_param_mutex);
      if (NI_SetParamTxStatus.load() == 1 || !NI_RunStarted()) {
        discard_batch();
        return 1;
      }
    }
    /* The commit waits for a step that another thread holds open. The
       calling thread's own open step would never end: the commit fails at
       once and the batch stays pending for a commit after the update. A
       run closing during the wait takes no batch. Without a semaphore
       (its creation failed) it flips alone. */
    SIT_HANDLE flip = nullptr;
    const NI_FlipTake take = NI_TakeFlip(&flip);
    if (take == NI_FLIP_OWN_STEP || take == NI_FLIP_CLOSING) return 1;
    std::lock_guard<std::mutex> lock(ni_param_mutex);
    const int live = READSIDE.load();
    if (NI_SetParamTxStatus.load() == 1) {
      /* refused while this commit waited for the step to end */
      discard_batch();
      if (flip != nullptr) NI_GiveFlip(flip);
      return 1;
    }
    const int now_live = 1 - live;
    READSIDE.store(now_live, std::memory_order_release);
    Taluvo_M->ModelData.defaultParam.store(&rtParameter[now_live]);
    SITexportglobals.copyTaskBitfield.store(0xFFFFFFFFU);
    ni_batch_written = false;
    if (flip != nullptr) NI_GiveFlip(flip);
    std::memcpy(&rtParameter[live], &rtParameter[now_live], sizeof(Parameters_Taluvo));
    return 0;
  }

  const NI_Parameter &row = NI_ParamList[index];
  if (subindex < 0 || subindex >= row.width) {
    NI_SetParamTxStatus.store(1);
    return 1;
  }
  std::lock_guard<std::mutex> lock(ni_param_mutex);
  const int32_t r = NIRT_SetValueByDataType(param_element(1 - READSIDE.load(), row), subindex,
                                            value, row.datatype, row.IsComplex);
  if (r != 0) NI_SetParamTxStatus.store(1);
  if (r == 0) ni_batch_written = true;
  return r;
}

int32_t NIRT_GetParameter(int32_t index, int32_t subindex, double *value) {
  const NI_RunCall call;
  if (!call.admitted()) return 1;
  if (index < 0 || index >= NI_ParamListSize) return 1;
  const NI_Parameter &row = NI_ParamList[index];
  if (subindex < 0 || subindex >= row.width) return 1;
  if (value == nullptr) return 1;
  std::lock_guard<std::mutex> lock(ni_param_mutex);
  *value = NIRT_GetValueByDataType(param_element(READSIDE.load(), row), subindex, row.datatype,
                                   row.IsComplex);
  return 0;
}

}  // extern "C"
