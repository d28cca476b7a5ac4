// The virial equation of state to check a measured point against, Z = 1 + B2 rho + B3 rho^2,
// truncated after its second or third term, and where each truncated line is trusted.
//
// The terms of the series are t1 = B2 rho and t2 = B3 rho^2. A truncated line is trusted where
// the terms stay under a geometric bound, |t_n| <= q^n, whose first term left out, q^(k+1),
// is at most kVirialTolerance = 0.01 (1 % of Z, the standard error a sweep point reaches):
//   the B2 line, 1 + t1 (k = 1, q = 0.01^(1/2) = 0.1):      |t1| <= 0.1   and |t2| <= 0.01
//   the B3 line, 1 + t1 + t2 (k = 2, q = 0.01^(1/3) = 0.2154): |t1| <= 0.2154 and |t2| <= 0.0464
// The B2 line's left-out term t2 is checked itself; the B3 line's, B4 rho^3, is taken to keep
// to the bound as t1 and t2 do. The bound on both terms keeps a line trusted at the Boyle
// temperature (B2 = 0) only as far as t2 allows, and where B3 passes through 0 only as far as
// t1 allows.
#pragma once

#include <optional>
#include <string>

namespace orvantis::sweep {

constexpr double kVirialTolerance = 0.01;

// Z of each truncated line, where it is trusted.
struct VirialLines {
  std::optional<double> b2;  // 1 + B2 rho
  std::optional<double> b3;  // 1 + B2 rho + B3 rho^2
};

// The lines from the terms t1 = B2 rho and t2 = B3 rho^2.
VirialLines virialLines(double t1, double t2);

// The lines of the gas at T kelvin and rho mol/m^3 (B3 computed only where a line may hold);
// none where T is not a positive finite temperature.
VirialLines virialLinesAt(const std::string& gas, double T, double rho);

}  // namespace orvantis::sweep
