/* What differs between the native, Windows x86 and PowerPC builds and must
   not change the results: byte order of the non-finite constants, the
   32-bit "long" of the host interface on the two targets, and floating
   point evaluated in double precision without contraction. */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rt_nonfinite.h"

namespace {

template <typename T> std::vector<uint8_t> bytes_of(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

bool runs_little_endian() {
  const uint16_t one = 1;
  return bytes_of(one)[0] == 1;
}

TEST(CrossPlatform, ByteOrderIsTheBuildsByteOrder) {
  EXPECT_EQ(runs_little_endian(), std::endian::native == std::endian::little);
#if defined(__powerpc__) || defined(__PPC__)
  EXPECT_FALSE(runs_little_endian());
#endif
#if defined(_WIN32)
  EXPECT_TRUE(runs_little_endian());
#endif
}

/* The constants as stored in memory, byte by byte. */
TEST(CrossPlatform, NonFiniteConstantsHoldThePatternsOfThisByteOrder) {
  rt_InitInfAndNaN(sizeof(real_T));
  struct Case {
    const char *name;
    std::vector<uint8_t> stored, big, little;
  } cases[] = {
      {"rtInf", bytes_of(rtInf), {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
      {"rtMinusInf",
       bytes_of(rtMinusInf),
       {0xFF, 0xF0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
      {"rtNaN",
       bytes_of(rtNaN),
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {0, 0, 0, 0, 0, 0, 0xF8, 0xFF}},
      {"rtInfF", bytes_of(rtInfF), {0x7F, 0x80, 0, 0}, {0, 0, 0x80, 0x7F}},
      {"rtMinusInfF", bytes_of(rtMinusInfF), {0xFF, 0x80, 0, 0}, {0, 0, 0x80, 0xFF}},
      {"rtNaNF", bytes_of(rtNaNF), {0x7F, 0xFF, 0xFF, 0xFF}, {0, 0, 0xC0, 0xFF}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.stored, runs_little_endian() ? c.little : c.big) << c.name;
  }
  EXPECT_NE(rtNaN, rtNaN);
  EXPECT_TRUE(rtIsNaN(rtNaN));
  EXPECT_TRUE(rtIsInf(rtMinusInf));
}

/* The host's long is 32-bit on the Windows and PowerPC targets (the
   interface itself takes int32_t everywhere). */
#if defined(_WIN32) || ((defined(__powerpc__) || defined(__PPC__)) && !defined(__powerpc64__))
static_assert(sizeof(long) == 4, "the host's long is 32-bit on the targets");
#endif

TEST(CrossPlatform, DoubleArithmeticIsNeitherWidenedNorFused) {
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  /* a*b = 1 - 2^-54 exactly: rounded to 1 before the sum gives 0, a fused
     multiply-add gives -2^-54; x87 extended precision would keep it too. */
  volatile double a = 1.0 + 0x1p-27, b = 1.0 - 0x1p-27, c = -1.0;
  const double r = a * b + c;
  EXPECT_EQ(r, 0.0);
  volatile double big = 0x1p1023;
  EXPECT_EQ(big * 2.0 / 2.0, rtInf); /* no wider exponent range either */
}

}  // namespace
