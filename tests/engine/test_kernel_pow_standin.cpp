// The fast pair loops must follow whatever pow answers. This program defines pow itself, and so
// every call of the reference loops, of the kernels' fallbacks and of these tests goes to a
// stand-in: it computes x^y for the loops' exponents (-7, -4, 12, 6) far beyond double precision
// and returns the nearest double, or, where the value lies within pow's error bound of a
// midpoint (exact_rounding.h), the double on the other side, for the first power of a pair
// (x^-7, q^12), the second (x^-4, q^6), both or neither. Each is a pow the C library's error
// bound allows. The vector kernels compute their powers themselves and leave to pow exactly the
// values that lie near a midpoint, so on the tables of rare-path arguments, whose powers lie
// there, the fast forms give the reference bits only if they hand each such value to pow, or
// check that both of its candidates give the same result, in every combination the stand-in
// makes. A stand-in that rounds the other way only where the bound allows cannot show that the
// bound holds for the real pow, nor anything about arguments outside the tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <string>
#include <tuple>

#include "exact_rounding.h"
#include "rare_path_checks.h"

using orvantis::engine::cpuSupports;
using orvantis::engine::Kernels;
using orvantis::engine::VectorKernels;
#ifdef ORVANTIS_X86_VECTOR_UNITS
using orvantis::engine::kAvx2Kernels;
using orvantis::engine::kAvx512Kernels;
#endif

namespace {

// Which powers the stand-in rounds to the other side of a midpoint within pow's error bound.
enum class Flip { None, First, Second, Both };

std::atomic<Flip> flip{Flip::None};
std::atomic<long> calls{0};    // every call of pow
std::atomic<long> flipped{0};  // the calls answered with the double on the other side

double libraryPow(double x, double y) {
  using Pow = double (*)(double, double);
  static const Pow next = reinterpret_cast<Pow>(dlsym(RTLD_NEXT, "pow"));
  return next(x, y);
}

double standInPow(double x, double y) {
  calls++;
  const bool first = y == -7 || y == 12, second = y == -4 || y == 6;
  if (!(first || second) || !(x > 0 && x <= DBL_MAX)) return libraryPow(x, y);
  const Wide value = widePower(x, static_cast<int>(y));
  if (!(value >= DBL_MIN && value <= DBL_MAX)) return libraryPow(x, y);
  const Rounding rounding = roundingOf(value);
  const Flip f = flip.load();
  const bool chosen = f == Flip::Both || (f == Flip::First && first) ||
                      (f == Flip::Second && second);
  if (!chosen || !(rounding.midpointDistance < powErrorBound(x, y))) return rounding.nearest;
  flipped++;
  return rounding.other;
}

}  // namespace

extern "C" double pow(double x, double y) noexcept { return standInPow(x, y); }

namespace {

using rare::sameBits;

template <class Table>
constexpr int countOf(const Table& table) {
  return static_cast<int>(sizeof table / sizeof table[0]);
}

double squaredDistanceOf(const PairOffset& o) { return (o.dx * o.dx + o.dy * o.dy) + o.dz * o.dz; }

// The stand-in is what the reference loops call: one pair costs them two calls for its force
// and four for its energy, counted both ways, and rounding both powers the other way changes
// the reference force.
TEST(StandInPow, IsThePowOfTheReferenceLoopsAndRoundsTheOtherWay) {
  const PairOffset& o = kBothPowersMisrounded[0];
  const double x = squaredDistanceOf(o);
  rare::placePair(o);
  flip = Flip::None;
  long before = calls;
  referenceComputeAccelerations();
  EXPECT_EQ(calls - before, 2);
  const double nearest = a[0][0];
  before = calls;
  referencePotential();
  EXPECT_EQ(calls - before, 4);
  flip = Flip::Both;
  referenceComputeAccelerations();
  EXPECT_FALSE(sameBits(a[0][0], nearest)) << rare::hex(a[0][0]);
  EXPECT_TRUE(sameBits(pow(x, -7.), roundingOf(widePower(x, -7)).other));
  EXPECT_TRUE(sameBits(pow(x, -4.), roundingOf(widePower(x, -4)).other));
  flip = Flip::None;
  EXPECT_TRUE(sameBits(pow(x, -7.), roundingOf(widePower(x, -7)).nearest));
  EXPECT_TRUE(sameBits(pow(2.0, 0.5), std::sqrt(2.0))) << "other exponents go to the library";
}

std::string flipName(Flip f) {
  switch (f) {
    case Flip::None: return "Nearest";
    case Flip::First: return "FirstTheOtherWay";
    case Flip::Second: return "SecondTheOtherWay";
    case Flip::Both: return "BothTheOtherWay";
  }
  return "?";
}

void PrintTo(Flip f, std::ostream* os) { *os << flipName(f); }

class StandIn : public ::testing::TestWithParam<std::tuple<Kernels, Flip>> {
 protected:
  void SetUp() override {
    if (!cpuSupports(form()))
      GTEST_SKIP() << "this CPU lacks the instruction set of " << rare::formName(form());
    flip = std::get<1>(GetParam());
  }
  void TearDown() override { flip = Flip::None; }
  Kernels form() const { return std::get<0>(GetParam()); }
  bool flips(bool first) const {
    const Flip f = std::get<1>(GetParam());
    return f == Flip::Both || f == (first ? Flip::First : Flip::Second);
  }
};

// Each pair of the table alone, then all of them around one particle; the stand-in must have
// answered some calls the other way when `flipping`.
template <class Table>
void expectTableMatchesReference(Kernels form, const Table& table, bool flipping) {
  const long before = flipped;
  for (int i = 0; i < countOf(table); i++) {
    SCOPED_TRACE("entry " + std::to_string(i));
    rare::placePair(table[i]);
    rare::expectConfigurationMatchesReference(form);
  }
  SCOPED_TRACE("every entry around particle 0");
  rare::placeAround(table, countOf(table));
  rare::expectConfigurationMatchesReference(form);
  if (flipping) {
    EXPECT_GT(flipped - before, 0) << "the stand-in never rounded the other way";
  }
}

TEST_P(StandIn, FarPairsJustOutsideANarrowerRoughBracket) {
  expectTableMatchesReference(form(), kOutsideNarrowedRoughBracket, false);
}

TEST_P(StandIn, PairsWithBothPowersNearAMidpoint) {
  expectTableMatchesReference(form(), kBothPowersMisrounded, flips(true) || flips(false));
}

TEST_P(StandIn, QuotientsWhoseSixthPowerLiesNearAMidpoint) {
  expectTableMatchesReference(form(), kSixthPowerMisrounded, flips(false));
}

TEST_P(StandIn, FarPairsWhereTheLastPlaceOfTheSeventhPowerDecides) {
  expectTableMatchesReference(form(), kFarPairsWhereTheSeventhDecides, false);
}

TEST_P(StandIn, BoundedEnergiesFarthestFromTheirEnergies) {
  for (const BinadePair& b : kBoundedEnergiesFarthestOff) {
    SCOPED_TRACE("binade " + std::to_string(b.binade));
    rare::placePair(b.at);
    rare::expectPairUnitsMatchReference(form(), b.binade);
    rare::placePairAfterASumOfBinade(b.at, b.binade);
    rare::expectEngineMatchesReference(form());
  }
}

#ifdef ORVANTIS_X86_VECTOR_UNITS
const VectorKernels* vectorKernelsOf(Kernels form) {
  if (form == Kernels::Avx2) return &kAvx2Kernels;
  if (form == Kernels::Avx512) return &kAvx512Kernels;
  return nullptr;
}

// The powers of one batch function for the arguments x against the stand-in's.
void expectPowers(void (*batch)(const double*, double*, double*, int), const double* x, int n,
                  double e1, double e2) {
  std::vector<double> p1(n), p2(n);
  batch(x, p1.data(), p2.data(), n);
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(sameBits(p1[i], pow(x[i], e1)))
        << "pow(" << rare::hex(x[i]) << ", " << e1 << "): " << rare::hex(p1[i]);
    EXPECT_TRUE(sameBits(p2[i], pow(x[i], e2)))
        << "pow(" << rare::hex(x[i]) << ", " << e2 << "): " << rare::hex(p2[i]);
  }
}

// The exact vector powers on the squared distances and quotients of every table, and on the
// squared distances whose x^-4 lies in the band between the finest margin and pow's bound.
TEST_P(StandIn, ExactVectorPowersFollowPow) {
  const VectorKernels* kernels = vectorKernelsOf(form());
  if (!kernels) GTEST_SKIP() << "the portable form has no vector powers";
  std::vector<double> x, q;
  const auto add = [&](const PairOffset* table, int count) {
    for (int i = 0; i < count; i++) {
      x.push_back(squaredDistanceOf(table[i]));
      q.push_back(sigma / std::sqrt(x.back()));
    }
  };
  add(kOutsideNarrowedRoughBracket, countOf(kOutsideNarrowedRoughBracket));
  add(kBothPowersMisrounded, countOf(kBothPowersMisrounded));
  add(kSixthPowerMisrounded, countOf(kSixthPowerMisrounded));
  add(kFarPairsWhereTheSeventhDecides, countOf(kFarPairsWhereTheSeventhDecides));
  expectPowers(kernels->powSquaredDistance, x.data(), static_cast<int>(x.size()), -7, -4);
  expectPowers(kernels->powQuotient, q.data(), static_cast<int>(q.size()), 12, 6);
  const long before = flipped;
  expectPowers(kernels->powSquaredDistance, kFourthPowerInTheFineBand,
               countOf(kFourthPowerInTheFineBand), -7, -4);
  if (flips(false)) {
    EXPECT_GT(flipped - before, 0) << "the stand-in never rounded the other way";
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    FormsAndRoundings, StandIn,
    ::testing::Combine(::testing::ValuesIn(rare::kFastForms),
                       ::testing::Values(Flip::None, Flip::First, Flip::Second, Flip::Both)),
    [](const ::testing::TestParamInfo<std::tuple<Kernels, Flip>>& info) {
      return rare::formName(std::get<0>(info.param)) + "_" + flipName(std::get<1>(info.param));
    });

}  // namespace
