// The command-line options of orvantis-sweep.
#pragma once

#include <string>

#include "grid.h"

// What one invocation of orvantis-sweep asks for.
struct SweepOptions {
  std::string name;  // the sweep's directory
  SweepGrid grid;
  int jobs = 0;  // points at once on one machine; 0: chosen by chooseConcurrency
};
