// Run driver: how well the energy the measured run starts at is known, and what its error does
// to the measured means.
//
// The equilibration sets the energy of the measured run to the canonical mean at the asked
// temperature, 3 N kB T / 2 plus the mean potential energy of its second half. That mean has a
// statistical error dE of its own, the same for every step of the run that follows, so no error
// within the measured run contains it: replicas with other seeds start at other energies, and
// their means scatter by it. At constant energy a mean A responds to the energy by dA/dE, and in
// the canonical ensemble the equilibration samples, dA/dE = Cov(A, E) / Var(E) for a mechanical
// quantity A of the state (d<A>/d beta = -Cov(A, E), and C_V = Var(E) / (kB T^2)): for the
// temperature 1 / C_V. Each mean's error then gains (dA/dE dE)^2 in quadrature.
#pragma once

#include <cstddef>
#include <vector>

namespace orvantis::run {

struct EnergySetting {
  bool set = false;        // the measured run starts at the equilibration's mean energy
  double energyError = 0;  // dE: standard error of that energy (natural energy)
  double dTdE = 0;         // response of the mean temperature (K per natural energy)
  double dPdE = 0;         // of the mean pressure (Pa per natural energy)
};

// The per-step values of the equilibration, in step order.
struct EquilibrationSeries {
  std::vector<double> T;        // temperature (K)
  std::vector<double> P;        // pressure of the row (Pa): the wall or the virial pressure
  std::vector<double> Pvirial;  // the virial pressure, also in the walled box (Pa)
  std::vector<double> K;        // kinetic energy (natural energy)
  std::vector<double> U;        // potential energy, each pair once (natural energy)
};

// The first of the rows 2 i >= n of n rows: the second half of an equilibration, whose mean
// energy the measured run starts at.
inline size_t secondHalfStart(size_t n) { return (n + 1) / 2; }

// Before: the series hold the rows of an equilibration.
// After: the setting of an energy from the mean of U over its second half.
EnergySetting energySettingOf(const EquilibrationSeries& series);

}  // namespace orvantis::run
