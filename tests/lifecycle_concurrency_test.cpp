/* Finalisation and re-initialisation while other host threads call in: a
   thread that commits parameter batches across many runs, a stepping thread
   that another thread finalises or re-initialises at a random moment, and
   a thread that probes and reads beside them. Every run must end with its
   logs finished and whole, every call must return, and no call may touch
   what a finalisation deletes or an initialisation makes (run under the
   address and thread sanitizers in CI).

   The plain native suite runs a short version; TALUVO_STRESS_SCALE (set by
   the sanitizer and cross stages) multiplies the rounds. A watchdog ends
   the program with a message when a round does not finish in time, so a
   hang fails at once and names its phase. */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"
#include "to_file_read.h"

namespace fs = std::filesystem;
using host_test::param_index;
using host_test::zero_inputs;
using taluvo_test::ScenarioTest;

namespace {

int stress_scale() {
  const char *s = std::getenv("TALUVO_STRESS_SCALE");
  const int n = s != nullptr ? std::atoi(s) : 1;
  return n < 1 ? 1 : n;
}

/* Ends the program when the phase it is told about lasts longer than the
   limit: a hang is reported, not waited out. */
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }
  void phase(const char *what, int round) {
    what_.store(what);
    round_.store(round);
    since_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }

 private:
  void watch() {
    while (!done_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto since =
          std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since_.load()));
      if (since_.load() != 0 && std::chrono::steady_clock::now() - since > limit_) {
        std::fprintf(stderr, "hang: %s in round %d has not ended after %lld s\n", what_.load(),
                     round_.load(), (long long)limit_.count());
        std::fflush(stderr);
        std::abort();
      }
    }
  }
  const std::chrono::seconds limit_;
  std::atomic<bool> done_{false};
  std::atomic<const char *> what_{""};
  std::atomic<int> round_{0};
  std::atomic<std::chrono::steady_clock::rep> since_{0};
  std::thread thread_;
};

/* The logs of a finished run in dir: each header gives the columns that
   follow it, whole records only, and the path parameter's log one column
   per step at the times 0, 0.1, ... Returns its column count (-1 when a
   log is not finished). */
int finished_columns(const fs::path &dir) {
  int steps = -1;
  for (const taluvo_test::LogSpec &log : taluvo_test::kLogs) {
    const taluvo_test::RawMat4 m = taluvo_test::read_raw((dir / log.file).string());
    if (!m.ok || m.rows != log.rows ||
        m.size != m.data_offset + taluvo_test::record_bytes(log) * (size_t)m.cols) {
      ADD_FAILURE() << (dir / log.file).string() << " is not finished";
      return -1;
    }
    if (std::string(log.file) == "theta.mat") {
      steps = m.cols;
      for (int c = 0; c < m.cols; c++) {
        if (m.at(0, c) != (double)c * 0.1) {
          ADD_FAILURE() << log.file << " column " << c << " at time " << m.at(0, c);
          return -1;
        }
      }
    }
  }
  return steps;
}

/* The DP set-point coordinates, which every committed batch sets as a
   pair with x_d = y_d + 1 (as the defaults have them). */
struct SetPoint {
  int32_t xd = param_index("taluvo/HMI/DP input/x_d/Value");
  int32_t yd = param_index("taluvo/HMI/DP input/y_d/Value");
};

/* Commits pairs until told to stop; counts the commits that landed. */
void commit_until(const std::atomic<bool> &stop, std::atomic<int> &landed) {
  const SetPoint sp;
  for (int k = 0; !stop.load(); k++) {
    NIRT_SetParameter(sp.xd, 0, (double)k + 1.0);
    NIRT_SetParameter(sp.yd, 0, (double)k);
    if (NIRT_SetParameter(-1, 0, 0.0) == 0) landed++;
  }
}

/* Reads parameters, errors, run-time information and tables until told to stop,
   as a host's user-interface thread does. (Probes belong to the open step:
   the stepping thread makes them.) */
void read_until(const std::atomic<bool> &stop) {
  const SetPoint sp;
  while (!stop.load()) {
    double v = 0.0;
    NIRT_GetParameter(sp.xd, 0, &v);
    char msg[256];
    int32_t msglen = sizeof msg;
    NIRT_ModelError(msg, &msglen);
    int32_t overruns[1], numtasks = 0;
    NIRT_TaskRunTimeInfo(0, overruns, &numtasks);
    NIRT_ScheduleComplete(0);
    int32_t sidx = 3, numdim = 2, dims[2];
    NIRT_GetSignalSpec(&sidx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, dims, &numdim);
  }
}

class LifecycleConcurrencyTest : public ScenarioTest {};

}  // namespace

/* One thread commits without pause while the host runs short runs of two
   steps: initialise, step, step, finalise, again and again. */
TEST_F(LifecycleConcurrencyTest, CommitsAcrossManyRuns) {
  const int rounds = 150 * stress_scale();
  Watchdog watchdog(std::chrono::seconds(60));
  std::atomic<bool> stop{false};
  std::atomic<int> landed{0};
  std::atomic<int> torn{0};
  std::thread committer([&] { commit_until(stop, landed); });
  std::thread reader([&] { read_until(stop); });

  const std::vector<double> in = zero_inputs();
  for (int r = 0; r < rounds; r++) {
    watchdog.phase("initialisation", r);
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
    for (int k = 0; k < 2; k++) {
      watchdog.phase("step", r);
      ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
      /* both halves of the step read one whole batch */
      if (rtP.x_d_Value != rtP.y_d_Value + 1.0) torn++;
      ASSERT_EQ(NIRT_ModelUpdate(), 0);
    }
    watchdog.phase("finalisation", r);
    ASSERT_EQ(NIRT_FinalizeModel(), 0);
    ASSERT_EQ(host_test::mat_columns("theta.mat"), 2) << "round " << r;
  }
  watchdog.phase("joining the threads", rounds);
  stop = true;
  committer.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(landed.load(), 0);
  EXPECT_EQ(finished_columns(fs::current_path()), 2);
}

/* A stepping thread steps (and probes inside each step) until its steps are
   refused; the host's other
   thread finalises at a random moment, with a committing and a reading
   thread beside them. The finalisation waits for the open step, so the
   logs hold exactly the steps the stepping thread computed. */
TEST_F(LifecycleConcurrencyTest, FinalisationAtARandomMomentOfTheSteppingThread) {
  const int rounds = 40 * stress_scale();
  Watchdog watchdog(std::chrono::seconds(60));
  std::mt19937 random(20270101u);
  const fs::path base = fs::current_path();
  for (int r = 0; r < rounds; r++) {
    const fs::path dir = base / ("run" + std::to_string(r));
    ASSERT_TRUE(fs::create_directory(dir));
    fs::current_path(dir);
    watchdog.phase("initialisation", r);
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> landed{0};
    std::atomic<int> torn{0};
    std::atomic<int> steps{0};
    std::atomic<bool> refused_after_finalisation{true};
    std::atomic<bool> finalised{false};
    std::thread stepper([&] {
      const std::vector<double> in = zero_inputs();
      double out[7];
      const int32_t list[] = {0, 0, 5};
      for (;;) {
        const int32_t result = NIRT_Schedule(in.data(), out, nullptr, nullptr);
        if (result == 0) {
          steps++;
          if (rtP.x_d_Value != rtP.y_d_Value + 1.0) torn++;
        }
        double probe[16];
        int32_t len = 16;
        NIRT_ProbeSignals(list, 3, probe, &len);
        NIRT_PostOutputs(out);
        NIRT_ModelUpdate();
        if (result != 0) break;
      }
      /* once the run has ended, every step is refused */
      for (int k = 0; k < 3; k++) {
        if (NIRT_Schedule(in.data(), out, nullptr, nullptr) != 1)
          refused_after_finalisation = false;
        if (NIRT_ModelUpdate() != 0) refused_after_finalisation = false;
      }
    });
    std::thread committer([&] { commit_until(stop, landed); });
    std::thread reader([&] { read_until(stop); });

    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    watchdog.phase("finalisation", r);
    ASSERT_EQ(NIRT_FinalizeModel(), 0) << "round " << r;
    finalised = true;
    watchdog.phase("the stepping thread's end", r);
    stepper.join();
    stop = true;
    committer.join();
    reader.join();
    EXPECT_TRUE(refused_after_finalisation.load());
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(finished_columns(dir), steps.load()) << "round " << r;
    /* after the finalisation a commit has no run to land in */
    const SetPoint sp;
    EXPECT_EQ(NIRT_SetParameter(sp.xd, 0, 3.0), 0);
    EXPECT_EQ(NIRT_SetParameter(-1, 0, 0.0), 1);
    fs::current_path(base);
  }
}

/* The same threads while the host re-initialises at random moments, each
   run in a directory of its own: every run's logs are finished where it
   created them, and together they hold every step computed. */
TEST_F(LifecycleConcurrencyTest, ReinitialisationAtRandomMomentsOfTheSteppingThread) {
  const int runs = 40 * stress_scale();
  Watchdog watchdog(std::chrono::seconds(60));
  std::mt19937 random(20270102u);
  const fs::path base = fs::current_path();
  std::atomic<bool> stop{false};
  std::atomic<int> landed{0};
  std::atomic<int> torn{0};
  std::atomic<int> steps{0};
  std::atomic<int> unexpected{0};

  fs::create_directory(base / "run0");
  fs::current_path(base / "run0");
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  std::thread stepper([&] {
    const std::vector<double> in = zero_inputs();
    double out[7];
    double t = 0.0;
    double last = -1.0;
    while (!stop.load()) {
      const int32_t result = NIRT_Schedule(in.data(), out, &t, nullptr);
      if (result == 0) {
        /* a step continues its run or starts a new one at 0 */
        if (t != 0.0 && t < last) unexpected++;
        last = t;
        steps++;
        if (rtP.x_d_Value != rtP.y_d_Value + 1.0) torn++;
      }
      NIRT_ModelUpdate();
    }
  });
  std::thread committer([&] { commit_until(stop, landed); });
  std::thread reader([&] { read_until(stop); });

  for (int r = 1; r <= runs; r++) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    const fs::path dir = base / ("run" + std::to_string(r));
    ASSERT_TRUE(fs::create_directory(dir));
    fs::current_path(dir);
    watchdog.phase("re-initialisation", r);
    ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0) << "run " << r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  watchdog.phase("finalisation", runs);
  ASSERT_EQ(NIRT_FinalizeModel(), 0);
  stop = true;
  stepper.join();
  committer.join();
  reader.join();
  fs::current_path(base);

  int logged = 0;
  for (int r = 0; r <= runs; r++) {
    const int cols = finished_columns(base / ("run" + std::to_string(r)));
    ASSERT_GE(cols, 0) << "run " << r;
    logged += cols;
  }
  EXPECT_EQ(logged, steps.load());
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

/* A wait that could never end fails at once: the stepping thread that
   finalises or re-initialises inside its own open step is refused, and the
   run goes on; after its update both work. */
TEST_F(LifecycleConcurrencyTest, FinalisingInsideTheOwnOpenStepIsRefusedAtOnce) {
  ASSERT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 0);
  const std::vector<double> in = zero_inputs();
  ASSERT_EQ(NIRT_Schedule(in.data(), nullptr, nullptr, nullptr), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NIRT_FinalizeModel(), 1);
  EXPECT_EQ(NIRT_InitializeModel(-1.0, nullptr, nullptr, nullptr, nullptr), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("NIRT_FinalizeModel: this thread's step is open"), std::string::npos) << said;
  EXPECT_NE(said.find("NIRT_InitializeModel: this thread's step is open"), std::string::npos)
      << said;
  EXPECT_EQ(host_test::model_error(), "");
  EXPECT_EQ(SITexportglobals.inCriticalSection.load(), 1U);
  EXPECT_EQ(NIRT_ModelUpdate(), 0);
  EXPECT_EQ(host_test::step(), 0);
  EXPECT_EQ(NIRT_FinalizeModel(), 0);
  EXPECT_EQ(host_test::mat_columns("theta.mat"), 2);
}
