/* The step path allocates and frees no heap memory and opens or closes no
   file: the log records go out through the buffered streams, one write per
   log and step. Heap calls are counted by interposing the C allocator in
   this program (through the sanitizer's allocation hooks in sanitizer
   builds), file opens and closes by interposing the C library's entries and
   by wrapping the log stream seam. Counting covers only the calls made
   inside the measured window. */
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <stdarg.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host_support.h"
#include "mat4_file.h"
#include "taluvo_logs.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};
std::atomic<long> file_calls{0};

inline void count_heap() {
  if (counting.load(std::memory_order_relaxed)) heap_calls.fetch_add(1, std::memory_order_relaxed);
}
inline void count_file() {
  if (counting.load(std::memory_order_relaxed)) file_calls.fetch_add(1, std::memory_order_relaxed);
}

template <typename F> F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

/* The sanitizer owns the allocator; it reports every allocation and
   release to hooks. */
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, size_t) { count_heap(); }
void on_free(const volatile void *) { count_heap(); }
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

#else

/* The C allocator, interposed: every entry counts and forwards to the C
   library's own. */
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
void *__libc_valloc(size_t);
void *__libc_pvalloc(size_t);

void *malloc(size_t n) {
  count_heap();
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  count_heap();
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  count_heap();
  return __libc_realloc(p, n);
}
void free(void *p) {
  if (p != nullptr) count_heap();
  __libc_free(p);
}
void *memalign(size_t alignment, size_t n) {
  count_heap();
  return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n) {
  count_heap();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n) {
  count_heap();
  void *p = __libc_memalign(alignment, n);
  if (p == nullptr) return 12; /* ENOMEM */
  *out = p;
  return 0;
}
void *valloc(size_t n) {
  count_heap();
  return __libc_valloc(n);
}
void *pvalloc(size_t n) {
  count_heap();
  return __libc_pvalloc(n);
}
}  // extern "C"

namespace {
const int hooks_installed = 0;
}

#endif

/* File opens and closes of the C library, interposed. */
extern "C" {
FILE *fopen(const char *name, const char *mode) {
  static auto real = next_symbol<FILE *(*)(const char *, const char *)>("fopen");
  count_file();
  return real(name, mode);
}
FILE *fopen64(const char *name, const char *mode) {
  static auto real = next_symbol<FILE *(*)(const char *, const char *)>("fopen64");
  count_file();
  return real(name, mode);
}
FILE *freopen(const char *name, const char *mode, FILE *fp) {
  static auto real = next_symbol<FILE *(*)(const char *, const char *, FILE *)>("freopen");
  count_file();
  return real(name, mode, fp);
}
FILE *fdopen(int fd, const char *mode) {
  static auto real = next_symbol<FILE *(*)(int, const char *)>("fdopen");
  count_file();
  return real(fd, mode);
}
int fclose(FILE *fp) {
  static auto real = next_symbol<int (*)(FILE *)>("fclose");
  count_file();
  return real(fp);
}
int open(const char *name, int flags, ...) {
  static auto real = next_symbol<int (*)(const char *, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  count_file();
  return real(name, flags, mode);
}
int openat(int dir, const char *name, int flags, ...) {
  static auto real = next_symbol<int (*)(int, const char *, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  count_file();
  return real(dir, name, flags, mode);
}
int close(int fd) {
  static auto real = next_symbol<int (*)(int)>("close");
  count_file();
  return real(fd);
}
}  // extern "C"

namespace {

using host_test::model_error;
using taluvo_test::ScenarioTest;

/* The log stream seam, wrapped: every operation counted, writes by size. */
rt_Mat4FileIO real_io;
std::atomic<long> seam_opens{0}, seam_closes{0}, seam_writes{0}, seam_bytes{0};

FILE *seam_open(const char *name, const char *mode) {
  if (counting) seam_opens++;
  return real_io.open(name, mode);
}
FILE *seam_reopen(const char *name, const char *mode) {
  if (counting) seam_opens++;
  return real_io.reopen(name, mode);
}
size_t seam_write(const void *ptr, size_t size, size_t n, FILE *fp) {
  if (counting) {
    seam_writes++;
    seam_bytes += (long)(size * n);
  }
  return real_io.write(ptr, size, n, fp);
}
int seam_close(FILE *fp) {
  if (counting) seam_closes++;
  return real_io.close(fp);
}

constexpr int32_t kControlMode = 12; /* "taluvo/Control Systems/Control Mode/Value" */
constexpr double kTowing = 4.0, kDp = 3.0;

/* Bytes one step writes to the logs: a column of the main, theta and
   guidance logs, and in DP mode of the two DP logs. */
constexpr long step_bytes(double mode) {
  long rows = 0;
  for (int log = 0; log < kTaluvoNumLogs; log++) {
    const bool dp_log = log == kTaluvoLogEtaW || log == kTaluvoLogRegError;
    if (!dp_log || mode == kDp) rows += Taluvo_logs[log].rows;
  }
  return 8L * rows;
}
constexpr long step_writes(double mode) { return mode == kDp ? 5 : 3; }

struct Phase {
  double mode;
  int steps;
};

struct Case {
  const char *name;
  std::vector<Phase> phases; /* the measured run; each phase starts with a commit */
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class AllocFreeStepTest : public ScenarioTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    (void)hooks_installed;
    /* every case counts from zero, also when the cases run in one process */
    counting = false;
    heap_calls = 0;
    file_calls = 0;
    seam_opens = 0;
    seam_closes = 0;
    seam_writes = 0;
    seam_bytes = 0;
    real_io = rt_Mat4IO;
    rt_Mat4IO.open = seam_open;
    rt_Mat4IO.reopen = seam_reopen;
    rt_Mat4IO.write = seam_write;
    rt_Mat4IO.close = seam_close;
  }
  void TearDown() override {
    counting = false;
    rt_Mat4IO = real_io;
  }

  static void commit_mode(double mode) {
    ASSERT_EQ(NIRT_SetParameter(kControlMode, 0, mode), 0);
    ASSERT_EQ(NIRT_SetParameter(-1, 0, 0.0), 0);
  }
};

/* Inputs of the steps: a pose that moves, so the navigation and controllers
   see changing values. */
void fill_inputs(std::vector<double> &in, int k) {
  for (size_t i = 0; i < in.size(); i++) in[i] = 0.0;
  in[0] = 10.0 * (k % 200);
  in[1] = -5.0 * (k % 300);
  in[5] = (double)(k % 360) - 180.0;
  in[6] = in[0] - 2000.0;
  in[11] = in[5];
}

TEST_P(AllocFreeStepTest, AllocatesAndOpensNothing) {
  const Case &c = GetParam();
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);

  std::vector<double> in((size_t)NumInputPorts(), 0.0), out((size_t)NumOutputPorts(), 0.0);
  /* The host's echoed first element, rows spread over the whole table, and
     the control switch, its saturation, a host output and a DP vector. */
  std::vector<int32_t> probes{0};
  for (int i = 0; i < 9; i++) probes.push_back((int32_t)((int64_t)i * (NI_SigListSize - 1) / 8));
  for (const char *path :
       {"taluvo/Control Systems/Control Switch", "taluvo/Control Systems/Saturation",
        "taluvo/Plants/Vimra/Bow Thruster/Saturation Dynamic/Switch2",
        "taluvo/Control Systems/DP control/Passive DP wave filter1/Integrator1"}) {
    probes.push_back(host_test::signal_index(path));
    ASSERT_GE(probes.back(), 0) << path;
  }
  std::vector<double> values(256);
  char text[256];

  /* Warm-up: each log's stream gets its buffer at its first write, so every
     mode of the run is stepped once before counting. */
  int k = 0;
  for (const Phase &p : c.phases) {
    commit_mode(p.mode);
    for (int i = 0; i < 20; i++, k++) {
      fill_inputs(in, k);
      ASSERT_EQ(NIRT_Schedule(in.data(), out.data(), nullptr, nullptr), 0);
      NIRT_ModelUpdate();
    }
  }

  long expect_writes = 0, expect_bytes = 0, steps = 0, stops = 0, probed = 0;
  for (const Phase &p : c.phases) {
    commit_mode(p.mode); /* outside the window: commits are not part of the step */
    counting = true;
    for (int i = 0; i < p.steps; i++, k++) {
      fill_inputs(in, k);
      double t;
      stops += NIRT_Schedule(in.data(), out.data(), &t, nullptr) != 0;
      int32_t len = (int32_t)values.size();
      probed += NIRT_ProbeSignals(probes.data(), (int32_t)probes.size(), values.data(), &len);
      int32_t sidx = k % NI_SigListSize, id_len = sizeof text, dims[2], numdim = 2;
      (void)NIRT_GetSignalSpec(&sidx, text, &id_len, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, dims, &numdim);
      int32_t pidx = k % NI_ParamListSize, plen = sizeof text;
      (void)NIRT_GetParameterSpec(&pidx, text, &plen, nullptr, nullptr, nullptr, dims, &numdim);
      NIRT_ModelUpdate();
    }
    counting = false;
    steps += p.steps;
    expect_writes += p.steps * step_writes(p.mode);
    expect_bytes += p.steps * step_bytes(p.mode);
  }

  EXPECT_EQ(heap_calls.load(), 0) << "heap calls in " << steps << " steps";
  EXPECT_EQ(file_calls.load(), 0) << "file opens and closes in " << steps << " steps";
  EXPECT_EQ(seam_opens.load(), 0);
  EXPECT_EQ(seam_closes.load(), 0);
  /* one write of the whole record per log and step */
  EXPECT_EQ(seam_writes.load(), expect_writes);
  EXPECT_EQ(seam_bytes.load(), expect_bytes);
  EXPECT_EQ(stops, 0);
  EXPECT_GT(probed, 0);
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AllocFreeStepTest,
    testing::Values(
        Case{"towing", {{kTowing, 100000}}}, Case{"dp", {{kDp, 100000}}},
        Case{"switching",
             {{kDp, 20000}, {kTowing, 20000}, {kDp, 20000}, {kTowing, 20000}, {kDp, 20000}}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

/* The counters see what they are meant to see: an allocation, a release
   and a file opened and closed inside the window. */
TEST(AllocFreeStepHooks, CountAnAllocationAReleaseAndAFile) {
  (void)hooks_installed;
  void *(*volatile do_malloc)(size_t) = std::malloc;
  void (*volatile do_free)(void *) = std::free;
  heap_calls = 0;
  file_calls = 0;
  counting = true;
  void *p = do_malloc(64);
  do_free(p);
  FILE *f = std::fopen("/dev/null", "rb");
  if (f != nullptr) std::fclose(f);
  counting = false;
  EXPECT_GE(heap_calls.load(), 2);
  EXPECT_GE(file_calls.load(), 2);
}

}  // namespace

#else

TEST(AllocFreeStepTest, NotOnThisPlatform) {
  GTEST_SKIP() << "the C allocator and file calls are interposed through the C library (dlsym)";
}

#endif
