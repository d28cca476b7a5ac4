// The blocking error of a mean against correlated series whose error is known exactly, the
// series too short for an error, and the accumulators kept in a checkpoint and restored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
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

// Uncorrelated values meet the criterion at blocks of 8 (B^3 = 512 > 2 n g^2 for g near 1):
// 128 values make 16 blocks there, as many as an error may rest on; 127 make 15.
struct FewestBlocksCase {
  int n;
  long long blocks;
  bool tooShort;
};

void PrintTo(const FewestBlocksCase& c, std::ostream* os) { *os << c.n << " values"; }

class FewestBlocks : public testing::TestWithParam<FewestBlocksCase> {};

TEST_P(FewestBlocks, SixteenBlocksAreEnoughAndFifteenAreTooFew) {
  const FewestBlocksCase& c = GetParam();
  BlockingResult got = blockAverage(autoregressive(0, c.n, 7));
  ASSERT_EQ(got.blockSize, 8);
  EXPECT_EQ(got.blocks, c.blocks);
  EXPECT_EQ(got.tooShort, c.tooShort);
}

INSTANTIATE_TEST_SUITE_P(Blocking, FewestBlocks,
                         testing::Values(FewestBlocksCase{128, kMinBlocks, false},
                                         FewestBlocksCase{127, kMinBlocks - 1, true}));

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

// --- State for a checkpoint -------------------------------------------------------------------

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Every double of the results bit for bit (NaN where there is no error yet, too).
void expectSameBits(const BlockingResult& got, const BlockingResult& want) {
  EXPECT_EQ(got.samples, want.samples);
  EXPECT_EQ(bitsOf(got.mean), bitsOf(want.mean));
  EXPECT_EQ(bitsOf(got.variance), bitsOf(want.variance));
  EXPECT_EQ(bitsOf(got.standardError), bitsOf(want.standardError));
  EXPECT_EQ(bitsOf(got.correlationTime), bitsOf(want.correlationTime));
  EXPECT_EQ(bitsOf(got.independentSamples), bitsOf(want.independentSamples));
  EXPECT_EQ(got.blockSize, want.blockSize);
  EXPECT_EQ(got.blocks, want.blocks);
  EXPECT_EQ(got.tooShort, want.tooShort);
}

// A series whose values are not all short decimals: a signed zero and subnormals among them, so
// that a state written in decimal digits would lose bits.
std::vector<double> awkwardSeries(int n) {
  std::vector<double> x = autoregressive(0.9, n, 99);
  for (int t = 0; t < n; t += 97) x[t] = -0.0;
  for (int t = 13; t < n; t += 211) x[t] = 4.9e-324 * t;
  return x;
}

// Split at no value, at one, around powers of two (where a level's block is held or closed),
// and mid-way: the restored accumulator, fed the rest, ends where the unbroken one does.
class RestoredBlocking : public testing::TestWithParam<int> {};

TEST_P(RestoredBlocking, GoesOnToTheSameResultBitForBit) {
  const int split = GetParam();
  const int n = 5000;
  std::vector<double> x = awkwardSeries(n);
  BlockAverage unbroken, before;
  for (int t = 0; t < split; t++) before.push(x[t]);
  BlockAverage restored;
  restored.push(1e300);  // whatever it held is replaced
  ASSERT_TRUE(restored.restoreState(before.state()));
  expectSameBits(restored.result(), before.result());
  for (int t = 0; t < n; t++) unbroken.push(x[t]);
  for (int t = split; t < n; t++) restored.push(x[t]);
  expectSameBits(restored.result(), unbroken.result());
  EXPECT_EQ(restored.state(), unbroken.state());
}

INSTANTIATE_TEST_SUITE_P(Splits, RestoredBlocking,
                         testing::Values(0, 1, 2, 3, 1023, 1024, 1025, 2731));

// Text that is no state is refused and leaves the accumulator as it was.
TEST(BlockingState, TextThatIsNoStateIsRefused) {
  BlockAverage written;
  for (double x : {1.5, -2.0, 0.25}) written.push(x);
  const std::string good = written.state();
  const std::string cases[] = {
      "",
      "blocking",
      "averages 1 0\n",
      "blocking 2 0\n",
      "blocking 1 64\n",
      "blocking 1 -1\n",
      good.substr(0, good.size() - 10),                    // a level line cut short
      good + "7\n",                                        // more than its levels
      "blocking 1 1\n0 0000000000000000 0000000000000000 0 0000000000000000\n",  // empty level
      "blocking 1 1\n1 3ff0000000000000 0000000000000000 2 3ff0000000000000\n",  // holding 2
  };
  for (const std::string& text : cases) {
    BlockAverage kept;
    kept.push(4.0);
    kept.push(8.0);
    const BlockingResult before = kept.result();
    EXPECT_FALSE(kept.restoreState(text)) << text;
    expectSameBits(kept.result(), before);
  }
  BlockAverage restored;
  EXPECT_TRUE(restored.restoreState(good));
  expectSameBits(restored.result(), written.result());
}

}  // namespace
