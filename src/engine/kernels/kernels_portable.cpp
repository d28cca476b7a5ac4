// The portable tiles of the pair engine: the reference loops, with walls and in the periodic box,
// restricted to one tile, with pow for every power, on the running sums of the tile job.
#include <cmath>

#include "kernels.h"

namespace orvantis::engine {

namespace {

// The force factor of a pair with squared distance rSqd, +0.0 beyond the cut-off rcSqd of the
// periodic box.
template <Boundary box>
double factorOf(double rSqd, double rcSqd) {
  if (box == Boundary::Periodic && rSqd > rcSqd) return 0.0;
  return forceFactor(pow(rSqd, -7), pow(rSqd, -4));
}

// The pairs (p, q) of the tile with p < q, in any order.
template <Boundary box>
void evaluateTile(const TileJob& job, int P, int Q, TileOutput& out) {
  const Positions& pos = job.pos;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  const double rcSqd = cutoffSquared(pos.edge);
  for (int i = 0; i < kTile; i++)
    for (int j = 0; j < kTile; j++) out.F[i][j] = 0.0;
  if (job.virialSlot)
    for (int i = 0; i < pCount; i++)
      if (job.virialSlot[p0 + i] >= 0)
        for (int j = 0; j < qCount; j++)
          job.virialTerms[static_cast<long>(job.virialSlot[p0 + i]) * pos.n + q0 + j] = 0.0;
  StretchUnits rows[2][kTile] = {}, virial[kTile] = {};
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      double d[3];
      const double rSqd = separation<box>(pos, p, q, d);
      out.F[i][j] = factorOf<box>(rSqd, rcSqd);
      if (P == Q) out.F[j][i] = out.F[i][j];
      if constexpr (box == Boundary::Periodic) {
        if (rSqd > rcSqd) continue;
        const double term = out.F[i][j] * rSqd;
        if (job.virialScale) countUnit(term, job.virialScale[p], virial[i]);
        if (job.virialSlot && job.virialSlot[p] >= 0)
          job.virialTerms[static_cast<long>(job.virialSlot[p]) * pos.n + q] = term;
        if (job.unitScale) countUnit(periodicPairEnergy(rSqd), job.unitScale[p], rows[0][i]);
      } else if (job.unitScale) {
        const double e = exactEnergy(rSqd);
        countUnit(e, job.unitScale[p], rows[0][i]);
        countUnit(e, job.unitScale[q], rows[1][j]);
      }
    }
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < kTile; i++) {
      out.sum[side][i] = rows[side][i].sum;
      out.size[side][i] = rows[side][i].size;
      out.widest[side][i] = rows[side][i].widest;
    }
  for (int i = 0; i < kTile; i++) {
    out.virialSum[i] = virial[i].sum;
    out.virialSize[i] = virial[i].size;
    out.virialWidest[i] = virial[i].widest;
  }
}

// The running sum of each p receives its terms in ascending q, that of each q in ascending p.
template <Boundary box>
void foldTile(const TileJob& job, int P, int Q, const TileOutput& out) {
  const Positions& pos = job.pos;
  const int p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, pos.n), qCount = blockCount(Q, pos.n);
  startBlockSums(job, P, Q);
  for (int i = 0; i < pCount; i++)
    for (int j = P == Q ? i + 1 : 0; j < qCount; j++) {
      const int p = p0 + i, q = q0 + j;
      const double f = out.F[i][j];
      double d[3];
      separation<box>(pos, p, q, d);
      job.ax[p] = job.ax[p] + d[0] * f;
      job.ay[p] = job.ay[p] + d[1] * f;
      job.az[p] = job.az[p] + d[2] * f;
      job.ax[q] = job.ax[q] - d[0] * f;
      job.ay[q] = job.ay[q] - d[1] * f;
      job.az[q] = job.az[q] - d[2] * f;
    }
  if (job.unitScale) addTileUnits(job, p0, pCount, q0, qCount, out);
  if (job.virialScale) addTileVirialUnits(job, p0, pCount, out);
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

// The periodic box's term of each pair (p, q) of row p: term(rSqd) for q > p within the cut-off,
// +0.0 elsewhere.
template <class Term>
void periodicRow(const Positions& pos, int p, double* terms, Term term) {
  const double rcSqd = cutoffSquared(pos.edge);
  for (int q = 0; q < pos.n; q++) {
    double d[3];
    const double rSqd = q > p ? separation<Boundary::Periodic>(pos, p, q, d) : 0.0;
    terms[q] = q > p && !(rSqd > rcSqd) ? term(rSqd) : 0.0;
  }
}

void periodicRowEnergies(const Positions& pos, int p, double* energies) {
  periodicRow(pos, p, energies, periodicPairEnergy);
}

void periodicRowUnits(const Positions& pos, int p, double scale, StretchUnits& units) {
  units = StretchUnits{};
  const double rcSqd = cutoffSquared(pos.edge);
  for (int q = p + 1; q < pos.n; q++) {
    double d[3];
    const double rSqd = separation<Boundary::Periodic>(pos, p, q, d);
    if (!(rSqd > rcSqd)) countUnit(periodicPairEnergy(rSqd), scale, units);
  }
}

void periodicRowVirials(const Positions& pos, int p, double* terms) {
  periodicRow(pos, p, terms, [](double rSqd) {
    return forceFactor(pow(rSqd, -7), pow(rSqd, -4)) * rSqd;
  });
}

}  // namespace

const TileKernels kPortableTile = {evaluateTile<Boundary::Walls>, foldTile<Boundary::Walls>,
                                   rowEnergies, rowUnits};
const TileKernels kPortablePeriodicTile = {
    evaluateTile<Boundary::Periodic>, foldTile<Boundary::Periodic>, periodicRowEnergies,
    periodicRowUnits, periodicRowVirials};

}  // namespace orvantis::engine
