/* Taluvo.fmu through the test suite's own importer (support/fmu_import.h).

   Natively the archive is unpacked with the zip library and its
   description read with the XML parser, both checked against what
   importers and compliance checkers reject; the unit's library is loaded from
   the unpacked archive and driven through its functions: its refusals, its
   life cycle, and runs compared with the host program's runs on the same
   inputs (the five logs byte for byte, the outputs and signals of every
   step). The Windows build drives the DLL it made under Wine (the life
   cycle and the refusals); its archive is read natively
   (cross.fmu.read_natively). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fmu_import.h"
#include "scenario.h"
#include "to_file_read.h"

#if !defined(TALUVO_TEST_CROSS)
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/xmlstring.h>
#include <zip.h>

#include "fmu_archive.h"
#include "ni_modelframe.h"
#endif

namespace {

using fmu_test::Description;
using fmu_test::Library;
using fmu_test::Logbook;
using fmu_test::Message;
using fmu_test::ScalarVariable;
using taluvo_test::kLogs;

namespace fs = std::filesystem;

/* The C interface as the standard defines it. */
static_assert(fmi2OK == 0 && fmi2Warning == 1 && fmi2Discard == 2 && fmi2Error == 3 &&
              fmi2Fatal == 4 && fmi2Pending == 5);
static_assert(fmi2ModelExchange == 0 && fmi2CoSimulation == 1);
static_assert(fmi2DoStepStatus == 0 && fmi2PendingStatus == 1 && fmi2LastSuccessfulTime == 2 &&
              fmi2Terminated == 3);
static_assert(sizeof(fmi2Boolean) == sizeof(int) && sizeof(fmi2Real) == 8 &&
              sizeof(fmi2ValueReference) == sizeof(unsigned int));
static_assert(offsetof(fmi2CallbackFunctions, logger) == 0 &&
              offsetof(fmi2CallbackFunctions, componentEnvironment) == 4 * sizeof(void *) &&
              sizeof(fmi2CallbackFunctions) == 5 * sizeof(void *));

/* The names an importer looks up: the 25 common and 9 co-simulation
   functions. */
const char *const kFunctions[] = {"fmi2GetTypesPlatform",
                                  "fmi2GetVersion",
                                  "fmi2SetDebugLogging",
                                  "fmi2Instantiate",
                                  "fmi2FreeInstance",
                                  "fmi2SetupExperiment",
                                  "fmi2EnterInitializationMode",
                                  "fmi2ExitInitializationMode",
                                  "fmi2Terminate",
                                  "fmi2Reset",
                                  "fmi2GetReal",
                                  "fmi2GetInteger",
                                  "fmi2GetBoolean",
                                  "fmi2GetString",
                                  "fmi2SetReal",
                                  "fmi2SetInteger",
                                  "fmi2SetBoolean",
                                  "fmi2SetString",
                                  "fmi2GetFMUstate",
                                  "fmi2SetFMUstate",
                                  "fmi2FreeFMUstate",
                                  "fmi2SerializedFMUstateSize",
                                  "fmi2SerializeFMUstate",
                                  "fmi2DeSerializeFMUstate",
                                  "fmi2GetDirectionalDerivative",
                                  "fmi2SetRealInputDerivatives",
                                  "fmi2GetRealOutputDerivatives",
                                  "fmi2DoStep",
                                  "fmi2CancelStep",
                                  "fmi2GetStatus",
                                  "fmi2GetRealStatus",
                                  "fmi2GetIntegerStatus",
                                  "fmi2GetBooleanStatus",
                                  "fmi2GetStringStatus"};
static_assert(std::size(kFunctions) == 34);

constexpr double kStep = 0.1;
constexpr int kSteps = 600; /* one minute, the default experiment */

const char kControlMode[] = "Control Systems/Control Mode/Value";
const char kEnableVimra[] = "Plants/Enable Vimra/Value";
const char kLogDirectory[] = "logDirectory";
/* A matrix element: row 2, column 3 of the path controller's 3x3 gain. */
const char kGainElement[] =
    "Control Systems/Maneuvering controller/Path controller/tau_s/M_s1/Gain[2,3]";
const char kControlSwitch1[] = "Control Systems/Control Switch:1[1]";

/* The block outputs behind the host's seven outputs, in their order. */
const char *const kOutputSources[] = {"Plants/Vimra/Bow Thruster/Saturation Dynamic/Switch2:1",
                                      "Plants/Vimra/Voith Schneider Propeller /Servo1:1",
                                      "Plants/Vimra/Voith Schneider Propeller /Servo2:1",
                                      "Plants/Vimra/Voith Schneider Propeller /Servo3:1",
                                      "Plants/Vimra/Voith Schneider Propeller /Servo4:1",
                                      "Plants/Vimra/Voith Schneider Propeller /VSPS Port:1",
                                      "Plants/Vimra/Voith Schneider Propeller /VSPS Starboard:1"};

/* Signals compared step by step besides the outputs' sources: the control
   switch's seven channels and the simulated vessel's pose. */
const char *const kProbedSignals[] = {"Control Systems/Control Switch:1",
                                      "Plants/Linear Simulator/eta_surge_hil:1",
                                      "Plants/Linear Simulator/eta_yaw_hil:1"};

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* A name that the unit's description declares a log category. */
bool declared(const Description &d, const std::string &category) {
  for (const std::string &c : d.categories) {
    if (c == category) return true;
  }
  return false;
}

/* A formatted message as it reads once the logger's escapes are resolved:
   "##" is one '#', and no single '#' (a variable escape) may remain. */
bool unescape(const std::string &text, std::string *out) {
  out->clear();
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '#') {
      if (i + 1 >= text.size() || text[i + 1] != '#') return false;
      i++;
    }
    *out += text[i];
  }
  return true;
}

/* The fixture: the unit of this build loaded from its archive, unpacked
   into the test's own directory, with the recording logger. */
class FmuTest : public taluvo_test::ScenarioTest {
 protected:
  void SetUp() override {
    unit_ = fmu_test::unit_of_this_build(dir_.path() + "/unpacked");
    if (HasFailure()) return;
    lib_ = std::make_unique<Library>(unit_.library_path);
    ASSERT_EQ(lib_->error(), "");
    f_ = &lib_->fmi();
    callbacks_ = fmu_test::callbacks(&book_);
  }

  void TearDown() override {
    if (f_ != nullptr && c_ != nullptr) f_->fmi2FreeInstance(c_);
    c_ = nullptr;
  }

  const Description &d() const { return unit_.description; }
  fmi2ValueReference vr(const std::string &name) const { return d().vr(name); }

  fmi2Component instantiate(const char *name = "unit under test") {
    return f_->fmi2Instantiate(name, fmi2CoSimulation, d().guid.c_str(), "", &callbacks_, fmi2False,
                               fmi2False);
  }

  /* Instantiates and enters the run: the settings as start values, the
     log directory if given, then the initialisation. */
  void start(const std::vector<std::pair<std::string, double>> &settings = {},
             const std::string &log_directory = "") {
    c_ = instantiate();
    ASSERT_NE(c_, nullptr) << book_.last();
    ASSERT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    for (const auto &[name, value] : settings) ASSERT_EQ(set(name, value), fmi2OK) << name;
    if (!log_directory.empty()) {
      const fmi2ValueReference r = vr(kLogDirectory);
      const fmi2String text = log_directory.c_str();
      ASSERT_EQ(f_->fmi2SetString(c_, &r, 1, &text), fmi2OK) << book_.last();
    }
    ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK) << book_.last();
    ASSERT_EQ(f_->fmi2ExitInitializationMode(c_), fmi2OK) << book_.last();
  }

  fmi2Status set(const std::string &name, double value) {
    const fmi2ValueReference r = vr(name);
    return f_->fmi2SetReal(c_, &r, 1, &value);
  }

  double get(const std::string &name) {
    const fmi2ValueReference r = vr(name);
    double v = std::nan("");
    EXPECT_EQ(f_->fmi2GetReal(c_, &r, 1, &v), fmi2OK) << name << ": " << book_.last();
    return v;
  }

  std::vector<double> get_all(const std::vector<fmi2ValueReference> &vrs) {
    std::vector<double> v(vrs.size(), std::nan(""));
    EXPECT_EQ(f_->fmi2GetReal(c_, vrs.data(), vrs.size(), v.data()), fmi2OK) << book_.last();
    return v;
  }

  void set_inputs(const std::vector<double> &row) {
    const std::vector<fmi2ValueReference> in = d().of_causality("input");
    ASSERT_EQ(in.size(), row.size());
    ASSERT_EQ(f_->fmi2SetReal(c_, in.data(), in.size(), row.data()), fmi2OK) << book_.last();
  }

  /* A refused call: fmi2Error and exactly one message, an error in a
     declared category whose text holds `part`. */
  void expect_refused(fmi2Status status, const std::string &part) {
    EXPECT_EQ(status, fmi2Error);
    const std::vector<Message> m = book_.take();
    ASSERT_EQ(m.size(), 1u) << "messages for a refusal of \"" << part << "\"";
    EXPECT_EQ(m[0].status, fmi2Error);
    EXPECT_TRUE(declared(d(), m[0].category)) << m[0].category;
    EXPECT_TRUE(contains(m[0].text, part)) << m[0].text;
  }

  fmu_test::Unit unit_;
  std::unique_ptr<Library> lib_;
  const fmu_test::Fmi2 *f_ = nullptr;
  Logbook book_;
  fmi2CallbackFunctions callbacks_{};
  fmi2Component c_ = nullptr;
};

/* ======================================================================
   The library and its functions (exports, identity, calls that
   must be accepted, calls that must not crash).
   ====================================================================== */

TEST_F(FmuTest, EveryFunctionIsExportedByItsCName) {
  for (const char *name : kFunctions) EXPECT_NE(lib_->symbol(name), nullptr) << name;
  EXPECT_STREQ(f_->fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(f_->fmi2GetVersion(), "2.0");
  /* the host interface compiled into the unit is not exported */
  for (const char *name :
       {"NIRT_InitializeModel", "NIRT_Schedule", "NIRT_SetParameter", "MdlOutputs"}) {
    EXPECT_EQ(lib_->symbol(name), nullptr) << name;
  }
}

/* The GUID of the description, exactly: braces, case and blanks count. */
TEST_F(FmuTest, InstantiationRefusals) {
  std::string upper = d().guid;
  for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
  const std::string bare = d().guid.substr(1, d().guid.size() - 2);
  struct Case {
    const char *what;
    const char *name;
    int type;
    std::string guid;
    const char *part;
  };
  const Case cases[] = {
      {"upper-case GUID", "unit", fmi2CoSimulation, upper, "is not this unit's"},
      {"GUID without braces", "unit", fmi2CoSimulation, bare, "is not this unit's"},
      {"GUID with a blank", "unit", fmi2CoSimulation, " " + d().guid, "is not this unit's"},
      {"another GUID", "unit", fmi2CoSimulation, "{00000000-0000-0000-0000-000000000000}",
       "is not this unit's"},
      {"model exchange", "unit", fmi2ModelExchange, d().guid, "no model exchange"},
      {"no such type", "unit", 7, d().guid, "unknown FMU type 7"},
      {"empty instance name", "", fmi2CoSimulation, d().guid, "instance name is missing"},
      {"blank instance name", "  ", fmi2CoSimulation, d().guid, "instance name is missing"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(f_->fmi2Instantiate(k.name, (fmi2Type)k.type, k.guid.c_str(), "", &callbacks_,
                                  fmi2False, fmi2False),
              nullptr);
    const std::vector<Message> m = book_.take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].status, fmi2Error);
    EXPECT_EQ(m[0].environment, &book_);
    EXPECT_TRUE(declared(d(), m[0].category)) << m[0].category;
    EXPECT_TRUE(contains(m[0].text, k.part)) << m[0].text;
  }
  EXPECT_EQ(f_->fmi2Instantiate("unit", fmi2CoSimulation, nullptr, "", &callbacks_, 0, 0), nullptr);
  EXPECT_EQ(book_.take().size(), 1u);
  EXPECT_EQ(f_->fmi2Instantiate(nullptr, fmi2CoSimulation, d().guid.c_str(), "", &callbacks_, 0, 0),
            nullptr);
  EXPECT_EQ(book_.take().size(), 1u);
  /* no callbacks: nothing to report to */
  EXPECT_EQ(f_->fmi2Instantiate("unit", fmi2CoSimulation, d().guid.c_str(), "", nullptr, 0, 0),
            nullptr);
  /* and the right GUID is accepted */
  c_ = instantiate();
  EXPECT_NE(c_, nullptr) << book_.last();
}

/* The model is one instance per process. */
TEST_F(FmuTest, OneInstancePerProcess) {
  c_ = instantiate("first");
  ASSERT_NE(c_, nullptr);
  Logbook other;
  fmi2CallbackFunctions other_callbacks = fmu_test::callbacks(&other);
  EXPECT_EQ(f_->fmi2Instantiate("second", fmi2CoSimulation, d().guid.c_str(), "", &other_callbacks,
                                fmi2False, fmi2False),
            nullptr);
  ASSERT_EQ(other.messages.size(), 1u);
  EXPECT_EQ(other.messages[0].instance, "second");
  EXPECT_EQ(other.messages[0].status, fmi2Error);
  EXPECT_TRUE(contains(other.messages[0].text, "one instance per process"));
  EXPECT_TRUE(book_.messages.empty());
  /* once freed, the unit is instantiated again */
  f_->fmi2FreeInstance(c_);
  c_ = instantiate("third");
  EXPECT_NE(c_, nullptr);
}

/* The callbacks and the instance name are copied: the importer's struct
   and text may go once fmi2Instantiate returns. */
TEST_F(FmuTest, CopiesTheCallbacksAndTheInstanceName) {
  auto functions = std::make_unique<fmi2CallbackFunctions>(callbacks_);
  auto name = std::make_unique<char[]>(32);
  std::strcpy(name.get(), "pilot #1 at 100%");
  const char *name_pointer = name.get();
  c_ = f_->fmi2Instantiate(name.get(), fmi2CoSimulation, d().guid.c_str(), nullptr, functions.get(),
                           fmi2True, fmi2True);
  ASSERT_NE(c_, nullptr);
  std::memset(name.get(), 'x', 31);
  functions.reset();
  name.reset();
  EXPECT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 1.0, fmi2False, 0.0), fmi2Error);
  ASSERT_EQ(book_.messages.size(), 1u);
  const Message &m = book_.messages[0];
  EXPECT_EQ(m.environment, &book_);
  EXPECT_EQ(m.instance, "pilot #1 at 100%");
  EXPECT_NE(m.instance_pointer, name_pointer);
}

/* Messages are printf formats with '#' escaped: a log directory named with
   both '#' and '%' comes through as it is. */
TEST_F(FmuTest, MessagesEscapeTheLoggersSpecialCharacters) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  const fmi2ValueReference r = vr(kLogDirectory);
  const fmi2String dir = "no#such%sdir";
  ASSERT_EQ(f_->fmi2SetString(c_, &r, 1, &dir), fmi2OK);
  EXPECT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2Error);
  ASSERT_EQ(book_.messages.size(), 1u);
  std::string text;
  ASSERT_TRUE(unescape(book_.messages[0].text, &text)) << book_.messages[0].text;
  EXPECT_TRUE(contains(text, "cannot enter the log directory \"no#such%sdir\"")) << text;
  /* the state is unchanged: with a directory that exists the run starts */
  book_.take();
  const fmi2String here = ".";
  ASSERT_EQ(f_->fmi2SetString(c_, &r, 1, &here), fmi2OK);
  EXPECT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK) << book_.last();
}

/* What importers pass and the unit must take: every resource location, no
   stop time, a null component to free, start values before the
   initialisation, a null logger. */
TEST_F(FmuTest, AcceptsWhatImportersPass) {
  for (const char *location :
       {(const char *)nullptr, "", "file:///tmp/x/resources", "file:/tmp/x/resources",
        "file://localhost/tmp/x/resources/", "file:///C:/temp/My%20FMU/resources"}) {
    SCOPED_TRACE(location != nullptr ? location : "(null)");
    fmi2Component c = f_->fmi2Instantiate("unit", fmi2CoSimulation, d().guid.c_str(), location,
                                          &callbacks_, fmi2False, fmi2False);
    EXPECT_NE(c, nullptr) << book_.last();
    f_->fmi2FreeInstance(c);
  }
  f_->fmi2FreeInstance(nullptr);

  /* a null logger: the refusals still come back as fmi2Error */
  fmi2CallbackFunctions silent{};
  c_ = f_->fmi2Instantiate("silent", fmi2CoSimulation, d().guid.c_str(), "", &silent, 0, 0);
  ASSERT_NE(c_, nullptr);
  EXPECT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 2.0, fmi2False, 0.0), fmi2Error);
  const fmi2ValueReference unknown = 1u << 30;
  double v = 0.0;
  EXPECT_EQ(f_->fmi2GetReal(c_, &unknown, 1, &v), fmi2Error);
  f_->fmi2FreeInstance(c_);
  c_ = nullptr;

  /* start values set between instantiation and initialisation take effect */
  start({{kControlMode, 3.0}, {kGainElement, 5.0}});
  EXPECT_EQ(get(kControlMode), 3.0);
  EXPECT_EQ(get(kGainElement), 5.0);
  EXPECT_TRUE(book_.messages.empty()) << book_.last();
}

/* Every function, given a null component or null arrays, answers fmi2Error
   (fmi2FreeInstance nothing) and nothing escapes it. */
TEST_F(FmuTest, NullArgumentsAreRefusedWithoutACrash) {
  const fmi2ValueReference r = 0;
  double real = 0.0;
  int integer = 0;
  fmi2String text = nullptr;
  fmi2Status status = fmi2OK;
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  for (fmi2Component c : {(fmi2Component) nullptr, (fmi2Component)&book_}) {
    EXPECT_EQ(f_->fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2Error);
    EXPECT_EQ(f_->fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2Error);
    EXPECT_EQ(f_->fmi2EnterInitializationMode(c), fmi2Error);
    EXPECT_EQ(f_->fmi2ExitInitializationMode(c), fmi2Error);
    EXPECT_EQ(f_->fmi2Terminate(c), fmi2Error);
    EXPECT_EQ(f_->fmi2Reset(c), fmi2Error);
    EXPECT_EQ(f_->fmi2GetReal(c, &r, 1, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2SetReal(c, &r, 1, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2GetInteger(c, &r, 1, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2SetInteger(c, &r, 1, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2GetBoolean(c, &r, 1, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2SetBoolean(c, &r, 1, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2GetString(c, &r, 1, &text), fmi2Error);
    EXPECT_EQ(f_->fmi2SetString(c, &r, 1, &text), fmi2Error);
    EXPECT_EQ(f_->fmi2GetFMUstate(c, &state), fmi2Error);
    EXPECT_EQ(f_->fmi2SetFMUstate(c, state), fmi2Error);
    EXPECT_EQ(f_->fmi2FreeFMUstate(c, &state), fmi2Error);
    EXPECT_EQ(f_->fmi2SerializedFMUstateSize(c, state, &size), fmi2Error);
    EXPECT_EQ(f_->fmi2SerializeFMUstate(c, state, nullptr, 0), fmi2Error);
    EXPECT_EQ(f_->fmi2DeSerializeFMUstate(c, nullptr, 0, &state), fmi2Error);
    EXPECT_EQ(f_->fmi2GetDirectionalDerivative(c, &r, 1, &r, 1, &real, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2SetRealInputDerivatives(c, &r, 1, &integer, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2GetRealOutputDerivatives(c, &r, 1, &integer, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2Error);
    EXPECT_EQ(f_->fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(f_->fmi2GetStatus(c, fmi2DoStepStatus, &status), fmi2Error);
    EXPECT_EQ(f_->fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real), fmi2Error);
    EXPECT_EQ(f_->fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2GetBooleanStatus(c, fmi2Terminated, &integer), fmi2Error);
    EXPECT_EQ(f_->fmi2GetStringStatus(c, fmi2PendingStatus, &text), fmi2Error);
    f_->fmi2FreeInstance(c); /* a foreign pointer is no instance of the unit */
  }
  EXPECT_TRUE(book_.messages.empty()); /* no instance, no logger */

  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  expect_refused(f_->fmi2GetReal(c_, nullptr, 1, &real), "null array");
  expect_refused(f_->fmi2GetReal(c_, &r, 1, nullptr), "null array");
  expect_refused(f_->fmi2SetReal(c_, nullptr, 1, &real), "null array");
  expect_refused(f_->fmi2SetString(c_, &r, 1, nullptr), "null array");
  const fmi2ValueReference logdir = vr(kLogDirectory);
  expect_refused(f_->fmi2SetString(c_, &logdir, 1, &text), "null text");
  expect_refused(f_->fmi2GetStatus(c_, fmi2DoStepStatus, nullptr), "null value");
  expect_refused(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, nullptr), "null value");
  expect_refused(f_->fmi2SetDebugLogging(c_, fmi2True, 1, nullptr), "null array");
  /* empty arrays are nothing to do */
  EXPECT_EQ(f_->fmi2GetReal(c_, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(f_->fmi2SetBoolean(c_, nullptr, 0, nullptr), fmi2OK);
}

/* ======================================================================
   Variables: start values, get and set in each state.
   ====================================================================== */

/* The description's start values are the ones compiled in: the defaults
   of the parameters read back before and after the model's start, the
   inputs' 0 and the log directory's. */
TEST_F(FmuTest, StartValuesAreTheCompiledInDefaults) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  std::vector<fmi2ValueReference> vrs;
  std::vector<double> starts;
  for (const ScalarVariable &v : d().variables) {
    if (v.type != "Real" || (v.causality != "parameter" && v.causality != "input")) continue;
    vrs.push_back(v.vr);
#if defined(TALUVO_TEST_CROSS)
    starts.push_back(std::nan("")); /* the description is read natively */
#else
    ASSERT_TRUE(v.has_start) << v.name;
    starts.push_back(std::strtod(v.start.c_str(), nullptr));
#endif
  }
  const std::vector<double> before = get_all(vrs);
  ASSERT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK) << book_.last();
  const std::vector<double> initialised = get_all(vrs);
  for (size_t i = 0; i < vrs.size(); i++) {
    const std::string &name = d().variables[vrs[i]].name;
#if !defined(TALUVO_TEST_CROSS)
    EXPECT_EQ(std::memcmp(&before[i], &starts[i], sizeof(double)), 0)
        << name << ": " << before[i] << " vs start " << starts[i];
#endif
    EXPECT_EQ(std::memcmp(&initialised[i], &before[i], sizeof(double)), 0) << name;
  }
  const fmi2ValueReference logdir = vr(kLogDirectory);
  fmi2String text = nullptr;
  ASSERT_EQ(f_->fmi2GetString(c_, &logdir, 1, &text), fmi2OK);
  EXPECT_STREQ(text, d().at(kLogDirectory).start.c_str());
}

/* Strings are copied in and the text read back stays valid until the next
   call; the unit has no Integer or Boolean variable. */
TEST_F(FmuTest, StringsAndTheTypesWithoutVariables) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  const fmi2ValueReference logdir = vr(kLogDirectory);
  std::string buffer = "logs";
  const fmi2String in = buffer.c_str();
  ASSERT_EQ(f_->fmi2SetString(c_, &logdir, 1, &in), fmi2OK);
  buffer.assign("xxxx");
  fmi2String out[2] = {nullptr, nullptr};
  const fmi2ValueReference twice[2] = {logdir, logdir};
  ASSERT_EQ(f_->fmi2GetString(c_, twice, 2, out), fmi2OK);
  EXPECT_STREQ(out[0], "logs");
  EXPECT_STREQ(out[1], "logs");
  EXPECT_NE(out[0], buffer.c_str());

  fmi2Boolean flags[2] = {7, 7};
  const fmi2ValueReference first[2] = {0, 1};
  EXPECT_EQ(f_->fmi2GetBoolean(c_, first, 0, flags), fmi2OK);
  EXPECT_EQ(flags[0], 7);
  expect_refused(f_->fmi2GetBoolean(c_, first, 2, flags), "names no Boolean variable");
  expect_refused(f_->fmi2SetInteger(c_, first, 1, flags), "names no Integer variable");
  expect_refused(f_->fmi2GetString(c_, first, 1, out), "names no String variable");
  const double real = 1.0;
  expect_refused(f_->fmi2SetReal(c_, &logdir, 1, &real), "names no Real variable");
}

/* Get and set by value reference in each state: what cannot be read or
   set is refused, and a refused call changes nothing, not even the
   references of its array before the refused one. */
TEST_F(FmuTest, GetAndSetRefusals) {
  const fmi2ValueReference output = d().of_causality("output")[0];
  const fmi2ValueReference local = vr(kControlSwitch1);
  const fmi2ValueReference mode = vr(kControlMode);
  const fmi2ValueReference input = d().of_causality("input")[0];
  const fmi2ValueReference logdir = vr(kLogDirectory);
  const fmi2ValueReference beyond = (fmi2ValueReference)d().variables.size();
  double v = 0.0;

  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  expect_refused(f_->fmi2GetReal(c_, &beyond, 1, &v), "value reference " + std::to_string(beyond));
  expect_refused(f_->fmi2GetReal(c_, &output, 1, &v), "no value before the model is initialised");
  expect_refused(f_->fmi2GetReal(c_, &local, 1, &v), "no value before the model is initialised");
  expect_refused(f_->fmi2SetReal(c_, &output, 1, &v), "cannot be set");
  expect_refused(f_->fmi2SetReal(c_, &local, 1, &v), "cannot be set");
  /* inputs may be set in every state of the run (importers do) */
  const double one = 1.0;
  EXPECT_EQ(f_->fmi2SetReal(c_, &input, 1, &one), fmi2OK);
  /* one bad reference refuses the whole array */
  const fmi2ValueReference pair[2] = {mode, beyond};
  const double values[2] = {3.0, 3.0};
  expect_refused(f_->fmi2SetReal(c_, pair, 2, values), "names no Real variable");
  EXPECT_EQ(get(kControlMode), 4.0);

  ASSERT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK) << book_.last();
  /* the log directory is fixed once the logs are open (its own value may
     be set again) */
  const fmi2String same = "";
  EXPECT_EQ(f_->fmi2SetString(c_, &logdir, 1, &same), fmi2OK);
  const fmi2String other = "elsewhere";
  expect_refused(f_->fmi2SetString(c_, &logdir, 1, &other), "fixed once the model is initialised");
  ASSERT_EQ(f_->fmi2ExitInitializationMode(c_), fmi2OK);
  expect_refused(f_->fmi2SetString(c_, &logdir, 1, &same), "fixed once the model is initialised");
  expect_refused(f_->fmi2SetReal(c_, &output, 1, &v), "cannot be set");
  EXPECT_TRUE(std::isfinite(get(kControlSwitch1)));
  ASSERT_EQ(f_->fmi2DoStep(c_, 0.0, kStep, fmi2True), fmi2OK);
  ASSERT_EQ(f_->fmi2Terminate(c_), fmi2OK);
  /* after the run: nothing is set, the final values are read */
  expect_refused(f_->fmi2SetReal(c_, &input, 1, &one), "cannot be set in the terminated state");
  expect_refused(f_->fmi2SetReal(c_, &mode, 1, &one), "cannot be set in the terminated state");
  EXPECT_EQ(get(kControlMode), 4.0);
  EXPECT_TRUE(std::isfinite(get(kControlSwitch1)));
  EXPECT_TRUE(book_.messages.empty()) << book_.last();
}

/* A tunable parameter set between steps is committed before the next
   step; reading it back in the run gives the live value. */
TEST_F(FmuTest, TunableParametersTakeEffectWithTheNextStep) {
  start();
  ASSERT_EQ(f_->fmi2DoStep(c_, 0.0, kStep, fmi2True), fmi2OK);
  ASSERT_EQ(set(kControlMode, 3.0), fmi2OK);
  ASSERT_EQ(set(kGainElement, 7.5), fmi2OK);
  ASSERT_EQ(f_->fmi2DoStep(c_, kStep, kStep, fmi2True), fmi2OK);
  EXPECT_EQ(get(kControlMode), 3.0);
  EXPECT_EQ(get(kGainElement), 7.5);
  EXPECT_TRUE(book_.messages.empty()) << book_.last();
}

/* ======================================================================
   The life cycle: setup, stepping, terminate, reset, free; unsupported
   functions; model errors.
   ====================================================================== */

TEST_F(FmuTest, SetupExperimentRefusesAStartOtherThanZero) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  for (double start : {1.0, -0.5, 0.1, std::nan("")}) {
    SCOPED_TRACE(start);
    expect_refused(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, start, fmi2False, 0.0),
                   "is not 0: the model starts at 0");
  }
  expect_refused(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2True, -1.0),
                 "before the start time");
  EXPECT_EQ(f_->fmi2SetupExperiment(c_, fmi2True, 1e-6, 0.0, fmi2True, 60.0), fmi2OK);
  EXPECT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
}

/* Calls in a state that does not allow them are refused; the state stays. */
TEST_F(FmuTest, CallsOutOfTheirStateAreRefused) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  expect_refused(f_->fmi2DoStep(c_, 0.0, kStep, fmi2True), "not allowed in the instantiated state");
  expect_refused(f_->fmi2ExitInitializationMode(c_), "not allowed in the instantiated state");
  expect_refused(f_->fmi2Terminate(c_), "not allowed in the instantiated state");
  ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK); /* setup left out: start at 0 */
  expect_refused(f_->fmi2EnterInitializationMode(c_),
                 "not allowed in the initialisation mode state");
  expect_refused(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0),
                 "not allowed in the initialisation mode state");
  expect_refused(f_->fmi2DoStep(c_, 0.0, kStep, fmi2True),
                 "not allowed in the initialisation mode state");
  ASSERT_EQ(f_->fmi2ExitInitializationMode(c_), fmi2OK);
  ASSERT_EQ(f_->fmi2Terminate(c_), fmi2OK);
  expect_refused(f_->fmi2Terminate(c_), "not allowed in the terminated state");
  expect_refused(f_->fmi2DoStep(c_, 0.0, kStep, fmi2True), "not allowed in the terminated state");
}

/* Communication points and step sizes: t the unit's time, h a positive
   whole multiple of 0.1 s, each to within rounding; anything else is
   refused and leaves the unit where it was. */
TEST_F(FmuTest, StepsAreWholeSamplePeriodsFromTheUnitsTime) {
  start();
  struct Case {
    double t, h;
    const char *part;
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Case refused[] = {
      {0.0, 0.05, "not a positive whole multiple"},
      {0.0, 0.15, "not a positive whole multiple"},
      {0.0, 0.12, "not a positive whole multiple"},
      {0.0, 0.0, "not a positive whole multiple"},
      {0.0, -0.1, "not a positive whole multiple"},
      {0.0, nan, "not a positive whole multiple"},
      {0.0, inf, "not a positive whole multiple"},
      {0.0, 0.1 + 1e-3, "not a positive whole multiple"},
      {0.1, 0.1, "is not the unit's time 0"},
      {-0.1, 0.1, "is not the unit's time 0"},
      {1e-3, 0.1, "is not the unit's time 0"},
      {nan, 0.1, "is not the unit's time 0"},
  };
  for (const Case &k : refused) {
    SCOPED_TRACE(std::to_string(k.t) + ", " + std::to_string(k.h));
    expect_refused(f_->fmi2DoStep(c_, k.t, k.h, fmi2True), k.part);
  }
  double t = 0.0;
  EXPECT_EQ(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &t), fmi2OK);
  EXPECT_EQ(t, 0.0);
  /* rounding of the importer's sums is taken */
  EXPECT_EQ(f_->fmi2DoStep(c_, 1e-9, 0.1 + 1e-9, fmi2True), fmi2OK) << book_.last();
  EXPECT_EQ(f_->fmi2DoStep(c_, 0.1 - 1e-9, 0.30000000000000004, fmi2True), fmi2OK) << book_.last();
  EXPECT_EQ(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &t), fmi2OK);
  EXPECT_EQ(t, 0.4);
  expect_refused(f_->fmi2DoStep(c_, 0.1, 0.1, fmi2True), "is not the unit's time 0.4");
}

/* The importer's time is its own sum of step sizes; the unit's is its
   count of model steps, so a long run of added-up steps never drifts off,
   and the outputs are there from the start on. */
TEST_F(FmuTest, AddedUpCommunicationPointsDoNotDrift) {
  start();
  const std::vector<fmi2ValueReference> out = d().of_causality("output");
  for (double v : get_all(out)) EXPECT_TRUE(std::isfinite(v));
  double t = 0.0;
  for (int k = 0; k < kSteps; k++) {
    ASSERT_EQ(f_->fmi2DoStep(c_, t, kStep, fmi2True), fmi2OK)
        << "step " << k << ": " << book_.last();
    t += kStep;
    for (double v : get_all(out)) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_NE(t, 60.0); /* the sum has drifted by rounding */
  double last = 0.0;
  ASSERT_EQ(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &last), fmi2OK);
  EXPECT_EQ(last, 60.0);
}

/* With a stop time, no step passes it. */
TEST_F(FmuTest, NoStepPassesTheStopTime) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  ASSERT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2True, 0.3), fmi2OK);
  ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK);
  ASSERT_EQ(f_->fmi2ExitInitializationMode(c_), fmi2OK);
  EXPECT_EQ(f_->fmi2DoStep(c_, 0.0, 0.2, fmi2True), fmi2OK);
  expect_refused(f_->fmi2DoStep(c_, 0.2, 0.2, fmi2True), "passes the stop time 0.3");
  EXPECT_EQ(f_->fmi2DoStep(c_, 0.2, 0.1, fmi2True), fmi2OK);
  expect_refused(f_->fmi2DoStep(c_, 0.3, 0.1, fmi2True), "passes the stop time");
}

/* The functions of capabilities the unit declares unsupported: an error
   with a message; the status queries it cannot answer: fmi2Discard with a
   message; those it can: their answer. */
TEST_F(FmuTest, UnsupportedFunctionsAnswerAsTheStandardSays) {
  start();
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  char bytes[8];
  const fmi2ValueReference r = d().of_causality("input")[0];
  double real = 0.0;
  int order = 1;
  expect_refused(f_->fmi2GetFMUstate(c_, &state), "FMU states are not supported");
  expect_refused(f_->fmi2SetFMUstate(c_, state), "FMU states are not supported");
  expect_refused(f_->fmi2FreeFMUstate(c_, &state), "FMU states are not supported");
  expect_refused(f_->fmi2SerializedFMUstateSize(c_, state, &size), "FMU states are not supported");
  expect_refused(f_->fmi2SerializeFMUstate(c_, state, bytes, sizeof bytes),
                 "FMU states are not supported");
  expect_refused(f_->fmi2DeSerializeFMUstate(c_, bytes, sizeof bytes, &state),
                 "FMU states are not supported");
  expect_refused(f_->fmi2GetDirectionalDerivative(c_, &r, 1, &r, 1, &real, &real),
                 "providesDirectionalDerivative");
  expect_refused(f_->fmi2SetRealInputDerivatives(c_, &r, 1, &order, &real), "canInterpolateInputs");
  expect_refused(f_->fmi2GetRealOutputDerivatives(c_, &r, 1, &order, &real),
                 "maxOutputDerivativeOrder");
  expect_refused(f_->fmi2CancelStep(c_), "no step to cancel");

  const auto expect_discard = [&](fmi2Status s) {
    EXPECT_EQ(s, fmi2Discard);
    const std::vector<Message> m = book_.take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].status, fmi2Discard);
    EXPECT_TRUE(declared(d(), m[0].category)) << m[0].category;
  };
  fmi2Status status = fmi2OK;
  int integer = 0;
  fmi2String text = nullptr;
  expect_discard(f_->fmi2GetStatus(c_, fmi2DoStepStatus, &status));
  expect_discard(f_->fmi2GetIntegerStatus(c_, fmi2DoStepStatus, &integer));
  expect_discard(f_->fmi2GetStringStatus(c_, fmi2PendingStatus, &text));
  expect_discard(f_->fmi2GetRealStatus(c_, fmi2Terminated, &real));
  expect_discard(f_->fmi2GetBooleanStatus(c_, fmi2LastSuccessfulTime, &integer));
  ASSERT_EQ(f_->fmi2DoStep(c_, 0.0, 0.5, fmi2True), fmi2OK);
  EXPECT_EQ(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &real), fmi2OK);
  EXPECT_EQ(real, 0.5);
  integer = 7;
  EXPECT_EQ(f_->fmi2GetBooleanStatus(c_, fmi2Terminated, &integer), fmi2OK);
  EXPECT_EQ(integer, fmi2False);
}

TEST_F(FmuTest, DebugLoggingKnowsTheDeclaredCategories) {
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  std::vector<fmi2String> names;
  for (const std::string &c : d().categories) names.push_back(c.c_str());
  EXPECT_EQ(f_->fmi2SetDebugLogging(c_, fmi2True, names.size(), names.data()), fmi2OK);
  EXPECT_EQ(f_->fmi2SetDebugLogging(c_, fmi2False, 0, nullptr), fmi2OK);
  const fmi2String unknown[] = {"logEvents"};
  expect_refused(f_->fmi2SetDebugLogging(c_, fmi2True, 1, unknown),
                 "unknown log category \"logEvents\"");
}

/* The number of recorded steps in the header of each log (-1: no log). */
std::vector<long> log_columns(const std::string &dir) {
  std::vector<long> cols;
  for (const auto &log : kLogs) {
    const taluvo_test::RawMat4 m = taluvo_test::read_raw(dir + "/" + log.file);
    cols.push_back(m.ok ? (long)m.cols : -1L);
  }
  return cols;
}

/* Freeing or resetting the unit without terminating it finishes the logs
   all the same; after a reset every parameter is back at its default and
   a new run starts. */
TEST_F(FmuTest, FreeAndResetWithoutTerminateFinishTheLogs) {
  fs::create_directory("first");
  start({{kControlMode, 3.0}}, "first");
  for (int k = 0; k < 10; k++) ASSERT_EQ(f_->fmi2DoStep(c_, k * kStep, kStep, fmi2True), fmi2OK);
  f_->fmi2FreeInstance(c_);
  c_ = nullptr;
  EXPECT_EQ(log_columns("first"), std::vector<long>(5, 10L)); /* DP: every log records */

  start({{kControlMode, 3.0}});
  for (int k = 0; k < 5; k++) ASSERT_EQ(f_->fmi2DoStep(c_, k * kStep, kStep, fmi2True), fmi2OK);
  ASSERT_EQ(f_->fmi2Reset(c_), fmi2OK) << book_.last();
  EXPECT_EQ(log_columns("."), std::vector<long>(5, 5L));
  EXPECT_EQ(get(kControlMode), 4.0);
  ASSERT_EQ(f_->fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK);
  ASSERT_EQ(f_->fmi2ExitInitializationMode(c_), fmi2OK);
  EXPECT_EQ(get(kControlMode), 4.0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(f_->fmi2DoStep(c_, k * kStep, kStep, fmi2True), fmi2OK);
  ASSERT_EQ(f_->fmi2Terminate(c_), fmi2OK);
  /* towing: the two DP logs record nothing */
  EXPECT_EQ(log_columns("."), (std::vector<long>{0, 0, 3, 3, 3}));
  EXPECT_TRUE(book_.messages.empty()) << book_.last();
}

/* The logs go into the log directory, relative to the working directory
   of the initialisation; the importer's working directory is as before. */
TEST_F(FmuTest, TheLogsGoIntoTheLogDirectory) {
  fs::create_directories("runs/a");
  const fs::path here = fs::current_path();
  start({}, "runs/a");
  EXPECT_EQ(fs::current_path(), here);
  for (int k = 0; k < 4; k++) ASSERT_EQ(f_->fmi2DoStep(c_, k * kStep, kStep, fmi2True), fmi2OK);
  ASSERT_EQ(f_->fmi2Terminate(c_), fmi2OK);
  EXPECT_EQ(log_columns("runs/a"), (std::vector<long>{0, 0, 4, 4, 4}));
  for (const auto &log : kLogs) EXPECT_FALSE(fs::exists(log.file)) << log.file;
}

/* A model error (a log that cannot be created) is an error of the
   initialisation with the model's message; the logs made so far are
   finished and the instance is in the error state. */
TEST_F(FmuTest, ALogThatCannotBeCreatedFailsTheInitialisation) {
  fs::create_directory("theta.mat"); /* a directory in place of a log */
  c_ = instantiate();
  ASSERT_NE(c_, nullptr);
  expect_refused(f_->fmi2EnterInitializationMode(c_), "Error creating .mat file theta.mat");
  expect_refused(f_->fmi2ExitInitializationMode(c_), "not allowed in the error state");
  expect_refused(f_->fmi2Terminate(c_), "not allowed in the error state");
  /* a reset and another directory, and the run starts */
  ASSERT_EQ(f_->fmi2Reset(c_), fmi2OK);
  fs::create_directory("logs");
  const fmi2ValueReference logdir = vr(kLogDirectory);
  const fmi2String text = "logs";
  ASSERT_EQ(f_->fmi2SetString(c_, &logdir, 1, &text), fmi2OK);
  EXPECT_EQ(f_->fmi2EnterInitializationMode(c_), fmi2OK) << book_.last();
}

#if !defined(_WIN32)
/* A log write that fails in a step: the step returns fmi2Error with the
   model's message, the logs are finished with the steps recorded, the
   final values stay readable. */
TEST_F(FmuTest, AFailedLogWriteFailsTheStepAndFinishesTheLogs) {
  ASSERT_EQ(symlink("/dev/full", "theta.mat"), 0);
  start();
  int k = 0;
  fmi2Status s = fmi2OK;
  for (; k < 100000 && s == fmi2OK; k++) s = f_->fmi2DoStep(c_, k * kStep, kStep, fmi2True);
  const int failed = k - 1;
  ASSERT_GT(failed, 0);
  expect_refused(s, "Error writing to MAT-file theta.mat");
  double t = 0.0;
  EXPECT_EQ(f_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &t), fmi2OK);
  EXPECT_EQ(t, failed * kStep);
  EXPECT_TRUE(std::isfinite(get(kControlSwitch1)));
  expect_refused(f_->fmi2DoStep(c_, t, kStep, fmi2True), "not allowed in the error state");
  const taluvo_test::RawMat4 main = taluvo_test::read_raw(kLogs[kTaluvoLogMain].file);
  ASSERT_TRUE(main.ok);
  EXPECT_EQ(main.cols, failed + 1); /* the main log took the failing step's record */
}
#endif

/* ======================================================================
   Runs against the host program: the same inputs, the same parameters,
   the same logs byte for byte and the same outputs and signals in every
   step.
   ====================================================================== */
#if !defined(TALUVO_TEST_CROSS)

/* The rows of inputs: both tracked bodies moving slowly, the analog inputs
   stepping; with `hold` > 1 each row is held for that many steps. */
std::vector<std::vector<double>> varying_inputs(int steps, int hold = 1) {
  std::vector<std::vector<double>> rows;
  for (int k = 0; k < steps; k++) {
    double motion[taluvo_test::kMotionChannels], analog[taluvo_test::kAnalogInputs];
    taluvo_test::moving_tracks(k - k % hold, motion, analog);
    std::vector<double> row(motion, motion + taluvo_test::kMotionChannels);
    row.insert(row.end(), analog, analog + taluvo_test::kAnalogInputs);
    rows.push_back(row);
  }
  return rows;
}

/* Runs a program to its end (standard output and error into files in the
   working directory); its exit status, -1 when it did not exit. */
int run_program(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  std::vector<std::string> copy = args;
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("program.out", "w", stdout) || !freopen("program.err", "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

void write_csv(const std::string &path, const std::vector<std::vector<double>> &rows) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (const auto &row : rows) {
    for (size_t i = 0; i < row.size(); i++) std::fprintf(f, "%s%.17g", i ? "," : "", row[i]);
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

/* A CSV with a header: its column names and rows of numbers. */
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

Csv read_csv(const std::string &path) {
  Csv csv;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string field;
    std::stringstream s(line);
    while (std::getline(s, field, ',')) fields.push_back(field);
    if (csv.header.empty()) {
      csv.header = fields;
      continue;
    }
    std::vector<double> row;
    for (const std::string &x : fields) row.push_back(std::strtod(x.c_str(), nullptr));
    csv.rows.push_back(row);
  }
  return csv;
}

/* A probe column of the host ("taluvo/BLOCK:PORT" or ".../BLOCK:PORT[e]",
   e counted from 0) as the name of the unit's local (vectors only). */
std::string local_of_column(const std::string &column) {
  std::string id = column.rfind("taluvo/", 0) == 0 ? column.substr(7) : column;
  const size_t open = id.rfind('[');
  if (open == std::string::npos || id.back() != ']') return id;
  const long e = std::strtol(id.c_str() + open + 1, nullptr, 10);
  return id.substr(0, open) + "[" + std::to_string(e + 1) + "]";
}

/* What a run of the unit gave after each call of fmi2DoStep: the outputs,
   then the locals of the host's probe columns. */
struct UnitRun {
  std::vector<std::vector<double>> outputs, locals;
};

/* A host run and a unit run compared: the logs byte for byte; after the
   unit's call j (of `per_call` model steps) its outputs are the sources'
   probes of the host's model step per_call * (j + 1) - 1 and its locals
   that step's probes. */
void expect_same_run(const std::string &host_dir, const std::string &unit_dir, const Csv &probes,
                     const UnitRun &run, int per_call) {
  for (const auto &log : kLogs) {
    const std::vector<uint8_t> host = taluvo_test::file_bytes(host_dir + "/" + log.file);
    const std::vector<uint8_t> unit = taluvo_test::file_bytes(unit_dir + "/" + log.file);
    EXPECT_GT(host.size(), 0u) << log.file;
    EXPECT_TRUE(host == unit) << log.file << ": " << host.size() << " bytes from the host, "
                              << unit.size() << " from the unit";
  }
  ASSERT_EQ(probes.rows.size(), run.outputs.size() * (size_t)per_call);
  const size_t n_out = std::size(kOutputSources);
  int differing = 0;
  for (size_t j = 0; j < run.outputs.size(); j++) {
    const std::vector<double> &host = probes.rows[(j + 1) * (size_t)per_call - 1];
    ASSERT_EQ(host.size(), 1 + run.locals[j].size());
    EXPECT_EQ(host[0], (double)((j + 1) * (size_t)per_call - 1) * kStep) << "time of call " << j;
    for (size_t i = 0; i < n_out; i++) {
      if (std::memcmp(&host[1 + i], &run.outputs[j][i], sizeof(double)) != 0 && differing++ < 10) {
        ADD_FAILURE() << "call " << j << ": output " << i << " is " << run.outputs[j][i]
                      << ", the host's " << host[1 + i];
      }
    }
    for (size_t i = 0; i < run.locals[j].size(); i++) {
      if (std::memcmp(&host[1 + i], &run.locals[j][i], sizeof(double)) != 0 && differing++ < 10) {
        ADD_FAILURE() << "call " << j << ": " << probes.header[1 + i] << " is " << run.locals[j][i]
                      << ", the host's " << host[1 + i];
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

class FmuAgainstHost : public FmuTest {
 protected:
  /* The host program's run: the inputs from a file, the settings by
     --set, the logs into `dir`, the probes of the outputs' sources and of
     the compared signals in every step. */
  Csv host_run(const std::string &dir, const std::vector<std::vector<double>> &inputs,
               const std::vector<std::pair<std::string, double>> &settings) {
    write_csv("inputs.csv", inputs);
    std::vector<std::string> args = {TALUVO_TEST_HOST,
                                     "--library",
                                     TALUVO_TEST_LIBRARY,
                                     "--steps",
                                     std::to_string(inputs.size()),
                                     "--inputs",
                                     "inputs.csv",
                                     "--out",
                                     dir,
                                     "--probe-out",
                                     "probes.csv"};
    for (const auto &[name, value] : settings) {
      char v[40];
      std::snprintf(v, sizeof v, "%.17g", value);
      args.push_back("--set");
      args.push_back(name + "=" + v);
    }
    for (const char *id : kOutputSources) args.insert(args.end(), {"--probe", id});
    for (const char *id : kProbedSignals) args.insert(args.end(), {"--probe", id});
    const int status = run_program(args);
    const std::vector<uint8_t> err = taluvo_test::file_bytes("program.err");
    EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
    return read_csv("probes.csv");
  }

  /* The unit's run on the same inputs, `per_call` model steps per call
     (the inputs of each call's first step held over it); the tunable
     settings of `changes` set before the call at their step. */
  UnitRun unit_run(
      const Csv &probes, const std::vector<std::vector<double>> &inputs, int per_call,
      const std::vector<std::pair<int, std::pair<std::string, double>>> &changes = {}) {
    UnitRun run;
    std::vector<fmi2ValueReference> locals;
    for (size_t i = 1; i < probes.header.size(); i++) {
      locals.push_back(vr(local_of_column(probes.header[i])));
    }
    const std::vector<fmi2ValueReference> out = d().of_causality("output");
    for (size_t k = 0; k < inputs.size(); k += (size_t)per_call) {
      for (const auto &[step, setting] : changes) {
        if (step == (int)k) {
          EXPECT_EQ(set(setting.first, setting.second), fmi2OK);
        }
      }
      set_inputs(inputs[k]);
      EXPECT_EQ(f_->fmi2DoStep(c_, (double)k * kStep, per_call * kStep, fmi2True), fmi2OK)
          << book_.last();
      run.outputs.push_back(get_all(out));
      run.locals.push_back(get_all(locals));
    }
    EXPECT_EQ(f_->fmi2Terminate(c_), fmi2OK) << book_.last();
    return run;
  }
};

TEST_F(FmuAgainstHost, TheDefaultTowingRun) {
  const auto inputs = varying_inputs(kSteps);
  const Csv probes = host_run("host", inputs, {});
  start(); /* logs into the working directory */
  expect_same_run("host", ".", probes, unit_run(probes, inputs, 1), 1);
}

TEST_F(FmuAgainstHost, ADpRunDrivingTheVessel) {
  const std::vector<std::pair<std::string, double>> settings = {{kControlMode, 3.0},
                                                                {kEnableVimra, 1.0}};
  const auto inputs = varying_inputs(kSteps);
  const Csv probes = host_run("host", inputs, settings);
  fs::create_directory("unit");
  start(settings, "unit");
  expect_same_run("host", "unit", probes, unit_run(probes, inputs, 1), 1);
}

TEST_F(FmuAgainstHost, ARunInStepsOfOneSecond) {
  const std::vector<std::pair<std::string, double>> settings = {{kEnableVimra, 1.0}};
  const auto inputs = varying_inputs(kSteps, 10); /* each second's first row held */
  const Csv probes = host_run("host", inputs, settings);
  fs::create_directory("unit");
  start(settings, (fs::current_path() / "unit").string());
  expect_same_run("host", "unit", probes, unit_run(probes, inputs, 10), 10);
}

/* The host interface driven as the real-time host drives it, in a child
   process (the model is one instance per process): the inputs of each
   step, batches of parameter elements committed between steps, the logs
   into `dir` and the outputs' sources and the compared signals probed in
   every step into probes.csv, as the host program writes them. */
struct Batch {
  int step;
  std::vector<std::pair<std::string, double>> settings; /* a matrix element as NAME[row,column] */
};

Csv host_interface_run(const std::string &dir, const std::vector<std::vector<double>> &inputs,
                       const std::vector<Batch> &batches) {
  fs::create_directory(dir);
  const pid_t pid = fork();
  if (pid == 0) {
    void *lib = dlopen(TALUVO_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr || chdir(dir.c_str()) != 0) _exit(2);
#define HOST_FN(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name))
    HOST_FN(NIRT_InitializeModel);
    HOST_FN(NIRT_Schedule);
    HOST_FN(NIRT_ModelUpdate);
    HOST_FN(NIRT_FinalizeModel);
    HOST_FN(NIRT_SetParameter);
    HOST_FN(NIRT_GetParameterSpec);
    HOST_FN(NIRT_GetSignalSpec);
    HOST_FN(NIRT_ProbeSignals);
#undef HOST_FN
    if (NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr) != 0) _exit(3);
    /* a parameter element: its row and its column-major subindex */
    const auto element = [&](const std::string &name, int32_t *row, int32_t *sub) {
      std::string path = "taluvo/" + name;
      int i = 0, j = 0;
      const size_t open = path.rfind('[');
      if (open != std::string::npos) {
        std::sscanf(path.c_str() + open, "[%d,%d]", &i, &j);
        path.resize(open);
      }
      std::vector<char> id(path.begin(), path.end());
      id.push_back('\0');
      int32_t len = (int32_t)path.size(), dims[2] = {1, 1}, numdim = 2;
      *row = -1;
      if (NIRT_GetParameterSpec(row, id.data(), &len, nullptr, nullptr, nullptr, dims, &numdim) !=
          0)
        _exit(4);
      *sub = open == std::string::npos ? 0 : (i - 1) + dims[0] * (j - 1);
    };
    std::vector<int32_t> probe_list{0};
    std::string header = "time";
    std::vector<std::string> ids(std::begin(kOutputSources), std::end(kOutputSources));
    ids.insert(ids.end(), std::begin(kProbedSignals), std::end(kProbedSignals));
    int32_t width = 0;
    for (const std::string &s : ids) {
      std::vector<char> id(s.begin(), s.end());
      id.insert(id.begin(), {'t', 'a', 'l', 'u', 'v', 'o', '/'});
      id.resize(id.size() + 32, '\0');
      int32_t idx = -1, len = (int32_t)id.size(), dims[2] = {0, 0}, numdim = 2;
      if (NIRT_GetSignalSpec(&idx, id.data(), &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, dims, &numdim) != 0)
        _exit(5);
      probe_list.push_back(idx);
      const int32_t w = dims[0] * dims[1];
      for (int32_t e = 0; e < w; e++)
        header += ",taluvo/" + s + (w == 1 ? "" : "[" + std::to_string(e) + "]");
      width += w;
    }
    FILE *csv = std::fopen("probes.csv", "w");
    if (csv == nullptr) _exit(6);
    std::fprintf(csv, "%s\n", header.c_str());
    std::vector<double> values((size_t)width + 2);
    double out[7];
    for (size_t k = 0; k < inputs.size(); k++) {
      for (const Batch &b : batches) {
        if (b.step != (int)k) continue;
        for (const auto &[name, value] : b.settings) {
          int32_t row = -1, sub = 0;
          element(name, &row, &sub);
          if (NIRT_SetParameter(row, sub, value) != 0) _exit(7);
        }
        if (NIRT_SetParameter(-1, 0, 0.0) != 0) _exit(8);
      }
      double t = 0.0;
      if (NIRT_Schedule(inputs[k].data(), out, &t, nullptr) != 0) _exit(9);
      int32_t len = (int32_t)values.size();
      const int32_t n =
          NIRT_ProbeSignals(probe_list.data(), (int32_t)probe_list.size(), values.data(), &len);
      std::fprintf(csv, "%.17g", t);
      for (int32_t i = 2; i < n; i++) std::fprintf(csv, ",%.17g", values[(size_t)i]);
      std::fprintf(csv, "\n");
      NIRT_ModelUpdate();
    }
    std::fclose(csv);
    _exit(NIRT_FinalizeModel() == 0 ? 0 : 10);
  }
  int st = 0;
  EXPECT_TRUE(pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0)
      << "host interface run: status " << st;
  return read_csv(dir + "/probes.csv");
}

/* Tunable parameters set between two steps (a mode, and an element of a
   matrix named by row and column) land where the host's batch does. */
TEST_F(FmuAgainstHost, TunableChangesBetweenStepsAreTheHostsBatches) {
  const auto inputs = varying_inputs(kSteps);
  const std::vector<Batch> batches = {
      {0, {{kEnableVimra, 1.0}}},
      {150, {{kGainElement, 5.0}}},
      {300, {{kControlMode, 3.0}, {"HMI/DP input/x_d/Value", 1.5}}}};
  const Csv probes = host_interface_run("host", inputs, batches);
  fs::create_directory("unit");
  start({{kEnableVimra, 1.0}}, "unit");
  const UnitRun run = unit_run(probes, inputs, 1,
                               {{150, {kGainElement, 5.0}},
                                {300, {kControlMode, 3.0}},
                                {300, {"HMI/DP input/x_d/Value", 1.5}}});
  expect_same_run("host", "unit", probes, run, 1);
}

/* ======================================================================
   The archive (container, layout, library name and folder).
   ====================================================================== */

TEST(FmuArchive, EntriesAreStoredOrDeflatedUnderPlainPaths) {
  std::string error;
  const std::vector<fmu_test::Entry> entries =
      fmu_test::list_entries(fmu_test::archive_path(), &error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(entries.empty());
  bool description_at_root = false;
  for (const fmu_test::Entry &e : entries) {
    SCOPED_TRACE(e.name);
    description_at_root = description_at_root || e.name == "modelDescription.xml";
    EXPECT_EQ(e.name.find('\\'), std::string::npos);
    EXPECT_NE(e.name[0], '/');
    EXPECT_FALSE(contains("/" + e.name + "/", "/../"));
    EXPECT_TRUE(e.method == ZIP_CM_STORE || e.method == ZIP_CM_DEFLATE) << e.method;
    EXPECT_EQ(e.encryption, ZIP_EM_NONE);
    if (e.opsys == ZIP_OPSYS_UNIX) {
      EXPECT_NE((e.attributes >> 16) & S_IFMT, (uint32_t)S_IFLNK) << "a link";
    }
  }
  EXPECT_TRUE(description_at_root);

  /* the central directory byte by byte: version 2.0 at most, no ZIP64, no
     encryption, a data descriptor only behind a deflated entry, one disk */
  const fmu_test::CentralDirectory cd = fmu_test::read_central_directory(fmu_test::archive_path());
  ASSERT_TRUE(cd.ok);
  EXPECT_EQ(cd.records.size(), entries.size());
  EXPECT_FALSE(cd.zip64_end);
  EXPECT_EQ(cd.this_disk, 0);
  EXPECT_EQ(cd.directory_disk, 0);
  for (const fmu_test::CentralRecord &r : cd.records) {
    SCOPED_TRACE(r.name);
    EXPECT_LE(r.version_needed, 20);
    EXPECT_EQ(r.flags & 0x1, 0) << "encrypted";
    if (r.flags & 0x8) {
      EXPECT_EQ(r.method, 8) << "a data descriptor on a stored entry";
    }
    EXPECT_FALSE(r.zip64_extra);
    EXPECT_EQ(r.disk, 0);
  }
}

/* binaries/<platform>/<modelIdentifier>.<so|dll>, nothing else there, for
   each platform the archive serves; the identifier a C identifier. */
TEST(FmuArchive, EachLibraryIsNamedAfterTheModelIdentifierInItsPlatformFolder) {
  taluvo_test::TempDir tmp;
  ASSERT_EQ(fmu_test::unpack(fmu_test::archive_path(), tmp.path()), "");
  fmu_test::XmlDoc doc(tmp.path() + "/modelDescription.xml");
  ASSERT_NE(doc.doc, nullptr);
  const Description d = fmu_test::read_description(doc);
  const std::string &id = d.model_identifier;
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(std::isalpha((unsigned char)id[0]) || id[0] == '_') << id;
  for (char ch : id) EXPECT_TRUE(std::isalnum((unsigned char)ch) || ch == '_') << id;

  std::set<std::string> expected;
  for (const std::string &p : fmu_test::expected_platforms()) {
    expected.insert("binaries/" + p + "/" + id + (p.rfind("win", 0) == 0 ? ".dll" : ".so"));
  }
  std::set<std::string> found;
  std::string error;
  for (const fmu_test::Entry &e : fmu_test::list_entries(fmu_test::archive_path(), &error)) {
    if (e.name.rfind("binaries/", 0) == 0 && e.name.back() != '/') found.insert(e.name);
  }
  EXPECT_EQ(found, expected);
  for (const std::string &p : fmu_test::expected_platforms()) {
    const std::vector<std::string> classic = {"win32",   "win64",    "linux32",
                                              "linux64", "darwin32", "darwin64"};
    EXPECT_NE(std::find(classic.begin(), classic.end(), p), classic.end()) << p;
  }
}

/* The unpacked library loads by itself (everything it needs is beside it
   or the system's) and answers with the description's GUID. */
TEST(FmuArchive, TheUnpackedLibraryLoadsAndKnowsTheDescriptionsGuid) {
  taluvo_test::TempDir tmp;
  const fmu_test::Unit unit = fmu_test::unit_of_this_build(tmp.path() + "/unpacked");
  Library lib(unit.library_path);
  ASSERT_EQ(lib.error(), "");
  Logbook book;
  const fmi2CallbackFunctions cb = fmu_test::callbacks(&book);
  fmi2Component c = lib.fmi().fmi2Instantiate(
      "unit", fmi2CoSimulation, unit.description.guid.c_str(), "", &cb, fmi2False, fmi2False);
  EXPECT_NE(c, nullptr) << book.last();
  lib.fmi().fmi2FreeInstance(c);
}

/* ======================================================================
   The description (the XML, the variables, ModelStructure).
   ====================================================================== */

class FmuDescription : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new taluvo_test::TempDir;
    ASSERT_EQ(fmu_test::unpack(fmu_test::archive_path(), tmp_->path()), "");
    path_ = tmp_->path() + "/modelDescription.xml";
    doc_ = new fmu_test::XmlDoc(path_);
  }
  static void TearDownTestSuite() {
    delete doc_;
    delete tmp_;
    doc_ = nullptr;
    tmp_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(doc_ != nullptr && doc_->doc != nullptr) << "the description is no XML document";
  }

  static xmlNodePtr root() { return doc_->root(); }
  static xmlNodePtr child(xmlNodePtr node, const std::string &name) {
    for (xmlNodePtr e : fmu_test::elements(node)) {
      if (fmu_test::node_name(e) == name) return e;
    }
    return nullptr;
  }
  static std::vector<xmlNodePtr> variables() {
    return fmu_test::elements(child(root(), "ModelVariables"));
  }

  static taluvo_test::TempDir *tmp_;
  static std::string path_;
  static fmu_test::XmlDoc *doc_;
};
taluvo_test::TempDir *FmuDescription::tmp_ = nullptr;
std::string FmuDescription::path_;
fmu_test::XmlDoc *FmuDescription::doc_ = nullptr;

using fmu_test::attribute;
using fmu_test::has_attribute;
using fmu_test::node_name;

TEST_F(FmuDescription, IsUtf8WithItsDeclarationAndVersion20) {
  const std::vector<uint8_t> bytes = taluvo_test::file_bytes(path_);
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  ASSERT_GE(bytes.size(), declaration.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + (long)declaration.size()), declaration);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(xmlCheckUTF8(reinterpret_cast<const xmlChar *>(text.c_str())), 1);
  ASSERT_NE(doc_->doc->encoding, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(doc_->doc->encoding), "UTF-8");
  EXPECT_EQ(node_name(root()), "fmiModelDescription");
  EXPECT_EQ(attribute(root(), "fmiVersion"), "2.0");
}

/* The children in the schema's order, at least one list element in each
   list that is present, co-simulation only. */
TEST_F(FmuDescription, ElementsComeInTheSchemasOrderAndNoListIsEmpty) {
  const std::vector<std::string> order = {
      "ModelExchange",     "CoSimulation",   "UnitDefinitions",
      "TypeDefinitions",   "LogCategories",  "DefaultExperiment",
      "VendorAnnotations", "ModelVariables", "ModelStructure"};
  size_t at = 0;
  for (xmlNodePtr e : fmu_test::elements(root())) {
    const auto it = std::find(order.begin() + (long)at, order.end(), node_name(e));
    ASSERT_NE(it, order.end()) << node_name(e) << " out of order or unknown";
    at = (size_t)(it - order.begin()) + 1;
  }
  EXPECT_EQ(child(root(), "ModelExchange"), nullptr);
  EXPECT_NE(child(root(), "CoSimulation"), nullptr);
  ASSERT_NE(child(root(), "ModelStructure"), nullptr);
  const std::vector<std::string> structure = {"Outputs", "Derivatives", "InitialUnknowns"};
  at = 0;
  for (xmlNodePtr e : fmu_test::elements(child(root(), "ModelStructure"))) {
    const auto it = std::find(structure.begin() + (long)at, structure.end(), node_name(e));
    ASSERT_NE(it, structure.end()) << node_name(e) << " out of order or unknown";
    at = (size_t)(it - structure.begin()) + 1;
    EXPECT_FALSE(fmu_test::elements(e).empty()) << node_name(e) << " is empty";
  }
  for (const char *list : {"UnitDefinitions", "TypeDefinitions", "LogCategories",
                           "VendorAnnotations", "ModelVariables"}) {
    if (xmlNodePtr e = child(root(), list)) {
      EXPECT_FALSE(fmu_test::elements(e).empty()) << list;
    }
  }
}

/* Every attribute is one the schema knows for its element (misspellings,
   model-exchange attributes in a co-simulation unit), and the capabilities
   are those of a one-instance sampled controller. */
TEST_F(FmuDescription, EveryAttributeIsOneTheSchemaKnows) {
  const std::map<std::string, std::set<std::string>> known = {
      {"fmiModelDescription",
       {"fmiVersion", "modelName", "guid", "description", "author", "version", "copyright",
        "license", "generationTool", "generationDateAndTime", "variableNamingConvention",
        "numberOfEventIndicators"}},
      {"CoSimulation",
       {"modelIdentifier", "needsExecutionTool", "canHandleVariableCommunicationStepSize",
        "canInterpolateInputs", "maxOutputDerivativeOrder", "canRunAsynchronuously",
        "canBeInstantiatedOnlyOncePerProcess", "canNotUseMemoryManagementFunctions",
        "canGetAndSetFMUstate", "canSerializeFMUstate", "providesDirectionalDerivative"}},
      {"Category", {"name", "description"}},
      {"DefaultExperiment", {"startTime", "stopTime", "tolerance", "stepSize"}},
      {"ScalarVariable",
       {"name", "valueReference", "description", "causality", "variability", "initial"}},
      {"Real",
       {"declaredType", "quantity", "unit", "displayUnit", "relativeQuantity", "min", "max",
        "nominal", "unbounded", "start", "derivative"}},
      {"Integer", {"declaredType", "quantity", "min", "max", "start"}},
      {"Boolean", {"declaredType", "start"}},
      {"String", {"declaredType", "start"}},
      {"Enumeration", {"declaredType", "quantity", "min", "max", "start"}},
      {"Unknown", {"index", "dependencies", "dependenciesKind"}},
  };
  int checked = 0;
  std::vector<xmlNodePtr> todo = {root()};
  while (!todo.empty()) {
    xmlNodePtr e = todo.back();
    todo.pop_back();
    const auto k = known.find(node_name(e));
    if (k != known.end()) {
      for (const std::string &a : fmu_test::attribute_names(e)) {
        EXPECT_TRUE(k->second.count(a)) << node_name(e) << " has the attribute " << a;
        checked++;
      }
    }
    for (xmlNodePtr c : fmu_test::elements(e)) todo.push_back(c);
  }
  EXPECT_GT(checked, 1000);

  xmlNodePtr cs = child(root(), "CoSimulation");
  EXPECT_EQ(attribute(cs, "modelIdentifier"), "Taluvo");
  EXPECT_EQ(attribute(cs, "canBeInstantiatedOnlyOncePerProcess"), "true");
  EXPECT_EQ(attribute(cs, "canHandleVariableCommunicationStepSize"), "true");
  /* the unit allocates for itself: the memory callbacks are not used */
  EXPECT_EQ(attribute(cs, "canNotUseMemoryManagementFunctions"), "true");
  for (const char *no :
       {"canGetAndSetFMUstate", "canSerializeFMUstate", "providesDirectionalDerivative",
        "canInterpolateInputs", "canRunAsynchronuously", "needsExecutionTool"}) {
    EXPECT_TRUE(!has_attribute(cs, no) || attribute(cs, no) == "false") << no;
  }
  EXPECT_EQ(attribute(root(), "modelName"), "Taluvo");
  EXPECT_EQ(attribute(root(), "variableNamingConvention"), "flat");
  EXPECT_FALSE(attribute(root(), "description").empty());
  EXPECT_FALSE(attribute(root(), "version").empty());
  xmlNodePtr ex = child(root(), "DefaultExperiment");
  EXPECT_EQ(std::strtod(attribute(ex, "startTime").c_str(), nullptr), 0.0);
  EXPECT_EQ(std::strtod(attribute(ex, "stopTime").c_str(), nullptr), 60.0);
  EXPECT_EQ(std::strtod(attribute(ex, "stepSize").c_str(), nullptr), 0.1);
}

/* The causality and variability table, initial and start, explicit
   variability on non-Real types. */
TEST_F(FmuDescription, CausalityVariabilityInitialAndStartFollowTheTable) {
  /* the allowed initial values of each combination (default first); a
     missing combination is not allowed */
  const std::map<std::string, std::vector<std::string>> table = {
      {"parameter/fixed", {"exact"}},
      {"parameter/tunable", {"exact"}},
      {"calculatedParameter/fixed", {"calculated", "approx"}},
      {"calculatedParameter/tunable", {"calculated", "approx"}},
      {"input/discrete", {""}},
      {"input/continuous", {""}},
      {"output/constant", {"exact"}},
      {"output/discrete", {"calculated", "exact", "approx"}},
      {"output/continuous", {"calculated", "exact", "approx"}},
      {"local/constant", {"exact"}},
      {"local/fixed", {"calculated", "approx"}},
      {"local/tunable", {"calculated", "approx"}},
      {"local/discrete", {"calculated", "exact", "approx"}},
      {"local/continuous", {"calculated", "exact", "approx"}},
      {"independent/continuous", {""}},
  };
  int independent = 0;
  for (xmlNodePtr sv : variables()) {
    const std::string name = attribute(sv, "name");
    SCOPED_TRACE(name);
    const std::vector<xmlNodePtr> type = fmu_test::elements(sv);
    ASSERT_EQ(type.size(), 1u);
    const std::string t = node_name(type[0]);
    ASSERT_TRUE(t == "Real" || t == "Integer" || t == "Boolean" || t == "String" ||
                t == "Enumeration");
    if (t != "Real") {
      EXPECT_TRUE(has_attribute(sv, "variability")) << "a " << t << " without variability";
    }
    const std::string causality =
        has_attribute(sv, "causality") ? attribute(sv, "causality") : "local";
    const std::string variability =
        has_attribute(sv, "variability") ? attribute(sv, "variability") : "continuous";
    const auto row = table.find(causality + "/" + variability);
    ASSERT_NE(row, table.end()) << causality << "/" << variability << " is not allowed";
    const std::string initial = attribute(sv, "initial");
    if (has_attribute(sv, "initial")) {
      EXPECT_NE(std::find(row->second.begin(), row->second.end(), initial), row->second.end())
          << initial;
    }
    const std::string effective = has_attribute(sv, "initial") ? initial : row->second[0];
    const bool has_start = has_attribute(type[0], "start");
    if (causality == "input" || effective == "exact" || effective == "approx") {
      EXPECT_TRUE(has_start) << "no start";
    }
    if (effective == "calculated" || causality == "independent") {
      EXPECT_FALSE(has_start) << "a start";
    }
    if (causality == "independent") independent++;
    EXPECT_FALSE(has_attribute(type[0], "reinit"));
    EXPECT_FALSE(has_attribute(sv, "canHandleMultipleSetPerTimeInstant"));
  }
  EXPECT_LE(independent, 1);
}

/* xs:double values: '.' as decimal point, finite, ranges that hold;
   booleans as the schema writes them; units defined where used. */
TEST_F(FmuDescription, NumbersAreFiniteAndUnitsDefined) {
  const auto number = [](const std::string &text, double *v) {
    if (text.empty() || text.find(',') != std::string::npos) return false;
    char *end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*v);
  };
  std::set<std::string> units;
  if (xmlNodePtr defs = child(root(), "UnitDefinitions")) {
    for (xmlNodePtr u : fmu_test::elements(defs)) units.insert(attribute(u, "name"));
  }
  xmlNodePtr ex = child(root(), "DefaultExperiment");
  for (const char *a : {"startTime", "stopTime", "tolerance", "stepSize"}) {
    double v;
    if (has_attribute(ex, a)) {
      EXPECT_TRUE(number(attribute(ex, a), &v)) << a;
    }
  }
  for (const std::string &a : fmu_test::attribute_names(child(root(), "CoSimulation"))) {
    if (a == "modelIdentifier" || a == "maxOutputDerivativeOrder") continue;
    const std::string v = attribute(child(root(), "CoSimulation"), a.c_str());
    EXPECT_TRUE(v == "true" || v == "false" || v == "1" || v == "0") << a << "=" << v;
  }
  int reals = 0;
  for (xmlNodePtr sv : variables()) {
    xmlNodePtr type = fmu_test::elements(sv)[0];
    if (node_name(type) != "Real") continue;
    reals++;
    SCOPED_TRACE(attribute(sv, "name"));
    double start = 0.0, lo = -HUGE_VAL, hi = HUGE_VAL, nominal = 1.0;
    if (has_attribute(type, "start")) {
      ASSERT_TRUE(number(attribute(type, "start"), &start)) << attribute(type, "start");
    }
    if (has_attribute(type, "min")) {
      ASSERT_TRUE(number(attribute(type, "min"), &lo));
    }
    if (has_attribute(type, "max")) {
      ASSERT_TRUE(number(attribute(type, "max"), &hi));
    }
    if (has_attribute(type, "nominal")) {
      ASSERT_TRUE(number(attribute(type, "nominal"), &nominal));
    }
    EXPECT_LE(lo, hi);
    EXPECT_GT(nominal, 0.0);
    if (has_attribute(type, "start")) {
      EXPECT_GE(start, lo);
      EXPECT_LE(start, hi);
    }
    if (has_attribute(type, "unit")) {
      EXPECT_TRUE(units.count(attribute(type, "unit")));
    }
    if (has_attribute(type, "displayUnit")) {
      EXPECT_TRUE(has_attribute(type, "unit"));
    }
  }
  EXPECT_GT(reals, 0);
}

/* Names unique, non-empty, without CR, LF or TAB; a value reference of
   its own for every variable of a base type. */
TEST_F(FmuDescription, NamesAndValueReferencesAreUnique) {
  std::set<std::string> names;
  std::map<std::string, std::set<unsigned long>> references; /* by base type */
  for (xmlNodePtr sv : variables()) {
    const std::string name = attribute(sv, "name");
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of("\r\n\t"), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    std::string base = node_name(fmu_test::elements(sv)[0]);
    if (base == "Enumeration") base = "Integer";
    char *end = nullptr;
    const std::string ref = attribute(sv, "valueReference");
    const unsigned long r = std::strtoul(ref.c_str(), &end, 10);
    EXPECT_TRUE(!ref.empty() && *end == '\0' && ref[0] != '-') << name << ": " << ref;
    EXPECT_TRUE(references[base].insert(r).second) << name << ": value reference " << r << " twice";
  }
}

/* Outputs lists every output once, InitialUnknowns exactly the calculated
   outputs in ascending order; indices and dependencies are 1-based
   positions of knowns, ascending, one blank apart. */
TEST_F(FmuDescription, ModelStructureListsEachOutputOnceWithKnownDependencies) {
  const std::vector<xmlNodePtr> vars = variables();
  std::set<size_t> outputs, calculated_outputs, inputs;
  for (size_t i = 0; i < vars.size(); i++) {
    const std::string causality = attribute(vars[i], "causality");
    const bool exact = attribute(vars[i], "initial") == "exact";
    if (causality == "output") {
      outputs.insert(i + 1);
      if (!exact) calculated_outputs.insert(i + 1);
    }
    if (causality == "input") inputs.insert(i + 1);
  }
  const auto check_list = [&](xmlNodePtr list, const std::set<size_t> &expected, bool sorted) {
    std::vector<size_t> indices;
    for (xmlNodePtr u : fmu_test::elements(list)) {
      EXPECT_EQ(node_name(u), "Unknown");
      const std::string index = attribute(u, "index");
      const size_t at = std::strtoul(index.c_str(), nullptr, 10);
      EXPECT_TRUE(at >= 1 && at <= vars.size()) << index;
      indices.push_back(at);
      if (has_attribute(u, "dependenciesKind")) {
        EXPECT_TRUE(has_attribute(u, "dependencies"));
      }
      const std::string deps = attribute(u, "dependencies");
      EXPECT_EQ(deps.find("  "), std::string::npos);
      EXPECT_TRUE(deps.empty() || (deps.front() != ' ' && deps.back() != ' '));
      std::stringstream s(deps);
      size_t previous = 0, dep = 0;
      while (s >> dep) {
        EXPECT_GT(dep, previous) << "dependencies not ascending";
        EXPECT_TRUE(inputs.count(dep)) << "depends on " << dep << ", which is no known";
        previous = dep;
      }
    }
    EXPECT_EQ(std::set<size_t>(indices.begin(), indices.end()), expected);
    EXPECT_EQ(indices.size(), expected.size()) << "an entry twice";
    if (sorted) {
      EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    }
  };
  xmlNodePtr ms = child(root(), "ModelStructure");
  ASSERT_FALSE(outputs.empty());
  ASSERT_NE(child(ms, "Outputs"), nullptr);
  check_list(child(ms, "Outputs"), outputs, false);
  if (calculated_outputs.empty()) {
    EXPECT_EQ(child(ms, "InitialUnknowns"), nullptr);
  } else {
    ASSERT_NE(child(ms, "InitialUnknowns"), nullptr);
    check_list(child(ms, "InitialUnknowns"), calculated_outputs, true);
  }
}

/* Lines of a listing of the host program. */
std::vector<std::vector<std::string>> host_listing(const std::string &what) {
  taluvo_test::TempDir tmp;
  EXPECT_EQ(run_program({TALUVO_TEST_HOST, "list", what, "--library", TALUVO_TEST_LIBRARY}), 0);
  std::vector<std::vector<std::string>> rows;
  std::ifstream in("program.out");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

/* The element names of a listed row: NAME, NAME[i] for a vector,
   NAME[row,column] row by row for a matrix, counted from 1. */
std::vector<std::string> element_names(const std::string &name, const std::string &dims) {
  int rows = 0, cols = 0;
  std::sscanf(dims.c_str(), "%dx%d", &rows, &cols);
  std::vector<std::string> names;
  if (rows * cols == 1) return {name};
  for (int i = 1; i <= rows; i++) {
    for (int j = 1; j <= cols; j++) {
      if (rows == 1 || cols == 1) {
        names.push_back(name + "[" + std::to_string(rows == 1 ? j : i) + "]");
      } else {
        names.push_back(name + "[" + std::to_string(i) + "," + std::to_string(j) + "]");
      }
    }
  }
  return names;
}

/* The variables are the host's: its inputs, then its outputs, in its order
   and named as `taluvo-host list io` names them; every element of every
   parameter as `list params` names its path (tunable, without the model
   root); every element of every signal as `list signals` gives its ID;
   last the directory of the logs. */
TEST_F(FmuDescription, TheVariablesAreTheHostsInputsOutputsParametersAndSignals) {
  struct Expected {
    std::string name, causality, variability, type;
  };
  std::vector<Expected> expected;
  int counts[4] = {0, 0, 0, 0};
  for (const auto &r : host_listing("io")) {
    const bool input = r[0] == "input";
    for (const std::string &n : element_names(r[2], r[3])) {
      expected.push_back({n, input ? "input" : "output", "discrete", "Real"});
      counts[input ? 0 : 1]++;
    }
  }
  std::stable_partition(expected.begin(), expected.end(),
                        [](const Expected &e) { return e.causality == "input"; });
  for (const auto &r : host_listing("params")) {
    for (const std::string &n : element_names(r[1].substr(7), r[2])) {
      expected.push_back({n, "parameter", "tunable", "Real"});
      counts[2]++;
    }
  }
  for (const auto &r : host_listing("signals")) {
    for (const std::string &n : element_names(r[1].substr(7), r[3])) {
      expected.push_back({n, "local", "discrete", "Real"});
      counts[3]++;
    }
  }
  expected.push_back({"logDirectory", "parameter", "fixed", "String"});
  EXPECT_EQ(counts[0], 19);
  EXPECT_EQ(counts[1], 7);
  std::printf("inputs %d, outputs %d, parameters %d, locals %d, and the log directory\n", counts[0],
              counts[1], counts[2], counts[3]);

  const std::vector<xmlNodePtr> vars = variables();
  ASSERT_EQ(vars.size(), expected.size());
  for (size_t i = 0; i < vars.size(); i++) {
    const Expected &e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(attribute(vars[i], "name"), e.name);
    EXPECT_EQ(attribute(vars[i], "causality"), e.causality);
    EXPECT_EQ(attribute(vars[i], "variability"), e.variability);
    EXPECT_EQ(node_name(fmu_test::elements(vars[i])[0]), e.type);
  }
  /* the log directory's default: the importer's working directory */
  EXPECT_EQ(attribute(fmu_test::elements(vars.back())[0], "start"), "");
}

#endif  // !TALUVO_TEST_CROSS

}  // namespace
