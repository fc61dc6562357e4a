/*
 * The host tables of the model: parameters, signals, external I/O, tasks,
 * and the build identity. Every parameter and signal row is expanded from
 * the record declarations (taluvo_params.def, taluvo_signals.def); the
 * tables are constant-initialised, nothing runs at load time.
 */
#ifndef TALUVO_NI_TABLES_H
#define TALUVO_NI_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "taluvo.h"

struct NI_Parameter {
  int idx;
  const char *paramname;
  uint32_t addr;
  int datatype;
  int width;
  int numofdims;
  int dimListOffset;
  const char *expression;
  int IsComplex;
};

struct NI_Signal {
  int idx;
  const char *blockname;
  int portno;
  const char *signalname;
  uint32_t addr;
  int baseaddr;
  int datatype;
  int width;
  int numofdims;
  int dimListOffset;
  int IsComplex;
};

struct NI_ExternalIO {
  int idx;
  const char *name;
  int TID;
  int type;
  int width;
  int dimX;
  int dimY;
};

struct NI_Task {
  int tid;
  double tstep;
  double offset;
  int priority;
};

namespace ni_detail {

constexpr int cstrlen(const char *s) {
  int n = 0;
  while (s[n] != '\0') n++;
  return n;
}

struct ParamDecl {
  const char *name;
  uint32_t addr;
  int dtid;
  int rows;
  int cols;
  int table;
};

inline constexpr ParamDecl kParamDecls[] = {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) \
  {"taluvo/" path "/" pname,                                            \
   (uint32_t)offsetof(Parameters_Taluvo, member),                       \
   dtid,                                                                \
   rows,                                                                \
   cols,                                                                \
   table},
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

struct SignalDecl {
  const char *blockname;
  const char *signalname;
  uint32_t addr;
  int dtid;
  int rows;
  int cols;
  int table;
};

inline constexpr SignalDecl kSignalDecls[] = {
#define TALUVO_SIGNAL(member, ctype, rows, cols, dtid, table, path, signame) \
  {"taluvo/" path, signame, (uint32_t)offsetof(BlockIO_Taluvo, member), dtid, rows, cols, table},
#include "taluvo_signals.def"
#undef TALUVO_SIGNAL
};

template <typename Decl, std::size_t N> constexpr int count_rows(const Decl (&decls)[N]) {
  int n = 0;
  for (const Decl &d : decls) n += d.table != 0 ? 1 : 0;
  return n;
}

/* Rows and columns of every table row, two ints per row. */
template <int Rows, typename Decl, std::size_t N>
constexpr std::array<int, 2 * Rows> dim_list(const Decl (&decls)[N]) {
  std::array<int, 2 * Rows> dims{};
  int r = 0;
  for (const Decl &d : decls) {
    if (d.table == 0) continue;
    dims[2 * r] = d.rows;
    dims[2 * r + 1] = d.cols;
    r++;
  }
  return dims;
}

}  // namespace ni_detail

/* Parameter table: one row per tunable member of the parameter record, in
   record order. */
inline constexpr int NI_ParamListSize = ni_detail::count_rows(ni_detail::kParamDecls);

inline constexpr std::array<NI_Parameter, NI_ParamListSize> NI_ParamList = [] {
  std::array<NI_Parameter, NI_ParamListSize> rows{};
  int r = 0;
  for (const ni_detail::ParamDecl &d : ni_detail::kParamDecls) {
    if (d.table == 0) continue;
    rows[r] = NI_Parameter{r, d.name, d.addr, d.dtid, d.rows * d.cols, 2, 2 * r, "", 0};
    r++;
  }
  return rows;
}();

inline constexpr std::array<int, 2 *NI_ParamListSize> NI_ParamDimList =
    ni_detail::dim_list<NI_ParamListSize>(ni_detail::kParamDecls);

/* Signal table: one row per member of the block-output record except the
   hidden input buffers, in record order, then a terminator row. */
inline constexpr int NI_SigListSize = ni_detail::count_rows(ni_detail::kSignalDecls);

inline constexpr std::array<NI_Signal, NI_SigListSize + 1> NI_SigList = [] {
  std::array<NI_Signal, NI_SigListSize + 1> rows{};
  int r = 0;
  for (const ni_detail::SignalDecl &d : ni_detail::kSignalDecls) {
    if (d.table == 0) continue;
    rows[r] =
        NI_Signal{r, d.blockname, 0, d.signalname, d.addr, 0, d.dtid, d.rows * d.cols, 2, 2 * r, 0};
    r++;
  }
  rows[r] = NI_Signal{-1, "", -1, "", 0, 0, 0, 0, 0, 0, 0};
  return rows;
}();

inline constexpr std::array<int, 2 *NI_SigListSize> NI_SigDimList =
    ni_detail::dim_list<NI_SigListSize>(ni_detail::kSignalDecls);

/* Lengths of the names the lookups compare against (no strlen per row). */
inline constexpr std::array<int, NI_ParamListSize> NI_ParamNameLength = [] {
  std::array<int, NI_ParamListSize> n{};
  for (int r = 0; r < NI_ParamListSize; r++) n[r] = ni_detail::cstrlen(NI_ParamList[r].paramname);
  return n;
}();

inline constexpr std::array<int, NI_SigListSize> NI_SigBlockNameLength = [] {
  std::array<int, NI_SigListSize> n{};
  for (int r = 0; r < NI_SigListSize; r++) n[r] = ni_detail::cstrlen(NI_SigList[r].blockname);
  return n;
}();

/* Longest block name of the signal table (sizes the ID text). */
inline constexpr int NI_SigMaxBlockNameLen = [] {
  int n = 0;
  for (const NI_Signal &s : NI_SigList)
    n = ni_detail::cstrlen(s.blockname) > n ? ni_detail::cstrlen(s.blockname) : n;
  return n;
}();

/* The external inputs and outputs in the order of the host's vectors: the
   block of each, input (0) or output (1), the task whose sample hit moves
   it, and its member of the block-output record (the exchange area), which
   gives its width. Declared once for the table below, the host interface's
   transfer and the tests. */
struct NI_ExtIoDecl {
  const char *name;
  int type;
  int tid;
  uint32_t addr;
  int width;
};

#define NI_EXT_IO(name, type, tid, member)                       \
  NI_ExtIoDecl {                                                 \
    name, type, tid, (uint32_t)offsetof(BlockIO_Taluvo, member), \
        (int)(sizeof(BlockIO_Taluvo::member) / sizeof(real_T))   \
  }
inline constexpr NI_ExtIoDecl NI_ExtIoDecls[] = {
    NI_EXT_IO("Naviagation Systems/Qualisys 6 DOF/QTM In", 0, 0, QTMIn),
    NI_EXT_IO("HMI/SIT zAI0", 0, 1, SITzAI0),
    NI_EXT_IO("HMI/SIT zAI1", 0, 1, SITzAI1),
    NI_EXT_IO("HMI/SIT zAI2", 0, 1, SITzAI2),
    NI_EXT_IO("Plants/Vimra/Bow Thruster/SIT Out5 BT", 1, 0, Switch2_l),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out1 Servo1", 1, 0, Servo1),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out2 Servo2", 1, 0, Servo2),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out3 Servo3", 1, 0, Servo3),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out4 Servo4", 1, 0, Servo4),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out6 VSPS Port", 1, 0, VSPSPort),
    NI_EXT_IO("Plants/Vimra/Voith Schneider Propeller /SIT Out7 VSPS Starboard", 1, 0,
              VSPSStarboard),
};
#undef NI_EXT_IO

/* Rows of the inputs (type 0) or the outputs (type 1). */
constexpr int NI_ExtCount(int type) {
  int n = 0;
  for (const NI_ExtIoDecl &d : NI_ExtIoDecls) n += d.type == type ? 1 : 0;
  return n;
}

/* Elements of the input (type 0) or output (type 1) vector. */
constexpr int NI_ExtWidth(int type) {
  int n = 0;
  for (const NI_ExtIoDecl &d : NI_ExtIoDecls) n += d.type == type ? d.width : 0;
  return n;
}

/* Data-type id of a block output (that of its signal-table row). */
constexpr int NI_SignalDataType(uint32_t addr) {
  for (const ni_detail::SignalDecl &d : ni_detail::kSignalDecls)
    if (d.addr == addr) return d.dtid;
  return -1;
}

/* External inputs and outputs, each numbered within its kind (a width-n
   row is n x 1), then a terminator row. */
inline constexpr int NI_ExtListSize = (int)std::size(NI_ExtIoDecls);

inline constexpr std::array<NI_ExternalIO, NI_ExtListSize + 1> NI_ExtList = [] {
  std::array<NI_ExternalIO, NI_ExtListSize + 1> rows{};
  int count[2] = {0, 0};
  for (int r = 0; r < NI_ExtListSize; r++) {
    const NI_ExtIoDecl &d = NI_ExtIoDecls[r];
    rows[r] = NI_ExternalIO{count[d.type]++, d.name, d.tid, d.type, d.width, d.width, 1};
  }
  rows[NI_ExtListSize] = NI_ExternalIO{-1, "", 0, 0, 0, 0, 0};
  return rows;
}();

inline constexpr NI_Task NI_TaskList[] = {{0, TALUVO_STEP_SIZE, 0.0, 0}};
inline constexpr int NI_NumTasks = (int)std::size(NI_TaskList);

/* Workspace variables: none. */
inline constexpr int NI_VariablesListSize = 0;

/* Build identity. */
inline constexpr char NI_ModelName[] = "Taluvo";
inline constexpr char NI_CompiledModelName[] = "taluvo";
inline constexpr char NI_CompiledModelVersion[] = TALUVO_VERSION; /* of the revision built */
inline constexpr char NI_BuilderText[] = "10.0.0 SIT RTW Build";

#endif
