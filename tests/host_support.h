/* Helpers of the host interface tests: the exported functions called
   directly (the tests link the static library), with the model writing into
   the fixture's temporary working directory. */
#ifndef TALUVO_TEST_HOST_SUPPORT_H
#define TALUVO_TEST_HOST_SUPPORT_H

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ni_internal.h"
#include "ni_modelframe.h"
#include "ni_tables.h"
#include "scenario.h"

namespace host_test {

inline std::vector<double> zero_inputs() {
  return std::vector<double>((size_t)NumInputPorts(), 0.0);
}

/* One whole step with zero inputs; the result of NIRT_Schedule. */
inline int32_t step(double *outTime = nullptr, double *outData = nullptr) {
  const std::vector<double> in = zero_inputs();
  const int32_t r = NIRT_Schedule(in.data(), outData, outTime, nullptr);
  NIRT_ModelUpdate();
  return r;
}

/* Table row of a parameter by its path (-1 when unknown). */
inline int32_t param_index(const std::string &name) {
  std::vector<char> id(name.begin(), name.end());
  id.push_back('\0');
  int32_t idx = -1;
  int32_t len = (int32_t)id.size();
  return NIRT_GetParameterSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr,
                               nullptr) == 0
             ? idx
             : -1;
}

/* Table row of the output of a block (-1 when unknown). */
inline int32_t signal_index(const std::string &block) {
  const std::string text = block + ":1";
  std::vector<char> id(text.begin(), text.end());
  id.push_back('\0');
  int32_t idx = -1;
  int32_t len = (int32_t)id.size();
  return NIRT_GetSignalSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == 0
             ? idx
             : -1;
}

/* The error NIRT_ModelError reports ("" when none). */
inline std::string model_error() {
  char buf[512];
  int32_t len = sizeof buf;
  if (NIRT_ModelError(buf, &len) == 0) return "";
  return std::string(buf, (size_t)len);
}

inline bool file_exists(const char *name) {
  struct stat st;
  return stat(name, &st) == 0;
}

/* The column count in the header of a MAT-file log (-1 when unreadable). */
inline int32_t mat_columns(const char *name) {
  FILE *f = std::fopen(name, "rb");
  if (f == nullptr) return -1;
  int32_t header[3] = {0, 0, -1};
  const size_t n = std::fread(header, sizeof(int32_t), 3, f);
  std::fclose(f);
  return n == 3 ? header[2] : -1;
}

inline SIT_HANDLE flip_semaphore() { return SITexportglobals.flipCriticalSection.load(); }

}  // namespace host_test

#endif
