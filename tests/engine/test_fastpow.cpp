// The exact vector powers against pow, bit for bit: log-uniform arguments over the ranges a run
// meets, and the edge sets where a fast power is most likely to round differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "pow_check.h"

using orvantis::engine::cpuSupports;

void PrintTo(const ExactPow& f, std::ostream* os) { *os << f.name; }

namespace {

constexpr int kBatch = 1 << 16;
constexpr double kInf = std::numeric_limits<double>::infinity();

class ExactPowTest : public ::testing::TestWithParam<ExactPow> {
 protected:
  void SetUp() override {
    if (!cpuSupports(GetParam().form)) GTEST_SKIP() << "this CPU lacks the instruction set";
  }

  // Compares every argument with pow, in batches; reports the first few disagreements.
  void expectPowOn(const std::vector<double>& args) {
    long mismatches = 0;
    for (size_t i = 0; i < args.size(); i += kBatch) {
      int n = static_cast<int>(std::min<size_t>(kBatch, args.size() - i));
      mismatches += check(args.data() + i, n);
    }
    EXPECT_EQ(mismatches, 0) << "of " << args.size() << " arguments";
  }

  long check(const double* x, int n) {
    return comparePowBatch(GetParam(), x, n, p1.data(), p2.data(), [this](PowMismatch m) {
      if (reported++ < 10)
        ADD_FAILURE() << GetParam().name << ": pow(" << hex(m.x) << ", " << m.y << ") is "
                      << hex(m.expected) << ", the batch gives " << hex(m.got);
    });
  }

  static std::string hex(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
  }

  // Compares count log-uniform arguments over [lo, hi] with pow.
  void expectPowOnLogUniform(long count, double lo, double hi) {
    std::vector<double> x(kBatch);
    long mismatches = 0;
    for (long i = 0; i < count; i += kBatch) {
      int n = static_cast<int>(std::min<long>(kBatch, count - i));
      for (int k = 0; k < n; k++) x[k] = logUniform(i + k, lo, hi);
      mismatches += check(x.data(), n);
    }
    EXPECT_EQ(mismatches, 0) << "of " << count << " arguments in [" << lo << ", " << hi << "]";
  }

  std::vector<double> p1 = std::vector<double>(kBatch), p2 = std::vector<double>(kBatch);
  int reported = 0;
};

// x and count steps of nextafter on each side of it.
void addNeighbours(std::vector<double>& args, double x, int count) {
  args.push_back(x);
  double below = x, above = x;
  for (int k = 0; k < count; k++) {
    below = std::nextafter(below, -kInf);
    above = std::nextafter(above, kInf);
    args.push_back(below);
    args.push_back(above);
  }
}


TEST_P(ExactPowTest, MatchesPowOnTenMillionLogUniformArguments) {
  expectPowOnLogUniform(10'000'000, GetParam().runMin, GetParam().runMax);
}

// Far beyond the arguments of a dense run, where the wide margin holds: the dilute runs.
TEST_P(ExactPowTest, MatchesPowOnFiveMillionArgumentsOfTheWideRange) {
  expectPowOnLogUniform(5'000'000, GetParam().wideMin, GetParam().wideMax);
}

// Results next to a power of two, where the spacing of doubles halves on one side.
TEST_P(ExactPowTest, MatchesPowAtPowersOfTwoAndTheirNeighbours) {
  std::vector<double> args;
  for (int k = -1074; k <= 1023; k++)
    addNeighbours(args, std::ldexp(1.0, k), k >= -40 && k <= 40 ? 3000 : 16);
  expectPowOn(args);
}

// q = m 2^k with m odd in 457 .. 511: m^6 is an odd integer between 2^53 and 2^54, so q^6 lies
// exactly halfway between two doubles. The fast path must hand these to pow.
TEST_P(ExactPowTest, MatchesPowOnExactRoundingMidpoints) {
  std::vector<double> args;
  for (uint64_t m = 457; m <= 511; m += 2) {
    uint64_t m6 = m * m * m * m * m * m;
    ASSERT_TRUE(m6 % 2 == 1 && m6 > (1ull << 53) && m6 < (1ull << 54)) << m;
    for (int k = -40; k <= 20; k++) addNeighbours(args, std::ldexp(static_cast<double>(m), k), 4);
  }
  expectPowOn(args);
}

// The ends of the ranges where the fast path may answer and of those of its finer margins (the
// narrow one of both exponents, and the fine, middle and narrow ones of x^-4 alone), and
// arguments just beyond them.
TEST_P(ExactPowTest, MatchesPowAtTheEndsOfTheFastRanges) {
  std::vector<double> args;
  for (double end : {1e-6, 1e6, 2.5e-4, 4000.0, 0x1p-120, 0x1p+120, 0x1p-60, 0x1p+60, 0.002, 518.0,
                     4e-6, 2.6e5, 1e-10, 1e10})
    for (double scale : {0.25, 0.5, 1.0, 2.0, 4.0}) addNeighbours(args, end * scale, 3000);
  expectPowOn(args);
}

TEST_P(ExactPowTest, MatchesPowOnZeroSubnormalsInfinitiesNanAndNegatives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> args = {0.0, -0.0, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN / 3,
                              std::nextafter(DBL_MIN, 0.0), DBL_MIN, DBL_MAX, kInf, -kInf, nan,
                              -nan, std::numeric_limits<double>::signaling_NaN(), 1.0, -1.0,
                              -DBL_TRUE_MIN, -DBL_MIN, -DBL_MAX, -1e-300, -1e-6, -0.5, -1.0,
                              -1.5, -3.0, -1e6, -1e300};
  for (double x : {0.3, 0.7, 1.2, 2.5, 17.0, 1e3, 1e5}) args.push_back(-x);
  expectPowOn(args);
}

// A batch whose length is not a multiple of the vector width writes exactly n results, from any
// starting address.
TEST_P(ExactPowTest, WritesExactlyTheBatchLength) {
  const ExactPow& f = GetParam();
  constexpr double kUntouched = -12345.0;
  for (int n : {0, 1, 2, 3, 5, 7, 9, 13, 17}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n + 1), r1(n + 2, kUntouched), r2(n + 2, kUntouched);
    for (int i = 0; i <= n; i++) x[i] = logUniform(i, f.runMin, f.runMax);
    f.batch(x.data() + 1, r1.data() + 1, r2.data() + 1, n);
    EXPECT_EQ(r1[0], kUntouched);
    EXPECT_EQ(r2[0], kUntouched);
    EXPECT_EQ(r1[n + 1], kUntouched);
    EXPECT_EQ(r2[n + 1], kUntouched);
    for (int i = 1; i <= n; i++) {
      EXPECT_TRUE(samePowResult(pow(x[i], f.first), r1[i])) << i;
      EXPECT_TRUE(samePowResult(pow(x[i], f.second), r2[i])) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ExactPowTest, ::testing::ValuesIn(kExactPows),
                         [](const ::testing::TestParamInfo<ExactPow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
