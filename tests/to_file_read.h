/* Reading the experiment logs back in the log tests: the raw bytes with
   their level 4 header, and (when the MAT-file library is present) the
   matrix as an independent reader sees it. */
#ifndef TALUVO_TEST_TO_FILE_READ_H
#define TALUVO_TEST_TO_FILE_READ_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef TALUVO_HAVE_MATIO
#include <matio.h>
#endif
#if !defined(_WIN32)
#include <stdio_ext.h>
#endif

#include "taluvo_logs.h"

namespace taluvo_test {

/* The five logs in the order of creation, recording and finishing, as the
   model declares them. */
using LogSpec = Taluvo_LogDecl;
inline constexpr const LogSpec (&kLogs)[kTaluvoNumLogs] = Taluvo_logs;

/* Bytes of a log's header, and of one of its records (one column). */
inline size_t header_bytes(const LogSpec &log) {
  return 5 * sizeof(int32_t) + std::strlen(log.var) + 1;
}
inline size_t record_bytes(const LogSpec &log) { return (size_t)log.rows * sizeof(double); }

/* The size of the buffer the C library gives, by default, a stream of this
   file opened for writing, as the library reports it after a first write.
   The file is created or emptied. 0 when it cannot be opened. */
inline size_t default_stream_buffer(const char *path) {
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  (void)std::fputc(0, f);
#if defined(_WIN32)
  const size_t size = (size_t)f->_bufsiz;
#else
  const size_t size = __fbufsize(f);
#endif
  (void)std::fclose(f); /* a full device refuses the byte; nothing else depends on it */
  return size;
}

/* Whole records of a log that fit into a stream buffer of that size behind
   its header: the record after them is the first that has to pass the
   buffer on to the file. */
inline int records_in_buffer(const LogSpec &log, size_t buffer) {
  return buffer > header_bytes(log) ? (int)((buffer - header_bytes(log)) / record_bytes(log)) : 0;
}

inline std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The whole file as text ("" when it cannot be read). */
inline std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool host_is_little_endian() {
  const uint16_t one = 1;
  uint8_t low;
  std::memcpy(&low, &one, 1);
  return low == 1;
}

/* A level 4 file taken apart by hand, in the machine's byte order. */
struct RawMat4 {
  bool ok = false;
  int32_t type = -1, rows = -1, cols = -1, imagf = -1, namlen = -1;
  std::string name;       /* up to the NUL */
  bool name_nul = false;  /* the name's last byte is a NUL */
  size_t data_offset = 0; /* first byte after the header */
  size_t size = 0;        /* file size */
  std::vector<uint8_t> bytes;

  real_T at(int row, int col) const {
    real_T v;
    std::memcpy(&v, &bytes[data_offset + 8 * ((size_t)col * rows + row)], 8);
    return v;
  }
};

inline RawMat4 read_raw(const std::string &path) {
  RawMat4 m;
  m.bytes = file_bytes(path);
  m.size = m.bytes.size();
  if (m.size < 20) return m;
  int32_t f[5];
  std::memcpy(f, m.bytes.data(), 20);
  m.type = f[0];
  m.rows = f[1];
  m.cols = f[2];
  m.imagf = f[3];
  m.namlen = f[4];
  if (m.namlen < 1 || m.size < 20 + (size_t)m.namlen) return m;
  m.name.assign((const char *)&m.bytes[20]);
  m.name_nul = m.bytes[20 + m.namlen - 1] == 0;
  m.data_offset = 20 + (size_t)m.namlen;
  m.ok = true;
  return m;
}

/* The matrix as the MAT-file library reads it. */
struct MatRead {
  bool opened = false;
  bool mat4 = false;
  int variables = 0; /* variables in the file */
  std::string name;  /* of the first */
  size_t rows = 0, cols = 0;
  bool real_double = false;
  std::vector<double> data; /* column-major */

  double at(size_t row, size_t col) const { return data[col * rows + row]; }
};

/* Whether the independent reader is built in. Only the cross builds go
   without it; a native log test built without it fails rather than check
   less. */
inline bool have_mat_reader() {
#ifdef TALUVO_HAVE_MATIO
  return true;
#elif defined(TALUVO_TEST_CROSS)
  return false;
#else
  ADD_FAILURE() << "the native log tests read the logs back with the MAT-file library "
                   "(libmatio-dev), which this build did not find";
  return false;
#endif
}

inline MatRead read_mat(const std::string &path) {
  MatRead r;
#ifdef TALUVO_HAVE_MATIO
  mat_t *mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return r;
  r.opened = true;
  r.mat4 = Mat_GetVersion(mat) == MAT_FT_MAT4;
  matvar_t *v;
  while ((v = Mat_VarReadNext(mat)) != nullptr) {
    if (r.variables++ == 0) {
      r.name = v->name ? v->name : "";
      if (v->rank == 2) {
        r.rows = v->dims[0];
        r.cols = v->dims[1];
      }
      r.real_double =
          v->class_type == MAT_C_DOUBLE && v->data_type == MAT_T_DOUBLE && !v->isComplex;
      if (r.real_double && v->data != nullptr) {
        const double *d = (const double *)v->data;
        r.data.assign(d, d + r.rows * r.cols);
      }
    }
    Mat_VarFree(v);
  }
  Mat_Close(mat);
#else
  (void)path;
#endif
  return r;
}

/* Checks that the library reads the log as one real rows x cols matrix of
   the log's variable whose first row is the time k x 0.1 of the recorded
   steps first_step, first_step + 1, ... */
inline void expect_readable(const LogSpec &log, size_t cols, size_t first_step = 0) {
  SCOPED_TRACE(log.file);
  if (!have_mat_reader()) return;
  MatRead r = read_mat(log.file);
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.mat4);
  EXPECT_EQ(r.variables, 1);
  EXPECT_EQ(r.name, log.var);
  EXPECT_TRUE(r.real_double);
  EXPECT_EQ(r.rows, (size_t)log.rows);
  ASSERT_EQ(r.cols, cols);
  ASSERT_EQ(r.data.size(), (size_t)log.rows * cols);
  for (size_t k = 0; k < cols; k++)
    EXPECT_EQ(r.at(0, k), (double)(first_step + k) * 0.1) << "column " << k;
}

}  // namespace taluvo_test

#endif
