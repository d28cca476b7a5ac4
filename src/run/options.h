// Run driver: the command-line options of orvantis-md, made from the settings table. Without
// options the program asks all four questions and runs with the step count of the gas, writing
// no frames, no equilibration and no summary.
#pragma once

#include <string>

#include "run_settings.h"

namespace orvantis::run {

// --until-error extends the measured run by this many steps at a time: far longer than the
// correlation times of the temperature and the wall pressure (a few to a few hundred steps), so
// that each look at the error has new independent samples to go on, and short against the tens
// of thousands of steps an error of a per cent takes, so that a run overshoots its need by
// little. Looking more often would also stop more runs on a chance low of the error's estimate.
constexpr int kUntilErrorBlock = 1000;

// What the command line asks of orvantis-md: a new run with these settings, or the stopped run
// continueTitle finished from its checkpoint with the threads of settings.
struct RunOptions {
  orvantis::settings::RunSettings settings;
  std::string continueTitle;  // empty: a new run
};

// Reads the options of argv into options. Returns -1 when the run is to go on; otherwise the
// exit status: 0 after --help, --version or --facts (written to standard output, which the
// caller flushes and checks), kUsageError after a usage error (a one-line message and the
// usage on standard error).
int parseOptions(int argc, char** argv, RunOptions& options);

// The program's version, as --version gives it.
const char* programVersion();

}  // namespace orvantis::run
