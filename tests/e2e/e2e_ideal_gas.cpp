// The ideal-gas limit through the real executable: dilute argon (300 K, 100 mol/m^3, where the
// second virial coefficient moves Z by -0.26 %), equilibrated, then measured for 5001 steps. Its
// mean wall pressure is N kB <T> / V within three of its reported standard errors, and that
// error is the one of the bounded end term that ties the wall pressure to the virial series.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e_support.h"

namespace {

using nlohmann::json;

constexpr double kBSI = 1.38064852e-23;  // J/K
constexpr int kParticles = 2160;

TEST(IdealGasLimit, MeanWallPressureIsNkTOverVWithinThreeErrors) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({ORVANTIS_MD, "-t", "ideal", "-g", "Ar", "-T", "300", "-d", "100",
                                 "--equilibrate", "2000", "-n", "5000", "--seed", "3",
                                 "--threads", "4"},
                                "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  json s = json::parse(e2e::readFile(dir.file("ideal_summary.json")));
  const double P = s["pressure_Pa"]["mean"], error = s["pressure_Pa"]["stderr"];
  const double T = s["temperature_K"]["mean"], V = s["box_volume_m3"];
  const double n = s["measured_steps"].get<double>() + 1;  // the rows of the measured run
  ASSERT_FALSE(s["pressure_Pa"]["too_short"].get<bool>());
  EXPECT_NEAR(P, kParticles * kBSI * T / V, 3 * error);

  // The mean wall pressure is tied to the smooth virial series: over n steps of dt it is the mean
  // of (2 K + W) / (3 V) less (G_end - G_start) / (3 V n dt), G = sum (r - L/2) . m v. In the
  // ideal gas 2 K + W hardly moves at constant energy, so the error is the end term's: atoms
  // spread evenly over the box with thermal momenta give Var(G) = 3 N (L^2 / 12) m kT, and two
  // independent ends sqrt(2 Var(G)) / (3 V n dt). It is below the error of n steps of hits that
  // came as a Poisson stream, 8 sqrt(m / (2 pi kT)) / (dt A rho) relative per step, which an
  // error blocked from the spike train of the hits would report.
  const double kT = kBSI * T, mass = s["gas"]["mass_kg"], dt = s["time_step_s"];
  const double edge = std::cbrt(V), A = 6 * edge * edge, rho = kParticles / V;
  const double endTerm = std::sqrt(kParticles * edge * edge * mass * kT / 2) / (3 * V * n * dt);
  EXPECT_NEAR(error, endTerm, 0.25 * endTerm);
  const double poisson = P * std::sqrt(8 * std::sqrt(mass / (2 * M_PI * kT)) / (dt * A * rho) / n);
  EXPECT_LT(error, poisson);
  // So the hits are anticorrelated: an atom that has just hit one wall must cross the box before
  // it hits the other, and the correlation time is below the half step of uncorrelated hits.
  EXPECT_LT(s["pressure_Pa"]["correlation_time_steps"].get<double>(), 0.5);
  // After the equilibration the atoms are at the walls from the first measured step on.
  EXPECT_LT(s["first_wall_hit_step"].get<int>(), 60);
}

}  // namespace
