// The command-line options of orvantis-sweep.
#pragma once

#include <string>

#include "grid.h"

namespace orvantis::sweep {

// What one invocation of orvantis-sweep asks for.
struct SweepOptions {
  std::string name;  // the sweep's directory
  SweepGrid grid;
  int jobs = 0;  // points at once on one machine; 0: chosen by chooseConcurrency
  bool restart = false;  // run with these settings whatever the sweep remembers
};

// Reads the options of argv, and the grid file they name, into options, and checks them
// against the settings the sweep remembers (checkRememberedSettings) unless --restart is given.
// Returns -1 when the sweep is to go on; otherwise the exit status: kExitOk after --help or
// --version (written to standard output), kUsageError after a usage error (a one-line message
// and the short usage on standard error).
int parseSweepOptions(int argc, char** argv, SweepOptions& options);

}  // namespace orvantis::sweep
