// The pair engine's fast forms in the periodic box against its reference loops, bit for bit: the
// accelerations, the virial and the pair sum of the potential, for every form this CPU runs and
// one, four and all threads of the pool, on a dense and a dilute box of 2160 atoms and on small
// boxes whose pairs sit at the faces, at exactly the cut-off and just beyond it, or hold a NaN;
// then whole periodic steps in a row, and requests of the walled and the periodic potential after
// passes made in the other box.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "box.h"
#include "dynamics.h"
#include "kernel_forms.h"
#include "pair_engine.h"
#include "particles.h"
#include "periodic.h"

using orvantis::engine::Kernels;
using orvantis::engine::collectPotential;
using orvantis::engine::cpuSupports;
using orvantis::engine::limitKernelThreads;
using orvantis::engine::pairVirial;
using orvantis::engine::pendingPotentials;
using orvantis::engine::potentialDue;
using orvantis::engine::requestPotential;
using orvantis::engine::selectKernels;

namespace {

const int kThreadCounts[] = {1, 4, 0};  // 0: every thread of the pool
const double kUntouched = -7.25e77;     // fills rows that the engine must not write

using forms::formName;
using forms::hex;
using forms::sameBits;

void expectSameBits(double expected, double got) {
  EXPECT_TRUE(sameBits(expected, got)) << hex(got) << ", expected " << hex(expected);
}

std::vector<double> rowsOf(const double (&rows)[MAXPART][3], int n) {
  return std::vector<double>(&rows[0][0], &rows[n][0]);
}

// Rows 0 .. N-1 of a equal `expected` bit for bit, and the rows from N on hold kUntouched.
void expectAccelerations(const std::vector<double>& expected) {
  int wrong = 0;
  for (int i = 0; i < N && wrong < 5; i++)
    for (int k = 0; k < 3; k++)
      if (!sameBits(expected[3 * i + k], a[i][k])) {
        ADD_FAILURE() << "a[" << i << "][" << k << "] = " << hex(a[i][k]) << ", expected "
                      << hex(expected[3 * i + k]);
        wrong++;
      }
  for (int i = N; i < N + 8 && i < MAXPART; i++)
    for (int k = 0; k < 3; k++) ASSERT_TRUE(sameBits(a[i][k], kUntouched)) << "row " << i;
}

void fillAccelerations(double value) {
  for (auto& row : a)
    for (double& c : row) c = value;
}

// n atoms on a simple cubic lattice filling the box of density rho, each moved by up to
// `jitter` of the spacing in every direction.
void placeLattice(int n, double rho, double jitter, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> shift(-jitter, jitter);
  N = n;
  L = std::cbrt(n / rho);
  const int side = static_cast<int>(std::ceil(std::cbrt(n)));
  const double spacing = L / side;
  for (int i = 0; i < n; i++) {
    const int cell[3] = {i % side, i / side % side, i / (side * side)};
    for (int k = 0; k < 3; k++) r[i][k] = (cell[k] + 0.5 + shift(gen)) * spacing;
  }
}

// n atoms anywhere in a box of edge `edge`: pairs at any distance, some very close.
void placeAnywhere(int n, double edge, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> at(0.0, edge);
  N = n;
  L = edge;
  for (int i = 0; i < n; i++)
    for (double& c : r[i]) c = at(gen);
}

// Two blocks of a tile's 64 atoms, each in a cube of side 2 at opposite corners of a box of edge
// 16, whose pairs all lie beyond the cut-off 8 (every separation at least 5 along each axis by
// nearest image), and a last atom exactly half the edge from the first along x.
void placeBlocksApart() {
  std::mt19937_64 gen(13);
  std::uniform_real_distribution<double> at(0.0, 2.0);
  constexpr int kBlock = 64;  // the atoms of a tile's side
  N = 2 * kBlock + 1;
  L = 16.0;
  for (int i = 0; i < 2 * kBlock; i++)
    for (double& c : r[i]) c = (i < kBlock ? 0.5 : 9.5) + at(gen);
  r[0][0] = r[0][1] = r[0][2] = 1.0;
  r[N - 1][0] = 9.0;
  r[N - 1][1] = r[N - 1][2] = 1.0;
}

// Atoms at the given positions in a box of edge `edge`.
void placeAt(double edge, const std::vector<std::vector<double>>& positions) {
  N = static_cast<int>(positions.size());
  L = edge;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) r[i][k] = positions[i][k];
}

struct Box {
  const char* name;
  void (*place)();
};

const Box kBoxes[] = {
    {"DenseLattice2160", [] { placeLattice(2160, 0.8, 0.1, 7); }},
    {"DiluteLattice2160", [] { placeLattice(2160, 0.01, 0.3, 8); }},
    {"Anywhere130", [] { placeAnywhere(130, 6.0, 9); }},
    {"Anywhere67", [] { placeAnywhere(67, 4.5, 10); }},
    {"BlocksApartAndAPairAtHalfTheEdge", placeBlocksApart},
    // A cluster in a corner of a large box: every pair within the cut-off, so whole rows of
    // tiles have no pair beyond it.
    {"ClusterInACorner150",
     [] {
       placeAnywhere(150, 2.5, 12);
       L = 12.0;
     }},
    // The image of the second atom is 0.5 away across the face x = 0.
    {"PairAcrossFace", [] { placeAt(10.0, {{0.2, 5.0, 5.0}, {9.7, 5.0, 5.0}}); }},
    // Exactly half the edge apart along x, in both orders: rSqd == rc^2, which counts.
    {"PairsAtHalfTheEdge",
     [] { placeAt(8.0, {{1.0, 1.0, 1.0}, {5.0, 2.5, 2.5}, {5.0, 1.0, 1.0}, {1.0, 2.5, 2.5}}); }},
    // Half the edge along x and 1e-7 along y: rSqd rounds just above rc^2, beyond the cut-off.
    {"PairJustBeyond", [] { placeAt(8.0, {{1.0, 1.0, 1.0}, {5.0, 1.0000001, 1.0}}); }},
    {"LoneAtom", [] { placeAt(3.0, {{1.0, 2.0, 0.5}}); }},
    {"NoAtoms", [] { placeAt(3.0, {}); }},
    // A NaN coordinate spreads to every sum it enters, as in the reference loops.
    {"NanPosition",
     [] {
       placeLattice(100, 0.5, 0.2, 11);
       r[17][1] = std::nan("");
     }},
};

struct Reference {
  std::vector<double> a;
  double W, pot;
};

Reference referenceOfState() {
  const double W = referencePeriodicAccelerations();
  return {rowsOf(a, N), W, referencePeriodicPotential()};
}

// The fast form at every thread count in the periodic box: computeAccelerations gives the
// reference accelerations and virial, and the potential that of the reference.
void expectFormMatches(Kernels form, const Reference& expected) {
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(formName(form) + ", threads " + std::to_string(threads));
    selectKernels(form);
    limitKernelThreads(threads);
    fillAccelerations(kUntouched);
    computeAccelerations();
    expectSameBits(expected.W, pairVirial());
    expectAccelerations(expected.a);
    expectSameBits(expected.pot, Potential());
  }
}

class PeriodicForms : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    if (!cpuSupports(GetParam()))
      GTEST_SKIP() << "this CPU lacks the instruction set of the form " << formName(GetParam());
    boundary = Boundary::Periodic;
  }
};

TEST_P(PeriodicForms, MatchReferenceBitwiseInEveryBox) {
  for (const Box& box : kBoxes) {
    SCOPED_TRACE(box.name);
    box.place();
    expectFormMatches(GetParam(), referenceOfState());
  }
}

// A run sets its box once; still, the positions of a pass before, or a pass made in the other
// box, must not give the potential.
TEST_P(PeriodicForms, PotentialIsThatOfTheBox) {
  placeLattice(300, 0.7, 0.2, 12);
  const double walled = referencePotential(), periodic = referencePeriodicPotential();
  selectKernels(GetParam());
  boundary = Boundary::Walls;
  computeAccelerations();
  boundary = Boundary::Periodic;
  expectSameBits(periodic, Potential());
  computeAccelerations();
  boundary = Boundary::Walls;
  expectSameBits(walled, Potential());
  boundary = Boundary::Periodic;
  expectSameBits(periodic, Potential());
}

// The state of a periodic run after each step: positions, velocities, accelerations, and the
// step's pressure and pair sum of the potential.
struct RunState {
  std::vector<std::vector<double>> r, v, a;
  std::vector<double> pressure, pot;
};

// steps periodic steps of the dense lattice with random velocities, in the form on at most
// `threads` threads, its potential requested every step and collected kPotentialLag steps later.
// The lattice is moved along x so that a plane of atoms straddles the face x = 0, and the atoms
// nearest to it cross it during the run.
RunState periodicRun(Kernels form, int threads, int steps) {
  placeLattice(2160, 0.8, 0.1, 13);
  const double shift = L - 0.5 * (L / 13);  // 13 lattice planes along each axis
  for (int i = 0; i < N; i++) {
    const double x = r[i][0] + shift;
    r[i][0] = x >= L ? x - L : x;
  }
  std::mt19937_64 gen(14);
  std::normal_distribution<double> speed(0.0, 1.0);
  for (int i = 0; i < N; i++)
    for (double& c : v[i]) c = speed(gen);
  selectKernels(form);
  limitKernelThreads(threads);
  RunState run;
  computeAccelerations();
  for (int s = 0; s < steps; s++) {
    run.pressure.push_back(VelocityVerlet(0.002, s + 1, nullptr));
    run.r.push_back(rowsOf(r, N));
    run.v.push_back(rowsOf(v, N));
    run.a.push_back(rowsOf(a, N));
    if (potentialDue()) run.pot.push_back(collectPotential());
    requestPotential();
  }
  while (pendingPotentials() > 0) run.pot.push_back(collectPotential());
  return run;
}

// The coordinates that jump by more than half the edge from one step to the next: a crossing of
// a face, wrapped.
int faceCrossings(const RunState& run) {
  int crossings = 0;
  for (std::size_t s = 1; s < run.r.size(); s++)
    for (std::size_t k = 0; k < run.r[s].size(); k++)
      crossings += std::fabs(run.r[s][k] - run.r[s - 1][k]) > 0.5 * L;
  return crossings;
}

void expectSameRows(const std::vector<double>& expected, const std::vector<double>& got,
                    const char* what) {
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < expected.size(); i++)
    ASSERT_TRUE(sameBits(expected[i], got[i]))
        << what << "[" << i / 3 << "][" << i % 3 << "] = " << hex(got[i]) << ", expected "
        << hex(expected[i]);
}

TEST_P(PeriodicForms, StepLikeTheReferenceForTwentySteps) {
  const int steps = 20;
  const RunState expected = periodicRun(Kernels::Reference, 0, steps);
  EXPECT_GT(faceCrossings(expected), 0);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(formName(GetParam()) + ", threads " + std::to_string(threads));
    const RunState got = periodicRun(GetParam(), threads, steps);
    for (int s = 0; s < steps; s++) {
      SCOPED_TRACE("step " + std::to_string(s + 1));
      expectSameBits(expected.pressure[s], got.pressure[s]);
      expectSameBits(expected.pot[s], got.pot[s]);
      expectSameRows(expected.r[s], got.r[s], "r");
      expectSameRows(expected.v[s], got.v[s], "v");
      expectSameRows(expected.a[s], got.a[s], "a");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PeriodicForms,
                         ::testing::Values(Kernels::Portable, Kernels::Avx2, Kernels::Avx512),
                         [](const ::testing::TestParamInfo<Kernels>& info) {
                           return formName(info.param);
                         });

}  // namespace
