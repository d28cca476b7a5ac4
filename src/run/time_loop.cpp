// Run driver: the time loop, each step's row written once its potential energy is summed.
#include "time_loop.h"

#include <cmath>
#include <cstdio>
#include <deque>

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

}  // namespace

LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files) {
  initialize();
  computeAccelerations();
  noteWrite(files[kTrajectory], fprintf(files[kTrajectory].fp, "%i\n", N));
  Loop loop = {setup, files, {}, {}, 0, {{0, 0}, true, {0, "", 0}, 0}};
  if (setup.frameStride > 0) addFrame(loop, 0);
  loop.log = startStepLog(files[kStepLog]);
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  TerminalProgress progress = startProgress(setup.NumTime + 1);
  RunSums& sums = loop.end.sums;
  for (int i = 0; i <= setup.NumTime && loop.end.complete; i++) {
    if (int sig = stopSignal()) {
      endEarly(loop, stoppedBySignal(sig, i, setup.NumTime + 1));
      break;
    }
    if (const OutputFile* failed = firstFailedWrite(files, kMaxOutputs)) {
      endEarly(loop, cannotWrite(*failed, i, setup.NumTime + 1));
      break;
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
