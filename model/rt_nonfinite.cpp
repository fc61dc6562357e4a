/* Non-finite constants. The globals are constant-initialised to the
   patterns of the build's byte order, so a read before rt_InitInfAndNaN is
   already right; rt_InitInfAndNaN sets them again from the byte order it
   finds at run time. */
#include "rt_nonfinite.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr bool kBigEndianBuild = std::endian::native == std::endian::big;
constexpr uint64_t kNaNBits = kBigEndianBuild ? 0x7FFFFFFFFFFFFFFFULL : 0xFFF8000000000000ULL;
constexpr uint32_t kNaNFBits = kBigEndianBuild ? 0x7FFFFFFFU : 0xFFC00000U;

/* Byte order of the running host: a 16-bit 1 whose first byte is 1 is
   little-endian. */
bool host_is_little_endian() {
  const uint16_t one = 1U;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1U;
}

/* A double from its high and low 32-bit words, placed in memory in the
   host's order. */
real_T from_words(uint32_t hi, uint32_t lo) {
  uint32_t words[2];
  if (host_is_little_endian()) {
    words[0] = lo;
    words[1] = hi;
  } else {
    words[0] = hi;
    words[1] = lo;
  }
  real_T value;
  std::memcpy(&value, words, sizeof(value));
  return value;
}

real32_T from_bits(uint32_t bits) {
  real32_T value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

real_T rtInf = std::bit_cast<real_T>(0x7FF0000000000000ULL);
real_T rtMinusInf = std::bit_cast<real_T>(0xFFF0000000000000ULL);
real_T rtNaN = std::bit_cast<real_T>(kNaNBits);
real32_T rtInfF = std::bit_cast<real32_T>(0x7F800000U);
real32_T rtMinusInfF = std::bit_cast<real32_T>(0xFF800000U);
real32_T rtNaNF = std::bit_cast<real32_T>(kNaNFBits);

real_T rtGetInf(void) { return from_words(0x7FF00000U, 0U); }
real_T rtGetMinusInf(void) { return from_words(0xFFF00000U, 0U); }
real_T rtGetNaN(void) {
  return host_is_little_endian() ? from_words(0xFFF80000U, 0U)
                                 : from_words(0x7FFFFFFFU, 0xFFFFFFFFU);
}
real32_T rtGetInfF(void) { return from_bits(0x7F800000U); }
real32_T rtGetMinusInfF(void) { return from_bits(0xFF800000U); }
real32_T rtGetNaNF(void) { return from_bits(host_is_little_endian() ? 0xFFC00000U : 0x7FFFFFFFU); }

void rt_InitInfAndNaN(size_t realSize) {
  (void)realSize;
  rtNaN = rtGetNaN();
  rtNaNF = rtGetNaNF();
  rtInf = rtGetInf();
  rtInfF = rtGetInfF();
  rtMinusInf = rtGetMinusInf();
  rtMinusInfF = rtGetMinusInfF();
}

boolean_T rtIsInf(real_T value) { return (boolean_T)(value == rtInf || value == rtMinusInf); }
boolean_T rtIsInfF(real32_T value) { return (boolean_T)(value == rtInfF || value == rtMinusInfF); }
boolean_T rtIsNaN(real_T value) { return (boolean_T)(value != value); }
boolean_T rtIsNaNF(real32_T value) { return (boolean_T)(value != value); }
