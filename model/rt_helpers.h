/*
 * Numeric helpers of the model's blocks.
 *
 * Non-finite-safe scalar functions, the breakpoint search and 2-D table
 * lookup, the LU factorisation with its two substitutions and the matrix
 * left division built on them, the zero-crossing detector and the null
 * checker. None of them allocates, reports an error or keeps state: the
 * zero-crossing memory and all scratch space belong to the caller.
 *
 * The scalar functions are NOT the standard library functions of similar
 * name; their results differ on purpose at the edges:
 *   rt_rem_snf     remainder with the sign of the dividend computed through
 *                  the quotient (not fmod); 0.0 when the quotient is an
 *                  integer to within 2^-52 relative (non-integral divisor);
 *                  NaN for a zero or infinite divisor, an infinite dividend
 *                  or a NaN argument
 *   rt_round_snf   floor(|x| + 0.5) with the sign of x (not round): -0.4
 *                  gives -0.0, -0.0 gives +0.0, |x| >= 2^52 is returned as is
 *   rt_hypot_snf   |a| * sqrt(t*t + 1) with t the smaller over the larger
 *                  argument (not hypot); NaN whenever an argument is NaN
 *   rt_atan2_snf   +-pi/2 or +0.0 for a zero abscissa, +-pi/4 or +-3pi/4
 *                  for two infinities, NaN for a NaN argument
 *   rt_pow_snf     special cases for infinite exponents, 0, +-1, 2 and 0.5;
 *                  NaN for a negative base with a non-integral exponent
 *
 * Matrices are column-major: element (i, j) of an m-row matrix is a[i + m*j].
 * Every sum is accumulated in the order the routine documents.
 */
#ifndef TALUVO_RT_HELPERS_H
#define TALUVO_RT_HELPERS_H

#include "rt_nonfinite.h"
#include "rtwtypes.h"
#include "taluvo_decl.h" /* rtB_nullchecker_Taluvo */

/* ---- Conversion of a double to a 32-bit integer ------------------------
   Truncation toward zero (0.7 and -0.7 give 0, 3.9 gives 3) for every
   double: NaN, infinities and values whose truncation lies outside the
   int32 range give `fallback` instead of undefined behaviour. Use it for
   every selector or mode parameter (multiport switches, Control Switch);
   the default fallback INT32_MIN matches no case of any switch in the
   model. */
static inline int32_T taluvo_trunc_to_int32(real_T u, int32_T fallback = INT32_MIN) {
  /* The truncation of u is in range exactly when -2^31 - 1 < u < 2^31. */
  if (u > -2147483649.0 && u < 2147483648.0) return (int32_T)u;
  return fallback;
}

/* ---- Scalar functions ---------------------------------------------------- */
real_T rt_atan2_snf(real_T a, real_T b);
real_T rt_hypot_snf(real_T a, real_T b);
real_T rt_pow_snf(real_T xr, real_T yr);
real_T rt_rem_snf(real_T xr, real_T yr);
real_T rt_round_snf(real_T xr);

/* ---- Table lookup ----------------------------------------------------------
   rt_GetLookupIndex: index i in 0 .. xlen-2 of the interval [x[i], x[i+1]]
   of the ascending breakpoints x (xlen >= 2, asserted) that holds u; below
   the first breakpoint 0, above the last xlen-2. On an interior breakpoint
   a negative u takes the upper interval, a non-negative u the lower one; a
   NaN u gives (xlen-1)/2.
   rt_Lookup2D_Normal: bilinear interpolation in the numX x numY table
   zVals (value at x breakpoint i, y breakpoint j at zVals[i + j*numX]),
   linear extrapolation outside the breakpoints. numX, numY >= 2 (asserted;
   a build without assertions returns NaN for a smaller table instead of
   reading past it). */
int_T rt_GetLookupIndex(const real_T *x, int_T xlen, real_T u);
real_T rt_Lookup2D_Normal(const real_T *xVals, int_T numX, const real_T *yVals, int_T numY,
                          const real_T *zVals, real_T x, real_T y);

/* ---- LU factorisation and matrix left division -----------------------------
   rt_lu_real: in-place LU with partial row pivoting (unit lower factor
   below the diagonal, upper factor on and above it); piv[i] receives the
   input row now in row i. A zero pivot is skipped silently.
   rt_ForwardSubstitutionRR_Dbl: X = L^-1 (rows of B permuted by piv),
   B and X N x P; X(i,k) = B(piv[i],k) - sum_{j<i} L(i,j) X(j,k) (sum from
   0.0 in ascending j), divided by L(i,i) unless unit_lower.
   rt_BackwardSubstitutionRR_Dbl: X = U^-1 B. pU points at the LAST element
   U(N-1,N-1) of the N x N factor and pb at the LAST element of the N x P
   right-hand side; x at the FIRST element of the N x P result. Rows and
   columns are walked backwards; X(i,k) = B(i,k) - sum_{j=N-1..i+1} U(i,j)
   X(j,k), divided by U(i,i) unless unit_upper. x must not alias pb.
   rt_MatDivRR_Dbl: Out = In1^-1 In2 with N = dims[0], P = dims[2] (dims[1]
   is not read), using the caller's scratch lu (N x N), piv (N) and x
   (N x P). In1 and In2 are left intact. A singular In1 gives infinite or
   NaN entries, nothing is reported. */
void rt_lu_real(real_T *A, int_T n, int32_T *piv);
void rt_ForwardSubstitutionRR_Dbl(const real_T *pL, const real_T *pb, real_T *x, int_T N, int_T P,
                                  const int32_T *piv, boolean_T unit_lower);
void rt_BackwardSubstitutionRR_Dbl(const real_T *pU, const real_T *pb, real_T *x, int_T N, int_T P,
                                   boolean_T unit_upper);
void rt_MatDivRR_Dbl(real_T *Out, const real_T *In1, const real_T *In2, real_T *lu, int32_T *piv,
                     real_T *x, const int_T *dims);

/* ---- Zero-crossing detector -------------------------------------------------
   The memory byte: bits 0-1 the sign class of the previous value (0 zero,
   1 positive, 2 negative, 3 none yet; start value 3), bits 2-7 the events
   the previous call reported. rt_ZCFcn classifies currValue (NaN and -0.0
   are zeros), looks the transition up in eventMatrix, masks it with the
   direction, suppresses the second half of a crossing already reported on
   its arrival at zero, updates the memory and returns the event. */
enum ZCDirection : int_T {
  FALLING_ZERO_CROSSING = -1,
  ANY_ZERO_CROSSING = 0,
  RISING_ZERO_CROSSING = 1
};
enum ZCEventType : int_T { FALLING_ZCEVENT = -1, NO_ZCEVENT = 0, RISING_ZCEVENT = 1 };

/* Event bits of one transition, [previous class][current class]. */
extern const slZcEventType eventMatrix[4][4];

ZCEventType rt_ZCFcn(ZCDirection zcDir, ZCSigState *prevZc, real_T currValue);

/* ---- Null checker ---------------------------------------------------------
   localB->y = rtu_u unless rtu_u compares equal to 0.0 (either zero), in
   which case 1.0. NaN passes. */
void Taluvo_nullchecker(real_T rtu_u, rtB_nullchecker_Taluvo *localB);

#endif
