// Run driver: the error of the energy the equilibration sets, and the canonical responses of the
// temperature and the pressure to it, from the equilibration's second half.
#include "energy_setting.h"

#include "blocking.h"

namespace orvantis::run {

namespace {

// The covariance of x and y over their entries from first on (n - 1 in the denominator).
double covariance(const std::vector<double>& x, const std::vector<double>& y, size_t first) {
  const double n = double(x.size() - first);
  double mx = 0, my = 0;
  for (size_t i = first; i < x.size(); i++) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  double c = 0;
  for (size_t i = first; i < x.size(); i++) c += (x[i] - mx) * (y[i] - my);
  return c / (n - 1);
}

}  // namespace

EnergySetting energySettingOf(const EquilibrationSeries& series) {
  const size_t n = series.U.size(), first = secondHalfStart(n);
  EnergySetting out;
  if (n - first < 2) return out;
  std::vector<double> E(n);
  BlockAverage U;
  for (size_t i = 0; i < n; i++) {
    E[i] = series.K[i] + series.U[i];
    if (i >= first) U.push(series.U[i]);
  }
  const double varE = covariance(E, E, first);
  if (!(varE > 0)) return out;
  out.set = true;
  out.energyError = U.result().standardError;
  out.dTdE = covariance(series.T, E, first) / varE;
  out.dPdE = covariance(series.Pvirial, E, first) / varE;
  return out;
}

}  // namespace orvantis::run
