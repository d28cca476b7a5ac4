// The time loop on one atom in a walled box of edge 10, whose path is known without forces: how
// many steps in a row the run counts it beyond a wall, in the measured run alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "checkpoint.h"
#include "e2e_support.h"
#include "gas.h"
#include "output_files.h"
#include "pair_engine.h"
#include "particles.h"
#include "run_setup.h"
#include "thermostat.h"
#include "time_loop.h"

using orvantis::engine::limitKernelThreads;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::run::Answers;
using orvantis::run::Checkpointing;
using orvantis::run::claimOutputs;
using orvantis::run::closeOutputs;
using orvantis::run::emptyOutputs;
using orvantis::run::kAverages;
using orvantis::run::kEquilibration;
using orvantis::run::kFrames;
using orvantis::run::kMaxOutputs;
using orvantis::run::kStepLog;
using orvantis::run::kThermostatBlob;
using orvantis::run::kTrajectory;
using orvantis::run::LoopEnd;
using orvantis::run::OutputFile;
using orvantis::run::outputFile;
using orvantis::run::RunSetup;
using orvantis::run::setupRun;

namespace {

class OneAtomLoop : public testing::Test {
 protected:
  // Sets up a walled argon run of steps + 1 measured steps after equilibrate + 1 thermostatted
  // ones (none for 0), its files in a directory of the test; then makes the box one atom's.
  void setUpRun(int steps, int equilibrate) {
    title = dir.file("w");
    strcpy(answers.prefix, title.c_str());
    answers.gas = gasFor("Ar");
    answers.temperature = 300;
    answers.rho = 40;
    orvantis::settings::RunSettings settings;
    settings.steps = steps;
    settings.equilibrate = equilibrate;
    setup = setupRun(answers, settings);
    N = 1;
    L = 10;
    files[kTrajectory] = outputFile(setup.tfn);
    files[kStepLog] = outputFile(setup.ofn);
    files[kAverages] = outputFile(setup.afn);
    files[kFrames] = outputFile(nullptr);
    files[kEquilibration] = outputFile(equilibrate > 0 ? setup.efn.c_str() : nullptr);
    ASSERT_TRUE(claimOutputs(files, kMaxOutputs, setup.answers.prefix));
    emptyOutputs(files, kMaxOutputs);
  }

  // The state at the start of step next of the phase, the atom at x with the velocity vx along
  // the x axis, counted beyond a wall for none of the steps before.
  CheckpointState stateOfTheAtom(CheckpointPhase phase, int next, double x, double vx) const {
    CheckpointState state;
    state.phase = phase;
    state.nextStep = next;
    state.r = {x, 5, 5};
    state.v = {vx, 0, 0};
    state.a = {0, 0, 0};
    state.stays = {0};
    if (phase == CheckpointPhase::Equilibration)
      state.blobs[kThermostatBlob] = VelocityRescaling(Tinit, setup.tau, setup.dt, 1).state();
    return state;
  }

  // The time loop from the state, on one thread; its console is not looked at.
  LoopEnd runFrom(const CheckpointState& state) {
    limitKernelThreads(1);
    Checkpointing keeping = startCheckpointing(answers, setup);
    testing::internal::CaptureStdout();
    LoopEnd end = runTimeLoop(setup, files, keeping, &state);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closeOutputs(files, kMaxOutputs));
    return end;
  }

  e2e::TempDir dir;
  std::string title;
  Answers answers;
  RunSetup setup;
  OutputFile files[kMaxOutputs];
};

// Three units a step across the box of 10: the atom ends a step beyond a wall about every
// fourth step, and is back inside after the next one. Its longest stay is one step, however
// often it crosses.
TEST_F(OneAtomLoop, AtomCrossingTheWallsAgainAndAgainStaysOneStepEachTime) {
  setUpRun(60, 0);
  LoopEnd end = runFrom(stateOfTheAtom(CheckpointPhase::Measured, 0, 5, 3 / setup.dt));
  ASSERT_TRUE(end.complete);
  EXPECT_EQ(end.series.longestStayBeyondWall, 1);
}

// An atom five units beyond the low wall, on its way back in at a few thousandths a step, is
// still beyond it when the run ends. Beyond it through the last four equilibration steps as
// well, it is counted for the six measured steps only.
TEST_F(OneAtomLoop, StayBeyondAWallCountsTheMeasuredStepsOnly) {
  setUpRun(5, 20);
  LoopEnd end = runFrom(stateOfTheAtom(CheckpointPhase::Equilibration, 17, -5, 1));
  ASSERT_TRUE(end.complete);
  EXPECT_LT(r[0][0], 0);
  EXPECT_EQ(end.series.longestStayBeyondWall, 6);
}

}  // namespace
