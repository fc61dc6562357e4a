/* Replays the corpus of each fuzz target (fuzz/corpus/<target>/, which
   also keeps every input that once made a target fail) through the target's
   input function, built here with the test suite's compiler and
   sanitizers. A failed check of a target aborts the program. */
#define TALUVO_FUZZ_NO_ENTRY_POINTS 1

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../fuzz/params_fuzz.cpp"
#include "../fuzz/probe_fuzz.cpp"
#include "../fuzz/queries_fuzz.cpp"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus(const char *target) {
  const fs::path dir = fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / target;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplayTest : public taluvo_test::ScenarioTest {
 protected:
  template <typename Init, typename One> void replay(const char *target, Init init, One one) {
    const std::vector<fs::path> files = corpus(target);
    ASSERT_FALSE(files.empty()) << "no corpus for " << target;
    init(false);
    for (const fs::path &f : files) {
      SCOPED_TRACE(f.string());
      const std::vector<uint8_t> data = contents(f);
      one(data.data(), data.size());
    }
    RecordProperty("inputs", (int)files.size());
  }
};

TEST_F(FuzzReplayTest, Queries) { replay("queries", fuzz_queries::init, fuzz_queries::one_input); }

TEST_F(FuzzReplayTest, Params) { replay("params", fuzz_params::init, fuzz_params::one_input); }

TEST_F(FuzzReplayTest, Probe) { replay("probe", fuzz_probe::init, fuzz_probe::one_input); }

}  // namespace
