// The least-squares line of a series and the significance of its rise, with the noise's
// correlation from the blocking of the residuals.
#include "drift.h"

#include <cmath>
#include <limits>

#include "blocking.h"

DriftResult driftOf(const std::vector<double>& series) {
  const long long n = static_cast<long long>(series.size());
  DriftResult out{0, std::numeric_limits<double>::quiet_NaN(), false};
  if (n < kMinDriftValues) return out;
  const double tbar = 0.5 * double(n - 1);
  double xbar = 0;
  for (double x : series) xbar += x;
  xbar /= double(n);
  double Stt = 0, Stx = 0;
  for (long long t = 0; t < n; t++) {
    const double dt = double(t) - tbar;
    Stt += dt * dt;
    Stx += dt * (series[t] - xbar);
  }
  const double b = Stx / Stt;
  std::vector<double> residuals(n);
  for (long long t = 0; t < n; t++) residuals[t] = series[t] - xbar - b * (double(t) - tbar);
  out.rise = b * double(n - 1);
  // g var = n s^2, s the standard error of the residuals' mean.
  const double slopeVariance =
      double(n) * largestBlockingVariance(residuals, kDriftBlocks) / Stt;
  out.riseError = std::sqrt(slopeVariance) * double(n - 1);
  out.drifts = out.riseError > 0 && std::fabs(out.rise) > kDriftSignificance * out.riseError;
  return out;
}
