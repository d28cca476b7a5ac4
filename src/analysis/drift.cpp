// The least-squares line of a series and the significance of its rise, with the noise's
// correlation from the blocking of the residuals.
#include "drift.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The largest estimate s_k^2 of the variance of the mean (blocking.h) over the blocking levels
// with at least kDriftBlocks blocks. The drift of a series is judged against the noise of its
// slowest fluctuations, where the plateau's first level would take too short blocks for a
// series only some tens of correlation times long, and a straight line in noise that wanders
// slowly would pass for a drift.
double largestBlockingVariance(std::vector<double> x) {
  double largest = 0;
  while (static_cast<long long>(x.size()) >= kDriftBlocks) {
    const double count = double(x.size());
    double mean = 0, squares = 0;
    for (double value : x) mean += value;
    mean /= count;
    for (double value : x) squares += (value - mean) * (value - mean);
    largest = std::max(largest, squares / (count * (count - 1)));
    std::vector<double> halved(x.size() / 2);
    for (size_t i = 0; i < halved.size(); i++) halved[i] = 0.5 * (x[2 * i] + x[2 * i + 1]);
    x = std::move(halved);
  }
  return largest;
}

}  // namespace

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
  const double slopeVariance = double(n) * largestBlockingVariance(residuals) / Stt;
  out.riseError = std::sqrt(slopeVariance) * double(n - 1);
  out.drifts = out.riseError > 0 && std::fabs(out.rise) > kDriftSignificance * out.riseError;
  return out;
}
