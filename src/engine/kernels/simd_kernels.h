// The entry points of the vector kernels over a lane type S: the evaluation and the fold of a
// tile, the energies and the units of one row for the join, with walls and in the periodic box,
// the exact powers of batches, and the table of them that a vector unit exports. Every vector unit includes this header inside its
// code (vector_unit.h), after every other header, and instantiates it for its own lane types.
//
// A lane type S holds W doubles in a vector V and a mask M of W lanes, with the arithmetic of
// the vectors lane by lane (add, sub, mul, div, sqrt, abs, max, fmadd, fmsub, fnmadd), their
// loads and stores, comparisons into masks, select, the bits of a mask, the sum and the largest
// of the lanes, beside (the neighbour double) and, for one register, transpose; Part is the lane
// type of one register of a group, in which settling makes the powers again.
#pragma once

#include "simd_folds.h"
#include "simd_periodic.h"
#include "simd_powers.h"
#include "simd_tile_rows.h"
#include "simd_unit_counts.h"

namespace simd {

// The evaluation of tile (P, Q) of a tile job (kernels.h): every pair once, its force factor
// and, when wanted, its pair energy in the units of both rows.
template <class S>
void evaluateTile(const TileJob& job, int P, int Q, TileOutput& out) {
  const int n = job.pos.n, p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, n), qCount = blockCount(Q, n);
  const bool diagonal = P == Q;
  for (int i = pCount; i < kTile; i++)
    for (int j = 0; j < kTile; j++) out.F[i][j] = 0.0;
  if (job.unitScale) {
    TileEnergies t;
    t.pos = &job.pos;
    t.p0 = p0;
    t.q0 = q0;
    // The rows of a diagonal tile start past their diagonal: the groups before stay 0.
    if (diagonal)
      for (int i = 0; i < kTile; i++)
        for (int j = 0; j < kTile; j++) t.e[i][j] = t.bound[i][j] = 0.0;
    for (int i = 0; i < pCount; i++)
      tileRow<S, RowOutput::ForcesAndBoundedEnergies>(job.pos, p0 + i, q0, diagonal ? i + 1 : 0,
                                                      qCount, out.F[i], {t.e[i], t.bound[i]});
    countTileUnits<S>(job, p0, pCount, q0, qCount, t, out);
  } else {
    for (int i = 0; i < pCount; i++)
      tileRow<S, RowOutput::Forces>(job.pos, p0 + i, q0, diagonal ? i + 1 : 0, qCount, out.F[i],
                                    {});
  }
  if (diagonal) mirrorDiagonal(out, pCount);
}

// The fold of tile (P, Q) in the box: the running sums of both blocks from the tile's factors,
// and the units of their rows.
template <class S, Boundary box>
void foldTile(const TileJob& job, int P, int Q, const TileOutput& out) {
  const int n = job.pos.n, p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, n), qCount = blockCount(Q, n);
  startBlockSums(job, P, Q);
  if (job.unitScale) addTileUnits(job, p0, pCount, q0, qCount, out);
  if (box == Boundary::Periodic && job.virialScale) addTileVirialUnits(job, p0, pCount, out);
  if (P == Q) return addToDiagonalSums<S, box>(job, p0, pCount, out.F);
  addToRowSums<S, box>(job, p0, pCount, q0, qCount, out.F);
  addToColumnSums<S, box>(job, p0, pCount, q0, qCount, out.F);
}

// The units of row p's pair energies (every q but p) for a unit scale, counted as the tiles
// count them: from e' and its bound, the energy itself where the bound reaches a midpoint.
template <class S>
void rowUnits(const Positions& pos, int p, double scale, StretchUnits& units) {
  using V = typename S::V;
  constexpr int W = S::W;
  const V zero = S::set1(0.0), px = S::set1(pos.x[p]), py = S::set1(pos.y[p]),
          pz = S::set1(pos.z[p]), scales = S::set1(scale), index = S::iota();
  UnitLanes<S> u{zero, zero, zero};
  alignas(64) double e[W], bound[W];
  for (int q = 0; q < pos.n; q += W) {
    V dx = S::sub(px, S::loadu(pos.x + q));
    V dy = S::sub(py, S::loadu(pos.y + q));
    V dz = S::sub(pz, S::loadu(pos.z + q));
    V rSqd = S::add(S::add(S::mul(dx, dx), S::mul(dy, dy)), S::mul(dz, dz));
    const auto pairs = [&] {
      return S::both(S::lt(S::add(index, S::set1(q)), S::set1(pos.n)),
                     S::ne(S::add(index, S::set1(q)), S::set1(p)));
    };
    boundedEnergies<S>(rSqd, S::div(S::set1(1.0), rSqd), false, pairs, e, bound);
    V k, reach;
    countPairGroup<S>(e, bound, pos, p, q, scales, k, reach);
    addLanes<S>(u, k, reach);
  }
  units = unitsOf<S>(u);
}

// The pair energies of row p against every particle, block by block, +0.0 at p itself.
template <class S>
void rowEnergies(const Positions& pos, int p, double* energies) {
  alignas(64) double e[kTile];
  for (int q0 = 0; q0 < pos.n; q0 += kTile) {
    const int count = blockCount(q0 / kTile, pos.n);
    tileRow<S, RowOutput::EnergiesOnly>(pos, p, q0, 0, count, nullptr, {e, nullptr});
    for (int j = 0; j < count; j++) energies[q0 + j] = e[j];
  }
  energies[p] = 0.0;
}

// The exact powers of n arguments that VectorKernels gives (kernels.h).
template <class S>
void powSquaredDistance(const double* x, double* p7, double* p4, int n) {
  exactPowers<S>(x, p7, p4, n, powersOfSquaredDistance<S>, -7, -4);
}

template <class S>
void powQuotient(const double* q, double* p12, double* p6, int n) {
  exactPowers<S>(q, p12, p6, n, powersOfQuotient<S>, 12., 6.);
}

// The kernels of a vector unit: the exact powers and the folds over the lane type Register, one
// register wide; the tile evaluations and the rows the join makes again over the lane type
// Group, one register or more worked as one group of lanes.
template <class Register, class Group>
constexpr VectorKernels vectorKernels() {
  return {Register::W,
          powSquaredDistance<Register>,
          powQuotient<Register>,
          {evaluateTile<Group>, foldTile<Register, Boundary::Walls>, rowEnergies<Group>,
           rowUnits<Group>},
          {evaluatePeriodicTile<Group>, foldTile<Register, Boundary::Periodic>,
           periodicRowEnergies<Group>, periodicRowUnits<Group>, periodicRowVirials<Group>}};
}

}  // namespace simd
