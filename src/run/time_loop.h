// Run driver: the time loop, which advances the gas step by step, measures it and writes the
// step log, the progress bar and the frames.
#pragma once

#include "checkpoint.h"
#include "early_end.h"
#include "output_files.h"
#include "run_setup.h"

// Sums over all step rows of the run, which the summary divides into averages.
struct RunSums {
  double Tavg;  // sum of the per-step temperatures (K)
  double Pavg;  // sum of the per-step wall pressures (Pa)
};

// What the time loop hands on: the sums, and how it ended.
struct LoopEnd {
  RunSums sums;
  bool complete;   // every one of the NumTime + 1 steps was taken and written
  EarlyEnd early;  // when not complete
  int frames;      // frames written
};

// The output files of the run set up in setup, in the order of kTrajectory ...: the frames file
// only when it writes frames.
int outputCount(const RunSetup& setup);

// Before: the particle state and setup come from setupRun; files are open (the frames file
// among them only when setup.frameStride > 0), and either empty with from = nullptr, or, for a
// run that continues from the checkpoint state `from`, as long as that checkpoint records.
// After: the trajectory file holds the particle count, the step log its header and one row per
// step taken, the frames file a frame before the first step and after every frameStride
// steps; a continued run takes the steps from from->nextStep on, so that its files end as
// those of the run never stopped. The loop ends early at the start of a step when a stop signal
// has been caught (stopSignal) or a write to one of the files has failed, and at the first step
// with a quantity that is not finite; the rows of the steps before are written. Every
// kCheckpointSeconds, and at the start of the step a stop signal ends the run at, the checkpoint
// of the run at the start of that step is saved through keeping, once the rows before it are
// written and the files flushed; none is saved while a file has failed or is not a regular file
// (its bytes cannot be taken back).
LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files, Checkpointing& keeping,
                    const CheckpointState* from);
