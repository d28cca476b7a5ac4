// The plain single-threaded pair loops of the periodic box, and its long-range corrections.
#include "periodic.h"

#include <cmath>

#include "lennard_jones.h"
#include "particles.h"

namespace {

const double pi = 3.14159265358979323846;

// The nearest-image separation of atoms i and j into rij; returns its squared length.
double imageSeparation(int i, int j, double halfL, double (&rij)[3]) {
  double rSqd = 0;
  for (int k = 0; k < 3; k++) {
    rij[k] = nearestImage(r[i][k] - r[j][k], L, halfL);
    rSqd = rSqd + rij[k] * rij[k];
  }
  return rSqd;
}

}  // namespace

double tailEnergyPerAtom(double rho, double rc) {
  double s3 = 1 / (rc * rc * rc);
  double s9 = s3 * s3 * s3;
  return 8 * pi / 3 * rho * (s9 / 3 - s3);
}

double tailPressure(double rho, double rc) {
  double s3 = 1 / (rc * rc * rc);
  double s9 = s3 * s3 * s3;
  return 16 * pi / 3 * rho * rho * (2 * s9 / 3 - s3);
}

double referencePeriodicAccelerations() {
  if (N <= 0) return 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) a[i][k] = 0;
  const double halfL = 0.5 * L, rcSqd = cutoffSquared(L);
  double W = 0;
  double rij[3];
  for (int i = 0; i < N - 1; i++) {
    for (int j = i + 1; j < N; j++) {
      double rSqd = imageSeparation(i, j, halfL, rij);
      if (rSqd > rcSqd) continue;
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      for (int k = 0; k < 3; k++) {
        a[i][k] = a[i][k] + rij[k] * f;
        a[j][k] = a[j][k] - rij[k] * f;
      }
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
      Pot = Pot + periodicPairEnergy(rSqd);
    }
  }
  return Pot;
}
