// The second and third virial coefficients of the Lennard-Jones potential, each checked against
// tabulated values and against a computation of its own by another method.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gas.h"
#include "particles.h"
#include "virial.h"

namespace {

const double pi = 3.14159265358979323846;

// exp(-u/kT) - 1 at the squared distance d2, reduced units.
double mayerFunction(double d2, double Tstar) {
  double inverseSixth = 1 / (d2 * d2 * d2);
  return std::exp(-4 * (inverseSixth * inverseSixth - inverseSixth) / Tstar) - 1;
}

// --- B2 ---------------------------------------------------------------------------------------

// The series of the Lennard-Jones B2 in powers of 1/T*, from integrating term by term:
// B2* = -sum_j 2^(j + 1/2) / (4 j!) Gamma((2j - 1)/4) T*^(-(2j + 1)/4).
double secondVirialSeries(double Tstar) {
  double sum = 0, jFactorial = 1;
  for (int j = 0; j < 80; j++) {
    if (j > 0) jFactorial *= j;
    sum += std::pow(2, j + 0.5) / (4 * jFactorial) * std::tgamma((2 * j - 1) / 4.0) *
           std::pow(Tstar, -(2 * j + 1) / 4.0);
  }
  return -sum;
}

TEST(SecondVirial, QuadratureMatchesTheSeriesInOneOverT) {
  for (double Tstar : {0.5, 1.0, 2.0, 3.418, 5.0, 10.0, 100.0})
    EXPECT_NEAR(reducedSecondVirial(Tstar), secondVirialSeries(Tstar), 1e-7) << "T* " << Tstar;
}

TEST(SecondVirial, SeriesGivesTheTabulatedValues) {
  EXPECT_NEAR(secondVirialSeries(1), -2.5381, 5e-5);
  EXPECT_NEAR(secondVirialSeries(2), -0.6276, 5e-5);
}

// B2 = -2 pi N_A Int_0^inf (exp(-u(r)/kT) - 1) r^2 dr of the Lennard-Jones potential
// u = 4 epsilon ((sigma/r)^12 - (sigma/r)^6); in reduced form B2 / (2 pi sigma^3 / 3) =
// -3 Int_0^inf (exp(-u*/T*) - 1) r*^2 dr* with r* = r/sigma and T* = kT/epsilon. The tabulated
// values to four decimals; 3.418 is the Boyle temperature.
struct TabulatedB2 {
  double Tstar;
  double reduced;
};

class SecondVirialTable : public testing::TestWithParam<TabulatedB2> {};

TEST_P(SecondVirialTable, QuadratureMatchesTheTable) {
  EXPECT_NEAR(reducedSecondVirial(GetParam().Tstar), GetParam().reduced, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Tabulated, SecondVirialTable,
                         testing::Values(TabulatedB2{1, -2.5381}, TabulatedB2{2, -0.6276},
                                         TabulatedB2{3.418, 0}, TabulatedB2{5, 0.2433},
                                         TabulatedB2{10, 0.4609}));

TEST(SecondVirial, InSIUnitsScalesTheReducedValueBySigmaCubed) {
  for (const Gas& gas : kGases) {
    double perMole = 2 * pi * gas.VolFac * NA / 3;
    EXPECT_NEAR(secondVirial(gas.symbol, 2 * gas.TempFac), -0.6276 * perMole, 1e-4 * perMole)
        << gas.symbol;
  }
  EXPECT_NEAR(secondVirial("Ar", 3.418 * 142.095), 0, 1e-4 * 2 * pi * 3.795e-29 * NA / 3);
}

// --- B3 ---------------------------------------------------------------------------------------

struct VirialCase {
  double Tstar;
  double reduced;
};

class ThirdVirial : public testing::TestWithParam<VirialCase> {};

// Tabulated B3 / (2 pi sigma^3 / 3)^2 to four decimals: within half a unit of the last one.
TEST_P(ThirdVirial, QuadratureMatchesTheTable) {
  EXPECT_NEAR(reducedThirdVirial(GetParam().Tstar), GetParam().reduced, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(Tabulated, ThirdVirial,
                         testing::Values(VirialCase{1, 0.4297}, VirialCase{1.5, 0.5434},
                                         VirialCase{2, 0.4371}, VirialCase{3, 0.3523},
                                         VirialCase{5, 0.3151}));

// The same integral by another rule: B3* = -6 Int_0^R Int_0^R g(x) g(s) (G(x + s) - G(|x - s|))
// ds dx with g(r) = r f(r) and G(t) = Int_0^t g, every integral by 5-point Gauss-Legendre on
// panels of width 0.05 (exact for polynomials of degree 9 on each). R = 16 leaves out
// less than 1e-8 at T* = 1 and beyond (the region falls as R^-9).
class GaussLegendreThirdVirial {
 public:
  explicit GaussLegendreThirdVirial(double Tstar) : Tstar_(Tstar) {
    boundaries_.assign(2 * kPanels + 2, 0.0);
    for (int p = 1; p < 2 * kPanels + 2; p++)
      boundaries_[p] = boundaries_[p - 1] + panelIntegral((p - 1) * kWidth, p * kWidth);
  }

  double value() const {
    std::vector<double> g(5 * kPanels);
    for (int p = 0; p < kPanels; p++)
      for (int k = 0; k < 5; k++) g[5 * p + k] = kWeight[k] * kWidth / 2 * integrand(node(p, k));
    // G at x + s and at |x - s| of node k of panel p and node l of panel q depends only on
    // p + q or p - q and on k and l.
    std::vector<double> sums(2 * kPanels * 25), differences((2 * kPanels + 1) * 25);
    for (int d = 0; d < 2 * kPanels; d++)
      for (int k = 0; k < 5; k++)
        for (int l = 0; l < 5; l++)
          sums[25 * d + 5 * k + l] = G(d * kWidth + kWidth / 2 * (2 + kNode[k] + kNode[l]));
    for (int d = -kPanels; d <= kPanels; d++)
      for (int k = 0; k < 5; k++)
        for (int l = 0; l < 5; l++)
          differences[25 * (d + kPanels) + 5 * k + l] =
              G(std::fabs(d * kWidth + kWidth / 2 * (kNode[k] - kNode[l])));
    double sum = 0;
    for (int p = 0; p < kPanels; p++)
      for (int k = 0; k < 5; k++)
        for (int q = 0; q < kPanels; q++)
          for (int l = 0; l < 5; l++)
            sum +=
                g[5 * p + k] * g[5 * q + l] *
                (sums[25 * (p + q) + 5 * k + l] - differences[25 * (p - q + kPanels) + 5 * k + l]);
    return -6 * sum;
  }

 private:
  static constexpr double kRange = 16, kWidth = 0.05;
  static constexpr int kPanels = 320;  // kRange / kWidth
  static constexpr double kNode[5] = {-0.9061798459386640, -0.5384693101056831, 0,
                                      0.5384693101056831, 0.9061798459386640};
  static constexpr double kWeight[5] = {0.2369268850561891, 0.4786286704993665,
                                        0.5688888888888889, 0.4786286704993665,
                                        0.2369268850561891};

  static double node(int p, int k) { return p * kWidth + kWidth / 2 * (1 + kNode[k]); }
  double integrand(double r) const { return r == 0 ? 0 : r * mayerFunction(r * r, Tstar_); }
  double panelIntegral(double a, double b) const {
    double sum = 0;
    for (int k = 0; k < 5; k++) sum += kWeight[k] * integrand((a + b) / 2 + (b - a) / 2 * kNode[k]);
    return sum * (b - a) / 2;
  }
  double G(double t) const {
    int p = static_cast<int>(t / kWidth);
    return boundaries_[p] + panelIntegral(p * kWidth, t);
  }

  double Tstar_;
  std::vector<double> boundaries_;  // G at the panel boundaries 0, w, ..., (2 kPanels + 1) w
};

// The quadrature's own error is of order h^4, about 1e-9 at h = 0.005 sigma: far below the
// table's four decimals, and what a slip in one of its weights would show at once.
TEST(ThirdVirial, QuadratureMatchesGaussLegendreOfTheSameIntegral) {
  for (double Tstar : {1.0, 2.0, 5.0})
    EXPECT_NEAR(reducedThirdVirial(Tstar), GaussLegendreThirdVirial(Tstar).value(), 1e-7)
        << "T* " << Tstar;
}

struct Estimate {
  double mean, error;
};

double squaredNorm(const double (&x)[3]) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; }

// Draws points around the origin with the density q: with probability 0.8 uniform in the ball of
// radius a = 1.5, else beyond a, with q falling as |x|^-6 like the Mayer function's tail -u/kT,
// so that every weight f / q is bounded.
class MayerSampler {
 public:
  explicit MayerSampler(std::uint64_t seed) : rng_(seed) {}

  // After: x holds the next point; returns 1 / q there.
  double draw(double (&x)[3]) {
    double u = uniform_(rng_);
    double radius =
        u < inside ? a * std::cbrt(u / inside) : a / std::cbrt((u - inside) / (1 - inside));
    double z = 2 * uniform_(rng_) - 1;
    double phi = 2 * pi * uniform_(rng_);
    double rho = std::sqrt(1 - z * z);
    x[0] = radius * rho * std::cos(phi);
    x[1] = radius * rho * std::sin(phi);
    x[2] = radius * z;
    double ball = 4 * pi * a * a * a / 3;
    return radius < a ? ball / inside : ball * std::pow(radius / a, 6) / (1 - inside);
  }

 private:
  static constexpr double a = 1.5, inside = 0.8;
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

// B3 = -(1/3) Int Int f(|r2|) f(|r3|) f(|r2 - r3|) dr2 dr3 with atom 1 at the origin, by
// importance sampling of r2 and r3, each drawn on its own.
Estimate monteCarloThirdVirial(double Tstar, int samples, std::uint64_t seed) {
  MayerSampler sampler(seed);
  double sum = 0, sumSquares = 0;
  for (int k = 0; k < samples; k++) {
    double r2[3], r3[3];
    double w = sampler.draw(r2) * sampler.draw(r3);
    double r23[3] = {r2[0] - r3[0], r2[1] - r3[1], r2[2] - r3[2]};
    double value = w * mayerFunction(squaredNorm(r2), Tstar) *
                   mayerFunction(squaredNorm(r3), Tstar) * mayerFunction(squaredNorm(r23), Tstar);
    sum += value;
    sumSquares += value * value;
  }
  double mean = sum / samples;
  double error = std::sqrt((sumSquares / samples - mean * mean) / (samples - 1));
  // B3* = -(1/3) J / (2 pi / 3)^2.
  const double scale = -3 / (4 * pi * pi);
  return {scale * mean, std::fabs(scale) * error};
}

// Two million samples at each temperature give B3* to about 1 %: near its maximum, on its slow
// fall at high temperature, and below the temperature where the attraction turns it negative.
TEST(ThirdVirial, QuadratureAgreesWithMonteCarloWithinItsError) {
  for (double Tstar : {0.6, 1.5, 3.0}) {
    Estimate mc = monteCarloThirdVirial(Tstar, 2000000, 20260101);
    double quadrature = reducedThirdVirial(Tstar);
    EXPECT_LT(mc.error, 0.012 * std::fabs(quadrature)) << "T* " << Tstar;
    EXPECT_NEAR(quadrature, mc.mean, 3 * mc.error) << "T* " << Tstar;
  }
  EXPECT_LT(reducedThirdVirial(0.6), -10);
}

TEST(ThirdVirial, InSIUnitsScalesTheReducedValueBySigmaToTheSixth) {
  for (const Gas& gas : kGases) {
    double perMoleSquared = std::pow(2 * pi * gas.VolFac * NA / 3, 2);
    EXPECT_NEAR(thirdVirial(gas.symbol, 2 * gas.TempFac), 0.4371 * perMoleSquared,
                1e-4 * perMoleSquared)
        << gas.symbol;
  }
}

}  // namespace
