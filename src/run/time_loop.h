// Run driver: the time loop, which advances the gas step by step, measures it and writes the
// step log, the progress bar and the frames.
#pragma once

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

// Before: the particle state and setup come from setupRun; files are open and empty (the
// frames file among them only when setup.frameStride > 0).
// After: the trajectory file holds the particle count, the step log its header and one row per
// step taken, the frames file a frame before the first step and after every frameStride
// steps. The loop ends early at the start of a step when a stop signal has been caught
// (stopSignal) or a write to one of the files has failed, and at the first step with a
// quantity that is not finite; the rows of the steps before are written.
LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files);
