// The unit counts of a vector tile over a lane type S: the pair energies of a tile, or of one
// row, counted in the units of their rows of the ordered energy sum (ordered_sum.h), from the
// bounded energies, with the energy itself wherever the bound reaches a midpoint. Included by
// simd_kernels.h only.
#pragma once

#include "simd_lanes.h"

namespace simd {

// The units of a group of W terms for the unit scales of their rows.
template <class S>
struct UnitLanes {
  typename S::V sum, size, widest;
};

// The energies of a tile as tileRow gives them when bounded: e'[i][j] with its bound, for the
// pair (p0 + i, q0 + j) of the positions pos; 0 with bound 0 where the tile has no pair (j at or
// past qCount, and on a diagonal tile j <= i).
struct TileEnergies {
  alignas(64) double e[kTile][kTile];
  alignas(64) double bound[kTile][kTile];
  const Positions* pos;
  int p0, q0;
};

// For W energies e' with their bounds B, at e and bound, and the unit scales 1 / u of their
// rows: k = rne(y') and |y' - k| + B / u, with y' = e' / u, as vectors.
template <class S>
SIMD_INLINE void groupUnits(const double* e, const double* bound, typename S::V scale,
                            typename S::V& k, typename S::V& reach) {
  const typename S::V y = S::mul(S::load(e), scale), shift = S::set1(kRoundingShift);
  k = S::sub(S::add(y, shift), shift);
  reach = S::add(S::abs(S::sub(y, k)), S::mul(S::load(bound), scale));
}

// The units of the W pairs (p, q + l) with e' and its bound B at e and bound, for the unit
// scales of their rows: k and |y' - k| + B / u (groupUnits). With y' = e' / u and k = rne(y'),
// the energy's own y = e / u is within B / u of y', so when |y' - k| + B / u < 1/2 (rounding the
// sum up, never down, past 1/2), k is also rne(y) and y is no tie: k is the energy's unit count,
// and |y' - k| + B / u an upper bound of |y - k|, which the join needs below 1/2. A lane where
// that fails gets the energy itself (bound 0) at e and bound, in a tile's table for both its
// rows, and the group is counted again.
template <class S>
SIMD_INLINE void countPairGroup(double* e, double* bound, const Positions& pos, int p, int q,
                                typename S::V scale, typename S::V& k, typename S::V& reach) {
  constexpr int W = S::W;
  for (int attempt = 0;; attempt++) {
    groupUnits<S>(e, bound, scale, k, reach);
    const int near = ~S::bits(S::lt(reach, S::set1(0.5))) & allLanes(W);
    if (near == 0 || attempt > 0) return;
    for (int l = 0; l < W; l++)
      if (near >> l & 1) {
        e[l] = exactEnergy(squaredDistance(pos, p, q + l));
        bound[l] = 0.0;
      }
  }
}

// How a tile's groups are counted: by groupUnits alone, or by countPairGroup, which takes the
// energy itself where the bound reaches a midpoint.
enum class Retry { No, Yes };

// The units of group (i, jb) of a tile's energies, the pairs (p0 + i, q0 + jb + l), for the unit
// scales of their rows.
template <class S, Retry retry>
SIMD_INLINE void countTileGroup(TileEnergies& t, int i, int jb, typename S::V scale,
                                typename S::V& k, typename S::V& reach) {
  if constexpr (retry == Retry::Yes)
    countPairGroup<S>(&t.e[i][jb], &t.bound[i][jb], *t.pos, t.p0 + i, t.q0 + jb, scale, k,
                      reach);
  else
    groupUnits<S>(&t.e[i][jb], &t.bound[i][jb], scale, k, reach);
}

template <class S>
SIMD_INLINE void addLanes(UnitLanes<S>& u, typename S::V k, typename S::V reach) {
  u.sum = S::add(u.sum, k);
  u.size = S::add(u.size, S::abs(k));
  u.widest = S::max(reach, u.widest);
}

// The lanes of u added up, in the order the vector type adds its lanes: the sums of units are
// sums of integers, exact in any order while the sizes stay below 2^53, and a size that does
// not is 2^51 or more, or NaN, in every order (ordered_sum.h).
template <class S>
inline StretchUnits unitsOf(const UnitLanes<S>& u) {
  return {S::sumLanes(u.sum), S::sumLanes(u.size), S::maxLanes(u.widest)};
}

// The lanes of u added up into entry i of side `side` of out.
template <class S>
inline void storeRowUnits(const UnitLanes<S>& u, TileOutput& out, int side, int i) {
  const StretchUnits row = unitsOf<S>(u);
  out.sum[side][i] = row.sum;
  out.size[side][i] = row.size;
  out.widest[side][i] = row.widest;
}

// The lanes of u into the entries jb .. jb + W - 1 of side 1 of out, one row each.
template <class S>
inline void storeColumnUnits(const UnitLanes<S>& u, TileOutput& out, int jb) {
  S::store(&out.sum[1][jb], u.sum);
  S::store(&out.size[1][jb], u.size);
  S::store(&out.widest[1][jb], u.widest);
}

// Whether every row of both blocks is counted for one and the same binade.
inline bool oneScale(const double* scale, int p0, int pCount, int q0, int qCount) {
  for (int i = 0; i < pCount; i++)
    if (scale[p0 + i] != scale[p0]) return false;
  for (int j = 0; j < qCount; j++)
    if (scale[q0 + j] != scale[p0]) return false;
  return true;
}

// The units of a tile's energies by groupUnits: each pair once for row p0 + i (out's side 0) and
// once for row q0 + j (side 1), both counted for the binades of their rows, in one sweep over the
// energies. When both blocks have one and the same binade, each energy is counted once and added
// to both rows.
template <class S>
inline void countTileUnitsOnce(const TileJob& job, int p0, int pCount, int q0, int qCount,
                               TileEnergies& t, TileOutput& out) {
  using V = typename S::V;
  constexpr int W = S::W;
  const V zero = S::set1(0.0);
  const bool shared = oneScale(job.unitScale, p0, pCount, q0, qCount);
  V columnScale[kTile / W];
  UnitLanes<S> columns[kTile / W];
  for (int jb = 0; jb < qCount; jb += W) {
    columnScale[jb / W] = S::loadu(job.unitScale + q0 + jb);
    columns[jb / W] = {zero, zero, zero};
  }
  V k, reach;
  for (int i = 0; i < pCount; i++) {
    const V rowScale = S::set1(job.unitScale[p0 + i]);
    UnitLanes<S> row{zero, zero, zero};
    for (int jb = 0; jb < qCount; jb += W) {
      countTileGroup<S, Retry::No>(t, i, jb, rowScale, k, reach);
      addLanes<S>(row, k, reach);
      if (!shared) countTileGroup<S, Retry::No>(t, i, jb, columnScale[jb / W], k, reach);
      addLanes<S>(columns[jb / W], k, reach);
    }
    storeRowUnits<S>(row, out, 0, i);
  }
  for (int jb = 0; jb < qCount; jb += W) storeColumnUnits<S>(columns[jb / W], out, jb);
}

// Whether every row of both sides of a tile's units has its largest |y - k| below 1/2.
inline bool belowHalf(const TileOutput& out, int pCount, int qCount) {
  for (int i = 0; i < pCount; i++)
    if (!(out.widest[0][i] < 0.5)) return false;
  for (int j = 0; j < qCount; j++)
    if (!(out.widest[1][j] < 0.5)) return false;
  return true;
}

// After countTileUnitsOnce: the rows, and the column groups, that hold a lane whose bound reached
// a midpoint of its row's units counted again with countPairGroup, which takes the energy itself
// for such a lane, for both its rows. The other counts stand: where a lane's bound stays clear of
// the midpoints of a row's units, its unit count from e' is that of the energy itself, and its
// |y' - k| + B / u bounds the energy's own |y - k|, whichever of the two the lane now holds.
template <class S>
inline void countNearAgain(const TileJob& job, int p0, int pCount, int q0, int qCount,
                           TileEnergies& t, TileOutput& out) {
  using V = typename S::V;
  constexpr int W = S::W;
  const V zero = S::set1(0.0);
  V k, reach;
  for (int i = 0; i < pCount; i++) {
    if (out.widest[0][i] < 0.5) continue;
    const V scale = S::set1(job.unitScale[p0 + i]);
    UnitLanes<S> row{zero, zero, zero};
    for (int jb = 0; jb < qCount; jb += W) {
      countTileGroup<S, Retry::Yes>(t, i, jb, scale, k, reach);
      addLanes<S>(row, k, reach);
    }
    storeRowUnits<S>(row, out, 0, i);
  }
  for (int jb = 0; jb < qCount; jb += W) {
    if (S::bits(S::lt(S::load(&out.widest[1][jb]), S::set1(0.5))) == allLanes(W)) continue;
    const V scale = S::loadu(job.unitScale + q0 + jb);
    UnitLanes<S> column{zero, zero, zero};
    for (int i = 0; i < pCount; i++) {
      countTileGroup<S, Retry::Yes>(t, i, jb, scale, k, reach);
      addLanes<S>(column, k, reach);
    }
    storeColumnUnits<S>(column, out, jb);
  }
}

// The units of a tile's energies, counted first without a test of each group: when no lane's
// bound reaches a midpoint, as in most tiles, that count stands; otherwise the rows and columns
// with such a lane are counted again (countNearAgain). A lane whose |y' - k| + B / u is NaN is
// lost to the largest (the vector max keeps its other operand), but its y' is not finite, and so
// neither is its k nor the size of its rows, which the join then takes from their terms.
template <class S>
inline void countTileUnits(const TileJob& job, int p0, int pCount, int q0, int qCount,
                           TileEnergies& t, TileOutput& out) {
  countTileUnitsOnce<S>(job, p0, pCount, q0, qCount, t, out);
  if (!belowHalf(out, pCount, qCount)) countNearAgain<S>(job, p0, pCount, q0, qCount, t, out);
}

}  // namespace simd
