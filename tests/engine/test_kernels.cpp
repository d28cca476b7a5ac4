// The pair engine's fast forms against the reference loops, bit for bit: accelerations and
// potential energy for every form this CPU runs and 1, 2, 3, 4 and all threads of the pool, on
// configurations with particles beyond the walls, very close and very far pairs, and on ordinary
// liquid-like ones without them, where no huge force hides a misplaced term; the units of the pair
// energies that the tiles count, against those of the reference loop's energies; and the
// engine's preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "ordered_sum.h"
#include "kernel_forms.h"
#include "pair_engine.h"
#include "particles.h"

using orvantis::engine::collectPotential;
using orvantis::engine::countUnit;
using orvantis::engine::cpuSupports;
using orvantis::engine::Kernels;
using orvantis::engine::kLanePad;
using orvantis::engine::kPortableTile;
using orvantis::engine::kPotentialLag;
using orvantis::engine::kTile;
using orvantis::engine::limitKernelThreads;
using orvantis::engine::pendingPotentials;
using orvantis::engine::potentialDue;
using orvantis::engine::requestPotential;
using orvantis::engine::selectKernels;
using orvantis::engine::squaredDistance;
using orvantis::engine::StretchUnits;
using orvantis::engine::TileJob;
using orvantis::engine::TileKernels;
using orvantis::engine::TileOutput;
using orvantis::engine::unitScale;
#ifdef ORVANTIS_X86_VECTOR_UNITS
using orvantis::engine::kAvx2Kernels;
using orvantis::engine::kAvx512Kernels;
#endif

namespace {

const int kThreadCounts[] = {1, 2, 3, 4, 0};  // 0: every thread of the pool
const double kUntouched = -7.25e77;        // fills rows that the kernels must not write

using forms::fastForms;
using forms::formName;
using forms::hex;
using forms::sameBits;

std::vector<double> accelerationRows() { return std::vector<double>(&a[0][0], &a[N][0]); }

void fillAccelerations(double value) {
  for (auto& row : a)
    for (double& c : row) c = value;
}

// Rows 0 .. N-1 of a equal rows, bit for bit, and every row from N on still holds kUntouched.
void expectAccelerations(const std::vector<double>& rows) {
  int reported = 0;
  for (int i = 0; i < MAXPART; i++)
    for (int k = 0; k < 3; k++) {
      double expected = i < N ? rows[3 * i + k] : kUntouched;
      if (sameBits(expected, a[i][k])) continue;
      if (reported++ < 5)
        ADD_FAILURE() << "a[" << i << "][" << k << "] is " << hex(a[i][k]) << ", expected "
                      << hex(expected);
    }
}

void expectSameBits(double expected, double got) {
  EXPECT_TRUE(sameBits(expected, got)) << hex(got) << ", expected " << hex(expected);
}

// n particles in a box of edge L = 10 n^(1/3) + 5, most of them inside; of every eight, one has
// a coordinate beyond a wall (below 0 or at least L), one lies 0.3 to 0.9 from the particle
// before it, one 1e3 to 5e3 away from the particle before it (squared distances beyond the
// range of the fast powers), and one 1e-4 to 1e-3 from the particle two before it (squared
// distances below that range).
void scatterParticles(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal;
  N = n;
  L = 10 * std::cbrt(n) + 5;
  auto placeNear = [&](int i, int j, double lo, double hi) {
    double d[3] = {normal(gen), normal(gen), normal(gen)};
    double scale = (lo + (hi - lo) * unit(gen)) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; k++) r[i][k] = r[j][k] + scale * d[k];
  };
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 3; k++) r[i][k] = L * unit(gen);
    switch (i % 8) {
      case 4: {
        int k = static_cast<int>(gen() % 3);
        r[i][k] = gen() % 2 ? -3 * unit(gen) : L + 3 * unit(gen);
        break;
      }
      case 5: placeNear(i, i - 1, 0.3, 0.9); break;
      case 6: placeNear(i, i - 1, 1e3, 5e3); break;
      case 7: placeNear(i, i - 2, 1e-4, 1e-3); break;
    }
  }
}

// What the reference loops give for the current positions.
struct Expected {
  std::vector<double> a;
  double Pot;
};

Expected referenceResults() {
  referenceComputeAccelerations();
  return {accelerationRows(), referencePotential()};
}

// Every fast form at every thread count gives the reference accelerations and potential, and
// leaves the rows from N on untouched.
void expectFastFormsMatch(const Expected& expected) {
  for (Kernels form : fastForms())
    for (int threads : kThreadCounts) {
      SCOPED_TRACE(formName(form) + ", threads " + std::to_string(threads));
      selectKernels(form);
      limitKernelThreads(threads);
      fillAccelerations(kUntouched);
      computeAccelerations();
      expectAccelerations(expected.a);
      expectSameBits(expected.Pot, Potential());
    }
}

class FastKernelsTest : public ::testing::TestWithParam<int> {};

TEST_P(FastKernelsTest, MatchReferenceBitwise) {
  scatterParticles(GetParam(), 1000 + GetParam());
  expectFastFormsMatch(referenceResults());
}

INSTANTIATE_TEST_SUITE_P(ParticleCounts, FastKernelsTest,
                         ::testing::Values(1, 2, 3, 7, 13, 100, 257, 2160));

// n particles on a simple cubic lattice of the given spacing, each moved by up to `jitter` in
// every direction: every squared distance lies well inside the range of the fast powers, so every
// pair's force and energy are of ordinary size and an error of one last place in any of them,
// or one term added out of order, changes the sums.
struct Lattice {
  const char* name;
  int n;
  double spacing, jitter;
};

void PrintTo(const Lattice& c, std::ostream* os) { *os << c.name; }

void placeOnLattice(const Lattice& c, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> shift(-c.jitter, c.jitter);
  const int side = static_cast<int>(std::ceil(std::cbrt(c.n)));
  N = c.n;
  L = side * c.spacing;
  for (int i = 0; i < c.n; i++) {
    const int cell[3] = {i % side, i / side % side, i / (side * side)};
    for (int k = 0; k < 3; k++) r[i][k] = (cell[k] + 0.5) * c.spacing + shift(gen);
  }
}

class OrdinaryPairsTest : public ::testing::TestWithParam<Lattice> {};

TEST_P(OrdinaryPairsTest, MatchReferenceBitwise) {
  placeOnLattice(GetParam(), 77 + GetParam().n);
  Expected expected = referenceResults();
  ASSERT_TRUE(std::isfinite(expected.Pot));
  expectFastFormsMatch(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, OrdinaryPairsTest,
    ::testing::Values(Lattice{"DenseLiquid2160", 2160, 1.13, 0.2},  // a dense run after melting
                      Lattice{"DenseLiquid300", 300, 1.05, 0.25},
                      Lattice{"GasOf500", 500, 3.0, 1.0},    // all pairs attract weakly
                      Lattice{"Partial77", 77, 1.2, 0.3}),  // tiles cut short at the end
    [](const ::testing::TestParamInfo<Lattice>& info) { return std::string(info.param.name); });

// The units of the energies of each row that every tile form counts, for one binade e of all
// rows, in tiles and a row alone, against those counted from the reference loop's own energies. The tiles mostly count
// from energies near enough (within a bound); a small e (fine units) makes the bound too wide
// for almost every pair, which then takes the energy itself, a large e for almost none.
struct TileForm {
  const char* name;
  Kernels form;
  const TileKernels* tile;
};

std::vector<TileForm> tileForms() {
  std::vector<TileForm> forms{{"Portable", Kernels::Portable, &kPortableTile}};
#ifdef ORVANTIS_X86_VECTOR_UNITS
  if (cpuSupports(Kernels::Avx2)) forms.push_back({"Avx2", Kernels::Avx2, &kAvx2Kernels.tile});
  if (cpuSupports(Kernels::Avx512))
    forms.push_back({"Avx512", Kernels::Avx512, &kAvx512Kernels.tile});
#endif
  return forms;
}

// Row i counted for binade e + step (i % 3): with step 0 every tile has one binade, else the rows
// of a block have three.
void expectTileUnitsMatchTheEnergies(int e, int step = 0) {
  const int n = N;
  std::vector<double> scale(n + kLanePad, 1.0);
  for (int i = 0; i < n; i++) scale[i] = unitScale(e + step * (i % 3));
  std::vector<StretchUnits> expected(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      if (j == i) continue;
      double r2 = 0.;
      for (int k = 0; k < 3; k++) r2 += (r[i][k] - r[j][k]) * (r[i][k] - r[j][k]);
      const double quot = sigma / std::sqrt(r2);
      countUnit(pairEnergy(std::pow(quot, 12.), std::pow(quot, 6.)), scale[i], expected[i]);
    }
  std::vector<double> x(n + kLanePad), y(n + kLanePad), z(n + kLanePad);
  for (int i = 0; i < n; i++) {
    x[i] = r[i][0];
    y[i] = r[i][1];
    z[i] = r[i][2];
  }
  for (const TileForm& form : tileForms()) {
    SCOPED_TRACE(std::string(form.name) + ", binade " + std::to_string(e) + ", step " +
                 std::to_string(step));
    std::vector<double> ax(n + kLanePad), ay(n + kLanePad), az(n + kLanePad);
    std::vector<double> sum(n + kLanePad), size(n + kLanePad), widest(n + kLanePad);
    const TileJob job{{x.data(), y.data(), z.data(), n}, ax.data(), ay.data(), az.data(),
                      scale.data(), sum.data(), size.data(), widest.data()};
    TileOutput out;
    const int blocks = (n + kTile - 1) / kTile;
    for (int P = 0; P < blocks; P++)
      for (int Q = P; Q < blocks; Q++) {
        form.tile->evaluate(job, P, Q, out);
        form.tile->fold(job, P, Q, out);
      }
    int reported = 0, qualifying = 0;
    for (int i = 0; i < n; i++) {
      // Rows whose units add up to 2^51 or more are never taken from their units.
      if (!(expected[i].size < 0x1p51)) continue;
      qualifying++;
      const bool same = sameBits(sum[i], expected[i].sum) &&
                        sameBits(size[i], expected[i].size) &&
                        (widest[i] < 0.5) == (expected[i].widest < 0.5) &&
                        widest[i] >= expected[i].widest;
      if (!same && reported++ < 5)
        ADD_FAILURE() << "row " << i << ": units " << hex(sum[i]) << ", " << hex(size[i])
                      << ", widest " << widest[i] << "; expected " << hex(expected[i].sum)
                      << ", " << hex(expected[i].size) << ", widest " << expected[i].widest;
    }
    EXPECT_GT(qualifying, n / 4);
    // A row counted alone, as the join counts a row whose guess was wrong, gives the same.
    for (int i = 0, rowsReported = 0; i < n; i++) {
      if (!(expected[i].size < 0x1p51)) continue;
      StretchUnits row;
      form.tile->rowUnits(job.pos, i, scale[i], row);
      const bool same = sameBits(row.sum, expected[i].sum) &&
                        sameBits(row.size, expected[i].size) &&
                        (row.widest < 0.5) == (expected[i].widest < 0.5) &&
                        row.widest >= expected[i].widest;
      if (!same && rowsReported++ < 5)
        ADD_FAILURE() << "row " << i << " alone: units " << hex(row.sum) << ", " << hex(row.size)
                      << ", widest " << row.widest << "; expected " << hex(expected[i].sum)
                      << ", " << hex(expected[i].size) << ", widest " << expected[i].widest;
    }
  }
}

TEST(TileUnits, EqualTheUnitsOfTheReferenceEnergies) {
  for (int e : {6, 8, 14, 40})
    for (int step : {0, 3}) {
      placeOnLattice({"DenseLiquid300", 300, 1.05, 0.25}, 5);
      expectTileUnitsMatchTheEnergies(e, step);
      scatterParticles(257, 6);
      expectTileUnitsMatchTheEnergies(e, step);
    }
}

// Whether x^-4 lies within 1/64 of a last place of a midpoint between two doubles (long double
// has eleven bits more), where the fast powers leave it to pow.
bool fourthNearMidpoint(double x) {
  const long double exact = std::pow(static_cast<long double>(x), -4.0L);
  const double rounded = static_cast<double>(exact);
  const long double place = std::nextafter(rounded, 1e300) - rounded;
  const long double off = std::fabs((exact - rounded) / place);
  return std::fabs(off - 0.5L) < 1.0L / 64;
}

// Particle 0 at the origin and n - 1 particles 3 to 6 from it, each at a squared distance x where
// one last place of x^-7 either way changes the force factor 24 (2 x^-7 - x^-4), and for every
// second one x^-4 also near a midpoint: the factors of row 0 show any x^-7 that is not pow's to
// the last place, which the sums of forces would mostly round away, since such a pair's term is
// tiny beside those of closer pairs.
void placeWhereTheLastPlaceOfX7Counts(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal;
  N = n;
  L = 20;
  for (int k = 0; k < 3; k++) r[0][k] = 0.0;
  for (int i = 1; i < n;) {
    double d[3] = {normal(gen), normal(gen), normal(gen)};
    const double scale = (3 + 3 * unit(gen)) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; k++) r[i][k] = scale * d[k];
    const double x = (r[i][0] * r[i][0] + r[i][1] * r[i][1]) + r[i][2] * r[i][2];
    const double p7 = std::pow(x, -7.), p4 = std::pow(x, -4.), f = forceFactor(p7, p4);
    const double below = std::nextafter(p7, 0.0), above = std::nextafter(p7, 1.0);
    if ((forceFactor(below, p4) != f || forceFactor(above, p4) != f) &&
        (i % 2 == 0 || fourthNearMidpoint(x)))
      i++;
  }
}

TEST(TileFactors, EqualTheReferenceFactorsWhereTheLastPlaceOfX7Counts) {
  const int n = 2 * kTile;
  placeWhereTheLastPlaceOfX7Counts(n, 11);
  std::vector<double> x(n + kLanePad), y(n + kLanePad), z(n + kLanePad);
  for (int i = 0; i < n; i++) {
    x[i] = r[i][0];
    y[i] = r[i][1];
    z[i] = r[i][2];
  }
  std::vector<double> ax(n + kLanePad), ay(n + kLanePad), az(n + kLanePad);
  const TileJob job{{x.data(), y.data(), z.data(), n}, ax.data(), ay.data(), az.data(),
                    nullptr, nullptr, nullptr, nullptr};
  for (const TileForm& form : tileForms()) {
    SCOPED_TRACE(form.name);
    TileOutput out;
    for (int Q = 0; Q < 2; Q++) {
      form.tile->evaluate(job, 0, Q, out);
      for (int j = Q == 0 ? 1 : 0; j < kTile; j++) {
        const double r2 = squaredDistance(job.pos, 0, Q * kTile + j);
        EXPECT_PRED2(sameBits, forceFactor(std::pow(r2, -7.), std::pow(r2, -4.)), out.F[0][j])
            << "pair (0, " << Q * kTile + j << ")";
      }
    }
  }
}

TEST(FastKernels, LeaveAccelerationsUntouchedWithoutParticles) {
  N = 0;
  expectFastFormsMatch({{}, referencePotential()});
}

// Coincident particles: infinite powers, so NaN accelerations for both and a NaN potential; the
// fast forms must give the very same bits.
TEST(FastKernels, MatchReferenceOnCoincidentParticles) {
  scatterParticles(13, 7);
  for (int k = 0; k < 3; k++) r[9][k] = r[2][k];
  Expected expected = referenceResults();
  ASSERT_FALSE(std::isfinite(expected.a[3 * 2]));
  ASSERT_FALSE(std::isfinite(expected.a[3 * 9]));
  ASSERT_FALSE(std::isfinite(expected.Pot));
  expectFastFormsMatch(expected);
}

// The time loop's use of the pool: accelerations, then a potential request, with new positions
// every step and at most depth requests pending (each of depths in turn). The collected values come back in request
// order and equal the reference potential of the positions at each request.
void expectPipelineMatches(const std::vector<Kernels>& forms, int n, int steps,
                           std::initializer_list<int> depths) {
  std::vector<std::vector<double>> positions;
  std::vector<Expected> expected;
  for (int s = 0; s < steps; s++) {
    scatterParticles(n, 50 + s);
    positions.emplace_back(&r[0][0], &r[n][0]);
    expected.push_back(referenceResults());
  }
  for (Kernels form : forms)
    for (int threads : kThreadCounts)
      for (int depth : depths) {
        SCOPED_TRACE(formName(form) + ", threads " + std::to_string(threads) + ", depth " +
                     std::to_string(depth));
        selectKernels(form);
        limitKernelThreads(threads);
        int collected = 0;
        auto collect = [&] {
          expectSameBits(expected[collected].Pot, collectPotential());
          collected++;
        };
        for (int s = 0; s < steps; s++) {
          std::copy(positions[s].begin(), positions[s].end(), &r[0][0]);
          fillAccelerations(kUntouched);
          computeAccelerations();
          expectAccelerations(expected[s].a);
          if (pendingPotentials() == depth) collect();
          requestPotential();
          ASSERT_EQ(pendingPotentials(), s + 1 - collected);
        }
        while (pendingPotentials() > 0) collect();
        EXPECT_EQ(collected, steps);
      }
}

TEST(PotentialRequests, ReturnReferenceValuesInOrderForEveryForm) {
  std::vector<Kernels> forms = fastForms();
  forms.push_back(Kernels::Reference);
  expectPipelineMatches(forms, 100, kPotentialLag + 3, {1, 2, kPotentialLag});
}

TEST(PotentialRequests, ReturnReferenceValuesInOrderForAFullBox) {
  expectPipelineMatches(fastForms(), 2160, kPotentialLag + 2, {kPotentialLag});
}

// The engine's interface refuses calls out of order instead of answering them wrongly. The pool's
// threads may hold its lock when a death test forks, so each death test runs in a fresh process.
class PreconditionsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PreconditionsDeathTest, CollectWithoutRequestStops) {
  scatterParticles(13, 3);
  EXPECT_DEATH(collectPotential(), "collectPotential without a pending request");
}

TEST_F(PreconditionsDeathTest, RequestWhenDueStops) {
  scatterParticles(13, 3);
  for (int k = 0; k < kPotentialLag; k++) requestPotential();
  ASSERT_TRUE(potentialDue());
  EXPECT_DEATH(requestPotential(), "requestPotential with kPotentialLag requests pending");
  while (pendingPotentials() > 0) collectPotential();
}

TEST_F(PreconditionsDeathTest, PotentialOrAnotherFormWhilePendingStops) {
  scatterParticles(13, 3);
  requestPotential();
  EXPECT_DEATH(Potential(), "Potential while potentials are pending");
  EXPECT_DEATH(selectKernels(Kernels::Reference), "selectKernels while potentials are pending");
  collectPotential();
}

// Due exactly when kPotentialLag requests are pending, in every form.
TEST(PotentialRequests, AreDueAtTheLag) {
  scatterParticles(13, 3);
  std::vector<Kernels> forms = fastForms();
  forms.push_back(Kernels::Reference);
  for (Kernels form : forms) {
    SCOPED_TRACE(formName(form));
    selectKernels(form);
    for (int k = 0; k < kPotentialLag; k++) {
      EXPECT_FALSE(potentialDue());
      requestPotential();
    }
    EXPECT_TRUE(potentialDue());
    collectPotential();
    EXPECT_FALSE(potentialDue());
    while (pendingPotentials() > 0) collectPotential();
  }
}

}  // namespace
