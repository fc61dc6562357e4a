/* The five experiment logs, declared once for the writer (to_file.cpp) and
   for whoever reads them back. A log holds one column per major step: row
   0 the time of the 0.1 s rate, then one row per signal of its list, in
   the list's order. */
#ifndef TALUVO_LOGS_H
#define TALUVO_LOGS_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "taluvo_records.h"

/* The signal of a log row: one element of the block outputs or of the
   live parameters, named as in the record ("Saturation_c[3]"). */
struct Taluvo_LogSignal {
  const char_T *name;
  bool parameter;  /* of the parameter record, else of the block outputs */
  uint32_t offset; /* of the element in its record */
};

#define TALUVO_LOG_OUTPUT(e) \
  { #e, false, (uint32_t)offsetof(BlockIO_Taluvo, e) }
#define TALUVO_LOG_PARAM(e) \
  { #e, true, (uint32_t)offsetof(Parameters_Taluvo, e) }

/* "Control Systems/DP control/Passive DP wave filter1": the wave-frequency
   pose estimate. */
inline constexpr Taluvo_LogSignal Taluvo_log_eta_w_signals[] = {
    TALUVO_LOG_OUTPUT(eta_w[0]), TALUVO_LOG_OUTPUT(eta_w[1]), TALUVO_LOG_OUTPUT(eta_w[2])};

/* "Control Systems/DP control/DP controller": the regulation error. */
inline constexpr Taluvo_LogSignal Taluvo_log_reg_error_signals[] = {
    TALUVO_LOG_OUTPUT(Reg_e_N_hil), TALUVO_LOG_OUTPUT(Reg_e_E_hil),
    TALUVO_LOG_OUTPUT(Reg_e_Psi_hil)};

/* "Control Systems/To File": the vessel's pose from motion capture, the
   seven commands of the control switch, the body-1 velocities of all six
   axes, the DP set-point. */
inline constexpr Taluvo_LogSignal Taluvo_log_main_signals[] = {
    TALUVO_LOG_OUTPUT(mm2mx),           TALUVO_LOG_OUTPUT(mm2my),
    TALUVO_LOG_OUTPUT(mm2mz),           TALUVO_LOG_OUTPUT(d2rroll),
    TALUVO_LOG_OUTPUT(d2rpitch),        TALUVO_LOG_OUTPUT(d2ryaw),
    TALUVO_LOG_OUTPUT(Saturation_c[0]), TALUVO_LOG_OUTPUT(Saturation_c[1]),
    TALUVO_LOG_OUTPUT(Saturation_c[2]), TALUVO_LOG_OUTPUT(Saturation_c[3]),
    TALUVO_LOG_OUTPUT(Saturation_c[4]), TALUVO_LOG_OUTPUT(Saturation_c[5]),
    TALUVO_LOG_OUTPUT(Saturation_c[6]), TALUVO_LOG_OUTPUT(Product[0]),
    TALUVO_LOG_OUTPUT(Product[1]),      TALUVO_LOG_OUTPUT(Product[2]),
    TALUVO_LOG_OUTPUT(Product[3]),      TALUVO_LOG_OUTPUT(Product[4]),
    TALUVO_LOG_OUTPUT(Product[5]),      TALUVO_LOG_PARAM(x_d_Value),
    TALUVO_LOG_PARAM(y_d_Value),        TALUVO_LOG_OUTPUT(Gain1)};

/* "Control Systems/Maneuvering controller/Path controller/theta maker". */
inline constexpr Taluvo_LogSignal Taluvo_log_theta_signals[] = {TALUVO_LOG_OUTPUT(Integrator)};

/* "Guidance Systems/Path generator (iceberg towing)/To File eta_d": eta_d,
   eta_d_theta, eta_d_theta2, v_s, v_s_theta, v_s_t. */
inline constexpr Taluvo_LogSignal Taluvo_log_guidance_signals[] = {
    TALUVO_LOG_OUTPUT(Output),    TALUVO_LOG_OUTPUT(Output_m),  TALUVO_LOG_OUTPUT(trigfun1),
    TALUVO_LOG_OUTPUT(Divide),    TALUVO_LOG_OUTPUT(Divide1),   TALUVO_LOG_OUTPUT(Divide2),
    TALUVO_LOG_OUTPUT(Divide_d),  TALUVO_LOG_OUTPUT(Divide1_m), TALUVO_LOG_OUTPUT(Divide2_o),
    TALUVO_LOG_OUTPUT(Divide1_o), TALUVO_LOG_OUTPUT(Product2),  TALUVO_LOG_OUTPUT(Divide_g)};

#undef TALUVO_LOG_OUTPUT
#undef TALUVO_LOG_PARAM

/* The logs in the order of creation, recording and finishing:
   X(name, "file", "variable", signals, file work member, count work member) */
#define TALUVO_LOGS(X)                                                                          \
  X(EtaW, "Vimra_data_eta_w.mat", "vimra_data", Taluvo_log_eta_w_signals, ToFile_PWORK_m,       \
    ToFile_IWORK_b)                                                                             \
  X(RegError, "Vimra_data_reg_error.mat", "vimra_data_reg_error", Taluvo_log_reg_error_signals, \
    ToFile_PWORK_p, ToFile_IWORK_j)                                                             \
  X(Main, "Vimra_data.mat", "vimra_data", Taluvo_log_main_signals, ToFile_PWORK, ToFile_IWORK)  \
  X(Theta, "theta.mat", "theta_saved", Taluvo_log_theta_signals, ToFile1_PWORK, ToFile1_IWORK)  \
  X(Guidance, "guidance_saved.mat", "guidance_vars", Taluvo_log_guidance_signals,               \
    ToFileeta_d_PWORK, ToFileeta_d_IWORK)

#define TALUVO_LOG_INDEX(name, file, var, signals, pwork, iwork) kTaluvoLog##name,
enum Taluvo_LogIndex { TALUVO_LOGS(TALUVO_LOG_INDEX) kTaluvoNumLogs };
#undef TALUVO_LOG_INDEX

struct Taluvo_LogDecl {
  const char_T *file;
  const char_T *var;
  const Taluvo_LogSignal *signals; /* rows 1 .. rows - 1 */
  int32_t rows;                    /* the time and the signals */
};

#define TALUVO_LOG_DECL(name, file, var, signals, pwork, iwork) \
  {file, var, signals, 1 + (int32_t)std::size(signals)},
inline constexpr Taluvo_LogDecl Taluvo_logs[kTaluvoNumLogs] = {TALUVO_LOGS(TALUVO_LOG_DECL)};
#undef TALUVO_LOG_DECL

/* The row of a log that holds a signal (by its record name), -1 if none. */
constexpr int32_t Taluvo_log_row(const Taluvo_LogDecl &log, const char_T *name) {
  for (int32_t r = 1; r < log.rows; r++) {
    const char_T *a = log.signals[r - 1].name;
    int i = 0;
    while (a[i] != '\0' && a[i] == name[i]) i++;
    if (a[i] == name[i]) return r;
  }
  return -1;
}

/* Rows of the widest log. */
inline constexpr int32_t Taluvo_log_max_rows = [] {
  int32_t n = 0;
  for (const Taluvo_LogDecl &log : Taluvo_logs) n = log.rows > n ? log.rows : n;
  return n;
}();

#endif
