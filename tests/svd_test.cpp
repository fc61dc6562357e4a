/* Singular value decomposition of the 3 x 5 thrust configuration matrix and
   the pseudo-inverse block built on it. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rt_nonfinite.h"
#include "svd.h"
#include "taluvo.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kEps = 2.220446049250313e-16;

/* The default thrust configuration T_e, column-major: rows
   [1, 0, 1, 0, 0], [0, 1, 0, 1, 1], [0.055, -0.425, -0.055, -0.425, 0.425]. */
const double kTe[15] = {1.0,    0.0, 0.055, 0.0,    1.0, -0.425, 1.0,  0.0,
                        -0.055, 0.0, 1.0,   -0.425, 0.0, 1.0,    0.425};

struct Decomposition {
  int32_t status = -1;
  double s[3] = {0, 0, 0};
  double u[9] = {0};
  double v[25] = {0};
};

/* Runs the decomposition on a copy with exact-size heap scratch (so the
   sanitizer sees any write outside the areas handed over). */
Decomposition Decompose(const double *a) {
  std::vector<double> x(a, a + 15), s(3), e(5), work(3), u(9), v(25);
  Decomposition d;
  d.status = MWDSP_SVD_D(x.data(), 3, 5, s.data(), e.data(), work.data(), u.data(), v.data(), 1);
  std::memcpy(d.s, s.data(), sizeof d.s);
  std::memcpy(d.u, u.data(), sizeof d.u);
  std::memcpy(d.v, v.data(), sizeof d.v);
  return d;
}

double OrthogonalityError(const double *q, int n) {
  double worst = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      for (int k = 0; k < n; k++) s += q[k + n * i] * q[k + n * j];
      worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

/* max |U S V^T - A|. */
double ReconstructionError(const Decomposition &d, const double *a) {
  double worst = 0.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 5; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += d.u[i + 3 * k] * d.s[k] * d.v[j + 5 * k];
      worst = std::fmax(worst, std::fabs(s - a[i + 3 * j]));
    }
  return worst;
}

struct Matrix {
  const char *name;
  double a[15];
  int rank;
};

std::vector<Matrix> MatrixTable() {
  std::vector<Matrix> t;
  Matrix m{"default T_e", {}, 3};
  std::memcpy(m.a, kTe, sizeof m.a);
  t.push_back(m);
  /* Rank 2: the third row is a combination of the first two. */
  Matrix r2{"rank 2", {}, 2};
  for (int j = 0; j < 5; j++) {
    r2.a[3 * j] = kTe[3 * j];
    r2.a[1 + 3 * j] = kTe[1 + 3 * j];
    r2.a[2 + 3 * j] = 0.5 * kTe[3 * j] - 2.0 * kTe[1 + 3 * j];
  }
  t.push_back(r2);
  /* Rank 1. */
  Matrix r1{"rank 1", {}, 1};
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 3; i++) r1.a[i + 3 * j] = (i + 1.0) * (j - 2.0);
  t.push_back(r1);
  Matrix z{"zero", {}, 0};
  t.push_back(z);
  /* A zero row and equal singular values. */
  Matrix eye{"[I 0] with a zero row", {1.0, 0.0, 0.0, 0.0, 1.0, 0.0}, 2};
  t.push_back(eye);
  Matrix ties{"[I 0]", {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}, 3};
  t.push_back(ties);
  /* Huge, tiny and subnormal scales, and mixed magnitudes. */
  const double scales[] = {1e300, 1e-300, 1e-310};
  const char *names[] = {"huge", "tiny", "subnormal"};
  for (int s = 0; s < 3; s++) {
    Matrix h{names[s], {}, 3};
    for (int k = 0; k < 15; k++) h.a[k] = kTe[k] * scales[s];
    t.push_back(h);
  }
  Matrix mixed{"mixed magnitudes", {}, 3};
  for (int k = 0; k < 15; k++) mixed.a[k] = std::sin(3.0 * k + 1.0) * std::pow(10.0, (k % 5) - 2);
  t.push_back(mixed);
  Matrix dense{"dense", {}, 3};
  for (int k = 0; k < 15; k++) dense.a[k] = std::cos(1.7 * k * k);
  t.push_back(dense);
  return t;
}

/* g = T T^T (3 x 3) and its determinant. */
double Gram(const double *t, double *g) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 5; k++) s += t[i + 3 * k] * t[j + 3 * k];
      g[i + 3 * j] = s;
    }
  return g[0] * (g[4] * g[8] - g[7] * g[5]) - g[3] * (g[1] * g[8] - g[7] * g[2]) +
         g[6] * (g[1] * g[5] - g[4] * g[2]);
}

class SvdTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_InitInfAndNaN(sizeof(real_T)); }
};

TEST_F(SvdTest, DecompositionOverATableOfMatrices) {
  for (const Matrix &m : MatrixTable()) {
    SCOPED_TRACE(m.name);
    const Decomposition d = Decompose(m.a);
    ASSERT_EQ(0, d.status);
    EXPECT_GE(d.s[0], d.s[1]);
    EXPECT_GE(d.s[1], d.s[2]);
    EXPECT_GE(d.s[2], 0.0);
    EXPECT_LE(OrthogonalityError(d.u, 3), 1e-14);
    EXPECT_LE(OrthogonalityError(d.v, 5), 1e-14);
    double amax = 0.0;
    for (double e : m.a) amax = std::fmax(amax, std::fabs(e));
    /* Relative to the largest entry; subnormal entries carry an absolute
       precision of the smallest subnormal. */
    const double slack = 1e-14 * amax + 16.0 * std::numeric_limits<double>::denorm_min();
    EXPECT_LE(ReconstructionError(d, m.a), slack);
    /* Singular values beyond the rank vanish relative to the largest. */
    for (int k = m.rank; k < 3; k++) EXPECT_LE(d.s[k], slack) << k;
    for (int k = 0; k < m.rank; k++) EXPECT_GT(d.s[k], 1e-3 * d.s[0]) << k;
  }
}

TEST_F(SvdTest, SingularValuesOfKnownMatrices) {
  const Decomposition d = Decompose(kTe);
  /* The squares of the singular values are the eigenvalues of T T^T. */
  double g[9];
  const double det = Gram(kTe, g);
  const double trace = g[0] + g[4] + g[8];
  EXPECT_NEAR(trace, d.s[0] * d.s[0] + d.s[1] * d.s[1] + d.s[2] * d.s[2], 1e-14);
  const double prod = d.s[0] * d.s[1] * d.s[2];
  EXPECT_NEAR(det, prod * prod, 1e-14);
  /* [I 0]: all ones. */
  const double eye[15] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  const Decomposition e = Decompose(eye);
  for (double s : e.s) EXPECT_NEAR(1.0, s, 1e-15);
  /* The zero matrix: zero values and identity factors. */
  const double zero[15] = {0.0};
  const Decomposition z = Decompose(zero);
  EXPECT_EQ(0, z.status);
  for (double s : z.s) EXPECT_EQ(0.0, s);
  EXPECT_EQ(0.0, OrthogonalityError(z.u, 3));
  EXPECT_EQ(0.0, OrthogonalityError(z.v, 5));
}

TEST_F(SvdTest, NonFiniteInputFails) {
  const double bad[] = {kNaN, kInf, -kInf};
  for (double b : bad) {
    for (int pos : {0, 7, 14}) {
      double a[15];
      std::memcpy(a, kTe, sizeof a);
      a[pos] = b;
      EXPECT_NE(0, Decompose(a).status) << b << " at " << pos;
    }
  }
  /* Entries so large that the largest singular value overflows. */
  double big[15];
  for (double &e : big) e = 1.5e308;
  EXPECT_NE(0, Decompose(big).status);
}

TEST_F(SvdTest, RejectsShapesItDoesNotDecompose) {
  double x[15] = {0.0}, s[5], e[5], w[5], u[25], v[25];
  EXPECT_NE(0, MWDSP_SVD_D(x, 5, 3, s, e, w, u, v, 1));
  EXPECT_NE(0, MWDSP_SVD_D(x, 0, 5, s, e, w, u, v, 1));
}

TEST_F(SvdTest, DecompositionIsDeterministic) {
  const Decomposition a = Decompose(kTe);
  const Decomposition b = Decompose(kTe);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

/* Closed form T^T (T T^T)^-1 for a full-row-rank 3 x 5 matrix. */
void ClosedFormPinv(const double *t, double *x) {
  double g[9];
  const double det = Gram(t, g);
  /* Inverse by cofactors. */
  double gi[9];
  gi[0] = (g[4] * g[8] - g[5] * g[7]) / det;
  gi[3] = (g[6] * g[5] - g[3] * g[8]) / det;
  gi[6] = (g[3] * g[7] - g[6] * g[4]) / det;
  gi[1] = (g[7] * g[2] - g[1] * g[8]) / det;
  gi[4] = (g[0] * g[8] - g[6] * g[2]) / det;
  gi[7] = (g[6] * g[1] - g[0] * g[7]) / det;
  gi[2] = (g[1] * g[5] - g[4] * g[2]) / det;
  gi[5] = (g[3] * g[2] - g[0] * g[5]) / det;
  gi[8] = (g[0] * g[4] - g[3] * g[1]) / det;
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += t[k + 3 * i] * gi[k + 3 * j];
      x[i + 5 * j] = s;
    }
}

class PinvTest : public SvdTest {
 protected:
  void SetUp() override {
    SvdTest::SetUp();
    dw_ = std::make_unique<D_Work_Taluvo>();
    std::memset(dw_.get(), 0, sizeof(D_Work_Taluvo));
  }
  std::unique_ptr<D_Work_Taluvo> dw_;
};

TEST_F(PinvTest, DefaultConfigurationMatchesTheClosedForm) {
  double x[15], ref[15];
  ASSERT_EQ(0, taluvo_pseudo_inverse(*dw_, kTe, x));
  ClosedFormPinv(kTe, ref);
  for (int k = 0; k < 15; k++) EXPECT_NEAR(ref[k], x[k], 1e-12) << k;
  /* T T^+ = I (3 x 3). */
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 5; k++) s += kTe[i + 3 * k] * x[k + 5 * j];
      EXPECT_NEAR(i == j ? 1.0 : 0.0, s, 1e-12) << i << "," << j;
    }
  /* tau = (1, 0, 0) asks equal surge from channels 1 and 3 only. */
  EXPECT_NEAR(0.5, x[0], 1e-12);
  EXPECT_NEAR(0.5, x[2], 1e-12);
  EXPECT_NEAR(0.0, x[1], 1e-12);
  EXPECT_NEAR(0.0, x[4], 1e-12);
  /* The model's own work areas serve the same way. */
  double y[15];
  ASSERT_EQ(0, taluvo_pseudo_inverse(Taluvo_DWork, kTe, y));
  EXPECT_EQ(0, std::memcmp(x, y, sizeof x));
}

/* T_e of an allocation instance from its parameters, in storage order:
   T_e11, T_e21, l_y1, T_e12, T_e22, (-l_x1), T_e13, T_e23, (-l_y2), T_e14,
   T_e24, (-l_x2), T_e15, T_e25, l_x3 (bracketed: negating gain x arm). */
#define TALUVO_TE_OF(P, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q, r, s) \
  { P.a, P.b, P.c, P.d, P.e, P.g *P.f, P.h, P.i, P.k *P.j, P.l, P.m, P.o *P.n, P.q, P.r, P.s }

TEST_F(PinvTest, DefaultParametersOfTheThreeAllocationInstances) {
  const Parameters_Taluvo &P = Taluvo_P;
  const double instances[3][15] = {
      TALUVO_TE_OF(P, T_e11_Value, T_e21_Value, l_y1_Value, T_e12_Value, T_e22_Value, l_x1_Value,
                   l_x1_Gain, T_e13_Value, T_e23_Value, l_y2_Value, l_y2_Gain, T_e14_Value,
                   T_e24_Value, l_x2_Value, l_x2_Gain, T_e15_Value, T_e25_Value, l_x3_Value),
      TALUVO_TE_OF(P, T_e11_Value_p, T_e21_Value_c, l_y1_Value_b, T_e12_Value_i, T_e22_Value_o,
                   l_x1_Value_l, l_x1_Gain_a, T_e13_Value_dc, T_e23_Value_i, l_y2_Value_o,
                   l_y2_Gain_j, T_e14_Value_oq, T_e24_Value_h, l_x2_Value_o, l_x2_Gain_b,
                   T_e15_Value_g, T_e25_Value_f, l_x3_Value_h),
      TALUVO_TE_OF(P, T_e11_Value_f, T_e21_Value_m, l_y1_Value_m, T_e12_Value_a, T_e22_Value_p,
                   l_x1_Value_h, l_x1_Gain_h, T_e13_Value_d, T_e23_Value_h, l_y2_Value_b,
                   l_y2_Gain_g, T_e14_Value_o, T_e24_Value_m, l_x2_Value_p, l_x2_Gain_i,
                   T_e15_Value_j, T_e25_Value_j, l_x3_Value_o),
  };
  double first[15];
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(0, std::memcmp(kTe, instances[n], sizeof kTe)) << "instance " << n;
    double x[15];
    ASSERT_EQ(0, taluvo_pseudo_inverse(*dw_, instances[n], x));
    if (n == 0) std::memcpy(first, x, sizeof x);
    EXPECT_EQ(0, std::memcmp(first, x, sizeof x)) << "instance " << n;
  }
}
#undef TALUVO_TE_OF

TEST_F(PinvTest, WritesOnlyTheNamedWorkAreas) {
  D_Work_Taluvo &dw = *dw_;
  for (double &e : dw.K_e1_DWORK1) e = 77.0;
  for (double &e : dw.K_e1_DWORK3) e = 77.0;
  for (double &e : dw.T_e_S) e = 77.0;
  for (double &e : dw.K_e1_DWORK4) e = 77.0;
  for (double &e : dw.T_e_WORK) e = 77.0;
  for (double &e : dw.K_e1_DWORK4_d) e = 77.0;
  double x[15];
  ASSERT_EQ(0, taluvo_pseudo_inverse(dw, kTe, x));
  for (int k = 15; k < 25; k++) EXPECT_EQ(77.0, dw.K_e1_DWORK1[k]) << k;
  for (int k = 5; k < 25; k++) EXPECT_EQ(77.0, dw.K_e1_DWORK3[k]) << k;
  EXPECT_EQ(77.0, dw.T_e_S[3]);
  for (double e : dw.K_e1_DWORK4) EXPECT_EQ(77.0, e);
  for (double e : dw.K_e1_DWORK4_d) EXPECT_EQ(77.0, e);
  /* The factors are left in the shared areas. */
  const Decomposition d = Decompose(kTe);
  EXPECT_EQ(0, std::memcmp(d.s, dw.T_e_S, sizeof d.s));
  EXPECT_EQ(0, std::memcmp(d.u, dw.T_e_U, sizeof d.u));
  EXPECT_EQ(0, std::memcmp(d.v, dw.T_e_V, sizeof d.v));
}

TEST_F(PinvTest, NonFiniteOrZeroMatrixLeavesTheOutputUnchanged) {
  double x[15];
  for (int k = 0; k < 15; k++) x[k] = 100.0 + k;
  double nan_te[15];
  std::memcpy(nan_te, kTe, sizeof nan_te);
  nan_te[5] = kNaN;
  EXPECT_NE(0, taluvo_pseudo_inverse(*dw_, nan_te, x));
  nan_te[5] = kInf;
  EXPECT_NE(0, taluvo_pseudo_inverse(*dw_, nan_te, x));
  for (int k = 0; k < 15; k++) EXPECT_EQ(100.0 + k, x[k]) << k;
  /* All zero: the decomposition succeeds, the rank is 0 (a zero singular
     value never counts, even against a zero tolerance), no division. */
  const double zero[15] = {0.0};
  EXPECT_EQ(0, taluvo_pseudo_inverse(*dw_, zero, x));
  for (int k = 0; k < 15; k++) EXPECT_EQ(100.0 + k, x[k]) << k;
  /* Before any success the output is 0 and stays 0. */
  double fresh[15] = {0.0};
  nan_te[5] = kNaN;
  taluvo_pseudo_inverse(*dw_, nan_te, fresh);
  for (double e : fresh) EXPECT_EQ(0.0, e);
  /* A good matrix after a failure: a fresh pseudo-inverse. */
  EXPECT_EQ(0, taluvo_pseudo_inverse(*dw_, kTe, x));
  EXPECT_NEAR(0.5, x[0], 1e-12);
}

TEST_F(PinvTest, RankDeficientMatrixGivesTheMoorePenroseInverse) {
  const Matrix r2 = MatrixTable()[1];
  const double *a = r2.a;
  double x[15];
  ASSERT_EQ(0, taluvo_pseudo_inverse(*dw_, a, x));
  for (double e : x) ASSERT_TRUE(std::isfinite(e));
  /* A X A = A, X A X = X, A X and X A symmetric. */
  double ax[9], xa[25];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 5; k++) s += a[i + 3 * k] * x[k + 5 * j];
      ax[i + 3 * j] = s;
    }
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += x[i + 5 * k] * a[k + 3 * j];
      xa[i + 5 * j] = s;
    }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 5; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += ax[i + 3 * k] * a[k + 3 * j];
      EXPECT_NEAR(a[i + 3 * j], s, 1e-12);
    }
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 5; k++) s += xa[i + 5 * k] * x[k + 5 * j];
      EXPECT_NEAR(x[i + 5 * j], s, 1e-12);
    }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(ax[i + 3 * j], ax[j + 3 * i], 1e-12);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) EXPECT_NEAR(xa[i + 5 * j], xa[j + 5 * i], 1e-12);
}

TEST_F(PinvTest, RankFollowsTheTolerance) {
  /* Identity factors: X(i, i) = 1 / s_i for the values that count. */
  double U[9] = {0.0}, V[25] = {0.0};
  for (int k = 0; k < 3; k++) U[4 * k] = 1.0;
  for (int k = 0; k < 5; k++) V[6 * k] = 1.0;
  const double tol = 5.0 * 1.0 * kEps;
  const struct {
    double s[3];
    int rank;
  } cases[] = {
      {{1.0, 0.5, 0.25}, 3},
      {{1.0, tol, tol / 2.0}, 2}, /* a value equal to the tolerance counts */
      {{1.0, tol / 2.0, 0.0}, 1},
      {{1.0, 0.0, 0.0}, 1},
      {{0.0, 0.0, 0.0}, 0},  /* tolerance 0: zero values still do not count */
      {{kNaN, 1.0, 1.0}, 0}, /* NaN tolerance */
      {{1.0, 0.5, kNaN}, 2}, /* a NaN value never qualifies */
  };
  for (const auto &c : cases) {
    double X[15];
    for (double &e : X) e = -7.0;
    MWDSPCG_Pseudoinverse_D(c.s, U, V, X, 3, 5);
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 3; j++) {
        double expected;
        if (c.rank == 0) {
          expected = -7.0;
        } else {
          expected = (i == j && i < c.rank) ? (1.0 * 1.0) / c.s[i] : 0.0;
        }
        EXPECT_EQ(expected, X[i + 5 * j]) << "rank " << c.rank << " at " << i << "," << j;
      }
  }
}

TEST_F(PinvTest, AccumulationOrder) {
  /* Each entry: from 0.0, the terms (V(i,k) U(j,k)) / S[k] added in
     ascending k - pinned bit for bit on the default factors. */
  const Decomposition d = Decompose(kTe);
  double X[15];
  MWDSPCG_Pseudoinverse_D(d.s, d.u, d.v, X, 3, 5);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 5; i++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += (d.v[i + 5 * k] * d.u[j + 3 * k]) / d.s[k];
      EXPECT_EQ(0, std::memcmp(&s, &X[i + 5 * j], sizeof s)) << i << "," << j;
    }
}

}  // namespace
