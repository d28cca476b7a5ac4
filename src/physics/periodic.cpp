// The plain single-threaded pair loops of the periodic box.
#include "periodic.h"

#include <cmath>

#include "lennard_jones.h"
#include "particles.h"

namespace {

// The nearest-image separation of atoms i and j into rij; returns its squared length.
double imageSeparation(int i, int j, double halfL, double (&rij)[3]) {
  double rSqd = 0;
  for (int k = 0; k < 3; k++) {
    // With L = 10, coordinates 9.5 and 0.5 differ by 9, which becomes -1: the nearest image lies
    // across the boundary.
    rij[k] = nearestImage(r[i][k] - r[j][k], L, halfL);
    rSqd = rSqd + rij[k] * rij[k];
  }
  return rSqd;
}

}  // namespace

double referencePeriodicAccelerations() {
  if (N <= 0) return 0;
  // Cleared up front because the pair loop adds to row j before i reaches it.
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) a[i][k] = 0;
  const double halfL = 0.5 * L, rcSqd = cutoffSquared(L);
  double W = 0;
  double rij[3];
  for (int i = 0; i < N - 1; i++) {
    for (int j = i + 1; j < N; j++) {
      double rSqd = imageSeparation(i, j, halfL, rij);
      // Nearest images can still be too far: with L = 10 a separation of (5, 5, 5) has rSqd 75
      // against a limit of 25.
      if (rSqd > rcSqd) continue;
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      for (int k = 0; k < 3; k++) {
        // Equal and opposite updates let each pair be visited once; f already contains 1 /
        // distance, so no square root is needed.
        a[i][k] = a[i][k] + rij[k] * f;
        a[j][k] = a[j][k] - rij[k] * f;
      }
      // Repulsion counts positive: at rSqd = 1, f is 24 and W grows by 24.
      W = W + f * rSqd;
    }
  }
  return W;
}

double referencePeriodicPotential() {
  const double halfL = 0.5 * L, rcSqd = cutoffSquared(L);
  double Pot = 0;
  double rij[3];
  for (int i = 0; i < N - 1; i++) {
    for (int j = i + 1; j < N; j++) {
      double rSqd = imageSeparation(i, j, halfL, rij);
      if (rSqd > rcSqd) continue;
      // Added once per pair, which is why pairCounting() is 1 here; potentialEnergy adds the tail.
      Pot = Pot + periodicPairEnergy(rSqd);
    }
  }
  return Pot;
}
