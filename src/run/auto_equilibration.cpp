// Run driver: the stationarity test of the equilibration's second half.
#include "auto_equilibration.h"

#include <cmath>

#include "drift.h"

namespace orvantis::run {

namespace {

std::vector<double> secondHalf(const std::vector<double>& x) {
  return std::vector<double>(x.begin() + static_cast<long>((x.size() + 1) / 2), x.end());
}

bool stationary(const std::vector<double>& x) {
  const DriftResult d = driftOf(secondHalf(x));
  return d.riseError > 0 && std::fabs(d.rise) <= kStationarySignificance * d.riseError;
}

}  // namespace

bool secondHalfStationary(const EquilibrationSeries& series) {
  if (!(stationary(series.T) && stationary(series.U) && stationary(series.P))) return false;
  const EnergySetting e = energySettingOf(series);
  const std::vector<double> T = secondHalf(series.T);
  double meanT = 0;
  for (double t : T) meanT += t;
  meanT /= double(T.size());
  return e.set && std::fabs(e.dTdE * e.energyError) <= kEnergySettingPrecision * meanT;
}

double secondHalfMeanEnergy(const EquilibrationSeries& series) {
  const std::vector<double> U = secondHalf(series.U);
  double sum = 0;
  for (double u : U) sum += u;
  return sum / double(U.size());
}

}  // namespace orvantis::run
