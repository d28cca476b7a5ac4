// The virial coefficients of the Lennard-Jones potential, computed from the potential itself.
#include "virial.h"

#include <cmath>
#include <vector>

#include "gas.h"
#include "particles.h"

namespace {

const double pi = 3.14159265358979323846;

// The Mayer function exp(-u(r)/kT) - 1 with u = 4 (r^-12 - r^-6), reduced units; -1 at r = 0.
double mayer(double r, double Tstar) {
  if (r == 0) return -1.0;
  double r6 = std::pow(r, -6.0);
  return std::expm1(-4.0 * (r6 * r6 - r6) / Tstar);
}

// The integrand of B2: (exp(-u(r)/kT) - 1) r^2.
double mayerIntegrand(double r, double Tstar) { return mayer(r, Tstar) * r * r; }

// The weight of node k of the composite Simpson rule on nodes 0 .. n (n even), without h / 3.
double simpsonWeight(int k, int n) {
  if (k == 0 || k == n) return 1;
  return k % 2 == 1 ? 4 : 2;
}

// Before: g holds an odd number of samples g(k h), k = 0, 1, ..., of a smooth function.
// After: element k holds Int_0^{k h} g: Simpson's rule on pairs of intervals up to the even
// nodes, and to an odd node k the value at k - 1 plus h (5 g[k-1] + 8 g[k] - g[k+1]) / 12.
std::vector<double> cumulativeIntegral(const std::vector<double>& g, double h) {
  std::vector<double> G(g.size(), 0.0);
  for (std::size_t k = 1; k < g.size(); k++) {
    if (k % 2 == 0)
      G[k] = G[k - 2] + h / 3 * (g[k - 2] + 4 * g[k - 1] + g[k]);
    else
      G[k] = G[k - 1] + h / 12 * (5 * g[k - 1] + 8 * g[k] - g[k + 1]);
  }
  return G;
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

// With particle 1 at the origin, 2 at distance x = r12 and 3 at s = r13 and t = r23, the volume
// element of the pair (2, 3) is 8 pi^2 x s t dx ds dt over the triangle |x - s| <= t <= x + s, so
// B3 = -(8 pi^2 / 3) Int g(x) Int g(s) Int_{|x-s|}^{x+s} g(t) with g(r) = r f(r). The inner
// integral is a difference of the cumulative integral of g, tabulated once on the same nodes, and
// the two outer integrals are Simpson's rule on [0, R]: n^2 products for n nodes. Each integrand
// is smooth (near t = 0 the cumulative integral is -t^2/2 up to terms flat to every order), so
// the rule converges as h^4: h = 0.005 sigma is within 1e-8 of h = 0.0025 sigma. The region beyond
// R = 12 sigma adds less than 1e-6 to B3* from Tstar = 0.5 on (it falls as R^-9).
double reducedThirdVirial(double Tstar) {
  const double R = 12.0;
  const int n = 2400;  // intervals on [0, R]; h = 0.005 sigma
  const double h = R / n;
  std::vector<double> g(2 * n + 1);
  for (int k = 0; k <= 2 * n; k++) g[k] = k * h * mayer(k * h, Tstar);
  std::vector<double> G = cumulativeIntegral(g, h);
  double outer = 0;
  for (int i = 0; i <= n; i++) {
    double inner = 0;
    for (int j = 0; j <= n; j++)
      inner += simpsonWeight(j, n) * g[j] * (G[i + j] - G[std::abs(i - j)]);
    outer += simpsonWeight(i, n) * g[i] * inner * h / 3;
  }
  // B3* = -(8 pi^2 / 3) integral, divided by (2 pi / 3)^2.
  return -6 * outer * h / 3;
}

double secondVirial(const char* gas, double T) {
  const Gas& row = gasFor(gas);
  return reducedSecondVirial(T / row.TempFac) * (2 * pi * row.VolFac * NA / 3);
}

double thirdVirial(const char* gas, double T) {
  const Gas& row = gasFor(gas);
  double b0 = 2 * pi * row.VolFac * NA / 3;
  return reducedThirdVirial(T / row.TempFac) * b0 * b0;
}
