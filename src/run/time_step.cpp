// Run driver: the time step that velocity Verlet holds.
#include "time_step.h"

#include <algorithm>
#include <cmath>

namespace orvantis::run {

double stepMeasure(double dt, double kT) { return dt * std::pow(std::max(kT, 1.0), 7.0 / 12.0); }

double heldTimeStep(const Gas& gas, double T) {
  return kHeldStepMeasure / stepMeasure(1, T / gas.TempFac) * gas.timefac;
}

}  // namespace orvantis::run
