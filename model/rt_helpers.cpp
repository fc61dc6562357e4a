/* Numeric helpers of the model's blocks (see rt_helpers.h). */
#include "rt_helpers.h"

#include <cassert>
#include <cmath>

namespace {

/* Truncation toward zero. */
inline real_T fix(real_T v) { return (v < 0.0) ? std::ceil(v) : std::floor(v); }

constexpr real_T kHalfPi = 1.5707963267948966;
// From 2^52 on, neighbouring doubles are at least 1 apart, so such a value has no fraction left to
// round.
constexpr real_T kTwoPow52 = 4503599627370496.0;
constexpr real_T kEps = 2.220446049250313e-16; /* 2^-52 */

}  // namespace

real_T rt_atan2_snf(real_T a, real_T b) {
  if (rtIsNaN(a) || rtIsNaN(b)) return rtNaN;
  // Two infinities are replaced by units of the same sign, so only the quadrant counts: a = +inf,
  // b = -inf becomes atan2(1, -1) = 3*pi/4.
  if (rtIsInf(a) && rtIsInf(b)) {
    const real_T a1 = (a > 0.0) ? 1.0 : -1.0;
    const real_T b1 = (b > 0.0) ? 1.0 : -1.0;
    return std::atan2(a1, b1);
  }
  // The sign of a zero b is ignored here, whereas std::atan2(0.0, -0.0) would give pi.
  if (b == 0.0) {
    if (a > 0.0) return kHalfPi;
    if (a < 0.0) return -kHalfPi;
    return 0.0;
  }
  return std::atan2(a, b);
}

real_T rt_hypot_snf(real_T a, real_T b) {
  if (rtIsNaN(a) || rtIsNaN(b)) return rtNaN;
  // Without this return the quotient below would be inf / inf, a NaN. A single infinity needs no
  // case: its t is 0 and the result is infinite.
  if (rtIsInf(a) && rtIsInf(b)) return rtInf;
  const real_T absa = std::fabs(a);
  const real_T absb = std::fabs(b);
  // Dividing by the larger magnitude keeps |t| at or below 1, so the square cannot overflow even
  // for arguments near 1e200.
  if (absa > absb) {
    const real_T t = b / a;
    return absa * std::sqrt(t * t + 1.0);
  }
  // Here absa <= absb, so a zero b means both are zero; returning now avoids 0 / 0.
  if (b == 0.0) return 0.0;
  const real_T t = a / b;
  return absb * std::sqrt(t * t + 1.0);
}

real_T rt_pow_snf(real_T xr, real_T yr) {
  if (rtIsNaN(xr) || rtIsNaN(yr)) return rtNaN;
  if (rtIsInf(yr)) {
    const real_T absx = std::fabs(xr);
    if (absx == 1.0) return rtNaN;
    if (absx > 1.0) return (yr > 0.0) ? rtInf : 0.0;
    return (yr > 0.0) ? 0.0 : rtInf;
  }
  if (yr == 0.0) return 1.0;
  if (std::fabs(yr) == 1.0) return (yr > 0.0) ? xr : 1.0 / xr;
  if (yr == 2.0) return xr * xr;
  if (yr == 0.5 && xr >= 0.0) return std::sqrt(xr);
  // floor(yr) < yr holds only when yr has a fraction, so (-8)^3 still reaches std::pow while
  // (-8)^2.5 gives NaN.
  if (xr < 0.0 && std::floor(yr) < yr) return rtNaN;
  return std::pow(xr, yr);
}

real_T rt_rem_snf(real_T xr, real_T yr) {
  if (yr == 0.0 || rtIsInf(xr) || rtIsInf(yr) || rtIsNaN(xr) || rtIsNaN(yr)) return rtNaN;
  const real_T q = xr / yr;
  // An integral divisor skips the tolerance test below: for -7 and 3, q is -2.33, fix(q) is -2 and
  // the result is -7 + 6 = -1.
  if (yr == fix(yr)) return xr - fix(q) * yr;
  // Absorbs rounding in the quotient: 0.3 / 0.1 evaluates to 2.9999999999999996, which would
  // otherwise leave a remainder of almost 0.1 instead of 0.
  if (std::fabs(q - rt_round_snf(q)) <= std::fabs(q) * kEps) return 0.0;
  return (q - fix(q)) * yr;
}

real_T rt_round_snf(real_T xr) {
  if (rtIsNaN(xr)) return xr;
  const real_T absx = std::fabs(xr);
  if (absx < kTwoPow52) {
    const real_T r = std::floor(absx + 0.5);
    return (xr < 0.0) ? -r : r;
  }
  return xr;
}

int_T rt_GetLookupIndex(const real_T *x, int_T xlen, real_T u) {
  assert(xlen >= 2 && "a breakpoint search needs at least two breakpoints");
  if (xlen < 2) return 0;
  if (x[0] >= u) return 0;
  // The last interval starts at xlen - 2, so callers can read x[i + 1] for every index returned.
  if (x[xlen - 1] <= u) return xlen - 2;
  /* Binary search. For ascending breakpoints the interval sought always
     stays within [bottom, top] and the search ends there; the bounds below
     only keep breakpoints written out of order (or NaN) from reading past
     the vector or searching forever. */
  const bool negative = u < 0.0;
  int_T bottom = 0;
  int_T top = xlen - 1;
  while (bottom <= top) {
    const int_T mid = (bottom + top) / 2;
    if (mid > xlen - 2) break;
    // The strictness of both tests depends on the sign of u and decides ties. With breakpoints -2,
    // -1, 0, 1, both u = -1 and u = 0 end in interval 1, [-1, 0].
    if (negative ? (x[mid] > u) : (x[mid] >= u)) {
      top = mid - 1;
    } else if (negative ? (x[mid + 1] <= u) : (x[mid + 1] < u)) {
      bottom = mid + 1;
    } else {
      return mid;
    }
  }
  return (bottom > xlen - 2) ? xlen - 2 : bottom;
}

real_T rt_Lookup2D_Normal(const real_T *xVals, int_T numX, const real_T *yVals, int_T numY,
                          const real_T *zVals, real_T x, real_T y) {
  assert(numX >= 2 && numY >= 2 && "a 2-D table needs two breakpoints per dimension");
  if (numX < 2 || numY < 2) return rtNaN;
  const int_T i = rt_GetLookupIndex(xVals, numX, x);
  const int_T j = rt_GetLookupIndex(yVals, numY, y);
  const real_T xL = xVals[i];
  const real_T xR = xVals[i + 1];
  const real_T yL = yVals[j];
  const real_T yR = yVals[j + 1];
  const real_T z00 = zVals[i + j * numX];
  const real_T z10 = zVals[(i + 1) + j * numX];
  const real_T z01 = zVals[i + (j + 1) * numX];
  const real_T z11 = zVals[(i + 1) + (j + 1) * numX];
  // Interpolates along x on the two y breakpoints, then along y between the results. Corners z00 =
  // 0, z10 = 10, z01 = 20, z11 = 30 at half of x and a quarter of y give zA = 5, zB = 25 and 10.
  // The interval widths are divisors, so neighbouring breakpoints must differ.
  const real_T zA = z00 + (z10 - z00) / (xR - xL) * (x - xL);
  const real_T zB = z01 + (z11 - z01) / (xR - xL) * (x - xL);
  return zA + (zB - zA) / (yR - yL) * (y - yL);
}

void rt_lu_real(real_T *A, int_T n, int32_T *piv) {
  for (int_T i = 0; i < n; i++) piv[i] = i;
  for (int_T k = 0; k < n; k++) {
    int_T p = k;
    real_T best = std::fabs(A[k + n * k]);
    for (int_T j = k + 1; j < n; j++) {
      const real_T v = std::fabs(A[j + n * k]);
      // The strict comparison keeps the upper row on equal magnitudes, which avoids needless
      // exchanges.
      if (v > best) {
        p = j;
        best = v;
      }
    }
    if (p != k) {
      // Whole rows are exchanged, including the multipliers already stored left of column k, so
      // that L stays in step with piv.
      for (int_T c = 0; c < n; c++) {
        const real_T t = A[p + n * c];
        A[p + n * c] = A[k + n * c];
        A[k + n * c] = t;
      }
      const int32_T t = piv[p];
      piv[p] = piv[k];
      piv[k] = t;
    }
    // As the pivot is the largest magnitude found, zero means there is nothing below it to
    // eliminate, and the reciprocal would be infinite.
    if (A[k + n * k] == 0.0) continue;
    const real_T r = 1.0 / A[k + n * k];
    for (int_T i = k + 1; i < n; i++) A[i + n * k] *= r;
    // Updates the trailing block with the multipliers just stored. For rows (1, 2) and (4, 6), the
    // exchange puts 4 on the diagonal, the multiplier is 0.25 and the last element becomes 2 -
    // 0.25 * 6 = 0.5.
    for (int_T j = k + 1; j < n; j++) {
      for (int_T i = k + 1; i < n; i++) A[i + n * j] -= A[i + n * k] * A[k + n * j];
    }
  }
}

void rt_ForwardSubstitutionRR_Dbl(const real_T *pL, const real_T *pb, real_T *x, int_T N, int_T P,
                                  const int32_T *piv, boolean_T unit_lower) {
  for (int_T k = 0; k < P; k++) {
    for (int_T i = 0; i < N; i++) {
      real_T s = 0.0;
      for (int_T j = 0; j < i; j++) s += pL[i + N * j] * x[j + N * k];
      // Rows of pb are read in pivot order while x is filled from the top, so x must not overlap
      // pb.
      real_T v = pb[piv[i] + N * k] - s;
      if (!unit_lower) v /= pL[i + N * i];
      x[i + N * k] = v;
    }
  }
}

void rt_BackwardSubstitutionRR_Dbl(const real_T *pU, const real_T *pb, real_T *x, int_T N, int_T P,
                                   boolean_T unit_upper) {
  if (N <= 0 || P <= 0) return;
  /* The callers hand over pointers to the last elements; from them the
     first elements, and then plain indices: nothing points before an
     array. */
  const real_T *U = pU - (N * N - 1);
  const real_T *B = pb - (N * P - 1);
  for (int_T k = P - 1; k >= 0; k--) {
    for (int_T i = N - 1; i >= 0; i--) {
      real_T s = 0.0;
      for (int_T j = N - 1; j > i; j--) s += U[i + N * j] * x[j + N * k];
      real_T v = B[i + N * k] - s;
      if (!unit_upper) v /= U[i + N * i];
      x[i + N * k] = v;
    }
  }
}

void rt_MatDivRR_Dbl(real_T *Out, const real_T *In1, const real_T *In2, real_T *lu, int32_T *piv,
                     real_T *x, const int_T *dims) {
  const int_T N = dims[0];
  const int_T P = dims[2];
  if (N <= 0 || P <= 0) return;
  // The factorisation overwrites its input, so it works on a copy.
  for (int_T i = 0; i < N * N; i++) lu[i] = In1[i];
  rt_lu_real(lu, N, piv);
  // x receives the intermediate solution of the lower system. The flag is 1 because rt_lu_real
  // keeps multipliers below the diagonal and does not store L's unit diagonal.
  rt_ForwardSubstitutionRR_Dbl(lu, In2, x, N, P, piv, 1U);
  rt_BackwardSubstitutionRR_Dbl(lu + (N * N - 1), x + (N * P - 1), Out, N, P, 0U);
}

// The low three bits mark rising transitions and the high three falling ones, matching the masks
// in rt_ZCFcn. The last row is zero so that a first call reports nothing.
const slZcEventType eventMatrix[4][4] = {
    {0x00U, 0x04U, 0x20U, 0x00U}, /* from zero */
    {0x10U, 0x00U, 0x08U, 0x00U}, /* from positive */
    {0x02U, 0x01U, 0x00U, 0x00U}, /* from negative */
    {0x00U, 0x00U, 0x00U, 0x00U}, /* no value yet */
};

ZCEventType rt_ZCFcn(ZCDirection zcDir, ZCSigState *prevZc, real_T currValue) {
  const uint8_T prevEvents = (uint8_T)(*prevZc >> 2);
  const uint8_T prevClass = (uint8_T)(*prevZc & 3U);
  uint8_T currClass = 0U;
  if (currValue > 0.0) {
    currClass = 1U;
  } else if (currValue < 0.0) {
    currClass = 2U;
  }
  uint8_T mask = 0U;
  switch (zcDir) {
    case ANY_ZERO_CROSSING: mask = 0x3FU; break;
    case RISING_ZERO_CROSSING: mask = 0x07U; break;
    case FALLING_ZERO_CROSSING: mask = 0x38U; break;
    default: mask = 0U; break;
  }
  uint8_T ev = eventMatrix[prevClass][currClass];
  // A transition filtered out by direction is also stored as no event, so it cannot suppress a
  // later one.
  if ((ev & mask) == 0U) {
    // For -1, 0, 1 the arrival at zero reports 0x02 and the departure 0x04 is dropped, giving one
    // rising event. For 1, 0, 1 the two differ in direction and both are reported under
    // ANY_ZERO_CROSSING.
    ev = 0U;
  } else if (((prevEvents & 0x02U) != 0U && ev == 0x04U) ||
             ((prevEvents & 0x10U) != 0U && ev == 0x20U)) {
    ev = 0U;
  }
  *prevZc = (ZCSigState)(currClass | (uint8_T)(ev << 2));
  if ((ev & 0x38U) != 0U) return FALLING_ZCEVENT;
  if ((ev & 0x07U) != 0U) return RISING_ZCEVENT;
  return NO_ZCEVENT;
}

void Taluvo_nullchecker(real_T rtu_u, rtB_nullchecker_Taluvo *localB) {
  localB->y = (rtu_u != 0.0) ? rtu_u : 1.0;
}
