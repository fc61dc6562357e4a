/* Host life cycle: initialisation, stepping, final time, the error latch,
   finalisation, and the misuse a host can commit. */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_support.h"
#include "mat4_file.h"
#include "rt_sim.h"
#include "to_file_read.h"

using host_test::model_error;
using host_test::step;
using host_test::zero_inputs;
using taluvo_test::kLogs;
using taluvo_test::ScenarioTest;

namespace fs = std::filesystem;

namespace {

// Compared whole with the latched message, so wording, spacing and the joins between the adjacent
// literals must match the model's text exactly.
const char kProtocolError[] =
    "Each call to Schedule() MUST be followed by a call to ModelUpdate() before Schedule() is "
    "called again.";
// Exactly 72 characters, counting both spaces after the full stop. The error latch test checks
// that length separately, so a change here must be carried over to it.
const char kScheduleTasksError[] =
    "Called ScheduleTasks() for a single-rate model.  Use Schedule() instead.";

}  // namespace

// Adds nothing to its base. It gives the tests one suite name and is the base from which the
// parameterised fixtures below inherit the same setup.
class LifecycleTest : public ScenarioTest {};

// A final time of -1.0 sets no limit, so twelve steps run without a stop. The times are compared
// exactly, which holds only if the model multiplies its tick counter by 0.1. A running sum drifts:
// ten additions of 0.1 give 0.9999999999999999.
TEST_F(LifecycleTest, InitialisesReportsAndStepsAtTimesFromTheCounters) {
  double ts = 0.0;
  int32_t nin = 0, nout = 0, ntasks = 0;
  ASSERT_EQ(NIRT_InitializeModel(-1.0, &ts, &nin, &nout, &ntasks), 0);
  EXPECT_EQ(ts, 0.1);
  EXPECT_EQ(nin, 19);
  EXPECT_EQ(nout, 7);
  EXPECT_EQ(ntasks, 1);
  for (int k = 0; k < 11; k++) {
    double t = -1.0;
    double out[7];
    ASSERT_EQ(step(&t, out), 0) << "call " << k;
    EXPECT_EQ(t, (double)k * 0.1) << "call " << k;
  }
  double t = -1.0;
  step(&t);
  // The twelfth step starts at 11 * 0.1 and its update moves the clock on, so the model already
  // holds the start of the next step.
  EXPECT_EQ(Taluvo_M->Timing.t[0], 12 * 0.1);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(host_test::flip_semaphore(), nullptr);
}

// Each call overwrites t, so the check sees the eleventh start time alone: 10 * 0.1, which rounds
// to exactly 1.0.
TEST_F(LifecycleTest, TheEleventhStepStartsAtExactlyOneSecond) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  double t = 0.0;
  for (int k = 0; k < 11; k++) step(&t);
  EXPECT_EQ(t, 1.0);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

// One row of the final time table: the value passed to the initialisation and what must follow
// from it.
struct FinalTimeCase {
  double finaltime;
  int first_stop; /* the call that returns 1 first; -1 none within the calls */
  double tFinal;  /* the final time the model keeps */
};

// GoogleTest finds this overload through the parameter's type and uses it to name a failing case.
// Without it the report would show the raw bytes of the struct.
void PrintTo(const FinalTimeCase &c, std::ostream *os) { *os << "finaltime " << c.finaltime; }

class FinalTimeTest : public LifecycleTest, public ::testing::WithParamInterface<FinalTimeCase> {};

TEST_P(FinalTimeTest, StopsAtTheFinalTime) {
  const FinalTimeCase c = GetParam();
  ASSERT_EQ(NIRT_InitializeModel(c.finaltime, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Taluvo_M->Timing.tFinal, c.tFinal);
  int first_stop = -1;
  // Ends at the first stop, or after eight calls. An expected -1 therefore means that calls 0 to 7
  // all returned 0.
  for (int k = 0; k < 8 && first_stop < 0; k++) {
    // Read before the step, because the update advances the counter and the check below needs the
    // old value.
    const double before = Taluvo_M->Timing.clockTick0;
    const std::vector<double> in = zero_inputs();
    // Called directly rather than through step(), so that the result of the schedule and that of
    // the update can be checked apart.
    const int32_t r = NIRT_Schedule(in.data(), nullptr, nullptr, nullptr);
    if (r != 0) {
      first_stop = k;
      /* the step at the final time is still computed and updated */
      EXPECT_EQ(NIRT_ModelUpdate(), 0);
      EXPECT_EQ(Taluvo_M->Timing.clockTick0, before + 1);
    } else {
      NIRT_ModelUpdate();
    }
  }
  EXPECT_EQ(first_stop, c.first_stop);
  // Reaching the final time is a normal stop: the schedule returns 1, but no message is latched
  // and the finalisation returns 0.
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

// Negative values and NaN are all kept as -1.0, meaning no limit. With 0.0 the first call already
// stops. With 0.3 the steps start at 0, 0.1, 0.2 and 3 * 0.1, so the call with index 3 is the
// first to stop.
INSTANTIATE_TEST_SUITE_P(Cases, FinalTimeTest,
                         ::testing::Values(FinalTimeCase{-1.0, -1, -1.0},
                                           FinalTimeCase{-2.0, -1, -1.0},
                                           FinalTimeCase{std::nan(""), -1, -1.0},
                                           FinalTimeCase{0.0, 0, 0.0}, FinalTimeCase{0.3, 3, 0.3}));

TEST_F(LifecycleTest, OptionalOutputsMayBeNull) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  const std::vector<double> in = zero_inputs();
  EXPECT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  // A second way to open a step. It needs its own update just as the schedule does, and the two
  // updates together bring the clock to 2 * 0.1.
  EXPECT_EQ(NIRT_TakeOneStep(in.data(), nullptr, nullptr), 0);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(NIRT_PostOutputs(nullptr), 0);
  EXPECT_EQ(Taluvo_M->Timing.t[0], 2 * 0.1);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

TEST_F(LifecycleTest, InputsReachTheBlockOutputsAndOutputsAreHeld) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<double> in(19);
  // Each input gets its own value, 100 to 118, so that a swapped or shifted channel shows up. The
  // first sixteen go to the QTMIn array and the last three to the SITzAI outputs.
  for (int i = 0; i < 19; i++) in[(size_t)i] = 100.0 + i;
  double out[7];
  ASSERT_EQ(NIRT_Schedule(in.data(), out, nullptr, nullptr), 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(Taluvo_B.QTMIn[i], 100.0 + i);
  EXPECT_EQ(Taluvo_B.SITzAI0, 116.0);
  EXPECT_EQ(Taluvo_B.SITzAI1, 117.0);
  EXPECT_EQ(Taluvo_B.SITzAI2, 118.0);
  NIRT_ModelUpdate();

  /* with the hit flag of the outputs cleared, the held values come back */
  Taluvo_B.Servo1 = 2.5;
  // With the hit flag still set, the current Servo1 is posted to out[1] and becomes the held
  // value.
  ASSERT_EQ(NIRT_PostOutputs(out), 0);
  EXPECT_EQ(out[1], 2.5);
  Taluvo_M->Timing.sampleHits[0] = 0;
  Taluvo_B.Servo1 = 7.0;
  // Servo1 is now 7.0, but with the flag cleared the new value must not reach the host.
  ASSERT_EQ(NIRT_PostOutputs(out), 0);
  EXPECT_EQ(out[1], 2.5);
  Taluvo_M->Timing.sampleHits[0] = 1;
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

// An update with no schedule before it returns 0 and leaves counter and time at zero, so a stray
// call cannot shift the time of later steps.
TEST_F(LifecycleTest, UpdateWithoutAnOpenStepChangesNothing) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(Taluvo_M->Timing.clockTick0, 0U);
  EXPECT_EQ(Taluvo_M->Timing.t[0], 0.0);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

TEST_F(LifecycleTest, ErrorLatchKeepsTheFirstMessage) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  // The single-rate model refuses this call and latches a message, which makes it a handy way for
  // these tests to raise an error on purpose.
  EXPECT_EQ(NIRT_ScheduleTasks(nullptr, nullptr, nullptr), 1);
  // Arrives while a message is already latched, so it must be dropped. The text read back below is
  // still the first one.
  SetSITErrorMessage("second", 1);
  char buf[200];
  // The length works both ways: it goes in as the room in the buffer and comes back as the number
  // of characters copied. The strings below are built from buffer and length, so they rely on no
  // terminator.
  int32_t len = sizeof buf;
  EXPECT_EQ(NIRT_ModelError(buf, &len), 1);
  EXPECT_EQ(len, 72);
  EXPECT_EQ(std::string(buf, (size_t)len), kScheduleTasksError);

  // No room copies nothing, yet the return value still reports the pending error. A length of 6
  // cuts the text to its first word.
  len = 0;
  EXPECT_EQ(NIRT_ModelError(buf, &len), 1);
  EXPECT_EQ(len, 0);
  len = 6;
  EXPECT_EQ(NIRT_ModelError(buf, &len), 1);
  EXPECT_EQ(std::string(buf, (size_t)len), "Called");
  /* a length without a buffer, or a buffer without a length */
  len = 10;
  EXPECT_EQ(NIRT_ModelError(nullptr, &len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(NIRT_ModelError(buf, nullptr), 1);

  EXPECT_EQ(step(), 1); /* stopped */
  // The finalisation prints the latched message and a newline to stderr, so the capture must begin
  // before the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kScheduleTasksError) + "\n");
}

TEST_F(LifecycleTest, TrivialMultiRateEntries) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  // The -7 here and the 42 below are markers: one shows that the entry is written, the other
  // whether haltonOverrun is left alone.
  int32_t overruns[1] = {-7};
  int32_t numtasks = 0;
  SITglobals.haltonOverrun = 42;
  EXPECT_EQ(NIRT_TaskRunTimeInfo(0, overruns, &numtasks), 0);
  EXPECT_EQ(overruns[0], 0);
  EXPECT_EQ(numtasks, 2);
  // A first argument of 0 leaves the stored setting untouched, while the 3 passed next changes it
  // to 2.
  EXPECT_EQ(SITglobals.haltonOverrun, 42);
  EXPECT_EQ(NIRT_TaskRunTimeInfo(3, overruns, &numtasks), 0);
  EXPECT_EQ(SITglobals.haltonOverrun, 2);
  // Either pointer being null gives -1, and no error is latched, as the empty message at the end
  // shows.
  EXPECT_EQ(NIRT_TaskRunTimeInfo(3, nullptr, &numtasks), -1);
  EXPECT_EQ(NIRT_TaskRunTimeInfo(3, overruns, nullptr), -1);
  EXPECT_EQ(NIRT_ScheduleComplete(0), 1);
  // The argument makes no difference: 0, -5 and 99 all give 1.
  EXPECT_EQ(NIRT_ScheduleComplete(-5), 1);
  EXPECT_EQ(NIRT_ScheduleComplete(99), 1);
  EXPECT_EQ(NIRT_ComputeNextCycleSampleHits(), 2);
  EXPECT_EQ(NIRT_TaskTakeOneStep(0), 0);
  EXPECT_EQ(NumInputPorts(), 19);
  EXPECT_EQ(NumOutputPorts(), 7);
  EXPECT_EQ(model_error(), "");
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

TEST_F(LifecycleTest, SecondScheduleInTheSameThreadIsRefusedWithoutGivingTheSemaphore) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  // The first step is still open, so this call must come back with an error. Waiting for the
  // semaphore in the same thread would block forever, since the update that gives it could not
  // run.
  EXPECT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(model_error(), kProtocolError);
  /* the open step still holds the semaphore */
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 1U);
#if defined(TALUVO_VXWORKS)
  // Tries without waiting, so the test cannot hang. Failing to take the semaphore proves that the
  // refused call did not give it away.
  EXPECT_EQ(semTake(host_test::flip_semaphore(), NO_WAIT), ERROR);
#else
  EXPECT_EQ(WaitForSingleObject(host_test::flip_semaphore(), 0), SIT_WAIT_TIMEOUT);
#endif
  // Closes the step opened by the first schedule. The refusal does not take away the host's duty
  // to update.
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(step(), 1); /* stopped from now on */
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
}

TEST_F(LifecycleTest, RefusedStepStopsInTheSameCall) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  // Uses up the step at time 0, so the refused one below starts at 0.1 and its update moves the
  // clock to 0.2.
  ASSERT_EQ(step(), 0);
  /* an error the model reported in an earlier step */
  Taluvo_M->errorStatus.store("Error writing to MAT-file theta.mat");
  double out[7];
  double t = 0.0;
  EXPECT_EQ(step(&t, out), 1);
  EXPECT_EQ(t, 0.1);
  EXPECT_EQ(Taluvo_M->Timing.t[0], 2 * 0.1); /* the update still runs */
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(model_error(), "Error writing to MAT-file theta.mat");
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing to MAT-file theta.mat\n");
}

/* Stream operations that fail for one log file. */
FILE *g_failing = nullptr;
// The stream functions in place before a test swaps in its own. They must be saved before the
// swap, because the replacements forward to them.
size_t (*g_real_write)(const void *, size_t, size_t, FILE *) = nullptr;
int (*g_real_close)(FILE *) = nullptr;

// Reports zero items written for the chosen stream and writes nothing to it. Other streams go
// through to the real function, so exactly one log fails.
size_t failing_write(const void *ptr, size_t size, size_t count, FILE *fp) {
  return fp == g_failing ? 0 : g_real_write(ptr, size, count, fp);
}

// Really closes the stream before reporting failure, so no handle stays open and only the result
// is false.
int failing_close(FILE *fp) {
  const int r = g_real_close(fp);
  return fp == g_failing ? EOF : r;
}

TEST_F(LifecycleTest, FailedLogWriteStopsInTheStepThatFailed) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(step(), 0);
  // The log pointer is stored under another type and is cast back so that the replacement can
  // compare it with the stream it is given.
  g_failing = reinterpret_cast<FILE *>(Taluvo_DWork.ToFile1_PWORK.FilePtr);
  g_real_write = rt_Mat4IO.write;
  rt_Mat4IO.write = failing_write;
  // Shows that no error is pending yet, so the 1 returned by the next step must come from the
  // write failing within it.
  ASSERT_EQ(Taluvo_M->errorStatus.load(), nullptr);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(model_error(), "Error writing to MAT-file theta.mat");
  EXPECT_EQ(step(), 1);
  // Put back before the finalisation, so that the logs are finished with the real function.
  rt_Mat4IO.write = g_real_write;
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing to MAT-file theta.mat\n");
  /* terminated all the same: every log finished with what it recorded */
  EXPECT_EQ(Taluvo_DWork.ToFile_PWORK.FilePtr, nullptr);
  // Three good steps plus the failing one make 4. The stopped call after it added no record.
  EXPECT_EQ(host_test::mat_columns("Vimra_data.mat"), 4); /* written before theta.mat */
  // The fourth record never reached this log, so its header must count only the three complete
  // ones.
  EXPECT_EQ(host_test::mat_columns("theta.mat"), 3);
}

TEST_F(LifecycleTest, FinaliseWithAPendingErrorStillTerminatesAndDeletesTheSemaphores) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 5; k++) step();
  // Raises an error after five good steps. The finalisation must report it and still close the
  // logs and delete the semaphore.
  NIRT_ScheduleTasks(nullptr, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kScheduleTasksError) + "\n");
  EXPECT_EQ(host_test::flip_semaphore(), nullptr);
  EXPECT_EQ(Taluvo_DWork.ToFile_PWORK.FilePtr, nullptr);
  EXPECT_EQ(Taluvo_DWork.ToFile_PWORK_m.FilePtr, nullptr);
  /* the header was rewritten with the five records written */
  EXPECT_EQ(host_test::mat_columns("Vimra_data.mat"), 5);
}

TEST_F(LifecycleTest, ErrorsOfTheTerminationAreReported) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  step();
  // Only this log's close will fail. Nothing is latched before the finalisation, so the message it
  // prints can only come from the termination itself.
  g_failing = reinterpret_cast<FILE *>(Taluvo_DWork.ToFile_PWORK.FilePtr);
  g_real_close = rt_Mat4IO.close;
  rt_Mat4IO.close = failing_close;
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error closing MAT-file Vimra_data.mat\n");
  // The table of stream functions is shared by the whole process, so later tests would inherit the
  // failing close if it stayed.
  rt_Mat4IO.close = g_real_close;
}

TEST_F(LifecycleTest, FailedStartStillInitialisesAndStopsAtTheFirstStep) {
  /* a directory in the way of the first log */
  ASSERT_TRUE(std::filesystem::create_directory("Vimra_data_eta_w.mat"));
  // The initialisation returns 0 although a log could not be created. A host learns of it from the
  // latched message or from the first step, which returns 1 at time 0.
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(model_error(), "Error creating .mat file Vimra_data_eta_w.mat");
  double t = -1.0;
  EXPECT_EQ(step(&t), 1);
  EXPECT_EQ(t, 0.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error creating .mat file Vimra_data_eta_w.mat\n");
}

TEST_F(LifecycleTest, ReinitialisationAfterARunStartsAFreshRun) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 3; k++) step();
  // Leaves an error pending and the run unfinalised. The initialisation that follows must clear
  // both.
  NIRT_ScheduleTasks(nullptr, nullptr, nullptr);
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(model_error(), "");
  double t = -1.0;
  EXPECT_EQ(step(&t), 0);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(NIRT_FinalizeModel(), 0); /* nothing left to do */
  // One column, from the single step of the second run. The three of the first run are gone, and
  // the second finalisation added nothing.
  EXPECT_EQ(host_test::mat_columns("theta.mat"), 1);
}

namespace {

/* Every file of a directory with its bytes. */
using Snapshot = std::map<std::string, std::vector<uint8_t>>;

// Keyed by bare file name, so the result does not depend on how the directory was reached. Entries
// of subdirectories are not visited.
Snapshot snapshot(const fs::path &dir) {
  Snapshot s;
  for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
    s[e.path().filename().string()] = taluvo_test::file_bytes(e.path().string());
  }
  return s;
}

/* The same files with the same bytes, named where they differ. */
void expect_same_files(const Snapshot &now, const Snapshot &before) {
  // This pass finds files that vanished or changed, the later one files that are new. The failures
  // are non-fatal, so one run lists every difference.
  for (const auto &[name, bytes] : before) {
    const auto it = now.find(name);
    if (it == now.end()) {
      ADD_FAILURE() << name << " is gone";
    } else if (it->second != bytes) {
      ADD_FAILURE() << name << " was changed: " << it->second.size() << " bytes, " << bytes.size()
                    << " before";
    }
  }
  for (const auto &entry : now) {
    if (before.count(entry.first) == 0) ADD_FAILURE() << entry.first << " was created";
  }
}

/* A directory of a user's own files that carry the names of the logs. */
void make_user_files(const fs::path &dir) {
  // On failure this returns from the helper only, and the calling test carries on.
  ASSERT_TRUE(fs::create_directory(dir));
  for (const auto &log : kLogs) {
    std::ofstream out(dir / log.file, std::ios::binary);
    out << "a user's own " << log.file << ", not a log of this run:";
    // Adds 690 bytes after the opening text, so that both a header written over the front and a
    // truncated file show up in the comparison.
    for (int i = 0; i < 200; i++) out << ' ' << i;
  }
}

/* The logs of a run of this many steps (outside DP control), finished in
   dir: each header gives the columns that follow it, and nothing else. */
void expect_finished_logs(const fs::path &dir, int steps) {
  for (int j = 0; j < 5; j++) {
    const auto &log = kLogs[j];
    // The same checks run for five logs in several directories, so the path is attached to each
    // failure.
    SCOPED_TRACE((dir / log.file).string());
    const int cols = j < 2 ? 0 : steps; /* the DP logs record in DP control only */
    const taluvo_test::RawMat4 m = taluvo_test::read_raw((dir / log.file).string());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.rows, log.rows);
    EXPECT_EQ(m.cols, cols);
    // An exact size leaves no room for a partial record or trailing bytes. With 0 columns the file
    // must end where the data would begin.
    ASSERT_EQ(m.size, m.data_offset + taluvo_test::record_bytes(log) * (size_t)cols);
    // Row 0 of each record holds the time of its step, so the columns must read 0, 0.1, 0.2 and so
    // on.
    for (int c = 0; c < cols; c++) EXPECT_EQ(m.at(0, c), c * 0.1) << "column " << c;
  }
}

}  // namespace

/* A host that changes its working directory during a run: the cleanup of a
   re-initialisation and the finalisation each finish the logs of their run
   where the run created them, and touch no file of the same name in the
   directory the host is in. */
TEST_F(LifecycleTest, EachRunIsFinishedWhereItCreatedItsLogs) {
  // An absolute path, so the paths built from it stay valid while the test changes the working
  // directory.
  const fs::path base = fs::current_path();
  ASSERT_TRUE(fs::create_directory(base / "first"));
  ASSERT_TRUE(fs::create_directory(base / "second"));
  make_user_files(base / "third");
  const Snapshot users = snapshot(base / "third");

  fs::current_path(base / "first");
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(step(), 0);
  /* a new run in another directory, the first never finalised */
  fs::current_path(base / "second");
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  // Checked before the second run steps, so it is the re-initialisation that finished these logs.
  expect_finished_logs(base / "first", 3);
  for (int k = 0; k < 2; k++) ASSERT_EQ(step(), 0);
  fs::current_path(base / "third"); /* the host moves on before it finalises */
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(model_error(), "");

  expect_same_files(snapshot(base / "third"), users);
  // Looked at once more, because finalising the second run must not reopen or alter the logs of
  // the first.
  expect_finished_logs(base / "first", 3);
  expect_finished_logs(base / "second", 2);
}

TEST_F(LifecycleTest, FinalisationFollowsTheRunDirectoryWhenItIsRenamed) {
#if defined(_WIN32)
  // Other systems allow the rename while the logs are open, so the case is run only there.
  GTEST_SKIP() << "Windows renames no directory with open files in it";
#else
  const fs::path base = fs::current_path();
  ASSERT_TRUE(fs::create_directory(base / "run"));
  fs::current_path(base / "run");
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 4; k++) ASSERT_EQ(step(), 0);
  /* the run directory moved away and a user's directory put in its place */
  fs::current_path(base);
  fs::rename(base / "run", base / "moved");
  // The old path now leads to files that carry the logs' names. Finishing the logs by that path
  // would overwrite them, so the finalisation has to reach the moved directory.
  make_user_files(base / "run");
  const Snapshot users = snapshot(base / "run");
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(model_error(), "");

  expect_same_files(snapshot(base / "run"), users);
  expect_finished_logs(base / "moved", 4);
#endif
}

// The parameter tells whether an error is pending when the run is first finalised.
class SecondFinalisation : public LifecycleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondFinalisation, ReturnsZeroAndDoesNothing) {
  const bool error_pending = GetParam();
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 3; k++) step();
  if (error_pending) NIRT_ScheduleTasks(nullptr, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), error_pending ? 1 : 0);
  (void)testing::internal::GetCapturedStderr();
  // Taken after the first finalisation, so that any difference found later is the work of the
  // second.
  const Snapshot logs = snapshot(fs::current_path());

  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  expect_same_files(snapshot(fs::current_path()), logs);
  // Finalising does not clear the latch: the message can still be read after both calls.
  EXPECT_EQ(model_error(), error_pending ? kScheduleTasksError : "");
}

// Gives the two cases readable names in place of an index. GoogleTest accepts only letters, digits
// and underscores here, and the names must differ.
INSTANTIATE_TEST_SUITE_P(AfterARun, SecondFinalisation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "WithAnErrorReported" : "Clean");
                         });

TEST_F(LifecycleTest, CallsBeforeInitialisationAreHarmless) {
  /* Run alone, the process has never initialised the model; in a run of the
     whole program earlier tests have initialised and finalised it. */
  const bool never_initialised = S == nullptr;
  const std::vector<double> in = zero_inputs();
  // Filled with ones so that the zero found after the call below shows that the outputs were
  // written.
  double out[7] = {1, 1, 1, 1, 1, 1, 1};
  double t = -1.0;
  EXPECT_EQ(NIRT_Schedule(in.data(), out, &t, nullptr), 1);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(NIRT_PostOutputs(out), 0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(NIRT_ModelError(nullptr, nullptr), 0);
  /* nothing to finalise, and after a finalisation nothing left to do */
  EXPECT_EQ(NIRT_FinalizeModel(), never_initialised ? 1 : 0);
  EXPECT_EQ(NIRT_ScheduleComplete(0), 1);
  double v = 0.0;
  EXPECT_EQ(NIRT_GetParameter(0, 0, &v), 0);
  // None of the calls above may have started a run, so the log must not exist.
  EXPECT_FALSE(host_test::file_exists("Vimra_data.mat"));
}

TEST_F(LifecycleTest, MissingSemaphoreOrInputsOpenNoStep) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  const std::vector<double> in = zero_inputs();
  /* no step is opened, yet the host receives the held outputs as from
     every stopped call */
  Taluvo_B.Servo2 = 4.5;
  double out[7] = {-1, -1, -1, -1, -1, -1, -1};
  // Without inputs the call is refused before a step is opened, yet out[2] still receives Servo2.
  // The -1 values make it visible that the array was filled.
  EXPECT_EQ(NIRT_Schedule(nullptr, out, nullptr, nullptr), 1);
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 0U);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], 4.5);

  // Takes the handle out of the shared state before closing it, so the model finds null rather
  // than a closed handle and the finalisation cannot close it twice.
  SIT_HANDLE flip = SITexportglobals.flipCriticalSection.exchange(nullptr);
  CloseHandle(flip);
  // A value different from the 4.5 before, to show that this refused call fills the outputs anew.
  Taluvo_B.Servo2 = 5.5;
  EXPECT_EQ(NIRT_Schedule(in.data(), out, nullptr, nullptr), 1);
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 0U);
  EXPECT_EQ(out[2], 5.5);
  Taluvo_B.Servo2 = 0.0;
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(Taluvo_M->Timing.clockTick0, 0U);
  // Returns 0, so neither refusal left an error behind for the finalisation to report.
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
}

TEST_F(LifecycleTest, DataLoggingStopTouchesNoFile) {
  {
    FILE *f = std::fopen("Taluvo.mat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a user's file", f);
    std::fclose(f);
  }
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  step();
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  FILE *f = std::fopen("Taluvo.mat", "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  // The text is 13 characters long. The buffer has room for 32, so appended bytes would raise the
  // count, and its zero fill ends the string for the comparison below.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 13U);
  std::fclose(f);
  EXPECT_STREQ(buf, "a user's file");
  std::remove("Taluvo.mat");
  // A second run with no such file present, to show that stopping the data logging does not create
  // one either.
  NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr);
  NIRT_FinalizeModel();
  EXPECT_FALSE(host_test::file_exists("Taluvo.mat"));
}

// The two calls differ only in the start time. Null means accepted, and a refusal comes back as
// the message text itself, not through the error latch.
TEST_F(LifecycleTest, TimingEngineRefusesANonZeroStartTime) {
  EXPECT_EQ(
      rt_SimInitTimingEngine(2, 0.1, nullptr, nullptr, nullptr, nullptr, 0.0, nullptr, nullptr),
      nullptr);
  EXPECT_STREQ(
      rt_SimInitTimingEngine(2, 0.1, nullptr, nullptr, nullptr, nullptr, 0.5, nullptr, nullptr),
      "Start time must be zero for real-time systems.  For non-zero start times you "
      "must use the Simulink solver module");
  EXPECT_EQ(rt_SimGetNextSampleHit(), -1.0);
}
