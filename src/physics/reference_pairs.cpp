// The plain single-threaded pair loops: the readable form of the accelerations and the potential
// energy, against which the fast forms are tested and timed.
#include <cmath>

#include "lennard_jones.h"
#include "particles.h"

void referenceComputeAccelerations() {
  if (N <= 0) return;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) a[i][k] = 0;
  double rij[3];
  for (int i = 0; i < N - 1; i++) {
    for (int j = i + 1; j < N; j++) {
      double rSqd = 0;
      for (int k = 0; k < 3; k++) {
        rij[k] = r[i][k] - r[j][k];
        rSqd = rSqd + rij[k] * rij[k];
      }
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      for (int k = 0; k < 3; k++) {
        a[i][k] = a[i][k] + rij[k] * f;
        a[j][k] = a[j][k] - rij[k] * f;
      }
    }
  }
}

double referencePotential() {
  double Pot = 0.;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      if (j == i) continue;
      double r2 = 0.;
      for (int k = 0; k < 3; k++) r2 += (r[i][k] - r[j][k]) * (r[i][k] - r[j][k]);
      double rnorm = sqrt(r2);
      double quot = sigma / rnorm;
      double term1 = pow(quot, 12.);
      double term2 = pow(quot, 6.);
      Pot += pairEnergy(term1, term2);
    }
  return Pot;
}
