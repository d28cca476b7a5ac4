// End to end: a stopped run and its checkpoint at the edges: special files in place of the
// checkpoint, huge or forged checkpoints, run files changed after the stop, and a full disk
// during the continuation. Each is refused with status 1 and a message, or ends the way its
// message says, and nothing the stopped run kept is lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint_file.h"
#include "e2e_support.h"
#include "program_version.h"
#include "run_files.h"

using orvantis::files::Checkpoint;
using orvantis::files::decodeCheckpoint;
using orvantis::files::encodeCheckpoint;
using orvantis::files::kEnergyDriftWarning;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = ORVANTIS_MD;
const std::vector<std::string> kRun = {ORVANTIS_MD, "-t", "s",       "-g", "Ar", "-T",
                                       "87",        "-d", "35000",   "--steps", "400"};

// Runs in the test's child just before the program starts: a program that waits where it must
// not is ended by SIGALRM after 240 s (room for a checked build), so that the test fails
// instead of hanging.
void endIfItHangs() { alarm(240); }

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir))
    if (fs::is_regular_file(fs::symlink_status(dir + "/" + name)))
      files[name] = e2e::readFile(dir + "/" + name);
  return files;
}

// The run of the title s stopped by SIGTERM at about step 40, when the first mark of its progress
// bar comes through, made once; each case works on a copy of its files.
class StoppedRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    e2e::TempDir made, whole;
    e2e::RunResult run = e2e::run(kRun, "", made.path(), e2e::signalOnOutput("[ 10 |", SIGTERM));
    stopped = std::make_unique<std::map<std::string, std::string>>(snapshot(made.path()));
    stopStatus = run.status;
    e2e::run(kRun, "", whole.path());
    complete = std::make_unique<std::map<std::string, std::string>>(snapshot(whole.path()));
  }
  static void TearDownTestSuite() {
    stopped.reset();
    complete.reset();
  }

  void SetUp() override {
    ASSERT_EQ(stopStatus, 128 + SIGTERM);
    ASSERT_TRUE(stopped->count("s_checkpoint"));
    for (const auto& [name, bytes] : *stopped) e2e::writeFile(dir.file(name), bytes);
  }

  e2e::RunResult continueRun(const std::function<void()>& inChild = endIfItHangs) {
    return e2e::run({kProgram, "--continue", "s"}, "", dir.path(), inChild);
  }

  // Continues the run and expects status 1 with the message, and every file as before.
  void expectRefused(const std::string& message,
                     const std::function<void()>& inChild = endIfItHangs) {
    const std::map<std::string, std::string> before = snapshot(dir.path());
    e2e::RunResult run = continueRun(inChild);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvantis-md: cannot continue the run 's': " + message + "\n");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
  }

  // The checkpoint, changed and sealed again with a correct checksum.
  void forgeCheckpoint(const std::function<void(Checkpoint&)>& change) {
    Checkpoint checkpoint;
    ASSERT_EQ(decodeCheckpoint(stopped->at("s_checkpoint"), ORVANTIS_VERSION, checkpoint), "");
    change(checkpoint);
    e2e::writeFile(dir.file("s_checkpoint"), encodeCheckpoint(checkpoint));
  }

  static std::unique_ptr<std::map<std::string, std::string>> stopped;   // the stopped run's files
  static std::unique_ptr<std::map<std::string, std::string>> complete;  // the run never stopped
  static int stopStatus;
  e2e::TempDir dir;
};

std::unique_ptr<std::map<std::string, std::string>> StoppedRun::stopped;
std::unique_ptr<std::map<std::string, std::string>> StoppedRun::complete;
int StoppedRun::stopStatus = -1;

// --- The checkpoint itself ---------------------------------------------------------------------

// A device or a FIFO in place of the checkpoint is refused before anything is read from it: a
// read of /dev/zero would never end, and a FIFO without a writer would block.
TEST_F(StoppedRun, CheckpointThatIsNoRegularFileIsRefused) {
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    fs::remove(dir.file("s_checkpoint"));
    fs::create_symlink(device, dir.file("s_checkpoint"));
    expectRefused("the checkpoint 's_checkpoint' is not a regular file");
  }
  fs::remove(dir.file("s_checkpoint"));
  ASSERT_EQ(mkfifo(dir.file("s_checkpoint").c_str(), 0600), 0);
  expectRefused("the checkpoint 's_checkpoint' is not a regular file");
  EXPECT_TRUE(fs::is_fifo(dir.file("s_checkpoint")));
}

// A sparse file of 20 GB whose header gives that length, read under a limit of 1 GB of memory:
// it is refused with a message, never ended by an exception.
TEST_F(StoppedRun, HugeCheckpointUnderAMemoryLimitIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  const std::uint64_t huge = 20ull << 30;
  std::string header = stopped->at("s_checkpoint").substr(0, 20);
  for (int k = 0; k < 8; k++) header[12 + k] = static_cast<char>(huge >> (8 * k));
  e2e::writeFile(dir.file("s_checkpoint"), header);
  fs::resize_file(dir.file("s_checkpoint"), huge);
  e2e::RunResult run = continueRun([] {
    endIfItHangs();
    const rlimit memory = {1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &memory);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvantis-md: cannot continue the run 's': cannot read 's_checkpoint': "
                     "Cannot allocate memory\n");
  EXPECT_EQ(fs::file_size(dir.file("s_checkpoint")), huge);
  for (const char* name : {"s_output.txt", "s_traj.xyz"})
    EXPECT_TRUE(e2e::readFile(dir.file(name)) == stopped->at(name)) << name << " changed";
}

// A forged checkpoint with a correct checksum whose file lengths are negative, or shorter than
// what the files hold before the first step, is refused: the CRC finds damage, not forgery.
TEST_F(StoppedRun, ForgedFileLengthsAreRefused) {
  const std::string headerBytes = std::to_string(stopped->at("s_output.txt").find('\n') + 1);
  struct Forgery {
    void (*change)(Checkpoint&);
    std::string why;
  };
  const Forgery kForgeries[] = {
      {[](Checkpoint& c) { c.state.stepLogBytes = -4000; },
       "it records -4000 bytes of the step log, fewer than the " + headerBytes +
           " it holds when the run starts"},
      {[](Checkpoint& c) { c.state.stepLogBytes = 12; },
       "it records 12 bytes of the step log, fewer than the " + headerBytes +
           " it holds when the run starts"},
      {[](Checkpoint& c) { c.state.trajectoryBytes = -1; },
       "it records -1 bytes of the trajectory file, fewer than the 5 it holds when the run "
       "starts"}};
  for (const Forgery& forgery : kForgeries) {
    forgeCheckpoint(forgery.change);
    expectRefused("the checkpoint 's_checkpoint' is damaged: " + forgery.why);
  }
}

// --- Run files changed after the stop -----------------------------------------------------------

// A run file edited in place after the stop, its length kept, is refused before anything is
// written: the checkpoint records the CRC-32 of the bytes of each file it counts on.
TEST_F(StoppedRun, RunFileChangedSinceTheStopIsRefused) {
  const std::string& log = stopped->at("s_output.txt");
  struct Edit {
    const char* name;
    std::size_t at;  // the byte changed
  };
  const Edit kEdits[] = {{"s_traj.xyz", 0}, {"s_output.txt", 3}, {"s_output.txt", log.size() - 2}};
  for (const Edit& edit : kEdits) {
    SetUp();
    std::string bytes = stopped->at(edit.name);
    bytes[edit.at] = bytes[edit.at] == '9' ? '8' : '9';
    e2e::writeFile(dir.file(edit.name), bytes);
    expectRefused("'" + std::string(edit.name) + "' is not the file the checkpoint recorded: its "
                  "first " + std::to_string(bytes.size()) + " bytes have changed since");
  }
}

// --- Writes that fail ---------------------------------------------------------------------------

// A continuation whose step log cannot grow (a file size limit stands in for a full disk) cuts
// it back to its length at the checkpoint and keeps the checkpoint, and says so: the files are
// those the stopped run left, and once the file can grow the run continues to the bytes of the
// run never stopped.
TEST_F(StoppedRun, FailedContinuationKeepsWhatTheStoppedRunKept) {
  const std::string& log = stopped->at("s_output.txt");
  const rlimit limit = {log.size() + 4096, log.size() + 4096};
  e2e::RunResult failed = continueRun([limit] {
    endIfItHangs();
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("orvantis-md: cannot write 's_output.txt': File too large; the file "
                            "has been cut back to its " + std::to_string(log.size()) +
                            " bytes at the checkpoint\n"),
            std::string::npos)
      << failed.err;
  EXPECT_TRUE(e2e::endsWith(failed.err, "\norvantis-md: 's_checkpoint' holds the run after step " +
                                            std::to_string(e2e::lines(log).size() - 1) +
                                            " of 401; 'orvantis-md --continue s' finishes it\n"))
      << failed.err;
  EXPECT_TRUE(snapshot(dir.path()) == *stopped) << "the stopped run's files changed";
  e2e::RunResult continued = continueRun();
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_TRUE(snapshot(dir.path()) == *complete) << "not the files of the run never stopped";
}

// A checkpoint that cannot be written while the run goes on (its partial file's name is taken
// by a directory) is reported at once, the run goes on, and a stop later says that no checkpoint
// holds the run.
TEST(FailedCheckpoint, IsReportedWhenItFailsAndOnce) {
  e2e::TempDir dir;
  fs::create_directory(dir.file("p_checkpoint.partial"));
  e2e::RunResult run = e2e::run({kProgram, "-t", "p", "-g", "Ar", "-T", "87", "-d", "35000",
                                 "--steps", "100000"},
                                "", dir.path(), [] {
                                  endIfItHangs();
                                  for (int s : {SIGINT, SIGTERM}) signal(s, SIG_DFL);
                                  if (fork() != 0) return;
                                  sleep(7);  // the first checkpoint is due after 5 s
                                  kill(getppid(), SIGTERM);
                                  _exit(0);
                                });
  const std::string why = "cannot create 'p_checkpoint.partial': Is a directory";
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.err.find("orvantis-md: warning: " + why +
                         "; the run goes on without a new checkpoint\norvantis-md: stopped by "
                         "SIGTERM after step "),
            0u)
      << run.err;
  EXPECT_TRUE(e2e::endsWith(run.err, "\norvantis-md: no checkpoint to continue the run from: " +
                                         why + "\n"))
      << run.err;
  EXPECT_EQ(e2e::lines(run.err).size(), 3u) << run.err;
}

// --- Runs that can keep no checkpoint ----------------------------------------------------------

// A run whose checkpoint could never be written says so before its first step, and still runs;
// what stands at the checkpoint's name stays. The partial checkpoint's name of a title of 237 to
// 243 characters is longer than a directory allows, though every file of the run fits.
TEST(UnkeepableCheckpoint, IsWarnedOfAtTheStartAndNothingIsRemoved) {
  struct Case {
    std::string title;
    fs::file_type standing;  // what stands at the checkpoint's name before the run
    std::string why;
  };
  const std::string longTitle(240, 'x');
  const Case kCases[] = {
      {longTitle, fs::file_type::not_found,
       "cannot create '" + longTitle + "_checkpoint.partial': File name too long"},
      {"t", fs::file_type::directory,
       "'t_checkpoint' is a directory, which a checkpoint must not replace"},
      {"t", fs::file_type::fifo,
       "'t_checkpoint' is not a regular file, which a checkpoint must not replace"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    e2e::TempDir dir;
    const std::string checkpoint = dir.file(c.title + "_checkpoint");
    if (c.standing == fs::file_type::directory) fs::create_directory(checkpoint);
    if (c.standing == fs::file_type::fifo) {
      ASSERT_EQ(mkfifo(checkpoint.c_str(), 0600), 0);
    }
    e2e::RunResult run = e2e::run({kProgram, "-t", c.title, "-g", "Ar", "-T", "300", "-d", "40",
                                   "--steps", "5"},
                                  "", dir.path(), endIfItHangs);
    EXPECT_EQ(run.status, 0);
    // The warning at the start, then only the warnings the complete run ends with (dilute
    // argon meets no wall in 5 steps).
    const std::string start = "orvantis-md: warning: this run can keep no checkpoint, so it "
                              "cannot be continued once stopped: " + c.why + "\n";
    EXPECT_EQ(run.err.substr(0, start.size()), start);
    EXPECT_EQ(e2e::warningLines(run.err.substr(start.size())), run.err.substr(start.size()));
    EXPECT_NE(run.out.find("NUMBER OF PARTICLES"), std::string::npos);
    std::set<std::string> left = {c.title + "_traj.xyz", c.title + "_output.txt",
                                  c.title + "_average.txt"};
    if (c.standing != fs::file_type::not_found) left.insert(c.title + "_checkpoint");
    EXPECT_EQ(e2e::entries(dir.path()), left);
    if (c.standing != fs::file_type::not_found) {
      EXPECT_EQ(fs::symlink_status(checkpoint).type(), c.standing);
    }
  }
}

// --- Special files in place of the run's files --------------------------------------------------

// A FIFO in place of a file to cut back is refused before it is opened: opening it for writing
// would wait for a reader.
TEST_F(StoppedRun, ContinuationRefusesAFifoInPlaceOfARunFile) {
  for (const char* name : {"s_output.txt", "s_traj.xyz"}) {
    SetUp();
    fs::remove(dir.file(name));
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    expectRefused("'" + std::string(name) + "' is not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir.file(name)));
    fs::remove(dir.file(name));
  }
}

// A new run whose step log is a FIFO that nobody reads waits for a reader, and the first stop
// signal ends the wait: the run stops before it started, and the FIFO stays.
TEST(FifoOutput, StopSignalEndsTheWaitForItsReader) {
  e2e::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("t_output.txt").c_str(), 0600), 0);
  const auto stopOnceWaiting = e2e::signalWhenGrown(dir.file("t_traj.xyz"), 0, SIGTERM);
  e2e::RunResult run = e2e::run({kProgram, "-t", "t", "-g", "Ar", "-T", "87", "-d", "35000"}, "",
                                dir.path(), [&] {
                                  endIfItHangs();
                                  stopOnceWaiting();
                                });
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.err, "orvantis-md: stopped by SIGTERM before the run started; the files of the "
                     "title 't' are as they were\n");
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"t_output.txt"}));
  EXPECT_TRUE(fs::is_fifo(dir.file("t_output.txt")));
}

// A sweep point whose step log is a FIFO fails at once, unrun, naming it; the sweep goes on to
// its end, and the FIFO stays.
TEST(FifoOutput, SweepPointWithAFifoFailsUnrun) {
  e2e::TempDir dir;
  fs::create_directory(dir.file("S"));
  ASSERT_EQ(mkfifo(dir.file("S/Ar_300K_40_output.txt").c_str(), 0600), 0);
  e2e::RunResult run = e2e::run({ORVANTIS_SWEEP, "--name", "S", "--gas", "Ar", "--temperature",
                                 "300", "--density", "40,20000", "--steps", "10"},
                                "", dir.path(), endIfItHangs);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("S/Ar_300K_40: failed: 'S/Ar_300K_40_output.txt' is not a regular file"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 complete, 0 refused, 1 failed"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::is_fifo(dir.file("S/Ar_300K_40_output.txt")));
}

// --- The sweep's own records ---------------------------------------------------------------------

// The wall seconds of complete points outlast the results table: a sweep run again after the
// table was deleted gives each complete point the seconds its run took.
TEST(SweepRecords, DeletedResultsTableKeepsTheWallSecondsOfCompletePoints) {
  e2e::TempDir dir;
  const std::vector<std::string> sweep = {ORVANTIS_SWEEP, "--name", "S", "--gas", "Ar",
                                          "--temperature", "300", "--density", "40,20000",
                                          "--steps", "10"};
  ASSERT_EQ(e2e::run(sweep, "", dir.path(), endIfItHangs).status, 0);
  const std::string table = e2e::readFile(dir.file("S/results.csv"));
  fs::remove(dir.file("S/results.csv"));
  e2e::RunResult again = e2e::run(sweep, "", dir.path(), endIfItHangs);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("2 of 2 points already complete"), std::string::npos) << again.out;
  EXPECT_EQ(e2e::readFile(dir.file("S/results.csv")), table);
  for (const std::string& row : e2e::lines(table))
    EXPECT_NE(row.back(), ',') << "a row without its wall seconds: " << row;
}

// --- Impossible temperatures -------------------------------------------------------------------

// At 1e300 K the periodic box's averages overflow (PV/nT): the run ends as diverged, with status
// 1 and no averages file, instead of writing inf.
TEST(ImpossibleTemperature, NonFiniteAverageEndsTheRunAsDiverged) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({kProgram, "-t", "a", "-g", "Ar", "-T", "1e300", "-d", "40",
                                 "--boundary", "periodic", "-n", "20"},
                                "", dir.path(), endIfItHangs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvantis-md: the run diverged: its average PV/nT is not a finite number; "
                     "kept 'a_output.txt' with its header and 21 whole step rows and "
                     "'a_traj.xyz'; removed 'a_average.txt', as the run is incomplete\n");
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"a_output.txt", "a_traj.xyz"}));
  EXPECT_EQ(e2e::readFile(dir.file("a_output.txt")).find("inf"), std::string::npos);
  EXPECT_EQ(run.out.find("inf"), std::string::npos) << run.out;
}

// At 1e9 K the atoms cross a box in a few steps and the energy climbs by fifteen orders in 20
// steps: standard error and the summary say so, and a sweep fails such a point, naming it; the
// point at 300 K beside it keeps its energy and is complete.
TEST(ImpossibleTemperature, EnergyThatStraysIsWarnedOfAndFailsTheSweepPoint) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({kProgram, "-t", "b", "-g", "Ar", "-T", "1e9", "-d", "40", "-n",
                                 "20", "--json"},
                                "", dir.path(), endIfItHangs);
  EXPECT_EQ(run.status, 0);
  const std::string warning = std::string("orvantis-md: warning: ") + kEnergyDriftWarning;
  EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
  EXPECT_NE(e2e::readFile(dir.file("b_summary.json")).find(kEnergyDriftWarning),
            std::string::npos);
  e2e::RunResult sweep = e2e::run({ORVANTIS_SWEEP, "--name", "S", "--gas", "Ar", "--temperature",
                                   "300,1e9", "--density", "40", "--steps", "20"},
                                  "", dir.path(), endIfItHangs);
  EXPECT_EQ(sweep.status, 1);
  EXPECT_NE(sweep.out.find("S/Ar_300K_40: complete"), std::string::npos) << sweep.out;
  EXPECT_NE(sweep.out.find(std::string("S/Ar_1e9K_40: failed: ") + kEnergyDriftWarning),
            std::string::npos)
      << sweep.out;
}

}  // namespace
