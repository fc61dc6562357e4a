/*
 * Singular value decomposition and pseudo-inverse of the thrust
 * configuration matrix (3 x 5).
 *
 * MWDSP_SVD_D(x, n, p, s, e, work, u, v, wantv) decomposes the n-by-p
 * matrix x (column-major, n <= p; the model calls it with n = 3, p = 5) as
 * x = U S V^T:
 *   returns 0 on success, nonzero on failure (any non-finite entry of x, a
 *   shape other than 1 <= n <= p <= 16, or a singular value that overflows);
 *   s[0 .. n-1]   singular values, descending, non-negative;
 *   u  (n x n)    left singular vectors, a full orthogonal matrix;
 *   v  (p x p)    right singular vectors, a full orthogonal matrix (written
 *                 only when wantv is nonzero);
 *   x             overwritten (it is the caller's copy);
 *   e  (p)        scratch; work (n) scratch.
 * Nothing is written outside those areas; nothing is allocated. On
 * failure the contents of s, u, v, e and work are unspecified.
 * One-sided Jacobi on the rows of x with scaling by a power of two, so
 * huge and tiny entries neither overflow nor lose precision; deterministic.
 *
 * MWDSPCG_Pseudoinverse_D(pS, pU, pV, pX, M, N) forms the N-by-M
 * pseudo-inverse X = V_r S_r^-1 U_r^T of an M-by-N matrix from its SVD
 * factors (S: min(M, N) values, U: M x M, V: N x N). Tolerance
 * max(M, N) * pS[0] * 2^-52; the rank r counts the singular values at or
 * above it, scanned from the smallest; a zero (or NaN) singular value never
 * counts. With r = 0 X is left unchanged; otherwise every entry is
 * X(i, j) = sum_{k<r} (V(i,k) U(j,k)) / S[k], accumulated from 0.0 in
 * ascending k, columns j outer, rows i inner.
 *
 * taluvo_pseudo_inverse(dw, Te, TePlus) is the "T_e^+" block: copies the
 * 15 entries of Te into dw.K_e1_DWORK1, decomposes that copy with the
 * scratch dw.K_e1_DWORK3 and dw.T_e_WORK into dw.T_e_S, dw.T_e_U, dw.T_e_V
 * and, on success, writes the 5 x 3 pseudo-inverse into TePlus. On failure
 * (or rank 0) TePlus keeps its previous value. Returns the decomposition's
 * status.
 */
#ifndef TALUVO_SVD_H
#define TALUVO_SVD_H

#include "rtwtypes.h"
#include "taluvo_records.h"

int32_T MWDSP_SVD_D(real_T *x, int32_T n, int32_T p, real_T *s, real_T *e, real_T *work, real_T *u,
                    real_T *v, int32_T wantv);

void MWDSPCG_Pseudoinverse_D(const real_T *pS, const real_T *pU, const real_T *pV, real_T *pX,
                             int32_T M, int32_T N);

int32_T taluvo_pseudo_inverse(D_Work_Taluvo &dw, const real_T *Te, real_T *TePlus);

#endif
