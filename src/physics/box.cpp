// The box: its kind, the wrapping of the periodic box, the reflection at the walls, the
// long-range corrections and the pressure and energy each kind measures.
#include "box.h"

#include <cmath>

Boundary boundary = Boundary::Walls;

namespace {

const double pi = 3.14159265358979323846;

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

void wrapIntoBox() {
  if (hasWalls()) return;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) r[i][k] = wrapped(r[i][k]);
}

double reflectAtWalls(double dt) {
  double psum = 0;
  if (!hasWalls()) return psum;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      if (r[i][k] < 0 && v[i][k] < 0) {
        v[i][k] = -v[i][k];
        psum = psum + 2 * m * fabs(v[i][k]) / dt;
      }
      if (r[i][k] >= L && v[i][k] > 0) {
        v[i][k] = -v[i][k];
        psum = psum + 2 * m * fabs(v[i][k]) / dt;
      }
    }
  return psum;
}

double boxPressure(double psum, double W, double (*meanSquaredVelocity)()) {
  if (hasWalls()) return psum / (6 * L * L);
  double V = boxVolume();
  double rho = N / V;
  double T = m * meanSquaredVelocity() / (3 * kB);
  return rho * kB * T + W / (3 * V) + tailPressure(rho, 0.5 * L);
}

double potentialEnergy(double pairSum) {
  if (hasWalls()) return pairSum;
  double rho = N / boxVolume();
  return pairSum + N * tailEnergyPerAtom(rho, 0.5 * L);
}

bool beyondWall(int i) {
  if (!hasWalls()) return false;
  bool beyond = false;
  for (int k = 0; k < 3; k++) beyond = beyond || r[i][k] < 0 || r[i][k] >= L;
  return beyond;
}
