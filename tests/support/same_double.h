/* Test support: bit-for-bit comparison of doubles. */
#ifndef TALUVO_TEST_SAME_DOUBLE_H
#define TALUVO_TEST_SAME_DOUBLE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace taluvo_test {

inline uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

/* Equal bit patterns (so -0.0 differs from +0.0); any NaN matches an
   expected NaN. */
inline ::testing::AssertionResult SameDouble(double expected, double actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (bits(expected) == bits(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << expected << " (0x" << std::hex << bits(expected) << "), got " << actual
         << " (0x" << bits(actual) << ")";
}

}  // namespace taluvo_test

#endif
