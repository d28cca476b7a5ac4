// Block averaging of a correlated series: the blocking levels fed online, and the error read off
// their plateau.
#include "blocking.h"

#include <cmath>
#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void BlockAverage::push(double x) {
  for (int k = 0; k < kLevels; k++) {
    Level& level = levels_[k];
    level.count++;
    double delta = x - level.mean;
    level.mean += delta / level.count;
    level.M2 += delta * (x - level.mean);
    if (!level.holding) {
      level.held = x;
      level.holding = true;
      return;
    }
    level.holding = false;
    x = (level.held + x) / 2;
  }
}

BlockingResult BlockAverage::result() const {
  const Level& values = levels_[0];
  const long long n = values.count;
  BlockingResult out{n, n > 0 ? values.mean : NaN, NaN, NaN, NaN, NaN, 1, n, true};
  if (n < 2) return out;
  out.variance = values.M2 / (n - 1);
  double g = 1;
  for (int k = 0; k < kLevels && levels_[k].count >= 2; k++) {
    const Level& level = levels_[k];
    double s2 = level.M2 / (level.count * (level.count - 1.0));
    g = out.variance > 0 ? n * s2 / out.variance : 1;
    out.standardError = std::sqrt(s2);
    out.blockSize = 1LL << k;
    out.blocks = level.count;
    if (std::ldexp(1.0, 3 * k) > 2.0 * n * g * g) {
      out.tooShort = level.count < kMinBlocks;
      break;
    }
  }
  out.correlationTime = g / 2;
  out.independentSamples = n / g;
  return out;
}

BlockingResult blockAverage(const std::vector<double>& series) {
  BlockAverage blocking;
  for (double x : series) blocking.push(x);
  return blocking.result();
}
