/* scripts/plot-run.py drawing the logs of runs of the host program. */
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(TALUVO_TEST_CROSS)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario.h"
#include "to_file_read.h"

using taluvo_test::kLogs;
using taluvo_test::LogSpec;
using taluvo_test::ScenarioTest;

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1; /* the exit status; -1 when ended by a signal */
  std::string out;
  std::string err;
};


void spit(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* Runs a program to its end, its standard output and error into files of
   the working directory. With `file_limit` (bytes) no file it writes may
   grow beyond that size: a write past it fails (SIGXFSZ ignored), as on a
   full disk. */
Result run_program(std::vector<std::string> argv, rlim_t file_limit = 0) {
  std::vector<char *> args;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("program.stdout", "w", stdout) || !freopen("program.stderr", "w", stderr))
      _exit(126);
    if (file_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_limit, file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = taluvo_test::file_text("program.stdout");
  r.err = taluvo_test::file_text("program.stderr");
  return r;
}

Result run_host(std::vector<std::string> args, rlim_t file_limit = 0) {
  args.insert(args.begin(), {TALUVO_TEST_HOST, "--library", TALUVO_TEST_LIBRARY});
  return run_program(args, file_limit);
}

Result plot(std::vector<std::string> args) {
  args.insert(args.begin(), {TALUVO_TEST_PYTHON, TALUVO_TEST_PLOT_SCRIPT});
  return run_program(args);
}

/* The simulated vessel's pose probed into the run directory, as in the
   README's example. */
std::vector<std::string> probing_the_simulator(const std::string &dir) {
  return {"--probe",     "Plants/Linear Simulator/eta_surge_hil:1",
          "--probe",     "Plants/Linear Simulator/eta_sway_hil:1",
          "--probe",     "Plants/Linear Simulator/eta_yaw_hil:1",
          "--probe-out", dir + "/probes.csv"};
}

const char kDpMode[] = "Control Systems/Control Mode/Value=3";

/* A file that is a PNG image with a non-empty first image header. */
void expect_png(const std::string &path) {
  const std::string png = taluvo_test::file_text(path);
  ASSERT_GT(png.size(), 24U) << path;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
  EXPECT_EQ(png.substr(12, 4), "IHDR") << path;
  const auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
           (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
  };
  EXPECT_GT(be32(16), 0U) << path;
  EXPECT_GT(be32(20), 0U) << path;
}

/* The text of an SVG figure, whole. */
std::string svg_text(const std::string &path) {
  const std::string svg = taluvo_test::file_text(path);
  EXPECT_TRUE(contains(svg, "<svg")) << path;
  EXPECT_TRUE(contains(svg, "</svg>")) << path;
  return svg;
}

/* A text element of the SVG that holds exactly this text. */
bool has_text(const std::string &svg, const std::string &text) {
  return contains(svg, ">" + text + "</text>");
}

/* The panel titles of every run, and those of a DP run. */
const char *const kPanels[] = {
    "Plan view (north up)",
    "Heading, wrapped to ±180°",
    "Path parameter theta and speed assignment",
    "Actuator channels (Vimra_data.mat rows 8-14)",
};
const char *const kDpPanels[] = {
    "DP regulation errors (Vimra_data_reg_error.mat)",
    "DP wave-frequency motion estimate eta_w (Vimra_data_eta_w.mat)",
};

/* Draws the run in `dir` as PNG (the default name and another) and as SVG;
   gives the SVG's text. */
std::string draw_all_ways(const std::string &dir) {
  const Result png = plot({dir});
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.out, "plot-run: wrote " + dir + "/run.png\n");
  expect_png(dir + "/run.png");
  const Result named = plot({dir, "--out", dir + "-figure.PNG"});
  EXPECT_EQ(named.status, 0) << named.err;
  expect_png(dir + "-figure.PNG");
  const Result svg = plot({dir, "--out", dir + ".svg"});
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  return svg_text(dir + ".svg");
}

/* A level 4 file of one real double matrix, in this machine's byte order. */
std::string mat4(const std::string &name, int32_t rows, int32_t cols, double fill = 0.0) {
  const int32_t header[5] = {0, rows, cols, 0, (int32_t)name.size() + 1};
  std::string bytes((const char *)header, sizeof header);
  bytes += name;
  bytes += '\0';
  for (int32_t i = 0; i < rows * cols; i++) bytes.append((const char *)&fill, sizeof fill);
  return bytes;
}

/* The header's column count of a log as written. */
int32_t columns(const std::string &path) {
  const taluvo_test::RawMat4 m = taluvo_test::read_raw(path);
  return m.ok ? m.cols : -1;
}

}  // namespace

class PlotRunTest : public ScenarioTest {};

/* The README's main job with its probe example: the path's set-point and
   the simulated vessel in the plan view; no DP panels, and the figure says
   so, as it says that the motion capture saw nothing. */
TEST_F(PlotRunTest, DrawsATowingRun) {
  std::vector<std::string> args = probing_the_simulator("tow");
  args.insert(args.begin(), {"--out", "tow"});
  const Result run = run_host(args);
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string svg = draw_all_ways("tow");
  for (const char *title : kPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  for (const char *title : kDpPanels) EXPECT_FALSE(has_text(svg, title)) << title;
  EXPECT_TRUE(has_text(svg, "Run tow: 600 steps, model time 0 to 59.9 s"));
  EXPECT_TRUE(has_text(svg, "simulated vessel (probes.csv)"));
  EXPECT_FALSE(contains(svg, "tracked body (Vimra_data.mat"));
  EXPECT_TRUE(has_text(
      svg, "Not drawn: the tracked body (the motion capture in Vimra_data.mat is all zero)"));
  EXPECT_TRUE(has_text(svg,
                       "Not drawn: the DP regulation errors and wave-motion estimate "
                       "(Vimra_data_reg_error.mat and Vimra_data_eta_w.mat empty: not a DP run)"));
  EXPECT_FALSE(contains(svg, "different lengths"));
}

/* A DP run with recorded motion capture: every panel, the tracked body and
   the DP set-point beside the simulated vessel. */
TEST_F(PlotRunTest, DrawsADpRunWithItsTrackedBody) {
  {
    std::ofstream in("inputs.csv");
    for (int k = 0; k < 600; k++) {
      real_T motion[taluvo_test::kMotionChannels];
      real_T analog[taluvo_test::kAnalogInputs];
      taluvo_test::moving_tracks(k, motion, analog);
      for (int c = 0; c < taluvo_test::kMotionChannels; c++) in << (c ? "," : "") << motion[c];
      for (real_T a : analog) in << "," << a;
      in << "\n";
    }
  }
  std::vector<std::string> args = probing_the_simulator("dp");
  args.insert(args.begin(), {"--out", "dp", "--set", kDpMode, "--inputs", "inputs.csv"});
  const Result run = run_host(args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const LogSpec &log : kLogs)
    EXPECT_EQ(columns("dp/" + std::string(log.file)), 600) << log.file;

  const std::string svg = draw_all_ways("dp");
  for (const char *title : kPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  for (const char *title : kDpPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  for (const char *legend :
       {"simulated vessel (probes.csv)", "tracked body (Vimra_data.mat, motion capture)",
        "DP set-point x_d, y_d (Vimra_data.mat)", "DP heading set-point (Vimra_data.mat)"}) {
    EXPECT_TRUE(has_text(svg, legend)) << legend;
  }
  EXPECT_FALSE(contains(svg, "Not drawn"));
}

/* Every bad input is one line on standard error and exit status 2, with
   nothing drawn. */
TEST_F(PlotRunTest, BadInputIsOneClearLineAndExitTwo) {
  std::vector<std::string> args = probing_the_simulator("good");
  args.insert(args.begin(), {"--out", "good", "--steps", "20"});
  ASSERT_EQ(run_host(args).status, 0);
  ASSERT_EQ(plot({"good"}).status, 0); /* the run as it stands is drawn */
  fs::remove("good/run.png");

  struct Case {
    std::string what;
    std::string message; /* after "plot-run: " */
    std::string file;    /* in the run directory, replaced by... */
    std::string bytes;   /* ...these bytes */
    std::vector<std::string> args = {"run"};
  };
  const std::string theta = taluvo_test::file_text("good/theta.mat");
  const std::string main_log = taluvo_test::file_text("good/Vimra_data.mat");
  std::vector<Case> cases = {
      {"no directory", "nowhere: no such directory", "", "", {"nowhere"}},
      {"a file for the directory", "run/theta.mat: not a directory", "", "", {"run/theta.mat"}},
      {"not a MAT-file", "run/theta.mat: not a level-4 MAT-file of a double matrix", "theta.mat",
       "time,theta\n0,0\n0.1,0\n0.2,0\n"},
      {"too short", "run/theta.mat: not a level-4 MAT-file (too short for a header)", "theta.mat",
       std::string(3, '\0')},
      {"a matrix of text", "run/theta.mat: not a level-4 MAT-file of a double matrix", "theta.mat",
       std::string("\x01\0\0\0", 4) + theta.substr(4)},
      {"a name past the end",
       "run/theta.mat: not a level-4 MAT-file of a log (its header is damaged)", "theta.mat",
       theta.substr(0, 16) + std::string("\xff\0\0\0", 4) + theta.substr(20)},
      {"the wrong variable", "run/theta.mat: holds the variable 'theta_SAVED', not 'theta_saved'",
       "theta.mat", theta.substr(0, 26) + "SAVED" + theta.substr(31)},
      {"another log's variable",
       "run/Vimra_data_reg_error.mat: holds the variable 'vimra_data', not 'vimra_data_reg_error'",
       "Vimra_data_reg_error.mat", taluvo_test::file_text("good/Vimra_data_eta_w.mat")},
      {"steps cut off",
       "run/Vimra_data.mat: its header says 20 steps (3680 bytes), 3600 bytes follow",
       "Vimra_data.mat", main_log.substr(0, main_log.size() - 80)},
      {"bytes past the steps",
       "run/theta.mat: its header says 20 steps (320 bytes), 321 bytes follow", "theta.mat",
       theta + "x"},
      {"probes of a short row", "run/probes.csv line 3: 3 values, its header names 4", "probes.csv",
       "time,a,b,c\n0,1,2,3\n0.1,1,2\n"},
      {"probes of a long row", "run/probes.csv line 2: 5 values, its header names 4", "probes.csv",
       "time,a,b,c\n0,1,2,3,4\n"},
      {"probes not numbers", "run/probes.csv line 2: a value that is not a number", "probes.csv",
       "time,a\n0,one\n"},
      {"probes without a header",
       "run/probes.csv: not a probe file of taluvo-host (its header does not begin with 'time')",
       "probes.csv", "0,1,2\n0.1,1,2\n"},
      {"probes empty",
       "run/probes.csv: not a probe file of taluvo-host (its header does not begin with 'time')",
       "probes.csv", ""},
      {"an output of another kind",
       "--out run/run.jpg: the name must end in .png or .svg (plot-run.py --help explains)",
       "",
       "",
       {"run", "--out", "run/run.jpg"}},
      {"an output nowhere",
       "nowhere/run.png: cannot write the figure: No such file or directory",
       "",
       "",
       {"run", "--out", "nowhere/run.png"}},
      {"no run directory given",
       "the following arguments are required: RUNDIR (plot-run.py --help explains)",
       "",
       "",
       {}},
  };
  /* Each log missing, unreadable (a directory in its place), and with a
     row more than the model writes. */
  for (const LogSpec &log : kLogs) {
    const std::string file = log.file;
    cases.push_back({"missing " + file,
                     "run/" + file + ": no such file (a log of the run is missing)", file, ""});
    cases.push_back({"unreadable " + file, "run/" + file + ": a directory, not a log", file, ""});
    cases.push_back({"rows of " + file,
                     "run/" + file + ": '" + log.var + "' has " + std::to_string(log.rows + 1) +
                         " rows, not " + std::to_string(log.rows),
                     file, mat4(log.var, log.rows + 1, 20)});
  }

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("run");
    fs::copy("good", "run");
    if (!c.file.empty()) {
      const std::string path = "run/" + c.file;
      fs::remove(path);
      if (c.what.rfind("unreadable ", 0) == 0) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      } else if (c.what.rfind("missing ", 0) != 0) {
        spit(path, c.bytes);
      }
    }
    const Result r = plot(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "plot-run: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists("run/run.png"));
  }
}

/* A run the model stopped (a log write failed on a full disk): the host
   finishes every log with the whole steps that reached it, the main log
   fewer than the others. Each is drawn as far as it goes. */
TEST_F(PlotRunTest, ARunStoppedEarlyIsDrawnAsFarAsItGoes) {
  std::vector<std::string> args = probing_the_simulator("early");
  args.insert(args.begin(), {"--out", "early"});
  ASSERT_EQ(mkdir("early", 0755), 0);
  const Result run = run_host(args, 40000);
  ASSERT_EQ(run.status, 1) << run.err;
  ASSERT_TRUE(contains(run.err, "Error writing to MAT-file Vimra_data.mat")) << run.err;
  const int32_t main_steps = columns("early/Vimra_data.mat");
  const int32_t theta_steps = columns("early/theta.mat");
  const int32_t guidance_steps = columns("early/guidance_saved.mat");
  ASSERT_GT(main_steps, 0);
  ASSERT_LT(main_steps, theta_steps);
  ASSERT_LT(theta_steps, 600);

  const Result r = plot({"early", "--out", "early.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = svg_text("early.svg");
  for (const char *title : kPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  const std::string steps = [&] {
    std::ostringstream s;
    s << "Vimra_data.mat " << main_steps << " steps, theta.mat " << theta_steps
      << " steps, guidance_saved.mat " << guidance_steps << " steps, probes.csv ";
    return s.str();
  }();
  EXPECT_TRUE(contains(
      svg,
      ">Logs of different lengths (the run stopped early), each drawn as far as it goes: " + steps))
      << steps;
}

/* A host that was killed leaves its logs unfinished: each header still
   says 0 steps, and the streams' buffers that reached the file follow it,
   the last step cut off. The whole steps are drawn, and the figure says
   which logs are unfinished. */
TEST_F(PlotRunTest, UnfinishedLogsOfAKilledHostAreDrawnAsFarAsTheyGo) {
  ASSERT_EQ(run_host({"--out", "killed", "--set", kDpMode}).status, 0);
  const size_t buffer = 4096; /* what reached the file: one stream buffer */
  std::string expected =
      "Unfinished logs (the run did not end normally), drawn as far as they go: ";
  for (size_t i = 0; i < std::size(kLogs); i++) {
    const LogSpec &log = kLogs[i];
    const std::string path = "killed/" + std::string(log.file);
    std::string bytes = taluvo_test::file_text(path);
    ASSERT_GT(bytes.size(), buffer) << log.file;
    const int32_t no_steps = 0;
    bytes.replace(8, 4, (const char *)&no_steps, 4);
    spit(path, bytes.substr(0, buffer));
    expected += (i ? ", " : "") + std::string(log.file) + " (" +
                std::to_string(taluvo_test::records_in_buffer(log, buffer)) + " whole steps)";
  }
  const Result r = plot({"killed", "--out", "killed.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = svg_text("killed.svg");
  for (const char *title : kPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  for (const char *title : kDpPanels) EXPECT_TRUE(has_text(svg, title)) << title;
  EXPECT_TRUE(contains(svg, ">" + expected)) << expected;
}

#else

TEST(PlotRunTest, NotOnThisPlatform) {
  GTEST_SKIP() << "the drawing script runs on the logs of the native host program";
}

#endif
