// The portable tile of the pair engine: the reference loop restricted to one tile, with pow for
// every power, on the running sums of the tile job.
#include <cmath>

#include "kernels.h"

// The pairs (p, q) of the tile with p < q, p ascending and for each p q ascending: each running
// sum receives its terms in ascending order of the other particle.
void pairTilePortable(const TileJob& job, int P, int Q) {
  const Positions& pos = job.pos;
  const long n = pos.n;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int p1 = p0 + blockCount(P, pos.n), q1 = q0 + blockCount(Q, pos.n);
  for (int p = p0; p < p1; p++)
    for (int q = P == Q ? p + 1 : q0; q < q1; q++) {
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double rSqd = dx * dx + dy * dy + dz * dz;
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      job.ax[p] = job.ax[p] + dx * f;
      job.ay[p] = job.ay[p] + dy * f;
      job.az[p] = job.az[p] + dz * f;
      job.ax[q] = job.ax[q] - dx * f;
      job.ay[q] = job.ay[q] - dy * f;
      job.az[q] = job.az[q] - dz * f;
      if (!job.E) continue;
      double quot = sigma / sqrt(rSqd);
      double e = pairEnergy(pow(quot, 12.), pow(quot, 6.));
      job.E[p * n + q] = e;
      job.E[q * n + p] = e;
    }
}
