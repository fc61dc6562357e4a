/* taluvo.dll as Windows loads it: the 22 host functions by name and by
   ordinal and nothing else, callable, telling the stepping thread from
   others by the kernel's thread identifier; the version resource as
   Windows reads it. Only in the Windows build. */
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ni_tables.h"
#include "scenario.h"

namespace {

// Checks the built library from outside, through the Windows loader and the version API, with no
// link-time binding to it. Each export test loads the library in SetUp, resolves functions with
// GetProcAddress and casts them to signatures declared in the test itself, which the compiler
// cannot compare with the library's own. The stepping test needs a fixed order of calls:
// initialize, look up the parameter, schedule, update, finalize. The resource test reads the
// version block from the file into a buffer, and every pointer it then queries points into that
// buffer.
const char *const kExports[22] = {
    "NIRT_FinalizeModel",       "NIRT_GetBuildInfo",     "NIRT_GetExtIOSpec",
    "NIRT_GetModelSpec",        "NIRT_GetParameter",     "NIRT_GetParameterExpression",
    "NIRT_GetParameterIndices", "NIRT_GetParameterSpec", "NIRT_GetSignalSpec",
    "NIRT_GetTaskSpec",         "NIRT_GetVariableName",  "NIRT_InitializeModel",
    "NIRT_ModelError",          "NIRT_ModelUpdate",      "NIRT_PostOutputs",
    "NIRT_ProbeSignals",        "NIRT_Schedule",         "NIRT_ScheduleTasks",
    "NIRT_SetParameter",        "NIRT_TakeOneStep",      "NIRT_TaskRunTimeInfo",
    "NIRT_TaskTakeOneStep",
};

class Win32Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // null handle.
    dll_ = LoadLibraryA(TALUVO_TEST_LIBRARY);
    ASSERT_NE(dll_, nullptr) << TALUVO_TEST_LIBRARY << ": error " << GetLastError();
  }
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
  }
  HMODULE dll_ = nullptr;
};

TEST_F(Win32Dll, ExportsTheHostFunctionsAtTheirOrdinals) {
  // The table is in ordinal order: index i must have ordinal i + 1, so NIRT_InitializeModel at
  // index 11 is ordinal 12. Inserting or sorting entries differently changes the ordinals that are
  // expected.
  for (int i = 0; i < 22; i++) {
    FARPROC by_name = GetProcAddress(dll_, kExports[i]);
    EXPECT_NE(by_name, nullptr) << kExports[i];
    // Comparing addresses shows that both lookups reach the same function. Two failed lookups
    // would also compare equal, which is why the name is first checked against null.
    EXPECT_EQ((void *)GetProcAddress(dll_, MAKEINTRESOURCEA(i + 1)), (void *)by_name)
        << kExports[i];
  }
  // One past the last ordinal of the table must be empty.
  EXPECT_EQ(GetProcAddress(dll_, MAKEINTRESOURCEA(23)), nullptr);
  /* Global in the embedded build, not exported here. */
  for (const char *name :
       {"NIRT_ScheduleComplete", "NIRT_ComputeNextCycleSampleHits", "SetSITErrorMessage",
        "NIRT_GetValueByDataType", "NIRT_SetValueByDataType", "rt_OneStep", "NI_ProbeOneSignal",
        "MdlOutputs", "Taluvo", "rtNaN"}) {
    EXPECT_EQ(GetProcAddress(dll_, name), nullptr) << name;
  }
}

TEST_F(Win32Dll, AnswersThroughItsExports) {
  typedef int32_t (*ModelSpec)(char *, int32_t *, double *, int32_t *, int32_t *, int32_t *);
  ModelSpec spec = (ModelSpec)(void *)GetProcAddress(dll_, "NIRT_GetModelSpec");
  ASSERT_NE(spec, nullptr);
  char name[16];
  // The length goes in as the capacity of the buffer and comes back as the length of the name. The
  // comparison below holds only if it returns 6, with no terminator counted.
  int32_t len = 16, in = 0, out = 0, tasks = 0;
  double step = 0.0;
  EXPECT_EQ(spec(name, &len, &step, &in, &out, &tasks), 0);
  EXPECT_EQ(std::string(name, (size_t)len), "taluvo");
  EXPECT_EQ(step, 0.1);
  EXPECT_EQ(in, 19);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(tasks, 1);
}

/* The stepping thread, its step open, commits a batch: the commit fails at
   once rather than wait for that very step, and the batch commits after
   the update. */
TEST_F(Win32Dll, CommitOfTheSteppingThreadFailsAtOnceAndAppliesAfterTheUpdate) {
  typedef int32_t (*Initialize)(double, double *, int32_t *, int32_t *, int32_t *);
  typedef int32_t (*Schedule)(const double *, double *, double *, int32_t *);
  typedef int32_t (*NoArgs)(void);
  typedef int32_t (*SetParameter)(int32_t, int32_t, double);
  typedef int32_t (*GetParameter)(int32_t, int32_t, double *);
  typedef int32_t (*ParameterSpec)(int32_t *, char *, int32_t *, char *, int32_t *, int32_t *,
                                   int32_t *, int32_t *);
  auto fn = [this](const char *name) { return (void *)GetProcAddress(dll_, name); };
  Initialize init = (Initialize)fn("NIRT_InitializeModel");
  Schedule schedule = (Schedule)fn("NIRT_Schedule");
  NoArgs update = (NoArgs)fn("NIRT_ModelUpdate");
  NoArgs finalize = (NoArgs)fn("NIRT_FinalizeModel");
  SetParameter set = (SetParameter)fn("NIRT_SetParameter");
  GetParameter get = (GetParameter)fn("NIRT_GetParameter");
  ParameterSpec spec = (ParameterSpec)fn("NIRT_GetParameterSpec");
  // Stops before any unresolved pointer can be called.
  ASSERT_TRUE(init && schedule && update && finalize && set && get && spec);

  taluvo_test::TempDir dir; /* the logs of this run */
  ASSERT_EQ(init(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  char path[] = "taluvo/Control Systems/Control Mode/Value";
  // With -1 as the index, the parameter is looked up by its path and its index is written back to
  // mode. The length passed in is 42, terminator included.
  int32_t mode = -1, len = (int32_t)sizeof path;
  ASSERT_EQ(spec(&mode, path, &len, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // One value for each of the 19 inputs that NIRT_GetModelSpec reports.
  const std::vector<double> in(19, 0.0);
  // Opens the step on this thread; it stays open until the update below.
  ASSERT_EQ(schedule(in.data(), nullptr, nullptr, nullptr), 0);
  // This only stages the value: the get that follows still reads 4.0.
  EXPECT_EQ(set(mode, 0, 3.0), 0);
  // Index -1 commits the staged batch. The result 1 is the immediate refusal while the step is
  // open, and the batch is kept.
  EXPECT_EQ(set(-1, 0, 0.0), 1);
  double v = 0.0;
  EXPECT_EQ(get(mode, 0, &v), 0);
  EXPECT_EQ(v, 4.0);
  EXPECT_EQ(update(), 0);
  // The step is closed now, so the same commit returns 0 and the next get reads 3.0.
  EXPECT_EQ(set(-1, 0, 0.0), 0);
  EXPECT_EQ(get(mode, 0, &v), 0);
  EXPECT_EQ(v, 3.0);
  EXPECT_EQ(finalize(), 0);
}

/* A string of the resource's first translation ("" when absent). */
std::string version_string(const std::vector<char> &info, const char *key) {
  struct Translation {
    WORD language, codepage;
  } *tr = nullptr;
  UINT size = 0;
  // The size check keeps a block shorter than one entry from being read. Further translations, if
  // present, are ignored.
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void **)&tr, &size) ||
      size < sizeof *tr) {
    return "";
  }
  char path[96];
  // Both halves are padded to four hex digits, as the block names require: language 0x0409 with
  // code page 0x04b0 gives 040904b0.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", tr->language, tr->codepage,
                key);
  char *text = nullptr;
  // The text lies inside info, so it is copied into the returned string.
  if (!VerQueryValueA(info.data(), path, (void **)&text, &size) || size == 0) return "";
  return std::string(text);
}

TEST(Win32Resource, VersionOfTheDll) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(TALUVO_TEST_LIBRARY, &handle);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(TALUVO_TEST_LIBRARY, 0, size, info.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &len));
  ASSERT_GE(len, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  /* The version the build reports in its banner, major.minor. */
  unsigned major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(NI_CompiledModelVersion, "%u.%u", &major, &minor), 2);
  // MAKELONG takes the low word first, so the major number lands in the high word: a version 1.30
  // would give 0x0001001E.
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, (DWORD)MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);

  // The fixed fields cover only major and minor; here the whole version string must match, with
  // anything that follows them.
  EXPECT_EQ(version_string(info, "FileVersion"), NI_CompiledModelVersion);
  EXPECT_EQ(version_string(info, "ProductVersion"), NI_CompiledModelVersion);
  EXPECT_EQ(version_string(info, "ProductName"), "Taluvo");
  EXPECT_EQ(version_string(info, "OriginalFilename"), "taluvo.dll");
  // A fixed literal, so the resource must not take its text from the time of the current build.
  EXPECT_EQ(version_string(info, "Comments"), "Built on Wed Apr 17 14:27:55 2013 with SIT 2010");
}

}  // namespace

#endif
