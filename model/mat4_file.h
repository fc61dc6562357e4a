/* MATLAB level 4 MAT-file writer of the To File logs, and the stream
   operations it goes through.

   A file holds one real double matrix: a header of five int32 (type, rows,
   columns, imaginary flag, name length) and the NUL-terminated variable
   name, then the data column by column, all in the byte order of the
   machine. */
#ifndef TALUVO_MAT4_FILE_H
#define TALUVO_MAT4_FILE_H

#include <cstddef>
#include <cstdio>

#include "rtwtypes.h"

/* The stream operations of the logs. They are C stdio streams with the C
   library's own buffering; the names are those of the logs, opened in the
   directory of the logs (below). A test may point any of them at its own
   function to make an operation fail. */
struct rt_Mat4FileIO {
  FILE *(*open)(const char *name, const char *mode);   /* creation, "wb" */
  FILE *(*reopen)(const char *name, const char *mode); /* finishing, "r+b" */
  size_t (*write)(const void *ptr, size_t size, size_t count, FILE *fp);
  int (*close)(FILE *fp);                 /* 0 on success */
  int (*truncate)(FILE *fp, long length); /* 0 on success */
};
extern rt_Mat4FileIO rt_Mat4IO;

/* The directory of the logs: the working directory at the moment the first
   log of a run is created, held until the logs are finished, so that a log
   is finished in the directory it was created in whatever directory the
   host has changed to in between (and a file of the same name elsewhere is
   never touched). Held as an open directory where the C library can open
   files relative to one (a directory renamed meanwhile is followed), as
   its full path elsewhere (Windows). Holding replaces an earlier hold; 0
   on success, 1 when the working directory cannot be held. Without a hold
   the names are opened in the working directory. */
int rt_Mat4HoldDirectory(void);
void rt_Mat4ReleaseDirectory(void);

/* Byte length of the header for a variable name. */
long rt_Mat4FileHeaderSize(const char_T *name);

/* Writes the header (rows m, columns n, the variable name) at the current
   position; 0 on success, 1 as soon as one of its writes comes up short. */
int rt_WriteMat4FileHeader(FILE *fp, int32_T m, int32_T n, const char_T *name);

/* Finishes a file reopened for update at its start: the header is rewritten
   with the number of whole m-row columns the file holds, at most count,
   and anything after the last whole column (a record cut short by a failed
   write) is cut off. 0 on success, 1 on a failed write, seek or cut. */
int rt_FinishMat4File(FILE *fp, int32_T m, int32_T count, const char_T *name);

#endif
