/* Singular value decomposition and pseudo-inverse (see svd.h). */
#include "svd.h"

#include <cmath>
#include <cstring>

namespace {

constexpr real_T kEps = 2.220446049250313e-16; /* 2^-52 */

/* Two rows count as orthogonal when |r_a . r_b| <= kOrthoTol |r_a| |r_b|;
   a few units of rounding above what a dot product of five terms can
   resolve, so the sweeps always come to rest. */
constexpr real_T kOrthoTol = 8.0 * kEps;
constexpr int kMaxSweeps = 64;
/* Widest matrix accepted (the model decomposes 3 x 5). */
constexpr int32_T kMaxCols = 16;

/* a[k] x 2^ex for k < n. While 2^ex is a normal double the product is the
   correctly rounded ldexp result, so one multiplier serves every element. */
void scale_by_power_of_two(real_T *a, int32_T n, int ex) {
  if (ex >= -1022 && ex <= 1023) {
    const real_T f = std::ldexp(1.0, ex);
    for (int32_T k = 0; k < n; k++) a[k] *= f;
  } else {
    for (int32_T k = 0; k < n; k++) a[k] = std::ldexp(a[k], ex);
  }
}

/* Euclidean norm of n elements at stride `stride`, scaled by the largest
   magnitude so that neither huge nor tiny entries overflow or underflow. */
real_T scaled_norm(const real_T *a, int32_T n, int32_T stride) {
  real_T m = 0.0;
  for (int32_T j = 0; j < n; j++) {
    const real_T v = std::fabs(a[stride * j]);
    if (v > m) m = v;
  }
  if (m == 0.0) return 0.0;
  real_T s = 0.0;
  for (int32_T j = 0; j < n; j++) {
    const real_T v = a[stride * j] / m;
    s += v * v;
  }
  return m * std::sqrt(s);
}

/* Fills column c of the p x p matrix v with a unit vector orthogonal to the
   columns listed in `done` (count nd), starting from the standard basis
   vector least represented in them. r is scratch of p elements. */
void complete_column(real_T *v, int32_T p, int32_T c, const int32_T *done, int32_T nd, real_T *r) {
  int32_T best = 0;
  real_T bestw = -1.0;
  for (int32_T i = 0; i < p; i++) {
    real_T w = 0.0;
    for (int32_T f = 0; f < nd; f++) {
      const real_T q = v[i + p * done[f]];
      w += q * q;
    }
    const real_T residual = 1.0 - w;
    if (residual > bestw) {
      bestw = residual;
      best = i;
    }
  }
  for (int32_T i = 0; i < p; i++) r[i] = 0.0;
  r[best] = 1.0;
  /* Modified Gram-Schmidt, twice. */
  for (int pass = 0; pass < 2; pass++) {
    for (int32_T f = 0; f < nd; f++) {
      const real_T *q = v + p * done[f];
      real_T d = 0.0;
      for (int32_T i = 0; i < p; i++) d += q[i] * r[i];
      for (int32_T i = 0; i < p; i++) r[i] -= d * q[i];
    }
  }
  const real_T nrm = scaled_norm(r, p, 1);
  for (int32_T i = 0; i < p; i++) v[i + p * c] = r[i] / nrm;
}

}  // namespace

int32_T MWDSP_SVD_D(real_T *x, int32_T n, int32_T p, real_T *s, real_T *e, real_T *work, real_T *u,
                    real_T *v, int32_T wantv) {
  if (n < 1 || p < n || p > kMaxCols) return 1;

  /* Non-finite entries and the largest magnitude. */
  real_T amax = 0.0;
  for (int32_T k = 0; k < n * p; k++) {
    if (!std::isfinite(x[k])) return 1;
    const real_T a = std::fabs(x[k]);
    if (a > amax) amax = a;
  }

  for (int32_T k = 0; k < n * n; k++) u[k] = 0.0;
  for (int32_T k = 0; k < n; k++) u[k + n * k] = 1.0;

  if (amax == 0.0) {
    for (int32_T k = 0; k < n; k++) s[k] = 0.0;
    if (wantv != 0) {
      for (int32_T k = 0; k < p * p; k++) v[k] = 0.0;
      for (int32_T k = 0; k < p; k++) v[k + p * k] = 1.0;
    }
    return 0;
  }

  /* Scale by a power of two (exact) so that the largest entry lies in
     [0.5, 1). */
  int ex = 0;
  (void)std::frexp(amax, &ex);
  scale_by_power_of_two(x, n * p, -ex);

  /* One-sided Jacobi on the rows of x (row a: x[a + n*j], j = 0 .. p-1):
     rotations G from the left make the rows mutually orthogonal, W = Q x;
     x = Q^T W, so U accumulates Q^T (the same rotation on its columns).
     A row whose norm falls to the rounding level of the whole matrix
     (eps times its Frobenius norm, which the rotations preserve) is the
     residue of a dependent row: it is set to zero, a perturbation of the
     order of rounding, and its singular value is exactly 0. Without this a
     residue row never becomes orthogonal to the others. */
  const real_T negligible = kEps * scaled_norm(x, n * p, 1);
  const real_T negligible2 = negligible * negligible;
  bool converged = false;
  for (int sweep = 0; sweep < kMaxSweeps && !converged; sweep++) {
    converged = true;
    for (int32_T a = 0; a < n - 1; a++) {
      for (int32_T b = a + 1; b < n; b++) {
        real_T alpha = 0.0;
        real_T beta = 0.0;
        real_T gamma = 0.0;
        for (int32_T j = 0; j < p; j++) {
          const real_T ra = x[a + n * j];
          const real_T rb = x[b + n * j];
          alpha += ra * ra;
          beta += rb * rb;
          gamma += ra * rb;
        }
        if (alpha <= negligible2) {
          for (int32_T j = 0; j < p; j++) x[a + n * j] = 0.0;
          continue;
        }
        if (beta <= negligible2) {
          for (int32_T j = 0; j < p; j++) x[b + n * j] = 0.0;
          continue;
        }
        if (gamma == 0.0) continue;
        if (std::fabs(gamma) <= kOrthoTol * std::sqrt(alpha) * std::sqrt(beta)) continue;
        converged = false;
        const real_T zeta = (beta - alpha) / (2.0 * gamma);
        real_T t;
        if (std::fabs(zeta) > 1e150) {
          t = 0.5 / zeta;
        } else {
          const real_T sg = (zeta < 0.0) ? -1.0 : 1.0;
          t = sg / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        }
        const real_T c = 1.0 / std::sqrt(1.0 + t * t);
        const real_T sn = c * t;
        for (int32_T j = 0; j < p; j++) {
          const real_T ra = x[a + n * j];
          const real_T rb = x[b + n * j];
          x[a + n * j] = c * ra - sn * rb;
          x[b + n * j] = sn * ra + c * rb;
        }
        for (int32_T i = 0; i < n; i++) {
          const real_T ua = u[i + n * a];
          const real_T ub = u[i + n * b];
          u[i + n * a] = c * ua - sn * ub;
          u[i + n * b] = sn * ua + c * ub;
        }
      }
    }
  }
  if (!converged) return 2;

  /* Row norms (scaled singular values), then a stable selection sort into
     descending order; a row exchange in W is a column exchange in U. */
  for (int32_T k = 0; k < n; k++) work[k] = scaled_norm(x + k, p, n);
  for (int32_T k = 0; k < n - 1; k++) {
    int32_T m = k;
    for (int32_T i = k + 1; i < n; i++) {
      if (work[i] > work[m]) m = i;
    }
    if (m == k) continue;
    /* Rotate element m to position k, keeping the order of the others. */
    for (int32_T i = m; i > k; i--) {
      const real_T tw = work[i];
      work[i] = work[i - 1];
      work[i - 1] = tw;
      for (int32_T j = 0; j < p; j++) {
        const real_T tx = x[i + n * j];
        x[i + n * j] = x[(i - 1) + n * j];
        x[(i - 1) + n * j] = tx;
      }
      for (int32_T r = 0; r < n; r++) {
        const real_T tu = u[r + n * i];
        u[r + n * i] = u[r + n * (i - 1)];
        u[r + n * (i - 1)] = tu;
      }
    }
  }

  for (int32_T k = 0; k < n; k++) s[k] = work[k];
  scale_by_power_of_two(s, n, ex);
  for (int32_T k = 0; k < n; k++) {
    if (!std::isfinite(s[k])) return 3;
  }

  if (wantv != 0) {
    /* Columns of V: the normalised rows of W where the singular value is
       nonzero; the rest completed to an orthonormal basis, in ascending
       column order (e serves as the residual vector). */
    int32_T nd = 0;
    int32_T dn[kMaxCols];
    for (int32_T k = 0; k < n; k++) {
      if (work[k] > 0.0) {
        for (int32_T j = 0; j < p; j++) v[j + p * k] = x[k + n * j] / work[k];
        dn[nd++] = k;
      }
    }
    for (int32_T k = 0; k < p; k++) {
      if (k < n && work[k] > 0.0) continue;
      complete_column(v, p, k, dn, nd, e);
      dn[nd++] = k;
    }
  }
  return 0;
}

void MWDSPCG_Pseudoinverse_D(const real_T *pS, const real_T *pU, const real_T *pV, real_T *pX,
                             int32_T M, int32_T N) {
  const int32_T mn = (M < N) ? M : N;
  if (mn <= 0) return;
  const real_T tol = (real_T)((M > N) ? M : N) * pS[0] * kEps;
  int32_T r = 0;
  for (int32_T k = mn - 1; k >= 0; k--) {
    /* A zero singular value never counts: an all-zero matrix has tolerance
       0 and would otherwise divide by zero. */
    if (std::fabs(pS[k]) >= tol && pS[k] != 0.0) {
      r = k + 1;
      break;
    }
  }
  if (r == 0) return;
  for (int32_T k = 0; k < M * N; k++) pX[k] = 0.0;
  for (int32_T j = 0; j < M; j++) {
    for (int32_T i = 0; i < N; i++) {
      for (int32_T k = 0; k < r; k++) pX[i + N * j] += (pV[i + N * k] * pU[j + M * k]) / pS[k];
    }
  }
}

int32_T taluvo_pseudo_inverse(D_Work_Taluvo &dw, const real_T *Te, real_T *TePlus) {
  std::memcpy(dw.K_e1_DWORK1, Te, 15 * sizeof(real_T));
  const int32_T status = MWDSP_SVD_D(dw.K_e1_DWORK1, 3, 5, dw.T_e_S, dw.K_e1_DWORK3, dw.T_e_WORK,
                                     dw.T_e_U, dw.T_e_V, 1);
  if (status == 0) MWDSPCG_Pseudoinverse_D(dw.T_e_S, dw.T_e_U, dw.T_e_V, TePlus, 3, 5);
  return status;
}
