/*
 * Block kinds shared by the model's components.
 *
 * Small inline functions for the recurring blocks of the output, update and
 * derivative functions. Each one fixes the operand order, the comparison
 * directions, which limit wins, the NaN behaviour and the order of
 * accumulation of its block kind; the components wire the instances (read
 * the parameters of the evaluation at the moment of use, store every block
 * output in its member of the block-output record, run a major-only block
 * in major steps only). None of them names a global record.
 *
 * Matrices are column-major: element (i, j) of an m-by-n matrix is
 * a[i + m*j]. Output arrays must not alias input arrays unless a function
 * says otherwise.
 *
 *   taluvo_saturate(u, lo, hi)          Saturation: u >= hi -> hi, else
 *                                       u <= lo -> lo, else u (NaN passes)
 *   taluvo_saturate_vec(y, u, n, lo, hi)  the same per element
 *   taluvo_sign(u)                      -1, +1, NaN, else +0.0
 *   taluvo_angle_wrap(x, lo, hi, gain, c)  the five blocks of
 *                                       "[-inf inf] to [-pi pi]", all outputs
 *   taluvo_switch_case(sel)             selector -> int32 (NaN etc.: no case)
 *   taluvo_multiport_switch(sel, in0, in1, y, n)  two-input multiport switch
 *   taluvo_relop_eq/gt/lt(a, b)         relational operators (0 or 1)
 *   taluvo_switch(ctrl, in1, in3)       Switch on a relational output
 *   taluvo_saturation_dynamic(u, up, lo)  "Saturation Dynamic", all outputs
 *   taluvo_derivative_output(work, u, t, y) / _store(work, u, t)
 *                                       numeric derivative (Derivative block)
 *   taluvo_memory_output(major, y, prev) / taluvo_memory_store(major, prev, u)
 *   taluvo_ic_output(firstOutputTime, t, u, value)  initial-condition block
 *   taluvo_step(t, stepTime, before, after)
 *   taluvo_signed_sqrt(u), taluvo_signed_pow(u, p)
 *   taluvo_rot_yaw_transposed(psi, v), taluvo_rot_yaw(psi, v)
 *   taluvo_tf1_output(C, x), taluvo_tf1_derivative(u, A, x)
 *   taluvo_integrator_output(y, x, n)
 *   taluvo_reset_integrator_output(major, zc, r, pending, ic, x, y, n)
 *   taluvo_reset_integrator_derivative(r, in, dx, n)
 *   taluvo_matvec(A, m, n, v, y), taluvo_matgain3(K, u, y),
 *   taluvo_matmul(A, m, n, C, p, Y), taluvo_dot3(a, b)
 *   taluvo_matrix_inverse(dw, out, M, identity, n)  through the shared work areas
 *   taluvo_identity(a, n)               an n x n identity
 *   taluvo_subsystem_enabling(major, mode, holds), taluvo_subsystem_enabled(mode)
 *                                       the mode word of an enabled subsystem
 *   taluvo_hold_states(dx, n)           zero rates of a disabled subsystem
 *
 * The pseudo-inverse block is in svd.h, the numeric helpers in rt_helpers.h.
 */
#ifndef TALUVO_BLOCKS_H
#define TALUVO_BLOCKS_H

#include <cassert>
#include <cmath>

#include "rt_helpers.h"
#include "rt_nonfinite.h"
#include "taluvo_records.h"

/* ---- Saturation (fixed limits) ------------------------------------------
   The upper limit is tested first: u == hi gives hi, and with hi < lo every
   u >= hi gives hi. NaN fails both tests and passes through. */
static inline real_T taluvo_saturate(real_T u, real_T lo, real_T hi) {
  if (u >= hi) return hi;
  if (u <= lo) return lo;
  return u;
}

static inline void taluvo_saturate_vec(real_T *y, const real_T *u, int_T n, real_T lo, real_T hi) {
  for (int_T i = 0; i < n; i++) y[i] = taluvo_saturate(u[i], lo, hi);
}

/* ---- Sign ------------------------------------------------------------------
   -1.0 for u < 0, 1.0 for u > 0, NaN for NaN, +0.0 for either zero. */
static inline real_T taluvo_sign(real_T u) {
  if (u < 0.0) return -1.0;
  if (u > 0.0) return 1.0;
  if (u != u) return rtNaN;
  return 0.0;
}

/* ---- Angle wrap: subsystem "[-inf inf] to [-pi pi]" ---------------------
   Five blocks, each output stored by the caller in its block-output member:
     Saturation = saturate(x, lo, hi)         (defaults -1e10, 1e10)
     Sign       = sign(Saturation)
     Gain       = gain * Sign                 (default pi)
     Sum1       = Saturation + Gain
     MathFunction = rt_rem_snf(Sum1, c)       (default 2 pi)
     Sum        = MathFunction - Gain         (the wrapped angle) */
struct Taluvo_AngleWrap {
  real_T Saturation;
  real_T Sign;
  real_T Gain;
  real_T Sum1;
  real_T MathFunction;
  real_T Sum;
};

static inline Taluvo_AngleWrap taluvo_angle_wrap(real_T x, real_T lo, real_T hi, real_T gain,
                                                 real_T c) {
  Taluvo_AngleWrap w;
  w.Saturation = taluvo_saturate(x, lo, hi);
  w.Sign = taluvo_sign(w.Saturation);
  w.Gain = gain * w.Sign;
  w.Sum1 = w.Saturation + w.Gain;
  w.MathFunction = rt_rem_snf(w.Sum1, c);
  w.Sum = w.MathFunction - w.Gain;
  return w;
}

/* ---- Multiport switch on a parameter --------------------------------------
   The selector truncated toward zero to a 32-bit integer; NaN, infinities and
   values outside the 32-bit range give INT32_MIN, which matches no case
   (a switch statement on it takes its default). */
static inline int32_T taluvo_switch_case(real_T sel) {
  return taluvo_trunc_to_int32(sel, INT32_MIN);
}

/* Two data inputs: in0 when the selector's integer is 0, in1 otherwise
   (NaN: in1). Copies n elements into y. */
static inline void taluvo_multiport_switch(real_T sel, const real_T *in0, const real_T *in1,
                                           real_T *y, int_T n) {
  const real_T *src = (taluvo_switch_case(sel) == 0) ? in0 : in1;
  for (int_T i = 0; i < n; i++) y[i] = src[i];
}

/* ---- Relational operators and Switch ------------------------------------
   IEEE comparisons: every comparison with a NaN operand gives 0. */
static inline uint8_T taluvo_relop_eq(real_T a, real_T b) { return (uint8_T)(a == b); }
static inline uint8_T taluvo_relop_gt(real_T a, real_T b) { return (uint8_T)(a > b); }
static inline uint8_T taluvo_relop_lt(real_T a, real_T b) { return (uint8_T)(a < b); }

/* Switch controlled by a relational output: the first data input when the
   control is non-zero, else the third. */
static inline real_T taluvo_switch(uint8_T ctrl, real_T in1, real_T in3) {
  return (ctrl != 0U) ? in1 : in3;
}

/* ---- Saturation Dynamic -----------------------------------------------------
   LowerRelop1 = u > up; UpperRelop = u < lo; Switch = UpperRelop ? lo : u;
   Switch2 = LowerRelop1 ? up : Switch. The upper signal wins; NaN passes. */
struct Taluvo_SaturationDynamic {
  boolean_T LowerRelop1;
  boolean_T UpperRelop;
  real_T Switch;
  real_T Switch2;
};

static inline Taluvo_SaturationDynamic taluvo_saturation_dynamic(real_T u, real_T up, real_T lo) {
  Taluvo_SaturationDynamic s;
  s.LowerRelop1 = taluvo_relop_gt(u, up);
  s.UpperRelop = taluvo_relop_lt(u, lo);
  s.Switch = taluvo_switch(s.UpperRelop, lo, u);
  s.Switch2 = taluvo_switch(s.LowerRelop1, up, s.Switch);
  return s;
}

/* ---- Numeric derivative (Derivative block) ---------------------------------
   work: the block's Taluvo_DerivativeWork<N> in the work record, both
   stamps +Inf after MdlInitialize.
   taluvo_derivative_output (every evaluation, t = t[0]): 0 while both
   stamps are at or after t; otherwise (u - u_slot) / (t - stamp_slot) with
   the most recent sample taken strictly before t.
   taluvo_derivative_store (every update call, t = t[0] of the major step):
   overwrites the slot still at +Inf, else the older one (B on a tie).
   For N == 1 scalar overloads take and return the value directly. */
static inline real_T *taluvo_elems(real_T &v) { return &v; }
static inline const real_T *taluvo_elems(const real_T &v) { return &v; }
template <int N> static inline real_T *taluvo_elems(real_T (&v)[N]) { return v; }
template <int N> static inline const real_T *taluvo_elems(const real_T (&v)[N]) { return v; }

template <int N> static inline void taluvo_derivative_output(const Taluvo_DerivativeWork<N> &work,
                                                             const real_T *u, real_T t, real_T *y) {
  const real_T A = work.TimeStampA;
  const real_T B = work.TimeStampB;
  if (A >= t && B >= t) {
    for (int i = 0; i < N; i++) y[i] = 0.0;
    return;
  }
  bool useB;
  if (A < B) {
    useB = B < t;
  } else {
    useB = A >= t;
  }
  const real_T stamp = useB ? B : A;
  const real_T *last = useB ? taluvo_elems(work.LastUAtTimeB) : taluvo_elems(work.LastUAtTimeA);
  const real_T dt = t - stamp;
  for (int i = 0; i < N; i++) y[i] = (u[i] - last[i]) / dt;
}

static inline real_T taluvo_derivative_output(const Taluvo_DerivativeWork<1> &work, real_T u,
                                              real_T t) {
  real_T y;
  taluvo_derivative_output<1>(work, &u, t, &y);
  return y;
}

template <int N> static inline void taluvo_derivative_store(Taluvo_DerivativeWork<N> &work,
                                                            const real_T *u, real_T t) {
  real_T *stamp;
  real_T *slot;
  if (work.TimeStampA == rtInf) {
    stamp = &work.TimeStampA;
    slot = taluvo_elems(work.LastUAtTimeA);
  } else if (work.TimeStampB == rtInf) {
    stamp = &work.TimeStampB;
    slot = taluvo_elems(work.LastUAtTimeB);
  } else if (work.TimeStampA >= work.TimeStampB) {
    stamp = &work.TimeStampB;
    slot = taluvo_elems(work.LastUAtTimeB);
  } else {
    stamp = &work.TimeStampA;
    slot = taluvo_elems(work.LastUAtTimeA);
  }
  *stamp = t;
  for (int i = 0; i < N; i++) slot[i] = u[i];
}

static inline void taluvo_derivative_store(Taluvo_DerivativeWork<1> &work, real_T u, real_T t) {
  taluvo_derivative_store<1>(work, &u, t);
}

/* ---- Memory ------------------------------------------------------------------
   Output: the stored previous input, set in major steps only (kept in minor
   steps). Store: the current input, in major steps only, in the update
   function before the integration step. The stored value starts at the
   block's initial-condition parameter (MdlInitialize). */
static inline void taluvo_memory_output(bool major, real_T &y, real_T previousInput) {
  if (major) y = previousInput;
}
static inline void taluvo_memory_store(bool major, real_T &previousInput, real_T u) {
  if (major) previousInput = u;
}

/* ---- Initial-condition block (IC) --------------------------------------------
   firstOutputTime: the block's IC_FirstOutputTime (-Inf from MdlStart).
   While it is -Inf or equal to t (= t[0]) it becomes t and the output is
   the parameter value; afterwards the output is the input. */
static inline real_T taluvo_ic_output(real_T &firstOutputTime, real_T t, real_T u, real_T value) {
  if (firstOutputTime == rtMinusInf || firstOutputTime == t) {
    firstOutputTime = t;
    return value;
  }
  return u;
}

/* ---- Step ---------------------------------------------------------------------
   `before` while t < stepTime, `after` from the step time on. Runs in every
   evaluation with t = t[0] (a Clock block's output is that time itself). */
static inline real_T taluvo_step(real_T t, real_T stepTime, real_T before, real_T after) {
  return (t < stepTime) ? before : after;
}

/* ---- Signed square root and signed power -------------------------------------
   sqrt: -sqrt(-u) for u < 0, else sqrt(u) (NaN passes).
   pow: -rt_pow_snf(-u, p) for u < 0 and a non-integral exponent
   (p > floor(p)), else rt_pow_snf(u, p). */
static inline real_T taluvo_signed_sqrt(real_T u) {
  return (u < 0.0) ? -std::sqrt(-u) : std::sqrt(u);
}
static inline real_T taluvo_signed_pow(real_T u, real_T p) {
  if (u < 0.0 && p > std::floor(p)) return -rt_pow_snf(-u, p);
  return rt_pow_snf(u, p);
}

/* ---- Rotation in yaw ---------------------------------------------------------
   Transposed ("Transposed rotation  matrix in yaw", "R^T (psi_i)"):
     Row1 = cos(psi) a + sin(psi) b; Row2 = (-sin(psi)) a + cos(psi) b;
     Row3 = c.
   Rotation ("Rotation matrix in yaw 1"):
     x_dot = cos(psi) a - sin(psi) b; y_dot = sin(psi) a + cos(psi) b;
     psi_dot = c. */
struct Taluvo_Vec3 {
  real_T r1;
  real_T r2;
  real_T r3;
};

static inline Taluvo_Vec3 taluvo_rot_yaw_transposed(real_T psi, real_T a, real_T b, real_T c) {
  Taluvo_Vec3 y;
  y.r1 = std::cos(psi) * a + std::sin(psi) * b;
  y.r2 = (-std::sin(psi)) * a + std::cos(psi) * b;
  y.r3 = c;
  return y;
}
static inline Taluvo_Vec3 taluvo_rot_yaw_transposed(real_T psi, const real_T *v) {
  return taluvo_rot_yaw_transposed(psi, v[0], v[1], v[2]);
}

static inline Taluvo_Vec3 taluvo_rot_yaw(real_T psi, real_T a, real_T b, real_T c) {
  Taluvo_Vec3 y;
  y.r1 = std::cos(psi) * a - std::sin(psi) * b;
  y.r2 = std::sin(psi) * a + std::cos(psi) * b;
  y.r3 = c;
  return y;
}
static inline Taluvo_Vec3 taluvo_rot_yaw(real_T psi, const real_T *v) {
  return taluvo_rot_yaw(psi, v[0], v[1], v[2]);
}

/* ---- First-order transfer function ---------------------------------------------
   Output C x in every evaluation; derivative u + A x (input first, then the
   A term added). */
static inline real_T taluvo_tf1_output(real_T C, real_T x) { return C * x; }
static inline real_T taluvo_tf1_derivative(real_T u, real_T A, real_T x) {
  real_T d = u;
  d += A * x;
  return d;
}

/* ---- Integrators ------------------------------------------------------------------
   Output: a copy of the state in every evaluation in which the block runs.
   With external reset (major steps only, detector call first):
     e = rt_ZCFcn(ANY_ZERO_CROSSING, zc, r); if e != NO_ZCEVENT, or
     r != 0.0 (true for NaN), or *pending != 0, the state is loaded from ic;
     then *pending = 0. pending may be null (no pending-load flag).
   Derivative: the input while r == 0.0, else 0.0. */
static inline void taluvo_integrator_output(real_T *y, const real_T *x, int_T n) {
  for (int_T i = 0; i < n; i++) y[i] = x[i];
}

/* Major-step part of an integrator with external reset: true when the
   state must be loaded from its initial condition. */
static inline bool taluvo_integrator_reset_due(ZCSigState *zc, real_T r, int_T *pending) {
  const ZCEventType e = rt_ZCFcn(ANY_ZERO_CROSSING, zc, r);
  const bool load = (e != NO_ZCEVENT) || (r != 0.0) || (pending != nullptr && *pending != 0);
  if (pending != nullptr) *pending = 0;
  return load;
}

/* Whole output of an integrator with external reset and an initial
   condition per element (ic[0..n-1]). */
static inline void taluvo_reset_integrator_output(bool major, ZCSigState *zc, real_T r,
                                                  int_T *pending, const real_T *ic, real_T *x,
                                                  real_T *y, int_T n) {
  if (major && taluvo_integrator_reset_due(zc, r, pending)) {
    for (int_T i = 0; i < n; i++) x[i] = ic[i];
  }
  taluvo_integrator_output(y, x, n);
}

/* The same with one scalar initial condition for every element. */
static inline void taluvo_reset_integrator_output(bool major, ZCSigState *zc, real_T r,
                                                  int_T *pending, real_T ic, real_T *x, real_T *y,
                                                  int_T n) {
  if (major && taluvo_integrator_reset_due(zc, r, pending)) {
    for (int_T i = 0; i < n; i++) x[i] = ic;
  }
  taluvo_integrator_output(y, x, n);
}

static inline void taluvo_reset_integrator_derivative(real_T r, const real_T *in, real_T *dx,
                                                      int_T n) {
  for (int_T i = 0; i < n; i++) dx[i] = (r == 0.0) ? in[i] : 0.0;
}

/* ---- Matrix products ---------------------------------------------------------------
   y[i] = sum_j A[i + m*j] v[j]; every sum starts from 0.0 and adds the
   products in ascending j. y must not alias v (or C). */
static inline void taluvo_matvec(const real_T *A, int_T m, int_T n, const real_T *v, real_T *y) {
  for (int_T i = 0; i < m; i++) {
    real_T s = 0.0;
    for (int_T j = 0; j < n; j++) s += A[i + m * j] * v[j];
    y[i] = s;
  }
}

/* 3-by-3 matrix gain: y = K u. */
static inline void taluvo_matgain3(const real_T *K, const real_T *u, real_T *y) {
  taluvo_matvec(K, 3, 3, u, y);
}

/* Y (m x p) = A (m x n) C (n x p): Y[i + m*k] = sum_j A[i + m*j] C[j + n*k]. */
static inline void taluvo_matmul(const real_T *A, int_T m, int_T n, const real_T *C, int_T p,
                                 real_T *Y) {
  for (int_T k = 0; k < p; k++) {
    for (int_T i = 0; i < m; i++) {
      real_T s = 0.0;
      for (int_T j = 0; j < n; j++) s += A[i + m * j] * C[j + n * k];
      Y[i + m * k] = s;
    }
  }
}

/* 1-by-3 row times a 3-vector, starting from the first product:
   ((a0 b0 + a1 b1) + a2 b2). */
static inline real_T taluvo_dot3(const real_T *a, const real_T *b) {
  return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

/* ---- Matrix inverse -----------------------------------------------------------------
   out (n x n) = M^-1 as rt_MatDivRR_Dbl(out, M, identity, K_e1_DWORK1,
   K_e1_DWORK2, K_e1_DWORK3, {n, n, n}) through the shared work areas of
   the work record dw (n <= 5). identity is the block's identity kept in
   the work record. A singular M gives non-finite entries without report. */
static inline void taluvo_matrix_inverse(D_Work_Taluvo &dw, real_T *out, const real_T *M,
                                         const real_T *identity, int_T n) {
  assert(n >= 1 && n <= 5);
  const int_T dims[3] = {n, n, n};
  rt_MatDivRR_Dbl(out, M, identity, dw.K_e1_DWORK1, dw.K_e1_DWORK2, dw.K_e1_DWORK3, dims);
}
/* The n x n identity (all n * n elements written). */
static inline void taluvo_identity(real_T *a, int_T n) {
  for (int_T i = 0; i < n * n; i++) a[i] = 0.0;
  for (int_T i = 0; i < n; i++) a[i * (n + 1)] = 1.0;
}

/* ---- Enabled subsystem ----------------------------------------------------------------
   The mode word moves in a major step only: to enabled when the enabling
   condition starts to hold (true: the subsystem's enabling actions are due
   now), back to disabled when it stops holding (no other action; a NaN
   condition does not hold). The body runs in every evaluation while the
   word says enabled; while disabled, its outputs and states keep their
   values. */
static inline bool taluvo_subsystem_enabling(bool major, int_T &mode, bool holds) {
  if (!major) return false;
  if (holds) {
    if (mode == TALUVO_SUBSYSTEM_DISABLED) {
      mode = TALUVO_SUBSYSTEM_ENABLED;
      return true;
    }
  } else if (mode == TALUVO_SUBSYSTEM_ENABLED) {
    mode = TALUVO_SUBSYSTEM_DISABLED;
  }
  return false;
}

static inline bool taluvo_subsystem_enabled(int_T mode) { return mode == TALUVO_SUBSYSTEM_ENABLED; }

/* A disabled subsystem's states have rate 0, so they keep their values. */
static inline void taluvo_hold_states(real_T *dx, int_T n) {
  for (int_T i = 0; i < n; i++) dx[i] = 0.0;
}

#endif
