// Initial conditions: the Gaussian random source, the simple cubic lattice and the thermal
// velocities that start a run.
#include "initial.h"

#include <cmath>
#include <cstdlib>

#include "particles.h"

// Marsaglia's polar method on rand(): each accepted trial point strictly inside the unit circle
// gives two deviates; the second coordinate's is returned at once, the first's on the next call.
double gaussdist() {
  static bool available = false;
  static double gset = 0.0;
  if (available) {
    available = false;
    return gset;
  }
  double v1, v2, rsq;
  do {
    v1 = 2.0 * rand() / 2147483647.0 - 1.0;
    v2 = 2.0 * rand() / 2147483647.0 - 1.0;
    rsq = v1 * v1 + v2 * v2;
  } while (rsq >= 1.0 || rsq == 0.0);
  double fac = sqrt(-2.0 * log(rsq) / rsq);
  gset = v1 * fac;
  available = true;
  return v2 * fac;
}

void seedRandomSource(unsigned seed) { srand(seed); }

void initialize() {
  int n = int(ceil(pow(N, 1.0 / 3)));
  double pos = L / n;
  int p = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) {
        if (p < N) {
          r[p][0] = (i + 0.5) * pos;
          r[p][1] = (j + 0.5) * pos;
          r[p][2] = (k + 0.5) * pos;
        }
        p++;
      }
  initializeVelocities();
}

void initializeVelocities() {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < 3; j++) v[i][j] = gaussdist();

  double vCM[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < N; i++)
    for (int j = 0; j < 3; j++) vCM[j] += m * v[i][j];
  for (int j = 0; j < 3; j++) vCM[j] /= N * m;

  for (int i = 0; i < N; i++)
    for (int j = 0; j < 3; j++) v[i][j] -= vCM[j];

  double vSqdSum = 0.;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < 3; j++) vSqdSum += v[i][j] * v[i][j];

  double lambda = sqrt(3 * (N - 1) * Tinit / vSqdSum);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < 3; j++) v[i][j] *= lambda;
}
