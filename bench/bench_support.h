/* Shared set-up of the step benchmarks: a temporary working directory for
   the logs, the model started through the host interface in a chosen
   control mode, a table of motion-capture inputs, the probe list and the
   name lists of the host tables. */
#ifndef TALUVO_BENCH_SUPPORT_H
#define TALUVO_BENCH_SUPPORT_H

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ni_modelframe.h"
#include "ni_tables.h"

namespace taluvo_bench {

/* A fresh temporary working directory for the model's logs, removed with
   everything in it at the end. */
class WorkDir {
 public:
  WorkDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    std::string templ = (std::filesystem::temp_directory_path() / "taluvo-bench-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr || chdir(buf.data()) != 0) {
      std::perror("taluvo bench: temporary directory");
      std::exit(2);
    }
    path_ = buf.data();
  }
  ~WorkDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir &) = delete;
  WorkDir &operator=(const WorkDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/* Control modes of the benchmarks. */
constexpr double kTowingMode = 4.0; /* path following, the default */
constexpr double kDpMode = 3.0;

constexpr int kNumIn = NI_ExtWidth(0);
constexpr int kNumOut = NI_ExtWidth(1);

/* Inputs of successive steps: the tracked vessel and towed object moving
   slowly in the basin (millimetres and degrees, as the motion capture
   delivers them), analog inputs near mid-range. Computed before timing. */
class InputTable {
 public:
  static constexpr int kRows = 1024;
  InputTable() : rows_((size_t)kRows * kNumIn) {
    for (int k = 0; k < kRows; k++) {
      double *r = &rows_[(size_t)k * kNumIn];
      const double a = 2.0 * M_PI * k / kRows;
      /* body 1: x, y, z, roll, pitch, yaw; body 2 likewise; two spare */
      r[0] = 1000.0 * std::cos(a);
      r[1] = 800.0 * std::sin(a);
      r[2] = 12.0;
      r[3] = 0.5 * std::sin(3.0 * a);
      r[4] = -0.4 * std::cos(2.0 * a);
      r[5] = std::fmod(90.0 + 180.0 * a / M_PI, 360.0) - 180.0;
      r[6] = r[0] - 2500.0;
      r[7] = r[1] + 150.0;
      r[8] = 5.0;
      r[9] = 0.0;
      r[10] = 0.0;
      r[11] = r[5] - 4.0;
      r[12] = 1.0;
      r[13] = 1.0;
      r[14] = 0.0;
      r[15] = 0.0;
      r[16] = 2.5;
      r[17] = 2.5 + 0.1 * std::sin(a);
      r[18] = 0.0;
    }
  }
  const double *row(uint64_t step) const { return &rows_[(size_t)(step % kRows) * kNumIn]; }

 private:
  std::vector<double> rows_;
};

inline void fail(const char *what) {
  std::fprintf(stderr, "taluvo bench: %s\n", what);
  std::exit(2);
}

/* Parameter index of a path (first match), -1 when none. */
inline int32_t parameter_index(const char *path) {
  std::vector<char> id(path, path + std::strlen(path) + 1);
  int32_t idx = -1;
  int32_t len = (int32_t)std::strlen(path);
  if (NIRT_GetParameterSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr, nullptr) !=
      0)
    return -1;
  return idx;
}

/* Sets one scalar parameter and commits it. */
inline void commit_scalar(const char *path, double value) {
  const int32_t idx = parameter_index(path);
  if (idx < 0 || NIRT_SetParameter(idx, 0, value) != 0 || NIRT_SetParameter(-1, 0, 0.0) != 0)
    fail("parameter commit refused");
}

/* Initialises the model (logs into the working directory) in a control
   mode. */
inline void start_model(double mode) {
  if (NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr) != 0)
    fail("initialisation failed");
  commit_scalar("taluvo/Control Systems/Control Mode/Value", mode);
}

inline bool model_error_pending() {
  char msg[256];
  int32_t len = sizeof msg;
  if (NIRT_ModelError(msg, &len) == 0) return false;
  std::fprintf(stderr, "taluvo bench: model error: %.*s\n", (int)len, msg);
  return true;
}

/* One full step as the host makes it. */
inline int32_t full_step(const double *in, double *out) {
  const int32_t r = NIRT_Schedule(in, out, nullptr, nullptr);
  NIRT_ModelUpdate();
  return r;
}

/* A probe list of 20 signals spread over the table (scalars, vectors and
   matrices), preceded by the host's echoed first element. */
inline std::vector<int32_t> probe_list() {
  std::vector<int32_t> list{0};
  for (int i = 0; i < 20; i++) list.push_back((int32_t)((int64_t)i * (NI_SigListSize - 1) / 19));
  return list;
}

/* Capacity that takes every element of the probe list. */
inline int32_t probe_capacity(const std::vector<int32_t> &list) {
  int32_t n = 2;
  for (size_t i = 1; i < list.size(); i++) n += NI_SigList[(size_t)list[i]].width;
  return n;
}

/* Every name of the parameter table and every ID of the signal table, read
   through the queries by index, with the index a lookup by name must find
   (the first row of that name). */
struct NameLists {
  std::vector<std::string> params, signals;
  std::vector<int32_t> param_expect, signal_expect;
};

inline NameLists name_lists() {
  NameLists n;
  char buf[512];
  for (int32_t i = 0; i < NI_ParamListSize; i++) {
    int32_t idx = i, len = sizeof buf;
    if (NIRT_GetParameterSpec(&idx, buf, &len, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
      fail("parameter query by index failed");
    n.params.emplace_back(buf, (size_t)len);
  }
  for (int32_t i = 0; i < NI_SigListSize; i++) {
    int32_t idx = i, len = sizeof buf;
    if (NIRT_GetSignalSpec(&idx, buf, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != 0)
      fail("signal query by index failed");
    n.signals.emplace_back(buf, (size_t)len);
  }
  auto first_of = [](const std::vector<std::string> &names, size_t i) {
    for (size_t j = 0; j < i; j++)
      if (names[j] == names[i]) return (int32_t)j;
    return (int32_t)i;
  };
  for (size_t i = 0; i < n.params.size(); i++) n.param_expect.push_back(first_of(n.params, i));
  for (size_t i = 0; i < n.signals.size(); i++) n.signal_expect.push_back(first_of(n.signals, i));
  return n;
}

/* Looks every name up (index -1) into a caller's buffer, as a host does;
   the number of lookups that did not find the expected row. */
inline int lookup_all(const NameLists &n, char *buf, size_t cap) {
  int wrong = 0;
  for (size_t i = 0; i < n.params.size(); i++) {
    std::memcpy(buf, n.params[i].data(), n.params[i].size());
    int32_t idx = -1, len = (int32_t)n.params[i].size();
    if (NIRT_GetParameterSpec(&idx, buf, &len, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
        idx != n.param_expect[i])
      wrong++;
  }
  for (size_t i = 0; i < n.signals.size(); i++) {
    /* the lookup cuts the caller's text at the ':' and rewrites it */
    std::memcpy(buf, n.signals[i].data(), n.signals[i].size());
    int32_t idx = -1, len = (int32_t)cap;
    buf[n.signals[i].size()] = '\0';
    if (NIRT_GetSignalSpec(&idx, buf, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != 0 ||
        idx != n.signal_expect[i])
      wrong++;
  }
  return wrong;
}

}  // namespace taluvo_bench

#endif
