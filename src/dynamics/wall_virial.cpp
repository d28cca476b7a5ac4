// The pair virial and the equilibrium variance of the moment of the momenta about the box's
// centre, each one pass over the atoms.
#include "wall_virial.h"

#include "particles.h"

double forceVirial() {
  double W = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) W += r[i][k] * (m * a[i][k]);
  return W;
}

double wallMoment() {
  const double centre = 0.5 * L;
  double G = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) G += (r[i][k] - centre) * (m * v[i][k]);
  return G;
}

double wallMomentVariance() {
  const double centre = 0.5 * L;
  double sum = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      const double g = (r[i][k] - centre) * (m * v[i][k]);
      sum += g * g;
    }
  return sum;
}
