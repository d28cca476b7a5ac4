// The truncated virial series of a point, and where each truncated line is trusted.
#include "virial_lines.h"

#include <cmath>

#include "virial.h"

namespace orvantis::sweep {

namespace {

// The ratio q of the geometric bound |t_n| <= q^n of a line of k terms: q^(k+1) = tolerance.
double boundRatio(int terms) { return std::pow(kVirialTolerance, 1.0 / (terms + 1)); }

bool withinBound(double t1, double t2, int terms) {
  double q = boundRatio(terms);
  return std::fabs(t1) <= q && std::fabs(t2) <= q * q;
}

}  // namespace

VirialLines virialLines(double t1, double t2) {
  VirialLines lines;
  if (withinBound(t1, t2, 1)) lines.b2 = 1 + t1;
  if (withinBound(t1, t2, 2)) lines.b3 = 1 + t1 + t2;
  return lines;
}

VirialLines virialLinesAt(const std::string& gas, double T, double rho) {
  if (!(T > 0) || std::isinf(T)) return {};
  double t1 = secondVirial(gas.c_str(), T) * rho;
  if (!(std::fabs(t1) <= boundRatio(2))) return {};  // beyond both lines; B3 is not needed
  return virialLines(t1, thirdVirial(gas.c_str(), T) * rho * rho);
}

}  // namespace orvantis::sweep
