/*
 * What the co-simulation unit Taluvo.fmu declares of itself, shared by the
 * unit and the program that writes its model description: the identity,
 * the log categories, the sample period, and the variables in the order of
 * the description, derived from the host tables (ni_tables.h, expanded
 * from the record declarations):
 *   the host's inputs, then its outputs, element by element, named as the
 *     external I/O table names them;
 *   every element of every parameter of the parameter table, named by its
 *     path without the model root (as the host's --set takes it);
 *   every element of every signal of the signal table, named by its ID
 *     without the model root (BLOCKPATH:PORT);
 *   the directory of the five logs.
 * An element of a vector is named NAME[i], of a matrix NAME[row,column],
 * counted from 1; a matrix's elements follow row by row. A variable's value
 * reference is its position in this list (its index in the description is
 * one more).
 */
#ifndef TALUVO_FMU_DESCRIPTION_H
#define TALUVO_FMU_DESCRIPTION_H

#include <array>
#include <cstdint>
#include <string>

#include "ni_tables.h"

namespace taluvo_fmu {

/* The model's name, which is also the unit's identifier: the library is
   binaries/<platform>/Taluvo.so or .dll. */
inline constexpr const char *kModelIdentifier = NI_ModelName;

/* The sample period: one model step per 0.1 s of the importer's time. */
inline constexpr double kSamplePeriod = NI_TaskList[0].tstep;

/* The log categories of the unit's messages: every message it sends
   reports an error or a question it cannot answer. */
struct LogCategory {
  const char *name;
  const char *description;
};
inline constexpr LogCategory kLogCategories[] = {
    {"logStatusDiscard", "A status query the unit cannot answer (reported with fmi2Discard)"},
    {"logStatusError", "A refused call or a model error (reported with fmi2Error)"},
    {"logAll", "Every message"},
};
inline constexpr const char *kCategoryDiscard = kLogCategories[0].name;
inline constexpr const char *kCategoryError = kLogCategories[1].name;

/* The block paths of the tables start with the model root. */
inline constexpr char kModelRoot[] = "taluvo/";
inline constexpr std::size_t kModelRootLength = sizeof kModelRoot - 1;

/* Start values: the host's inputs are 0 until the importer sets them (the
   host program's default inputs); the logs go into the importer's working
   directory unless a directory is named. */
inline constexpr double kInputStart = 0.0;
inline constexpr const char *kLogDirectoryName = "logDirectory";
inline constexpr const char *kLogDirectoryStart = "";
inline constexpr const char *kLogDirectoryDescription =
    "Directory of the five logs, entered when the model is initialised; empty: the working "
    "directory of the importing process";

enum class Kind : uint8_t { kInput, kOutput, kParameter, kLocal, kLogDirectory };

/* The causality and variability of each kind of variable: the host's
   inputs and outputs and its signals change at the samples, its parameters
   between any two of them; the log directory is fixed for a run. */
struct Roles {
  const char *causality;
  const char *variability;
};

constexpr Roles roles_of(Kind kind) {
  switch (kind) {
    case Kind::kInput: return Roles{"input", "discrete"};
    case Kind::kOutput: return Roles{"output", "discrete"};
    case Kind::kParameter: return Roles{"parameter", "tunable"};
    case Kind::kLocal: return Roles{"local", "discrete"};
    case Kind::kLogDirectory: return Roles{"parameter", "fixed"};
  }
  return Roles{"", ""};
}

struct Variable {
  Kind kind;
  int16_t row;     /* external I/O row, parameter row or signal row */
  int16_t element; /* element of the row in storage order (column-major) */
  int16_t slot;    /* position in the host's input or output vector */
};

/* Rows and columns of a table row. */
struct Dims {
  int rows;
  int cols;
};

constexpr Dims dims_of(Kind kind, int row) {
  switch (kind) {
    case Kind::kInput:
    case Kind::kOutput: return Dims{NI_ExtList[row].dimX, NI_ExtList[row].dimY};
    case Kind::kParameter: return Dims{NI_ParamDimList[2 * row], NI_ParamDimList[2 * row + 1]};
    case Kind::kLocal: return Dims{NI_SigDimList[2 * row], NI_SigDimList[2 * row + 1]};
    default: return Dims{1, 1};
  }
}

namespace detail {

constexpr int parameter_elements() {
  int n = 0;
  for (const NI_Parameter &p : NI_ParamList) n += p.width;
  return n;
}

constexpr int signal_elements() {
  int n = 0;
  for (int r = 0; r < NI_SigListSize; r++) n += NI_SigList[r].width;
  return n;
}

}  // namespace detail

inline constexpr int kNumInputs = NI_ExtWidth(0);
inline constexpr int kNumOutputs = NI_ExtWidth(1);
inline constexpr int kNumParameters = detail::parameter_elements();
inline constexpr int kNumLocals = detail::signal_elements();

inline constexpr int kFirstInput = 0;
inline constexpr int kFirstOutput = kFirstInput + kNumInputs;
inline constexpr int kFirstParameter = kFirstOutput + kNumOutputs;
inline constexpr int kFirstLocal = kFirstParameter + kNumParameters;
inline constexpr int kLogDirectory = kFirstLocal + kNumLocals;
inline constexpr int kNumVariables = kLogDirectory + 1;

/* Every variable, in the order of the description. */
inline constexpr std::array<Variable, kNumVariables> kVariables = [] {
  std::array<Variable, kNumVariables> v{};
  int n = 0;
  /* The elements of one row, a matrix row by row. */
  auto add_row = [&](Kind kind, int row, int *slot) {
    const Dims d = dims_of(kind, row);
    for (int i = 0; i < d.rows; i++) {
      for (int j = 0; j < d.cols; j++) {
        v[n++] = Variable{kind, (int16_t)row, (int16_t)(i + d.rows * j),
                          (int16_t)(slot != nullptr ? (*slot)++ : -1)};
      }
    }
  };
  for (int type = 0; type < 2; type++) {
    int slot = 0;
    for (int r = 0; r < NI_ExtListSize; r++) {
      if (NI_ExtList[r].type == type) add_row(type == 0 ? Kind::kInput : Kind::kOutput, r, &slot);
    }
  }
  for (int r = 0; r < NI_ParamListSize; r++) add_row(Kind::kParameter, r, nullptr);
  for (int r = 0; r < NI_SigListSize; r++) add_row(Kind::kLocal, r, nullptr);
  v[n++] = Variable{Kind::kLogDirectory, -1, 0, -1};
  return v;
}();

static_assert(kVariables[kFirstOutput].kind == Kind::kOutput &&
                  kVariables[kFirstParameter].kind == Kind::kParameter &&
                  kVariables[kFirstLocal].kind == Kind::kLocal,
              "the variables come in the order of the description");
static_assert(kNumVariables < 32768, "rows and elements fit the variable record");

/* The subscript of an element ("" for a scalar). */
inline std::string subscript(const Dims &d, int element) {
  if (d.rows * d.cols == 1) return "";
  if (d.rows == 1 || d.cols == 1) return "[" + std::to_string(element + 1) + "]";
  return "[" + std::to_string(element % d.rows + 1) + "," + std::to_string(element / d.rows + 1) +
         "]";
}

/* A table text without the model root. */
inline std::string without_root(const char *path) {
  const std::string p = path;
  return p.compare(0, kModelRootLength, kModelRoot) == 0 ? p.substr(kModelRootLength) : p;
}

/* The name of a variable in the description. */
inline std::string name_of(const Variable &v) {
  std::string base;
  switch (v.kind) {
    case Kind::kInput:
    case Kind::kOutput: base = NI_ExtList[v.row].name; break;
    case Kind::kParameter: base = without_root(NI_ParamList[v.row].paramname); break;
    case Kind::kLocal:
      base = without_root(NI_SigList[v.row].blockname) + ":" +
             std::to_string(NI_SigList[v.row].portno + 1);
      break;
    case Kind::kLogDirectory: return kLogDirectoryName;
  }
  return base + subscript(dims_of(v.kind, v.row), v.element);
}

}  // namespace taluvo_fmu

#endif
