/* The host program taluvo-host run on the built library. */
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(TALUVO_TEST_CROSS)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_support.h"
#include "to_file_read.h"

using taluvo_test::kLogs;
using taluvo_test::LogSpec;
using taluvo_test::ScenarioTest;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) v.push_back(line);
  return v;
}

/* The host program started as a child with the built library: standard
   output goes to a file, standard error comes through a pipe that the test
   reads line by line while the program runs. SIGINT and SIGTERM start with
   their default action (or ignored, as a shell starts a background job),
   whatever the test runner passes down. */
class HostChild {
 public:
  explicit HostChild(std::vector<std::string> args, bool with_library = true,
                     int ignored_signal = 0) {
    if (with_library) args.insert(args.begin(), {"--library", TALUVO_TEST_LIBRARY});
    std::vector<char *> argv;
    std::string prog = TALUVO_TEST_HOST;
    argv.push_back(prog.data());
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open("host.stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(fds[1], 2);
      close(fds[0]);
      sigset_t stops;
      sigemptyset(&stops);
      for (int sig : {SIGINT, SIGTERM}) {
        signal(sig, sig == ignored_signal ? SIG_IGN : SIG_DFL);
        sigaddset(&stops, sig);
      }
      sigprocmask(SIG_UNBLOCK, &stops, nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    err_fd_ = fds[0];
  }
  HostChild(const HostChild &) = delete;
  HostChild &operator=(const HostChild &) = delete;
  ~HostChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
  }

  /* Reads standard error until a new line holds `part` and gives that
     line; "" at its end or after `seconds`. */
  std::string wait_for(const std::string &part, double seconds = 60.0) {
    const Clock::time_point deadline = deadline_after(seconds);
    for (;;) {
      const size_t eol = err_.find('\n', seen_);
      if (eol != std::string::npos) {
        const std::string line = err_.substr(seen_, eol - seen_);
        seen_ = eol + 1;
        if (line.find(part) != std::string::npos) return line;
        continue;
      }
      if (!read_some(deadline)) return "";
    }
  }

  void send(int sig) const { kill(pid_, sig); }

  /* The rest of standard error, the exit (status -1 when the program did
     not exit within `seconds` or was ended by a signal) and its standard
     output. */
  Result finish(double seconds = 600.0) {
    const Clock::time_point deadline = deadline_after(seconds);
    while (read_some(deadline)) {
    }
    Result r;
    int st = 0;
    if (err_eof_ && waitpid(pid_, &st, 0) == pid_) {
      pid_ = -1;
      if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    }
    r.out = slurp("host.stdout");
    r.err = err_;
    return r;
  }

 private:
  using Clock = std::chrono::steady_clock;

  static Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::milliseconds((long)(seconds * 1000.0));
  }

  /* Appends what standard error has ready before `deadline`; false at its
     end or at the deadline. */
  bool read_some(Clock::time_point deadline) {
    if (err_fd_ < 0 || err_eof_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{err_fd_, POLLIN, 0};
    const int ready = poll(&p, 1, (int)left);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buf[4096];
    const ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n <= 0) {
      err_eof_ = true;
      return false;
    }
    err_.append(buf, (size_t)n);
    return true;
  }

  pid_t pid_ = -1;
  int err_fd_ = -1;
  bool err_eof_ = false;
  std::string err_;
  size_t seen_ = 0;
};

/* Runs the host program to its end. */
Result run_host(std::vector<std::string> args, bool with_library = true) {
  return HostChild(std::move(args), with_library).finish();
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* The number in a line "<prefix><number>..." of `text` (-1 when none). */
long number_after(const std::string &text, const std::string &prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  long n = -1;
  return std::sscanf(text.c_str() + at + prefix.size(), "%ld", &n) == 1 ? n : -1;
}

/* A finished log of `steps` recorded steps: its header counts them, its
   size holds exactly them, and its first row is the time of each step. */
void expect_complete_log(const std::string &dir, const LogSpec &log, long steps) {
  SCOPED_TRACE(log.file);
  const taluvo_test::RawMat4 m = taluvo_test::read_raw(dir + "/" + log.file);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.rows, log.rows);
  ASSERT_EQ(m.cols, steps);
  EXPECT_EQ(m.size, m.data_offset + 8 * (size_t)m.rows * (size_t)m.cols);
  if (steps > 0) {
    EXPECT_EQ(m.at(0, (int)steps - 1), (double)(steps - 1) * 0.1);
  }
}

}  // namespace

class HostProgramTest : public ScenarioTest {};

TEST_F(HostProgramTest, RunsSetsAndProbes) {
  const Result r =
      run_host({"--out", "run/a", "--steps", "20", "--set", "Control Systems/Control Mode/Value=3",
                "--probe", "taluvo/Control Systems/if DP Control Mode/Compare:1", "--probe",
                "Control Systems/Control Switch:1", "--probe-out", "probes.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 20 (model time 2.0 s)")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "output 6 Plants/Vimra/Voith Schneider Propeller /SIT Out7 VSPS "
                       "Starboard: "))
      << r.out;
  for (const LogSpec &log : kLogs) {
    EXPECT_TRUE(host_test::file_exists(("run/a/" + std::string(log.file)).c_str())) << log.file;
  }
  EXPECT_EQ(host_test::mat_columns("run/a/theta.mat"), 20);
  const std::vector<std::string> csv = lines(slurp("probes.csv"));
  ASSERT_EQ(csv.size(), 21U);
  EXPECT_EQ(csv[0],
            "time,taluvo/Control Systems/if DP Control Mode/Compare:1,"
            "taluvo/Control Systems/Control Switch:1[0],taluvo/Control Systems/Control Switch:1[1],"
            "taluvo/Control Systems/Control Switch:1[2],taluvo/Control Systems/Control Switch:1[3],"
            "taluvo/Control Systems/Control Switch:1[4],taluvo/Control Systems/Control Switch:1[5],"
            "taluvo/Control Systems/Control Switch:1[6]");
  /* the committed control mode selects DP from the first step */
  EXPECT_EQ(csv[1].rfind("0,1,", 0), 0U) << csv[1];
  EXPECT_EQ(csv[11].rfind("1,1,", 0), 0U) << csv[11];
}

TEST_F(HostProgramTest, ProbesOnStandardOutputAndInputsFromAFile) {
  {
    std::ofstream in("inputs.csv");
    for (int c = 0; c < 19; c++) in << (c ? "," : "") << "ch" << c;
    in << "\n";
    for (int row = 0; row < 3; row++) {
      for (int c = 0; c < 19; c++) in << (c ? "," : "") << row * 100 + c;
      in << "\n";
    }
  }
  const Result r = run_host({"--steps", "5", "--inputs", "inputs.csv", "--probe",
                             "Naviagation Systems/Qualisys 6 DOF/QTM In:1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> csv = lines(r.out);
  ASSERT_EQ(csv.size(), 6U) << r.out;
  EXPECT_EQ(csv[1].rfind("0,0,1,2,3,", 0), 0U) << csv[1];
  EXPECT_EQ(csv[3].rfind("0.20000000000000001,200,201,", 0), 0U) << csv[3];
  EXPECT_EQ(csv[5].rfind("0.40000000000000002,200,201,", 0), 0U) << csv[5]; /* held */
  EXPECT_TRUE(contains(r.err, "steps: 5")) << r.err;
}

TEST_F(HostProgramTest, BadCommandLinesAreClearErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  {
    std::ofstream bad("bad.csv");
    bad << "1,2,3\n";
  }
  const std::string here = std::filesystem::current_path().string();
  const Case cases[] = {
      /* a library that cannot be loaded is an unknown path */
      {{"--library", "no/such/libtaluvo.so"}, "cannot load " + here + "/no/such/libtaluvo.so: "},
      {{"--library", "bad.csv"}, "cannot load " + here + "/bad.csv: "},
      {{"--set", "Control Systems/No Such Block/Value=1"},
       "unknown parameter \"Control Systems/No Such Block/Value\""},
      {{"--set", "Control Systems/Control Mode/Value=three"},
       "malformed value \"three\" for parameter \"Control Systems/Control Mode/Value\""},
      {{"--set", "Control Systems/Control Mode/Value=1,2"},
       "parameter \"Control Systems/Control Mode/Value\" has 1 element(s), 2 value(s) given"},
      {{"--set", "Control Systems/Control Mode/Value"}, "expected PATH=VALUE"},
      {{"--probe", "Control Systems/Nothing:1"}, "unknown signal \"Control Systems/Nothing:1\""},
      {{"--probe", "Control Systems/Control Switch:2"},
       "unknown signal \"Control Systems/Control Switch:2\""},
      {{"--probe", "Control Systems/Control Switch:99999999999"},
       "unknown signal \"Control Systems/Control Switch:99999999999\""},
      {{"--probe", "Control Systems/Control Switch:x"}, "malformed port \"x\""},
      {{"--inputs", "bad.csv"}, "line 1: expected 19 numbers"},
      {{"--steps", "-3"}, "malformed count \"-3\""},
      {{"--steps=x"}, "malformed count \"x\""},
      {{"--steps"}, "--steps needs a value"},
      {{"--realtime=1"}, "--realtime takes no value"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--pro", "x"}, "ambiguous option --pro (--probe, --probe-out)"},
      {{"list", "things"}, "unknown command \"list things\""},
      /* paths are checked before the output directory is made */
      {{"--probe", "Control Systems/Control Switch:1", "--probe-out", "/proc/no/such"},
       "cannot write /proc/no/such: No such file or directory"},
      {{"--probe", "Control Systems/Control Switch:1", "--probe-out", "never/sub/p.csv"},
       "cannot write " + here + "/never/sub/p.csv: No such file or directory"},
      {{"--probe", "Control Systems/Control Switch:1", "--probe-out", "never"},
       "cannot write " + here + "/never: Is a directory"},
      {{"--probe", "Control Systems/Control Switch:1", "--probe-out", "."},
       "cannot write " + here + "/.: Is a directory"},
      {{"--out", "bad.csv/never"}, "cannot create output directory bad.csv/never: Not a directory"},
      {{"--out", "never/a", "--out", "bad.csv"},
       "cannot create output directory bad.csv: Not a directory"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--out", "never"});
    const Result r = run_host(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(host_test::file_exists("never")) << c.message;
  }
  EXPECT_EQ(slurp("bad.csv"), "1,2,3\n");
}

/* Options take their values after "=" or as the next word, and the probe
   file may go into the output directory the run makes. */
TEST_F(HostProgramTest, OptionValuesEitherWayAndAProbeFileInTheNewDirectory) {
  const Result r = run_host({"--steps=3", "--out=run/b", "--probe=Control Systems/Control Switch:1",
                             "--probe-out=run/b/probes.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 3 (model time 0.3 s)\n")) << r.out;
  EXPECT_EQ(host_test::mat_columns("run/b/theta.mat"), 3);
  EXPECT_EQ(lines(slurp("run/b/probes.csv")).size(), 4U);
}

TEST_F(HostProgramTest, ModelErrorsGiveANonZeroExit) {
  ASSERT_EQ(mkdir("run", 0755), 0);
  ASSERT_EQ(mkdir("run/Vimra_data_eta_w.mat", 0755), 0);
  const Result r = run_host({"--out", "run", "--steps", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Error creating .mat file Vimra_data_eta_w.mat")) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 0")) << r.out;
}

/* Ctrl-C (or a kill) in a paced run: the step in progress completes, the
   model is finalised, and the five logs hold every step that ran. In DP
   mode all five record every step. */
TEST_F(HostProgramTest, StopSignalsEndAPacedRunBetweenStepsWithCompleteLogs) {
  struct Case {
    const char *dir;
    std::vector<int> signals; /* sent one per progress line */
    const char *name;         /* of the signal that ends the run */
    int status;
    int ignored; /* ignored from the start, as for a background job */
  };
  const Case cases[] = {
      {"int", {SIGINT}, "SIGINT", 130, 0},
      {"term", {SIGTERM}, "SIGTERM", 143, 0},
      {"bg", {SIGINT, SIGTERM}, "SIGTERM", 143, SIGINT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir);
    HostChild host({"--out", c.dir, "--realtime", "--steps", "100000", "--set",
                    "Control Systems/Control Mode/Value=3"},
                   true, c.ignored);
    long reached = 0; /* by the last progress line before a signal */
    for (int sig : c.signals) {
      const std::string progress = host.wait_for("taluvo-host: step ");
      ASSERT_NE(progress, "") << "no progress before the signal";
      reached = number_after(progress, "step ");
      host.send(sig);
    }
    const Result r = host.finish(60.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string end = ", stopped by " + std::string(c.name);
    const long steps = number_after(r.out, "steps: ");
    EXPECT_GE(steps, reached) << r.out;
    EXPECT_GT(reached, 0);
    EXPECT_LT(steps, 100000L);
    const std::string where = std::to_string(steps) + " (model time " + std::to_string(steps / 10) +
                              "." + std::to_string(steps % 10) + " s)";
    EXPECT_TRUE(contains(r.out, "steps: " + where + end + "\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "taluvo-host: stopped by " + std::string(c.name) + " after step " +
                                    std::to_string(steps) + " of 100000 (model time "))
        << r.err;
    for (const LogSpec &log : kLogs) expect_complete_log(c.dir, log, steps);
  }
}

TEST_F(HostProgramTest, HelpListsAndInfo) {
  const Result help = run_host({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  for (const char *option :
       {"--library", "--steps", "--realtime", "--inputs", "--out", "--set", "--probe",
        "--probe-out", "--help", "list params", "list signals", "list io", "info"}) {
    EXPECT_TRUE(contains(help.out, option)) << option;
  }
  /* the default library as the program finds it: a plain absolute path of
     a file that is there */
  const std::string lead = "(default:\n";
  const size_t at = help.out.find(lead);
  ASSERT_NE(at, std::string::npos) << help.out;
  const size_t from = help.out.find_first_not_of(' ', at + lead.size());
  const std::filesystem::path library = help.out.substr(from, help.out.find(')', from) - from);
  EXPECT_TRUE(library.is_absolute()) << library;
  EXPECT_EQ(library, library.lexically_normal());
  EXPECT_FALSE(contains(library.string(), "//")) << library;
  EXPECT_TRUE(host_test::file_exists(library.c_str())) << library;
  EXPECT_EQ(run_host({"info"}, false).status, 0); /* found from another directory */

  const Result params = run_host({"list", "params"});
  ASSERT_EQ(params.status, 0);
  const std::vector<std::string> p = lines(params.out);
  ASSERT_EQ((int)p.size(), NI_ParamListSize);
  EXPECT_TRUE(contains(params.out, "taluvo/Control Systems/Control Mode/Value\t1x1\t39\n"));

  const Result signals = run_host({"list", "signals"});
  ASSERT_EQ(signals.status, 0);
  EXPECT_EQ((int)lines(signals.out).size(), NI_SigListSize);
  EXPECT_TRUE(contains(signals.out, "\ttaluvo/Control Systems/Control Switch:1\t\t1x7\t21\n"));

  const Result io = run_host({"list", "io"});
  ASSERT_EQ(io.status, 0);
  EXPECT_EQ(lines(io.out).size(), 11U);

  const Result info = run_host({"info"});
  ASSERT_EQ(info.status, 0);
  EXPECT_TRUE(contains(info.out, "Model Version: " + std::string(NI_CompiledModelVersion)));
  EXPECT_TRUE(contains(info.out, "inputs: 19\noutputs: 7\ntasks: 1\n")) << info.out;
  /* queries do not start the model: no logs */
  EXPECT_FALSE(host_test::file_exists("theta.mat"));
}

#else

TEST(HostProgramTest, NotOnThisPlatform) {
  GTEST_SKIP() << "the host program is a POSIX program of the native build";
}

#endif
