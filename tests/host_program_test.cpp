/* The host program taluvo-host run on the built library. */
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(TALUVO_TEST_CROSS)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_support.h"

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

/* Runs the host program with the built library; stdout and stderr are
   collected through files. */
Result run_host(std::vector<std::string> args, bool with_library = true) {
  if (with_library) {
    args.insert(args.begin(), TALUVO_TEST_LIBRARY);
    args.insert(args.begin(), "--library");
  }
  std::vector<char *> argv;
  std::string prog = TALUVO_TEST_HOST;
  argv.push_back(prog.data());
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("host.stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("host.stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = slurp("host.stdout");
  r.err = slurp("host.stderr");
  return r;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

const char *const kLogs[] = {"Vimra_data_eta_w.mat", "Vimra_data_reg_error.mat", "Vimra_data.mat",
                             "theta.mat", "guidance_saved.mat"};

}  // namespace

class HostProgramTest : public ScenarioTest {};

TEST_F(HostProgramTest, RunsSetsAndProbes) {
  const Result r = run_host({"--out", "run/a", "--steps", "20", "--set",
                             "Control Systems/Control Mode/Value=3", "--probe",
                             "taluvo/Control Systems/if DP Control Mode/Compare:1", "--probe",
                             "Control Systems/Control Switch:1", "--probe-out", "probes.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 20 (model time 2.0 s)")) << r.out;
  EXPECT_TRUE(contains(r.out, "output 6 Plants/Vimra/Voith Schneider Propeller /SIT Out7 VSPS "
                              "Starboard: "))
      << r.out;
  for (const char *log : kLogs) {
    EXPECT_TRUE(host_test::file_exists(("run/a/" + std::string(log)).c_str())) << log;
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
  const Case cases[] = {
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
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"list", "things"}, "unknown command \"list things\""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--out", "never"});
    const Result r = run_host(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(host_test::file_exists("never")) << c.message;
  }
}

TEST_F(HostProgramTest, ModelErrorsGiveANonZeroExit) {
  ASSERT_EQ(mkdir("run", 0755), 0);
  ASSERT_EQ(mkdir("run/Vimra_data_eta_w.mat", 0755), 0);
  const Result r = run_host({"--out", "run", "--steps", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Error creating .mat file Vimra_data_eta_w.mat")) << r.err;
  EXPECT_TRUE(contains(r.out, "steps: 0")) << r.out;

  const Result missing = run_host({"--library", "no/such/libtaluvo.so"}, false);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "cannot load ")) << missing.err;
  EXPECT_TRUE(contains(missing.err, "no/such/libtaluvo.so")) << missing.err;
}

TEST_F(HostProgramTest, HelpListsAndInfo) {
  const Result help = run_host({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  for (const char *option : {"--library", "--steps", "--realtime", "--inputs", "--out", "--set",
                             "--probe", "--probe-out", "--help", "list params", "list signals",
                             "list io", "info"}) {
    EXPECT_TRUE(contains(help.out, option)) << option;
  }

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
