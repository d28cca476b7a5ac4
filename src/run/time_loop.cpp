// Run driver: the time loop, each step's row written once its potential energy is summed, and
// its checkpoints.
#include "time_loop.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>

#include "dynamics.h"
#include "frames.h"
#include "initial.h"
#include "pair_engine.h"
#include "particles.h"
#include "progress.h"
#include "step_log.h"
#include "stop_signals.h"

namespace {

// The first quantity of a step, in the order of its row, that is not a finite number, or
// nullptr.
const char* firstNonFinite(const StepRow& row, const RunSums& sums) {
  if (!std::isfinite(row.Temp)) return "temperature";
  if (!std::isfinite(row.Press)) return "pressure";
  if (!std::isfinite(row.KE)) return "kinetic energy";
  if (!std::isfinite(sums.Tavg)) return "sum of the temperatures";
  if (!std::isfinite(sums.Pavg)) return "sum of the pressures";
  return nullptr;
}

// Advances the gas by step i + 1 and measures it: the row of iteration i.
StepRow advance(const RunSetup& setup, FILE* tfp, int i) {
  const Gas& gas = setup.gas;
  double Press = VelocityVerlet(setup.dt, i + 1, tfp) * gas.PressFac;  // wall pressure (Pa)
  double mvs = MeanSquaredVelocity();  // mean squared velocity (natural velocity squared)
  double KE = Kinetic();               // kinetic energy (natural energy)
  double Temp = ((m * mvs) / (3 * kB)) * gas.TempFac;  // temperature (K)
  return {i * setup.dt * gas.timefac, Temp, Press, KE};
}

// The time loop between its steps.
struct Loop {
  const RunSetup& setup;
  OutputFile* files;
  Checkpointing& keeping;
  StepLog log;
  std::deque<StepRow> waiting;  // rows whose potential energy is pending, in step order
  int collected;                // rows whose potential energy has been collected
  LoopEnd end;
};

void endEarly(Loop& loop, EarlyEnd early) {
  loop.end.complete = false;
  loop.end.early = early;
}

// Collects the potential energy of the oldest waiting row and writes the row; after an early
// end, only the rows of the steps before it are written.
void writeOldest(Loop& loop) {
  double PE = collectPotential();
  if (loop.end.complete || loop.collected < loop.end.early.rows) {
    if (std::isfinite(PE))
      writeStepRow(loop.log, loop.waiting.front(), PE);
    else
      endEarly(loop, diverged(loop.collected, "potential energy", loop.setup.NumTime + 1));
  }
  loop.waiting.pop_front();
  loop.collected++;
}

void addFrame(Loop& loop, int steps) {
  writeFrame(loop.files[kFrames], loop.setup, steps);
  loop.end.frames++;
}

// A fresh run: the lattice, its velocities and forces, the trajectory file's count, the first
// frame and the step log's header.
void startAfresh(Loop& loop) {
  initialize();
  computeAccelerations();
  OutputFile& trajectory = loop.files[kTrajectory];
  noteWrite(trajectory, fprintf(trajectory.fp, "%i\n", N));
  if (loop.setup.frameStride > 0) addFrame(loop, 0);
  loop.log = startStepLog(loop.files[kStepLog]);
}

// A continued run: the particles, sums and counts of its checkpoint; its files hold the rest.
void startFrom(Loop& loop, const CheckpointState& from) {
  restoreParticles(from);
  loop.end.sums = {from.Tavg, from.Pavg};
  loop.end.frames = static_cast<int>(from.frames);
  loop.collected = static_cast<int>(from.nextStep);
  loop.log = resumeStepLog(loop.files[kStepLog]);
}

// The length of file f (kTrajectory, kStepLog or kFrames) in the state.
std::optional<std::int64_t>* lengthOf(CheckpointState& state, int f) {
  switch (f) {
    case kTrajectory: return &state.trajectoryBytes;
    case kStepLog: return &state.stepLogBytes;
    default: return &state.framesBytes;
  }
}

// The state at the start of step i, its particles aside, with the length of every file; ""
// when it can be had, or why not.
std::string stateAt(Loop& loop, int i, CheckpointState& state) {
  flushStepLog(loop.log);
  state.nextStep = i;
  state.Tavg = loop.end.sums.Tavg;
  state.Pavg = loop.end.sums.Pavg;
  state.frames = loop.end.frames;
  for (int f : {kTrajectory, kStepLog, kFrames}) {
    if (f == kFrames && loop.setup.frameStride == 0) continue;
    OutputFile& file = loop.files[f];
    if (f != kStepLog) noteWrite(file, fflush(file.fp) == 0 ? 0 : -1);
    if (!file.regular) return "'" + std::string(file.name) + "' is not a regular file";
    if (file.err != 0) return "'" + std::string(file.name) + "' could not be written";
    off_t length = ftello(file.fp);
    if (length < 0) return "'" + std::string(file.name) + "': " + strerror(errno);
    *lengthOf(state, f) = length;
  }
  return "";
}

// Saves the checkpoint of the run at the start of step i, once every row before it is written;
// none when the rows show that the run diverged before i.
void keepCheckpoint(Loop& loop, int i) {
  while (!loop.waiting.empty()) writeOldest(loop);
  if (!loop.end.complete && loop.end.early.rows < i) return;
  CheckpointState state;
  std::string why = stateAt(loop, i, state);
  if (why.empty())
    saveCheckpoint(loop.keeping, std::move(state));
  else
    skipCheckpoint(loop.keeping, why);
}

}  // namespace

int outputCount(const RunSetup& setup) { return setup.frameStride > 0 ? kFrames + 1 : kFrames; }

LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files, Checkpointing& keeping,
                    const CheckpointState* from) {
  Loop loop = {setup, files, keeping, {}, {}, 0, {{0, 0}, true, {0, "", 0, false}, 0}};
  if (from != nullptr)
    startFrom(loop, *from);
  else
    startAfresh(loop);
  const int first = loop.collected;
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  TerminalProgress progress = startProgress(setup.NumTime + 1, first);
  for (int i = 0; i < first; i++) progressMarks(i, setup.NumTime, progress);
  RunSums& sums = loop.end.sums;
  for (int i = first; i <= setup.NumTime && loop.end.complete; i++) {
    if (int sig = stopSignal()) {
      endEarly(loop, stoppedBySignal(sig, i, setup.NumTime + 1));
      keepCheckpoint(loop, i);
      break;
    }
    if (const OutputFile* failed = firstFailedWrite(files, kMaxOutputs)) {
      endEarly(loop, cannotWrite(*failed, i, setup.NumTime + 1));
      break;
    }
    if (checkpointDue(keeping)) {
      keepCheckpoint(loop, i);
      if (!loop.end.complete) break;
    }
    progressMarks(i, setup.NumTime, progress);
    fflush(stdout);
    StepRow row = advance(setup, files[kTrajectory].fp, i);
    sums.Tavg = sums.Tavg + row.Temp;
    sums.Pavg = sums.Pavg + row.Press;
    if (const char* quantity = firstNonFinite(row, sums)) {
      endEarly(loop, diverged(i, quantity, setup.NumTime + 1));
      break;
    }
    requestPotential();
    loop.waiting.push_back(row);
    if (potentialDue()) writeOldest(loop);
    if (setup.frameStride > 0 && (i + 1) % setup.frameStride == 0) addFrame(loop, i + 1);
    drawProgress(progress, i + 1);
  }
  clearProgress(progress);
  while (!loop.waiting.empty()) writeOldest(loop);
  return loop.end;
}
