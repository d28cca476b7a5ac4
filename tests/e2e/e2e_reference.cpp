// End to end: the fast program and the reference program, given the same answers, write the same
// console text, exit status and files, byte for byte, whatever the number of CPUs the fast one
// runs on, in the walled box and in the periodic box.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"

namespace {

// Argon dense enough that atoms reach the walls, so that the reflections and the pressure are
// part of what is compared.
const char* const kAnswers = "cmp\nAr\n120\n35000\n";
const char* const kFiles[] = {"cmp_traj.xyz", "cmp_output.txt", "cmp_average.txt",
                              "cmp_frames.xyz"};

// The options of a compared run beside the answers: the walled box as without options, and a
// short run in the periodic box with its frames (the wrapped positions).
struct Box {
  const char* name;
  std::vector<std::string> options;
};
const Box kBoxes[] = {
    {"Walls", {}},
    {"Periodic", {"--steps", "20", "--frames", "5", "--boundary", "periodic"}},
};

struct RunOutput {
  e2e::RunResult result;
  std::vector<std::string> files;
};

RunOutput runIn(const std::vector<std::string>& argv, const e2e::TempDir& dir,
                const char* answers = kAnswers) {
  RunOutput run{e2e::run(argv, answers, dir.path()), {}};
  for (const char* name : kFiles)
    run.files.push_back(std::filesystem::exists(dir.file(name)) ? e2e::readFile(dir.file(name))
                                                                 : std::string("(missing)"));
  return run;
}

std::vector<std::string> withOptions(std::vector<std::string> argv, const Box& box) {
  argv.insert(argv.end(), box.options.begin(), box.options.end());
  return argv;
}

class AgainstReference : public ::testing::TestWithParam<std::tuple<int, Box>> {
 protected:
  static void SetUpTestSuite() {
    for (const Box& box : kBoxes) {
      e2e::TempDir dir;
      references[box.name] = runIn(withOptions({ORVANTIS_MD_REFERENCE}, box), dir);
    }
  }
  static void TearDownTestSuite() { references.clear(); }
  static std::map<std::string, RunOutput> references;  // of each box, by its name
};

std::map<std::string, RunOutput> AgainstReference::references;

// The first `count` CPUs this process may run on, as a list for taskset, or "" when it may run
// on fewer.
std::string firstCpus(int count) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; cpu++) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    count--;
  }
  return count == 0 ? list : "";
}

// The number of CPUs the fast program may use: all (0), or the first 1, 2 or 3 of this process's
// CPUs through taskset (block rows with few threads, rows standing alone with many).
TEST_P(AgainstReference, SameBytes) {
  const auto& [count, box] = GetParam();
  const RunOutput* reference = &references.at(box.name);
  std::vector<std::string> argv = {ORVANTIS_MD};
  if (count > 0) {
    if (!std::filesystem::exists("/usr/bin/taskset")) GTEST_SKIP() << "no /usr/bin/taskset";
    std::string cpus = firstCpus(count);
    if (cpus.empty()) GTEST_SKIP() << "this process may not use " << count << " CPUs";
    argv = {"/usr/bin/taskset", "-c", cpus, ORVANTIS_MD};
  }
  e2e::TempDir dir;
  RunOutput fast = runIn(withOptions(argv, box), dir);
  ASSERT_EQ(reference->result.status, 0) << reference->result.err;
  EXPECT_EQ(fast.result.status, reference->result.status);
  EXPECT_EQ(fast.result.err, reference->result.err);
  EXPECT_TRUE(fast.result.out == reference->result.out) << "console differs";
  for (size_t f = 0; f < fast.files.size(); f++)
    EXPECT_TRUE(fast.files[f] == reference->files[f]) << kFiles[f] << " differs";
}

INSTANTIATE_TEST_SUITE_P(Cpus, AgainstReference,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::ValuesIn(kBoxes)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Box>>& info) {
                           const int cpus = std::get<0>(info.param);
                           const std::string on = cpus == 0   ? std::string("AllCpus")
                                                  : cpus == 1 ? std::string("1Cpu")
                                                              : std::to_string(cpus) + "Cpus";
                           return std::string(std::get<1>(info.param).name) + "On" + on;
                         });

// A run that diverges stops at its first step that is not finite; up to there both programs
// agree, and they stop at the same step with the same message.
TEST(Diverging, SameBytesUpToTheStop) {
  const char* answers = "cmp\nAr\n1e45\n35000\n";
  e2e::TempDir fastDir, referenceDir;
  RunOutput fast = runIn({ORVANTIS_MD}, fastDir, answers);
  RunOutput reference = runIn({ORVANTIS_MD_REFERENCE}, referenceDir, answers);
  EXPECT_EQ(reference.result.status, 1);
  EXPECT_NE(reference.result.err.find("diverged"), std::string::npos) << reference.result.err;
  EXPECT_EQ(fast.result.status, reference.result.status);
  EXPECT_EQ(fast.result.err, reference.result.err);
  EXPECT_TRUE(fast.result.out == reference.result.out) << "console differs";
  for (size_t f = 0; f < fast.files.size(); f++)
    EXPECT_TRUE(fast.files[f] == reference.files[f]) << kFiles[f] << " differs";
}

}  // namespace
