// The pair distribution function against physics: uniform random positions give g = 1 within
// the reported errors in the periodic box and in the cube with walls, two atoms drawn from the
// Boltzmann factor give exp(-u / kT) (the dilute limit), single pairs land where the box puts
// them, and the accumulators survive a checkpoint bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lennard_jones.h"
#include "rdf.h"

namespace {

const double pi = 3.14159265358979323846;

// N uniform random positions in [0, L)^3.
std::vector<double> uniformPositions(int N, double L, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coordinate(0, L);
  std::vector<double> r(3 * N);
  for (double& x : r) x = coordinate(rng);
  return r;
}

const double (*rows(const std::vector<double>& r))[3] {
  return reinterpret_cast<const double(*)[3]>(r.data());
}

// The bins of g whose error rests on enough pairs to be near Gaussian: (g - expected) / stderr
// of each. expected(b) is the g the bin should have.
template <typename Expected>
std::vector<double> deviations(const PairDistribution& rdf, Expected expected) {
  std::vector<double> z;
  for (int b = 0; b < rdf.bins().bins; b++) {
    if (rdf.idealPairs(b) * expected(b) * rdf.samples() < 50) continue;
    BlockingResult g = rdf.g(b);
    z.push_back((g.mean - expected(b)) / g.standardError);
  }
  return z;
}

// The deviations scatter as standard normal ones: none beyond 4.5, and their mean square near 1
// (a wrong normalisation shifts whole ranges of bins by many errors).
void expectStandardNormal(const std::vector<double>& z) {
  ASSERT_GE(z.size(), 20u);
  double squares = 0;
  for (double x : z) {
    EXPECT_LT(std::fabs(x), 4.5);
    squares += x * x;
  }
  EXPECT_NEAR(squares / z.size(), 1, 0.5) << "over " << z.size() << " bins";
}

struct IdealCase {
  const char* box;
  bool periodic;
  double range;  // in units of the edge: up to L / 2 in the periodic box, L in the cube
};

class IdealGas : public testing::TestWithParam<IdealCase> {};

TEST_P(IdealGas, GivesOneAtEveryDistanceWithinTheErrors) {
  const IdealCase c = GetParam();
  const int N = 200;
  const double L = 10;
  const int bins = 40;
  PairDistribution rdf(c.periodic, L, N, {c.range * L / bins, bins});
  std::mt19937_64 rng(2024);
  for (int s = 0; s < 400; s++) rdf.sample(rows(uniformPositions(N, L, rng)));
  EXPECT_EQ(rdf.samples(), 400);
  expectStandardNormal(deviations(rdf, [](int) { return 1.0; }));
}

INSTANTIATE_TEST_SUITE_P(Boxes, IdealGas,
                         testing::Values(IdealCase{"periodic", true, 0.5},
                                         IdealCase{"cube", false, 0.5},
                                         IdealCase{"cube_to_its_edge", false, 1.0}),
                         [](const auto& info) { return std::string(info.param.box); });

// The distribution function of the distance in the unit cube: its known value at the edge
// (the integral of 4 pi r^2 - 6 pi r^3 + 8 r^4 - r^5 from 0 to 1), its density against a
// difference quotient, and the share of pairs of uniform points below r.
TEST(CubePairDistances, MatchesItsIntegralAndUniformPoints) {
  EXPECT_DOUBLE_EQ(cubePairDistances(0, 1), 0);
  EXPECT_NEAR(cubePairDistances(1, 1), 4 * pi / 3 - 3 * pi / 2 + 8.0 / 5 - 1.0 / 6, 1e-15);
  for (double r : {0.1, 0.5, 0.9}) {
    const double h = 1e-6, density = 4 * pi * r * r - 6 * pi * r * r * r + 8 * std::pow(r, 4) -
                                     std::pow(r, 5);
    EXPECT_NEAR((cubePairDistances(r + h, 1) - cubePairDistances(r - h, 1)) / (2 * h), density,
                1e-6);
    // Scale: the same share in a cube of edge 3 at three times the distance.
    EXPECT_NEAR(cubePairDistances(3 * r, 3), cubePairDistances(r, 1), 1e-15);
  }
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  const int pairs = 200000;
  int below = 0;
  for (int p = 0; p < pairs; p++) {
    double rSqd = 0;
    for (int k = 0; k < 3; k++) rSqd += std::pow(u(rng) - u(rng), 2);
    below += rSqd < 0.5 * 0.5;
  }
  const double share = cubePairDistances(0.5, 1);
  EXPECT_NEAR(double(below) / pairs, share, 4 * std::sqrt(share * (1 - share) / pairs));
}

// Two atoms whose nearest image is 1.01 apart across the faces of the periodic box, and
// L - 1.01 apart in the cube: one pair in the bin of its distance, and no other.
TEST(PairDistribution, CountsEachPairInTheBinOfItsDistance) {
  const double L = 10;
  const std::vector<double> r = {0.5, 5, 5, L - 0.51, 5, 5};
  struct Case {
    bool periodic;
    int bin;
  };
  for (Case c : {Case{true, 10}, Case{false, 89}}) {
    PairDistribution rdf(c.periodic, L, 2, {0.1, c.periodic ? 50 : 100});
    rdf.sample(rows(r));
    for (int b = 0; b < rdf.bins().bins; b++)
      EXPECT_DOUBLE_EQ(rdf.g(b).mean * rdf.idealPairs(b), b == c.bin ? 1 : 0)
          << (c.periodic ? "periodic" : "cube") << " bin " << b;
  }
}

// Two atoms in the periodic box drawn with the weight exp(-u(r) / kT): g(r) is exp(-u / kT)
// times V / Z2, Z2 = Int exp(-u / kT) dV over the nearest-image separations, averaged over
// each bin's shell. The weighted series of the accumulator, with weights of the virial route for
// four parts of every bin, gives the mean of -(2 pi / 3) rho^2 Int r^3 u'(r) g(r) dr, here
// checked against the same sum over the expected g of the parts.
TEST(DiluteLimit, TwoAtomsGiveTheBoltzmannFactor) {
  const double L = 8, kT = 2, width = 0.05;
  const int bins = 80;
  auto u = [](double r) { return pairEnergy(std::pow(r, -12), std::pow(r, -6)); };
  auto boltzmann = [&](double r) { return std::exp(-u(r) / kT); };
  // Z2 / V: the shells within L / 2 by Simpson's rule; beyond, exp(-u / kT) - 1 < 3e-4.
  double excess = 0;
  const int steps = 40000;
  const double h = 0.5 * L / steps;
  for (int s = 0; s <= steps; s++) {
    const double r = std::max(s * h, 1e-3);
    const double weight = s == 0 || s == steps ? 1 : s % 2 == 1 ? 4 : 2;
    excess += weight * (boltzmann(r) - 1) * 4 * pi * r * r;
  }
  excess *= h / 3;
  const double V = L * L * L, norm = V / (V + excess);
  auto shellAverage = [&](double a, double c) {  // of exp(-u / kT), times V / Z2
    double sum = 0, volume = 0;
    for (int s = 0; s < 200; s++) {
      const double r = a + (s + 0.5) * (c - a) / 200;
      sum += boltzmann(r) * r * r;
      volume += r * r;
    }
    return norm * sum / volume;
  };
  auto expected = [&](int b) { return shellAverage(b * width, (b + 1) * width); };
  // Weights of the virial route: -(2 pi / 3) rho^2 Int_part r^3 u'(r) dr, rho = 1 / V.
  const int parts = 4;
  const double part = width / parts;
  std::vector<double> weights(bins * parts);
  auto rCubedForce = [](double r) { return 16.0 / 3 * std::pow(r, -9) - 8 * std::pow(r, -3); };
  for (int f = 0; f < bins * parts; f++)
    weights[f] = -2 * pi / 3 / (V * V) * (rCubedForce((f + 1) * part) - rCubedForce(f * part));
  PairDistribution rdf(true, L, 2, {width, bins}, weights);
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> coordinate(0, L), chance(0, 1);
  std::vector<double> r(6);
  while (rdf.samples() < 400000) {
    for (double& x : r) x = coordinate(rng);
    double rSqd = 0;
    for (int k = 0; k < 3; k++) {
      double dx = r[k] - r[3 + k];
      dx -= L * std::round(dx / L);
      rSqd += dx * dx;
    }
    // Accepted with exp(-(u + 1) / kT) <= 1, the deepest u being -1.
    if (chance(rng) < std::exp(-(u(std::sqrt(rSqd)) + 1) / kT)) rdf.sample(rows(r));
  }
  expectStandardNormal(deviations(rdf, expected));
  double virial = 0;
  for (int f = 0; f < bins * parts; f++) {
    const double g = shellAverage(f * part, (f + 1) * part);
    if (g > 0) virial += weights[f] * g;
  }
  BlockingResult weighted = rdf.weighted();
  EXPECT_NEAR(weighted.mean, virial, 4 * weighted.standardError);
  EXPECT_LT(weighted.standardError, 0.2 * std::fabs(virial));
}

// A checkpoint's state restored into a new accumulator goes on to the same results, bit for
// bit; a state of other bins or of the other box is refused and changes nothing.
TEST(PairDistribution, StateRestoresBitForBitAndRefusesAnotherAccumulator) {
  const int N = 30;
  const double L = 6;
  std::mt19937_64 rng(5);
  PairDistribution first(true, L, N, {0.1, 30}, std::vector<double>(30, 0.5));
  for (int s = 0; s < 7; s++) first.sample(rows(uniformPositions(N, L, rng)));
  PairDistribution second(true, L, N, {0.1, 30}, std::vector<double>(30, 0.5));
  ASSERT_TRUE(second.restoreState(first.state()));
  EXPECT_EQ(second.state(), first.state());
  for (int s = 0; s < 5; s++) {
    const std::vector<double> r = uniformPositions(N, L, rng);
    first.sample(rows(r));
    second.sample(rows(r));
  }
  EXPECT_EQ(second.state(), first.state());
  EXPECT_EQ(second.samples(), 12);
  EXPECT_EQ(second.g(12).standardError, first.g(12).standardError);

  const std::string state = first.state();
  PairDistribution otherBins(true, L, N, {0.1, 29}, std::vector<double>(29, 0.5));
  PairDistribution cube(false, L, N, {0.1, 30}, std::vector<double>(30, 0.5));
  PairDistribution otherWeights(true, L, N, {0.1, 30}, std::vector<double>(30, 0.25));
  for (PairDistribution* other : {&otherBins, &cube, &otherWeights}) {
    const std::string before = other->state();
    EXPECT_FALSE(other->restoreState(state));
    EXPECT_EQ(other->state(), before);
  }
  EXPECT_FALSE(second.restoreState(state.substr(0, state.size() - 3)));
  EXPECT_FALSE(second.restoreState(state + "1\nx"));
  EXPECT_EQ(second.state(), state);
}

}  // namespace
