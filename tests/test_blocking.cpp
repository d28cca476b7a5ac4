// The blocking error of a mean against correlated series whose error is known exactly, and the
// series too short for an error.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "blocking.h"

namespace {

// x_{t+1} = phi x_t + sqrt(1 - phi^2) e_t with standard normal e, started in its stationary
// distribution: every value has variance 1, and for long series the variance of the mean is
// (1 + phi) / (n (1 - phi)), so tau = (1 + phi) / (2 (1 - phi)).
std::vector<double> autoregressive(double phi, int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  x[0] = normal(rng);
  for (int t = 1; t < n; t++) x[t] = phi * x[t - 1] + std::sqrt(1 - phi * phi) * normal(rng);
  return x;
}

double exactStandardError(double phi, int n) { return std::sqrt((1 + phi) / (n * (1 - phi))); }

struct SeriesCase {
  double phi;
  int n;
};

class Autoregressive : public testing::TestWithParam<SeriesCase> {};

TEST_P(Autoregressive, ErrorAndCorrelationTimeMatchTheExactValues) {
  const auto [phi, n] = GetParam();
  BlockingResult got = blockAverage(autoregressive(phi, n, 12345));
  double tau = (1 + phi) / (2 * (1 - phi));
  EXPECT_EQ(got.samples, n);
  EXPECT_FALSE(got.tooShort);
  EXPECT_GE(got.blocks, kMinBlocks);
  EXPECT_NEAR(got.standardError, exactStandardError(phi, n), 0.15 * exactStandardError(phi, n));
  EXPECT_NEAR(got.correlationTime, tau, 0.3 * tau);
  EXPECT_NEAR(got.independentSamples, n / (2 * tau), 0.3 * n / (2 * tau));
  EXPECT_NEAR(got.variance, 1, 0.1);
  EXPECT_NEAR(got.mean, 0, 4 * got.standardError);
}

// Uncorrelated, correlated over about 20 values, and a length that is no power of two.
INSTANTIATE_TEST_SUITE_P(Blocking, Autoregressive,
                         testing::Values(SeriesCase{0.0, 1 << 16}, SeriesCase{0.9, 1 << 16},
                                         SeriesCase{0.5, 50000}));

// Over independent replicas the means scatter as much as the reported error says.
TEST_P(Autoregressive, ReplicasScatterAsTheReportedError) {
  const auto [phi, n] = GetParam();
  const int replicas = 50;
  double sum = 0, sumSquares = 0, errorSquares = 0;
  for (int seed = 1; seed <= replicas; seed++) {
    BlockingResult got = blockAverage(autoregressive(phi, n, seed));
    sum += got.mean;
    sumSquares += got.mean * got.mean;
    errorSquares += got.standardError * got.standardError;
  }
  double spread = std::sqrt((sumSquares - sum * sum / replicas) / (replicas - 1));
  double reported = std::sqrt(errorSquares / replicas);
  EXPECT_GT(spread / reported, 0.8);
  EXPECT_LT(spread / reported, 1.25);
}

// Correlated over about 2000 values: 2^16 of them hold too few independent blocks.
TEST(Blocking, SeriesShortAgainstItsCorrelationIsFlagged) {
  BlockingResult got = blockAverage(autoregressive(0.999, 1 << 16, 12345));
  EXPECT_TRUE(got.tooShort);
  EXPECT_LT(got.blocks, kMinBlocks);
  EXPECT_GT(got.correlationTime, 100);
}

TEST(Blocking, ConstantSeriesHasNoErrorAndNoNaN) {
  BlockingResult got = blockAverage(std::vector<double>(5000, 300.25));
  EXPECT_EQ(got.mean, 300.25);
  EXPECT_EQ(got.variance, 0);
  EXPECT_EQ(got.standardError, 0);
  EXPECT_EQ(got.correlationTime, 0.5);
  EXPECT_EQ(got.independentSamples, 5000);
  EXPECT_FALSE(got.tooShort);
}

TEST(Blocking, NoValueOneAndTwoValuesAreTooShort) {
  BlockingResult none = blockAverage({});
  EXPECT_EQ(none.samples, 0);
  EXPECT_TRUE(std::isnan(none.mean));
  EXPECT_TRUE(none.tooShort);

  BlockingResult one = blockAverage({2.5});
  EXPECT_EQ(one.mean, 2.5);
  EXPECT_TRUE(std::isnan(one.standardError));
  EXPECT_TRUE(std::isnan(one.independentSamples));
  EXPECT_TRUE(one.tooShort);

  BlockingResult two = blockAverage({1.0, 3.0});
  EXPECT_EQ(two.mean, 2.0);
  EXPECT_EQ(two.variance, 2.0);
  EXPECT_EQ(two.standardError, 1.0);  // sqrt(variance / 2)
  EXPECT_EQ(two.blocks, 2);
  EXPECT_TRUE(two.tooShort);
}

// The result may be asked for at any point of the run: it is the one of the series so far.
TEST(Blocking, ResultOnlineIsTheResultOfTheSeriesSoFar) {
  std::vector<double> x = autoregressive(0.9, 3000, 7);
  BlockAverage online;
  for (int t = 0; t < 3000; t++) {
    online.push(x[t]);
    if (t == 999 || t == 2999) {
      BlockingResult now = online.result();
      BlockingResult whole = blockAverage(std::vector<double>(x.begin(), x.begin() + t + 1));
      EXPECT_EQ(now.samples, t + 1);
      EXPECT_EQ(now.standardError, whole.standardError);
      EXPECT_EQ(now.mean, whole.mean);
    }
  }
}

}  // namespace
