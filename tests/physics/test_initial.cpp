// The Gaussian random source on the C library's rand(), the lattice and the initial velocities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "initial.h"
#include "particles.h"

namespace {

// --- Gaussian random source ---------------------------------------------------------------------

// An accepted trial point of the polar method, drawn independently from rand().
struct TrialPoint {
  double v1, v2, fac;
  int trials;  // trial points drawn, the accepted one included
};

double coordinate(int u) { return 2.0 * u / 2147483647.0 - 1.0; }

TrialPoint nextAcceptedPoint() {
  for (int trials = 1;; trials++) {
    double v1 = coordinate(rand());
    double v2 = coordinate(rand());
    double rsq = v1 * v1 + v2 * v2;
    if (rsq < 1.0 && rsq != 0.0) return {v1, v2, sqrt(-2.0 * log(rsq) / rsq), trials};
  }
}

// The program never seeds rand(), which starts as if seeded with 1.
TEST(Gaussdist, FirstTwoCallsGiveBothDeviatesOfTheFirstPoint) {
  double first = gaussdist();
  double second = gaussdist();
  int randAfter = rand();
  srand(1);
  TrialPoint p = nextAcceptedPoint();
  EXPECT_EQ(first, p.v2 * p.fac);
  EXPECT_EQ(second, p.v1 * p.fac);
  EXPECT_DOUBLE_EQ(first / second, p.v2 / p.v1);
  // The second call drew nothing from rand(); every trial drew exactly two values.
  EXPECT_EQ(randAfter, rand());
}

// The 3 N deviates of a run, compared with a replay of the same rand() values; the replay
// meets rejected trial points (rsq >= 1) on the way.
TEST(Gaussdist, ARunsDeviatesReplayFromRandTwoValuesPerTrial) {
  const int draws = 3 * 2160;
  std::vector<double> deviates(draws);
  for (double& d : deviates) d = gaussdist();
  int randAfter = rand();
  srand(1);
  int rejected = 0;
  for (int i = 0; i < draws; i += 2) {
    TrialPoint p = nextAcceptedPoint();
    rejected += p.trials - 1;
    ASSERT_EQ(deviates[i], p.v2 * p.fac) << "deviate " << i;
    ASSERT_EQ(deviates[i + 1], p.v1 * p.fac) << "deviate " << i + 1;
  }
  EXPECT_GT(rejected, 0);
  EXPECT_EQ(randAfter, rand());
}

TEST(Gaussdist, NeverSeededSequenceRepeats) {
  std::vector<double> first(100), again(100);
  for (double& d : first) d = gaussdist();  // an even number of calls: nothing is held back
  srand(1);
  for (double& d : again) d = gaussdist();
  EXPECT_EQ(first, again);
}

std::vector<double> nextDeviates(int count) {
  std::vector<double> deviates(count);
  for (double& d : deviates) d = gaussdist();
  return deviates;
}

// Each test case runs in a fresh process, whose rand() has never been seeded.
TEST(SeedRandomSource, SeedOneGivesTheSequenceOfARunThatNeverSeeds) {
  std::vector<double> unseeded = nextDeviates(1000);
  seedRandomSource(1);
  EXPECT_EQ(nextDeviates(1000), unseeded);
}

TEST(SeedRandomSource, EachSeedGivesItsOwnSequenceAgainAndAgain) {
  seedRandomSource(2);
  std::vector<double> two = nextDeviates(1000);
  seedRandomSource(3);
  std::vector<double> three = nextDeviates(1000);
  seedRandomSource(1);
  std::vector<double> one = nextDeviates(1000);
  seedRandomSource(2);
  EXPECT_EQ(nextDeviates(1000), two);
  EXPECT_NE(two, one);
  EXPECT_NE(two, three);
  EXPECT_NE(three, one);
  EXPECT_NE(two[0], one[0]);
}

// --- Lattice ------------------------------------------------------------------------------------

// With L = 2 n the spacing is exactly 2 and site (i, j, k) lies at (2i + 1, 2j + 1, 2k + 1).
struct LatticeCase {
  int N;
  int n;
  std::vector<int> plane;  // particles in each plane of constant x, i = 0 .. n-1
};

class Lattice : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(Lattice, FillsSitesInOrderWithXSlowest) {
  const LatticeCase& c = GetParam();
  N = c.N;
  L = 2.0 * c.n;
  Tinit = 1;
  initialize();
  std::vector<int> plane(c.n, 0);
  for (int p = 0; p < N; p++) {
    int i = p / (c.n * c.n), j = p / c.n % c.n, k = p % c.n;
    ASSERT_EQ(r[p][0], 2 * i + 1.0) << "particle " << p;
    ASSERT_EQ(r[p][1], 2 * j + 1.0) << "particle " << p;
    ASSERT_EQ(r[p][2], 2 * k + 1.0) << "particle " << p;
    plane[i]++;
  }
  EXPECT_EQ(plane, c.plane);
  for (int row : {N, MAXPART - 1})
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(r[row][k], 0.0);
      EXPECT_EQ(v[row][k], 0.0);
    }
}

std::vector<int> planes(int full, int perFull, std::vector<int> rest) {
  std::vector<int> counts(full, perFull);
  counts.insert(counts.end(), rest.begin(), rest.end());
  return counts;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Lattice,
                         ::testing::Values(LatticeCase{2160, 13, planes(12, 169, {132})},
                                           LatticeCase{1000, 10, planes(10, 100, {})},
                                           // planes 0 to 7 full, rows j = 0 to 2 of plane 8
                                           LatticeCase{1001, 11, planes(8, 121, {33, 0, 0})}),
                         [](const ::testing::TestParamInfo<LatticeCase>& info) {
                           return "N" + std::to_string(info.param.N);
                         });

TEST(Lattice, NamedParticlesOfARun) {
  N = 2160;
  L = 26;  // pos = 2
  Tinit = 1;
  initialize();
  struct Site {
    int p;
    double x, y, z;  // in units of pos
  };
  for (Site s : {Site{0, 0.5, 0.5, 0.5}, Site{1, 0.5, 0.5, 1.5}, Site{13, 0.5, 1.5, 0.5},
                 Site{169, 1.5, 0.5, 0.5}, Site{2159, 12.5, 10.5, 1.5}}) {
    EXPECT_EQ(r[s.p][0], 2 * s.x) << "particle " << s.p;
    EXPECT_EQ(r[s.p][1], 2 * s.y) << "particle " << s.p;
    EXPECT_EQ(r[s.p][2], 2 * s.z) << "particle " << s.p;
  }
}

// The box of the run with argon at 40 mol/m^3, whose spacing is not a round number.
TEST(Lattice, NoTwoParticlesCloserThanTheSpacingNorToAWallThanHalfOfIt) {
  N = 2160;
  L = 133.12;
  Tinit = 1;
  initialize();
  const double pos = L / 13;
  double minSqd = INFINITY, minWall = INFINITY;
  for (int i = 0; i < N; i++) {
    for (int k = 0; k < 3; k++) minWall = std::min({minWall, r[i][k], L - r[i][k]});
    for (int j = i + 1; j < N; j++) {
      double dx = r[i][0] - r[j][0], dy = r[i][1] - r[j][1], dz = r[i][2] - r[j][2];
      minSqd = std::min(minSqd, dx * dx + dy * dy + dz * dz);
    }
  }
  EXPECT_NEAR(sqrt(minSqd), pos, 1e-12 * pos);
  EXPECT_NEAR(minWall, pos / 2, 1e-12 * pos);
}

// --- Initial velocities -------------------------------------------------------------------------

TEST(Velocities, NoDriftAndTheTargetTemperature) {
  N = 2160;
  L = 133.12;
  Tinit = 300 / 142.095;
  initialize();
  double sum[3] = {0, 0, 0}, sumSqd = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      sum[k] += v[i][k];
      sumSqd += v[i][k] * v[i][k];
    }
  for (int k = 0; k < 3; k++) EXPECT_NEAR(sum[k], 0.0, 1e-11) << "component " << k;
  EXPECT_NEAR(sumSqd, 3 * (N - 1) * Tinit, 1e-12 * sumSqd);
}

TEST(Velocities, ZeroTemperatureStartsAtRest) {
  N = 2160;
  L = 26;
  Tinit = 0;
  initialize();
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) ASSERT_EQ(v[i][k], 0.0);
}

// Every run draws the same deviates, so only the scale differs: a temperature four times as
// high gives exactly twice the velocities.
TEST(Velocities, TwoTemperaturesDifferByACommonFactor) {
  N = 2160;
  L = 26;
  Tinit = 1;
  initialize();
  std::vector<double> cold(&v[0][0], &v[0][0] + 3 * N);
  srand(1);  // the start state of the never seeded rand(); gaussdist holds nothing back
  Tinit = 4;
  initialize();
  for (int i = 0; i < 3 * N; i++) ASSERT_EQ((&v[0][0])[i], 2 * cold[i]) << "component " << i;
}

TEST(Velocities, NoParticlesWriteNothingAndDrawNothing) {
  N = 0;
  L = 26;
  Tinit = 1;
  initialize();
  EXPECT_EQ(r[0][0], 0.0);
  EXPECT_EQ(v[0][0], 0.0);
  int next = rand();
  srand(1);
  EXPECT_EQ(next, rand());
}

}  // namespace
