// Run driver: the stationarity test of the equilibration so far.
#include "auto_equilibration.h"

#include <cmath>

#include "blocking.h"
#include "drift.h"

namespace orvantis::run {

namespace {

// The entries of x from first on.
std::vector<double> from(const std::vector<double>& x, size_t first) {
  return std::vector<double>(x.begin() + static_cast<long>(first), x.end());
}

std::vector<double> secondHalf(const std::vector<double>& x) {
  return from(x, secondHalfStart(x.size()));
}

// The entries 4 i >= n of the n of x: all but the first quarter.
std::vector<double> lastThreeQuarters(const std::vector<double>& x) {
  return from(x, (x.size() + 3) / 4);
}

bool stationary(const std::vector<double>& x) {
  const DriftResult d = driftOf(lastThreeQuarters(x));
  return d.riseError > 0 && std::fabs(d.rise) <= kStationarySignificance * d.riseError;
}

double meanOf(const std::vector<double>& x) {
  double sum = 0;
  for (double value : x) sum += value;
  return sum / double(x.size());
}

}  // namespace

bool equilibrationStationary(const EquilibrationSeries& series) {
  if (!(stationary(series.T) && stationary(series.U) && stationary(series.P))) return false;
  const EnergySetting e = energySettingOf(series);
  const double energyError =
      std::sqrt(largestBlockingVariance(secondHalf(series.U), kDriftBlocks));
  return e.set &&
         std::fabs(e.dTdE * energyError) <= kEnergySettingPrecision * meanOf(secondHalf(series.T));
}

double secondHalfMeanEnergy(const EquilibrationSeries& series) {
  return meanOf(secondHalf(series.U));
}

}  // namespace orvantis::run
