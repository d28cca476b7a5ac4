// Run driver: the time loop, which advances the gas step by step, measures it and writes the
// step log, the progress bar and the frames; before it, when asked for, the equilibration under
// the thermostat, written to the equilibration file.
#pragma once

#include <string>

#include "checkpoint.h"
#include "early_end.h"
#include "output_files.h"
#include "run_setup.h"
#include "statistics.h"
#include "structure.h"

namespace orvantis::run {

// How far the total energy of the measured run (kinetic plus potential, each pair counted once)
// strayed from that of its first row. At constant energy the velocity Verlet step holds it to a
// small part of the energy in play, well below a thousandth in the runs the program is made for;
// a run that strays by more than kEnergyDriftLimit of it took steps too long for atoms that fast,
// and its numbers mean nothing.
struct EnergyDrift {
  double first = 0;    // total energy of the first measured row (natural energy)
  double scale = 0;    // the energy in play: that row's kinetic energy and |potential energy|
  double largest = 0;  // the largest |E - first| over the measured rows so far
};
constexpr double kEnergyDriftLimit = 0.1;

// The warning of a measured run whose energy strayed beyond kEnergyDriftLimit, as a sentence
// that starts with kEnergyDriftWarning; "" for one that kept its energy.
std::string energyDriftWarning(const EnergyDrift& drift);

// What the time loop hands on: the sums and the series of the measured run, and how it ended.
struct LoopEnd {
  RunSums sums = {0, 0};
  MeasuredSeries series = {};  // of the steps this process took
  EnergyDrift drift = {};      // of the measured run, with that of a stopped run continued
  bool complete = true;  // the equilibration and the measured run wrote all their steps
  EarlyEnd early = {0, "", 0, false};  // when not complete
  KeptRows kept = {0, 0, 0, false};    // rows and frames written, with those of a stopped run
  StructureSamples structure = {};     // g(r) and the profile of the measured run, if asked for
};

// Before: the particle state and setup come from setupRun; files are open (the frames file
// among them only when setup.settings.frames > 0, the equilibration file only when
// setup.settings.equilibrate > 0), and either empty with from = nullptr, or, for a run that
// continues from the checkpoint state `from`, as long as that checkpoint records.
// After: for a fresh run, the random source is seeded with seedOf(setup.settings), the
// trajectory file holds the particle count, the step log its header. The equilibration, when
// asked for, has taken setup.settings.equilibrate + 1 steps, each a velocity Verlet step and
// then the thermostat's rescaling of the velocities, and written their rows to the
// equilibration file, its time from 0; the velocities are then scaled once so that the energy
// is the canonical mean at the asked temperature (3 N kB T / 2 and the mean potential energy
// of the equilibration's second half).
// Every step is that of the box (box.h): the walled box's with its wall pressure, or the
// periodic box's with its virial pressure and its potential energy with the long-range
// correction.
// The measured run has taken its NumTime + 1 steps at constant energy, with one row each in the
// step log, the frames file a frame before its first step and after every settings.frames
// steps; with setup.settings.untilError, it ends at the end of a block of kUntilErrorBlock steps
// once the error of Z meets it. A continued run takes the steps from step from->nextStep of the
// phase from->phase on, so that its files, its series and its sums end as those of the run never
// stopped. The loop ends early at the start of a step when a stop signal has been caught
// (stopSignal) or a write to one of the files has failed, and at the
// first step with a quantity that is not finite; the rows of the steps before are written.
// Every kCheckpointSeconds, and at the start of the step a stop signal ends the run at, the
// checkpoint of the run at the start of that step is saved through keeping, once the rows before
// it are written and the files flushed; none is saved while a file has failed or is not a
// regular file (its bytes cannot be taken back).
LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files, Checkpointing& keeping,
                    const files::CheckpointState* from);

}  // namespace orvantis::run
