/* Shared parts of the libFuzzer targets of the host interface: a reader of
   the fuzzer's bytes, caller buffers of exactly the stated capacity (so
   that the address sanitizer sees a write one past it), and the stepped
   model every target runs in: initialised once per process in a temporary
   working directory, stepped between inputs, and initialised anew when an
   input stopped it, changed its parameters, or the logs have grown long. */
#ifndef TALUVO_FUZZ_SUPPORT_H
#define TALUVO_FUZZ_SUPPORT_H

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ni_modelframe.h"
#include "ni_tables.h"

namespace taluvo_fuzz {

/* Reads the fuzzer's bytes front to back; past the end every read is 0. */
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  size_t left() const { return (size_t)(end_ - p_); }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return (uint16_t)(u8() | (u8() << 8)); }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)u8() << (8 * i);
    return (int32_t)v;
  }
  double f64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)u8() << (8 * i);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
  /* An index or count: mostly near the tables' ranges, sometimes any
     32-bit value. */
  int32_t index(int32_t lo, int32_t hi) {
    const uint8_t how = u8();
    if (how < 200) return lo + (int32_t)(u16() % (uint32_t)(hi - lo + 1));
    if (how < 230) return (int32_t)(int8_t)u8();
    return i32();
  }
  /* A capacity for a caller buffer: -4 to limit, mostly small. */
  int32_t capacity(int32_t limit) {
    const uint8_t how = u8();
    if (how < 16) return -(int32_t)(how % 5);
    return (int32_t)(u16() % (uint32_t)(limit + 1));
  }
  /* A double: a few telling values, or any bit pattern. */
  double value() {
    static const double kSpecial[] = {0.0, -0.0,  1.0,    -1.0,         3.0,          4.0,
                                      3.5, 1e308, -1e308, 2147483648.0, 4294967296.0, 1e-320};
    const uint8_t how = u8();
    if (how < 64) return kSpecial[how % (sizeof kSpecial / sizeof kSpecial[0])];
    if (how < 96) return how % 2 ? __builtin_inf() : -__builtin_inf();
    if (how < 112) return __builtin_nan("");
    return f64();
  }
  std::string bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n && !empty(); i++) s.push_back((char)u8());
    return s;
  }
  std::string rest() { return bytes(left()); }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

/* A caller buffer of exactly n elements (n <= 0: none at all, so any write
   is caught), or no buffer (null) when asked. */
template <typename T> class Buffer {
 public:
  Buffer(int32_t n, bool null) : n_(n > 0 ? (size_t)n : 0), null_(null) {
    if (!null_) data_ = n_ > 0 ? new T[n_]() : new T[0];
  }
  ~Buffer() { delete[] data_; }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  T *get() { return null_ ? nullptr : data_; }
  size_t size() const { return n_; }

 private:
  size_t n_;
  bool null_;
  T *data_ = nullptr;
};

/* A fatal finding of a target's own checks: report and abort, which the
   fuzzer records as a crash with its input. */
[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "taluvo fuzz: %s\n", what);
  std::abort();
}
#define TALUVO_FUZZ_CHECK(cond)                                \
  do {                                                         \
    if (!(cond)) taluvo_fuzz::finding("check failed: " #cond); \
  } while (0)

/* The stepped model. */
class Model {
 public:
  /* Once per process: a temporary working directory for the logs (unless
     the caller provides one) and the first initialisation. */
  void init(bool own_directory) {
    if (own_directory) {
      namespace fs = std::filesystem;
      std::error_code ec;
      std::random_device rd;
      const fs::path base = fs::temp_directory_path(ec);
      for (int attempt = 0; directory().empty(); attempt++) {
        if (attempt == 100) finding("no working directory");
        const fs::path dir = base / ("taluvo-fuzz-" + std::to_string(rd()));
        if (fs::create_directory(dir, ec)) directory() = dir.string();
      }
      fs::current_path(directory(), ec);
      if (ec) finding("no working directory");
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(directory(), ec);
      });
      /* the build banner of NIRT_GetBuildInfo goes to standard output */
      if (std::freopen("/dev/null", "w", stdout) == nullptr) finding("no /dev/null");
    }
    restart();
  }

  /* Between inputs: a new initialisation when the last input asked for one
     (or stopped the model) or the logs have grown long, else one step. */
  void between_inputs() {
    if (dirty_ || steps_ >= kStepsPerRun || stopped()) {
      restart();
    } else {
      step();
    }
  }

  /* The next input changed something that the one after it must not
     inherit. */
  void mark_dirty() { dirty_ = true; }

  int32_t step() {
    static const double in[19] = {1200.0, -300.0, 10.0, 0.5, -0.3, 45.0, -800.0, 200.0, 4.0, 0.0,
                                  0.0,    40.0,   1.0,  1.0, 0.0,  0.0,  2.5,    2.5,   0.0};
    double out[7];
    const int32_t r = NIRT_Schedule(in, out, nullptr, nullptr);
    NIRT_ModelUpdate();
    steps_++;
    return r;
  }

  /* Opens a step (for probing inside it); close_step() ends it. */
  int32_t open_step() {
    static const double in[19] = {0.0};
    return NIRT_Schedule(in, nullptr, nullptr, nullptr);
  }
  void close_step() {
    NIRT_ModelUpdate();
    steps_++;
  }

  static bool stopped() {
    int32_t len = 0;
    return NIRT_ModelError(nullptr, &len) != 0;
  }

 private:
  static constexpr int kStepsPerRun = 20000;

  void restart() {
    if (started_) NIRT_FinalizeModel();
    if (NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr) != 0)
      finding("initialisation failed");
    started_ = true;
    dirty_ = false;
    steps_ = 0;
    step();
  }

  static std::string &directory() {
    static std::string dir;
    return dir;
  }

  bool started_ = false;
  bool dirty_ = false;
  int steps_ = 0;
};

}  // namespace taluvo_fuzz

/* Each target defines its input function and process initialisation in a
   namespace of its own and hands them to this macro, which makes them the
   fuzzer's entry point (a replay program may define
   TALUVO_FUZZ_NO_ENTRY_POINTS and call them itself). The model is started,
   in a temporary working directory, at the first input: a fuzzer process
   that only merges or forks keeps its working directory. Paths given to the
   fuzzer (corpus, artifacts) must be absolute. */
#ifndef TALUVO_FUZZ_NO_ENTRY_POINTS
#define TALUVO_FUZZ_ENTRY_POINTS(ns)                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { \
    static const bool started = (ns::init(true), true);                     \
    (void)started;                                                          \
    return ns::one_input(data, size);                                       \
  }
#else
#define TALUVO_FUZZ_ENTRY_POINTS(ns)
#endif

#endif
