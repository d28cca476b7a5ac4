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
#include <vector>

#include "auto_equilibration.h"
#include "box.h"
#include "checkpoint_file.h"
#include "dynamics.h"
#include "energy_setting.h"
#include "frames.h"
#include "initial.h"
#include "options.h"
#include "pair_engine.h"
#include "particles.h"
#include "progress.h"
#include "run_files.h"
#include "series_text.h"
#include "step_log.h"
#include "stop_signals.h"
#include "thermostat.h"
#include "wall_virial.h"

using orvantis::engine::collectPotential;
using orvantis::engine::potentialDue;
using orvantis::engine::requestPotential;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::files::continueFileCrc;
using orvantis::files::kEnergyDriftWarning;
using orvantis::settings::seedOf;
using orvantis::settings::wantsSummary;
using orvantis::system::stopSignal;

namespace orvantis::run {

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

// Advances the gas by step i + 1, lets the thermostat (if any) rescale the velocities, and
// measures it: the row of iteration i.
StepRow advance(const RunSetup& setup, FILE* tfp, int i, VelocityRescaling* thermostat) {
  const Gas& gas = setup.answers.gas;
  double Press = VelocityVerlet(setup.dt, i + 1, tfp) * gas.PressFac;  // pressure (Pa)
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

// The CRC-32 of the first bytes of a file, carried on as the file grows.
struct PrefixCrc {
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;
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
  RunSums equilibrationSums = {0, 0};  // of the equilibration's steps, as end.sums the measured's
  // The equilibration's rows, kept for the summary's error of the energy it sets.
  EquilibrationSeries equilibration = {};
  std::vector<int> stays = std::vector<int>(N);  // steps in a row atom i has ended beyond a wall
  PrefixCrc prefixes[kMaxOutputs] = {};  // of each file, as far as the last checkpoint
  LoopEnd end = {};
};

// The sums of the steps of the phase under way.
RunSums& phaseSums(Loop& loop) {
  return loop.phase.measured ? loop.end.sums : loop.equilibrationSums;
}

void endEarly(Loop& loop, EarlyEnd early) {
  loop.end.complete = false;
  loop.end.early = early;
}

// Follows the total energy of the measured run through the row written next, with kinetic
// energy KE and potential energy PE (as the step log gives it).
void followEnergy(Loop& loop, double KE, double PE) {
  const double U = PE / pairCounting();
  EnergyDrift& drift = loop.end.drift;
  if (loop.collected == 0)
    drift = {KE + U, KE + std::fabs(U), 0};
  else
    drift.largest = std::max(drift.largest, std::fabs(KE + U - drift.first));
}

// Collects the potential energy of the oldest waiting row and writes the row; after an early
// end, only the rows of the steps before it are written.
void writeOldest(Loop& loop) {
  double PE = potentialEnergy(collectPotential());
  const Phase& phase = loop.phase;
  if (loop.end.complete || loop.collected < loop.end.early.rows) {
    const StepRow& row = loop.waiting.front();
    if (!std::isfinite(PE)) {
      endEarly(loop, diverged(loop.collected, "potential energy", phase.NumTime + 1, phase.what));
    } else if (!std::isfinite(row.KE + PE)) {
      endEarly(loop, diverged(loop.collected, "total energy", phase.NumTime + 1, phase.what));
    } else {
      writeStepRow(*phase.log, row, PE);
      if (phase.measured) followEnergy(loop, row.KE, PE);
      loop.written++;
      if (wantsSummary(loop.setup.settings))
        (phase.measured ? loop.end.series.U : loop.equilibration.U)
            .push_back(PE / pairCounting());
      loop.PE = PE;
      if (loop.collected >= static_cast<int>(secondHalfStart(phase.NumTime + 1))) {
        loop.PEsum = loop.PEsum + PE;
        loop.PEcount++;
      }
    }
  }
  loop.waiting.pop_front();
  loop.collected++;
}

// Counts in stay, for every atom, the steps in a row at whose end it stood beyond a wall, and
// returns the most of them.
int longestStayBeyondWall(std::vector<int>& stay) {
  int longest = 0;
  for (int i = 0; i < N; i++) {
    stay[i] = beyondWall(i) ? stay[i] + 1 : 0;
    if (stay[i] > longest) longest = stay[i];
  }
  return longest;
}

// The virial pressure (2 K + W) / (3 V) of the walled box's current state (Pa), kinetic energy K.
double wallVirialPressure(const RunSetup& setup, double K) {
  return (2 * K + forceVirial()) / (3 * setup.Vol) * setup.answers.gas.PressFac;
}

// Keeps what the summary's errors need of the step just taken, whose row is row: in the
// equilibration its temperature, kinetic energy and virial pressure (the potential energy
// follows when its row is written), in the walled box's measured run its virial pressure, G and
// the equilibrium estimate of Var(G) of wall_virial.h.
void keepForErrors(Loop& loop, const StepRow& row) {
  const RunSetup& setup = loop.setup;
  const bool walls = hasWalls();
  if (!loop.phase.measured) {
    EquilibrationSeries& e = loop.equilibration;
    e.T.push_back(row.Temp);
    e.K.push_back(row.KE);
    e.P.push_back(row.Press);
    e.Pvirial.push_back(walls ? wallVirialPressure(setup, row.KE) : row.Press);
  } else if (walls) {
    loop.end.series.virial.push_back(wallVirialPressure(setup, row.KE));
    loop.end.series.moment.push_back(wallMoment());
    loop.end.series.momentVariance.push_back(wallMomentVariance());
  }
}

void addFrame(Loop& loop, int steps) {
  writeFrame(loop.files[kFrames], loop.setup, steps);
  loop.end.kept.frames++;
}

// True when, with --equilibrate auto, the equilibration's first steps steps end a block of
// kAutoEquilibrationBlock, are at least two blocks, and are stationary (auto_equilibration.h);
// every row before is written first, so that the potential energies are all there.
bool equilibrated(Loop& loop, int steps) {
  using orvantis::settings::kAutoEquilibrationBlock;
  if (!loop.setup.settings.equilibrateAuto || steps % kAutoEquilibrationBlock != 0 ||
      steps < 2 * kAutoEquilibrationBlock)
    return false;
  while (!loop.waiting.empty()) writeOldest(loop);
  return loop.end.complete && equilibrationStationary(loop.equilibration);
}

// True when the measured run's first steps steps end a block of kUntilErrorBlock, as --steps
// counts them (the steps of `--steps K`, K a multiple of the block, are K + 1), and the error of
// Z meets the error target of setup.settings: the run that stops there is the run of that
// --steps.
bool errorTargetReached(const Loop& loop, int steps) {
  if (!loop.setup.settings.untilError || steps == 1 || (steps - 1) % kUntilErrorBlock != 0)
    return false;
  RunStatistics s = measuredStatistics(loop.setup, loop.end.sums, loop.end.series);
  return errorTargetMet(s.Z, *loop.setup.settings.untilError);
}

// The length of file f (kTrajectory, kStepLog, kFrames or kEquilibration) in the state.
template <class State>
auto lengthOf(State& state, int f) {
  switch (f) {
    case kTrajectory: return &state.trajectoryBytes;
    case kStepLog: return &state.stepLogBytes;
    case kEquilibration: return &state.equilibrationBytes;
    default: return &state.framesBytes;
  }
}

// The CRC-32 of the first lengthOf(state, f) bytes of file f in the state.
template <class State>
auto crcOf(State& state, int f) {
  switch (f) {
    case kTrajectory: return &state.trajectoryCrc;
    case kStepLog: return &state.stepLogCrc;
    case kEquilibration: return &state.equilibrationCrc;
    default: return &state.framesCrc;
  }
}

// Records in the state the CRC-32 of the first length bytes of file f, carried on from the
// loop's last one. Returns "", or why the file could not be read.
std::string recordPrefix(Loop& loop, int f, std::int64_t length, CheckpointState& state) {
  PrefixCrc prefix = loop.prefixes[f];
  if (static_cast<std::uint64_t>(length) < prefix.bytes) prefix = {};
  std::string error = continueFileCrc(loop.files[f].name, prefix.bytes, length, prefix.crc);
  if (!error.empty()) return error;
  prefix.bytes = length;
  loop.prefixes[f] = prefix;
  *lengthOf(state, f) = length;
  *crcOf(state, f) = prefix.crc;
  return "";
}

// What the loop keeps between steps, in the state: the sums of the phase, the series, the stays
// beyond a wall and, in the equilibration, the thermostat.
void captureLoop(Loop& loop, CheckpointState& state) {
  const RunSums& sums = phaseSums(loop);
  state.Tavg = sums.Tavg;
  state.Pavg = sums.Pavg;
  state.frames = loop.end.kept.frames;
  state.PE = loop.PE;
  state.PEsum = loop.PEsum;
  state.PEcount = loop.PEcount;
  state.T = loop.end.series.T;
  state.P = loop.end.series.P;
  state.longestStayBeyondWall = loop.end.series.longestStayBeyondWall;
  state.stays.assign(loop.stays.begin(), loop.stays.end());
  state.interiorAtoms = loop.end.series.interiorAtoms;
  state.firstEnergy = loop.end.drift.first;
  state.energyScale = loop.end.drift.scale;
  state.largestDrift = loop.end.drift.largest;
  if (loop.phase.thermostat != nullptr)
    state.blobs[kThermostatBlob] = loop.phase.thermostat->state();
  captureStructure(loop.setup, loop.end.structure, loop.phase.measured, state.blobs);
  if (!wantsSummary(loop.setup.settings)) return;
  if (loop.phase.measured) {
    const MeasuredSeries& m = loop.end.series;
    const EnergySetting& e = m.setting;
    const double taken = loop.end.kept.equilibration, stationary = m.stationary ? 1 : 0;
    state.blobs[kMeasuredSeriesBlob] = seriesText(
        {{"U", m.U},
         {"virial", m.virial},
         {"moment", m.moment},
         {"moment_variance", m.momentVariance},
         {"setting", {e.set ? 1.0 : 0.0, e.energyError, e.dTdE, e.dPdE}},
         {"equilibration", {taken, stationary}}});
  } else {
    const EquilibrationSeries& e = loop.equilibration;
    state.blobs[kEquilibrationSeriesBlob] =
        seriesText({{"T", e.T}, {"K", e.K}, {"P", e.P}, {"Pvirial", e.Pvirial}, {"U", e.U}});
  }
}

// Writes out what the run's files hold in their buffers: the phase's step log, and every other
// file, a failure noted in the file.
void flushRunFiles(Loop& loop) {
  flushStepLog(*loop.phase.log);
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration}) {
    OutputFile& file = loop.files[f];
    if (file.name != nullptr && &file != loop.phase.log->file)
      noteWrite(file, fflush(file.fp) == 0 ? 0 : -1);
  }
}

// The state at the start of step i of the phase under way, its particles aside, with the length
// of every file; "" when it can be had, or why not.
std::string stateAt(Loop& loop, int i, CheckpointState& state) {
  flushRunFiles(loop);
  state.phase = loop.phase.measured ? CheckpointPhase::Measured : CheckpointPhase::Equilibration;
  state.nextStep = i;
  captureLoop(loop, state);
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration}) {
    OutputFile& file = loop.files[f];
    if (file.name == nullptr) continue;
    if (!file.regular) return "'" + std::string(file.name) + "' is not a regular file";
    if (file.err != 0) return "'" + std::string(file.name) + "' could not be written";
    off_t length = ftello(file.fp);
    if (length < 0) return "'" + std::string(file.name) + "': " + strerror(errno);
    std::string error = recordPrefix(loop, f, length, state);
    if (!error.empty()) return error;
  }
  return "";
}

// Saves the checkpoint of the run at the start of step i of the phase under way, once every row
// before it is written; none when the rows show that the run diverged before i. Once it is
// written, the files are cut back to the lengths it records should a later write fail. A
// checkpoint written while the run goes on (periodic) that fails is reported at once.
void keepCheckpoint(Loop& loop, int i, bool periodic) {
  while (!loop.waiting.empty()) writeOldest(loop);
  if (!loop.end.complete && loop.end.early.rows < i) return;
  CheckpointState state;
  std::string why = stateAt(loop, i, state);
  if (!why.empty()) {
    skipCheckpoint(loop.keeping, why);
    return;
  }
  long long lengths[kMaxOutputs];
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration})
    lengths[f] = lengthOf(state, f)->value_or(-1);
  saveCheckpoint(loop.keeping, std::move(state));
  if (!loop.keeping.failure.empty()) {
    if (periodic) reportCheckpointFailure(loop.keeping);
    return;
  }
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration})
    if (loop.files[f].name != nullptr) loop.files[f].kept = lengths[f];
}

// Flushes the rows and frames of a phase that has taken its last step while a checkpoint holds
// the run: a file that cannot take them ends the phase as a failed write during its steps does,
// cut back to the checkpoint, so that the run can be finished and no averages stand beside a
// step log cut short. A run that no checkpoint holds closes its files as they are, and keeps
// those that were written whole.
void endIfUnwritten(Loop& loop) {
  if (loop.keeping.savedStep < 0) return;
  flushRunFiles(loop);
  const OutputFile* failed = firstFailedWrite(loop.files, kMaxOutputs);
  if (failed == nullptr) return;
  endEarly(loop, cannotWrite(*failed, loop.written, loop.phase.NumTime + 1, loop.phase.what));
  if (loop.phase.measured) loop.end.kept.barBegun = false;  // the progress bar is complete
}

// Takes the steps of loop.phase from step first on (those before were taken by an earlier,
// stopped run, whose sums the loop holds), with the progress shown in progress, and writes their
// rows. The measured run also writes the marks of the progress bar and the frames, adds to the
// sums and series, and, with an error target, ends at the end of the first block that meets it.
void takeSteps(Loop& loop, TerminalProgress& progress, int first) {
  const Phase& phase = loop.phase;
  const RunSetup& setup = loop.setup;
  loop.collected = loop.written = first;
  if (first == 0) {
    loop.PEsum = 0;
    loop.PEcount = 0;
  }
  RunSums& sums = phaseSums(loop);
  for (int i = first; i <= phase.NumTime && loop.end.complete; i++) {
    if (int sig = stopSignal()) {
      endEarly(loop, stoppedBySignal(sig, i, phase.NumTime + 1, phase.what));
      keepCheckpoint(loop, i, false);
      break;
    }
    if (const OutputFile* failed = firstFailedWrite(loop.files, kMaxOutputs)) {
      endEarly(loop, cannotWrite(*failed, i, phase.NumTime + 1, phase.what));
      break;
    }
    if (checkpointDue(loop.keeping)) {
      keepCheckpoint(loop, i, true);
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
    const int stay = longestStayBeyondWall(loop.stays);
    if (wantsSummary(setup.settings)) keepForErrors(loop, row);
    if (phase.measured) {
      MeasuredSeries& series = loop.end.series;
      series.T.push_back(row.Temp);
      series.P.push_back(row.Press);
      series.longestStayBeyondWall =
          std::max(series.longestStayBeyondWall, std::min(stay, i + 1));
      if (hasWalls()) series.interiorAtoms += interiorAtoms();
      if (setup.settings.frames > 0 && (i + 1) % setup.settings.frames == 0) addFrame(loop, i + 1);
      sampleStructure(loop.end.structure, i + 1);
      if (i < phase.NumTime && errorTargetReached(loop, i + 1)) {
        remainingMarks(i + 1, phase.NumTime, progress);
        break;
      }
    } else if (i < phase.NumTime && equilibrated(loop, i + 1)) {
      loop.end.series.stationary = true;
      break;
    }
    drawProgress(progress, i + 1);
  }
  clearProgress(progress);
  while (!loop.waiting.empty()) writeOldest(loop);
  if (loop.end.complete) endIfUnwritten(loop);
}

// Before: the equilibration has written all its rows, the last with the potential energy of the
// current positions. After: the velocities are scaled by one factor so that the kinetic energy
// plus the potential energy (in the walled box half the summed one, which counts every pair
// twice) is the canonical mean at the target temperature: 3 N kB Tinit / 2 plus the mean
// potential energy of the second half of the equilibration (of the steps it took, when it ended
// once stationary). The measured run then keeps that
// energy, and its mean temperature is the target's, where without this step it would carry the
// canonical spread of the energy at the equilibration's end (about sqrt(2 / (3 N)), 1.8 %, in a
// dilute gas).
void startAtMeanEnergy(Loop& loop) {
  if (wantsSummary(loop.setup.settings))
    loop.end.series.setting = energySettingOf(loop.equilibration);
  const double counting = pairCounting();
  double meanU = loop.setup.settings.equilibrateAuto ? secondHalfMeanEnergy(loop.equilibration)
                                                     : loop.PEsum / loop.PEcount / counting;
  double U = loop.PE / counting;
  double K = Kinetic(), target = 1.5 * N * kB * Tinit + (meanU - U);
  if (!(K > 0 && target > 0)) return;
  double lambda = std::sqrt(target / K);
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] *= lambda;
}

// Takes the settings.equilibrate + 1 steps of the equilibration, thermostatted, into the
// equilibration file, and starts the measured run at the mean energy. An equilibration that
// continues from the checkpoint state `from` takes the steps from from->nextStep on, its
// thermostat as it was.
void equilibrate(Loop& loop, const CheckpointState* from) {
  static StepLogBuffer buffer;
  const RunSetup& setup = loop.setup;
  OutputFile& file = loop.files[kEquilibration];
  StepLog log = from != nullptr ? resumeStepLog(file, buffer) : startStepLog(file, buffer);
  VelocityRescaling thermostat(Tinit, setup.tau, setup.dt,
                               seedOf(setup.settings));
  if (from != nullptr) thermostat.restoreState(from->blobs.at(kThermostatBlob));
  const int first = from != nullptr ? static_cast<int>(from->nextStep) : 0;
  loop.phase = {&log, setup.settings.equilibrate, "equilibration step", &thermostat, false};
  TerminalProgress progress = startEquilibrationProgress(setup.settings.equilibrate + 1, first);
  takeSteps(loop, progress, first);
  loop.end.kept.equilibration = loop.written;
  if (loop.end.complete) startAtMeanEnergy(loop);
}

// A fresh run: the random source seeded, the lattice, its velocities and the forces of its box,
// the trajectory file's count and the step log's header.
void startAfresh(Loop& loop, StepLog& log, StepLogBuffer& buffer) {
  seedRandomSource(seedOf(loop.setup.settings));
  initialize();
  computeAccelerations();
  OutputFile& trajectory = loop.files[kTrajectory];
  noteWrite(trajectory, fprintf(trajectory.fp, "%i\n", N));
  log = startStepLog(loop.files[kStepLog], buffer);
}

// The series for the summary's errors, from the blobs of a checkpoint that continuationRefusal
// accepted.
void restoreErrorSeries(Loop& loop, const CheckpointState& from) {
  NamedSeries kept;
  if (from.phase == CheckpointPhase::Measured) {
    auto blob = from.blobs.find(kMeasuredSeriesBlob);
    if (blob == from.blobs.end() || !readSeriesText(blob->second, kept)) return;
    MeasuredSeries& m = loop.end.series;
    m.U = kept["U"];
    m.virial = kept["virial"];
    m.moment = kept["moment"];
    m.momentVariance = kept["moment_variance"];
    const std::vector<double>& e = kept["setting"];
    if (e.size() == 4) m.setting = {e[0] != 0, e[1], e[2], e[3]};
    const std::vector<double>& taken = kept["equilibration"];
    if (taken.size() == 2) {
      loop.end.kept.equilibration = static_cast<int>(taken[0]);
      m.stationary = taken[1] != 0;
    }
  } else {
    auto blob = from.blobs.find(kEquilibrationSeriesBlob);
    if (blob == from.blobs.end() || !readSeriesText(blob->second, kept)) return;
    loop.equilibration = {kept["T"], kept["P"], kept["Pvirial"], kept["K"], kept["U"]};
  }
}

// A continued run: the particles, sums, series and counts of its checkpoint; its files hold the
// rest.
void startFrom(Loop& loop, const CheckpointState& from, StepLog& log, StepLogBuffer& buffer) {
  restoreParticles(from);
  const bool measured = from.phase == CheckpointPhase::Measured;
  (measured ? loop.end.sums : loop.equilibrationSums) = {from.Tavg, from.Pavg};
  const int equilibrate = loop.setup.settings.equilibrate;
  if (measured && equilibrate > 0) loop.end.kept.equilibration = equilibrate + 1;
  loop.end.kept.frames = static_cast<int>(from.frames);
  loop.PE = from.PE;
  loop.PEsum = from.PEsum;
  loop.PEcount = static_cast<int>(from.PEcount);
  MeasuredSeries& series = loop.end.series;
  series.T = from.T;
  series.P = from.P;
  series.longestStayBeyondWall = static_cast<int>(from.longestStayBeyondWall);
  series.interiorAtoms = from.interiorAtoms;
  loop.stays.assign(from.stays.begin(), from.stays.end());
  loop.end.drift = {from.firstEnergy, from.energyScale, from.largestDrift};
  for (int f : {kTrajectory, kStepLog, kFrames, kEquilibration})
    if (const auto& length = *lengthOf(from, f))
      loop.prefixes[f] = {static_cast<std::uint64_t>(*length), *crcOf(from, f)};
  restoreErrorSeries(loop, from);
  if (measured) restoreStructure(loop.end.structure, from.blobs);  // continuationRefusal checked it
  log = resumeStepLog(loop.files[kStepLog], buffer);
}

}  // namespace

std::string energyDriftWarning(const EnergyDrift& drift) {
  if (!(drift.largest > kEnergyDriftLimit * drift.scale)) return "";
  char text[400];
  snprintf(text, sizeof text,
           "%s from that of its first step by %.3g times the energy in play (more than %g): the "
           "time step is too long for atoms this fast, and the averages mean nothing.",
           kEnergyDriftWarning, drift.largest / drift.scale, kEnergyDriftLimit);
  return text;
}

LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files, Checkpointing& keeping,
                    const CheckpointState* from) {
  static StepLogBuffer buffer;
  Loop loop = {setup, files, keeping};
  loop.end.structure = startStructureSamples(setup);
  StepLog log;
  const bool measuring = from != nullptr && from->phase == CheckpointPhase::Measured;
  const int first = measuring ? static_cast<int>(from->nextStep) : 0;
  if (from != nullptr)
    startFrom(loop, *from, log, buffer);
  else
    startAfresh(loop, log, buffer);
  if (!measuring) {
    if (setup.settings.equilibrate > 0) {
      equilibrate(loop, from);
      if (!loop.end.complete) return loop.end;
    }
    if (setup.settings.frames > 0) addFrame(loop, 0);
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

}  // namespace orvantis::run
