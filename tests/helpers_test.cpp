/* Numeric helpers: non-finite-safe scalar functions, table lookup, LU-based
   left division, zero-crossing detector, null checker. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "rt_helpers.h"
#include "rt_nonfinite.h"
#include "same_double.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;

using taluvo_test::bits;
using taluvo_test::SameDouble;

struct Binary {
  double a, b, expected;
};

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_InitInfAndNaN(sizeof(real_T)); }
};

TEST_F(HelpersTest, Atan2) {
  const Binary cases[] = {
      {1.0, 0.0, 1.5707963267948966},
      {-1.0, 0.0, -1.5707963267948966},
      {1.0, -0.0, 1.5707963267948966},
      {kInf, 0.0, 1.5707963267948966},
      {0.0, 0.0, 0.0},
      {0.0, -0.0, 0.0}, /* the library's atan2 gives pi here */
      {-0.0, -0.0, 0.0},
      {-0.0, 0.0, 0.0},
      {kInf, -kInf, std::atan2(1.0, -1.0)},
      {-kInf, -kInf, std::atan2(-1.0, -1.0)},
      {kInf, kInf, std::atan2(1.0, 1.0)},
      {-kInf, kInf, std::atan2(-1.0, 1.0)},
      {kNaN, 1.0, kNaN},
      {1.0, kNaN, kNaN},
      {kNaN, 0.0, kNaN},
      {0.0, -1.0, std::atan2(0.0, -1.0)},
      {-0.0, -1.0, std::atan2(-0.0, -1.0)},
      {kInf, 1.0, std::atan2(kInf, 1.0)},
      {3.0, -4.0, std::atan2(3.0, -4.0)},
  };
  for (const Binary &c : cases)
    EXPECT_TRUE(SameDouble(c.expected, rt_atan2_snf(c.a, c.b))) << c.a << ", " << c.b;
  EXPECT_NEAR(rt_atan2_snf(kInf, -kInf), 3.0 * kPi / 4.0, 1e-15);
  EXPECT_NEAR(rt_atan2_snf(-kInf, -kInf), -3.0 * kPi / 4.0, 1e-15);
}

TEST_F(HelpersTest, Hypot) {
  const Binary cases[] = {
      {3.0, 4.0, 5.0},
      {-3.0, 4.0, 5.0},
      {0.0, 0.0, 0.0},
      {-0.0, -0.0, 0.0},
      {-3.0, 0.0, 3.0},
      {0.0, -5.0, 5.0},
      {kInf, kNaN, kNaN}, /* the library's hypot gives Inf */
      {kNaN, kInf, kNaN},
      {kInf, 1.0, kInf},
      {1.0, -kInf, kInf},
      {-kInf, kInf, kInf},
      {1e300, 1e300, 1e300 * std::sqrt(2.0)},
      {1e-300, -1e-300, 1e-300 * std::sqrt(2.0)},
      /* |a| sqrt(t t + 1) with t = b / a, evaluated as written. */
      {7.0, 3.0, 7.0 * std::sqrt((3.0 / 7.0) * (3.0 / 7.0) + 1.0)},
      {3.0, 7.0, 7.0 * std::sqrt((3.0 / 7.0) * (3.0 / 7.0) + 1.0)},
  };
  for (const Binary &c : cases)
    EXPECT_TRUE(SameDouble(c.expected, rt_hypot_snf(c.a, c.b))) << c.a << ", " << c.b;
}

TEST_F(HelpersTest, Pow) {
  const Binary cases[] = {
      {-8.0, 1.0 / 3.0, kNaN},
      {-2.0, 0.5, kNaN},
      {-kInf, 0.5, kNaN}, /* the library's pow gives Inf */
      {-2.0, 3.0, -8.0},
      {1.0, kInf, kNaN},
      {-1.0, -kInf, kNaN},
      {0.5, -kInf, kInf},
      {0.5, kInf, 0.0},
      {2.0, -kInf, 0.0},
      {-2.0, kInf, kInf},
      {kInf, 0.0, 1.0},
      {-kInf, -0.0, 1.0},
      {0.0, 0.0, 1.0},
      {5.0, 0.0, 1.0},
      {kNaN, 0.0, kNaN}, /* the library's pow gives 1 */
      {1.0, kNaN, kNaN},
      {4.0, -1.0, 0.25},
      {-0.0, -1.0, -kInf},
      {3.0, 1.0, 3.0},
      {-0.0, 1.0, -0.0},
      {3.0, 2.0, 9.0},
      {-3.0, 2.0, 9.0},
      {1e200, 2.0, kInf},
      {2.0, 0.5, std::sqrt(2.0)},
      {-0.0, 0.5, -0.0}, /* sqrt(-0.0); the library's pow gives +0.0 */
      {8.0, 1.5, std::pow(8.0, 1.5)},
      {-2.0, -3.0, std::pow(-2.0, -3.0)},
  };
  for (const Binary &c : cases)
    EXPECT_TRUE(SameDouble(c.expected, rt_pow_snf(c.a, c.b))) << c.a << ", " << c.b;
}

TEST_F(HelpersTest, Rem) {
  const double twoPi = 6.283185307179586;
  const Binary cases[] = {
      {5.0, 3.0, 2.0},
      {-5.0, 3.0, -2.0},
      {5.0, -3.0, 2.0},
      {-5.0, -3.0, -2.0},
      {5.5, 2.0, 1.5},
      {5.0, 0.0, kNaN},
      {5.0, -0.0, kNaN},
      {5.0, kInf, kNaN}, /* fmod gives 5 */
      {5.0, -kInf, kNaN},
      {kInf, 3.0, kNaN},
      {kNaN, 3.0, kNaN},
      {3.0, kNaN, kNaN},
      {-0.0, 3.0, 0.0}, /* -0.0 - (-0.0); fmod gives -0.0 */
      {-6.0, 3.0, 0.0},
      /* Integral divisor: x - fix(x / y) * y, not the exact remainder. */
      {1e20, 3.0, 1e20 - std::floor(1e20 / 3.0) * 3.0},
      /* Non-integral divisor, quotient an integer to within 2^-52. */
      {0.3, 0.1, 0.0},
      {3.0 * twoPi, twoPi, 0.0},
      /* Non-integral divisor: (q - fix(q)) * y. */
      {5.5, 2.5, (5.5 / 2.5 - 2.0) * 2.5},
      {-5.5, 2.5, (-5.5 / 2.5 + 2.0) * 2.5},
      {7.0 + kPi, twoPi, ((7.0 + kPi) / twoPi - 1.0) * twoPi},
  };
  for (const Binary &c : cases)
    EXPECT_TRUE(SameDouble(c.expected, rt_rem_snf(c.a, c.b))) << c.a << ", " << c.b;
  EXPECT_NE(rt_rem_snf(1e20, 3.0), std::fmod(1e20, 3.0));
  EXPECT_NE(rt_rem_snf(5.5, 2.5), std::fmod(5.5, 2.5));
  EXPECT_NEAR(rt_rem_snf(2.0 * kPi + kPi, 2.0 * kPi), kPi, 1e-14);
}

TEST_F(HelpersTest, Round) {
  const struct {
    double x, expected;
  } cases[] = {
      {2.5, 3.0},
      {-2.5, -3.0},
      {0.49, 0.0},
      {-0.4, -0.0},
      {-0.0, 0.0},
      {0.0, 0.0},
      {-1.5, -2.0},
      {kNaN, kNaN},
      {kInf, kInf},
      {-kInf, -kInf},
      {9007199254740994.0, 9007199254740994.0}, /* 2^53 + 2 */
      {4503599627370496.0, 4503599627370496.0}, /* 2^52: returned as is */
      {4503599627370495.5, 4503599627370496.0}, /* just below 2^52 */
      {-4503599627370495.5, -4503599627370496.0},
      {0.49999999999999994, 1.0}, /* |x| + 0.5 rounds up to 1; round() gives 0 */
  };
  for (const auto &c : cases) EXPECT_TRUE(SameDouble(c.expected, rt_round_snf(c.x))) << c.x;
}

TEST_F(HelpersTest, TruncToInt32IsDefinedForEveryDouble) {
  const int32_t fb = -77;
  const struct {
    double u;
    int32_t expected;
  } cases[] = {
      {0.7, 0},
      {-0.7, 0},
      {-0.0, 0},
      {3.9, 3},
      {-3.9, -3},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, fb},
      {4294967296.0, fb}, /* a wrapping conversion would give 0 */
      {4294967299.0, fb}, /* ... and 3 here */
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, fb},
      {1e300, fb},
      {-1e300, fb},
      {kInf, fb},
      {-kInf, fb},
      {kNaN, fb},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, taluvo_trunc_to_int32(c.u, fb)) << c.u;
  EXPECT_EQ(INT32_MIN, taluvo_trunc_to_int32(kNaN));
}

TEST_F(HelpersTest, LookupIndex) {
  const double a[] = {-1.0, 0.0, 1.0};
  const double up[] = {0.0, 1.0, 2.0, 3.0};
  const double down[] = {-3.0, -2.0, -1.0, 0.0};
  const double wide[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
  const struct {
    const double *x;
    int32_t n;
    double u;
    int32_t expected;
  } cases[] = {
      {a, 3, -5.0, 0},
      {a, 3, -1.0, 0},
      {a, 3, -0.5, 0},
      {a, 3, 0.0, 0},
      {a, 3, 0.5, 1},
      {a, 3, 1.0, 1},
      {a, 3, 7.0, 1},
      {a, 3, -kInf, 0},
      {a, 3, kInf, 1},
      {a, 3, kNaN, 1},
      /* Ties on interior breakpoints: lower interval for u >= 0, upper for u < 0. */
      {up, 4, 1.0, 0},
      {up, 4, 2.0, 1},
      {down, 4, -2.0, 1},
      {down, 4, -1.0, 2},
      {up, 4, kNaN, 1},
      {up, 2, 0.5, 0},
      {up, 2, kNaN, 0},
      {wide, 9, 6.5, 6},
      {wide, 9, 7.0, 6},
      {wide, 9, 0.25, 0},
      {wide, 9, 7.75, 7},
      {wide, 9, kNaN, 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, rt_GetLookupIndex(c.x, c.n, c.u)) << "n=" << c.n << " u=" << c.u;
}

TEST_F(HelpersTest, LookupIndexStaysInRangeOnDisorderedBreakpoints) {
  /* Breakpoints are tunable: out of order or NaN they must still give an
     index within the vector, and the search must end. */
  const double probes[] = {-10.0, -2.5, -1.0, -0.5, 0.0, 0.5, 1.0, 2.5, 10.0, kNaN};
  uint32_t seed = 12345U;
  for (int trial = 0; trial < 2000; trial++) {
    const int32_t n = 2 + trial % 7;
    std::vector<double> x((size_t)n);
    for (double &v : x) {
      seed = seed * 1103515245U + 12345U;
      const uint32_t r = (seed >> 16) % 9U;
      v = (r == 8U) ? kNaN : (double)r - 4.0;
    }
    for (double u : probes) {
      const int32_t i = rt_GetLookupIndex(x.data(), n, u);
      ASSERT_GE(i, 0);
      ASSERT_LE(i, n - 2);
    }
  }
}

#ifdef NDEBUG
TEST_F(HelpersTest, LookupWithTooFewBreakpointsReadsNothingPastTheTable) {
  const std::vector<double> one{2.0};
  const std::vector<double> z{5.0, 6.0};
  EXPECT_EQ(0, rt_GetLookupIndex(one.data(), 1, 3.0));
  EXPECT_TRUE(std::isnan(rt_Lookup2D_Normal(one.data(), 1, z.data(), 2, z.data(), 0.0, 0.0)));
}
#else
TEST_F(HelpersTest, LookupWithTooFewBreakpointsAsserts) {
  const double one[] = {2.0};
  EXPECT_DEATH(rt_GetLookupIndex(one, 1, 3.0), "two breakpoints");
}
#endif

TEST_F(HelpersTest, Lookup2D) {
  /* 3 x 4 table with dyadic values, so every interpolation below is exact.
     Value at x breakpoint i, y breakpoint j: z[i + 3 j] = 4 i + j^2. */
  const double xb[] = {-1.0, 0.0, 1.0};
  const double yb[] = {-1.0, 0.0, 1.0, 2.0};
  double z[12];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) z[i + 3 * j] = 4.0 * i + (double)(j * j);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_TRUE(SameDouble(z[i + 3 * j], rt_Lookup2D_Normal(xb, 3, yb, 4, z, xb[i], yb[j])))
          << i << "," << j;
  /* Midpoints. */
  EXPECT_TRUE(SameDouble(2.0 + 0.5, rt_Lookup2D_Normal(xb, 3, yb, 4, z, -0.5, -0.5)));
  EXPECT_TRUE(SameDouble(6.0 + 6.5, rt_Lookup2D_Normal(xb, 3, yb, 4, z, 0.5, 1.5)));
  /* Beyond the breakpoints the edge planes are extended: x = 2 continues
     the slope of [0, 1], y = 3 that of [1, 2]. */
  EXPECT_TRUE(SameDouble(12.0, rt_Lookup2D_Normal(xb, 3, yb, 4, z, 2.0, -1.0)));
  EXPECT_TRUE(SameDouble(-4.0 + 1.0, rt_Lookup2D_Normal(xb, 3, yb, 4, z, -2.0, 0.0)));
  EXPECT_TRUE(SameDouble(12.0 + 10.0, rt_Lookup2D_Normal(xb, 3, yb, 4, z, 1.0, 3.0)));
  EXPECT_TRUE(std::isnan(rt_Lookup2D_Normal(xb, 3, yb, 4, z, kNaN, 0.0)));
}

TEST_F(HelpersTest, LuPivotsOnTheFirstStrictlyLargestMagnitude) {
  /* Column 0 = (1, -1, 1): equal magnitudes, the first wins (no exchange). */
  double a[9] = {1.0, -1.0, 1.0, 2.0, 3.0, 5.0, 7.0, 11.0, 13.0};
  int32_t piv[3];
  rt_lu_real(a, 3, piv);
  EXPECT_EQ(0, piv[0]);
  /* A NaN below the diagonal is never chosen; the 2 in row 2 is. */
  double b[9] = {1.0, kNaN, 2.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  rt_lu_real(b, 3, piv);
  EXPECT_EQ(2, piv[0]);
  EXPECT_EQ(2.0, b[0]);
  /* Zero leading element: rows exchanged, the multipliers move along. */
  double c[4] = {0.0, 2.0, 1.0, 3.0};
  rt_lu_real(c, 2, piv);
  EXPECT_EQ(1, piv[0]);
  EXPECT_EQ(0, piv[1]);
  EXPECT_EQ(2.0, c[0]);
  EXPECT_EQ(0.0, c[1]); /* multiplier 0 / 2 */
  EXPECT_EQ(3.0, c[2]);
  EXPECT_EQ(1.0, c[3]);
}

TEST_F(HelpersTest, Substitutions) {
  /* L = [[2, 0], [1, 4]] (not unit), right-hand side rows swapped by piv. */
  const double L[4] = {2.0, 1.0, 0.0, 4.0};
  const double B[4] = {9.0, 2.0, 18.0, 4.0}; /* two columns */
  const int32_t piv[2] = {1, 0};
  double X[4];
  rt_ForwardSubstitutionRR_Dbl(L, B, X, 2, 2, piv, 0U);
  EXPECT_EQ(1.0, X[0]);
  EXPECT_EQ(2.0, X[1]);
  EXPECT_EQ(2.0, X[2]);
  EXPECT_EQ(4.0, X[3]);
  /* U = [[2, 1], [0, 4]]; pointers at the last elements. Exact-size heap
     arrays, so the sanitizer sees any access outside them. */
  const std::vector<double> U{2.0, 0.0, 1.0, 4.0};
  const std::vector<double> Bu{4.0, 8.0, 10.0, 16.0};
  std::vector<double> Xu(4);
  rt_BackwardSubstitutionRR_Dbl(&U[3], &Bu[3], Xu.data(), 2, 2, 0U);
  EXPECT_EQ(1.0, Xu[0]);
  EXPECT_EQ(2.0, Xu[1]);
  EXPECT_EQ(3.0, Xu[2]);
  EXPECT_EQ(4.0, Xu[3]);
  rt_BackwardSubstitutionRR_Dbl(&U[3], &Bu[3], Xu.data(), 2, 2, 1U);
  EXPECT_EQ(4.0 - 8.0, Xu[0]);
  EXPECT_EQ(8.0, Xu[1]);
  /* 1 x 1. */
  const std::vector<double> u1{4.0}, b1{2.0};
  std::vector<double> x1(1);
  rt_BackwardSubstitutionRR_Dbl(&u1[0], &b1[0], x1.data(), 1, 1, 0U);
  EXPECT_EQ(0.5, x1[0]);
}

TEST_F(HelpersTest, SubstitutionsAccumulateInTheDocumentedOrder) {
  /* s = sum of the products from 0.0 (ascending j forwards, descending j
     backwards), then B - s: pinned bit for bit on an ill-scaled system. */
  const int n = 4;
  const double T[16] = {1.0, 1e16, 1.0, -1e16, 0.0, 1.0, 3.0, 1e-3,
                        0.0, 0.0,  1.0, 7e15,  0.0, 0.0, 0.0, 1.0};
  const double b[4] = {1.0, 3.0, 0.1, 5.0};
  const int32_t piv[4] = {0, 1, 2, 3};
  double x[4];
  rt_ForwardSubstitutionRR_Dbl(T, b, x, n, 1, piv, 1U);
  double e[4];
  for (int i = 0; i < n; i++) {
    double s = 0.0;
    for (int j = 0; j < i; j++) s += T[i + n * j] * e[j];
    e[i] = b[i] - s;
  }
  for (int i = 0; i < n; i++) EXPECT_TRUE(SameDouble(e[i], x[i])) << i;

  /* Upper factor: the transpose of T. */
  double U[16];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) U[i + n * j] = T[j + n * i];
  U[0] = 3.0;
  rt_BackwardSubstitutionRR_Dbl(&U[15], &b[3], x, n, 1, 0U);
  for (int i = n - 1; i >= 0; i--) {
    double s = 0.0;
    for (int j = n - 1; j > i; j--) s += U[i + n * j] * e[j];
    e[i] = (b[i] - s) / U[i + n * i];
  }
  for (int i = 0; i < n; i++) EXPECT_TRUE(SameDouble(e[i], x[i])) << i;
}

struct MatDivScratch {
  std::vector<double> lu = std::vector<double>(25);
  std::vector<int32_t> piv = std::vector<int32_t>(5);
  std::vector<double> x = std::vector<double>(25);
};

/* out = M^-1 for a 3 x 3 M, by left division against the identity. */
void Inverse3(const double *M, double *out) {
  const double I[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  MatDivScratch w;
  const int32_t dims[3] = {3, 3, 3};
  rt_MatDivRR_Dbl(out, M, I, w.lu.data(), w.piv.data(), w.x.data(), dims);
}

TEST_F(HelpersTest, MatDivOfADiagonalMatrix) {
  double M[25] = {0.0}, I[25] = {0.0}, out[25];
  const double d[5] = {1.0, 2.0, 4.0, 5.0, 10.0};
  for (int k = 0; k < 5; k++) {
    M[6 * k] = d[k];
    I[6 * k] = 1.0;
  }
  double Mcopy[25];
  std::memcpy(Mcopy, M, sizeof M);
  MatDivScratch w;
  const int32_t dims[3] = {5, -1, 5};
  rt_MatDivRR_Dbl(out, M, I, w.lu.data(), w.piv.data(), w.x.data(), dims);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++)
      EXPECT_TRUE(SameDouble(i == j ? 1.0 / d[i] : 0.0, out[i + 5 * j])) << i << "," << j;
  EXPECT_EQ(0, std::memcmp(M, Mcopy, sizeof M)); /* In1 intact */
}

TEST_F(HelpersTest, MatDivWithRowExchanges) {
  /* Zero leading element: [[0, 2, 0], [1, 0, 0], [0, 0, 4]]. */
  const double M[9] = {0.0, 1.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 4.0};
  const double expected[9] = {0.0, 0.5, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.25};
  double out[9];
  Inverse3(M, out);
  for (int k = 0; k < 9; k++) EXPECT_TRUE(SameDouble(expected[k], out[k])) << k;

  /* A general 5 x 5 and two right-hand-side columns: M X = B. */
  double A[25], B[10], X[10];
  for (int k = 0; k < 25; k++) A[k] = std::sin(1.0 + k) + ((k % 6 == 0) ? 3.0 : 0.0);
  for (int k = 0; k < 10; k++) B[k] = std::cos(2.0 * k);
  MatDivScratch w;
  const int32_t d2[3] = {5, 5, 2};
  rt_MatDivRR_Dbl(X, A, B, w.lu.data(), w.piv.data(), w.x.data(), d2);
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < 5; i++) {
      double s = 0.0;
      for (int j = 0; j < 5; j++) s += A[i + 5 * j] * X[j + 5 * c];
      EXPECT_NEAR(B[i + 5 * c], s, 1e-13);
    }
}

TEST_F(HelpersTest, MatDivOfASingularMatrixGivesNonFiniteEntries) {
  const double M[9] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0};
  double out[9];
  Inverse3(M, out);
  int nonfinite = 0;
  for (double v : out) nonfinite += std::isfinite(v) ? 0 : 1;
  EXPECT_GT(nonfinite, 0);
  EXPECT_TRUE(std::isinf(out[4])); /* 1 / 0 on the zero diagonal */
  EXPECT_EQ(0.5, out[8]);          /* the last row is solved first, before the zero pivot */
}

/* Runs the detector over a sequence from a fresh memory. */
std::vector<int> Crossings(ZCDirection dir, std::initializer_list<double> values,
                           ZCSigState *memory_out = nullptr) {
  ZCSigState mem = 3U;
  std::vector<int> r;
  for (double v : values) r.push_back((int)rt_ZCFcn(dir, &mem, v));
  if (memory_out != nullptr) *memory_out = mem;
  return r;
}

TEST_F(HelpersTest, ZeroCrossingSequences) {
  using V = std::vector<int>;
  EXPECT_EQ((V{0, 1, 0, -1, 0}), Crossings(ANY_ZERO_CROSSING, {0.0, 1.0, 1.0, 0.0, -1.0}));
  EXPECT_EQ((V{0, 0, 1}), Crossings(ANY_ZERO_CROSSING, {0.0, 0.0, 1.0}));
  EXPECT_EQ((V{0, 1}), Crossings(ANY_ZERO_CROSSING, {-1.0, 1.0}));
  EXPECT_EQ((V{0, 1, 0}), Crossings(ANY_ZERO_CROSSING, {-1.0, 0.0, 1.0}));
  EXPECT_EQ((V{0, -1, 1}), Crossings(ANY_ZERO_CROSSING, {1.0, -1.0, 1.0}));
  EXPECT_EQ((V{0, 1, -1}), Crossings(ANY_ZERO_CROSSING, {kNaN, 1.0, kNaN}));
  EXPECT_EQ((V{0, -1, 1}), Crossings(ANY_ZERO_CROSSING, {1.0, kNaN, 2.0}));
  EXPECT_EQ((V{0, 1, 0}), Crossings(ANY_ZERO_CROSSING, {-0.0, 1.0, 1.0}));
  EXPECT_EQ((V{0, 0, 0}), Crossings(FALLING_ZERO_CROSSING, {-1.0, 1.0, 1.0}));
  EXPECT_EQ((V{0, -1}), Crossings(FALLING_ZERO_CROSSING, {1.0, -1.0}));
  EXPECT_EQ((V{0, 0, 0}), Crossings((ZCDirection)5, {-1.0, 1.0, -1.0}));
  ZCSigState mem = 0U;
  EXPECT_EQ((V{0, 0}), Crossings(RISING_ZERO_CROSSING, {1.0, -1.0}, &mem));
  EXPECT_EQ(2U, mem); /* negative, no event kept */
}

TEST_F(HelpersTest, ZeroCrossingTransitionsAndMemory) {
  /* From every previous class (no previous events) to every current one. */
  const double value[3] = {0.0, 1.0, -1.0};
  const uint8_t ev[4][3] = {
      {0x00, 0x04, 0x20}, {0x10, 0x00, 0x08}, {0x02, 0x01, 0x00}, {0x00, 0x00, 0x00}};
  for (int prev = 0; prev < 4; prev++) {
    for (int cur = 0; cur < 3; cur++) {
      ZCSigState mem = (ZCSigState)prev;
      const ZCEventType e = rt_ZCFcn(ANY_ZERO_CROSSING, &mem, value[cur]);
      EXPECT_EQ((int)(cur | (ev[prev][cur] << 2)), (int)mem) << prev << "->" << cur;
      const int expected = (ev[prev][cur] & 0x38) ? -1 : (ev[prev][cur] & 0x07) ? 1 : 0;
      EXPECT_EQ(expected, (int)e) << prev << "->" << cur;
      EXPECT_EQ(ev[prev][cur], eventMatrix[prev][cur]);
    }
  }
}

TEST_F(HelpersTest, NullChecker) {
  const struct {
    double u, expected;
  } cases[] = {{0.0, 1.0}, {-0.0, 1.0}, {1e-300, 1e-300}, {kNaN, kNaN}, {-5.0, -5.0}, {kInf, kInf}};
  for (const auto &c : cases) {
    rtB_nullchecker_Taluvo b{123.0};
    Taluvo_nullchecker(c.u, &b);
    EXPECT_TRUE(SameDouble(c.expected, b.y)) << c.u;
  }
}

}  // namespace
