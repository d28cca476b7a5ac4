// Particle dynamics: the velocity Verlet step with reflecting walls and wall pressure, the one of
// the periodic box with the virial pressure, and the observables of the velocities.
#include "dynamics.h"

#include <cmath>

#include "pair_engine.h"
#include "particles.h"
#include "periodic.h"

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

// Brings a coordinate of (-L, 2 L) into [0, L): x - L from above (exact, by Sterbenz's lemma),
// x + L from below, rounded; a sum that rounds up to L is the point 0 of the next box.
double wrapped(double x) {
  if (x >= L) return x - L;
  if (x < 0) {
    double y = x + L;
    return y < L ? y : 0.0;
  }
  return x;
}

void wrapIntoBox() {
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) r[i][k] = wrapped(r[i][k]);
}

double boxVolume() { return L * L * L; }

// P = rho kB T + W / (3 V) + P_tail for the current velocities and the virial W.
double virialPressure(double W) {
  double V = boxVolume();
  double rho = N / V;
  double T = m * MeanSquaredVelocity() / (3 * kB);
  return rho * kB * T + W / (3 * V) + tailPressure(rho, 0.5 * L);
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

double PeriodicVelocityVerlet(double dt) {
  driftAndHalfKick(dt);
  wrapIntoBox();
  double W = computePeriodicAccelerations();
  halfKick(dt);
  return virialPressure(W);
}

double periodicEnergy(double pairSum) {
  double rho = N / boxVolume();
  return pairSum + N * tailEnergyPerAtom(rho, 0.5 * L);
}

double PeriodicPotential() {
  Boundary before = selectedBoundary();
  selectBoundary(Boundary::Periodic);
  double pairSum = Potential();
  selectBoundary(before);
  return periodicEnergy(pairSum);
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
