// Run driver: the time loop, each step's row written once its potential energy is summed, and
// its checkpoints; the equilibration and the measured run take their steps through the same
// loop.
#include "time_loop.h"

#include <algorithm>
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
#include "options.h"
#include "pair_engine.h"
#include "particles.h"
#include "progress.h"
#include "step_log.h"
#include "stop_signals.h"
#include "thermostat.h"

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

// Advances the gas by one step in the box of setup; returns the pressure of the step in natural
// units: the wall pressure, or the virial pressure of the periodic box.
double step(const RunSetup& setup, FILE* tfp, int i) {
  if (setup.boundary == Boundary::Periodic) return PeriodicVelocityVerlet(setup.dt);
  return VelocityVerlet(setup.dt, i + 1, tfp);
}

// Advances the gas by step i + 1, lets the thermostat (if any) rescale the velocities, and
// measures it: the row of iteration i.
StepRow advance(const RunSetup& setup, FILE* tfp, int i, VelocityRescaling* thermostat) {
  const Gas& gas = setup.gas;
  double Press = step(setup, tfp, i) * gas.PressFac;  // pressure (Pa)
  if (thermostat != nullptr) thermostat->rescaleVelocities();
  double mvs = MeanSquaredVelocity();  // mean squared velocity (natural velocity squared)
  double KE = Kinetic();               // kinetic energy (natural energy)
  double Temp = ((m * mvs) / (3 * kB)) * gas.TempFac;  // temperature (K)
  return {i * setup.dt * gas.timefac, Temp, Press, KE};
}

// The steps of one part of the run: the equilibration or the measured run.
struct Phase {
  StepLog* log;                   // the file its rows go to
  int NumTime;                    // it takes NumTime + 1 steps, unless it ends early
  const char* what;               // what its steps are called in messages
  VelocityRescaling* thermostat;  // rescales the velocities after every step; nullptr: none
  bool measured;                  // the measured run: progress bar, sums, series and frames
};

// The time loop between its steps.
struct Loop {
  const RunSetup& setup;
  OutputFile* files;
  Checkpointing& keeping;
  Phase phase = {};
  std::deque<StepRow> waiting = {};  // rows whose potential energy is pending, in step order
  int collected = 0;  // rows of the phase whose potential energy has been collected
  int written = 0;    // rows of the phase written
  double PE = 0;      // potential energy of the last row written (natural energy)
  double PEsum = 0;   // sum of PE over the rows of the phase's second half
  int PEcount = 0;    // rows in that sum
  LoopEnd end = {};
};

// The potential energy of a row from the collected pair sum (natural energy): in the walled box
// the sum itself, over the ordered pairs; in the periodic box the sum over the pairs within the
// cut-off with the long-range correction.
double potentialEnergy(const RunSetup& setup, double pairSum) {
  return setup.boundary == Boundary::Periodic ? periodicEnergy(pairSum) : pairSum;
}

// How often the potential energy of the box counts each pair: twice in the walled box, once in
// the periodic box.
double pairCounting(const RunSetup& setup) { return setup.boundary == Boundary::Periodic ? 1 : 2; }

void endEarly(Loop& loop, EarlyEnd early) {
  loop.end.complete = false;
  loop.end.early = early;
}

// Collects the potential energy of the oldest waiting row and writes the row; after an early
// end, only the rows of the steps before it are written.
void writeOldest(Loop& loop) {
  double PE = potentialEnergy(loop.setup, collectPotential());
  const Phase& phase = loop.phase;
  if (loop.end.complete || loop.collected < loop.end.early.rows) {
    if (std::isfinite(PE)) {
      writeStepRow(*phase.log, loop.waiting.front(), PE);
      loop.written++;
      loop.PE = PE;
      if (2 * loop.collected >= phase.NumTime + 1) {
        loop.PEsum = loop.PEsum + PE;
        loop.PEcount++;
      }
    } else {
      endEarly(loop, diverged(loop.collected, "potential energy", phase.NumTime + 1, phase.what));
    }
  }
  loop.waiting.pop_front();
  loop.collected++;
}

// Counts, for every atom, the steps in a row at whose end it stood beyond a wall, and returns
// the most of them.
int longestStayBeyondWall() {
  static int stay[MAXPART];  // steps in a row atom i has ended beyond a wall
  int longest = 0;
  for (int i = 0; i < N; i++) {
    bool beyond = false;
    for (int k = 0; k < 3; k++) beyond = beyond || r[i][k] < 0 || r[i][k] >= L;
    stay[i] = beyond ? stay[i] + 1 : 0;
    if (stay[i] > longest) longest = stay[i];
  }
  return longest;
}

void addFrame(Loop& loop, int steps) {
  writeFrame(loop.files[kFrames], loop.setup, steps);
  loop.end.kept.frames++;
}

// True when the measured run's first steps steps end a block of kUntilErrorBlock and the error
// of Z meets setup.untilError.
bool errorTargetReached(const Loop& loop, int steps) {
  if (loop.setup.untilError <= 0 || steps % kUntilErrorBlock != 0) return false;
  RunStatistics s = measuredStatistics(loop.setup, loop.end.sums, loop.end.series);
  return errorTargetMet(s.Z, loop.setup.untilError);
}

// The length of file f (kTrajectory, kStepLog, kFrames or kEquilibration) in the state.
std::optional<std::int64_t>* lengthOf(CheckpointState& state, int f) {
  switch (f) {
    case kTrajectory: return &state.trajectoryBytes;
    case kStepLog: return &state.stepLogBytes;
    case kEquilibration: return &state.equilibrationBytes;
    default: return &state.framesBytes;
  }
}

// The state at the start of step i of the measured run, its particles aside, with the length of
// every file; "" when it can be had, or why not.
std::string stateAt(Loop& loop, int i, CheckpointState& state) {
  flushStepLog(*loop.phase.log);
  state.nextStep = i;
  state.Tavg = loop.end.sums.Tavg;
  state.Pavg = loop.end.sums.Pavg;
  state.frames = loop.end.kept.frames;
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration}) {
    OutputFile& file = loop.files[f];
    if (file.name == nullptr) continue;
    if (f != kStepLog) noteWrite(file, fflush(file.fp) == 0 ? 0 : -1);
    if (!file.regular) return "'" + std::string(file.name) + "' is not a regular file";
    if (file.err != 0) return "'" + std::string(file.name) + "' could not be written";
    off_t length = ftello(file.fp);
    if (length < 0) return "'" + std::string(file.name) + "': " + strerror(errno);
    *lengthOf(state, f) = length;
  }
  return "";
}

// Saves the checkpoint of the run at the start of step i of the measured run, once every row
// before it is written; none when the rows show that the run diverged before i, nor in a run
// that writes the summary (keepsCheckpoints).
void keepCheckpoint(Loop& loop, int i) {
  while (!loop.waiting.empty()) writeOldest(loop);
  if (!keepsCheckpoints(loop.setup) || (!loop.end.complete && loop.end.early.rows < i)) return;
  CheckpointState state;
  std::string why = stateAt(loop, i, state);
  if (why.empty())
    saveCheckpoint(loop.keeping, std::move(state));
  else
    skipCheckpoint(loop.keeping, why);
}

// Takes the steps of loop.phase from step first on (those before were taken by an earlier,
// stopped run), with the progress shown in progress, and writes their rows. The measured run
// also writes the marks of the progress bar and the frames, adds to the sums and series, and,
// with an error target, ends at the end of the first block that meets it.
void takeSteps(Loop& loop, TerminalProgress& progress, int first) {
  const Phase& phase = loop.phase;
  const RunSetup& setup = loop.setup;
  loop.collected = loop.written = first;
  loop.PEsum = 0;
  loop.PEcount = 0;
  RunSums equilibrationSums = {0, 0};
  RunSums& sums = phase.measured ? loop.end.sums : equilibrationSums;
  for (int i = first; i <= phase.NumTime && loop.end.complete; i++) {
    if (int sig = stopSignal()) {
      endEarly(loop, stoppedBySignal(sig, i, phase.NumTime + 1, phase.what));
      keepCheckpoint(loop, i);
      break;
    }
    if (const OutputFile* failed = firstFailedWrite(loop.files, kMaxOutputs)) {
      endEarly(loop, cannotWrite(*failed, i, phase.NumTime + 1, phase.what));
      break;
    }
    if (keepsCheckpoints(setup) && checkpointDue(loop.keeping)) {
      keepCheckpoint(loop, i);
      if (!loop.end.complete) break;
    }
    if (phase.measured) progressMarks(i, phase.NumTime, progress);
    fflush(stdout);
    StepRow row = advance(setup, loop.files[kTrajectory].fp, i, phase.thermostat);
    sums.Tavg = sums.Tavg + row.Temp;
    sums.Pavg = sums.Pavg + row.Press;
    if (const char* quantity = firstNonFinite(row, sums)) {
      endEarly(loop, diverged(i, quantity, phase.NumTime + 1, phase.what));
      break;
    }
    requestPotential();
    loop.waiting.push_back(row);
    if (potentialDue()) writeOldest(loop);
    const int stay = longestStayBeyondWall();
    if (phase.measured) {
      MeasuredSeries& series = loop.end.series;
      series.T.push_back(row.Temp);
      series.P.push_back(row.Press);
      series.longestStayBeyondWall =
          std::max(series.longestStayBeyondWall, std::min(stay, i + 1));
      if (setup.boundary == Boundary::Walls) series.interiorAtoms += interiorAtoms();
      if (setup.frameStride > 0 && (i + 1) % setup.frameStride == 0) addFrame(loop, i + 1);
      if (i < phase.NumTime && errorTargetReached(loop, i + 1)) {
        remainingMarks(i + 1, phase.NumTime, progress);
        break;
      }
    }
    drawProgress(progress, i + 1);
  }
  clearProgress(progress);
  while (!loop.waiting.empty()) writeOldest(loop);
}

// Before: the equilibration has written all its rows, the last with the potential energy of the
// current positions. After: the velocities are scaled by one factor so that the kinetic energy
// plus the potential energy (in the walled box half the summed one, which counts every pair
// twice) is the canonical mean at the target temperature: 3 N kB Tinit / 2 plus the mean
// potential energy of the second half of the equilibration. The measured run then keeps that
// energy, and its mean temperature is the target's, where without this step it would carry the
// canonical spread of the energy at the equilibration's end (about sqrt(2 / (3 N)), 1.8 %, in a
// dilute gas).
void startAtMeanEnergy(const Loop& loop) {
  const double counting = pairCounting(loop.setup);
  double meanU = loop.PEsum / loop.PEcount / counting, U = loop.PE / counting;
  double K = Kinetic(), target = 1.5 * N * kB * Tinit + (meanU - U);
  if (!(K > 0 && target > 0)) return;
  double lambda = std::sqrt(target / K);
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] *= lambda;
}

// Takes the EquilTime + 1 steps of the equilibration, thermostatted, into the equilibration
// file, and starts the measured run at the mean energy.
void equilibrate(Loop& loop) {
  static StepLogBuffer buffer;
  const RunSetup& setup = loop.setup;
  StepLog log = startStepLog(loop.files[kEquilibration], buffer, setup.boundary);
  VelocityRescaling thermostat(Tinit, setup.tau, setup.dt, setup.seed);
  loop.phase = {&log, setup.EquilTime, "equilibration step", &thermostat, false};
  TerminalProgress progress = startEquilibrationProgress(setup.EquilTime + 1, 0);
  takeSteps(loop, progress, 0);
  loop.end.kept.equilibration = loop.written;
  if (loop.end.complete) startAtMeanEnergy(loop);
}

// A fresh run: the random source seeded, the lattice, its velocities and the forces of its box,
// the trajectory file's count and the step log's header.
void startAfresh(Loop& loop, StepLog& log, StepLogBuffer& buffer) {
  seedRandomSource(loop.setup.seed);
  initialize();
  if (loop.setup.boundary == Boundary::Periodic)
    computePeriodicAccelerations();
  else
    computeAccelerations();
  OutputFile& trajectory = loop.files[kTrajectory];
  noteWrite(trajectory, fprintf(trajectory.fp, "%i\n", N));
  log = startStepLog(loop.files[kStepLog], buffer, loop.setup.boundary);
}

// A continued run: the particles, sums and counts of its checkpoint; its files hold the rest.
void startFrom(Loop& loop, const CheckpointState& from, StepLog& log, StepLogBuffer& buffer) {
  restoreParticles(from);
  loop.end.sums = {from.Tavg, from.Pavg};
  loop.end.kept.frames = static_cast<int>(from.frames);
  log = resumeStepLog(loop.files[kStepLog], buffer);
}

}  // namespace

bool keepsCheckpoints(const RunSetup& setup) { return !setup.summary; }

LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files, Checkpointing& keeping,
                    const CheckpointState* from) {
  static StepLogBuffer buffer;
  Loop loop = {setup, files, keeping};
  selectBoundary(setup.boundary);  // the box of the potential requests
  StepLog log;
  const int first = from != nullptr ? static_cast<int>(from->nextStep) : 0;
  if (from != nullptr) {
    startFrom(loop, *from, log, buffer);
  } else {
    startAfresh(loop, log, buffer);
    if (setup.EquilTime > 0) {
      equilibrate(loop);
      if (!loop.end.complete) return loop.end;
    }
    if (setup.frameStride > 0) addFrame(loop, 0);
  }
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  loop.end.kept.barBegun = true;
  loop.phase = {&log, setup.NumTime, "step", nullptr, true};
  TerminalProgress progress = startProgress(setup.NumTime + 1, first);
  for (int i = 0; i < first; i++) progressMarks(i, setup.NumTime, progress);
  takeSteps(loop, progress, first);
  loop.end.kept.steps = loop.written;
  return loop.end;
}
