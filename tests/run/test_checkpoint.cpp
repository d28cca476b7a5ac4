// A run's checkpoint: the particle state saved and restored bit for bit, the run a checkpoint
// continues set up again to the same parameters, and the checkpoints a run refuses to go on from.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "e2e_support.h"
#include "gas.h"
#include "particles.h"
#include "run_setup.h"
#include "series_text.h"
#include "thermostat.h"

using orvantis::files::Checkpoint;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::run::Answers;
using orvantis::run::Checkpointing;
using orvantis::run::continuationRefusal;
using orvantis::run::continuedRun;
using orvantis::run::kEquilibrationSeriesBlob;
using orvantis::run::kThermostatBlob;
using orvantis::run::readRunCheckpoint;
using orvantis::run::removeCheckpoint;
using orvantis::run::restoreParticles;
using orvantis::run::RunSetup;
using orvantis::run::saveCheckpoint;
using orvantis::run::setupRun;

namespace {

// Comparing bits is stricter than comparing values: -0.0 == 0.0 holds although the sign bits
// differ. The memcpy reads the representation without breaking the aliasing rules.
std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Dense argon, 400 steps, a frame every 50, as a run with those answers and options sets it up.
class RunCheckpoint : public testing::Test {
 protected:
  // setupRun also sets the globals N and L, so stateAtStep123, which sizes its counts by N, may be
  // called only after this.
  void SetUp() override {
    title = dir.file("dense");
    strcpy(answers.prefix, title.c_str());
    answers.gas = gasFor("Ar");
    answers.temperature = 87;
    answers.rho = 35000;
    orvantis::settings::RunSettings options;
    options.steps = 400;
    options.frames = 50;
    setup = setupRun(answers, options);
  }

  // The state of the run at the start of step 123, its particles aside.
  static CheckpointState stateAtStep123() {
    // This state has to pass every check of continuationRefusal as it stands. The refusal tests
    // spoil it in one respect each, and a second flaw here could bring up another message than the
    // expected one.
    CheckpointState state;
    state.nextStep = 123;
    // Tavg and Pavg are running sums, not means: 10701.5 over 123 steps is about 87.004, and the
    // 123 equal pressures below add up to 3.25e9.
    state.Tavg = 10701.5;
    state.Pavg = 3.25e9;
    // The lengths are made up, since the fixture writes none of these files. For the refusal tests
    // it matters whether a length is recorded.
    state.trajectoryBytes = 5;
    state.stepLogBytes = 123 * 130 + 100;
    state.framesBytes = 3 * 100000;
    // Steps 0, 50 and 100 are the multiples of the frame interval before step 123, hence 3.
    state.frames = 3;
    // One temperature and one pressure for each of the steps 0 to 122, and one count per atom; any
    // other length is refused.
    state.T.assign(123, 87.5);
    state.P.assign(123, 3.25e9 / 123);
    state.stays.assign(N, 0);
    return state;
  }

  // Saves the checkpoint of that state and reads it back.
  Checkpoint savedAndRead() {
    // The state carries no particles: saveCheckpoint adds them from the globals r, v and a as they
    // stand at this moment. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    Checkpointing keeping = startCheckpointing(answers, setup);
    saveCheckpoint(keeping, stateAtStep123());
    EXPECT_EQ(keeping.failure, "");
    EXPECT_EQ(keeping.savedStep, 123);
    Checkpoint read;
    EXPECT_EQ(readRunCheckpoint(title.c_str(), read), "");
    return read;
  }

  // GoogleTest builds a new fixture for each test, so these members start afresh, whereas N, L, r,
  // v and a are globals that outlive a test.
  e2e::TempDir dir;
  std::string title;
  Answers answers;
  RunSetup setup;
};

// Random values with a signed zero, subnormals and extremes among them.
void fillParticles() {
  // The fixed seed gives the same particles in each run: r in [0, 6), v in [-3, 3) and a in
  // [-3000, 3000).
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> uniform(-3, 3);
  // The second value is the smallest subnormal, the third the largest one negated, just below
  // DBL_MIN in size. 0.1 has no finite binary form, so writing it with too few digits would change
  // its bits.
  const double awkward[] = {-0.0, 4.9e-324, -2.2250738585072009e-308, DBL_MIN, DBL_MAX, 0.1};
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      r[i][k] = uniform(rng) + 3;
      v[i][k] = uniform(rng);
      a[i][k] = uniform(rng) * 1e3;
    }
  // Runs after the random fill, which would otherwise overwrite these values. They go to different
  // atoms and components: j = 4 puts DBL_MAX in r[28][1], v[N - 5][2] and a[104][0]. The first
  // atom's position and the last atom's velocity are among them, and N must be at least 106.
  for (int j = 0; j < 6; j++) {
    r[7 * j][j % 3] = awkward[j];
    v[N - 1 - j][(j + 1) % 3] = awkward[j];
    a[100 + j][(j + 2) % 3] = awkward[j];
  }
}

TEST_F(RunCheckpoint, ParticlesComeBackBitForBit) {
  fillParticles();
  double saved[3][MAXPART][3];
  std::memcpy(saved[0], r, sizeof r);
  std::memcpy(saved[1], v, sizeof v);
  std::memcpy(saved[2], a, sizeof a);
  Checkpoint read = savedAndRead();
  // Cleared between saving and restoring; otherwise the old values would still be there and a
  // restore that did nothing would pass.
  for (auto* rows : {r, v, a})
    for (int i = 0; i < N; i++) rows[i][0] = rows[i][1] = rows[i][2] = 0;
  restoreParticles(read.state);
  double(*restored[3])[3] = {r, v, a};
  // s = 0, 1, 2 stands for r, v, a. ASSERT stops at the first difference instead of reporting up
  // to 9 N of them.
  for (int s = 0; s < 3; s++)
    for (int i = 0; i < N; i++)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(bitsOf(restored[s][i][k]), bitsOf(saved[s][i][k])) << s << " " << i << " " << k;
  EXPECT_EQ(bitsOf(read.state.Tavg), bitsOf(10701.5));
  EXPECT_EQ(read.state.nextStep, 123);
}

// The continuation takes no answer from anywhere but the checkpoint and sets up the same run.
TEST_F(RunCheckpoint, ContinuationSetsUpTheSameRun) {
  fillParticles();
  Checkpoint read = savedAndRead();
  Answers again;
  orvantis::settings::RunSettings options;
  // The title and the thread count come from the caller; the gas, the state point and the options
  // are filled in from the checkpoint.
  ASSERT_EQ(continuedRun(read, title.c_str(), 3, again, options), "");
  EXPECT_EQ(options.threads, 3);
  // SetUp left the right N and L in the globals. Clearing them makes the checks below depend on
  // what the second setupRun sets.
  N = 0;
  L = 0;
  const RunSetup continued = setupRun(again, options);
  EXPECT_EQ(continuationRefusal(read, again, continued), "");
  // The answers name no number of atoms, so this is the number setupRun arrives at by itself. Two
  // refusals in kUnfit quote it too.
  EXPECT_EQ(N, 2160);
  EXPECT_EQ(bitsOf(continued.Vol), bitsOf(setup.Vol));
  EXPECT_EQ(bitsOf(continued.dt), bitsOf(setup.dt));
  EXPECT_EQ(continued.NumTime, 400);
  EXPECT_EQ(continued.settings.frames, 50);
  EXPECT_STREQ(continued.ofn, setup.ofn);
  EXPECT_STREQ(continued.answers.gas.symbol, "Ar");
}

// One way to spoil a good checkpoint. The change is a plain function pointer, so its lambdas may
// capture nothing; refusal is only the beginning of the expected message.
struct Unfit {
  const char* name;
  void (*change)(Checkpoint& c);
  const char* refusal;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// output would be the raw bytes of the struct, pointers included.
void PrintTo(const Unfit& u, std::ostream* os) { *os << u.name; }

// The checkpoint read of the run title, made unfit, is refused with the words of unfit.
void expectRefused(Checkpoint read, const Unfit& unfit, const std::string& title) {
  // The checkpoint was taken by value, so the change stays in this copy. continuedRun must still
  // accept it: the refusal under test is the one that continuationRefusal gives after the setup.
  unfit.change(read);
  Answers again;
  orvantis::settings::RunSettings options;
  ASSERT_EQ(continuedRun(read, title.c_str(), 0, again, options), "");
  const RunSetup continued = setupRun(again, options);
  const std::string refusal = continuationRefusal(read, again, continued);
  // Only the beginning is compared, which leaves the rest free, such as the digits of the two box
  // edges. An empty refusal fails as well.
  EXPECT_EQ(refusal.substr(0, strlen(unfit.refusal)), unfit.refusal) << refusal;
}

// A run of 400 steps has the steps 0 to 400, so -1 and 401 lie just outside. Those two rows also
// leave 123 temperatures that no longer fit the step, yet expect the message about the step: its
// range has to be checked before the lengths of the series. The gas 'Qq' gets through
// continuedRun, the run is set up as argon, and the comparison of the parameters refuses it.
const Unfit kUnfit[] = {
    {"GasOutsideTheTable", [](Checkpoint& c) { c.parameters.gas = "Qq"; },
     "was written for a run whose gas is 'Qq'; this run's is 'Ar'"},
    {"BoxEdgeOffByItsLastBit",
     [](Checkpoint& c) { c.parameters.L = std::nextafter(c.parameters.L, 0.0); },
     "was written for a run whose box edge L is "},
    {"OtherTitle", [](Checkpoint& c) { c.parameters.title += "x"; },
     "was written for a run whose title is "},
    {"InTheEquilibration", [](Checkpoint& c) { c.state.phase = CheckpointPhase::Equilibration; },
     "stands in an equilibration, which this run does not have"},
    {"StepBeforeTheFirst", [](Checkpoint& c) { c.state.nextStep = -1; },
     "is damaged: its next step -1 is not one of the 401 steps of the run"},
    {"StepAfterTheLast", [](Checkpoint& c) { c.state.nextStep = 401; },
     "is damaged: its next step 401 is not one of the 401 steps of the run"},
    {"ThermostatState", [](Checkpoint& c) { c.state.blobs["thermostat"] = "x"; },
     "holds state that this run does not keep ('thermostat')"},
    {"NoStepLogLength", [](Checkpoint& c) { c.state.stepLogBytes.reset(); },
     "is damaged: it records no length of the trajectory file or of the step log"},
    {"NoFramesLength", [](Checkpoint& c) { c.state.framesBytes.reset(); },
     "records no length of the frames file"},
    {"MoreFramesThanSteps", [](Checkpoint& c) { c.state.frames = 125; },
     "is damaged: it counts 125 frames after step 123"},
    {"EquilibrationFile", [](Checkpoint& c) { c.state.equilibrationBytes = 10; },
     "records an equilibration file, which this run does not write"},
    {"SeriesShorterThanTheSteps", [](Checkpoint& c) { c.state.T.pop_back(); },
     "is damaged: it holds 122 temperatures and 123 pressures of 123 measured steps"},
    {"StaysOfTooFewAtoms", [](Checkpoint& c) { c.state.stays.pop_back(); },
     "is damaged: its counts of the steps beyond a wall are not those of 2160 atoms"},
    {"StayLongerThanTheSteps", [](Checkpoint& c) { c.state.longestStayBeyondWall = 124; },
     "is damaged: its counts of the steps beyond a wall are not those of 2160 atoms"},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside that of RunCheckpoint.
class UnfitCheckpoint : public RunCheckpoint, public testing::WithParamInterface<Unfit> {};

TEST_P(UnfitCheckpoint, IsRefused) {
  expectRefused(savedAndRead(), GetParam(), title);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, UnfitCheckpoint, testing::ValuesIn(kUnfit),
                         [](const testing::TestParamInfo<Unfit>& info) {
                           // The name becomes part of the test's name, so it must be unique in its
                           // table and made of letters and digits.
                           return std::string(info.param.name);
                         });

// A title that no run can take is refused before anything is set up from it.
TEST_F(RunCheckpoint, NoRunIsSetUpUnderAnOverlongTitle) {
  Checkpoint read = savedAndRead();
  Answers again;
  orvantis::settings::RunSettings options;
  // One character over the limit of 987.
  const std::string longTitle(988, 't');
  EXPECT_EQ(continuedRun(read, longTitle.c_str(), 0, again, options),
            "the title is longer than 987 characters");
}

// The series of the summary's errors of the first steps of an equilibration.
std::string equilibrationSeries(size_t steps) {
  // Only the number of values matters to these tests: it must equal the steps already done.
  std::vector<double> values(steps, 1.5);
  return seriesText(
      {{"T", values}, {"K", values}, {"P", values}, {"Pvirial", values}, {"U", values}});
}

// The run of dense argon with the measurement options, its checkpoint in the equilibration: at
// the start of equilibration step 57 of 201, its thermostat's state and the series of its
// errors among its blobs.
class MeasurementCheckpoint : public RunCheckpoint {
 protected:
  void SetUp() override {
    // The base fills title and answers, which the second setupRun below needs; its own setup is
    // then replaced.
    RunCheckpoint::SetUp();
    orvantis::settings::RunSettings options;
    options.steps = 400;
    options.frames = 50;
    options.equilibrate = 200;
    options.couplingTime = 0.3;
    options.seed = 3;
    options.untilError = 0.02;
    options.timeStep = 3.7;
    setup = setupRun(answers, options);
  }

  // Hides the function of the same name in RunCheckpoint. It is not virtual, so the class of the
  // calling test decides which one runs.
  Checkpoint savedAndRead() {
    // Built from the run's own target temperature, coupling time, step and seed, and used once, so
    // that the saved state is that of a thermostat already at work.
    VelocityRescaling thermostat(Tinit, setup.tau, setup.dt,
                                 orvantis::settings::seedOf(setup.settings));
    thermostat.rescaleVelocities();
    CheckpointState state;
    state.phase = CheckpointPhase::Equilibration;
    // Steps 0 to 56 are done. T and P stay empty because they belong to the measured run, which
    // has not begun.
    state.nextStep = 57;
    state.Tavg = 57 * 120.5;
    state.trajectoryBytes = 5;
    state.stepLogBytes = 127;
    // 127 + 57 * 130 = 7537 bytes. The step log above has no share per step, as no measured step
    // is done.
    state.equilibrationBytes = 127 + 57 * 130;
    state.framesBytes = 0;
    state.PE = -1.25e4;
    state.PEcount = 0;
    state.stays.assign(N, 0);
    state.blobs[kThermostatBlob] = thermostat.state();
    state.blobs[kEquilibrationSeriesBlob] = equilibrationSeries(57);
    Checkpointing keeping = startCheckpointing(answers, setup);
    saveCheckpoint(keeping, state);
    EXPECT_EQ(keeping.failure, "");
    EXPECT_EQ(keeping.savedStep, 57);
    EXPECT_EQ(keeping.savedPhase, CheckpointPhase::Equilibration);
    Checkpoint read;
    EXPECT_EQ(readRunCheckpoint(title.c_str(), read), "");
    return read;
  }
};

// The options of the measurement come back from the checkpoint alone, the coupling time and the
// time step as they were asked, and set up the same run bit for bit.
TEST_F(MeasurementCheckpoint, ContinuationSetsUpTheSameRun) {
  fillParticles();
  Checkpoint read = savedAndRead();
  Answers again;
  orvantis::settings::RunSettings options;
  ASSERT_EQ(continuedRun(read, title.c_str(), 0, again, options), "");
  const RunSetup continued = setupRun(again, options);
  EXPECT_EQ(continuationRefusal(read, again, continued), "");
  EXPECT_EQ(continued.settings.equilibrate, 200);
  EXPECT_EQ(bitsOf(orvantis::settings::couplingTimeSeconds(continued.settings)),
            bitsOf(orvantis::settings::couplingTimeSeconds(setup.settings)));
  EXPECT_EQ(bitsOf(continued.tau), bitsOf(setup.tau));
  EXPECT_EQ(orvantis::settings::seedOf(continued.settings), 3u);
  // A lost option would give 0 here, whose bits differ from those of 0.02.
  EXPECT_EQ(bitsOf(continued.settings.untilError.value_or(0)), bitsOf(0.02));
  EXPECT_EQ(bitsOf(continued.timeStep), bitsOf(setup.timeStep));
  EXPECT_EQ(bitsOf(continued.dt), bitsOf(setup.dt));
  EXPECT_TRUE(orvantis::settings::wantsSummary(continued.settings));
  EXPECT_EQ(continued.efn, setup.efn);
}

// Some rows break more than one rule and so fix the order of the checks. Clearing the blobs loses
// the series too, but the thermostat is reported; step 201 no longer fits the 57 rows of the
// series, but the step is reported.
const Unfit kUnfitEquilibration[] = {
    {"NoThermostat", [](Checkpoint& c) { c.state.blobs.clear(); },
     "is damaged: it holds no state of the thermostat that can be read"},
    {"ThermostatUnread", [](Checkpoint& c) { c.state.blobs[kThermostatBlob] = "1 2 3"; },
     "is damaged: it holds no state of the thermostat that can be read"},
    {"OtherBlob", [](Checkpoint& c) { c.state.blobs["blocking T"] = ""; },
     "holds state that this run does not keep ('blocking T')"},
    {"StepAfterTheLastOfTheEquilibration", [](Checkpoint& c) { c.state.nextStep = 201; },
     "is damaged: its next step 201 is not one of the 201 steps of the equilibration"},
    {"ThermostatInTheMeasuredRun",
     [](Checkpoint& c) {
       c.state.phase = CheckpointPhase::Measured;
       // With the series gone the thermostat is the only blob left, so the message must name it.
       // Its state is refused in the measured run although the run has a coupling time.
       c.state.blobs.erase(kEquilibrationSeriesBlob);
     },
     "holds state that this run does not keep ('thermostat')"},
    {"NoSeriesOfTheErrors", [](Checkpoint& c) { c.state.blobs.erase(kEquilibrationSeriesBlob); },
     "is damaged: it holds no series of the summary's errors that can be read"},
    {"SeriesOfTheErrorsOfAnotherStep",
     [](Checkpoint& c) {
       // The text can be read, but it holds 56 rows where step 57 needs 57.
       c.state.blobs[kEquilibrationSeriesBlob] = equilibrationSeries(56);
     },
     "is damaged: its series of the summary's errors do not fit its step"},
    {"MeasuredSeries", [](Checkpoint& c) { c.state.P.push_back(1); },
     "is damaged: it holds 0 temperatures and 1 pressures of 0 measured steps"},
    {"PotentialEnergiesOfLaterRows", [](Checkpoint& c) { c.state.PEcount = 58; },
     "is damaged: it sums the potential energy of 58 rows before step 57"},
    {"FrameBeforeTheMeasuredRun", [](Checkpoint& c) { c.state.frames = 1; },
     "is damaged: it counts 1 frames after step 57"},
    {"NoEquilibrationFileLength", [](Checkpoint& c) { c.state.equilibrationBytes.reset(); },
     "records no length of the equilibration file"},
};

class UnfitEquilibrationCheckpoint : public MeasurementCheckpoint,
                                     public testing::WithParamInterface<Unfit> {};

TEST_P(UnfitEquilibrationCheckpoint, IsRefused) {
  // This is the savedAndRead of MeasurementCheckpoint, with the checkpoint in the equilibration.
  expectRefused(savedAndRead(), GetParam(), title);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, UnfitEquilibrationCheckpoint,
                         testing::ValuesIn(kUnfitEquilibration),
                         [](const testing::TestParamInfo<Unfit>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RunCheckpoint, FailedSaveIsRecordedAndKeepsTheEarlierOne) {
  fillParticles();
  Checkpointing keeping = startCheckpointing(answers, setup);
  saveCheckpoint(keeping, stateAtStep123());
  const std::string before = e2e::readFile(keeping.name);
  // A directory under the name that a save first writes to makes opening it fail, even for a user
  // whom file permissions would not stop.
  std::filesystem::create_directory(keeping.name + ".partial");
  CheckpointState later = stateAtStep123();
  // A different step, so that a save that went through would show both in savedStep and in the
  // bytes of the file.
  later.nextStep = 200;
  saveCheckpoint(keeping, later);
  EXPECT_EQ(keeping.failure, "cannot create '" + keeping.name + ".partial': Is a directory");
  EXPECT_EQ(keeping.savedStep, 123);
  EXPECT_EQ(e2e::readFile(keeping.name), before);
}

TEST_F(RunCheckpoint, RemovedWithAPartialOne) {
  Checkpointing keeping = startCheckpointing(answers, setup);
  saveCheckpoint(keeping, stateAtStep123());
  // Written by hand, as if a save had been cut short beside the finished checkpoint.
  e2e::writeFile(keeping.name + ".partial", "cut");
  removeCheckpoint(keeping.name);
  // An empty directory also shows that setting up the run and its checkpointing leaves no other
  // file behind.
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

}  // namespace
