// The drift test against correlated series with a known straight-line drift and without one,
// and series too short or without noise to judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "drift.h"

namespace {

// An AR(1) series of unit variance, x_{t+1} = phi x_t + sqrt(1 - phi^2) e_t, plus the line that
// rises by rise over the n values.
std::vector<double> driftingSeries(double phi, int n, double rise, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  double noise = normal(rng);
  for (int t = 0; t < n; t++) {
    x[t] = noise + rise * t / (n - 1);
    noise = phi * noise + std::sqrt(1 - phi * phi) * normal(rng);
  }
  return x;
}

// The standard error of the mean of n values of the AR(1) series: the scale of its noise.
double meanError(double phi, int n) { return std::sqrt((1 + phi) / (n * (1 - phi))); }

struct DriftCase {
  const char* name;
  double phi;
  int n;
  double rise;  // in standard errors of the mean
  bool drifts;
};

void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class KnownDrift : public testing::TestWithParam<DriftCase> {};

// Over 50 seeds: a drift of 30 errors of the mean is found every time, none without a drift
// more than once, and the rise is estimated within four of its reported errors.
TEST_P(KnownDrift, IsFoundWhenThereAndNotOtherwise) {
  const DriftCase& c = GetParam();
  const double rise = c.rise * meanError(c.phi, c.n);
  int found = 0;
  for (std::uint64_t seed = 1; seed <= 50; seed++) {
    DriftResult d = driftOf(driftingSeries(c.phi, c.n, rise, seed));
    found += d.drifts;
    EXPECT_NEAR(d.rise, rise, 4 * d.riseError) << "seed " << seed;
  }
  if (c.drifts)
    EXPECT_EQ(found, 50);
  else
    EXPECT_LE(found, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Series, KnownDrift,
    testing::Values(DriftCase{"UncorrelatedFlat", 0, 4000, 0, false},
                    DriftCase{"CorrelatedFlat", 0.95, 4000, 0, false},
                    DriftCase{"UncorrelatedRising", 0, 4000, 30, true},
                    DriftCase{"CorrelatedFalling", 0.95, 4000, -30, true},
                    DriftCase{"CorrelatedRisingLong", 0.99, 16000, 30, true}),
    [](const testing::TestParamInfo<DriftCase>& info) { return info.param.name; });

TEST(Drift, NeedsValuesAndNoiseToJudge) {
  // Too few values: a steep line is not judged.
  std::vector<double> shortLine(kMinDriftValues - 1);
  for (size_t t = 0; t < shortLine.size(); t++) shortLine[t] = double(t);
  EXPECT_FALSE(driftOf(shortLine).drifts);
  EXPECT_TRUE(std::isnan(driftOf(shortLine).riseError));
  // A constant series has no noise and no rise.
  DriftResult constant = driftOf(std::vector<double>(1000, 2.5));
  EXPECT_EQ(constant.rise, 0);
  EXPECT_EQ(constant.riseError, 0);
  EXPECT_FALSE(constant.drifts);
}

}  // namespace
