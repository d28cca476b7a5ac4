// Lennard-Jones accelerations, the velocity Verlet step with its walls, and the observables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dynamics.h"
#include "pair_engine.h"
#include "particle_rows.h"
#include "particles.h"

namespace {

// --- Lennard-Jones accelerations ---------------------------------------------------------------

// Particle 0 at the origin, particle 1 at the offset; the force on 0 is f rij with rij = -offset.
// At distance 1, f = 24; at distance 2, f = 24 (2/4^7 - 1/4^4) = -744/8192: both exact.
struct PairCase {
  Vec offset;
  Vec a0;
};

class TwoAtomForce : public ::testing::TestWithParam<PairCase> {};

TEST_P(TwoAtomForce, EqualAndOppositeWithTheExactFactor) {
  const PairCase& c = GetParam();
  N = 2;
  place(0, {0, 0, 0});
  place(1, c.offset);
  computeAccelerations();
  expectRow(a[0], c.a0);
  expectRow(a[1], {-c.a0.x, -c.a0.y, -c.a0.z});
}

INSTANTIATE_TEST_SUITE_P(
    Separations, TwoAtomForce,
    ::testing::Values(PairCase{{1, 0, 0}, {-24, 0, 0}},               // repulsion at 1
                      PairCase{{0, -1, 0}, {0, 24, 0}},               // repulsion, along y
                      PairCase{{0, 0, 2}, {0, 0, 2 * 744.0 / 8192}},  // attraction at 2
                      PairCase{{-2, 0, 0}, {-2 * 744.0 / 8192, 0, 0}}));

TEST(Accelerations, FarApartStillAttractWithoutCutOff) {
  N = 2;
  place(0, {0, 0, 0});
  place(1, {100, 0, 0});
  computeAccelerations();
  // a[0] = -100 f with f = 24 (2 / 100^14 - 1 / 100^8): about 24 / 100^7, towards particle 1.
  EXPECT_GT(a[0][0], 0.0);
  EXPECT_NEAR(a[0][0], 2.4e-13, 1e-20);
  EXPECT_EQ(a[1][0], -a[0][0]);
}

TEST(Accelerations, RepulsionBelowAndAttractionBeyondTheMinimum) {
  const double minimum = pow(2.0, 1.0 / 6.0);
  for (double d : {0.99 * minimum, 1.01 * minimum}) {
    N = 2;
    place(0, {0, 0, 0});
    place(1, {d, 0, 0});
    computeAccelerations();
    EXPECT_EQ(a[0][0] < 0, d < minimum) << "d = " << d;
  }
}

// Three atoms: every acceleration is the sum of the two-atom results of its pairs, added in
// pair order (0,1), (0,2), (1,2).
TEST(Accelerations, ThreeAtomsAreTheSumOfTheirPairs) {
  const Vec pos[3] = {{0.1, 0.2, 0.3}, {1.2, 0.1, -0.2}, {0.4, 1.5, 0.9}};
  double pair[3][3][3];  // pair[i][j]: acceleration of i from j alone
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) {
      N = 2;
      place(0, pos[i]);
      place(1, pos[j]);
      computeAccelerations();
      for (int k = 0; k < 3; k++) {
        pair[i][j][k] = a[0][k];
        pair[j][i][k] = a[1][k];
      }
    }
  N = 3;
  for (int i = 0; i < 3; i++) place(i, pos[i]);
  computeAccelerations();
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(a[0][k], pair[0][1][k] + pair[0][2][k]);
    EXPECT_EQ(a[1][k], pair[1][0][k] + pair[1][2][k]);
    EXPECT_EQ(a[2][k], pair[2][0][k] + pair[2][1][k]);
    EXPECT_NEAR(a[0][k] + a[1][k] + a[2][k], 0.0, 1e-12);
  }
}

TEST(Accelerations, NoParticlesLeaveAUntouched) {
  for (int count : {0, -1}) {
    N = count;
    a[0][0] = 7;
    a[0][1] = 8;
    a[0][2] = 9;
    computeAccelerations();
    expectRow(a[0], {7, 8, 9});
  }
}

TEST(Accelerations, OneParticleFeelsNoForce) {
  N = 1;
  a[0][0] = a[0][1] = a[0][2] = 5;
  place(1, {0.5, 0, 0});  // row 1 is not a live particle and must not be read
  computeAccelerations();
  expectRow(a[0], {0, 0, 0});
}

TEST(Accelerations, RowsFromNUpwardAreNeitherReadNorWritten) {
  N = 2;
  place(0, {0, 0, 0});
  place(1, {1, 0, 0});
  place(2, {0.1, 0, 0});  // would dominate every force if it were read
  a[2][0] = 3;
  a[MAXPART - 1][2] = 4;
  computeAccelerations();
  expectRow(a[0], {-24, 0, 0});
  expectRow(a[2], {3, 0, 0});
  EXPECT_EQ(a[MAXPART - 1][2], 4);
}

// --- Velocity Verlet step and walls -------------------------------------------------------------

// One free particle in a box of edge 10 with dt = 0.5: its acceleration stays zero, so the drift
// is exactly v dt, and one reflection adds 2 m |v| / dt = 4 to the wall force, which over the
// area 600 gives the pressure 1/150. A component beyond a wall is reversed only while it moves
// outward; one that already moves back inward is left alone and gives the wall nothing.
struct WallCase {
  const char* name;
  Vec r0, v0;
  Vec r1, v1;
  double pressure;
};

class WallStep : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallStep, ReflectsBeyondTheWallsAndReturnsTheWallPressure) {
  const WallCase& c = GetParam();
  N = 1;
  L = 10;
  place(0, c.r0);
  setVelocity(0, c.v0);
  double pressure = VelocityVerlet(0.5, 1, nullptr);
  expectRow(r[0], c.r1);
  expectRow(v[0], c.v1);
  EXPECT_EQ(pressure, c.pressure);
}

INSTANTIATE_TEST_SUITE_P(
    Walls, WallStep,
    ::testing::Values(
        WallCase{"HighWallAtExactlyL", {9.5, 1, 1}, {1, 0, 0}, {10, 1, 1}, {-1, 0, 0}, 1.0 / 150},
        WallCase{"LowWall", {0.25, 1, 1}, {-1, 0, 0}, {-0.25, 1, 1}, {1, 0, 0}, 1.0 / 150},
        WallCase{"ExactlyZeroIsInside", {0.5, 1, 1}, {-1, 0, 0}, {0, 1, 1}, {-1, 0, 0}, 0.0},
        WallCase{"NoContact", {5, 5, 5}, {1, -1, 0.5}, {5.5, 4.5, 5.25}, {1, -1, 0.5}, 0.0},
        WallCase{"BeyondTheLowWallMovingInward", {-1, 1, 1}, {1, 0, 0}, {-0.5, 1, 1}, {1, 0, 0},
                 0.0},
        WallCase{"BeyondTheHighWallMovingInward", {1, 11, 1}, {0, -1, 0}, {1, 10.5, 1},
                 {0, -1, 0}, 0.0},
        WallCase{"AtExactlyLMovingInward", {1, 1, 10.5}, {0, 0, -1}, {1, 1, 10}, {0, 0, -1}, 0.0},
        WallCase{"HighWallAlongZ", {1, 1, 9.75}, {0, 0, 2}, {1, 1, 10.75}, {0, 0, -2}, 8.0 / 600},
        WallCase{"TwoWallsAtOnce", {9.5, 0.25, 1}, {1, -1, 0}, {10, -0.25, 1}, {-1, 1, 0},
                 8.0 / 600}),
    [](const ::testing::TestParamInfo<WallCase>& info) { return info.param.name; });

// An atom that a step leaves beyond the low wall while it already moves back inward (r = -0.5,
// v = +1 after the second half-kick) is left alone, and keeps going: back on the wall after the
// next step, inside after the one after, without a single reflection counted as wall pressure.
// Reversing it would have sent it out again, and at every later step.
TEST(WallStep, AtomBeyondAWallMovingInwardIsReleased) {
  N = 1;
  L = 10;
  place(0, {-1, 1, 1});
  setVelocity(0, {1, 0, 0});
  const double positions[] = {-0.5, 0, 0.5, 1};
  for (double x : positions) {
    EXPECT_EQ(VelocityVerlet(0.5, 1, nullptr), 0.0) << "at " << x;
    expectRow(r[0], {x, 1, 1});
    expectRow(v[0], {1, 0, 0});
  }
}

// The drift uses the old velocity and acceleration, each half-kick adds a dt / 2 with the
// acceleration of its moment: here 2 before the step and 0 after it. Row 1 is no live particle
// and keeps its values, even beyond the wall.
TEST(VerletStep, DriftsWithTheOldStateAndKicksTwice) {
  N = 1;
  L = 10;
  place(0, {1, 1, 1});
  setVelocity(0, {1, 0, 0});
  a[0][0] = 2;
  place(1, {-1, 11, 1});
  setVelocity(1, {1, 1, 1});
  a[1][2] = 3;
  EXPECT_EQ(VelocityVerlet(0.5, 7, stdout), 0.0);
  expectRow(r[0], {1.75, 1, 1});
  expectRow(v[0], {1.5, 0, 0});
  expectRow(a[0], {0, 0, 0});
  expectRow(r[1], {-1, 11, 1});
  expectRow(v[1], {1, 1, 1});
  expectRow(a[1], {0, 0, 3});
}

TEST(VerletStep, TwoAtomsPushedApartByTheNewForces) {
  N = 2;
  L = 10;
  place(0, {4, 5, 5});
  place(1, {5, 5, 5});
  setVelocity(0, {0, 0, 0});
  setVelocity(1, {0, 0, 0});
  computeAccelerations();
  VelocityVerlet(0.25, 1, nullptr);
  // Drift by a dt^2 / 2 = -24 / 32 and +24 / 32 from rest, then the forces at distance 2.5.
  EXPECT_EQ(r[0][0], 3.25);
  EXPECT_EQ(r[1][0], 5.75);
  EXPECT_EQ(v[0][0], -v[1][0]);
  // The first half-kick gives -3; the second, with the weak attraction at distance 2.5, slows it
  // by half a step of the new acceleration.
  const double aNew = -2.5 * (24 * (2 * pow(6.25, -7) - pow(6.25, -4)));
  EXPECT_EQ(a[0][0], aNew);
  EXPECT_EQ(v[0][0], -3.0 + 0.5 * aNew * 0.25);
  EXPECT_GT(v[0][0], -3.0);
}

TEST(VerletStep, NoParticlesGiveZeroPressure) {
  N = 0;
  L = 10;
  EXPECT_EQ(VelocityVerlet(0.5, 1, nullptr), 0.0);
}

// --- Observables --------------------------------------------------------------------------------

struct VelocityCase {
  std::vector<Vec> velocities;
  double msv, kinetic;
};

class VelocityObservables : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityObservables, MeanSquaredVelocityAndKineticEnergy) {
  const VelocityCase& c = GetParam();
  N = static_cast<int>(c.velocities.size());
  for (int i = 0; i < N; i++) setVelocity(i, c.velocities[i]);
  setVelocity(N, {100, 100, 100});  // not a live particle
  EXPECT_EQ(MeanSquaredVelocity(), c.msv);
  EXPECT_EQ(Kinetic(), c.kinetic);
}

INSTANTIATE_TEST_SUITE_P(Examples, VelocityObservables,
                         ::testing::Values(VelocityCase{{{1, 2, 2}}, 9.0, 4.5},
                                           VelocityCase{{{1, 0, 0}, {0, 0, 3}}, 5.0, 5.0},
                                           VelocityCase{{{0, 0, 0}, {0, 0, 0}}, 0.0, 0.0}));

TEST(Observables, NoParticles) {
  N = 0;
  EXPECT_TRUE(std::isnan(MeanSquaredVelocity()));
  EXPECT_EQ(Kinetic(), 0.0);
  EXPECT_EQ(Potential(), 0.0);
}

// Ordered pairs: each pair counts twice, 8 ((1/d)^12 - (1/d)^6) for two particles.
struct PotentialCase {
  Vec second;
  double expected, tolerance;
};

class PairPotential : public ::testing::TestWithParam<PotentialCase> {};

TEST_P(PairPotential, CountsEveryOrderedPair) {
  const PotentialCase& c = GetParam();
  N = 2;
  L = 0.5;  // the box plays no part: both particles may lie beyond it
  place(0, {0.25, 0.25, 0.25});
  place(1, {0.25 + c.second.x, 0.25 + c.second.y, 0.25 + c.second.z});
  if (c.tolerance == 0)
    EXPECT_EQ(Potential(), c.expected);
  else
    EXPECT_NEAR(Potential(), c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, PairPotential,
    ::testing::Values(PotentialCase{{1, 0, 0}, 0.0, 0},                   // distance sigma
                      PotentialCase{{0, 2, 0}, -504.0 / 4096, 0},         // 8 (2^-12 - 2^-6)
                      PotentialCase{{0, 0, pow(2.0, 1.0 / 6)}, -2.0, 1e-12}));  // the minimum

TEST(Observables, OneParticleHasNoPotentialEnergy) {
  N = 1;
  place(0, {0, 0, 0});
  place(1, {1.1, 0, 0});  // not a live particle
  EXPECT_EQ(Potential(), 0.0);
}

}  // namespace
