/* To File experiment logs: five MAT-files created at start, one column per
   major step (the time of the 0.1 s rate, then the signals), finished at
   termination by rewriting each header with the number of columns. */
#include <cstdint>
#include <cstdio>

#include "mat4_file.h"
#include "taluvo_components.h"

namespace {

/* A log stops recording once it holds this many elements. */
constexpr int64_t kMaxElements = 100000000;

/* Rows of the widest log. */
constexpr int kMaxRows = 23;

struct LogFile {
  const char_T *file;
  const char_T *var;
  int32_T rows;
  Taluvo_FileWork *pwork;
  Taluvo_FileCount *iwork;
  const char_T *createError;
  const char_T *headerError;
  const char_T *writeError;
  const char_T *closeError;
  const char_T *reopenError;
  const char_T *finalHeaderError;
  const char_T *limitMessage;
};

#define TALUVO_LOG_FILE(file, var, rows, pwork, iwork)                          \
  {file,                                                                        \
   var,                                                                         \
   rows,                                                                        \
   &Taluvo_DWork.pwork,                                                         \
   &Taluvo_DWork.iwork,                                                         \
   "Error creating .mat file " file,                                            \
   "Error writing mat file header to file " file,                               \
   "Error writing to MAT-file " file,                                           \
   "Error closing MAT-file " file,                                              \
   "Error reopening MAT-file " file,                                            \
   "Error writing header for " var " to MAT-file " file,                        \
   "*** The ToFile block will stop logging data before\n"                       \
   "    the simulation has ended, because it has reached\n"                     \
   "    the maximum number of elements (100000000)\n"                           \
   "    allowed in MAT-file " file ".\n"}

/* In the order of creation, recording and finishing. */
enum { kEtaW, kRegError, kMain, kTheta, kGuidance, kNumLogs };

const LogFile logs[kNumLogs] = {
    TALUVO_LOG_FILE("Vimra_data_eta_w.mat", "vimra_data", 4, ToFile_PWORK_m, ToFile_IWORK_b),
    TALUVO_LOG_FILE("Vimra_data_reg_error.mat", "vimra_data_reg_error", 4, ToFile_PWORK_p,
                    ToFile_IWORK_j),
    TALUVO_LOG_FILE("Vimra_data.mat", "vimra_data", 23, ToFile_PWORK, ToFile_IWORK),
    TALUVO_LOG_FILE("theta.mat", "theta_saved", 2, ToFile1_PWORK, ToFile1_IWORK),
    TALUVO_LOG_FILE("guidance_saved.mat", "guidance_vars", 13, ToFileeta_d_PWORK,
                    ToFileeta_d_IWORK),
};

#undef TALUVO_LOG_FILE

/* The streams keep the C library's default buffering (the size it chooses
   for each file), so a record reaches the file, and a full file system
   fails a step, exactly where the C library's own streams would: at most
   one buffer's worth of records is ever held back. The header write gives
   each stream its buffer here, at start, not in a step. The first log of a
   run takes hold of the working directory: every log of the run is created
   and finished there. */
bool log_open(int which) {
  const LogFile &f = logs[which];
  if (which == kEtaW && rt_Mat4HoldDirectory() != 0) { /* the first log of a run */
    Taluvo_set_error(f.createError);
    return false;
  }
  FILE *fp = rt_Mat4IO.open(f.file, "wb");
  if (fp == nullptr) {
    Taluvo_set_error(f.createError);
    return false;
  }
  if (rt_WriteMat4FileHeader(fp, f.rows, 0, f.var) != 0) {
    Taluvo_set_error(f.headerError);
    (void)rt_Mat4IO.close(fp); /* never recorded, so released here */
    return false;
  }
  f.iwork->Count = 0;
  f.iwork->Decimation = -1;
  f.pwork->FilePtr = fp;
  return true;
}

/* Appends one column: the time, then the rows - 1 signals. */
bool log_record(const LogFile &f, const real_T *signals) {
  Taluvo_FileCount &c = *f.iwork;
  if (c.Decimation < INT32_MAX) c.Decimation++;
  FILE *fp = (FILE *)f.pwork->FilePtr;
  if ((int64_t)c.Count * f.rows + 1 >= kMaxElements || fp == nullptr) return true;
  c.Decimation = 0;

  real_T record[kMaxRows];
  record[0] = Taluvo_M->Timing.t[1];
  for (int i = 1; i < f.rows; i++) record[i] = signals[i - 1];
  if (rt_Mat4IO.write(record, sizeof(real_T), (size_t)f.rows, fp) != (size_t)f.rows) {
    Taluvo_set_error(f.writeError);
    return false;
  }
  c.Count++;
  if ((int64_t)c.Count * f.rows + 1 >= kMaxElements) std::fputs(f.limitMessage, stdout);
  return true;
}

/* Closes the file and writes its final header. A failure is reported and
   the finishing goes on as far as it can: the handle is released once, and
   the data that reached the file stay readable. */
void log_finish(const LogFile &f) {
  FILE *fp = (FILE *)f.pwork->FilePtr;
  if (fp == nullptr) return;
  f.pwork->FilePtr = nullptr; /* a close releases the stream even when it fails */
  if (rt_Mat4IO.close(fp) != 0) Taluvo_set_error(f.closeError);

  fp = rt_Mat4IO.reopen(f.file, "r+b");
  if (fp == nullptr) {
    Taluvo_set_error(f.reopenError);
    return;
  }
  if (rt_FinishMat4File(fp, f.rows, f.iwork->Count, f.var) != 0) {
    Taluvo_set_error(f.finalHeaderError);
  }
  if (rt_Mat4IO.close(fp) != 0) Taluvo_set_error(f.closeError);
}

/* Signals gathered into the buffers of the reg-error, main and guidance logs,
   in row order (the main log's two parameter rows follow its block outputs). */
const real_T *const kRegErrorSignals[3] = {&Taluvo_B.Reg_e_N_hil, &Taluvo_B.Reg_e_E_hil,
                                           &Taluvo_B.Reg_e_Psi_hil};

const real_T *const kMainSignals[19] = {
    &Taluvo_B.mm2mx,           &Taluvo_B.mm2my,           &Taluvo_B.mm2mz,
    &Taluvo_B.d2rroll,         &Taluvo_B.d2rpitch,        &Taluvo_B.d2ryaw,
    &Taluvo_B.Saturation_c[0], &Taluvo_B.Saturation_c[1], &Taluvo_B.Saturation_c[2],
    &Taluvo_B.Saturation_c[3], &Taluvo_B.Saturation_c[4], &Taluvo_B.Saturation_c[5],
    &Taluvo_B.Saturation_c[6], &Taluvo_B.Product[0],      &Taluvo_B.Product[1],
    &Taluvo_B.Product[2],      &Taluvo_B.Product[3],      &Taluvo_B.Product[4],
    &Taluvo_B.Product[5]};

const real_T *const kGuidanceSignals[12] = {
    &Taluvo_B.Output,   &Taluvo_B.Output_m,  &Taluvo_B.trigfun1,  &Taluvo_B.Divide,
    &Taluvo_B.Divide1,  &Taluvo_B.Divide2,   &Taluvo_B.Divide_d,  &Taluvo_B.Divide1_m,
    &Taluvo_B.Divide2_o, &Taluvo_B.Divide1_o, &Taluvo_B.Product2, &Taluvo_B.Divide_g};

void gather(real_T *buf, const real_T *const *signals, int n) {
  for (int i = 0; i < n; i++) buf[i] = *signals[i];
}

}  // namespace

bool Taluvo_log_open_dp(void) { return log_open(kEtaW) && log_open(kRegError); }

bool Taluvo_log_open_main(void) {
  return log_open(kMain) && log_open(kTheta) && log_open(kGuidance);
}

bool Taluvo_log_dp_eta_w(void) {
  if (!Taluvo_major_step()) return true;
  return log_record(logs[kEtaW], Taluvo_B.eta_w);
}

bool Taluvo_log_dp_reg_error(void) {
  if (!Taluvo_major_step()) return true;
  real_T *buf = Taluvo_B.TmpHiddenBufferAtToFileInport_p;
  gather(buf, kRegErrorSignals, 3);
  return log_record(logs[kRegError], buf);
}

bool Taluvo_log_main_output(void) {
  if (!Taluvo_major_step()) return true;
  real_T *buf = Taluvo_B.TmpHiddenBufferAtToFileInport1;
  gather(buf, kMainSignals, 19);
  const Parameters_Taluvo &p = rtP;
  buf[19] = p.x_d_Value;
  buf[20] = p.y_d_Value;
  buf[21] = Taluvo_B.Gain1;
  if (!log_record(logs[kMain], buf)) return false;
  return log_record(logs[kTheta], &Taluvo_B.Integrator);
}

bool Taluvo_log_guidance_output(void) {
  if (!Taluvo_major_step()) return true;
  real_T *buf = Taluvo_B.TmpHiddenBufferAtToFileeta_dInp;
  gather(buf, kGuidanceSignals, 12);
  return log_record(logs[kGuidance], buf);
}

void Taluvo_log_terminate(void) {
  for (int k = 0; k < kNumLogs; k++) log_finish(logs[k]);
  rt_Mat4ReleaseDirectory();
}
