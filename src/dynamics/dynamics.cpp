// Particle dynamics: the velocity Verlet step in the box and the observables of the velocities.
#include "dynamics.h"

#include "box.h"
#include "pair_engine.h"
#include "particles.h"

using orvantis::engine::pairVirial;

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

}  // namespace

double VelocityVerlet(double dt, int iter, FILE* fp) {
  (void)iter;
  (void)fp;
  driftAndHalfKick(dt);
  wrapIntoBox();
  computeAccelerations();
  halfKick(dt);
  double psum = reflectAtWalls(dt);
  return boxPressure(psum, pairVirial(), MeanSquaredVelocity);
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
