// Faults a user can run into: output files that cannot be created or written, and a standard
// output that is closed or whose reader has gone. Each must be named on standard error with its
// reason, end with status 1, and leave no file that looks complete but is not.
#include <gtest/gtest.h>

#include "e2e_process.h"

namespace {

using e2e::Console;
using e2e::Outcome;

const char kDensityPrompt[] =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";
const char kSummaryEnd[] = "\n  NUMBER OF PARTICLES (unitless):          2160 \n";
// A full argon run takes about a minute; the limit only stops one that hangs.
constexpr rlim_t kFullRunCpuSeconds = 900;

class Faults : public ::testing::Test {
 protected:
  e2e::Sandbox box;

  void expectCompleteTrajectoryAndAverages(const char* title) {
    std::string stem = (box.run() / title).string();
    EXPECT_EQ(e2e::readFile(stem + "_traj.xyz"), "2160\n");
    std::string averages = e2e::readFile(stem + "_average.txt");
    EXPECT_EQ(e2e::countLines(averages), 3);
    EXPECT_TRUE(e2e::endsWith(averages, "         2160\n")) << averages;
  }
};

TEST_F(Faults, TitleInAMissingDirectoryStopsBeforeTheRun) {
  Outcome run = e2e::runProgram(box, "missing/run\nAr\n300\n40\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "orvantis-md: cannot open 'missing/run_traj.xyz' for writing: No such file or "
            "directory\n");
  EXPECT_TRUE(e2e::endsWith(run.out, kDensityPrompt)) << run.out;
  EXPECT_TRUE(box.left().empty());
}

TEST_F(Faults, DirectoryWithoutWritePermissionStopsBeforeTheRun) {
  e2e::fs::create_directory(box.run() / "locked");
  e2e::fs::permissions(box.run() / "locked",
                       e2e::fs::perms::owner_read | e2e::fs::perms::owner_exec |
                           e2e::fs::perms::group_read | e2e::fs::perms::group_exec |
                           e2e::fs::perms::others_read | e2e::fs::perms::others_exec);
  e2e::Conditions asNobody;
  asNobody.asNobody = true;  // root could write there anyway
  Outcome run = e2e::runProgram(box, "locked/run\nAr\n300\n40\n", asNobody);
  if (run.status == e2e::kCouldNotStart)
    GTEST_SKIP() << "cannot start orvantis-md as a user without write permission (as root: no "
                    "user 'nobody', or the executable is not reachable for it): "
                 << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "orvantis-md: cannot open 'locked/run_traj.xyz' for writing: Permission denied\n");
  EXPECT_TRUE(e2e::fs::is_empty(box.run() / "locked"));
}

// The step log (about 26 kB) outgrows the limit while the run goes on; the trajectory file and
// the averages file stay below it and are complete.
TEST_F(Faults, FileSizeLimitRemovesTheStepLogAndKeepsTheCompleteFiles) {
  e2e::Conditions limited;
  limited.fileSizeLimit = 4096;
  limited.cpuSeconds = kFullRunCpuSeconds;
  Outcome run = e2e::runProgram(box, "run\nAr\n300\n40\n", limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "orvantis-md: cannot write 'run_output.txt': File too large; the file has been "
            "removed\n");
  EXPECT_TRUE(e2e::endsWith(run.out, kSummaryEnd)) << run.out;
  EXPECT_EQ(box.left(), (std::set<std::string>{"run_average.txt", "run_traj.xyz"}));
  expectCompleteTrajectoryAndAverages("run");
}

struct GoneConsole {
  const char* name;
  Console console;
  const char* reason;
};

void PrintTo(const GoneConsole& gone, std::ostream* os) { *os << gone.name; }

class ConsoleGoneFromTheStart : public ::testing::TestWithParam<GoneConsole> {
 protected:
  e2e::Sandbox box;
};

// The prompts could not be shown, so the run stops before it creates any file.
TEST_P(ConsoleGoneFromTheStart, StopsAfterTheDialogueWithoutFiles) {
  e2e::Conditions when;
  when.console = GetParam().console;
  Outcome run = e2e::runProgram(box, "run\nAr\n300\n40\n", when);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("orvantis-md: cannot write standard output: ") +
                         GetParam().reason + "\n");
  EXPECT_TRUE(box.left().empty());
}

// A refusal that cannot be shown is no success either.
TEST_P(ConsoleGoneFromTheStart, RefusedAnswerCannotBeShown) {
  e2e::Conditions when;
  when.console = GetParam().console;
  Outcome run = e2e::runProgram(box, "run\nAr\n-5\n", when);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("orvantis-md: cannot write standard output: ") +
                         GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleGoneFromTheStart,
    ::testing::Values(GoneConsole{"Closed", Console::Closed, "Bad file descriptor"},
                      GoneConsole{"BrokenPipe", Console::BrokenPipe, "Broken pipe"}),
    [](const ::testing::TestParamInfo<GoneConsole>& info) { return info.param.name; });

// The reader goes away once the progress bar has begun: the run finishes, its files are complete
// and kept, and the lost console is reported. The reader closes its end as soon as the bar's
// first text arrives, long before the 201 steps (at least half a second) are done.
TEST_F(Faults, ReaderLeavingDuringTheRunKeepsTheCompleteFiles) {
  e2e::Conditions when;
  when.console = Console::BrokenAfterStart;
  when.cpuSeconds = kFullRunCpuSeconds;
  Outcome run = e2e::runProgram(box, "run\nAr\n300\n40\n", when);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvantis-md: cannot write standard output: Broken pipe\n");
  EXPECT_EQ(box.left(),
            (std::set<std::string>{"run_average.txt", "run_output.txt", "run_traj.xyz"}));
  EXPECT_EQ(e2e::countLines(e2e::readFile(box.run() / "run_output.txt")), 1 + 201);
  expectCompleteTrajectoryAndAverages("run");
}

}  // namespace
