// --time-step through the real executable: the gas's own step given is the run without it, a
// smaller step shows in the time column, the summary and the total time, a step that is no
// number is a usage error, and a step the integrator does not hold is warned of, with or
// without a summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kProgram = ORVANTIS_MD;

e2e::RunResult runIn(const e2e::TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return e2e::run(args, "", dir.path());
}

const std::vector<std::string> kArgon = {"-t", "s", "-g", "Ar", "-T", "300", "-d", "20000",
                                         "-n", "30", "--threads", "2"};

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string printed(double x) {
  char text[32];
  snprintf(text, sizeof text, "%8.4e", x);
  return text;
}

TEST(TimeStep, TheGassOwnStepIsTheRunWithoutIt) {
  e2e::TempDir given, json;
  e2e::RunResult a = runIn(given, with(kArgon, {"--time-step", "5"}));
  e2e::RunResult b = runIn(json, with(kArgon, {"--json"}));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  for (const char* name : {"s_traj.xyz", "s_output.txt", "s_average.txt", "s_summary.json"})
    EXPECT_TRUE(e2e::readFile(given.file(name)) == e2e::readFile(json.file(name))) << name;
}

// A step of 2.5 fs: each row's time is its index times 2.5 fs, the total time 31 of them, and
// the summary, which the option writes, records the step.
TEST(TimeStep, SmallerStepShowsInTheFilesAndTheSummary) {
  e2e::TempDir dir;
  e2e::RunResult run = runIn(dir, with(kArgon, {"--time-step", "2.5"}));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> log = e2e::lines(e2e::readFile(dir.file("s_output.txt")));
  ASSERT_EQ(log.size(), 32u);
  EXPECT_EQ(log[2].substr(2, 10), printed(2.5e-15));
  EXPECT_EQ(log[31].substr(2, 10), printed(30 * 2.5e-15));
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("s_average.txt"))).at(2).substr(2, 10),
            printed(31 * 2.5e-15));
  nlohmann::json summary = nlohmann::json::parse(e2e::readFile(dir.file("s_summary.json")));
  EXPECT_DOUBLE_EQ(summary["time_step_s"].get<double>(), 2.5e-15);
  EXPECT_EQ(summary["measured_steps"], 30);
}

TEST(TimeStep, ThatIsNoPositiveNumberIsAUsageError) {
  for (const char* step : {"0", "-1", "abc", "", "inf", "1e999"}) {
    SCOPED_TRACE(step);
    e2e::TempDir dir;
    e2e::RunResult run = runIn(dir, with(kArgon, {"--time-step", step}));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--time-step"), std::string::npos) << run.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty());
  }
}

// Krypton at 5000 K with the gas table's 5 fs: beyond what the integrator holds, said with or
// without a summary; with the step the warning advises, nothing is said of the step.
TEST(TimeStep, BeyondWhatTheIntegratorHoldsIsWarnedOf) {
  const std::vector<std::string> krypton = {"-t", "k", "-g", "Kr", "-T", "5000", "-d", "10000",
                                            "-n", "20", "--threads", "2"};
  const std::string start = e2e::kWarningStart + "The time step of 5 fs is 0.00621";
  e2e::TempDir plain, summary, advised;
  e2e::RunResult without = runIn(plain, krypton);
  e2e::RunResult json = runIn(summary, with(krypton, {"--json"}));
  for (const e2e::RunResult* run : {&without, &json}) {
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(e2e::warningLines(run->err).rfind(start, 0), 0u) << run->err;
  }
  const std::string warning = e2e::warningLines(without.err);
  const size_t at = warning.find("take --time-step ");
  ASSERT_NE(at, std::string::npos) << warning;
  const std::string step = warning.substr(at + 17, warning.find(' ', at + 17) - at - 17);
  e2e::RunResult held = runIn(advised, with(krypton, {"--time-step", step}));
  ASSERT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(held.err.find("The time step"), std::string::npos) << held.err;
}

}  // namespace
