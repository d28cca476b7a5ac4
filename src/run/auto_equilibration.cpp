// Run driver: the stationarity test of the equilibration's second half.
#include "auto_equilibration.h"

#include <cmath>

#include "drift.h"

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
  return stationary(series.T) && stationary(series.U) && stationary(series.P);
}

double secondHalfMeanEnergy(const EquilibrationSeries& series) {
  const std::vector<double> U = secondHalf(series.U);
  double sum = 0;
  for (double u : U) sum += u;
  return sum / double(U.size());
}
