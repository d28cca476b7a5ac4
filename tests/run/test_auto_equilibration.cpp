// When an equilibration counts as stationary, and what its second half gives the measured run:
// the mean energy it starts at, the error of that energy and the responses to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "auto_equilibration.h"
#include "blocking.h"
#include "energy_setting.h"

using orvantis::run::EnergySetting;
using orvantis::run::energySettingOf;
using orvantis::run::equilibrationStationary;
using orvantis::run::EquilibrationSeries;
using orvantis::run::secondHalfMeanEnergy;

namespace {

// n values of AR(1) noise of unit variance and correlation phi about mean, plus relax e^(-t/tau)
// (a relaxation still under way: its rise over the second half is known).
std::vector<double> series(int n, double mean, double phi, double relax, double tau,
                           std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  double noise = normal(rng);
  for (int t = 0; t < n; t++) {
    x[t] = mean + noise + relax * std::exp(-t / tau);
    noise = phi * noise + std::sqrt(1 - phi * phi) * normal(rng);
  }
  return x;
}

EquilibrationSeries stationarySeries(int n, std::uint64_t seed) {
  EquilibrationSeries e;
  e.T = series(n, 300, 0.5, 0, 1, seed);
  e.U = series(n, -4000, 0.9, 0, 1, seed + 1000);
  e.P = series(n, 5e6, 0.2, 0, 1, seed + 2000);
  e.Pvirial = e.P;
  e.K = std::vector<double>(n, 6000);
  return e;
}

// Of 40 stationary equilibrations, most pass (each of the three series about 95 % of the
// time); of 40 whose potential energy still falls by 20 noise widths over the second half, none.
TEST(AutoEquilibration, StationaryRowsPassAndRelaxingOnesDoNot) {
  int passed = 0, relaxingPassed = 0;
  for (std::uint64_t seed = 1; seed <= 40; seed++) {
    passed += equilibrationStationary(stationarySeries(4000, seed));
    EquilibrationSeries relaxing = stationarySeries(4000, seed);
    // A linear fall of 20 noise widths over the second half, the liquid still ordering.
    for (int t = 0; t < 4000; t++) relaxing.U[t] -= 20.0 * t / 2000;
    relaxingPassed += equilibrationStationary(relaxing);
  }
  EXPECT_GE(passed, 28);
  EXPECT_EQ(relaxingPassed, 0);
}

TEST(AutoEquilibration, ARelaxationOverInTheFirstQuarterIsStationary) {
  // The lattice's potential energy relaxes with a time of 100 steps: gone by step 1000 of 4000.
  int passed = 0;
  for (std::uint64_t seed = 1; seed <= 20; seed++) {
    EquilibrationSeries e = stationarySeries(4000, seed);
    e.U = series(4000, -4000, 0.9, 300, 100, seed + 1000);
    passed += equilibrationStationary(e);
  }
  EXPECT_GE(passed, 14);
}

// A cold dilute gas: the potential energy falls fast as the first pairs bind (60 noise widths,
// time 250 steps) and goes on falling slowly (8 widths, 5000 steps), in noise correlated over
// some hundred steps. After 2000 steps the second half lies nearly level, its fall within the
// noise; the fast fall in the second quarter shows that the gas was relaxing a short while ago,
// and the rows are held however the noise falls. With 20000 steps the slow fall shows in its own
// right.
TEST(AutoEquilibration, ASlowRelaxationBehindALevelStretchIsHeld) {
  for (int n : {2000, 20000}) {
    int passed = 0;
    for (std::uint64_t seed = 1; seed <= 40; seed++) {
      EquilibrationSeries e = stationarySeries(n, seed);
      e.U = series(n, -4000, 0.99, 60, 250, seed + 1000);
      for (int t = 0; t < n; t++) e.U[t] += 8 * std::exp(-t / 5000.0);
      passed += equilibrationStationary(e);
    }
    EXPECT_EQ(passed, 0) << n << " steps";
  }
}

// An exponential relaxation of 30 noise widths with a time of 2000 steps is held while its fall
// over the rows tested stands out of the noise, and released once it has died away.
TEST(AutoEquilibration, AnExponentialRelaxationIsHeldUntilItHasDiedAway) {
  for (const auto& [n, released] : {std::pair{6000, false}, std::pair{12000, false},
                                    std::pair{40000, true}}) {
    int passed = 0;
    for (std::uint64_t seed = 1; seed <= 20; seed++) {
      EquilibrationSeries e = stationarySeries(n, seed);
      e.U = series(n, -4000, 0.99, 30, 2000, seed + 1000);
      passed += equilibrationStationary(e);
    }
    if (released)
      EXPECT_GE(passed, 14) << n << " steps";
    else
      EXPECT_EQ(passed, 0) << n << " steps";
  }
}

TEST(AutoEquilibration, APressureWithoutNoiseIsNotJudgedStationary) {
  // A walled box whose atoms have not reached a wall: every wall pressure is 0.
  EquilibrationSeries e = stationarySeries(4000, 7);
  e.P.assign(4000, 0.0);
  EXPECT_FALSE(equilibrationStationary(e));
}

// The rows pass the drift test, but the error of their mean energy would move the measured
// temperature by more than 0.1 %: 5 K per unit of energy times an error of about 0.1. With a
// temperature ten times less sensitive it is enough.
TEST(AutoEquilibration, AnEnergyTooNoisyToSetTheRunIsNotYetEnough) {
  for (const auto& [dTdE, enough] : {std::pair{5.0, false}, std::pair{0.5, true}}) {
    int passed = 0;
    for (std::uint64_t seed = 1; seed <= 20; seed++) {
      EquilibrationSeries e = stationarySeries(4000, seed);
      for (int t = 0; t < 4000; t++) e.T[t] = 300 + dTdE * (e.U[t] + 4000) + 0.01 * e.T[t];
      passed += equilibrationStationary(e);
    }
    if (enough)
      EXPECT_GE(passed, 14) << dTdE;
    else
      EXPECT_EQ(passed, 0) << dTdE;
  }
}

// Near the critical point the energy wanders slowly: here a swing of one unit that takes a
// quarter of the rows, in noise. The drift test sees no rise, and the two blocks of the deepest
// blocking level of the second half are one swing each, of the same mean, so the error read
// there is near 0; the energy is in fact known to about a fifth of the swing, which moves the
// temperature (5 K per unit of energy) by far more than 0.1 %.
TEST(AutoEquilibration, AnEnergyErrorNearZeroByChanceIsNotTrusted) {
  const int n = 8192;
  int passed = 0;
  for (std::uint64_t seed = 1; seed <= 20; seed++) {
    EquilibrationSeries e = stationarySeries(n, seed);
    for (int t = 0; t < n; t++) {
      e.U[t] = -4000 + std::sin(8 * M_PI * t / n) + 0.01 * (e.U[t] + 4000);
      e.T[t] = 300 + 5 * (e.U[t] + 4000) + 0.01 * (e.T[t] - 300);
    }
    passed += equilibrationStationary(e);
  }
  EXPECT_EQ(passed, 0);
}

TEST(AutoEquilibration, MeanEnergyIsThatOfTheSecondHalf) {
  EquilibrationSeries e;
  e.U = {100, 100, 100, 100, 2, 3, 4};  // rows 2 i >= 7: the last three
  EXPECT_EQ(secondHalfMeanEnergy(e), 3);
}

// The canonical responses come back from series built with them: T and P linear in E plus
// noise of their own, and the energy's error is the blocking error of U's second half.
TEST(EnergySetting, ResponsesAndErrorFromTheSecondHalf) {
  const int n = 6000;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal;
  EquilibrationSeries e;
  const double dTdE = 0.04, dPdE = 2500;
  for (int t = 0; t < n; t++) {
    const double K = 6000 + 80 * normal(rng), U = -4000 + 60 * normal(rng);
    e.K.push_back(K);
    e.U.push_back(U);
    e.T.push_back(300 + dTdE * (K + U - 2000) + 0.5 * normal(rng));
    e.Pvirial.push_back(2.5e7 + dPdE * (K + U - 2000) + 1e4 * normal(rng));
    e.P.push_back(t < n / 2 ? 0 : e.Pvirial.back());
  }
  const EnergySetting s = energySettingOf(e);
  ASSERT_TRUE(s.set);
  EXPECT_NEAR(s.dTdE, dTdE, 0.003);
  EXPECT_NEAR(s.dPdE, dPdE, 100);
  const std::vector<double> half(e.U.begin() + n / 2, e.U.end());
  EXPECT_EQ(s.energyError, blockAverage(half).standardError);
  // Too few rows for a second half with a variance: nothing is set.
  EXPECT_FALSE(energySettingOf(EquilibrationSeries{{1}, {1}, {1}, {1}, {1}}).set);
}

}  // namespace
