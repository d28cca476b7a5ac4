// The gas table and the time steps of each gas.
#include "gas.h"

#include <cmath>
#include <cstring>

#include "particles.h"

// The order of the rows matters: kArgon takes row 2 by index, so argon must stay third or the
// fallback gas changes.
const Gas kGases[kGasCount] = {
    {"He", 1.7572698825166272e-12, 8152287.336171632, 10.864459551225972, 1.8399744000000005e-29},
    {"Ne", 2.1192341945685407e-12, 27223022.27659913, 40.560648991243625, 2.0570823999999997e-29},
    {"Ar", 2.09618e-12, 51695201.06691862, 142.095, 3.7949992920124995e-29},
    {"Kr", 8.051563913585078e-13, 59935428.40275003, 199.1817584391428, 4.5882712000000004e-29},
    {"Xe", 9.018957925790732e-13, 70527773.72794868, 280.30305642163006, 5.4872e-29},
};

namespace {
const Gas& kArgon = kGases[2];
bool isHelium(const char* symbol) { return strcmp(symbol, "He") == 0; }
}  // namespace

const Gas& gasFor(const char* symbol) {
  // The match is exact and case-sensitive, so "he" selects argon, not helium.
  for (const Gas& gas : kGases)
    if (strcmp(symbol, gas.symbol) == 0) return gas;
  return kArgon;
}

GasParameters gasParameters(const Gas& gas) {
  // VolFac is sigma cubed, hence the cube root; the mass follows because the natural unit of time
  // is sigma sqrt(mass / epsilon).
  double sigma = std::cbrt(gas.VolFac);
  double epsilon = kBSI * gas.TempFac;
  return {sigma, epsilon, epsilon * gas.timefac * gas.timefac / (sigma * sigma)};
}

double boxVolume(const Gas& gas, double rho) {
  // The inner quotient is the volume in m^3: argon at 1000 mol/m^3 gives about 3.587e-24 m^3, or
  // some 94500 natural units. rho must not be 0.
  return (static_cast<double>(kParticles) / (rho * NA)) / gas.VolFac;
}

double timeStepSeconds(const char* symbol) { return isHelium(symbol) ? 2e-15 : 5e-15; }

int defaultSteps(const char* symbol) { return isHelium(symbol) ? 50000 : 200; }

double totalTimeSeconds(const Gas& gas, int timeSteps) {
  // Through the time step in natural units, the one the run steps with, for the run's bits.
  double dt = timeStepSeconds(gas.symbol) / gas.timefac;
  // 200 argon steps give 201 * 5 fs = 1.005 ps.
  return (timeSteps + 1) * dt * gas.timefac;
}
