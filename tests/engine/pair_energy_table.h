// Tables of Lennard-Jones pair energies shaped like the program's potential-energy table, for
// the tests and the benchmark of the ordered sum: n particles on a simple cubic lattice of the
// given density (particles per sigma^3), each moved at random by up to jitter lattice spacings;
// E[i n + j] is the energy of the pair (i, j) and the diagonal +0.0.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "lennard_jones.h"

inline std::vector<double> pairEnergyTable(int n, double density, double jitter, unsigned seed) {
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
  const double spacing = std::cbrt(1.0 / density);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> shift(-jitter * spacing, jitter * spacing);
  std::vector<double> x(n), y(n), z(n);
  for (int p = 0; p < n; p++) {
    x[p] = (p % side + 0.5) * spacing + shift(random);
    y[p] = (p / side % side + 0.5) * spacing + shift(random);
    z[p] = (p / side / side + 0.5) * spacing + shift(random);
  }
  std::vector<double> E(static_cast<size_t>(n) * n, 0.0);
  for (int p = 0; p < n; p++)
    for (int q = 0; q < n; q++) {
      if (q == p) continue;
      double dx = x[p] - x[q], dy = y[p] - y[q], dz = z[p] - z[q];
      double quot = sigma / std::sqrt(dx * dx + dy * dy + dz * dz);
      E[static_cast<size_t>(p) * n + q] = pairEnergy(std::pow(quot, 12.), std::pow(quot, 6.));
    }
  return E;
}
