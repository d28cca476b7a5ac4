// The rows of the periodic box over a lane type S: the force factors of the pairs within the
// cut-off, made packed, W such pairs a group, so that no power is made for a pair beyond it;
// their virial terms f rSqd and pair energies, each pair p < q once, in row p, and their units
// for the rows of the ordered sums (ordered_sum.h). Included by simd_kernels.h only.
#pragma once

#include "simd_lanes.h"
#include "simd_tile_rows.h"
#include "simd_unit_counts.h"

namespace simd {

// The pairs of one row of a tile within the cut-off (NaN distances included, as in the
// reference loops), packed: particle p against q0 + j for jFirst <= j < qCount. Group g of the
// row, the W pairs from j = g W, has its pairs within the cut-off in the bits lanes[g], stored
// in order from at[g] on in the packed arrays; count pairs in all, the lanes past them up to the
// next whole group padded with a distance that makes no special case. Each pair's force factor
// depends on its squared distance alone, so the packed groups give every pair its factor.
template <class S>
struct NearPairs {
  static constexpr int W = S::W, G = kTile / W;
  alignas(64) double rSqd[kTile + W];
  alignas(64) double F[kTile + W];        // the force factors
  alignas(64) double inverse[kTile + W];  // 1 / rSqd rounded
  int lanes[G], at[G];
  int g0, g1, count;
};

// The separations of row p against the block and the pairs within the cut-off, packed.
template <class S>
SIMD_INLINE void packNearPairs(const Positions& pos, int p, int q0, int jFirst, int qCount,
                               NearPairs<S>& near) {
  using V = typename S::V;
  constexpr int W = S::W;
  const Image<S, Boundary::Periodic> image(pos);
  const V px = S::set1(pos.x[p]), py = S::set1(pos.y[p]), pz = S::set1(pos.z[p]);
  near.g0 = jFirst / W;
  near.g1 = (qCount + W - 1) / W;
  int count = 0;
  for (int g = near.g0; g < near.g1; g++) {
    const int j = g * W;
    const V rSqd = separationAt<S>(pos, image, px, py, pz, q0 + j).rSqd;
    const int lanes = lanesBetween(jFirst - j, qCount - j, W) & ~S::bits(image.beyond(rSqd));
    near.lanes[g] = lanes;
    near.at[g] = count;
    count += S::packStore(near.rSqd + count, lanes, rSqd);
  }
  near.count = count;
  for (int k = count; k % W != 0; k++) near.rSqd[k] = 1.0;
}

// The force factors of the packed pairs, and their 1 / rSqd rounded.
template <class S>
SIMD_INLINE void nearFactors(NearPairs<S>& near) {
  constexpr int W = S::W;
  Fallbacks fb;
  for (int j = 0; j < near.count; j += W) {
    const typename S::V rSqd = S::load(near.rSqd + j);
    const DD<S> y = ddInverse<S>(rSqd);
    S::store(near.inverse + j, y.hi);
    const int live = lanesBetween(0, near.count - j, W);
    const auto pairs = [&near, j] { return groupLanes<S>(0, near.count - j); };
    factorGroup<S, RowOutput::Forces>(rSqd, y, live, pairs, near.F + j, fb, j / W, {}, j);
  }
  settleFactors<S, typename S::Part>(fb, reinterpret_cast<const double(*)[W]>(near.rSqd),
                                     near.F);
}

// The packed values `packed` (as near packs them) back at the places of their pairs in the
// groups of the row, into row (W lanes a group from g W), +0.0 in the lanes of no pair within
// the cut-off.
template <class S>
SIMD_INLINE void unpackNear(const NearPairs<S>& near, const double* packed, double* row) {
  for (int g = near.g0; g < near.g1; g++)
    S::store(row + g * S::W, near.lanes[g] != 0 ? S::unpackLoad(packed + near.at[g], near.lanes[g])
                                                : S::set1(0.0));
}

// The packed virial terms f rSqd from j on, +0.0 in the padding.
template <class S>
SIMD_INLINE typename S::V nearVirials(const NearPairs<S>& near, int j) {
  const typename S::V w = S::mul(S::load(near.F + j), S::load(near.rSqd + j));
  return S::select(groupLanes<S>(0, near.count - j), w, S::set1(0.0));
}

// The packed pair energies from j on, +0.0 in the padding: the reference's four correctly
// rounded operations, the same in every lane: s = 1 / rSqd, s3 = (s s) s, 4 (s3 s3 - s3).
template <class S>
SIMD_INLINE typename S::V nearEnergies(const NearPairs<S>& near, int j) {
  const typename S::V s = S::load(near.inverse + j), s3 = S::mul(S::mul(s, s), s);
  const typename S::V e = S::mul(S::set1(4 * epsilon), S::sub(S::mul(s3, s3), s3));
  return S::select(groupLanes<S>(0, near.count - j), e, S::set1(0.0));
}

// The pair energies of row p against q0 + j for jFirst <= j < qCount, group by group of W lanes
// from the group of jFirst: take(j, energy) receives those of group j, +0.0 in the lanes of no
// pair and of the pairs beyond the cut-off, as nearEnergies makes them. A group wholly beyond
// the cut-off is not handed on.
template <class S, class Take>
SIMD_INLINE void periodicEnergies(const Positions& pos, int p, int q0, int jFirst, int qCount,
                                  Take take) {
  using V = typename S::V;
  constexpr int W = S::W;
  const Image<S, Boundary::Periodic> image(pos);
  const V px = S::set1(pos.x[p]), py = S::set1(pos.y[p]), pz = S::set1(pos.z[p]);
  const V zero = S::set1(0.0), one = S::set1(1.0), four = S::set1(4 * epsilon);
  for (int j = jFirst / W * W; j < qCount; j += W) {
    const V rSqd = separationAt<S>(pos, image, px, py, pz, q0 + j).rSqd;
    const typename S::M beyond = image.beyond(rSqd);
    if (S::bits(beyond) == allLanes(W)) continue;
    const typename S::M pairs = groupLanes<S>(jFirst - j, qCount - j);
    const V s = S::div(one, rSqd), s3 = S::mul(S::mul(s, s), s);
    const V energy = S::mul(four, S::sub(S::mul(s3, s3), s3));
    take(j, S::select(beyond, zero, S::select(pairs, energy, zero)));
  }
}

// k = rne(y) and |y - k| with y = term / u for W terms and the unit scales 1 / u of their rows,
// as countUnit (ordered_sum.h) makes them of each term.
template <class S>
SIMD_INLINE void termUnits(typename S::V term, typename S::V scale, typename S::V& k,
                           typename S::V& reach) {
  const typename S::V y = S::mul(term, scale), shift = S::set1(kRoundingShift);
  k = S::sub(S::add(y, shift), shift);
  reach = S::abs(S::sub(y, k));
}

// The evaluation of tile (P, Q) in the periodic box: every pair once, its force factor (+0.0
// beyond the cut-off), and the units of its virial term and, when wanted, of its pair energy for
// row p, counted over the packed pairs (units may be counted in any order); the energies' units
// of block Q are zero. The virial terms of a row with a slot are kept (TileJob).
template <class S>
void evaluatePeriodicTile(const TileJob& job, int P, int Q, TileOutput& out) {
  using V = typename S::V;
  constexpr int W = S::W;
  const int n = job.pos.n, p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, n), qCount = blockCount(Q, n);
  const bool diagonal = P == Q, energies = job.unitScale != nullptr;
  const V zero = S::set1(0.0);
  for (int i = pCount; i < kTile; i++)
    for (int j = 0; j < kTile; j++) out.F[i][j] = 0.0;
  NearPairs<S> near;
  for (int i = 0; i < pCount; i++) {
    const int p = p0 + i;
    packNearPairs<S>(job.pos, p, q0, diagonal ? i + 1 : 0, qCount, near);
    nearFactors<S>(near);
    unpackNear<S>(near, near.F, out.F[i]);
    UnitLanes<S> virial{zero, zero, zero}, energy{zero, zero, zero};
    const V virialScale = S::set1(job.virialScale ? job.virialScale[p] : 1.0),
            energyScale = S::set1(energies ? job.unitScale[p] : 1.0);
    const bool keep = job.virialSlot && job.virialSlot[p] >= 0;
    alignas(64) double kept[kTile + W];
    for (int j = 0; j < near.count; j += W) {
      const V w = nearVirials<S>(near, j);
      if (keep) S::store(kept + j, w);
      V k, reach;
      termUnits<S>(w, virialScale, k, reach);
      addLanes<S>(virial, k, reach);
      if (!energies) continue;
      termUnits<S>(nearEnergies<S>(near, j), energyScale, k, reach);
      addLanes<S>(energy, k, reach);
    }
    if (keep) {
      alignas(64) double terms[kTile] = {};
      unpackNear<S>(near, kept, terms);
      double* row = job.virialTerms + static_cast<long>(job.virialSlot[p]) * n + q0;
      for (int j = 0; j < qCount; j++) row[j] = terms[j];
    }
    const StretchUnits v = unitsOf<S>(virial), e = unitsOf<S>(energy);
    out.virialSum[i] = v.sum;
    out.virialSize[i] = v.size;
    out.virialWidest[i] = v.widest;
    out.sum[0][i] = e.sum;
    out.size[0][i] = e.size;
    out.widest[0][i] = e.widest;
    out.sum[1][i] = out.size[1][i] = out.widest[1][i] = 0.0;
  }
  for (int j = pCount; j < qCount; j++) out.sum[1][j] = out.size[1][j] = out.widest[1][j] = 0.0;
  if (diagonal) mirrorDiagonal(out, pCount);
}

// The first particle of row p's terms in the block from q0 (those of q > p) and the block's
// particles.
inline int firstOfRow(int p, int q0) { return p + 1 - q0 > 0 ? p + 1 - q0 : 0; }

// The pair energies of row p of the periodic box against every particle, +0.0 for q <= p and
// beyond the cut-off, into energies (n and the kLanePad past them).
template <class S>
void periodicRowEnergies(const Positions& pos, int p, double* energies) {
  for (int q0 = 0; q0 < pos.n; q0 += kTile) {
    const int count = blockCount(q0 / kTile, pos.n);
    for (int j = 0; j < count; j++) energies[q0 + j] = 0.0;
    periodicEnergies<S>(pos, p, q0, firstOfRow(p, q0), count, [&](int j, typename S::V e) {
      alignas(64) double lanes[S::W];
      S::store(lanes, e);
      for (int l = 0; l < S::W && j + l < count; l++) energies[q0 + j + l] = lanes[l];
    });
  }
}

// The virial terms f rSqd of row p of the periodic box against every particle, +0.0 for q <= p
// and beyond the cut-off, into terms (n and the kLanePad past them), as the tiles make them.
template <class S>
void periodicRowVirials(const Positions& pos, int p, double* terms) {
  constexpr int W = S::W;
  NearPairs<S> near;
  alignas(64) double packed[kTile + W], row[kTile];
  for (int q0 = 0; q0 < pos.n; q0 += kTile) {
    const int count = blockCount(q0 / kTile, pos.n), jFirst = firstOfRow(p, q0);
    for (int j = 0; j < count; j++) terms[q0 + j] = 0.0;
    if (jFirst >= count) continue;
    packNearPairs<S>(pos, p, q0, jFirst, count, near);
    nearFactors<S>(near);
    for (int j = 0; j < near.count; j += W) S::store(packed + j, nearVirials<S>(near, j));
    unpackNear<S>(near, packed, row);
    for (int j = jFirst; j < count; j++) terms[q0 + j] = row[j];
  }
}

// The units of row p's pair energies in the periodic box for a unit scale, as the tiles count.
template <class S>
void periodicRowUnits(const Positions& pos, int p, double scale, StretchUnits& units) {
  using V = typename S::V;
  const V zero = S::set1(0.0), scales = S::set1(scale);
  UnitLanes<S> u{zero, zero, zero};
  periodicEnergies<S>(pos, p, 0, p + 1, pos.n, [&](int, V e) {
    V k, reach;
    termUnits<S>(e, scales, k, reach);
    addLanes<S>(u, k, reach);
  });
  units = unitsOf<S>(u);
}

}  // namespace simd
