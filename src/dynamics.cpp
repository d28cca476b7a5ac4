// Particle dynamics: the particle state, Lennard-Jones accelerations, the velocity Verlet step
// with reflecting walls and wall pressure, and the observables.
#include "dynamics.h"

#include <cmath>

#include "kernels.h"
#include "particles.h"

double r[MAXPART][3];
double v[MAXPART][3];
double a[MAXPART][3];
int N = 0;
double L = 0.0;
double Tinit = 0.0;
char atype[10];

namespace {
Kernels chosen = bestKernels();
}  // namespace

void selectKernels(Kernels kernels) { chosen = kernels; }
Kernels selectedKernels() { return chosen; }

void computeAccelerations() {
  if (selectedKernels() == Kernels::Reference)
    referenceComputeAccelerations();
  else
    fastComputeAccelerations();
}

double Potential() {
  return selectedKernels() == Kernels::Reference ? referencePotential() : fastPotential();
}

// Pair potential 4 (d^-12 - d^-6); the force on i from j is f rij with
// f = 24 (2 d^-14 - d^-8), taken straight from the squared distance without a square root.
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

namespace {

// Moves every position by v dt + a dt^2 / 2, then gives the velocity its first half-kick.
void driftAndHalfKick(double dt) {
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      r[i][k] = r[i][k] + (v[i][k] * dt + 0.5 * a[i][k] * dt * dt);
      v[i][k] = v[i][k] + 0.5 * a[i][k] * dt;
    }
}

void halfKick(double dt) {
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] = v[i][k] + 0.5 * a[i][k] * dt;
}

// Reverses every velocity component whose coordinate lies beyond a wall (below 0, or at or
// above L) and returns the momentum transferred to the walls per unit time.
double reflectAtWalls(double dt) {
  double psum = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      if (r[i][k] < 0) {
        v[i][k] = -v[i][k];
        psum = psum + 2 * m * fabs(v[i][k]) / dt;
      }
      if (r[i][k] >= L) {
        v[i][k] = -v[i][k];
        psum = psum + 2 * m * fabs(v[i][k]) / dt;
      }
    }
  return psum;
}

}  // namespace

double VelocityVerlet(double dt, int iter, FILE* fp) {
  (void)iter;
  (void)fp;
  driftAndHalfKick(dt);
  computeAccelerations();
  halfKick(dt);
  double psum = reflectAtWalls(dt);
  return psum / (6 * L * L);
}

double MeanSquaredVelocity() {
  double vx2 = 0, vy2 = 0, vz2 = 0;
  for (int i = 0; i < N; i++) {
    vx2 = vx2 + v[i][0] * v[i][0];
    vy2 = vy2 + v[i][1] * v[i][1];
    vz2 = vz2 + v[i][2] * v[i][2];
  }
  return (vx2 + vy2 + vz2) / N;
}

double Kinetic() {
  double kin = 0.0;
  for (int i = 0; i < N; i++) {
    double v2 = 0.;
    for (int k = 0; k < 3; k++) v2 += v[i][k] * v[i][k];
    kin += m * v2 / 2.;
  }
  return kin;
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
