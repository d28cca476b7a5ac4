// The stochastic velocity rescaling thermostat of Bussi, Donadio and Parrinello (J. Chem. Phys.
// 126, 014101, 2007): once a step, every velocity is multiplied by one common factor drawn so
// that the kinetic energy follows a stochastic relaxation towards the target with the coupling
// time tau; the dynamics samples the canonical ensemble at the target temperature.
//
// Degrees of freedom: Nf = 3 N. The reflecting walls exchange momentum with the atoms, so the
// motion of the centre of mass is thermal like every other and nothing is conserved that would
// take three degrees of freedom away. The canonical mean of the kinetic energy is then
// 3 N kB T / 2, and the temperature the run measures, m <v^2> / (3 kB) over the N atoms,
// averages to T.
#pragma once

#include <cstdint>
#include <random>
#include <string>

class VelocityRescaling {
 public:
  // Before: T > 0 is the target temperature, tau >= 0 the coupling time and dt > 0 the time step,
  // all in natural units (tau = 0 draws a fresh canonical kinetic energy every step, an infinite
  // tau leaves the velocities alone). The random source is its own, a std::mt19937_64 seeded
  // with seed: the rand() sequence of the initial velocities is never touched.
  VelocityRescaling(double T, double tau, double dt, std::uint64_t seed);

  // Before: rows 0 .. N-1 of v hold the velocities at the end of a time step.
  // After: every row multiplied by one factor alpha, K' = alpha^2 K drawn from the exact
  // propagator over dt of the thermostat's kinetic-energy equation; nothing but v and the
  // random source is changed. With N = 0, or all velocities zero (no direction to scale), v stays
  // as it is and no random number is drawn.
  void rescaleVelocities();

  // The kinetic energy the thermostat has put into the atoms so far (negative when it took more
  // out): the total energy less this is what the thermostatted dynamics conserves.
  double energyAdded() const { return energyAdded_; }

  // The random source, the distributions' held values and energyAdded as text, for a
  // checkpoint.
  std::string state() const;

  // Before: text came from state() of a thermostat made with the same T, tau and dt. After: this
  // thermostat draws what that one would have drawn from then on and energyAdded is its value,
  // bit for bit; returns true. Returns false, leaving this thermostat as it was, when text is no
  // such state.
  bool restoreState(const std::string& text);

  // True when text is a state that restoreState takes: a check of a checkpoint that needs no
  // thermostat of its own.
  static bool isState(const std::string& text);

 private:
  double T_;  // target temperature (natural units)
  double c_;  // exp(-dt / tau)
  std::mt19937_64 rng_;
  std::normal_distribution<double> normal_;
  std::gamma_distribution<double> gamma_;
  double energyAdded_ = 0;
};
