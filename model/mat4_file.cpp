/* MATLAB level 4 MAT-file writer of the To File logs. */
#include "mat4_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

static int rt_TruncateStream(FILE *fp, long length) {
#if defined(_WIN32)
  return _chsize_s(_fileno(fp), length) == 0 ? 0 : -1;
#else
  return ftruncate(fileno(fp), (off_t)length);
#endif
}

#if defined(_WIN32)

/* The full path of the directory of the logs with its trailing separator;
   empty when none is held. */
static char rt_LogDirectory[_MAX_PATH];

int rt_Mat4HoldDirectory(void) {
  rt_Mat4ReleaseDirectory();
  char full[_MAX_PATH];
  if (_fullpath(full, ".", sizeof full) == nullptr) return 1;
  const size_t n = std::strlen(full);
  const char *separator = (n > 0 && (full[n - 1] == '\\' || full[n - 1] == '/')) ? "" : "\\";
  const int m = std::snprintf(rt_LogDirectory, sizeof rt_LogDirectory, "%s%s", full, separator);
  if (m < 0 || (size_t)m >= sizeof rt_LogDirectory) {
    rt_Mat4ReleaseDirectory();
    return 1;
  }
  return 0;
}

void rt_Mat4ReleaseDirectory(void) { rt_LogDirectory[0] = '\0'; }

static FILE *rt_OpenStream(const char *name, const char *mode) {
  if (rt_LogDirectory[0] == '\0') return std::fopen(name, mode);
  char path[_MAX_PATH];
  const int n = std::snprintf(path, sizeof path, "%s%s", rt_LogDirectory, name);
  if (n < 0 || (size_t)n >= sizeof path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return std::fopen(path, mode);
}

#else

/* The directory of the logs, open; -1 when none is held. */
static int rt_LogDirectory = -1;

int rt_Mat4HoldDirectory(void) {
  rt_Mat4ReleaseDirectory();
#if defined(O_PATH)
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC; /* nothing is read from it */
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  rt_LogDirectory = open(".", flags);
  return rt_LogDirectory >= 0 ? 0 : 1;
}

void rt_Mat4ReleaseDirectory(void) {
  if (rt_LogDirectory >= 0) (void)close(rt_LogDirectory);
  rt_LogDirectory = -1;
}

/* What fopen does for the two modes of the logs, relative to the directory
   of the logs; the stream gets the C library's default buffer. */
static FILE *rt_OpenStream(const char *name, const char *mode) {
  int flags;
  if (std::strcmp(mode, "wb") == 0) {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else if (std::strcmp(mode, "r+b") == 0) {
    flags = O_RDWR;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  const int dir = rt_LogDirectory >= 0 ? rt_LogDirectory : AT_FDCWD;
  const int fd = openat(dir, name, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE *fp = fdopen(fd, mode);
  if (fp == nullptr) {
    const int e = errno;
    (void)close(fd);
    errno = e;
  }
  return fp;
}

#endif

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
