// Faults a user can run into: a directory the program may not write, a file-size limit, a
// standard output that is closed or whose reader has gone, a standard input that cannot be read,
// threads that cannot be started, an output name taken by a directory, a FIFO or a link, a
// second run of the same title, and a run that diverges. Each must be named on standard error
// with its reason, end with status 1, lose none of an earlier run's files, and leave no file
// that looks complete but is not.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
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

// In the child: no file may grow beyond 4096 bytes; the step log is longer.
void limitFileSizeTo4096Bytes() {
  rlimit size = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &size);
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
  EXPECT_EQ(e2e::withoutRunReport(result.err),
            "orvantis-md: cannot write standard output: Broken pipe\n");
  EXPECT_NE(result.out.find(kBeganProgress), std::string::npos) << result.out;
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"run_average.txt", "run_output.txt", "run_traj.xyz"}));
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("run_output.txt"))).size(), 1u + 201u);
  expectCompleteTrajectoryAndAverages();
}

// --- Standard input that cannot be read -------------------------------------------------------

struct UnreadableInput {
  const char* name;
  void (*condition)();
  const char* reason;
};

void PrintTo(const UnreadableInput& input, std::ostream* os) { *os << input.name; }

class InputUnreadable : public Faults, public ::testing::WithParamInterface<UnreadableInput> {};

// A read error is no end of the input: it is reported as what it is, and no answer is taken.
TEST_P(InputUnreadable, IsReportedAsAReadError) {
  e2e::RunResult result = run("", GetParam().condition);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string("orvantis-md: cannot read standard input: ") +
                            GetParam().reason + "\n");
  EXPECT_TRUE(e2e::endsWith(result.out, "\n  ENTER A TITLE FOR YOUR CALCULATION!\n"))
      << result.out;
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Input, InputUnreadable,
    ::testing::Values(UnreadableInput{"Closed", [] { close(0); }, "Bad file descriptor"},
                      UnreadableInput{"Directory",
                                      [] {
                                        int fd = open("/", O_RDONLY | O_DIRECTORY);
                                        dup2(fd, 0);
                                        close(fd);
                                      },
                                      "Is a directory"}),
    [](const ::testing::TestParamInfo<UnreadableInput>& info) { return info.param.name; });

// --- A failed start keeps the files of an earlier run -------------------------------------------

// The contents of the regular files in dir, by name; a directory as "(directory)".
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_directory() ? "(directory)" : e2e::readFile(entry.path().string());
  return files;
}

int usableCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// In the child: every new thread asks for a stack of a terabyte, which no system grants.
void threadsCannotStart() {
  rlimit stack = {rlim_t{1} << 40, rlim_t{1} << 40};
  setrlimit(RLIMIT_STACK, &stack);
}

struct FailedStart {
  const char* name;
  void (*prepare)(const std::string& dir);  // turns the earlier run's files into the obstacle
  void (*condition)();
  const char* err;
};

void PrintTo(const FailedStart& start, std::ostream* os) { *os << start.name; }

class EarlierRun : public Faults, public ::testing::WithParamInterface<FailedStart> {};

// Whatever stops a run before its first step, the files an earlier run of the same title left
// are exactly as they were, and this run adds none.
TEST_P(EarlierRun, SurvivesAFailedStart) {
  const FailedStart& start = GetParam();
  if (start.condition == threadsCannotStart && usableCpus() < 2)
    GTEST_SKIP() << "on one CPU the run starts no threads";
  ASSERT_EQ(run(kAnswers, [] {}).status, 0);
  if (start.prepare != nullptr) start.prepare(dir.path());
  std::map<std::string, std::string> before = contents(dir.path());
  e2e::RunResult result = run(kAnswers, start.condition != nullptr ? start.condition : [] {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, start.err);
  EXPECT_EQ(result.out.find(kBeganProgress), std::string::npos);
  EXPECT_TRUE(contents(dir.path()) == before) << "the earlier run's files changed";
}

INSTANTIATE_TEST_SUITE_P(
    Start, EarlierRun,
    ::testing::Values(
        FailedStart{"AveragesNameIsADirectory",
                    [](const std::string& dir) {
                      fs::remove(dir + "/run_average.txt");
                      fs::create_directory(dir + "/run_average.txt");
                    },
                    nullptr,
                    "orvantis-md: cannot open 'run_average.txt' for writing: Is a directory\n"},
        FailedStart{"StepLogRemovedAndAveragesNameIsADirectory",
                    [](const std::string& dir) {
                      fs::remove(dir + "/run_output.txt");
                      fs::remove(dir + "/run_average.txt");
                      fs::create_directory(dir + "/run_average.txt");
                    },
                    nullptr,
                    "orvantis-md: cannot open 'run_average.txt' for writing: Is a directory\n"},
        FailedStart{"ThreadsCannotStart", nullptr, threadsCannotStart,
                    "orvantis-md: cannot start the threads of the run: Resource temporarily "
                    "unavailable\n"}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

// --- Output names that are no plain files ------------------------------------------------------

// --- A write that fails -----------------------------------------------------------------------

// A run of 1001 steps whose step log outgrows the 64 KiB that it holds between writes, or
// whose first frame (over 100 kB) cannot be written: the first failed write of a row or a
// frame stops it at the next step, long before its end, whatever the speed of the machine.
struct FailedWrite {
  const char* name;
  bool frames;                                // with --frames 10
  void (*prepare)(const std::string& dir);    // makes the file's name what it is, if needed
  void (*inChild)(const std::string& dir);    // the condition the program runs under
  const char* err;                            // the first line of standard error
  const char* file;                           // the file that cannot be written
  const char* kept;                           // what the run says it kept, a pattern
  std::set<std::string> left;                 // the entries of the directory afterwards
  void (*check)(const std::string& dir);      // what must hold of the names left
};

void PrintTo(const FailedWrite& write, std::ostream* os) { *os << write.name; }

void linkToFullDevice(const std::string& path) { fs::create_symlink("/dev/full", path); }

// In the child: a reader opens the FIFO, which lets the run open it too, and goes away at once,
// long before the run's rows go out.
void readerThatLeavesAtOnce(const std::string& fifo) {
  if (fork() == 0) _exit(open(fifo.c_str(), O_RDONLY) >= 0 ? 0 : 1);
}

const FailedWrite kFailedWrites[] = {
    {"FileSizeLimitRemovesTheStepLog", false, nullptr,
     [](const std::string&) { limitFileSizeTo4096Bytes(); },
     "cannot write 'run_output.txt': File too large; the file has been removed",
     "run_output.txt", "'run_traj.xyz'", {"run_traj.xyz"},
     [](const std::string&) {}},
    // The link and its target stay where they are, and the target holds nothing half-written.
    {"LinkedStepLogIsEmptiedNotRemoved", false,
     [](const std::string& dir) {
       fs::create_directory(dir + "/elsewhere");
       e2e::writeFile(dir + "/elsewhere/log.txt", "an older step log\n");
       fs::create_symlink("elsewhere/log.txt", dir + "/run_output.txt");
     },
     [](const std::string&) { limitFileSizeTo4096Bytes(); },
     "cannot write 'run_output.txt': File too large; the file has been emptied",
     "run_output.txt", "'run_traj.xyz'", {"elsewhere", "run_output.txt", "run_traj.xyz"},
     [](const std::string& dir) {
       EXPECT_TRUE(fs::is_symlink(dir + "/run_output.txt"));
       EXPECT_EQ(e2e::readFile(dir + "/elsewhere/log.txt"), "");
     }},
    // A device is the user's, and stays.
    {"StepLogOnAFullDevice", false,
     [](const std::string& dir) { linkToFullDevice(dir + "/run_output.txt"); },
     [](const std::string&) {}, "cannot write 'run_output.txt': No space left on device",
     "run_output.txt", "'run_traj.xyz'", {"run_output.txt", "run_traj.xyz"},
     [](const std::string& dir) { EXPECT_TRUE(fs::is_symlink(dir + "/run_output.txt")); }},
    // A user's FIFO whose reader has gone: the FIFO stays.
    {"FifoWhoseReaderLeaves", false,
     [](const std::string& dir) {
       ASSERT_EQ(mkfifo((dir + "/run_output.txt").c_str(), 0644), 0);
     },
     [](const std::string& dir) { readerThatLeavesAtOnce(dir + "/run_output.txt"); },
     "cannot write 'run_output.txt': Broken pipe", "run_output.txt", "'run_traj.xyz'",
     {"run_output.txt", "run_traj.xyz"},
     [](const std::string& dir) { EXPECT_TRUE(fs::is_fifo(dir + "/run_output.txt")); }},
    // The first frame, written before the first step, fails: no step is taken.
    {"FramesOnAFullDevice", true,
     [](const std::string& dir) { linkToFullDevice(dir + "/run_frames.xyz"); },
     [](const std::string&) {}, "cannot write 'run_frames.xyz': No space left on device",
     "run_frames.xyz", "'run_output.txt' with its header and 0 whole step rows and 'run_traj.xyz'",
     {"run_frames.xyz", "run_output.txt", "run_traj.xyz"},
     [](const std::string& dir) {
       EXPECT_EQ(e2e::lines(e2e::readFile(dir + "/run_output.txt")).size(), 1u);
     }},
};

class WriteFails : public Faults, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(WriteFails, StopsTheRunAtTheNextStep) {
  const FailedWrite& c = GetParam();
  if (c.prepare != nullptr) c.prepare(dir.path());
  std::vector<std::string> argv = {kProgram, "-n", "1000"};
  if (c.frames) argv.insert(argv.end(), {"--frames", "10"});
  const std::string path = dir.path();
  e2e::RunResult result = e2e::run(argv, kAnswers, path, [&c, &path] {
    startAsAUserWould();
    c.inChild(path);
  });
  EXPECT_EQ(result.status, 1);
  std::smatch said;
  ASSERT_TRUE(std::regex_match(
      result.err, said,
      std::regex(std::string("orvantis-md: ") + c.err +
                 "\norvantis-md: stopped (before the first of 1001 steps|after step ([0-9]+) of "
                 "1001), as '" + c.file + "' cannot be written; kept " + c.kept +
                 "; removed 'run_average.txt', as the run is incomplete\n")))
      << result.err;
  // Between its writes the step log holds at most 64 KiB, about 500 rows.
  if (said[2].matched) {
    EXPECT_LT(std::stoi(said[2]), 600);
  }
  EXPECT_EQ(e2e::entries(dir.path()), c.left);
  EXPECT_EQ(e2e::readFile(dir.file("run_traj.xyz")), "2160\n");
  c.check(dir.path());
  // The progress bar's line is ended; no summary follows.
  EXPECT_NE(result.out.find(kBeganProgress), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(kSummaryEnd), std::string::npos) << result.out;
  EXPECT_TRUE(e2e::endsWith(result.out, "\n")) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteFails, ::testing::ValuesIn(kFailedWrites),
    [](const ::testing::TestParamInfo<FailedWrite>& info) { return info.param.name; });

// The trajectory file is written out only when it is closed, after the last step: the run is
// complete, and only the file that cannot be written is named, and left alone as the device it
// is; the other files are complete and kept.
TEST_F(Faults, FailureFoundAtTheEndKeepsTheCompleteFiles) {
  linkToFullDevice(dir.file("run_traj.xyz"));
  e2e::RunResult result = run(kAnswers, [] {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(e2e::withoutRunReport(result.err),
            "orvantis-md: cannot write 'run_traj.xyz': No space left on device\n");
  EXPECT_TRUE(e2e::endsWith(result.out, kSummaryEnd)) << result.out;
  EXPECT_TRUE(fs::is_symlink(dir.file("run_traj.xyz")));
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("run_output.txt"))).size(), 1u + 201u);
  std::vector<std::string> averages = e2e::lines(e2e::readFile(dir.file("run_average.txt")));
  ASSERT_EQ(averages.size(), 3u);
  EXPECT_TRUE(e2e::endsWith(averages[2], "         2160")) << averages[2];
}

// --- One run per title -------------------------------------------------------------------------

// While one run writes the files of a title, a second run of that title is refused before it
// touches them, a run of another title in the same directory goes ahead, and once the first
// run has died the title is free again.
TEST_F(Faults, SecondRunOfATitleIsRefusedWhileTheFirstRuns) {
  // Helium takes 50001 steps: the first run is still going when the others start.
  auto first = std::make_unique<e2e::Background>(std::vector<std::string>{kProgram},
                                                 "s\nHe\n300\n40\n", dir.path());
  ASSERT_TRUE(first->waitFor(kBeganProgress)) << first->out;
  std::map<std::string, std::string> during = contents(dir.path());

  e2e::RunResult second = run("s\nAr\n310\n40\n", [] {});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "orvantis-md: another run is writing the files of the title 's' (process " +
                            std::to_string(first->pid()) +
                            "); try again when it has ended, or choose another title\n");
  // The first run goes on writing its step log; the refused one neither emptied nor wrote any.
  std::map<std::string, std::string> later = contents(dir.path());
  EXPECT_EQ(later.size(), during.size());
  for (const auto& [name, text] : during)
    EXPECT_EQ(later[name].compare(0, text.size(), text), 0) << name << " was rewritten";

  e2e::RunResult other = run(kAnswers, [] {});
  EXPECT_EQ(other.status, 0) << other.err;
  expectCompleteTrajectoryAndAverages();

  first.reset();  // killed: its lock goes with it
  e2e::RunResult after = run("s\nAr\n300\n40\n", [] {});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(e2e::readFile(dir.file("s_output.txt")), e2e::readFile(dir.file("run_output.txt")));
}

// Two runs of a new title started together: the program is held between opening its
// trajectory file and locking it (it stops itself there, see stop_before_first_flock.cpp), and
// a helper plays the other run at that moment.
struct LockRace {
  const char* name;
  bool earlierFile;  // the trajectory file exists, empty, before the program starts
  // What the other run does while the program is held: returns the inode of a file it keeps
  // open and locked until the program has ended, or 0.
  ino_t (*otherRun)(const std::string& traj);
  int status;
  const char* err;  // a pattern of standard error
  std::set<std::string> left;
};

void PrintTo(const LockRace& race, std::ostream* os) { *os << race.name; }

// The state of process pid, as /proc shows it: 'T' while it is stopped.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Runs in the test's child: preloads the stop before the first flock, and forks the helper
// that waits for that stop, does otherRun, writes to report whether it saw the stop and the
// inode otherRun returns, lets the program go on, and keeps what it holds until the program
// has ended.
std::function<void()> raceAtTheFirstLock(ino_t (*otherRun)(const std::string&),
                                         const std::string& traj, const std::string& report) {
  return [=] {
    startAsAUserWould();
    setenv("LD_PRELOAD", STOP_BEFORE_FIRST_FLOCK, 1);
    // A sanitizer's runtime would otherwise insist on coming first among preloaded libraries.
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(),
           1);
    pid_t program = getpid();
    if (fork() != 0) return;
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
    for (int tries = 0; tries < 60000 && processState(program) != 'T'; tries++) usleep(1000);
    bool stopped = processState(program) == 'T';
    ino_t held = stopped ? otherRun(traj) : 0;
    e2e::writeFile(report, std::to_string(stopped) + " " + std::to_string(held) + "\n");
    kill(program, SIGCONT);
    while (getppid() == program) usleep(1000);
    _exit(0);
  };
}

// The winner: it opens the trajectory file the program has just created, and locks it first.
ino_t lockFirst(const std::string& traj) {
  int fd = open(traj.c_str(), O_WRONLY);
  struct stat st;
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0) return 0;
  return st.st_ino;
}

// A loser that created the trajectory file and gave up: it removes it before the program, which
// opened it, has locked it.
ino_t removeFirst(const std::string& traj) {
  unlink(traj.c_str());
  return 0;
}

class TitleRace : public Faults, public ::testing::WithParamInterface<LockRace> {};

TEST_P(TitleRace, NeitherRunLosesTheFilesOfTheOther) {
  const LockRace& race = GetParam();
  e2e::TempDir side;
  const std::string traj = dir.file("p_traj.xyz"), report = side.file("report");
  if (race.earlierFile) e2e::writeFile(traj, "");
  e2e::RunResult result = e2e::run({kProgram, "-t", "p", "-g", "Ar", "-T", "300", "-d", "40",
                                    "-n", "2"},
                                   "", dir.path(), raceAtTheFirstLock(race.otherRun, traj, report));
  std::string seen;
  for (int tries = 0; tries < 5000 && seen.empty(); tries++) {
    if (fs::exists(report)) seen = e2e::readFile(report);
    if (seen.empty()) usleep(1000);
  }
  ASSERT_FALSE(seen.empty()) << "the helper did not report";
  ASSERT_EQ(seen[0], '1') << "the program did not stop at its first flock";
  const std::string held = seen.substr(2);
  EXPECT_EQ(result.status, race.status) << result.err;
  EXPECT_TRUE(std::regex_match(e2e::withoutRunReport(result.err), std::regex(race.err)))
      << result.err;
  EXPECT_EQ(e2e::entries(dir.path()), race.left);
  if (std::stoul(held) != 0) {
    struct stat st;
    ASSERT_EQ(stat(traj.c_str(), &st), 0);
    EXPECT_EQ(std::to_string(st.st_ino) + "\n", held) << "not the file the winner holds";
  } else {
    EXPECT_EQ(e2e::readFile(traj), "2160\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Race, TitleRace,
    ::testing::Values(
        LockRace{"LoserLeavesTheFileItCreatedAndTheWinnerLocked", false, lockFirst, 1,
                 "orvantis-md: another run is writing the files of the title 'p' \\(process "
                 "[0-9]+\\); try again when it has ended, or choose another title\n",
                 {"p_traj.xyz"}},
        LockRace{"WinnerOpensAnewTheFileTheLoserRemoved", true, removeFirst, 0, "",
                 {"p_traj.xyz", "p_output.txt", "p_average.txt"}}),
    [](const ::testing::TestParamInfo<LockRace>& info) { return info.param.name; });

// --- A run that diverges -----------------------------------------------------------------------

class Diverging : public Faults, public ::testing::WithParamInterface<const char*> {};

// Temperatures this high make the quantities of a step infinite or not a number: the run stops
// at that step, keeps the whole rows before it, writes no averages and says so.
TEST_P(Diverging, StopsAtTheFirstStepThatIsNotFinite) {
  e2e::RunResult result = run(std::string("run\nAr\n") + GetParam() + "\n40\n", [] {});
  EXPECT_EQ(result.status, 1);
  std::smatch said;
  ASSERT_TRUE(std::regex_match(
      result.err, said,
      std::regex("orvantis-md: the run diverged at step ([0-9]+) of 201: its (temperature|"
                 "pressure|kinetic energy|potential energy|sum of the temperatures|sum of the "
                 "pressures) is not a finite number; kept 'run_output.txt' with its header and "
                 "([0-9]+) whole step rows? and 'run_traj.xyz'; removed 'run_average.txt', as the "
                 "run is incomplete\n")))
      << result.err;
  int step = std::stoi(said[1]), kept = std::stoi(said[3]);
  EXPECT_EQ(kept, step - 1);
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"run_output.txt", "run_traj.xyz"}));
  EXPECT_EQ(e2e::readFile(dir.file("run_traj.xyz")), "2160\n");
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("run_output.txt")));
  ASSERT_EQ(rows.size(), 1u + kept);
  for (size_t k = 1; k < rows.size(); k++) {
    EXPECT_EQ(rows[k].find("nan"), std::string::npos) << rows[k];
    EXPECT_EQ(rows[k].find("inf"), std::string::npos) << rows[k];
  }
  EXPECT_TRUE(e2e::endsWith(result.out, std::string(kBeganProgress) + "\n")) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Temperatures, Diverging, ::testing::Values("1e45", "1e200", "1e308"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("At") + info.param;
                         });

}  // namespace
