/* The host program taluvo-host run on the built library. */
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(TALUVO_TEST_CROSS)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"
#include "to_file_read.h"

using taluvo_test::kLogs;
using taluvo_test::LogSpec;
using taluvo_test::ScenarioTest;

namespace {

struct Result {
  int status = -1; /* the exit status; -1 when the program did not exit */
  int signal = 0;  /* the signal that ended the program */
  std::string out;
  std::string err;
};


std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) v.push_back(line);
  return v;
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

/* A row of the 19 inputs, each field as given. */
std::string inputs_row(const std::vector<std::string> &fields) {
  std::string row;
  for (size_t c = 0; c < fields.size(); c++) row += (c ? "," : "") + fields[c];
  return row + "\n";
}

/* The fields of a CSV line. */
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> v;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, ',')) v.push_back(field);
  return v;
}

std::vector<std::string> zeros(int n = 19) { return std::vector<std::string>((size_t)n, "0"); }

/* Where the host program's standard output and error go, and how it is
   started. */
struct Launch {
  bool with_library = true;
  int ignored_signal = 0; /* ignored from the start, as for a background job */
  enum class Out { kFile, kPipe, kFull } out = Out::kFile;
  /* a pipe the test reads, a pseudo-terminal the test reads, or a pipe
     whose reader has gone */
  enum class Err { kPipe, kTerminal, kClosedPipe } err = Err::kPipe;
  long file_size_limit = -1; /* bytes (RLIMIT_FSIZE); -1: none */
};

/* The host program started as a child with the built library: standard
   output goes to "host.stdout" (or a pipe, or the full device), standard
   error comes through a pipe or a pseudo-terminal that the test reads
   while the program runs. The stop signals, SIGPIPE and SIGXFSZ start
   with their default action (or ignored, as a shell starts a background
   job), whatever the test runner passes down. */
class HostChild {
 public:
  explicit HostChild(std::vector<std::string> args, Launch launch = {}) {
    if (launch.with_library) args.insert(args.begin(), {"--library", TALUVO_TEST_LIBRARY});
    std::vector<char *> argv;
    std::string prog = TALUVO_TEST_HOST;
    argv.push_back(prog.data());
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2] = {-1, -1};
    std::string terminal;
    if (launch.err == Launch::Err::kTerminal) {
      err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (err[0] < 0 || grantpt(err[0]) != 0 || unlockpt(err[0]) != 0) return;
      terminal = ptsname(err[0]);
    } else if (pipe(err) != 0) {
      return;
    }
    if (launch.err == Launch::Err::kClosedPipe) {
      close(err[0]);
      err[0] = -1;
    }
    int out[2] = {-1, -1};
    if (launch.out == Launch::Out::kPipe && pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int to = launch.out == Launch::Out::kPipe ? out[1]
                     : launch.out == Launch::Out::kFull
                         ? open("/dev/full", O_WRONLY)
                         : open("host.stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(to, 1);
      dup2(terminal.empty() ? err[1] : open(terminal.c_str(), O_RDWR | O_NOCTTY), 2);
      for (int fd : {err[0], out[0]}) {
        if (fd >= 0) close(fd);
      }
      sigset_t stops;
      sigemptyset(&stops);
      for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) {
        signal(sig, sig == launch.ignored_signal ? SIG_IGN : SIG_DFL);
        sigaddset(&stops, sig);
      }
      sigprocmask(SIG_UNBLOCK, &stops, nullptr);
      if (launch.file_size_limit >= 0) {
        const rlimit limit{(rlim_t)launch.file_size_limit, (rlim_t)launch.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (err[1] >= 0) close(err[1]);
    err_fd_ = err[0];
    if (out[1] >= 0) close(out[1]);
    out_fd_ = out[0];
  }
  HostChild(const HostChild &) = delete;
  HostChild &operator=(const HostChild &) = delete;
  ~HostChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
    if (out_fd_ >= 0) close(out_fd_);
  }

  /* Reads standard error until a new line (ended by a newline or, as the
     progress line on a terminal, by a carriage return) holds `part` and
     gives that line; "" at its end or after `seconds`. */
  std::string wait_for(const std::string &part, double seconds = 60.0) {
    const Clock::time_point deadline = deadline_after(seconds);
    for (;;) {
      const size_t eol = err_.find_first_of("\r\n", seen_);
      if (eol != std::string::npos) {
        const std::string line = err_.substr(seen_, eol - seen_);
        seen_ = eol + 1;
        if (line.find(part) != std::string::npos) return line;
        continue;
      }
      if (!read_some(deadline)) return "";
    }
  }

  /* Waits until the program sleeps in a call that waits (for a FIFO's
     reader, for room in a pipe), after `made_first` exists when one is
     named; false when it does not within `seconds`. */
  bool wait_until_waiting(const std::string &made_first = "", double seconds = 30.0) {
    const Clock::time_point deadline = deadline_after(seconds);
    int sleeping = 0;
    while (Clock::now() < deadline) {
      const bool ready = made_first.empty() || host_test::file_exists(made_first.c_str());
      sleeping = ready && state() == 'S' ? sleeping + 1 : 0;
      if (sleeping == 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  /* The first line the program wrote to the pipe of its standard output. */
  std::string read_stdout_line() {
    std::string line;
    char c;
    while (out_fd_ >= 0 && read(out_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  /* The bytes waiting in the pipe of its standard output. */
  int stdout_waiting() const {
    int n = 0;
    return out_fd_ >= 0 && ioctl(out_fd_, FIONREAD, &n) == 0 ? n : 0;
  }

  void close_stdout() {
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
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
    for (;;) {
      int st = 0;
      if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.out = taluvo_test::file_text("host.stdout");
    r.err = err_;
    return r;
  }

 private:
  using Clock = std::chrono::steady_clock;

  static Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::milliseconds((long)(seconds * 1000.0));
  }

  /* The program's state as the kernel shows it ('R', 'S', ...). */
  char state() const {
    const std::string stat = taluvo_test::file_text("/proc/" + std::to_string(pid_) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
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
    if (n <= 0) { /* a pseudo-terminal whose program has gone reads as an error */
      err_eof_ = true;
      return false;
    }
    err_.append(buf, (size_t)n);
    return true;
  }

  pid_t pid_ = -1;
  int err_fd_ = -1;
  int out_fd_ = -1;
  bool err_eof_ = false;
  std::string err_;
  size_t seen_ = 0;
};

/* Runs the host program to its end. */
Result run_host(std::vector<std::string> args, Launch launch = {}) {
  return HostChild(std::move(args), launch).finish();
}

Result run_host_without_library(std::vector<std::string> args) {
  Launch launch;
  launch.with_library = false;
  return run_host(std::move(args), launch);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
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

/* The five logs of a run in DP mode, where each records every step. */
void expect_complete_logs(const std::string &dir, long steps) {
  for (const LogSpec &log : kLogs) expect_complete_log(dir, log, steps);
}

const char kDpMode[] = "Control Systems/Control Mode/Value=3";
const char kSwitch[] = "Control Systems/Control Switch:1";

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
  const std::vector<std::string> csv = lines(taluvo_test::file_text("probes.csv"));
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
  /* a run in a pipe shows no progress */
  EXPECT_EQ(r.err, "");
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

/* The example inputs of the repository: a header and one row per step,
   positions in millimetres and angles in degrees, which the main log
   holds in metres and radians. */
TEST_F(HostProgramTest, TheExampleInputsRun) {
  const std::string file = std::string(TALUVO_TEST_SOURCE_DIR) + "/examples/inputs.csv";
  const Result r = run_host({"--out", "run", "--steps", "20", "--inputs", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> csv = lines(taluvo_test::file_text(file));
  ASSERT_GE(csv.size(), 21U);
  EXPECT_EQ(fields(csv[0]).size(), 19U);
  const taluvo_test::RawMat4 main = taluvo_test::read_raw("run/Vimra_data.mat");
  ASSERT_TRUE(main.ok);
  ASSERT_EQ(main.cols, 20);
  for (int k : {0, 19}) {
    const std::vector<std::string> row = fields(csv[(size_t)k + 1]);
    ASSERT_EQ(row.size(), 19U);
    EXPECT_DOUBLE_EQ(main.at(1, k), std::stod(row[2]) * 0.001) << "x of body 1, step " << k;
    EXPECT_DOUBLE_EQ(main.at(2, k), std::stod(row[3]) * 0.001) << "y of body 1, step " << k;
    EXPECT_DOUBLE_EQ(main.at(6, k), std::stod(row[5]) * 0.017453292519943295)
        << "yaw of body 1, step " << k;
  }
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
      {{"--version=1"}, "--version takes no value"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--pro", "x"}, "ambiguous option --pro (--probe, --probe-out)"},
      {{"list", "things"}, "unknown command \"list things\""},
      {{"list", "params", "extra"}, "unknown argument \"extra\" after \"list params\""},
      {{"list", "io", "--steps", "3", "more"}, "unknown argument \"more\" after \"list io\""},
      {{"info", "now"}, "unknown argument \"now\" after \"info\""},
      {{"list"}, "\"list\" needs what to list: params, signals or io"},
      {{"run"}, "unknown command \"run\""},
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
    EXPECT_EQ(count_of(r.err, "taluvo-host: "), 1U) << r.err;
    EXPECT_FALSE(host_test::file_exists("never")) << c.message;
  }
  EXPECT_EQ(taluvo_test::file_text("bad.csv"), "1,2,3\n");
}

/* An inputs file that is not 19 numbers per line, separated by commas, is
   refused before anything is made, with the place of the first fault and
   what it is. */
TEST_F(HostProgramTest, MalformedInputsFilesAreRefusedWithTheirPlace) {
  const std::string here = std::filesystem::current_path().string();
  std::vector<std::string> nul = zeros();
  nul[18] = std::string("1\0x", 3);
  std::vector<std::string> text = zeros();
  text[4] = "abc";
  std::vector<std::string> stray = zeros();
  stray[1] = "2x";
  std::vector<std::string> empty = zeros();
  empty[2] = "";
  std::string semicolons, tabs;
  for (int c = 0; c < 19; c++) {
    semicolons += (c ? ";" : "") + std::to_string(c);
    tabs += (c ? "\t" : "") + std::to_string(c);
  }
  struct Case {
    const char *file;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"nul.csv", inputs_row(nul),
       "\"" + here + "/nul.csv\" line 1, column 19: \"1\\x00x\" is not a number"},
      {"text.csv", inputs_row(zeros()) + inputs_row(text),
       "\"" + here + "/text.csv\" line 2, column 5: \"abc\" is not a number"},
      {"stray.csv", inputs_row(stray),
       "\"" + here + "/stray.csv\" line 1, column 2: \"2x\" is not a number"},
      {"empty-field.csv", "\n" + inputs_row(empty),
       "\"" + here + "/empty-field.csv\" line 2, column 3: an empty field, not a number"},
      {"short-header.csv", "t,x,y\n" + inputs_row(zeros()),
       "\"" + here +
           "/short-header.csv\" line 1: expected 19 numbers separated by commas, "
           "found 3 fields"},
      {"semicolons.csv", semicolons + "\n",
       "\"" + here +
           "/semicolons.csv\" line 1: the fields are separated by semicolons; the "
           "inputs take commas"},
      {"tabs.csv", tabs + "\n",
       "\"" + here +
           "/tabs.csv\" line 1: the fields are separated by tabs; the inputs take "
           "commas"},
      {"header-only.csv", inputs_row(std::vector<std::string>(19, "name")),
       "\"" + here + "/header-only.csv\" holds no rows"},
      {"nothing.csv", "", "\"" + here + "/nothing.csv\" holds no rows"},
      {"directory.csv", "", "cannot read \"" + here + "/directory.csv\": Is a directory"},
      {"missing.csv", "", "cannot read \"" + here + "/missing.csv\": No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) == "directory.csv") {
      std::filesystem::create_directory(c.file);
    } else if (std::string(c.file) != "missing.csv") {
      write_file(c.file, c.content);
    }
    const Result r = run_host(
        {"--out", "never", "--inputs", c.file, "--probe", kSwitch, "--probe-out", "never.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "taluvo-host: --inputs: " + c.message + "\n");
    EXPECT_FALSE(host_test::file_exists("never"));
    EXPECT_FALSE(host_test::file_exists("never.csv"));
  }
}

/* The probe file never names a file that the run also reads or writes:
   one of its logs, the inputs file or the library, under any name (a
   relative path, "..", a link, a second hard link). Refused before
   anything is made; the other file is untouched. */
TEST_F(HostProgramTest, NoFileServesTwice) {
  const std::string here = std::filesystem::current_path().string();
  write_file("inputs.csv", inputs_row(zeros()));
  std::filesystem::create_hard_link("inputs.csv", "same-inputs.csv");
  std::filesystem::create_directory("lib");
  std::filesystem::copy_file(TALUVO_TEST_LIBRARY, "lib/libtaluvo.so");
  const std::string library = taluvo_test::file_text("lib/libtaluvo.so");
  std::filesystem::create_symlink("run/Vimra_data_eta_w.mat", "link.csv");
  struct Case {
    std::vector<std::string> args;
    std::string probe_out; /* as the message names it */
    std::string what;
  };
  const Case cases[] = {
      {{"--out", "run", "--probe-out", "run/Vimra_data.mat"},
       here + "/run/Vimra_data.mat",
       "the run's log Vimra_data.mat"},
      {{"--probe-out", "theta.mat"}, here + "/theta.mat", "the run's log theta.mat"},
      {{"--out", "run", "--probe-out", "run/../run/./guidance_saved.mat"},
       here + "/run/../run/./guidance_saved.mat",
       "the run's log guidance_saved.mat"},
      {{"--out", here + "/run", "--probe-out", "link.csv"},
       here + "/link.csv",
       "the run's log Vimra_data_eta_w.mat"},
      {{"--inputs", "inputs.csv", "--probe-out", "inputs.csv"},
       here + "/inputs.csv",
       "the inputs file"},
      {{"--inputs", "inputs.csv", "--probe-out", "same-inputs.csv"},
       here + "/same-inputs.csv",
       "the inputs file"},
      {{"--library", "lib/libtaluvo.so", "--probe-out", "lib/libtaluvo.so"},
       here + "/lib/libtaluvo.so",
       "the model library"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--steps", "3", "--probe", kSwitch});
    const Result r = run_host(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "taluvo-host: cannot write " + c.probe_out + ": it is " + c.what + "\n");
    EXPECT_FALSE(host_test::file_exists("run"));
    EXPECT_FALSE(host_test::file_exists("theta.mat"));
  }
  EXPECT_EQ(taluvo_test::file_text("inputs.csv"), inputs_row(zeros()));
  EXPECT_EQ(taluvo_test::file_text("lib/libtaluvo.so"), library);
}

/* Options take their values after "=" or as the next word, and the probe
   file may go into the output directory the run makes. */
TEST_F(HostProgramTest, OptionValuesEitherWayAndAProbeFileInTheNewDirectory) {
  const Result r = run_host({"--steps=3", "--out=run/b", "--probe=Control Systems/Control Switch:1",
                             "--probe-out=run/b/probes.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 3 (model time 0.3 s)\n")) << r.out;
  EXPECT_EQ(host_test::mat_columns("run/b/theta.mat"), 3);
  EXPECT_EQ(lines(taluvo_test::file_text("run/b/probes.csv")).size(), 4U);
}

/* A model error is told once, in the program's own voice. */
TEST_F(HostProgramTest, ModelErrorsGiveANonZeroExit) {
  ASSERT_EQ(mkdir("run", 0755), 0);
  ASSERT_EQ(mkdir("run/Vimra_data_eta_w.mat", 0755), 0);
  const Result r = run_host({"--out", "run", "--steps", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "taluvo-host: model error: Error creating .mat file Vimra_data_eta_w.mat\n");
  EXPECT_TRUE(contains(r.out, "steps: 0")) << r.out;
}

/* Output that cannot be written (the full device as the probe file, as
   standard output with the probes, as standard output with the summary)
   stops the run after the step in progress with one message that names
   the file and the reason, and exit 1; the logs hold every step that ran. */
TEST_F(HostProgramTest, OutputThatCannotBeWrittenIsAFailedRun) {
  struct Case {
    const char *dir;
    std::vector<std::string> args;
    Launch::Out out;
    long steps; /* that ran; -1: fewer than asked, told by the summary */
    std::string message;
  };
  const Case cases[] = {
      {"file",
       {"--probe", kSwitch, "--probe-out", "/dev/full"},
       Launch::Out::kFile,
       -1,
       "cannot write /dev/full: No space left on device"},
      {"stdout",
       {"--probe", kSwitch},
       Launch::Out::kFull,
       -1,
       "cannot write standard output: No space left on device"},
      {"summary",
       {},
       Launch::Out::kFull,
       200,
       "cannot write standard output: No space left on device"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", c.dir, "--steps", "200", "--set", kDpMode});
    Launch launch;
    launch.out = c.out;
    const Result r = run_host(args, launch);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "taluvo-host: " + c.message + "\n")) << r.err;
    EXPECT_EQ(count_of(r.err, "taluvo-host: "), 1U) << r.err;
    long steps = c.steps;
    if (steps < 0) {
      steps = number_after(r.out + r.err, "steps: ");
      EXPECT_TRUE(contains(r.out + r.err, ", stopped by a failed write\n")) << r.out << r.err;
      EXPECT_GT(steps, 0);
      EXPECT_LT(steps, 200);
    }
    expect_complete_logs(c.dir, steps);
  }
}

/* A disk that fills (here: the file-size limit, which fails the write at
   the same place): the probe file ends within a row, and the run stops
   with its logs finished. */
TEST_F(HostProgramTest, AFullDiskStopsTheRunWithFinishedLogs) {
  const std::string here = std::filesystem::current_path().string();
  Launch launch;
  launch.file_size_limit = 32768;
  const Result r = run_host(
      {"--out", "run", "--steps", "1000", "--set", kDpMode, "--probe", kSwitch, "--probe",
       "Control Systems/Saturation:1", "--probe",
       "Naviagation Systems/Qualisys 6 DOF/Matrix Concatenate2:1", "--probe-out", "probes.csv"},
      launch);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "taluvo-host: cannot write " + here + "/probes.csv: File too large\n");
  const std::string csv = taluvo_test::file_text("probes.csv");
  EXPECT_EQ(csv.size(), 32768U);
  EXPECT_NE(csv.back(), '\n');
  const long steps = number_after(r.out, "steps: ");
  EXPECT_TRUE(contains(r.out, ", stopped by a failed write\n")) << r.out;
  EXPECT_GT(steps, 0);
  EXPECT_LT(steps, 1000);
  EXPECT_GE(steps, (long)lines(csv).size() - 1); /* the rows held back were lost with the disk */
  expect_complete_logs("run", steps);
}

/* A pipe whose reader has gone, on standard output ("| head -1") or on
   standard error: a failed write, not the end of the program; exit 1,
   with the logs finished. */
TEST_F(HostProgramTest, AClosedPipeIsAFailedWrite) {
  {
    Launch launch;
    launch.out = Launch::Out::kPipe;
    HostChild host({"--out", "head", "--steps", "100000", "--set", kDpMode, "--probe", kSwitch},
                   launch);
    EXPECT_EQ(host.read_stdout_line().rfind("time,", 0), 0U);
    host.close_stdout();
    const Result r = host.finish(120.0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "taluvo-host: cannot write standard output: Broken pipe\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, ", stopped by a failed write\n")) << r.err;
    const long steps = number_after(r.err, "steps: ");
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 100000);
    expect_complete_logs("head", steps);
  }
  {
    /* the probes on standard output, the summary on the closed standard
       error */
    Launch launch;
    launch.err = Launch::Err::kClosedPipe;
    const Result r =
        run_host({"--out", "err", "--steps", "20", "--set", kDpMode, "--probe", kSwitch}, launch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out).size(), 21U);
    expect_complete_logs("err", 20);
  }
}

/* Ctrl-C (or a kill, or a hang-up) in a paced run: the step in progress
   completes, the model is finalised, and the five logs hold every step
   that ran. In DP mode all five record every step. The progress line on
   the terminal tells how far the run has come. */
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
      {"hup", {SIGHUP}, "SIGHUP", 129, 0},
      {"bg", {SIGINT, SIGTERM}, "SIGTERM", 143, SIGINT},
      {"nohup", {SIGHUP, SIGINT}, "SIGINT", 130, SIGHUP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir);
    Launch launch;
    launch.err = Launch::Err::kTerminal;
    launch.ignored_signal = c.ignored;
    HostChild host({"--out", c.dir, "--realtime", "--steps", "100000", "--set", kDpMode}, launch);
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
    expect_complete_logs(c.dir, steps);
  }
}

/* A start-up that waits (a log, or the probe file, is a FIFO that nobody
   reads) ends at the first stop signal: whatever was opened is finished,
   with no steps, and the program exits as a signal ended it. */
TEST_F(HostProgramTest, AStopSignalEndsAStartUpThatWaits) {
  struct Case {
    const char *dir;
    int sig;
    const char *name;
    bool probe_fifo; /* else the last log of the run is the FIFO */
  };
  const Case cases[] = {
      {"int", SIGINT, "SIGINT", false},
      {"term", SIGTERM, "SIGTERM", false},
      {"hup", SIGHUP, "SIGHUP", false},
      {"probe", SIGTERM, "SIGTERM", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string dir = c.dir;
    std::filesystem::create_directory(dir);
    const std::string fifo = dir + (c.probe_fifo ? "/probes.csv" : "/guidance_saved.mat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::vector<std::string> args = {"--out", dir + "/run", "--steps", "5", "--set", kDpMode};
    if (c.probe_fifo) {
      args.insert(args.end(), {"--probe", kSwitch, "--probe-out", fifo});
    } else {
      args[1] = dir;
    }
    HostChild host(args);
    ASSERT_TRUE(host.wait_until_waiting(c.probe_fifo ? "" : dir + "/theta.mat"));
    host.send(c.sig);
    const Result r = host.finish(30.0);
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    EXPECT_TRUE(
        contains(r.err, "taluvo-host: stopped by " + std::string(c.name) + " during start-up\n"))
        << r.err;
    if (c.probe_fifo) {
      EXPECT_FALSE(host_test::file_exists((dir + "/run").c_str())); /* nothing made */
    } else {
      EXPECT_TRUE(contains(r.err, "Error creating .mat file guidance_saved.mat")) << r.err;
      for (const LogSpec &log : kLogs) {
        if (std::string(log.file) != "guidance_saved.mat") expect_complete_log(dir, log, 0);
      }
    }
  }
}

/* A second stop signal does not wait for the run to finish: the program
   ends at once, by the signal. */
TEST_F(HostProgramTest, ASecondStopSignalEndsTheProgramAtOnce) {
  Launch launch;
  launch.err = Launch::Err::kTerminal;
  HostChild host({"--out", "run", "--realtime", "--steps", "100000"}, launch);
  ASSERT_NE(host.wait_for("taluvo-host: step "), "");
  /* both arrive before the program goes on */
  host.send(SIGSTOP);
  host.send(SIGINT);
  host.send(SIGTERM);
  host.send(SIGCONT);
  const Result r = host.finish(60.0);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM) << r.signal;
}

/* A stop while the program waits for room in a pipe nobody reads: the
   write gives up, and the run ends as a stopped run does, logs finished. */
TEST_F(HostProgramTest, AStopSignalEndsAWriteThatWaits) {
  Launch launch;
  launch.out = Launch::Out::kPipe;
  HostChild host({"--out", "run", "--steps", "1000000", "--set", kDpMode, "--probe", kSwitch},
                 launch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (host.stdout_waiting() < 32768 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(host.wait_until_waiting());
  host.send(SIGTERM);
  const Result r = host.finish(30.0);
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_TRUE(
      contains(r.err, "taluvo-host: cannot write standard output: Interrupted system call\n"))
      << r.err;
  const long steps = number_after(r.err, "steps: ");
  EXPECT_TRUE(contains(r.err, ", stopped by SIGTERM\n")) << r.err;
  EXPECT_GT(steps, 0);
  expect_complete_logs("run", steps);
}

/* On a terminal, a run that lasts longer than a second shows one line of
   progress, redrawn in place and cleared at the end; a short run shows
   nothing, nor does any run whose standard error is not a terminal. */
TEST_F(HostProgramTest, ProgressShowsOnATerminalOnly) {
  struct Case {
    const char *dir;
    bool terminal;
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {
      {"tty", true, {"--realtime", "--steps", "15"}, true},
      {"short", true, {"--steps", "3"}, false},
      {"pipe", false, {"--realtime", "--steps", "15"}, false},
  };
  const std::regex line(
      "taluvo-host: step ([0-9]+) of 15, model time ([0-9]+\\.[0-9]) s, [0-9]+ overruns?");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--out", c.dir});
    Launch launch;
    if (c.terminal) launch.err = Launch::Err::kTerminal;
    const Result r = run_host(args, launch);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!c.shown) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    /* "\r<line>" per redraw, then blanks over the last and a return */
    const size_t last = r.err.rfind("\rtaluvo-host: step ");
    ASSERT_NE(last, std::string::npos) << r.err;
    EXPECT_EQ(r.err.front(), '\r');
    const size_t end = r.err.find('\r', last + 1);
    ASSERT_NE(end, std::string::npos);
    const std::string shown = r.err.substr(last + 1, end - last - 1);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(shown, m, line)) << shown;
    EXPECT_EQ(r.err.substr(end), "\r" + std::string(shown.size(), ' ') + "\r");
    EXPECT_FALSE(contains(r.err, "\n"));
  }
}

TEST_F(HostProgramTest, HelpVersionListsAndInfo) {
  const Result help = run_host_without_library({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char *option :
       {"--library", "--steps", "--realtime", "--inputs", "--out", "--set", "--probe",
        "--probe-out", "--version", "--help", "list params", "list signals", "list io", "info"}) {
    EXPECT_TRUE(contains(help.out, option)) << option;
  }
  /* every exit status, and what a second signal leaves */
  for (const char *status :
       {"\n  0 ", "\n  1 ", "\n  2 ", "\n  129, 130, 143\n", "a second signal"}) {
    EXPECT_TRUE(contains(help.out, status)) << status;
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
  EXPECT_EQ(run_host_without_library({"info"}).status, 0); /* found from another directory */

  const Result version = run_host({"--version"});
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out,
            "taluvo-host, model taluvo " + std::string(NI_CompiledModelVersion) +
                " (10.0.0 SIT RTW Build, compiled on " + SIT_COMPILED_DATETIME +
                ")\nlibrary: " + std::filesystem::canonical(TALUVO_TEST_LIBRARY).string() + "\n");

  const Result params = run_host({"list", "params"});
  ASSERT_EQ(params.status, 0);
  const std::vector<std::string> p = lines(params.out);
  ASSERT_EQ((int)p.size(), NI_ParamListSize);
  /* each with its default value, an array with its size */
  EXPECT_TRUE(contains(params.out, "taluvo/Control Systems/Control Mode/Value\t1x1\t39\t4\n"));
  EXPECT_TRUE(
      contains(params.out, "\ttaluvo/HMI/DP input/psi_d/Value\t1x1\t39\t0.594047773220093\n"));
  EXPECT_TRUE(contains(params.out,
                       "\ttaluvo/Plants/Vimra/Voith Schneider Propeller /Servo1/Table\t3x3\t33\t"
                       "(3x3 array)\n"));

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

  /* a query's output that cannot be written fails it */
  Launch full;
  full.out = Launch::Out::kFull;
  const Result lost = run_host({"list", "signals"}, full);
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.err, "taluvo-host: cannot write standard output: No space left on device\n");
}

#else

TEST(HostProgramTest, NotOnThisPlatform) {
  GTEST_SKIP() << "the host program is a POSIX program of the native build";
}

#endif
