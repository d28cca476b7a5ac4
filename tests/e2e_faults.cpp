// Faults a user can run into: a directory the program may not write, a file-size limit, and a
// standard output that is closed or whose reader has gone. Each must be named on standard error
// with its reason, end with status 1, and leave no file that looks complete but is not.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = ORVANTIS_MD;
const std::string kAnswers = "run\nAr\n300\n40\n";
const char kBeganProgress[] = "  PERCENTAGE OF CALCULATION COMPLETE:\n  [";
const char kSummaryEnd[] = "\n  NUMBER OF PARTICLES (unitless):          2160 \n";
constexpr int kCouldNotStart = 127;  // the status of a child that could not become the program

// In the child. The program must ignore SIGPIPE and SIGXFSZ by itself, so both start from their
// default action, and a run that hangs is ended by a processor-time limit.
void startAsAUserWould() {
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  rlimit cpu = {900, 900};
  setrlimit(RLIMIT_CPU, &cpu);
}

// In the child: standard output becomes a pipe that nobody reads from.
void brokenStandardOutput() {
  int fds[2];
  if (pipe(fds) != 0) _exit(kCouldNotStart);
  close(fds[0]);
  dup2(fds[1], 1);
  close(fds[1]);
}

// In the child: standard output becomes a pipe whose reader, a process of its own, passes on
// what it reads until the progress bar has begun, then goes away.
void readerThatLeavesOnceTheRunHasBegun() {
  int fds[2];
  if (pipe(fds) != 0) _exit(kCouldNotStart);
  if (fork() == 0) {
    close(fds[1]);
    std::string seen;
    char chunk[4096];
    ssize_t got;
    while (seen.find(kBeganProgress) == std::string::npos &&
           (got = read(fds[0], chunk, sizeof chunk)) > 0) {
      seen.append(chunk, got);
      if (write(1, chunk, got) != got) break;
    }
    _exit(0);
  }
  close(fds[0]);
  dup2(fds[1], 1);
  close(fds[1]);
}

// In the child: root gives up its rights for those of the user nobody.
void becomeNobody() {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
      setuid(nobody->pw_uid) != 0)
    _exit(kCouldNotStart);
}

class Faults : public ::testing::Test {
 protected:
  e2e::TempDir dir;

  e2e::RunResult run(const std::string& answers, void (*condition)()) {
    return e2e::run({kProgram}, answers, dir.path(), [condition] {
      startAsAUserWould();
      condition();
    });
  }

  void expectCompleteTrajectoryAndAverages() {
    EXPECT_EQ(e2e::readFile(dir.file("run_traj.xyz")), "2160\n");
    std::vector<std::string> averages = e2e::lines(e2e::readFile(dir.file("run_average.txt")));
    ASSERT_EQ(averages.size(), 3u);
    EXPECT_TRUE(e2e::endsWith(averages[2], "         2160")) << averages[2];
  }
};

TEST_F(Faults, DirectoryWithoutWritePermissionStopsBeforeTheRun) {
  // Reachable for nobody, so that only the missing write permission stands in the way.
  fs::permissions(dir.path(), fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::create_directory(dir.file("locked"));
  fs::permissions(dir.file("locked"), fs::perms::owner_write | fs::perms::group_write |
                                          fs::perms::others_write,
                  fs::perm_options::remove);
  e2e::RunResult result = run("locked/run\nAr\n300\n40\n", becomeNobody);
  if (result.status == kCouldNotStart)
    GTEST_SKIP() << "cannot start orvantis-md without write permission: as root it needs the "
                    "user nobody, and the executable must be reachable for that user";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "orvantis-md: cannot open 'locked/run_traj.xyz' for writing: Permission denied\n");
  EXPECT_EQ(result.out.find(kBeganProgress), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.file("locked")));
}

// The step log (about 26 kB) outgrows the limit while the run goes on; the trajectory file and
// the averages file stay below it and are complete.
TEST_F(Faults, FileSizeLimitRemovesTheStepLogAndKeepsTheCompleteFiles) {
  e2e::RunResult result = run(kAnswers, [] {
    rlimit size = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &size);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "orvantis-md: cannot write 'run_output.txt': File too large; the file has been "
            "removed\n");
  EXPECT_TRUE(e2e::endsWith(result.out, kSummaryEnd)) << result.out;
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"run_average.txt", "run_traj.xyz"}));
  expectCompleteTrajectoryAndAverages();
}

struct GoneConsole {
  const char* name;
  void (*condition)();
  const char* reason;
};

void PrintTo(const GoneConsole& gone, std::ostream* os) { *os << gone.name; }

class ConsoleGoneFromTheStart : public Faults, public ::testing::WithParamInterface<GoneConsole> {
};

// The prompts could not be shown, so the run stops before it creates any file.
TEST_P(ConsoleGoneFromTheStart, StopsAfterTheDialogueWithoutFiles) {
  e2e::RunResult result = run(kAnswers, GetParam().condition);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string("orvantis-md: cannot write standard output: ") +
                            GetParam().reason + "\n");
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

// A refusal that cannot be shown is no success either.
TEST_P(ConsoleGoneFromTheStart, RefusedAnswerCannotBeShown) {
  e2e::RunResult result = run("run\nAr\n-5\n", GetParam().condition);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string("orvantis-md: cannot write standard output: ") +
                            GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleGoneFromTheStart,
    ::testing::Values(GoneConsole{"Closed", [] { close(1); }, "Bad file descriptor"},
                      GoneConsole{"BrokenPipe", brokenStandardOutput, "Broken pipe"}),
    [](const ::testing::TestParamInfo<GoneConsole>& info) { return info.param.name; });

// The reader goes away once the progress bar has begun: the run finishes, its files are complete
// and kept, and the lost console is reported. The reader leaves as soon as the bar's first text
// arrives, long before the 201 steps (at least half a second) are done.
TEST_F(Faults, ReaderLeavingDuringTheRunKeepsTheCompleteFiles) {
  e2e::RunResult result = run(kAnswers, readerThatLeavesOnceTheRunHasBegun);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "orvantis-md: cannot write standard output: Broken pipe\n");
  EXPECT_NE(result.out.find(kBeganProgress), std::string::npos) << result.out;
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"run_average.txt", "run_output.txt", "run_traj.xyz"}));
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("run_output.txt"))).size(), 1u + 201u);
  expectCompleteTrajectoryAndAverages();
}

}  // namespace
