/* Test support for the chart S-function: a desktop simulator that creates
   chart blocks and sends them the method flags in the order a simulation
   does, the MATLAB environment the S-function calls into (sfprivate, sf,
   warning), and command-line calls of the MEX file. */
#ifndef TALUVO_SFUN_TEST_HARNESS_H
#define TALUVO_SFUN_TEST_HARNESS_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Taluvo_sfun.h"
#include "block_record.h"
#include "mx_standin.h"
#include "sfrt.h"

namespace sfun_test {

/* The MATLAB functions the S-function reaches through mexCallMATLAB. */
struct Environment {
  struct Warning {
    std::string id;
    std::string message;
    size_t trace_position;          // trace length when the warning came
    std::vector<double> v_s_shown;  // what the debugger showed for v_s then
    double output_then;             // chart 3's output port then
  };
  struct BlockEntry {
    std::string machine;
    double chart;
    const double *output;  // output port 1, for the warning record
  };
  std::map<double, BlockEntry> blocks;
  std::vector<Warning> warnings;
  std::vector<std::string> sfprivate_calls;
  bool warning_fails = false;
  bool decode_fails = false;

  /* Defines the functions; call after mxhost::reset(). */
  void install();
};

/* One chart block: its S-function record and port buffers. */
struct Block {
  std::string path;
  std::vector<std::vector<double>> in;
  std::vector<std::vector<double>> out;
  std::vector<ssInputPort> in_ports;
  std::vector<ssOutputPort> out_ports;
  double sample_time = -1.0;
  std::vector<uint32_t> dlg_attribs;
  SimStruct S{};

  double &u(int port = 0, int i = 0) { return in[port][i]; }
  double y() const { return out[1][0]; }
  double &y_buffer() { return out[1][0]; }
};

struct Generic {
  SimStruct *S;
  int code;
  int value;
};

/* A desktop simulation of chart blocks served by Taluvo_sfun. */
class Simulator {
 public:
  explicit Simulator(Environment &env) : env_(env) {}

  /* A block of the given chart file number with input port widths and
     output port widths. */
  Block &add(const std::string &path, double chart, std::vector<int> in_widths,
             std::vector<int> out_widths = {1, 1}, const std::string &machine = "Taluvo");
  Block &add_null_guard(const std::string &path, int chart) { return add(path, chart, {1}); }
  Block &add_path_speed(const std::string &path) { return add(path, 3, {3, 1, 1}); }

  /* One simulator call of the MEX file with flag for b. For 145 state is
     passed in; for 144 the answer is returned through state_out. */
  mxhost::CallResult send(Block &b, int flag, const mxArray *state = nullptr,
                          mxArray **state_out = nullptr);
  /* 111, 117, 102 to every block, stopping at the first failure. */
  bool start();
  /* Output calls at time t to every block, in a major or a minor step. */
  bool outputs(double t, bool major);
  /* n steps of h from t0: a major step and two minor steps each. */
  bool run(int n, double h, double t0 = 0.0);
  /* 107 to every block. */
  void terminate();
  /* start, run, terminate. */
  bool simulate(int n, double h);

  /* The first error of the simulation (a block's error status or a MATLAB
     error of a call), empty if none. */
  const std::string &error() const { return error_; }
  void clear_error() { error_.clear(); }

  ssModelInfo info{};
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<Generic> generic_calls;

 private:
  bool check(Block &b, const mxhost::CallResult &r);
  Environment &env_;
  std::string error_;
  double next_handle_ = 1.5;
};

/* A command-line call of the MEX file; args are made from texts and
   numbers. The answer (plhs[0]) belongs to the Answer. */
struct Arg {
  Arg(const char *s) : text(s), is_text(true) {}
  Arg(std::string s) : text(std::move(s)), is_text(true) {}  // may hold NUL characters
  Arg(double v) : number(v) {}
  Arg(int v) : number(v) {}
  std::string text;
  double number = 0.0;
  bool is_text = false;
};

struct Answer {
  mxhost::CallResult result;
  mxArray *value = nullptr;
  size_t collected = 0;
  Answer() = default;
  Answer(const Answer &) = delete;
  Answer(Answer &&o) noexcept : result(o.result), value(o.value), collected(o.collected) {
    o.value = nullptr;
  }
  ~Answer() {
    if (value) mxDestroyArray(value);
  }
};

Answer command(const std::vector<Arg> &args, int nlhs = 1);

std::vector<double> doubles(const mxArray *a);
std::vector<size_t> dims(const mxArray *a);
std::vector<std::string> field_names(const mxArray *a);
bool same_bits(double a, double b);

/* Fresh MEX host, runtime recorder, machine and environment per test. */
class SfunTest : public ::testing::Test {
 protected:
  SfunTest();
  ~SfunTest() override;
  /* The recorded runtime calls whose names start with one of prefixes. */
  std::vector<std::string> trace_of(const std::vector<std::string> &prefixes) const;
  Environment env;
  Simulator sim{env};
};

}  // namespace sfun_test

#endif
