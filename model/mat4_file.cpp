/* MATLAB level 4 MAT-file writer of the To File logs. */
#include "mat4_file.h"

#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

static int rt_TruncateStream(FILE *fp, long length) {
#if defined(_WIN32)
  return _chsize_s(_fileno(fp), length) == 0 ? 0 : -1;
#else
  return ftruncate(fileno(fp), (off_t)length);
#endif
}

static FILE *rt_OpenStream(const char *name, const char *mode) { return std::fopen(name, mode); }

static size_t rt_WriteStream(const void *ptr, size_t size, size_t count, FILE *fp) {
  return std::fwrite(ptr, size, count, fp);
}

static int rt_CloseStream(FILE *fp) { return std::fclose(fp); }

rt_Mat4FileIO rt_Mat4IO = {rt_OpenStream, rt_OpenStream, rt_WriteStream, rt_CloseStream,
                           rt_TruncateStream};

long rt_Mat4FileHeaderSize(const char_T *name) {
  return 5L * (long)sizeof(int32_T) + (long)std::strlen(name) + 1L;
}

int rt_WriteMat4FileHeader(FILE *fp, int32_T m, int32_T n, const char_T *name) {
  /* Type 0: little-endian IEEE doubles, 1000: big-endian; full real matrix. */
  const int16_T one = 1;
  uint8_T lowByte;
  std::memcpy(&lowByte, &one, 1);
  const int32_T type = (lowByte == 1U) ? 0 : 1000;
  const int32_T imagf = 0;
  const int32_T namlen = (int32_T)std::strlen(name) + 1;
  const int32_T fields[5] = {type, m, n, imagf, namlen};

  for (int k = 0; k < 5; k++) {
    if (rt_Mat4IO.write(&fields[k], sizeof(int32_T), 1, fp) != 1) return 1;
  }
  if (rt_Mat4IO.write(name, sizeof(char_T), (size_t)namlen, fp) != (size_t)namlen) return 1;
  return 0;
}

int rt_FinishMat4File(FILE *fp, int32_T m, int32_T count, const char_T *name) {
  const long header = rt_Mat4FileHeaderSize(name);
  const long column = (long)m * (long)sizeof(real_T);
  int32_T columns = count;
  long size = -1L;

  /* Count the whole columns that reached the file; a stream that cannot
     tell its size (a device) keeps the count. */
  if (std::fseek(fp, 0L, SEEK_END) == 0) size = std::ftell(fp);
  if (size >= 0L) {
    const long whole = (size >= header) ? (size - header) / column : 0L;
    if (whole < (long)columns) columns = (int32_T)whole;
  }
  if (std::fseek(fp, 0L, SEEK_SET) != 0) return 1;

  if (rt_WriteMat4FileHeader(fp, m, columns, name) != 0) return 1;

  const long end = header + (long)columns * column;
  if (size > end) {
    if (std::fflush(fp) != 0) return 1;
    if (rt_Mat4IO.truncate(fp, end) != 0) return 1;
  }
  return 0;
}
