// The fast pair loops on the arguments of their rare paths, with the C library's pow: tiny
// configurations of a pair, or of one particle amid the pairs of a whole table, on which every
// fast form must give the reference accelerations, potential, force factors, energies and
// units bit for bit. The tables (rare_path_tables.h) hold what random configurations almost
// never meet: far pairs whose x^-7 lies just outside a narrower rough bracket, pairs where pow
// rounds both powers the other way, quotients whose sixth power pow rounds the other way (at
// exact and near midpoints), far pairs where the last place of x^-7 decides the factor, and the
// bounded energies farthest from their energies, with the binades where that distance decides
// a unit.
#include <gtest/gtest.h>

#include <string>

#include "exact_rounding.h"
#include "rare_path_checks.h"

using orvantis::engine::binadeOf;
using orvantis::engine::Kernels;

namespace {

using rare::FormTest;

template <class Table>
constexpr int countOf(const Table& table) {
  return static_cast<int>(sizeof table / sizeof table[0]);
}

// Each pair of the table alone, then all of them around one particle.
template <class Table>
void expectTableMatchesReference(Kernels form, const Table& table) {
  for (int i = 0; i < countOf(table); i++) {
    SCOPED_TRACE("entry " + std::to_string(i));
    rare::placePair(table[i]);
    rare::expectConfigurationMatchesReference(form);
  }
  SCOPED_TRACE("every entry around particle 0");
  rare::placeAround(table, countOf(table));
  rare::expectConfigurationMatchesReference(form);
}

class RarePaths : public FormTest {};

TEST_P(RarePaths, FarPairsJustOutsideANarrowerRoughBracket) {
  expectTableMatchesReference(form(), kOutsideNarrowedRoughBracket);
}

// The table holds pairs where this pow rounds both powers to the other side of their midpoints;
// only then does it test what it is meant to.
TEST_P(RarePaths, PairsWherePowRoundsBothPowersTheOtherWay) {
  for (const PairOffset& o : kBothPowersMisrounded) {
    const double x = (o.dx * o.dx + o.dy * o.dy) + o.dz * o.dz;
    ASSERT_NE(pow(x, -7.), roundingOf(widePower(x, -7)).nearest) << "search the tables again";
    ASSERT_NE(pow(x, -4.), roundingOf(widePower(x, -4)).nearest) << "search the tables again";
  }
  expectTableMatchesReference(form(), kBothPowersMisrounded);
}

TEST_P(RarePaths, QuotientsWhoseSixthPowerPowRoundsTheOtherWay) {
  for (const PairOffset& o : kSixthPowerMisrounded) {
    const double q = sigma / std::sqrt((o.dx * o.dx + o.dy * o.dy) + o.dz * o.dz);
    ASSERT_NE(pow(q, 6.), roundingOf(widePower(q, 6)).nearest) << "search the tables again";
  }
  expectTableMatchesReference(form(), kSixthPowerMisrounded);
}

TEST_P(RarePaths, FarPairsWhereTheLastPlaceOfTheSeventhPowerDecides) {
  expectTableMatchesReference(form(), kFarPairsWhereTheSeventhDecides);
}

// The units of each pair's energy for its binade, and the potential of four particles whose
// rows holding that energy start in that binade.
TEST_P(RarePaths, BoundedEnergiesFarthestFromTheirEnergies) {
  for (const BinadePair& b : kBoundedEnergiesFarthestOff) {
    SCOPED_TRACE("binade " + std::to_string(b.binade));
    rare::placePair(b.at);
    rare::expectPairUnitsMatchReference(form(), b.binade);
    rare::placePairAfterASumOfBinade(b.at, b.binade);
    ASSERT_EQ(binadeOf(rare::sumOfFirstRows(2)), b.binade);
    rare::expectEngineMatchesReference(form());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, RarePaths, ::testing::ValuesIn(rare::kFastForms),
                         rare::formParamName);

}  // namespace
