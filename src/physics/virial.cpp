// The virial coefficients of the Lennard-Jones potential, computed from the potential itself.
#include "virial.h"

#include <cmath>

#include "gas.h"
#include "particles.h"

namespace {

// The integrand of B2: (exp(-u(r)/kT) - 1) r^2 with u = 4 (r^-12 - r^-6), reduced units.
double mayerIntegrand(double r, double Tstar) {
  if (r == 0) return -0.0;
  double r6 = std::pow(r, -6.0);
  return std::expm1(-4.0 * (r6 * r6 - r6) / Tstar) * r * r;
}

}  // namespace

// B2 = -2 pi N_A Int_0^inf (exp(-u(r)/kT) - 1) r^2 dr. Simpson's rule on [0, R] with R = 20
// sigma and 400000 intervals, and beyond R the first-order tail, where exp(-u/kT) - 1 is
// -u/kT = (4/kT)(r^-6 - r^-12): its integral with r^2 is (4/kT)(R^-3/3 - R^-9/9).
double reducedSecondVirial(double Tstar) {
  const double R = 20.0;
  const int intervals = 400000;
  const double h = R / intervals;
  double sum = mayerIntegrand(0, Tstar) + mayerIntegrand(R, Tstar);
  for (int k = 1; k < intervals; k++) sum += (k % 2 == 1 ? 4 : 2) * mayerIntegrand(k * h, Tstar);
  double integral = sum * h / 3 + (4 / Tstar) * (std::pow(R, -3.0) / 3 - std::pow(R, -9.0) / 9);
  // B2* = -2 pi integral, divided by 2 pi / 3.
  return -3 * integral;
}

double secondVirial(const char* gas, double T) {
  const Gas& row = gasFor(gas);
  const double pi = 3.14159265358979323846;
  return reducedSecondVirial(T / row.TempFac) * (2 * pi * row.VolFac * NA / 3);
}

