// The stochastic velocity rescaling thermostat: the canonical distribution of the kinetic energy,
// its relaxation, a small Lennard-Jones fluid brought to its target temperature, and its random
// source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "blocking.h"
#include "box.h"
#include "dynamics.h"
#include "initial.h"
#include "lennard_jones.h"
#include "particles.h"
#include "thermostat.h"

namespace {

// The temperature as the run measures it: m <v^2> / (3 kB) over the N atoms.
double temperature() { return m * MeanSquaredVelocity() / (3 * kB); }

std::vector<double> velocities() {
  std::vector<double> all;
  for (int i = 0; i < N; i++) all.insert(all.end(), v[i], v[i] + 3);
  return all;
}

// 64 atoms without forces at half the target temperature T = 1: nothing but the thermostat
// changes their velocities, so the kinetic energy follows the thermostat's own dynamics, whose
// stationary distribution is the canonical one, a Gamma distribution of shape Nf / 2 and scale
// kB T (mean Nf kB T / 2, variance Nf (kB T)^2 / 2), and whose mean relaxes by exactly
// c = exp(-dt / tau) a step: E[K' | K] = c K + (1 - c) Kbar.
class FreeParticles : public testing::Test {
 protected:
  void SetUp() override {
    N = 64;
    Tinit = 0.5;
    initializeVelocities();
  }
  static constexpr double T = 1, dt = 0.005, Nf = 3 * 64;
};

class CouplingTime : public FreeParticles, public testing::WithParamInterface<double> {};

TEST_P(CouplingTime, KineticEnergyIsCanonicalAndRelaxesByExpOfMinusDtOverTau) {
  const double tau = GetParam(), c = std::exp(-dt / tau);
  VelocityRescaling thermostat(T, tau, dt, 11);
  for (int step = 0; step < 200; step++) thermostat.rescaleVelocities();
  const int steps = 40000;
  std::vector<double> K(steps);
  for (double& k : K) {
    thermostat.rescaleVelocities();
    k = Kinetic();
  }
  double mean = 0, variance = 0, lagged = 0;
  for (double k : K) mean += k / steps;
  for (int t = 0; t < steps; t++) {
    variance += (K[t] - mean) * (K[t] - mean) / (steps - 1);
    if (t > 0) lagged += (K[t] - mean) * (K[t - 1] - mean) / (steps - 1);
  }
  // K is a first-order autoregression with coefficient c, so the error of its mean is known.
  double meanError = std::sqrt(Nf / 2 * (1 + c) / ((1 - c) * steps));
  EXPECT_NEAR(mean, Nf / 2 * T, 3 * meanError);
  EXPECT_NEAR(variance, Nf / 2 * T * T, 0.05 * Nf / 2 * T * T);
  EXPECT_NEAR(lagged / variance, c, 0.02);
}

// A fresh canonical kinetic energy every step, and a relaxation over two steps.
INSTANTIATE_TEST_SUITE_P(Thermostat, CouplingTime, testing::Values(0.0, 0.01));

// Without forces the kinetic energy changes only by what the thermostat puts in.
TEST_F(FreeParticles, EnergyAddedIsTheChangeOfTheKineticEnergy) {
  double K0 = Kinetic();
  VelocityRescaling thermostat(T, 0.1, dt, 5);
  for (int step = 0; step < 1000; step++) thermostat.rescaleVelocities();
  EXPECT_GT(thermostat.energyAdded(), 0.25 * Nf / 2 * T);  // from half the target towards it
  EXPECT_NEAR(Kinetic() - K0, thermostat.energyAdded(), 1e-9 * K0);
}

TEST_F(FreeParticles, SameSeedSameVelocitiesBitForBitOtherSeedOthers) {
  std::vector<double> start = velocities();
  auto after = [&](std::uint64_t seed) {
    for (int i = 0; i < N; i++)
      for (int k = 0; k < 3; k++) v[i][k] = start[3 * i + k];
    VelocityRescaling thermostat(T, 0.1, dt, seed);
    for (int step = 0; step < 100; step++) thermostat.rescaleVelocities();
    return velocities();
  };
  std::vector<double> first = after(42);
  EXPECT_NE(first, start);
  EXPECT_EQ(after(42), first);
  EXPECT_NE(after(43), first);
}

// Kept in a checkpoint after an odd and an even count of draws (the normal distribution holds
// back every second deviate) and later: a thermostat restored from the state, even one seeded
// otherwise, goes on to the same velocities and energy bit for bit.
class RestoredThermostat : public FreeParticles, public testing::WithParamInterface<int> {};

TEST_P(RestoredThermostat, GoesOnToTheSameVelocitiesBitForBit) {
  VelocityRescaling unbroken(T, 0.1, dt, 42);
  for (int step = 0; step < GetParam(); step++) unbroken.rescaleVelocities();
  const std::string state = unbroken.state();
  const std::vector<double> atTheCheckpoint = velocities();
  for (int step = 0; step < 50; step++) unbroken.rescaleVelocities();
  const std::vector<double> want = velocities();

  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] = atTheCheckpoint[3 * i + k];
  VelocityRescaling restored(T, 0.1, dt, 7);
  ASSERT_TRUE(restored.restoreState(state));
  for (int step = 0; step < 50; step++) restored.rescaleVelocities();
  EXPECT_EQ(velocities(), want);
  double added[2] = {restored.energyAdded(), unbroken.energyAdded()};
  EXPECT_EQ(std::memcmp(&added[0], &added[1], sizeof(double)), 0);
  EXPECT_EQ(restored.state(), unbroken.state());
}

INSTANTIATE_TEST_SUITE_P(Draws, RestoredThermostat, testing::Values(0, 1, 2, 37));

TEST(ThermostatState, TextThatIsNoStateIsRefused) {
  VelocityRescaling written(1, 0.1, 0.005, 9);
  const std::string good = written.state();
  for (const std::string& text :
       {std::string(""), std::string("12 34"), good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 1), good + " 5"}) {
    VelocityRescaling kept(1, 0.1, 0.005, 9);
    EXPECT_FALSE(kept.restoreState(text)) << text.substr(0, 60);
    EXPECT_EQ(kept.state(), good);
  }
}

// The thermostat draws from its own source: after it, rand() goes on from where the initial
// velocities left it, as a replay of their draws from the unseeded start shows.
TEST_F(FreeParticles, LeavesTheRandSequenceAlone) {
  VelocityRescaling thermostat(T, 0.1, dt, 3);
  for (int step = 0; step < 100; step++) thermostat.rescaleVelocities();
  int next = rand();
  srand(1);
  for (int i = 0; i < 3 * N; i++) gaussdist();
  EXPECT_EQ(rand(), next);
}

// The factor alpha is negative, reversing every velocity, when R1 sqrt((1 - c) ratio) < -sqrt(c):
// with probability Phi(-sqrt(c / ((1 - c) ratio))), ratio = Kbar / (Nf K). That is a few in ten
// thousand or more only when the coupling time is below the time step: nearly half the steps at
// tau = dt / 10, about one in 1300 at tau = dt / 3. The reversals counted over 20000 steps match
// the sum of those probabilities within four of their binomial spreads.
TEST_F(FreeParticles, CouplingTimeBelowTheTimeStepReversesTheVelocitiesAsOftenAsTheSignSays) {
  for (double tau : {dt / 10, dt / 3}) {
    const double c = std::exp(-dt / tau), Kbar = Nf / 2 * T;
    VelocityRescaling thermostat(T, tau, dt, 29);
    double expected = 0, variance = 0;
    int reversals = 0;
    for (int step = 0; step < 20000; step++) {
      double ratio = Kbar / (Nf * Kinetic());
      double p = 0.5 * std::erfc(std::sqrt(c / ((1 - c) * ratio)) / std::sqrt(2.0));
      expected += p;
      variance += p * (1 - p);
      double before = v[0][0];
      thermostat.rescaleVelocities();
      reversals += (v[0][0] < 0) != (before < 0);
    }
    EXPECT_GT(expected, 10) << "tau " << tau;
    EXPECT_NEAR(reversals, expected, 4 * std::sqrt(variance)) << "tau " << tau;
  }
}

TEST(Thermostat, AtomsAtRestAndNoAtomsStayAsTheyAre) {
  N = 8;
  VelocityRescaling thermostat(1, 0.1, 0.005, 1);
  thermostat.rescaleVelocities();
  EXPECT_EQ(velocities(), std::vector<double>(3 * N, 0.0));
  EXPECT_EQ(thermostat.energyAdded(), 0);
  N = 0;
  thermostat.rescaleVelocities();
  EXPECT_EQ(thermostat.energyAdded(), 0);
}

// --- A small Lennard-Jones fluid ---------------------------------------------------------------

// Velocity Verlet on the reference pair loops, with the walls of the run (reflectAtWalls).
void verletStep(double dt) {
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      r[i][k] += v[i][k] * dt + 0.5 * a[i][k] * dt * dt;
      v[i][k] += 0.5 * a[i][k] * dt;
    }
  referenceComputeAccelerations();
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] += 0.5 * a[i][k] * dt;
  reflectAtWalls(dt);
}

// 64 atoms at the reduced density 0.5 and T = 1.5, a dense supercritical fluid, started on the
// lattice at half the temperature. After an equilibration of 40 coupling times, the mean
// temperature of the next 6000 steps lies at the target within three of its standard errors,
// a sound error and the small one of a fluid whose temperature fluctuates canonically.
TEST(Thermostat, BringsALennardJonesFluidToTheTargetTemperature) {
  const double T = 1.5, dt = 0.0025, tau = 0.05;
  N = 64;
  L = std::cbrt(N / 0.5);
  Tinit = T / 2;
  initialize();
  referenceComputeAccelerations();
  VelocityRescaling thermostat(T, tau, dt, 2024);
  for (int step = 0; step < 800; step++) {
    verletStep(dt);
    thermostat.rescaleVelocities();
  }
  BlockAverage measured;
  for (int step = 0; step < 6000; step++) {
    verletStep(dt);
    thermostat.rescaleVelocities();
    measured.push(temperature());
  }
  BlockingResult Tmeasured = measured.result();
  EXPECT_FALSE(Tmeasured.tooShort);
  EXPECT_NEAR(Tmeasured.mean, T, 3 * Tmeasured.standardError);
  EXPECT_LT(Tmeasured.standardError, 0.01 * T);
  // Canonical fluctuations of the measured temperature: variance 2 T^2 / (3 N).
  EXPECT_NEAR(Tmeasured.variance, 2 * T * T / (3 * N), 0.25 * 2 * T * T / (3 * N));
}

}  // namespace
