/* The test suite's importer of Taluvo.fmu: the unit's library loaded as an
   importer loads it (every function looked up by its name), the messages
   its logger receives, and the variables of its description by name.

   Natively the archive is unpacked with the zip library and the
   description read with the XML parser (fmu_archive.h); the Windows build,
   which has neither, drives the library the build made with the GUID the
   build gave it and the unit's own list of variables. */
#ifndef TALUVO_TEST_FMU_IMPORT_H
#define TALUVO_TEST_FMU_IMPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fmi2.h"

namespace fmu_test {

/* clang-format off */
#define FMU_TEST_FUNCTIONS(X)     \
  X(fmi2GetTypesPlatform)         \
  X(fmi2GetVersion)               \
  X(fmi2SetDebugLogging)          \
  X(fmi2Instantiate)              \
  X(fmi2FreeInstance)             \
  X(fmi2SetupExperiment)          \
  X(fmi2EnterInitializationMode)  \
  X(fmi2ExitInitializationMode)   \
  X(fmi2Terminate)                \
  X(fmi2Reset)                    \
  X(fmi2GetReal)                  \
  X(fmi2GetInteger)               \
  X(fmi2GetBoolean)               \
  X(fmi2GetString)                \
  X(fmi2SetReal)                  \
  X(fmi2SetInteger)               \
  X(fmi2SetBoolean)               \
  X(fmi2SetString)                \
  X(fmi2GetFMUstate)              \
  X(fmi2SetFMUstate)              \
  X(fmi2FreeFMUstate)             \
  X(fmi2SerializedFMUstateSize)   \
  X(fmi2SerializeFMUstate)        \
  X(fmi2DeSerializeFMUstate)      \
  X(fmi2GetDirectionalDerivative) \
  X(fmi2SetRealInputDerivatives)  \
  X(fmi2GetRealOutputDerivatives) \
  X(fmi2DoStep)                   \
  X(fmi2CancelStep)               \
  X(fmi2GetStatus)                \
  X(fmi2GetRealStatus)            \
  X(fmi2GetIntegerStatus)         \
  X(fmi2GetBooleanStatus)         \
  X(fmi2GetStringStatus)
/* clang-format on */

/* The 34 functions of a co-simulation unit. */
struct Fmi2 {
#define FMU_TEST_MEMBER(name) decltype(&::name) name = nullptr;
  FMU_TEST_FUNCTIONS(FMU_TEST_MEMBER)
#undef FMU_TEST_MEMBER
};

/* The unit's library, loaded from a path; every function looked up by its
   plain C name. */
class Library {
 public:
  explicit Library(const std::string &path);
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  /* "" when loaded with all 34 functions; else what went wrong. */
  const std::string &error() const { return error_; }
  const Fmi2 &fmi() const { return fmi_; }
  /* The address of an exported name (null when it is not exported). */
  void *symbol(const char *name) const;

 private:
  void *handle_ = nullptr;
  Fmi2 fmi_;
  std::string error_;
};

/* A message the unit's logger received, formatted as a logger formats it. */
struct Message {
  fmi2ComponentEnvironment environment = nullptr;
  const char *instance_pointer = nullptr;
  std::string instance;
  fmi2Status status = fmi2OK;
  std::string category;
  std::string format;
  std::string text;
};

/* The component environment of the importer's callbacks: the messages in
   the order received. */
struct Logbook {
  std::vector<Message> messages;
  /* The messages received since the last call. */
  std::vector<Message> take();
  /* The text of the last message ("" when none). */
  std::string last() const { return messages.empty() ? "" : messages.back().text; }
};

/* The importer's logger: records into the Logbook its environment points
   at. */
extern "C" void record_message(fmi2ComponentEnvironment environment, fmi2String instance,
                               fmi2Status status, fmi2String category, fmi2String message, ...);

/* Callbacks with the recording logger and `book` as environment. */
fmi2CallbackFunctions callbacks(Logbook *book);

/* A variable of the description. */
struct ScalarVariable {
  std::string name;
  fmi2ValueReference vr = 0;
  std::string causality;   /* as written, or "local" */
  std::string variability; /* as written, or "continuous" */
  std::string type;        /* Real, Integer, Boolean, String, Enumeration */
  bool has_start = false;
  std::string start;
};

/* What an importer takes from the description to drive the unit. */
struct Description {
  std::string guid;
  std::string model_identifier;
  std::vector<ScalarVariable> variables; /* in the order of the description */
  std::map<std::string, size_t> by_name;
  std::vector<std::string> categories;

  const ScalarVariable &at(const std::string &name) const;
  fmi2ValueReference vr(const std::string &name) const { return at(name).vr; }
  /* The value references of the variables of a causality, in order. */
  std::vector<fmi2ValueReference> of_causality(const std::string &causality) const;
};

/* The unit as the test drives it: its library and its description. */
struct Unit {
  std::string library_path;
  Description description;
};

/* The unit of this build, ready in `dir` (natively unpacked there from the
   archive): the library path and the description. Fails the calling test
   when it cannot be had. */
Unit unit_of_this_build(const std::string &dir);

/* Path of a file in the working directory as the unit's library sees it
   (the Windows build runs under Wine, whose drive of the Unix root is Z:). */
std::string native_path(const std::string &path);

}  // namespace fmu_test

#endif
