// The density profile next to the walls: uniform random positions give a flat profile, a
// contact density and a bulk density of N / V within the reported errors; single atoms land in
// the bin of their distance from the nearer wall, and one beyond a wall in none; the bins split
// half the edge evenly; and the accumulators survive a checkpoint bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "density_profile.h"

namespace {

const double (*rows(const std::vector<double>& r))[3] {
  return reinterpret_cast<const double(*)[3]>(r.data());
}

std::vector<double> uniformPositions(int N, double L, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coordinate(0, L);
  std::vector<double> r(3 * N);
  for (double& x : r) x = coordinate(rng);
  return r;
}

TEST(DensityProfile, IdealGasIsFlatAtTheMeanDensity) {
  const int N = 500;
  const double L = 10, rho = N / (L * L * L);
  DensityProfile profile(L, N, 0.25, 3);
  std::mt19937_64 rng(31);
  for (int s = 0; s < 600; s++) profile.sample(rows(uniformPositions(N, L, rng)));
  ASSERT_EQ(profile.bins(), 20);
  double squares = 0;
  for (int b = 0; b < profile.bins(); b++) {
    BlockingResult density = profile.density(b);
    const double z = (density.mean - rho) / density.standardError;
    EXPECT_LT(std::fabs(z), 4.5) << "bin " << b;
    squares += z * z;
  }
  EXPECT_NEAR(squares / profile.bins(), 1, 0.5);
  for (BlockingResult value : {profile.contactDensity(), profile.bulkDensity()}) {
    EXPECT_NEAR(value.mean, rho, 4.5 * value.standardError);
    EXPECT_LT(value.standardError, 0.05 * rho);
  }
  EXPECT_DOUBLE_EQ(profile.bulkFrom(), 3);
}

// One atom, one sample: along each axis it adds one count to the bin of its distance from the
// nearer wall, a count being a density of 1 / (6 L^2 w); an atom beyond a wall adds none.
TEST(DensityProfile, CountsEachAxisAtTheDistanceFromTheNearerWall) {
  const double L = 10, width = 0.5, count = 1 / (6 * L * L * width);
  struct Case {
    double x, y, z;
    std::vector<int> bins;  // the bins of the three axes; none for an atom beyond a wall
  };
  const Case cases[] = {
      {0.2, 5, 9.9, {0, 9, 0}},    // the middle of the box is the last bin
      {2.5, 7.4, 0.5, {5, 5, 1}},  // a bin edge belongs to the bin above it
      {0, 9.99, 4.9, {0, 0, 9}},   // the low wall is inside the box
      {-0.05, 5, 5, {}},           // beyond the low wall
      {5, 5, 10, {}},              // the high wall is beyond
  };
  for (const Case& c : cases) {
    DensityProfile profile(L, 1, width, 3);
    profile.sample(rows({c.x, c.y, c.z}));
    std::vector<double> expected(profile.bins(), 0);
    for (int b : c.bins) expected[b] += count;
    for (int b = 0; b < profile.bins(); b++)
      EXPECT_DOUBLE_EQ(profile.density(b).mean, expected[b])
          << "atom at " << c.x << " " << c.y << " " << c.z << ", bin " << b;
    EXPECT_DOUBLE_EQ(profile.contactDensity().mean, (3 * expected[0] - expected[1]) / 2);
  }
}

// The bins split L / 2 evenly, as close to the asked width as that allows, and at least two.
TEST(DensityProfile, BinsSplitHalfTheEdgeEvenly) {
  struct Case {
    double L, asked;
    int bins;
  };
  for (Case c : {Case{10, 0.5, 10}, Case{10.3, 0.5, 10}, Case{10, 0.26, 19}, Case{1, 5, 2}}) {
    DensityProfile profile(c.L, 1, c.asked, 0);
    EXPECT_EQ(profile.bins(), c.bins) << c.L << " " << c.asked;
    EXPECT_DOUBLE_EQ(profile.binWidth() * c.bins, c.L / 2);
  }
}

TEST(DensityProfile, StateRestoresBitForBitAndRefusesAnotherProfile) {
  const int N = 40;
  const double L = 8;
  std::mt19937_64 rng(3);
  DensityProfile first(L, N, 0.2, 3);
  for (int s = 0; s < 9; s++) first.sample(rows(uniformPositions(N, L, rng)));
  DensityProfile second(L, N, 0.2, 3);
  ASSERT_TRUE(second.restoreState(first.state()));
  for (int s = 0; s < 4; s++) {
    const std::vector<double> r = uniformPositions(N, L, rng);
    first.sample(rows(r));
    second.sample(rows(r));
  }
  EXPECT_EQ(second.state(), first.state());
  EXPECT_EQ(second.samples(), 13);
  DensityProfile otherBins(L, N, 0.25, 3), otherAtoms(L, N + 1, 0.2, 3);
  for (DensityProfile* other : {&otherBins, &otherAtoms}) {
    const std::string before = other->state();
    EXPECT_FALSE(other->restoreState(first.state()));
    EXPECT_EQ(other->state(), before);
  }
}

}  // namespace
