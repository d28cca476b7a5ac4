// The kernels of the pair engine, internal to it: one tile of pairs in the portable form and in
// the vector forms (AVX2/FMA, AVX-512), with walls or in the periodic box, and the exact powers
// of the vector forms. Every result equals, bit for bit, what the reference loops compute.
#pragma once

#include <cmath>

#include "lennard_jones.h"
#include "ordered_sum.h"
#include "periodic.h"

namespace orvantis::engine {

// Every array of a tile job has room for kLanePad doubles past the last particle, so that
// groups of lanes may read past it.
constexpr int kLanePad = 8;
// Particles per side of a tile: a multiple of 8, the widest group of lanes.
constexpr int kTile = 64;

// The particles of block B of n: kTile, or fewer in the last block.
inline int blockCount(int B, int n) { return n - B * kTile < kTile ? n - B * kTile : kTile; }

// Positions in structure-of-arrays form, in a box of edge `edge` (which only the periodic box's
// kernels read).
struct Positions {
  const double* x;
  const double* y;
  const double* z;
  int n;
  double edge = 0.0;
};

// The squared distance of the pair (p, q), formed as the reference loops form it:
// ((dx dx + dy dy) + dz dz) with dx = x[p] - x[q] (the energy loop's (x[q] - x[p])^2 is the same).
inline double squaredDistance(const Positions& pos, int p, int q) {
  double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
  return dx * dx + dy * dy + dz * dz;
}

// The separation of the pair (p, q) into d and its squared length, as the reference loops of the
// box form them: d = r[p] - r[q], in the periodic box its nearest image (box.h), and
// ((d0 d0 + d1 d1) + d2 d2).
template <Boundary box>
inline double separation(const Positions& pos, int p, int q, double (&d)[3]) {
  d[0] = pos.x[p] - pos.x[q];
  d[1] = pos.y[p] - pos.y[q];
  d[2] = pos.z[p] - pos.z[q];
  if constexpr (box == Boundary::Periodic)
    for (double& component : d) component = nearestImage(component, pos.edge, 0.5 * pos.edge);
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// The energy of one pair as the reference energy loop computes it, from its squared distance.
inline double exactEnergy(double rSqd) {
  double quot = sigma / sqrt(rSqd);
  return pairEnergy(pow(quot, 12.), pow(quot, 6.));
}

// One pass over the pairs. The pairs are cut into tiles (P, Q), P <= Q, of the particles
// P kTile .. P kTile + kTile - 1 against Q kTile .. Q kTile + kTile - 1. A tile is worked in two
// halves. Its evaluation computes each of its pairs (p < q) once: the force factor f, and the
// pair energy counted in the units of row p and in those of row q of the ordered energy sum
// (ordered_sum.h). Evaluations may run in any order and at once. Its fold then adds the terms
// of its factors to the running sums of p and of q, and its units to those of the rows.
//
// Why this gives the reference accelerations: the reference loop adds to a[p] the terms
// -(r[q] - r[p]) f for q < p and (r[p] - r[q]) f for q > p, in ascending q. Negation is exact,
// a - x equals a + (-x), and f(p, q) equals f(q, p) because the squared distance is the same, so
// a[p] is the fold from 0.0, in ascending q, of (r[p] - r[q]) f(p, q). The fold of tile (P, Q)
// adds the terms of its q in ascending order to the sums of block P, and the terms of its p in
// ascending order to the sums of block Q. So each sum receives its terms in the reference order
// as long as the fold of tile (P, Q) runs after the fold of tile (P, Q - 1) (the one to its left,
// the previous terms of block P) and after that of tile (P - 1, Q) (the one above it, the previous
// terms of block Q): the diagonal tile (P, P) takes block P from the tiles above it to the tiles
// on its right. The units may be added in any order; the folds' order serves them as well.
// So the fold of tile (0, Q) is the first to reach the sums of block Q: it starts them at 0.0,
// and a pass needs no zeroing of its sums beforehand.
//
// The periodic box's kernels evaluate the same tiles with the nearest-image separation d(p, q),
// which is odd (d(q, p) = -d(p, q) exactly, box.h), so the argument above holds for its
// terms d f. A pair beyond the cut-off gets f = +0.0, whose term adds an exact zero to a sum that
// is never -0.0 (each starts at +0.0): the sum of the reference loop, which skips the pair. Each
// pair p < q counts once, in row p, for the energy and for the virial terms f rSqd: both are
// ordered sums over rows p of the terms of their q > p (zeros for q <= p), whose units the tiles
// count for row p alone.
struct TileJob {
  Positions pos;
  double* ax;  // running sums of the accelerations, n + kLanePad each, started by the folds
  double* ay;
  double* az;
  // Per particle p: unitScale of the binade that row p's units are counted for, n + kLanePad;
  // nullptr when no energies are wanted.
  const double* unitScale;
  double* unitSum;  // per particle p: the units of row p counted so far, n + kLanePad each
  double* unitSize;
  double* unitWidest;
  // The periodic box: the same for the rows of the virial; nullptr when it is not wanted.
  const double* virialScale = nullptr;
  double* virialSum = nullptr;
  double* virialSize = nullptr;
  double* virialWidest = nullptr;
  // Per particle p: the slot of row p in virialTerms, or -1; nullptr when no row is kept. The
  // virial terms of the rows with a slot, n each (those of q > p, at least): the join's rows of
  // terms, so that it need not make them again.
  const int* virialSlot = nullptr;
  double* virialTerms = nullptr;
};
// What the evaluation of a tile hands to its fold. F[i][j] = f(P kTile + i, Q kTile + j); the rows
// past the last particle of block P hold zeros, and a diagonal tile's factors are symmetric with
// a zero diagonal; entries of the columns past the last particle of block Q mean nothing. The
// units of the tile's energies for the rows of block P ([0]) and of block Q ([1]), when wanted;
// in the periodic box, those of block Q are zero and the virial's units are those of block P.
struct TileOutput {
  alignas(64) double F[kTile][kTile];
  alignas(64) double sum[2][kTile];
  alignas(64) double size[2][kTile];
  alignas(64) double widest[2][kTile];
  alignas(64) double virialSum[kTile];
  alignas(64) double virialSize[kTile];
  alignas(64) double virialWidest[kTile];
};
// The sums and units of block Q set to 0.0 when tile (P, Q) is the first to fold into them.
inline void startBlockSums(const TileJob& job, int P, int Q) {
  if (P != 0) return;
  const int q0 = Q * kTile, end = q0 + blockCount(Q, job.pos.n);
  for (int q = q0; q < end; q++) job.ax[q] = job.ay[q] = job.az[q] = 0.0;
  if (job.unitScale)
    for (int q = q0; q < end; q++) job.unitSum[q] = job.unitSize[q] = job.unitWidest[q] = 0.0;
  if (job.virialScale)
    for (int q = q0; q < end; q++)
      job.virialSum[q] = job.virialSize[q] = job.virialWidest[q] = 0.0;
}
// The units of a tile's rows into those of the job, side 0 for block P, side 1 for block Q.
inline void addTileUnits(const TileJob& job, int p0, int pCount, int q0, int qCount,
                         const TileOutput& out) {
  for (int side = 0; side < 2; side++) {
    const int first = side == 0 ? p0 : q0, count = side == 0 ? pCount : qCount;
    for (int i = 0; i < count; i++) {
      job.unitSum[first + i] += out.sum[side][i];
      job.unitSize[first + i] += out.size[side][i];
      if (out.widest[side][i] > job.unitWidest[first + i])
        job.unitWidest[first + i] = out.widest[side][i];
    }
  }
}

// The units of the virial's rows of a tile, block P's, into those of the job.
inline void addTileVirialUnits(const TileJob& job, int p0, int pCount, const TileOutput& out) {
  for (int i = 0; i < pCount; i++) {
    job.virialSum[p0 + i] += out.virialSum[i];
    job.virialSize[p0 + i] += out.virialSize[i];
    if (out.virialWidest[i] > job.virialWidest[p0 + i])
      job.virialWidest[p0 + i] = out.virialWidest[i];
  }
}

struct TileKernels {
  void (*evaluate)(const TileJob& job, int P, int Q, TileOutput& out);
  void (*fold)(const TileJob& job, int P, int Q, const TileOutput& out);
  // The n pair energies of row p against every particle, +0.0 at p itself (in the periodic box:
  // the pairs within the cut-off with q > p, +0.0 elsewhere).
  void (*rowEnergies)(const Positions& pos, int p, double* energies);
  // The units of row p's pair energies for a unit scale (ordered_sum.h), as the tiles count.
  void (*rowUnits)(const Positions& pos, int p, double scale, StretchUnits& units);
  // The periodic box: the n virial terms f rSqd of row p, those of the pairs within the cut-off
  // with q > p, +0.0 elsewhere; nullptr with walls.
  void (*rowVirials)(const Positions& pos, int p, double* terms) = nullptr;
};

// The portable form: pow for every power; with walls and in the periodic box.
extern const TileKernels kPortableTile;
extern const TileKernels kPortablePeriodicTile;

// The vector forms of one instruction set, each unit's instances of simd_kernels.h.
struct VectorKernels {
  int width;  // lanes of double
  // For n squared distances: p7 = pow(x, -7) and p4 = pow(x, -4), bit for bit.
  void (*powSquaredDistance)(const double* x, double* p7, double* p4, int n);
  // For n quotients sigma / distance: p12 = pow(q, 12) and p6 = pow(q, 6), bit for bit.
  void (*powQuotient)(const double* q, double* p12, double* p6, int n);
  TileKernels tile;          // with walls
  TileKernels periodicTile;  // in the periodic box
};
#ifdef ORVANTIS_X86_VECTOR_UNITS  // built for x86-64 only
extern const VectorKernels kAvx2Kernels;    // AVX2 with FMA: 4 lanes
extern const VectorKernels kAvx512Kernels;  // AVX-512: 8 lanes
#endif

}  // namespace orvantis::engine
