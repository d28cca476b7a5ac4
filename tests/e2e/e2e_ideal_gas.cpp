// The ideal-gas limit through the real executable: dilute argon (300 K, 100 mol/m^3, where the
// second virial coefficient moves Z by -0.26 %), equilibrated, then measured for 5001 steps. Its
// mean wall pressure is N kB <T> / V within three of its reported standard errors, and that
// error is the one kinetic theory gives for wall hits that come as a Poisson stream.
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

  // Kinetic theory: the hits on the walls (area A) in one step dt are a Poisson stream of mean
  // A rho sqrt(kT / (2 pi m)) dt, each giving the momentum 2 m |v_x| with <v_x^2> = 2 kT / m over
  // the hits; so one step's pressure has the relative variance 8 sqrt(m / (2 pi kT)) /
  // (dt A rho), and n uncorrelated steps the relative error of their mean sqrt of that over n.
  const double kT = kBSI * T, mass = s["gas"]["mass_kg"], dt = s["time_step_s"];
  const double A = 6 * std::cbrt(V) * std::cbrt(V), rho = kParticles / V;
  const double expected = P * std::sqrt(8 * std::sqrt(mass / (2 * M_PI * kT)) / (dt * A * rho) / n);
  EXPECT_NEAR(error, expected, 0.25 * expected);
  // The hits are uncorrelated from step to step: a correlation time of half a step.
  EXPECT_NEAR(s["pressure_Pa"]["correlation_time_steps"].get<double>(), 0.5, 0.15);
  // After the equilibration the atoms are at the walls from the first measured step on.
  EXPECT_LT(s["first_wall_hit_step"].get<int>(), 60);
}

}  // namespace
