// The potential energy of positions other than those of the last force pass: after
// computeAccelerations the positions move (one particle by a little, all of them, one by a last
// place, or the particle count shrinks), and Potential(), or requestPotential() and
// collectPotential(), must give the reference potential of the positions as they are now, in
// every fast form, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lennard_jones.h"
#include "kernel_forms.h"
#include "pair_engine.h"
#include "particles.h"

using orvantis::engine::Kernels;
using orvantis::engine::collectPotential;
using orvantis::engine::requestPotential;
using orvantis::engine::selectKernels;

namespace {

using forms::fastForms;
using forms::formName;
using forms::hex;
using forms::sameBits;

void expectSameBits(double expected, double got) {
  EXPECT_TRUE(sameBits(expected, got)) << hex(got) << ", expected " << hex(expected);
}

// 150 particles on a simple cubic lattice of spacing 1.1, each moved by up to 0.2: a liquid in
// which every pair counts and a change of one position changes the potential's last bits.
void placeLiquid() {
  std::mt19937_64 gen(2024);
  std::uniform_real_distribution<double> shift(-0.2, 0.2);
  N = 150;
  L = 6 * 1.1;
  for (int i = 0; i < N; i++) {
    const int cell[3] = {i % 6, i / 6 % 6, i / 36};
    for (int k = 0; k < 3; k++) r[i][k] = (cell[k] + 0.5) * 1.1 + shift(gen);
  }
}

// Two particles 1.1 apart on the x axis: so few terms that a last place of one position shows in
// the potential.
void placePair() {
  N = 2;
  L = 3;
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 3; k++) r[i][k] = 1.0;
  r[1][0] = 2.1;
}

// Where the particles are at the force pass, and how they change before the potential's
// request.
struct Move {
  const char* name;
  void (*place)();
  void (*apply)();
};

void PrintTo(const Move& m, std::ostream* os) { *os << m.name; }

const Move kMoves[] = {
    {"OneParticleByAHundredth", placeLiquid, [] { r[17][1] += 0.01; }},
    {"LastParticleDropped", placeLiquid, [] { N = N - 1; }},
    {"EveryParticleShifted", placeLiquid, [] {
       for (int i = 0; i < N; i++) r[i][0] += 0.3;  // the differences change in their last bits
     }},
    {"OneCoordinateByALastPlace", placePair, [] { r[1][0] = std::nextafter(r[1][0], 1e300); }},
};

// The reference potential before and after the move; the move must change it, or the test
// could not tell the two positions apart.
struct Potentials {
  double before, after;
};

Potentials referencePotentials(const Move& move) {
  move.place();
  const double before = referencePotential();
  move.apply();
  const double after = referencePotential();
  return {before, after};
}

class MovedPositions : public ::testing::TestWithParam<Move> {};

TEST_P(MovedPositions, PotentialIsThatOfTheCurrentPositions) {
  const Potentials expected = referencePotentials(GetParam());
  ASSERT_FALSE(sameBits(expected.before, expected.after)) << "the move leaves the potential";
  for (Kernels form : fastForms()) {
    SCOPED_TRACE(formName(form));
    selectKernels(form);
    GetParam().place();
    computeAccelerations();
    GetParam().apply();
    expectSameBits(expected.after, Potential());
  }
}

TEST_P(MovedPositions, RequestedPotentialIsThatOfThePositionsAtTheRequest) {
  const Potentials expected = referencePotentials(GetParam());
  ASSERT_FALSE(sameBits(expected.before, expected.after)) << "the move leaves the potential";
  for (Kernels form : fastForms()) {
    SCOPED_TRACE(formName(form));
    selectKernels(form);
    GetParam().place();
    computeAccelerations();
    requestPotential();  // at the positions of the force pass
    GetParam().apply();
    requestPotential();  // at the moved ones, which no force pass has seen
    expectSameBits(expected.before, collectPotential());
    expectSameBits(expected.after, collectPotential());
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedPositions, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<Move>& info) {
                           return std::string(info.param.name);
                         });

// Moved and put back to the very same bits: the energies of the force pass serve again.
TEST(MovedPositions, PositionsPutBackGiveTheirOwnPotential) {
  placeLiquid();
  const double expected = referencePotential();
  for (Kernels form : fastForms()) {
    SCOPED_TRACE(formName(form));
    selectKernels(form);
    placeLiquid();
    computeAccelerations();
    const double kept = r[40][0];
    r[40][0] += 0.05;
    r[40][0] = kept;
    expectSameBits(expected, Potential());
  }
}

}  // namespace
