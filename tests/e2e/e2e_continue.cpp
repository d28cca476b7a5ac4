// End to end: dense argon runs, plain or equilibrated and measured with their summary, stopped by
// real signals at chosen moments (in the equilibration or the measured run), or killed after a
// checkpoint, and finished with --continue on one CPU or all of them and by either form of the
// pair loops, end with files byte for byte those of the run never stopped. A checkpoint that is
// damaged, of another version or of another run, or files that do not fit it, are refused with
// status 1 and nothing changed.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint_file.h"
#include "e2e_support.h"
#include "program_version.h"
#include "run_files.h"

using orvantis::files::Checkpoint;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::files::crc32;
using orvantis::files::decodeCheckpoint;
using orvantis::files::encodeCheckpoint;
using orvantis::files::kCheckpointFormat;
using orvantis::files::kEquilibrationSuffix;
using orvantis::files::kFramesSuffix;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::readCheckpoint;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = ORVANTIS_MD;
const std::string kReference = ORVANTIS_MD_REFERENCE;
const std::vector<std::string> kRun = {"-t", "d", "-g", "Ar", "-T", "87", "-d", "35000",
                                       "--steps", "400", "--frames", "10"};
constexpr long kFrameBytes = 2160 * 48;  // the atom lines of one frame, its comment line aside
constexpr long kStepRowBytes = 120;       // about, of a row of a step log
const char* const kBarStart = "  PERCENTAGE OF CALCULATION COMPLETE:\n";

std::vector<std::string> command(const std::string& program, std::vector<std::string> args,
                                 int threads) {
  args.insert(args.begin(), program);
  if (threads > 0) {
    args.push_back("--threads");
    args.push_back(std::to_string(threads));
  }
  return args;
}

using e2e::signalWhenGrown;
using e2e::sizeOf;

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir)) files[name] = e2e::readFile(dir + "/" + name);
  return files;
}

// The run never stopped: its console and files, made once.
struct Uninterrupted {
  e2e::RunResult result;
  std::map<std::string, std::string> files;
};

// The directory holds the files of the run never stopped, byte for byte, and no others.
void expectTheFilesOf(const Uninterrupted& whole, const std::string& dir) {
  const std::map<std::string, std::string> files = snapshot(dir);
  EXPECT_EQ(files.size(), whole.files.size());
  for (const auto& [name, bytes] : whole.files) {
    auto found = files.find(name);
    ASSERT_NE(found, files.end()) << name;
    EXPECT_TRUE(found->second == bytes) << name << " differs from the run never stopped";
  }
}

// Continues the run in dir with the program on that many threads (0: all), and expects the
// console of a continued run and the files of the run never stopped, whole, of `steps` steps.
void expectContinuedAsWhole(const e2e::TempDir& dir, int step, const std::string& program,
                            int threads, const Uninterrupted& whole, int steps) {
  e2e::RunResult continued =
      e2e::run(command(program, {"--continue", "d"}, threads), "", dir.path());
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_EQ(continued.err, whole.result.err);
  const std::string& out = whole.result.out;
  EXPECT_EQ(continued.out, "\n  CONTINUING THE RUN 'd' AFTER STEP " + std::to_string(step) +
                               " OF " + std::to_string(steps) + "\n" +
                               out.substr(out.find(kBarStart)));
  expectTheFilesOf(whole, dir.path());
}

// The run of the title d that a case stops and continues: its options and its steps (rows).
struct RunToStop {
  std::vector<std::string> args;
  int steps;
};
const RunToStop kDense = {kRun, 401};

// A run stopped by sig once its frames file holds `frames` frames (a part of the first: while
// it is being written, before the first step); the step it stopped after, -1 if it did not stop.
int stopAtFrames(const e2e::TempDir& dir, const std::string& program, int threads, double frames,
                 int sig = SIGTERM, const RunToStop& run = kDense) {
  e2e::RunResult stopped =
      e2e::run(command(program, run.args, threads), "", dir.path(),
               signalWhenGrown(dir.file("d_frames.xyz"), long(frames * kFrameBytes), sig));
  EXPECT_EQ(stopped.status, 128 + sig) << stopped.err;
  const std::string of = " of " + std::to_string(run.steps);
  std::smatch said;
  if (!std::regex_search(stopped.err, said,
                         std::regex("(before the first|after step ([0-9]+))" + of +
                                    "( steps)?;"))) {
    ADD_FAILURE() << "the run was not stopped: " << stopped.err;
    return -1;
  }
  const int step = said[2].matched ? std::stoi(said[2]) : 0;
  EXPECT_TRUE(e2e::endsWith(stopped.err, "\norvantis-md: 'd_checkpoint' holds the run after step " +
                                             std::to_string(step) + of +
                                             "; 'orvantis-md --continue d' finishes it\n"))
      << stopped.err;
  EXPECT_TRUE(fs::exists(dir.file("d_checkpoint")));
  EXPECT_FALSE(fs::exists(dir.file("d_average.txt")));
  return step;
}

class Continued : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    e2e::TempDir dir;
    whole = std::make_unique<Uninterrupted>();
    whole->result = e2e::run(command(kProgram, kRun, 0), "", dir.path());
    whole->files = snapshot(dir.path());
  }
  static void TearDownTestSuite() { whole.reset(); }

  // Continues the run in dir with the program on that many threads (0: all), and expects the
  // console of a continued run and the files of the run never stopped.
  void expectContinuedToTheEnd(const e2e::TempDir& dir, int step, const std::string& program,
                               int threads) {
    expectContinuedAsWhole(dir, step, program, threads, *whole, kDense.steps);
  }

  static std::unique_ptr<Uninterrupted> whole;
};

std::unique_ptr<Uninterrupted> Continued::whole;

TEST_F(Continued, TheRunNeverStoppedKeepsNoCheckpoint) {
  EXPECT_EQ(whole->result.status, 0) << whole->result.err;
  EXPECT_EQ(e2e::withoutRunReport(whole->result.err), "");
  std::vector<std::string> names;
  for (const auto& entry : whole->files) names.push_back(entry.first);
  EXPECT_EQ(names, std::vector<std::string>({"d_average.txt", "d_frames.xyz", "d_output.txt",
                                             "d_traj.xyz"}));
}

struct StopCase {
  const char* name;
  std::string stopper;   // the program of the stopped run
  int stopThreads;       // its threads (0: all)
  double frames;         // frames written before the signal
  int sig;
  int continueThreads;   // threads of the continuation (0: all)
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedRun : public Continued, public testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, ContinuesToTheBytesOfTheRunNeverStopped) {
  const StopCase& c = GetParam();
  e2e::TempDir dir;
  const int step = stopAtFrames(dir, c.stopper, c.stopThreads, c.frames, c.sig);
  ASSERT_GE(step, 0);
  expectContinuedToTheEnd(dir, step, kProgram, c.continueThreads);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedRun,
    testing::Values(StopCase{"AtTheStartOnOneCpu", kProgram, 1, 0.4, SIGTERM, 0},
                    StopCase{"EarlyOnAllCpus", kProgram, 0, 2, SIGINT, 0},
                    StopCase{"MidwayOnOneCpuContinuedOnAll", kProgram, 1, 20, SIGTERM, 0},
                    StopCase{"LateOnOneCpuContinuedOnOne", kProgram, 1, 35, SIGINT, 1},
                    StopCase{"ByTheReferenceLoopsContinuedByTheFastOnes", kReference, 0, 2,
                             SIGTERM, 0}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Stopped, continued on one CPU and stopped again, then finished on all.
TEST_F(Continued, StoppedTwiceContinuesToTheSameBytes) {
  e2e::TempDir dir;
  const int first = stopAtFrames(dir, kProgram, 0, 2);
  ASSERT_GE(first, 0);
  e2e::RunResult again =
      e2e::run(command(kProgram, {"--continue", "d"}, 1), "", dir.path(),
               signalWhenGrown(dir.file("d_frames.xyz"), 20 * kFrameBytes, SIGINT));
  EXPECT_EQ(again.status, 130) << again.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_search(again.err, said,
                                std::regex("'d_checkpoint' holds the run after step ([0-9]+)")))
      << again.err;
  const int second = std::stoi(said[1]);
  EXPECT_GT(second, first);
  expectContinuedToTheEnd(dir, second, kProgram, 0);
}

// A run in the periodic box keeps its box through the checkpoint: stopped, it continues in the
// periodic box to the bytes of its run never stopped.
TEST(ContinuedPeriodic, ContinuesToTheBytesOfTheRunNeverStopped) {
  // Stopped early enough that many steps are left for the stop to come in, however fast they go.
  const RunToStop periodic = {{"-t", "d", "-g", "Ar", "-T", "87", "-d", "35000", "--steps", "60",
                               "--frames", "3", "--boundary", "periodic"},
                              61};
  e2e::TempDir wholeDir, dir;
  Uninterrupted whole{e2e::run(command(kProgram, periodic.args, 0), "", wholeDir.path()), {}};
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;
  whole.files = snapshot(wholeDir.path());
  ASSERT_EQ(whole.files.count("d_checkpoint"), 0u);
  const int step = stopAtFrames(dir, kProgram, 0, 2, SIGTERM, periodic);
  ASSERT_GT(step, 0);
  expectContinuedAsWhole(dir, step, kProgram, 0, whole, periodic.steps);
}

// A run killed after its checkpoint has gone on writing rows and frames, and left an empty
// averages file; the continuation cuts the files back to the checkpoint and goes on from there.
TEST_F(Continued, FilesWrittenPastTheCheckpointAreCutBack) {
  e2e::TempDir dir;
  const int step = stopAtFrames(dir, kProgram, 0, 5);
  ASSERT_GE(step, 0);
  for (const char* name : {"d_output.txt", "d_frames.xyz"}) {
    std::ofstream grown(dir.file(name), std::ios::app | std::ios::binary);
    grown << "  1.2345e-13  a row the killed run wrote after its checkpoint, torn";
  }
  e2e::writeFile(dir.file("d_average.txt"), "");
  expectContinuedToTheEnd(dir, step, kProgram, 0);
}

// A longer run on one CPU, killed without warning once its checkpoint of every few seconds is
// there, and continued on all of them.
TEST_F(Continued, KilledAfterAPeriodicCheckpointContinuesToTheSameBytes) {
  const std::vector<std::string> longRun = {"-t", "k", "-g", "Ar", "-T", "87", "-d", "35000",
                                            "--steps", "800"};
  e2e::TempDir whole, killed;
  e2e::RunResult complete = e2e::run(command(kProgram, longRun, 0), "", whole.path());
  ASSERT_EQ(complete.status, 0);
  e2e::RunResult run = e2e::run(command(kProgram, longRun, 1), "", killed.path(),
                                signalWhenGrown(killed.file("k_checkpoint"), 1, SIGKILL));
  if (run.status == 0) GTEST_SKIP() << "the run ended before its first checkpoint";
  ASSERT_EQ(run.status, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(killed.file("k_checkpoint")));
  e2e::RunResult continued = e2e::run({kProgram, "--continue", "k"}, "", killed.path());
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_TRUE(snapshot(killed.path()) == snapshot(whole.path()));
}

// A fresh run of a title takes away the checkpoint an earlier run of it left.
TEST_F(Continued, FreshRunTakesAwayAnEarlierCheckpoint) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("d_checkpoint"), "left by an earlier run");
  e2e::writeFile(dir.file("d_checkpoint.partial"), "cut");
  e2e::RunResult run = e2e::run({kProgram, "-t", "d", "-g", "Ar", "-T", "87", "-d", "35000",
                                 "--steps", "3"},
                                "", dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"d_traj.xyz", "d_output.txt", "d_average.txt"}));
}

// --- Runs with the measurement options ---------------------------------------------------------

// Dense argon equilibrated under the thermostat and measured, with its summary; and argon gas,
// briefly equilibrated, measured until the error of Z meets its target, which it does at the end
// of its first block.
const std::vector<std::string> kMeasured = {"-t", "m", "-g", "Ar", "-T", "120", "-d", "35000",
                                            "--equilibrate", "200", "--steps", "300", "--seed",
                                            "3", "--frames", "50"};
const std::vector<std::string> kUntilError = {"-t", "m", "-g", "Ar", "-T", "300", "-d", "2000",
                                              "--equilibrate", "500", "--until-error", "0.1",
                                              "--steps", "3000", "--frames", "100"};

// Equilibrated until stationary: the decision to end the equilibration, taken after a block of
// 1000 steps from the series the checkpoint keeps, is the same in a continued run. Hot argon
// gas in the periodic box, whose equilibration ends after its second block; stopped on one
// thread, so that its step log, flushed twice a second, shows the second block under way long
// before it ends on any machine.
const std::vector<std::string> kAutoEquilibration = {
    "-t", "m", "-g", "Ar", "-T", "500", "-d", "2000", "--boundary", "periodic",
    "--equilibrate", "auto", "--steps", "100", "--seed", "1"};

// The run never stopped, made once for each of the runs above.
const Uninterrupted& measuredWhole(const std::vector<std::string>& args) {
  static std::map<const std::vector<std::string>*, Uninterrupted> made;
  auto found = made.find(&args);
  if (found != made.end()) return found->second;
  e2e::TempDir dir;
  Uninterrupted& whole = made[&args];
  whole.result = e2e::run(command(kProgram, args, 0), "", dir.path());
  whole.files = snapshot(dir.path());
  return whole;
}

// One stop of a run on that many threads (0: all): SIGTERM once the run's file with that suffix
// holds bytes bytes, in the phase whose steps are so named. After it, grownBy bytes of rows may
// be added to the step log, as a run killed after its checkpoint leaves them.
struct Stop {
  const char* suffix;
  long bytes;
  int threads;
  const char* phase;  // "equilibration step" or "step"
  long grownBy = 0;
};

// The whole rows that a stop's message says the file kept, or -1 when it does not name them.
int keptRows(const std::string& err, const std::string& file) {
  std::smatch said;
  if (!std::regex_search(err, said,
                         std::regex("'" + file + "' with its header and ([0-9]+) whole")))
    return -1;
  return std::stoi(said[1]);
}

// Every file of the run in dir is as long as the checkpoint there records.
void expectTheLengthsOfTheCheckpoint(const e2e::TempDir& dir) {
  Checkpoint checkpoint;
  ASSERT_EQ(readCheckpoint(dir.file("m_checkpoint"), ORVANTIS_VERSION, checkpoint), "");
  const CheckpointState& state = checkpoint.state;
  const std::pair<const char*, const std::optional<std::int64_t>*> files[] = {
      {kTrajectorySuffix, &state.trajectoryBytes},
      {kStepLogSuffix, &state.stepLogBytes},
      {kFramesSuffix, &state.framesBytes},
      {kEquilibrationSuffix, &state.equilibrationBytes}};
  for (const auto& [suffix, length] : files) {
    if (length->has_value()) {
      EXPECT_EQ(sizeOf(dir.file("m" + std::string(suffix))), **length) << suffix;
    }
  }
}

struct MeasuredStopCase {
  const char* name;
  const std::vector<std::string>* run;
  std::vector<Stop> stops;  // of the run, then of each continuation
  int continueThreads;      // of the continuation that finishes it (0: all)
};

void PrintTo(const MeasuredStopCase& c, std::ostream* os) { *os << c.name; }

class StoppedMeasurement : public testing::TestWithParam<MeasuredStopCase> {};

TEST_P(StoppedMeasurement, ContinuesToTheBytesOfTheRunNeverStopped) {
  const MeasuredStopCase& c = GetParam();
  const Uninterrupted& whole = measuredWhole(*c.run);
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;
  e2e::TempDir dir;
  std::string after;  // "EQUILIBRATION STEP 57 OF 201" of the last stop
  for (std::size_t k = 0; k < c.stops.size(); k++) {
    const Stop& stop = c.stops[k];
    e2e::RunResult stopped =
        e2e::run(command(kProgram, k == 0 ? *c.run : std::vector<std::string>{"--continue", "m"},
                         stop.threads),
                 "", dir.path(),
                 signalWhenGrown(dir.file(std::string("m") + stop.suffix), stop.bytes, SIGTERM));
    ASSERT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        stopped.err, said,
        std::regex("\norvantis-md: 'm_checkpoint' holds the run after ((equilibration )?step) "
                   "([0-9]+) of ([0-9]+); 'orvantis-md --continue m' finishes it\n$")))
        << stopped.err;
    EXPECT_EQ(said[1].str(), stop.phase) << stopped.err;
    EXPECT_NE(stopped.err.find(" after " + said[1].str() + " " + said[3].str() + " of " +
                               said[4].str() + "; kept "),
              std::string::npos)
        << stopped.err;
    after = said[1].str() + " " + said[3].str() + " OF " + said[4].str();
    for (char& ch : after) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // The rows kept so far: in the measured run its own and the whole equilibration, however
    // many times the run was continued before.
    const int step = std::stoi(said[3]);
    const bool measured = said[1].str() == "step";
    EXPECT_EQ(keptRows(stopped.err, "m_output.txt"), measured ? step : 0) << stopped.err;
    auto equilibration = whole.files.find("m_equilibration.txt");
    if (equilibration != whole.files.end()) {
      const int rows = static_cast<int>(e2e::lines(equilibration->second).size()) - 1;
      EXPECT_EQ(keptRows(stopped.err, "m_equilibration.txt"), measured ? rows : step)
          << stopped.err;
    }
    expectTheLengthsOfTheCheckpoint(dir);
    std::ofstream grown(dir.file("m_output.txt"), std::ios::app | std::ios::binary);
    const std::string row = "  9.9999e-13  a row the killed run wrote after its checkpoint\n";
    for (long written = 0; written < stop.grownBy; written += row.size()) grown << row;
  }
  e2e::RunResult continued =
      e2e::run(command(kProgram, {"--continue", "m"}, c.continueThreads), "", dir.path());
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_EQ(continued.err, whole.result.err);
  const std::string& out = whole.result.out;
  EXPECT_EQ(continued.out,
            "\n  CONTINUING THE RUN 'm' AFTER " + after + "\n" + out.substr(out.find(kBarStart)));
  EXPECT_EQ(whole.files.count("m_summary.json"), 1u);
  expectTheFilesOf(whole, dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedMeasurement,
    testing::Values(
        MeasuredStopCase{"InTheEquilibrationOnOneCpuContinuedOnAll", &kMeasured,
                         {{kEquilibrationSuffix, 2000, 1, "equilibration step"}}, 0},
        MeasuredStopCase{"InTheMeasuredRunOnAllCpusContinuedOnOne", &kMeasured,
                         {{kFramesSuffix, long(3.5 * kFrameBytes), 0, "step"}}, 1},
        MeasuredStopCase{"InTheEquilibrationAndAgainInTheMeasuredRun", &kMeasured,
                         {{kEquilibrationSuffix, 2000, 1, "equilibration step"},
                          {kFramesSuffix, long(2.5 * kFrameBytes), 0, "step"}},
                         0},
        // The second stop comes before the rows written past the first checkpoint end.
        MeasuredStopCase{"TwiceInTheMeasuredRunAfterRowsWrittenPastTheCheckpoint", &kMeasured,
                         {{kFramesSuffix, long(1.5 * kFrameBytes), 0, "step", 60000},
                          {kFramesSuffix, long(3.5 * kFrameBytes), 1, "step"}},
                         0},
        MeasuredStopCase{"UntilErrorLateOnAllCpusContinuedOnOne", &kUntilError,
                         {{kFramesSuffix, long(8.5 * kFrameBytes), 0, "step"}}, 1},
        MeasuredStopCase{"AutomaticEquilibrationInItsSecondBlock", &kAutoEquilibration,
                         {{kEquilibrationSuffix, 1500 * kStepRowBytes, 1, "equilibration step"}},
                         0}),
    [](const testing::TestParamInfo<MeasuredStopCase>& info) {
      return std::string(info.param.name);
    });

// The run that measures until its error target ends at the end of its first block, short of
// the steps --steps allows: after 1000 steps as --steps counts them, the header and 1001 rows.
// The continued run above ends there too.
TEST(StoppedMeasurementRuns, UntilErrorEndsAtTheEndOfItsFirstBlock) {
  const Uninterrupted& whole = measuredWhole(kUntilError);
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;
  EXPECT_EQ(e2e::lines(whole.files.at("m_output.txt")).size(), 1002u);
}

// A long equilibration on one CPU, killed without warning once its checkpoint of every few
// seconds is there: every file, the step log with only its header among them, reaches the length
// the checkpoint records, and the run continued on all CPUs ends as the run never stopped.
TEST(StoppedMeasurementRuns, KilledInTheEquilibrationContinuesToTheSameBytes) {
  const std::vector<std::string> longRun = {"-t", "k", "-g", "Ar", "-T", "120", "-d", "35000",
                                            "--equilibrate", "1000", "--steps", "20",
                                            "--seed", "5"};
  e2e::TempDir whole, killed;
  e2e::RunResult complete = e2e::run(command(kProgram, longRun, 0), "", whole.path());
  ASSERT_EQ(complete.status, 0) << complete.err;
  e2e::RunResult run = e2e::run(command(kProgram, longRun, 1), "", killed.path(),
                                signalWhenGrown(killed.file("k_checkpoint"), 1, SIGKILL));
  ASSERT_EQ(run.status, 128 + SIGKILL);
  Checkpoint checkpoint;
  ASSERT_EQ(readCheckpoint(killed.file("k_checkpoint"), ORVANTIS_VERSION, checkpoint), "");
  if (checkpoint.state.phase != CheckpointPhase::Equilibration)
    GTEST_SKIP() << "the equilibration ended before its first checkpoint";
  EXPECT_EQ(sizeOf(killed.file("k_output.txt")), *checkpoint.state.stepLogBytes);
  e2e::RunResult continued = e2e::run({kProgram, "--continue", "k"}, "", killed.path());
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_TRUE(snapshot(killed.path()) == snapshot(whole.path()));
}

// A checkpoint of the equilibration whose format is the one before, or whose thermostat is
// gone, is refused, and nothing changes.
TEST(StoppedMeasurementRuns, CheckpointOfTheFormatBeforeOrWithoutItsThermostatIsRefused) {
  e2e::TempDir dir;
  e2e::RunResult stopped =
      e2e::run(command(kProgram, kMeasured, 1), "", dir.path(),
               signalWhenGrown(dir.file("m_equilibration.txt"), 2000, SIGTERM));
  ASSERT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
  const std::string kept = e2e::readFile(dir.file("m_checkpoint"));
  std::string before = kept;
  before[8] = 1;
  const std::uint32_t crc = crc32(before.data(), before.size() - 4);
  for (int k = 0; k < 4; k++) before[before.size() - 4 + k] = static_cast<char>(crc >> (8 * k));
  Checkpoint checkpoint;
  ASSERT_EQ(decodeCheckpoint(kept, ORVANTIS_VERSION, checkpoint), "");
  checkpoint.state.blobs.clear();
  const std::pair<std::string, std::string> kCases[] = {
      {before, "is in checkpoint format 1; this orvantis-md reads format " +
                   std::to_string(kCheckpointFormat)},
      {encodeCheckpoint(checkpoint),
       "is damaged: it holds no state of the thermostat that can be read"}};
  for (const auto& [bytes, why] : kCases) {
    e2e::writeFile(dir.file("m_checkpoint"), bytes);
    const std::map<std::string, std::string> files = snapshot(dir.path());
    e2e::RunResult run = e2e::run({kProgram, "--continue", "m"}, "", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvantis-md: cannot continue the run 'm': the checkpoint 'm_checkpoint' " +
                           why + "\n");
    EXPECT_TRUE(snapshot(dir.path()) == files) << "files changed";
  }
}

// --- Refusals -----------------------------------------------------------------------------------

// A stopped run, made once; each case works on a copy of its files.
class Refused : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    e2e::TempDir dir;
    stopAtFrames(dir, kProgram, 0, 3);
    stopped = std::make_unique<std::map<std::string, std::string>>(snapshot(dir.path()));
  }
  static void TearDownTestSuite() { stopped.reset(); }

  void SetUp() override {
    ASSERT_TRUE(stopped->count("d_checkpoint"));
    for (const auto& [name, bytes] : *stopped) e2e::writeFile(dir.file(name), bytes);
  }

  // Continues title in dir and expects status 1 with the message, and every file as before.
  void expectRefused(const std::string& message, const std::string& title = "d") {
    const std::map<std::string, std::string> before = snapshot(dir.path());
    e2e::RunResult run = e2e::run({kProgram, "--continue", title}, "", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvantis-md: cannot continue the run '" + title + "': " + message + "\n");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
  }

  // The checkpoint read with the library, changed, and written again whole and sealed. Returns
  // the checkpoint as it was.
  Checkpoint rewriteCheckpoint(void (*change)(Checkpoint&)) {
    Checkpoint checkpoint;
    EXPECT_EQ(readCheckpoint(dir.file("d_checkpoint"), ORVANTIS_VERSION, checkpoint), "");
    Checkpoint changed = checkpoint;
    change(changed);
    e2e::writeFile(dir.file("d_checkpoint"), encodeCheckpoint(changed));
    return checkpoint;
  }

  const std::string& checkpointBytes() const { return stopped->at("d_checkpoint"); }

  static std::unique_ptr<std::map<std::string, std::string>> stopped;
  e2e::TempDir dir;
};

std::unique_ptr<std::map<std::string, std::string>> Refused::stopped;

TEST_F(Refused, CheckpointCutShort) {
  for (std::size_t length : {std::size_t(0), std::size_t(11), std::size_t(1000),
                             checkpointBytes().size() - 1}) {
    e2e::writeFile(dir.file("d_checkpoint"), checkpointBytes().substr(0, length));
    std::string held = length < 20 ? std::to_string(length) + " bytes, fewer than its header"
                                   : std::to_string(length) + " of its " +
                                         std::to_string(checkpointBytes().size()) + " bytes";
    expectRefused("the checkpoint 'd_checkpoint' is cut short: it holds " + held);
  }
}

TEST_F(Refused, CheckpointWithOneByteChanged) {
  for (std::size_t at : {std::size_t(30), checkpointBytes().size() / 2,
                         checkpointBytes().size() - 3}) {
    std::string bytes = checkpointBytes();
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    e2e::writeFile(dir.file("d_checkpoint"), bytes);
    expectRefused("the checkpoint 'd_checkpoint' is damaged: its checksum does not match its "
                  "contents");
  }
}

TEST_F(Refused, NoCheckpoint) {
  fs::remove(dir.file("d_checkpoint"));
  expectRefused("cannot read 'd_checkpoint': No such file or directory");
}

TEST_F(Refused, CheckpointOfAnotherVersion) {
  rewriteCheckpoint([](Checkpoint& c) { c.programVersion = "0.9.0"; });
  expectRefused(std::string("the checkpoint 'd_checkpoint' was written by orvantis-md 0.9.0; "
                            "this is orvantis-md ") +
                ORVANTIS_VERSION + ", whose numbers may differ");
}

TEST_F(Refused, CheckpointOfAnotherTitle) {
  fs::copy_file(dir.file("d_checkpoint"), dir.file("e_checkpoint"));
  expectRefused("the checkpoint 'e_checkpoint' was written for a run whose title is 'd'; this "
                "run's is 'e'",
                "e");
}

std::string shown(double x) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", x);
  return text;
}

TEST_F(Refused, CheckpointWithOtherParameters) {
  const double dt = rewriteCheckpoint([](Checkpoint& c) { c.parameters.dt *= 2; }).parameters.dt;
  expectRefused("the checkpoint 'd_checkpoint' was written for a run whose time step dt is " +
                shown(2 * dt) + "; this run's is " + shown(dt));
}

TEST_F(Refused, StepLogShorterThanAtTheCheckpoint) {
  const std::string& log = stopped->at("d_output.txt");
  e2e::writeFile(dir.file("d_output.txt"), log.substr(0, log.size() - 10));
  expectRefused("'d_output.txt' holds " + std::to_string(log.size() - 10) +
                " bytes, fewer than the " + std::to_string(log.size()) +
                " it held at the checkpoint");
}

TEST_F(Refused, FramesFileMissing) {
  fs::remove(dir.file("d_frames.xyz"));
  expectRefused("'d_frames.xyz' is missing");
}

// Another run holds the lock on the files of the title, as a run that goes on does.
TEST_F(Refused, WhileAnotherRunWritesTheTitle) {
  int held = open(dir.file("d_traj.xyz").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::map<std::string, std::string> before = snapshot(dir.path());
  e2e::RunResult run = e2e::run({kProgram, "--continue", "d"}, "", dir.path());
  close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("another run is writing the files of the title 'd'"), std::string::npos)
      << run.err;
  EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
}

// The answers and steps are the checkpoint's: options that would give others are a usage error.
TEST_F(Refused, OptionsOfANewRunBesideContinue) {
  const std::map<std::string, std::string> before = snapshot(dir.path());
  for (const char* option : {"-t", "-g", "-T", "-d", "--steps", "--frames"}) {
    e2e::RunResult run = e2e::run({kProgram, "--continue", "d", option, "5"}, "", dir.path());
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_NE(run.err.find(" cannot be given with --continue, which takes the run's answers and "
                           "options from its checkpoint\nusage: orvantis-md "),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
}

}  // namespace
