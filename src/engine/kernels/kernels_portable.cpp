// The portable tile of the pair engine: the reference loop restricted to one tile, with pow for
// every power, on the running sums of the tile job.
#include <cmath>

#include "kernels.h"

namespace {

// The pairs (p, q) of the tile with p < q, in any order.
void evaluateTile(const TileJob& job, int P, int Q, TileOutput& out) {
  const Positions& pos = job.pos;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  for (int i = 0; i < kTile; i++)
    for (int j = 0; j < kTile; j++) out.F[i][j] = 0.0;
  StretchUnits rows[2][kTile] = {};
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      const double rSqd = squaredDistance(pos, p, q);
      out.F[i][j] = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      if (P == Q) out.F[j][i] = out.F[i][j];
      if (!job.unitScale) continue;
      const double e = exactEnergy(rSqd);
      countUnit(e, job.unitScale[p], rows[0][i]);
      countUnit(e, job.unitScale[q], rows[1][j]);
    }
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < kTile; i++) {
      out.sum[side][i] = rows[side][i].sum;
      out.size[side][i] = rows[side][i].size;
      out.widest[side][i] = rows[side][i].widest;
    }
}

// The running sum of each p receives its terms in ascending q, that of each q in ascending p.
void foldTile(const TileJob& job, int P, int Q, const TileOutput& out) {
  const Positions& pos = job.pos;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  startBlockSums(job, P, Q);
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      const double f = out.F[i][j];
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      job.ax[p] = job.ax[p] + dx * f;
      job.ay[p] = job.ay[p] + dy * f;
      job.az[p] = job.az[p] + dz * f;
      job.ax[q] = job.ax[q] - dx * f;
      job.ay[q] = job.ay[q] - dy * f;
      job.az[q] = job.az[q] - dz * f;
    }
  if (job.unitScale) addTileUnits(job, p0, pCount, q0, qCount, out);
}

void rowEnergies(const Positions& pos, int p, double* energies) {
  for (int q = 0; q < pos.n; q++)
    energies[q] = q == p ? 0.0 : exactEnergy(squaredDistance(pos, p, q));
}

void rowUnits(const Positions& pos, int p, double scale, StretchUnits& units) {
  units = StretchUnits{};
  for (int q = 0; q < pos.n; q++)
    if (q != p) countUnit(exactEnergy(squaredDistance(pos, p, q)), scale, units);
}

}  // namespace

const TileKernels kPortableTile = {evaluateTile, foldTile, rowEnergies, rowUnits};
