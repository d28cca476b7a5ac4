// The ordered sum joined from rows of pre-counted units against the plain left-to-right chain,
// bit for bit, on adversarial sequences and on pair-energy tables cut into rows, with the units
// counted for right, rough, wrong and no guesses of the rows' binades, forwards and backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ordered_sum.h"
#include "pair_energy_table.h"

using orvantis::engine::binadeOf;
using orvantis::engine::countPieces;
using orvantis::engine::joinRows;
using orvantis::engine::kJoinPiece;
using orvantis::engine::kNoBinade;
using orvantis::engine::orderedSumReference;
using orvantis::engine::RowPieces;
using orvantis::engine::RowStretches;
using orvantis::engine::StretchUnits;
using orvantis::engine::unitScale;

namespace {

constexpr long L = 1024;  // terms per row
constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::string describe(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%016llx)", x,
                static_cast<unsigned long long>(bitsOf(x)));
  return text;
}

// ---- The rows of a sequence, their units and the join.

using Terms = std::vector<double>;

// The terms cut into rows of L, the last one filled up with +0.0, which changes no running sum
// that starts at +0.0.
struct Rows {
  explicit Rows(const Terms& terms)
      : count(static_cast<int>((terms.size() + L - 1) / L)), terms(terms) {
    this->terms.resize(static_cast<size_t>(count) * L, 0.0);
    binade.assign(count, kNoBinade);
    sum.assign(count, 0.0);
    size.assign(count, 0.0);
    widest.assign(count, 0.0);
  }
  const double* row(int i) const { return terms.data() + static_cast<long>(i) * L; }
  // Row i's units for binade e, term by term from its end and in two halves, as any order of
  // counting may give them.
  StretchUnits unitsOf(int i, int e) const {
    const double scale = e == kNoBinade ? 1.0 : unitScale(e);
    StretchUnits first, second;
    for (long j = L - 1; j >= L / 2; j--) countUnit(row(i)[j], scale, second);
    for (long j = L / 2 - 1; j >= 0; j--) countUnit(row(i)[j], scale, first);
    return {first.sum + second.sum, first.size + second.size,
            std::max(first.widest, second.widest)};
  }
  void countAll() {
    for (int i = 0; i < count; i++) {
      const StretchUnits units = unitsOf(i, binade[i]);
      sum[i] = units.sum;
      size[i] = units.size;
      widest[i] = units.widest;
    }
  }
  // The join, counting the rows of wrong guesses again (recounted counts them).
  double join(long* serial = nullptr, int* recounted = nullptr) {
    Terms buffer(L);
    start.assign(count, 0);
    int again = 0;
    const RowPieces counted{pieceSlot.data(), pieceBinade.data(), pieceUnits.data(),
                            (L + kJoinPiece - 1) / kJoinPiece, terms.data()};
    const RowStretches rows{count,       L,           binade.data(), sum.data(), size.data(),
                            widest.data(), pieceSlot.empty() ? nullptr : &counted};
    const double s = joinRows(
        rows,
        [this, &again](int i, int e, StretchUnits& units) {
          units = unitsOf(i, e);
          again++;
        },
        [this](int i, double* out) { std::copy(row(i), row(i) + L, out); }, buffer.data(),
        start.data(), serial);
    if (recounted) *recounted = again;
    return s;
  }
  // Every row made beforehand, in the slot of its index, its pieces counted for the binade e(i)
  // of its start.
  template <class Binade>
  void countPiecesFor(Binade e) {
    const long perRow = (L + kJoinPiece - 1) / kJoinPiece;
    pieceSlot.resize(count);
    pieceBinade.resize(count);
    pieceUnits.assign(count * perRow, StretchUnits{});
    for (int i = 0; i < count; i++) {
      pieceSlot[i] = i;
      pieceBinade[i] = e(i);
      if (e(i) != kNoBinade) countPieces(row(i), L, e(i), pieceUnits.data() + i * perRow);
    }
  }
  int count;
  Terms terms;
  std::vector<int> binade, start;
  std::vector<double> sum, size, widest;
  std::vector<int> pieceSlot, pieceBinade;  // empty: no pieces counted beforehand
  std::vector<StretchUnits> pieceUnits;
};

// Ways to guess the binades of the rows' starts.
void noGuesses(Rows&) {}

// The binades the join finds, as the engine keeps them from one step to the next.
void foundGuesses(Rows& rows) {
  rows.countAll();
  rows.join();
  rows.binade = rows.start;
}

// From the prefix sums of rows added in another order, as the engine guesses at first.
void roughGuesses(Rows& rows) {
  double prefix = 0.0;
  for (int i = 0; i < rows.count; i++) {
    rows.binade[i] = binadeOf(prefix);
    for (long j = L - 1; j >= 0; j--) prefix += rows.row(i)[j];
  }
}

// Every guess one binade too high.
void wrongGuesses(Rows& rows) {
  foundGuesses(rows);
  for (int& e : rows.binade)
    if (e != kNoBinade) e = e + 1;
}

// The found guesses, and the pieces of every row counted for the binade found at its start, as
// the engine counts those of the rows it expects to join in pieces; or for the binade above it.
void foundPieces(Rows& rows) {
  foundGuesses(rows);
  rows.countPiecesFor([&rows](int i) { return rows.start[i]; });
}

void wrongPieces(Rows& rows) {
  foundGuesses(rows);
  rows.countPiecesFor(
      [&rows](int i) { return rows.start[i] == kNoBinade ? kNoBinade : rows.start[i] + 1; });
}

struct Guess {
  const char* name;
  void (*make)(Rows&);
};
const Guess kGuesses[] = {{"None", noGuesses},           {"Found", foundGuesses},
                          {"Rough", roughGuesses},       {"Wrong", wrongGuesses},
                          {"FoundPieces", foundPieces}, {"WrongPieces", wrongPieces}};

double joined(const Terms& terms, const Guess& guess, long* serial = nullptr) {
  Rows rows(terms);
  guess.make(rows);
  rows.countAll();
  return rows.join(serial);
}

// ---- The sequences.

// Lennard-Jones energies of pairs at random distances from 0.9 to 6 sigma.
Terms pairLike(long count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> distance(0.9, 6.0);
  Terms t(count);
  for (double& x : t) {
    double r6 = std::pow(distance(random), 6.);
    x = 4 * (1 / (r6 * r6) - 1 / r6);
  }
  return t;
}

Terms repeated(long count, double x) { return Terms(count, x); }

Terms operator+(Terms a, const Terms& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// value plus a random fraction of itself up to spread, count times.
Terms noisy(long count, double value, double spread, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> part(0.0, spread);
  Terms t(count);
  for (double& x : t) x = value * (1 + part(random));
  return t;
}

// Magnitudes log-uniform between 2^lo and 2^hi, random signs.
Terms logUniform(long count, int lo, int hi, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> exponent(lo, hi);
  std::bernoulli_distribution negative(0.5);
  Terms t(count);
  for (double& x : t) x = (negative(random) ? -1 : 1) * std::exp2(exponent(random));
  return t;
}

// Sums to exactly start over one stretch, then a pattern repeated over five stretches.
Terms after(double start, const Terms& pattern) {
  Terms t = repeated(L - 1, 0.0) + Terms{start};
  while (static_cast<long>(t.size()) < 6 * L) t = t + pattern;
  return t;
}

Terms afterOne(const Terms& pattern) { return after(1.0, pattern); }

Terms withAt(Terms t, long at, double x) {
  t[at] = x;
  return t;
}

Terms table(int n, double density, double jitter, unsigned seed, long count = -1) {
  Terms E = pairEnergyTable(n, density, jitter, seed);
  if (count >= 0) E.resize(count);
  return E;
}

struct Sequence {
  const char* name;
  Terms (*make)();
};

const double qNaN = fromBits(0x7ff8000000000123), negativeNaN = fromBits(0xfff8000000000456);
const double signallingNaN = fromBits(0x7ff0000000000001);

const Sequence kSequences[] = {
    {"Empty", [] { return Terms{}; }},
    {"OneNegativeZero", [] { return Terms{-0.0}; }},
    {"NegativeZerosOverStretches", [] { return repeated(3 * L + 5, -0.0); }},
    {"OneTerm", [] { return Terms{-0.75}; }},
    {"OneShortOfAStretch", [] { return pairLike(L - 1, 1); }},
    {"OneStretch", [] { return pairLike(L, 2); }},
    {"OneOverAStretch", [] { return pairLike(L + 1, 3); }},
    {"OneShortOfTwoStretches", [] { return pairLike(2 * L - 1, 4); }},
    {"TwoStretches", [] { return pairLike(2 * L, 5); }},
    {"OneOverTwoStretches", [] { return pairLike(2 * L + 1, 6); }},
    {"ManyStretchesAndATail", [] { return pairLike(40 * L + 17, 7); }},
    // The running sum changes sign inside a stretch, then is exactly zero at a stretch start.
    {"SignChangeInsideAStretch",
     [] { return noisy(L + L / 2, 0.75, 1e-3, 8) + noisy(4 * L, -0.75, 1e-3, 9); }},
    {"ZeroAtAStretchStart",
     [] { return repeated(L, 0.5) + repeated(L, -0.5) + pairLike(3 * L, 10); }},
    {"SignFlipsEveryFewTerms", [] { return logUniform(6 * L, -2, 4, 11); }},
    // Powers of two are passed inside stretches, or met exactly at stretch starts.
    {"BinadesCrossedInsideStretches", [] { return noisy(12 * L, 0.7, 1e-6, 12); }},
    {"BinadesMetAtStretchStarts", [] { return repeated(12 * L, 1.0); }},
    {"DescendingThroughBinades",
     [] { return repeated(L, 8.0) + noisy(12 * L, -0.6, 1e-6, 13); }},
    {"HoveringAtAPowerOfTwo",
     [] { return repeated(L, 1.0) + logUniform(8 * L, -30, -1, 14); }},
    // Terms half a last place of 1.0 and its neighbours: ties to even in both directions.
    {"TiesFromAnEvenSum", [] { return afterOne({0x1p-53, 0x1p-53, 0x1p-52, 0x1p-53}); }},
    {"TiesFromAnOddSum", [] { return afterOne({0x1p-52, 0x1p-53, -0x1p-53, 0x1p-51}); }},
    {"TiesOfSeveralUnits", [] { return afterOne({0x1.8p-52, -0x1.4p-51, 0x1.cp-51, 0x1p-60}); }},
    {"OneTieInAQuietStretch",
     [] { return withAt(repeated(L, 0x1p-10) + repeated(5 * L, 0x1p-40), 3 * L + 100, 0x1p-53); }},
    // Terms near and below the smallest normal double, and running sums made of them.
    {"SubnormalTermsOnANormalSum",
     [] { return afterOne({4.9e-324, -2.2e-310, 1e-320, 0x1p-1022, -0x1p-1074, 0x1p-30}); }},
    {"SubnormalRunningSum", [] { return repeated(3 * L, 4.9e-324) + repeated(2 * L, -1e-320); }},
    {"TinyRunningSum",
     [] { return noisy(6 * L, 0x1p-1000, 0.5, 15) + noisy(2 * L, -0x1p-990, 0.5, 16); }},
    {"HugeTerms", [] { return noisy(4 * L, 1e300, 0.5, 17) + noisy(4 * L, -1e299, 0.5, 18); }},
    {"LargeButInRange",
     [] { return noisy(3 * L, 1e280, 0.5, 19) + logUniform(4 * L, 900, 920, 20); }},
    {"TinyTermsOnHugeSums", [] { return repeated(L, 1e250) + logUniform(3 * L, -1000, 800, 21); }},
    // Terms of 2^51 + 1 last places, and pairs of terms of 1.3 last places that take the
    // running sum just below a power of two, where last places halve.
    {"TermsOfHalfABinade",
     [] {
       return withAt(withAt(after(1.25, {0.0}), L + 5, 0x1.0000000000002p-1), 3 * L + 1,
                     -0x1.0000000000002p-1);
     }},
    // A term of -(2^51 + 1/2) last places, whose rounding (a tie) decides the next last place.
    {"TieOfHalfABinade",
     [] {
       return withAt(withAt(after(1.75, {0.0}), L + 3, -0x1.0000000000001p-1), L + 7, 0x1p-52);
     }},
    {"JustBelowAPowerOfTwo",
     [] {
       const double x = -0x1.4cccccccccccdp-52;  // -1.3 last places of 1.0
       return withAt(withAt(after(1 + 0x1p-51, {0.0}), L, x), L + 1, x);
     }},
    {"JustBelowMinusAPowerOfTwo",
     [] {
       const double x = 0x1.4cccccccccccdp-52;
       return withAt(withAt(after(-1 - 0x1p-51, {0.0}), L + 9, x), 2 * L + 700, x);
     }},
    {"LogUniformMagnitudes", [] { return logUniform(20 * L, -40, 20, 22); }},
    // Overflow, infinities and NaN, each after a few ordinary stretches.
    {"OverflowToInfinity",
     [] { return pairLike(2 * L, 23) + repeated(3, 1e308) + pairLike(2 * L, 24); }},
    {"OverflowToMinusInfinity", [] { return repeated(L + 7, -1.5e308) + pairLike(L, 25); }},
    {"InfinityMinusInfinity",
     [] { return withAt(withAt(pairLike(5 * L, 26), L + 3, kInf), 3 * L + 9, -kInf); }},
    {"NaNsOfBothSigns",
     [] { return withAt(withAt(pairLike(5 * L, 27), 2 * L + 1, negativeNaN), 4 * L, qNaN); }},
    {"NaNAfterInfinity",
     [] { return withAt(withAt(pairLike(4 * L, 28), L + 1, -kInf), 3 * L, qNaN); }},
    {"SignallingNaN", [] { return withAt(pairLike(3 * L, 29), 2 * L - 1, signallingNaN); }},
    // Cancellation that the plain chain loses and the approximate first pass keeps: the binade
    // guessed for the following stretches is wrong.
    {"GuessMisledByCancellation",
     [] {
       return repeated(L, 0.1) + withAt(withAt(repeated(L, 1.0), 0, 1e16), L - 1, -1e16) +
              noisy(8 * L, 0.01, 0.5, 30);
     }},
    // Pair-energy tables: dense, dilute, and cut at and around stretch boundaries.
    {"DenseTable", [] { return table(500, 0.83, 0.1, 31); }},
    {"DiluteTable", [] { return table(500, 9.5e-4, 0.3, 32); }},
    {"TableCutBeforeAStretchEnd", [] { return table(100, 0.83, 0.1, 33, 5 * L - 1); }},
    {"TableCutAtAStretchEnd", [] { return table(100, 0.83, 0.1, 33, 5 * L); }},
    {"TableCutAfterAStretchEnd", [] { return table(100, 0.83, 0.1, 33, 5 * L + 1); }},
};

class OrderedSum : public testing::TestWithParam<std::tuple<Sequence, Guess>> {};

TEST_P(OrderedSum, EqualsThePlainChainBitForBit) {
  const Terms terms = std::get<0>(GetParam()).make();
  const long count = static_cast<long>(terms.size());
  const double expected = orderedSumReference(terms.data(), count);
  const double sum = joined(terms, std::get<1>(GetParam()));
  EXPECT_EQ(bitsOf(sum), bitsOf(expected))
      << "joined rows " << describe(sum) << ", plain chain " << describe(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, OrderedSum,
    testing::Combine(testing::ValuesIn(kSequences), testing::ValuesIn(kGuesses)),
    [](const testing::TestParamInfo<OrderedSum::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The plain chain itself, on sums whose value is known.
TEST(OrderedSumReference, AddsFromLeftToRightFromPlusZero) {
  const Terms none, minusZero{-0.0}, lost{1.0, 0x1p-53, 0x1p-53}, kept{0x1p-53, 0x1p-53, 1.0};
  EXPECT_EQ(bitsOf(orderedSumReference(none.data(), 0)), bitsOf(0.0));
  EXPECT_EQ(bitsOf(orderedSumReference(minusZero.data(), 1)), bitsOf(0.0));
  EXPECT_EQ(orderedSumReference(lost.data(), 3), 1.0);
  EXPECT_EQ(orderedSumReference(kept.data(), 3), 1.0 + 0x1p-52);
}

// The binade of a running sum, at the ends of its range and for the values that have none.
TEST(OrderedSumBinade, IsTheExponentOfANormalSumWithinTheRange) {
  const struct {
    double s;
    int binade;
  } cases[] = {
      {1.0, 0},
      {-1.5, 0},
      {std::nextafter(2.0, 0.0), 0},
      {-3e5, 18},
      {0x1p-960, -960},
      {-0x1.fffffffffffffp960, 960},
      {std::nextafter(0x1p-960, 0.0), kNoBinade},
      {0x1p961, kNoBinade},
      {0.0, kNoBinade},
      {-0.0, kNoBinade},
      {std::numeric_limits<double>::denorm_min(), kNoBinade},
      {std::numeric_limits<double>::min(), kNoBinade},
      {kInf, kNoBinade},
      {-kInf, kNoBinade},
      {std::numeric_limits<double>::quiet_NaN(), kNoBinade},
      {negativeNaN, kNoBinade},
  };
  for (const auto& c : cases) EXPECT_EQ(binadeOf(c.s), c.binade) << describe(c.s);
}

// Every NaN and infinity of the sum comes out of the plain chain with its payload and sign.
TEST(OrderedSumValues, KeepsThePayloadOfANaNTerm) {
  const Terms terms = withAt(pairLike(3 * L, 34), 2 * L, negativeNaN);
  const double sum = joined(terms, kGuesses[1]);
  EXPECT_TRUE(std::isnan(sum));
  EXPECT_EQ(bitsOf(sum), bitsOf(negativeNaN)) << describe(sum);
}

// On tables like the program's, with the binades found the time before, almost every row is
// joined from its units: only pieces of the rows whose running sum starts at zero or crosses a
// power of two are added one by one.
TEST(OrderedSumRows, AlmostEveryTermIsPreSummedOnAPairEnergyTable) {
  const Terms terms = table(1000, 0.83, 0.1, 35);
  const long count = static_cast<long>(terms.size());
  long serial = -1;
  const double sum = joined(terms, kGuesses[1], &serial);
  EXPECT_EQ(bitsOf(sum), bitsOf(orderedSumReference(terms.data(), count)));
  EXPECT_GE(serial, 1);
  EXPECT_LE(serial, count / 100) << serial << " of " << count << " terms added one by one";
}

// Rows whose guess was wrong are counted again for the binade the join finds, not added one by
// one: with every guess one binade off, almost every row is counted again, and the terms added
// one by one are as few as with the right guesses.
TEST(OrderedSumRows, RowsOfWrongGuessesAreCountedAgain) {
  const Terms terms = table(1000, 0.83, 0.1, 35);
  const long count = static_cast<long>(terms.size());
  Rows rows(terms);
  wrongGuesses(rows);
  rows.countAll();
  long serial = -1;
  int recounted = -1;
  const double sum = rows.join(&serial, &recounted);
  EXPECT_EQ(bitsOf(sum), bitsOf(orderedSumReference(terms.data(), count)));
  EXPECT_GE(recounted, rows.count - 2);
  EXPECT_LE(serial, count / 100) << serial << " of " << count << " terms added one by one";
}

// A sum from zero starts with one piece added one by one; a piece that meets a tie is another.
TEST(OrderedSumRows, PiecesThatStartAtZeroOrMeetATieAreAddedOneByOne) {
  // Term 2 L + 1 meets the running sum 2177.0625 2^-20 with last place 2^-61: a tie.
  const Terms quiet = repeated(4 * L, 0x1.1p-20), tie = withAt(quiet, 2 * L + 1, 0x1p-62);
  long serial = -1;
  joined(Terms{}, kGuesses[1], &serial);
  EXPECT_EQ(serial, 0);
  joined(quiet, kGuesses[1], &serial);
  const long fromZero = serial;
  EXPECT_GE(fromZero, 1);
  EXPECT_LT(fromZero, L);
  const double sum = joined(tie, kGuesses[1], &serial);
  EXPECT_GT(serial, fromZero);
  EXPECT_LT(serial, fromZero + L);
  EXPECT_EQ(bitsOf(sum), bitsOf(orderedSumReference(tie.data(), 4 * L)));
}

}  // namespace
