// Run driver: the parameters of a run, set up from the answers of the dialogue and the options.
#pragma once

#include <string>

#include "dialogue.h"
#include "gas.h"
#include "options.h"
#include "run_files.h"

// What the time loop and the summary take from the set-up; nothing in it changes once the run
// has started.
struct RunSetup {
  char prefix[kTitleRoom];  // the title, the stem of every file name
  char tfn[kTitleRoom];     // trajectory file: the title and kTrajectorySuffix
  char ofn[kTitleRoom];     // step log: the title and kStepLogSuffix
  char afn[kTitleRoom];     // averages file: the title and kAveragesSuffix
  char ffn[kTitleRoom];     // frames file: the title and kFramesSuffix (when frameStride > 0)
  Gas gas;                  // the gas's factors from natural units to SI units
  double Vol;               // box volume (natural volume)
  int NumTime;              // time steps (the time loop takes NumTime + 1 of them)
  double dt;                // time step (natural time)
  int frameStride;          // a frame of the positions every this many steps; 0: no frames file
  double temperature;       // asked temperature (K), as answered
  double rho;               // asked density (mol/m^3), as answered
  // Equilibration: EquilTime + 1 steps under the thermostat before the measured run, as NumTime
  // counts the measured run's steps; 0: none.
  int EquilTime;
  double couplingTime;       // the thermostat's coupling time (s)
  double couplingTimeAsked;  // the same as --coupling-time gives it (ps)
  double tau;                // the same in natural time
  std::string efn;           // equilibration file: the title and kEquilibrationSuffix
  unsigned seed;             // of rand() for the initial velocities, and of the thermostat
  double untilError;         // relative standard error of Z that ends the measured run; 0: none
  bool summary;              // the run writes its summary to sfn
  std::string sfn;           // summary: the title and kSummarySuffix
};

// Before: answers are the accepted answers of the dialogue.
// After: atype, Tinit (natural temperature), N and L of the particle state and the kind of box
// of options.boundary (box.h) are set; the returned setup holds the file names, the gas, the box
// volume, the step count of options.steps (0: the gas's default step count), the gas's time
// step and the frame stride of options.frames, and the equilibration, seed, error target and
// summary of the options.
RunSetup setupRun(const Answers& answers, const RunOptions& options);
