/* Cost of the 3 x 5 decomposition and of the "T_e^+" block (decomposition
   plus pseudo-inverse through the shared work areas), run twice or three
   times per major step. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "rt_nonfinite.h"
#include "svd.h"

namespace {

const double kTe[15] = {1.0,    0.0, 0.055, 0.0,    1.0, -0.425, 1.0,  0.0,
                        -0.055, 0.0, 1.0,   -0.425, 0.0, 1.0,    0.425};

/* Rank 2: the third row a combination of the first two. */
void RankTwo(double *a) {
  for (int j = 0; j < 5; j++) {
    a[3 * j] = kTe[3 * j];
    a[1 + 3 * j] = kTe[1 + 3 * j];
    a[2 + 3 * j] = 0.5 * kTe[3 * j] - 2.0 * kTe[1 + 3 * j];
  }
}

void Dense(double *a) {
  for (int k = 0; k < 15; k++) a[k] = std::cos(1.7 * k * k);
}

void BM_Svd(benchmark::State &state, void (*fill)(double *)) {
  rt_InitInfAndNaN(sizeof(real_T));
  double a[15];
  fill(a);
  double x[15], s[3], e[5], w[3], u[9], v[25];
  for (auto _ : state) {
    std::memcpy(x, a, sizeof x);
    benchmark::DoNotOptimize(MWDSP_SVD_D(x, 3, 5, s, e, w, u, v, 1));
    benchmark::ClobberMemory();
  }
}

void BM_PseudoInverseBlock(benchmark::State &state, void (*fill)(double *)) {
  rt_InitInfAndNaN(sizeof(real_T));
  auto dw = std::make_unique<D_Work_Taluvo>();
  double a[15], out[15] = {0.0};
  fill(a);
  for (auto _ : state) {
    benchmark::DoNotOptimize(taluvo_pseudo_inverse(*dw, a, out));
    benchmark::ClobberMemory();
  }
}

void DefaultTe(double *a) { std::memcpy(a, kTe, sizeof kTe); }

BENCHMARK_CAPTURE(BM_Svd, default_te, DefaultTe);
BENCHMARK_CAPTURE(BM_Svd, rank_two, RankTwo);
BENCHMARK_CAPTURE(BM_Svd, dense, Dense);
BENCHMARK_CAPTURE(BM_PseudoInverseBlock, default_te, DefaultTe);
BENCHMARK_CAPTURE(BM_PseudoInverseBlock, rank_two, RankTwo);

}  // namespace

BENCHMARK_MAIN();
