// The periodic box: the nearest image at the faces and at half the edge, the forces, energy and
// virial of its reference pair loops, the long-range corrections against their integrals, and
// the periodic step: wrapping, energy conservation and the ideal-gas limit of its pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "box.h"
#include "dynamics.h"
#include "initial.h"
#include "lennard_jones.h"
#include "pair_engine.h"
#include "particle_rows.h"
#include "particles.h"
#include "periodic.h"

namespace {

const double pi = 3.14159265358979323846;

// u(d) = 4 (d^-12 - d^-6) and f(d) = 24 (2 d^-14 - d^-8) of the full potential, by hand.
double u(double d) { return 4 * (std::pow(d, -12) - std::pow(d, -6)); }
double f(double d) { return 24 * (2 * std::pow(d, -14) - std::pow(d, -8)); }

// --- The nearest image ------------------------------------------------------------------------

// Two atoms in the box of edge 10 (rc = 5) and the separation rij = r0 - r1 of the nearest image
// of atom 1 seen from atom 0, or no interaction at all. Every separation below is exact.
struct ImageCase {
  const char* name;
  Vec r0, r1;
  bool counted;
  Vec rij;
};

class NearestImage : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    const ImageCase& c = GetParam();
    N = 2;
    L = 10;
    place(0, c.r0);
    place(1, c.r1);
  }
};

TEST_P(NearestImage, ForceVirialAndEnergyOfTheImageWithinHalfTheEdge) {
  const ImageCase& c = GetParam();
  double W = referencePeriodicAccelerations();
  double U = referencePeriodicPotential();
  if (!c.counted) {
    expectRow(a[0], {0, 0, 0});
    expectRow(a[1], {0, 0, 0});
    EXPECT_EQ(W, 0.0);
    EXPECT_EQ(U, 0.0);
    return;
  }
  double rSqd = c.rij.x * c.rij.x + c.rij.y * c.rij.y + c.rij.z * c.rij.z;
  double d = std::sqrt(rSqd);
  double tolerance = 1e-13 * std::fabs(f(d));
  EXPECT_NEAR(a[0][0], c.rij.x * f(d), tolerance);
  EXPECT_NEAR(a[0][1], c.rij.y * f(d), tolerance);
  EXPECT_NEAR(a[0][2], c.rij.z * f(d), tolerance);
  expectRow(a[1], {-a[0][0], -a[0][1], -a[0][2]});
  // The virial rij . f_ij of the one pair, from the force on atom 0 by hand.
  double byHand = c.rij.x * a[0][0] + c.rij.y * a[0][1] + c.rij.z * a[0][2];
  EXPECT_NEAR(W, byHand, 1e-13 * std::fabs(byHand));
  EXPECT_NEAR(U, u(d), 1e-14 * std::max(1.0, std::fabs(u(d))));  // each pair counted once
}

INSTANTIATE_TEST_SUITE_P(
    Box, NearestImage,
    ::testing::Values(
        ImageCase{"Inside", {4, 5, 5}, {5, 5, 5}, true, {-1, 0, 0}},
        ImageCase{"AcrossTheLowXFace", {0.5, 5, 5}, {9.5, 5, 5}, true, {1, 0, 0}},
        ImageCase{"AcrossTheHighYFace", {5, 9.75, 5}, {5, 0.25, 5}, true, {0, -0.5, 0}},
        ImageCase{"AcrossTheZFaceAtTwo", {5, 5, 1}, {5, 5, 9}, true, {0, 0, 2}},
        ImageCase{"AcrossACorner", {0.5, 9.5, 0.25}, {9.5, 0.5, 9.75}, true, {1, -1, 0.5}},
        ImageCase{"ExactlyHalfTheEdgeCounts", {1, 5, 5}, {6, 5, 5}, true, {-5, 0, 0}},
        ImageCase{"HalfTheEdgeFromAbove", {8, 2, 2}, {3, 2, 2}, true, {5, 0, 0}},
        ImageCase{"HalfTheEdgeFromTheFace", {2, 0, 2}, {2, 5, 2}, true, {0, -5, 0}},
        ImageCase{"OffAxisJustWithin", {1, 1, 1}, {3.875, 3.875, 3.875}, true,
                  {-2.875, -2.875, -2.875}},
        ImageCase{"JustBeyondHalfTheEdge", {1, 5, 5}, {6, 5.125, 5}, false, {}},
        ImageCase{"OffAxisJustBeyond", {1, 1, 1}, {3.9375, 3.9375, 3.9375}, false, {}},
        ImageCase{"FarthestImageIsTheBodyCentre", {0, 0, 0}, {5, 5, 5}, false, {}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// Atom 1 slightly beyond a face of the box still meets atom 0 through the nearest image: the
// image rule takes any separation of (-1.5 L, 1.5 L).
TEST(NearestImageRule, ShiftsByOneEdgeAndKeepsHalfTheEdge) {
  const double L = 10, halfL = 5;
  struct {
    double dx, image;
  } cases[] = {{5, 5},        {-5, -5},  {5.5, -4.5}, {-5.5, 4.5}, {9.75, -0.25},
               {-9.75, 0.25}, {0.25, 0.25}, {12, 2},  {-12, -2}};
  for (auto c : cases) EXPECT_EQ(nearestImage(c.dx, L, halfL), c.image) << c.dx;
}

// The shift by L is exact: the separation of two coordinates across a face is their difference
// minus L, rounded once.
TEST(NearestImageRule, TheShiftAddsNoRounding) {
  std::mt19937_64 rng(7);
  const double L = 13.7, halfL = 0.5 * L;
  std::uniform_real_distribution<double> coordinate(0.0, L);
  for (int trial = 0; trial < 10000; trial++) {
    double x0 = coordinate(rng), x1 = coordinate(rng);
    double dx = x0 - x1, image = nearestImage(dx, L, halfL);
    EXPECT_LE(std::fabs(image), halfL);
    if (image != dx) {
      long double exact = (long double)dx - (dx > 0 ? L : -L);
      EXPECT_EQ((long double)image, exact);
    }
  }
}

TEST(PeriodicPairs, NoAtomsLeaveAUntouchedAndOneAtomFeelsNoForce) {
  L = 10;
  for (int count : {0, -1}) {
    N = count;
    a[0][0] = 7;
    EXPECT_EQ(referencePeriodicAccelerations(), 0.0);
    EXPECT_EQ(a[0][0], 7);
    EXPECT_EQ(referencePeriodicPotential(), 0.0);
  }
  // One atom meets none of its own images: they are a whole edge away.
  N = 1;
  place(0, {0.5, 0.5, 0.5});
  place(1, {1, 0.5, 0.5});  // not a live atom
  EXPECT_EQ(referencePeriodicAccelerations(), 0.0);
  expectRow(a[0], {0, 0, 0});
  EXPECT_EQ(referencePeriodicPotential(), 0.0);
}

// --- A small random periodic fluid ---------------------------------------------------------------

// 40 atoms at the density 0.6 (L = 4.05, rc = 2.03), no two closer than 0.85 and no pair within
// 0.01 of the cut-off, so that a small displacement changes no pair's side of the cut.
class RandomFluid : public ::testing::Test {
 protected:
  void SetUp() override {
    N = 40;
    L = std::cbrt(N / 0.6);
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> coordinate(0.0, L);
    int placed = 0;
    while (placed < N) {
      place(placed, {coordinate(rng), coordinate(rng), coordinate(rng)});
      bool fits = true;
      for (int j = 0; j < placed && fits; j++) {
        double d = imageDistance(placed, j);
        fits = d > 0.85 && std::fabs(d - 0.5 * L) > 0.01;
      }
      if (fits) placed++;
    }
  }

  // The nearest-image distance by rounding, independent of the loops under test.
  static double imageDistance(int i, int j) {
    double sum = 0;
    for (int k = 0; k < 3; k++) {
      double dx = r[i][k] - r[j][k];
      dx -= L * std::round(dx / L);
      sum += dx * dx;
    }
    return std::sqrt(sum);
  }
};

TEST_F(RandomFluid, ForcesAreAntisymmetricAndSumToZero) {
  referencePeriodicAccelerations();
  double total[3] = {0, 0, 0}, largest = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      total[k] += a[i][k];
      largest = std::max(largest, std::fabs(a[i][k]));
    }
  for (int k = 0; k < 3; k++) EXPECT_NEAR(total[k], 0.0, 1e-12 * largest);
  // Each pair alone: the two forces are equal and opposite, bit for bit.
  std::vector<Vec> all(N);
  for (int i = 0; i < N; i++) all[i] = {r[i][0], r[i][1], r[i][2]};
  N = 2;
  for (int i = 0; i < 40; i += 3)
    for (int j = i + 1; j < 40; j += 5) {
      place(0, all[i]);
      place(1, all[j]);
      referencePeriodicAccelerations();
      expectRow(a[1], {-a[0][0], -a[0][1], -a[0][2]});
    }
}

// The energy by the independent distance, each pair once within the cut-off.
TEST_F(RandomFluid, EnergyIsTheSumOverPairsWithinTheCutOff) {
  double byHand = 0;
  int within = 0;
  for (int i = 0; i < N; i++)
    for (int j = i + 1; j < N; j++) {
      double d = imageDistance(i, j);
      if (d <= 0.5 * L) {
        byHand += u(d);
        within++;
      }
    }
  EXPECT_GT(within, 100);
  EXPECT_LT(within, N * (N - 1) / 2);
  EXPECT_NEAR(referencePeriodicPotential(), byHand, 1e-12 * std::fabs(byHand));
}

// The force on an atom is minus the gradient of the energy: central differences of the energy in
// each component of several atoms, against the accelerations.
TEST_F(RandomFluid, ForceIsMinusTheGradientOfTheEnergy) {
  referencePeriodicAccelerations();
  std::vector<double> force(&a[0][0], &a[0][0] + 3 * N);
  const double h = 1e-5;
  for (int i : {0, 7, 19, 39})
    for (int k = 0; k < 3; k++) {
      double x = r[i][k];
      r[i][k] = x + h;
      double up = referencePeriodicPotential();
      r[i][k] = x - h;
      double down = referencePeriodicPotential();
      r[i][k] = x;
      double gradient = (up - down) / (2 * h);
      EXPECT_NEAR(-gradient, force[3 * i + k], 1e-6 * std::max(1.0, std::fabs(force[3 * i + k])))
          << "atom " << i << " component " << k;
    }
}

// --- The long-range corrections ------------------------------------------------------------------

// Int_rc^inf g(r) dr by Simpson's rule in t = 1 / r over (0, 1 / rc]: g(1/t) / t^2 dt.
template <class Integrand>
double integralBeyond(double rc, Integrand g) {
  const int n = 4000;
  const double b = 1 / rc, h = b / n;
  double sum = 0;  // the integrand vanishes at t = 0 (as t^2 and t^8)
  for (int k = 1; k <= n; k++) {
    double t = k * h;
    double w = (k == n) ? 1 : (k % 2 ? 4 : 2);
    sum += w * g(1 / t) / (t * t);
  }
  return sum * h / 3;
}

struct TailCase {
  double rho, rc;
};

class TailCorrection : public ::testing::TestWithParam<TailCase> {};

// g(r) = 1 beyond the cut-off: E_tail / N = (rho / 2) Int u 4 pi r^2 dr and
// P_tail = -(2 pi / 3) rho^2 Int r u'(r) r^2 dr, with r u' = -f(r) r^2.
TEST_P(TailCorrection, MeetsTheIntegralsOfTheUniformFluidBeyondTheCutOff) {
  const TailCase& c = GetParam();
  double energy = c.rho / 2 * integralBeyond(c.rc, [](double d) { return u(d) * 4 * pi * d * d; });
  double pressure = -2 * pi / 3 * c.rho * c.rho *
                    integralBeyond(c.rc, [](double d) { return -f(d) * d * d * d * d; });
  EXPECT_NEAR(tailEnergyPerAtom(c.rho, c.rc), energy, 1e-10 * std::fabs(energy));
  EXPECT_NEAR(tailPressure(c.rho, c.rc), pressure, 1e-10 * std::fabs(pressure));
  EXPECT_LT(tailEnergyPerAtom(c.rho, c.rc), 0);  // the attraction dominates beyond 1.2
  EXPECT_LT(tailPressure(c.rho, c.rc), 0);
}

INSTANTIATE_TEST_SUITE_P(States, TailCorrection,
                         ::testing::Values(TailCase{0.8, 2.5}, TailCase{0.8, 3.42},
                                           TailCase{0.05, 10.8}, TailCase{0.3, 1.3}));

// Three atoms in the box of edge 4 (rc = 2): atom 1 is 1.5 from atom 0 along x, atom 2 is 1.5
// from atom 0 through the face along y, and atoms 1 and 2 are 1.5 sqrt 2 > rc apart. The
// potential energy of the box is the two pairs within the cut-off plus the correction of every
// atom, N E_tail / N with rho = 3 / 64, each term written out here.
TEST(PeriodicEnergy, IsThePairsWithinTheCutOffPlusTheTailOfEveryAtom) {
  boundary = Boundary::Periodic;
  N = 3;
  L = 4;
  place(0, {1, 1, 1});
  place(1, {2.5, 1, 1});
  place(2, {1, 3.5, 1});
  const double rho = 3.0 / 64, rc = 2;
  const double tailPerAtom = 8 * pi / 3 * rho * (std::pow(rc, -9) / 3 - std::pow(rc, -3));
  EXPECT_NEAR(potentialEnergy(Potential()), 2 * u(1.5) + 3 * tailPerAtom, 1e-14);
}

// --- The periodic step ---------------------------------------------------------------------------

// One free atom in the box of edge 10 with dt = 0.5: it drifts by v dt and comes back into [0, L)
// through the face it left.
struct WrapCase {
  const char* name;
  Vec r0, v0, r1;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, TheDriftComesBackThroughTheOppositeFace) {
  const WrapCase& c = GetParam();
  boundary = Boundary::Periodic;
  N = 1;
  L = 10;
  place(0, c.r0);
  setVelocity(0, c.v0);
  VelocityVerlet(0.5, 1, nullptr);
  expectRow(r[0], c.r1);
  expectRow(v[0], c.v0);  // no wall reverses anything
}

INSTANTIATE_TEST_SUITE_P(
    Faces, Wrapping,
    ::testing::Values(
        WrapCase{"Inside", {5, 5, 5}, {1, -1, 0.5}, {5.5, 4.5, 5.25}},
        WrapCase{"ExactlyLIsZero", {9.5, 1, 1}, {1, 0, 0}, {0, 1, 1}},
        WrapCase{"BeyondTheHighFace", {1, 9.75, 1}, {0, 1, 0}, {1, 0.25, 1}},
        WrapCase{"BelowTheLowFace", {1, 1, 0.25}, {0, 0, -1}, {1, 1, 9.75}},
        WrapCase{"ExactlyZeroStays", {0.5, 1, 1}, {-1, 0, 0}, {0, 1, 1}},
        WrapCase{"TinyBelowZeroIsZeroNotL", {0, 1, 1}, {-1e-20, 0, 0}, {0, 1, 1}},
        WrapCase{"ThroughACorner", {9.75, 0.25, 9.5}, {1, -1, 2}, {0.25, 9.75, 0.5}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// Two atoms at rest, one edge apart through the face: the image at distance 1 pushes them apart
// by a dt^2 / 2 = 24 / 32 each, away from the face, and the step returns the virial pressure.
TEST(PeriodicStep, TwoAtomsPushedApartThroughTheFace) {
  boundary = Boundary::Periodic;
  N = 2;
  L = 10;
  place(0, {0.5, 5, 5});
  place(1, {9.5, 5, 5});
  setVelocity(0, {0, 0, 0});
  setVelocity(1, {0, 0, 0});
  referencePeriodicAccelerations();
  expectRow(a[0], {24, 0, 0});
  double P = VelocityVerlet(0.25, 1, nullptr);
  EXPECT_EQ(r[0][0], 1.25);
  EXPECT_EQ(r[1][0], 8.75);
  // Now 2.5 apart through the face: weak attraction, towards the face.
  EXPECT_NEAR(a[0][0], 2.5 * f(2.5), 1e-15);
  EXPECT_EQ(a[1][0], -a[0][0]);
  EXPECT_EQ(v[0][0], -v[1][0]);
  EXPECT_EQ(v[0][0], 3 + 0.5 * a[0][0] * 0.25);
  // rho kT + W / (3V) + P_tail by hand: T = m <v^2> / 3, W = 2.5 * 2.5 f(2.5).
  double V = 1000, rho = 2 / V, T = v[0][0] * v[0][0] / 3;
  double W = 2.5 * 2.5 * f(2.5);
  double P_tail = 16 * pi / 3 * rho * rho * (2.0 / 3 * std::pow(5, -9) - std::pow(5, -3));
  EXPECT_NEAR(P, rho * T + W / (3 * V) + P_tail, 1e-15);
  EXPECT_LT(P, rho * T + P_tail);  // the pair attracts
}

// The virial pressure of a very dilute gas is that of the ideal gas, rho kT: 125 atoms at
// rho = 1e-3 (10 apart on the lattice, rc = 25), started at kT = 2. The attraction of the pairs
// and the tail lower it by less than 1e-4 of rho kT.
TEST(PeriodicStep, VirialPressureOfAVeryDiluteGasIsRhoKT) {
  boundary = Boundary::Periodic;
  N = 125;
  L = std::cbrt(N / 1e-3);
  Tinit = 2;
  initialize();
  referencePeriodicAccelerations();
  double P = 0;
  for (int step = 0; step < 10; step++) P = VelocityVerlet(0.005, step + 1, nullptr);
  double rho = N / (L * L * L), T = m * MeanSquaredVelocity() / (3 * kB);
  EXPECT_NEAR(T, 2 * (N - 1.0) / N, 1e-6);  // the velocities scaled to 3 (N - 1) Tinit
  EXPECT_LT(P, rho * kB * T);
  EXPECT_NEAR(P / (rho * kB * T), 1.0, 1e-4);
}

// The number of pairs whose nearest image lies within the cut-off, found by rounding.
int pairsWithinTheCutOff() {
  const double rc = 0.5 * L;
  int count = 0;
  for (int i = 0; i < N; i++)
    for (int j = i + 1; j < N; j++) {
      double sum = 0;
      for (int k = 0; k < 3; k++) {
        double dx = r[i][k] - r[j][k];
        dx -= L * std::round(dx / L);
        sum += dx * dx;
      }
      count += sum <= rc * rc;
    }
  return count;
}

// A dense periodic fluid in the plain cut: 256 atoms at rho = 0.8 (L = 6.84, rc = 3.42), the
// lattice started at kT = 1 and melted for 500 steps of dt = 0.002 into a fluid at kT = 2.4,
// then 1000 steps more. The integrator conserves the energy of the cut potential but for the
// jumps of the pairs that cross the cut-off, u(rc) = -0.0025 each; the energy with those jumps
// taken out (that of the shifted potential) stays within the integrator's error.
TEST(PeriodicStep, DenseFluidConservesItsEnergyButForTheCrossings) {
  boundary = Boundary::Periodic;
  N = 256;
  L = std::cbrt(N / 0.8);
  Tinit = 1;
  initialize();
  const double dt = 0.002, uc = u(0.5 * L);
  referencePeriodicAccelerations();
  for (int step = 0; step < 500; step++) VelocityVerlet(dt, step + 1, nullptr);
  double E0 = Kinetic() + potentialEnergy(Potential());
  int within0 = pairsWithinTheCutOff(), fewest = within0, most = within0;
  double largestChange = 0, largestShiftedChange = 0, P = 0;
  for (int step = 1; step <= 1000; step++) {
    P = VelocityVerlet(dt, step + 1, nullptr);
    if (step % 50 != 0) continue;
    double change = Kinetic() + potentialEnergy(Potential()) - E0;
    int within = pairsWithinTheCutOff();
    fewest = std::min(fewest, within);
    most = std::max(most, within);
    largestChange = std::max(largestChange, std::fabs(change));
    double shiftedChange = change - uc * (within - within0);
    largestShiftedChange = std::max(largestShiftedChange, std::fabs(shiftedChange));
  }
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      EXPECT_GE(r[i][k], 0);
      EXPECT_LT(r[i][k], L);
    }
  double T = m * MeanSquaredVelocity() / (3 * kB);
  EXPECT_GT(T, 2);
  EXPECT_GT(P, 0.8 * kB * T);  // Z > 1: at this density the repulsion dominates
  EXPECT_LT(fewest, most);     // pairs did cross the cut-off
  EXPECT_LT(largestShiftedChange / N, 1e-3);
  EXPECT_LT(largestChange / N, 2e-3);
}

}  // namespace
