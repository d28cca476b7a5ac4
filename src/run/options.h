// Run driver: the command-line options of orvantis-md. Without options the program asks all four
// questions and runs with the step count of the gas, writing no frames, no equilibration and no
// summary.
#pragma once

#include <string>

#include "box.h"

// The thermostat's coupling time when none is asked for (ps): short against an equilibration
// of thousands of steps, so that the kinetic energy follows the target within a fraction of a
// picosecond while the lattice gives up or takes up its potential energy, and long against the
// time step (20 steps of 5 fs, 50 of 2 fs), so that each step's rescaling is a small nudge.
constexpr double kDefaultCouplingTime = 0.1;

// --until-error extends the measured run by this many steps at a time: far longer than the
// correlation times of the temperature and the wall pressure (a few to a few hundred steps), so
// that each look at the error has new independent samples to go on, and short against the tens
// of thousands of steps an error of a per cent takes, so that a run overshoots its need by
// little. Looking more often would also stop more runs on a chance low of the error's estimate.
constexpr int kUntilErrorBlock = 1000;

struct RunOptions {
  // Answers to the dialogue's questions; empty where the dialogue is to read the answer.
  std::string title, gas, temperature, density;
  int steps = 0;    // number of time steps; 0: the dialogue's count (200, or 50000 for helium)
  int frames = 0;   // write a frame of the positions every this many steps; 0: no frames file
  int threads = 0;  // at most this many threads work on the pair loops; 0: every usable CPU
  int equilibrate = 0;  // thermostatted steps before the measured run (as --steps counts); 0: none
  double couplingTime = kDefaultCouplingTime;  // of the thermostat (ps)
  unsigned seed = 1;       // of the initial velocities and of the thermostat; 1: as never seeded
  bool seedGiven = false;  // --seed was given
  double untilError = 0;   // relative standard error of Z that ends the measured run; 0: none
  bool json = false;       // --json: write the summary also without the options above
  Boundary boundary = Boundary::Walls;  // the box: reflecting walls, or periodic
  // The title of a stopped run to finish from its checkpoint; empty: a new run.
  std::string continueTitle;
};

// True when the run writes TITLE_summary.json: with --equilibrate, --seed, --until-error or
// --json.
bool wantsSummary(const RunOptions& options);

// Reads the options of argv into options. Returns -1 when the run is to go on; otherwise the
// exit status: 0 after --help, --version or --facts (written to standard output, which the
// caller flushes and checks), kUsageError after a usage error (a one-line message and the
// usage on standard error).
int parseOptions(int argc, char** argv, RunOptions& options);

// The program's version, as --version gives it.
const char* programVersion();
