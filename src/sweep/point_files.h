// Whether the files of a point are those of a complete run, and the averages they hold.
#pragma once

#include <string>

#include "grid.h"

namespace orvantis::sweep {

// The averages row of a complete run, each value as the averages file prints it.
struct AveragesRow {
  std::string totalTime;  // s
  std::string T;          // average temperature, K
  std::string P;          // average pressure, Pa
  std::string gc;         // PV/nT, J/(mol K)
  std::string Z;          // compressibility factor
  std::string V;          // volume, m^3
  std::string N;          // particles
};

// True when the point's three files are those of a complete run with these steps in this box:
// the trajectory file holds the particle count, the step log the box's header and one row per
// step, and the averages file the box's header, rule and one row whose total time and volume
// are those of this gas, density and step count; no value is below zero that the box cannot
// make negative. The averages are then stored in averages.
bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Boundary box, AveragesRow& averages);

}  // namespace orvantis::sweep
