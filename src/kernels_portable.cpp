// The portable tile of the pair engine: the reference loop restricted to one tile, with pow for
// every power, on the running sums of the tile job.
#include <cmath>

#include "kernels.h"

namespace {

// The pairs (p, q) of the tile with p < q, in any order.
void evaluateTile(const TileJob& job, int P, int Q, TileFactors& F) {
  const Positions& pos = job.pos;
  const long n = pos.n;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  for (int i = 0; i < kTile; i++)
    for (int j = 0; j < kTile; j++) F[i][j] = 0.0;
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double rSqd = dx * dx + dy * dy + dz * dz;
      F[i][j] = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      if (P == Q) F[j][i] = F[i][j];
      if (!job.E) continue;
      double quot = sigma / sqrt(rSqd);
      double e = pairEnergy(pow(quot, 12.), pow(quot, 6.));
      job.E[p * n + q] = e;
      job.E[q * n + p] = e;
    }
}

// The running sum of each p receives its terms in ascending q, that of each q in ascending p.
void foldTile(const TileJob& job, int P, int Q, const TileFactors& F) {
  const Positions& pos = job.pos;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      const double f = F[i][j];
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      job.ax[p] = job.ax[p] + dx * f;
      job.ay[p] = job.ay[p] + dy * f;
      job.az[p] = job.az[p] + dz * f;
      job.ax[q] = job.ax[q] - dx * f;
      job.ay[q] = job.ay[q] - dy * f;
      job.az[q] = job.az[q] - dz * f;
    }
}

}  // namespace

const TileKernels kPortableTile = {evaluateTile, foldTile};
