/* To File experiment logs: five MAT-files created at start, one column per
   major step (the time of the 0.1 s rate, then the signals), finished at
   termination by rewriting each header with the number of columns. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "mat4_file.h"
#include "taluvo_components.h"
#include "taluvo_logs.h"

namespace {

/* A log stops recording once it holds this many elements (the number is
   also spelled out in the message that says so). */
#define TALUVO_LOG_MAX_ELEMENTS 100000000
#define TALUVO_STR(x) TALUVO_STR_(x)
#define TALUVO_STR_(x) #x
constexpr int64_t kMaxElements = TALUVO_LOG_MAX_ELEMENTS;

struct LogFile {
  const char_T *file;
  const char_T *var;
  int32_T rows;
  Taluvo_FileWork D_Work_Taluvo::*pwork;
  Taluvo_FileCount D_Work_Taluvo::*iwork;
  const char_T *createError;
  const char_T *headerError;
  const char_T *writeError;
  const char_T *closeError;
  const char_T *reopenError;
  const char_T *finalHeaderError;
  const char_T *limitMessage;
};

#define TALUVO_LOG_FILE(file, var, rows, pwork, iwork)                                          \
  {                                                                                             \
    file, var, rows, &D_Work_Taluvo::pwork, &D_Work_Taluvo::iwork,                              \
        "Error creating .mat file " file, "Error writing mat file header to file " file,        \
        "Error writing to MAT-file " file, "Error closing MAT-file " file,                      \
        "Error reopening MAT-file " file, "Error writing header for " var " to MAT-file " file, \
        "*** The ToFile block will stop logging data before\n"                                  \
        "    the simulation has ended, because it has reached\n"                                \
        "    the maximum number of elements (" TALUVO_STR(TALUVO_LOG_MAX_ELEMENTS) ")\n"        \
        "    allowed in MAT-file " file ".\n"                                                   \
  }

constexpr int kNumLogs = kTaluvoNumLogs;

#define TALUVO_LOG_ENTRY(name, file, var, signals, pwork, iwork) \
  TALUVO_LOG_FILE(file, var, Taluvo_logs[kTaluvoLog##name].rows, pwork, iwork),
const LogFile logs[kNumLogs] = {TALUVO_LOGS(TALUVO_LOG_ENTRY)};
#undef TALUVO_LOG_ENTRY

#undef TALUVO_LOG_FILE
#undef TALUVO_STR
#undef TALUVO_STR_
#undef TALUVO_LOG_MAX_ELEMENTS

/* The streams keep the C library's default buffering (the size it chooses
   for each file), so a record reaches the file, and a full file system
   fails a step, exactly where the C library's own streams would: at most
   one buffer's worth of records is ever held back. The header write gives
   each stream its buffer here, at start, not in a step. The first log of a
   run takes hold of the working directory: every log of the run is created
   and finished there. */
bool log_open(const Taluvo_Context &c, int which) {
  const LogFile &f = logs[which];
  if (which == kTaluvoLogEtaW && rt_Mat4HoldDirectory() != 0) { /* the first log of a run */
    Taluvo_fail(c, f.createError);
    return false;
  }
  FILE *fp = rt_Mat4IO.open(f.file, "wb");
  if (fp == nullptr) {
    Taluvo_fail(c, f.createError);
    return false;
  }
  if (rt_WriteMat4FileHeader(fp, f.rows, 0, f.var) != 0) {
    Taluvo_fail(c, f.headerError);
    (void)rt_Mat4IO.close(fp); /* never recorded, so released here */
    return false;
  }
  (c.W.*f.iwork).Count = 0;
  (c.W.*f.iwork).Decimation = -1;
  (c.W.*f.pwork).FilePtr = fp;
  return true;
}

/* Appends one column: the time, then the rows - 1 signals. */
bool log_record(const Taluvo_Context &ctx, const LogFile &f, const real_T *signals) {
  Taluvo_FileCount &c = ctx.W.*f.iwork;
  if (c.Decimation < INT32_MAX) c.Decimation++;
  FILE *fp = (FILE *)(ctx.W.*f.pwork).FilePtr;
  if ((int64_t)c.Count * f.rows + 1 >= kMaxElements || fp == nullptr) return true;
  c.Decimation = 0;

  real_T record[Taluvo_log_max_rows];
  record[0] = ctx.t_sample;
  for (int i = 1; i < f.rows; i++) record[i] = signals[i - 1];
  if (rt_Mat4IO.write(record, sizeof(real_T), (size_t)f.rows, fp) != (size_t)f.rows) {
    Taluvo_fail(ctx, f.writeError);
    return false;
  }
  c.Count++;
  if ((int64_t)c.Count * f.rows + 1 >= kMaxElements) std::fputs(f.limitMessage, stdout);
  return true;
}

/* Closes the file and writes its final header. A failure is reported and
   the finishing goes on as far as it can: the handle is released once, and
   the data that reached the file stay readable. */
void log_finish(const Taluvo_Context &c, const LogFile &f) {
  FILE *fp = (FILE *)(c.W.*f.pwork).FilePtr;
  if (fp == nullptr) return;
  (c.W.*f.pwork).FilePtr = nullptr; /* a close releases the stream even when it fails */
  if (rt_Mat4IO.close(fp) != 0) Taluvo_fail(c, f.closeError);

  fp = rt_Mat4IO.reopen(f.file, "r+b");
  if (fp == nullptr) {
    Taluvo_fail(c, f.reopenError);
    return;
  }
  if (rt_FinishMat4File(fp, f.rows, (c.W.*f.iwork).Count, f.var) != 0) {
    Taluvo_fail(c, f.finalHeaderError);
  }
  if (rt_Mat4IO.close(fp) != 0) Taluvo_fail(c, f.closeError);
}

/* The signals of a log's rows into buf, in row order. */
template <size_t N>
void gather(const Taluvo_Context &c, const Taluvo_LogSignal (&signals)[N], real_T *buf) {
  const char *outputs = reinterpret_cast<const char *>(&c.B);
  const char *params = reinterpret_cast<const char *>(&c.P);
  for (size_t i = 0; i < N; i++) {
    const Taluvo_LogSignal &s = signals[i];
    std::memcpy(&buf[i], (s.parameter ? params : outputs) + s.offset, sizeof(real_T));
  }
}

/* The block inputs the recording gathers the signals into. */
static_assert(sizeof(BlockIO_Taluvo::TmpHiddenBufferAtToFileInport_p) ==
              sizeof Taluvo_log_reg_error_signals / sizeof(Taluvo_LogSignal) * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::TmpHiddenBufferAtToFileInport1) ==
              sizeof Taluvo_log_main_signals / sizeof(Taluvo_LogSignal) * sizeof(real_T));
static_assert(sizeof(BlockIO_Taluvo::TmpHiddenBufferAtToFileeta_dInp) ==
              sizeof Taluvo_log_guidance_signals / sizeof(Taluvo_LogSignal) * sizeof(real_T));

}  // namespace

bool Taluvo_log_open_dp(const Taluvo_Context &c) {
  return log_open(c, kTaluvoLogEtaW) && log_open(c, kTaluvoLogRegError);
}

bool Taluvo_log_open_main(const Taluvo_Context &c) {
  return log_open(c, kTaluvoLogMain) && log_open(c, kTaluvoLogTheta) &&
         log_open(c, kTaluvoLogGuidance);
}

bool Taluvo_log_dp_eta_w(const Taluvo_Context &c) {
  if (!c.major) return true;
  real_T buf[std::size(Taluvo_log_eta_w_signals)];
  gather(c, Taluvo_log_eta_w_signals, buf);
  return log_record(c, logs[kTaluvoLogEtaW], buf);
}

bool Taluvo_log_dp_reg_error(const Taluvo_Context &c) {
  if (!c.major) return true;
  real_T *buf = c.B.TmpHiddenBufferAtToFileInport_p;
  gather(c, Taluvo_log_reg_error_signals, buf);
  return log_record(c, logs[kTaluvoLogRegError], buf);
}

bool Taluvo_log_main_output(const Taluvo_Context &c) {
  if (!c.major) return true;
  real_T *buf = c.B.TmpHiddenBufferAtToFileInport1;
  gather(c, Taluvo_log_main_signals, buf);
  if (!log_record(c, logs[kTaluvoLogMain], buf)) return false;
  real_T theta[std::size(Taluvo_log_theta_signals)];
  gather(c, Taluvo_log_theta_signals, theta);
  return log_record(c, logs[kTaluvoLogTheta], theta);
}

bool Taluvo_log_guidance_output(const Taluvo_Context &c) {
  if (!c.major) return true;
  real_T *buf = c.B.TmpHiddenBufferAtToFileeta_dInp;
  gather(c, Taluvo_log_guidance_signals, buf);
  return log_record(c, logs[kTaluvoLogGuidance], buf);
}

void Taluvo_log_terminate(const Taluvo_Context &c) {
  for (int k = 0; k < kNumLogs; k++) log_finish(c, logs[k]);
  rt_Mat4ReleaseDirectory();
}
