// Powers of doubles far beyond double precision, and where such a value lies between two doubles:
// for the tests' stand-in pow and the search for the arguments of the pair loops' rare paths.
// Wide is __float128 (113 bits): a power of a few roundings there is within 2^-108 of the true
// value, 2^-55 of a double's last place, which decides every distance to a midpoint that matters
// here (the bands below are 2^-7 of a last place wide).
#pragma once

#include <cmath>
#include <cstdlib>

using Wide = __float128;

// x^n in Wide for an integer n, by squaring and multiplying, then one division for n < 0.
inline Wide widePower(double x, int n) {
  Wide base = x, result = 1;
  for (int k = std::abs(n); k > 0; k >>= 1) {
    if (k & 1) result *= base;
    base *= base;
  }
  return n < 0 ? 1 / result : result;
}

// The two doubles around a positive value v (a normal double's range): the one nearest v, the
// one on the other side of v's nearest midpoint, and v's distance from that midpoint in units
// of their spacing (0 at the midpoint, 1/2 when v is the nearest double itself).
struct Rounding {
  double nearest, other;
  double midpointDistance;
};

inline Rounding roundingOf(Wide v) {
  const double nearest = static_cast<double>(v);  // rounds to nearest
  const double other = std::nextafter(nearest, v > nearest ? HUGE_VAL : 0.0);
  const Wide off = (v > nearest ? v - nearest : nearest - v) /
                   (other > nearest ? other - nearest : nearest - other);
  return {nearest, other, 0.5 - static_cast<double>(off)};
}

// The largest error of glibc's pow (2.28 and later) for x^y before its final rounding, in last
// places of the result: 0.009 + 3.97e-5 |y ln x| (its log errs by at most 1.3 2^-68 relative,
// its exp by 0.009 of a last place). A pow within this bound may round any value nearer than it
// to a midpoint either way; the exact vector powers hand every such value to pow.
inline double powErrorBound(double x, double y) {
  return 0.009 + 3.97e-5 * std::fabs(y * std::log(x));
}
