// The terms of the periodic box's rows over a lane type S: the virial terms f rSqd and the pair
// energies of each pair p < q within the cut-off, once, in row p, and their units for the rows
// of the ordered sums (ordered_sum.h). Included by simd_kernels.h only.
#pragma once

#include "simd_lanes.h"
#include "simd_tile_rows.h"
#include "simd_unit_counts.h"

namespace simd {

// Which terms periodicTerms makes.
enum class Terms { Virial, Energy, Both };

// The terms of row p of the periodic box against q0 + j for jFirst <= j < qCount, group by
// group of W lanes from the group of jFirst: take(j, virial, energy) receives, for the pairs of
// group j, the virial terms F[j] rSqd from the row's force factors F (Virial, Both) and the pair
// energies periodicPairEnergy(rSqd) (Energy, Both), each +0.0 in the lanes of no pair and of the
// pairs beyond the cut-off. The energy is the reference's four correctly rounded operations,
// the same in every lane: s = 1 / rSqd, s3 = (s s) s, 4 (s3 s3 - s3). With `made` from a tileRow
// of the row, rSqd and s come from it; else they are made here. A group wholly beyond the
// cut-off, whose terms are all +0.0, is not handed on.
template <class S, Terms terms, class Take>
SIMD_INLINE void periodicTerms(const Positions& pos, int p, int q0, int jFirst, int qCount,
                               const double* F, const RowEnergies& made, Take take) {
  using V = typename S::V;
  constexpr int W = S::W;
  const Image<S, Boundary::Periodic> image(pos);
  const V px = S::set1(pos.x[p]), py = S::set1(pos.y[p]), pz = S::set1(pos.z[p]);
  const V zero = S::set1(0.0), one = S::set1(1.0), four = S::set1(4 * epsilon);
  for (int j = jFirst / W * W; j < qCount; j += W) {
    const V rSqd = made.rSqd ? S::load(made.rSqd + j)
                             : separationAt<S>(pos, image, px, py, pz, q0 + j).rSqd;
    const typename S::M beyond = image.beyond(rSqd);
    if (S::bits(beyond) == allLanes(W)) continue;
    const typename S::M pairs = groupLanes<S>(jFirst - j, qCount - j);
    const auto kept = [&](V term) { return S::select(beyond, zero, S::select(pairs, term, zero)); };
    V virial = zero, energy = zero;
    if constexpr (terms != Terms::Energy) virial = kept(S::mul(S::load(F + j), rSqd));
    if constexpr (terms != Terms::Virial) {
      const V s = made.inverse ? S::load(made.inverse + j) : S::div(one, rSqd);
      const V s3 = S::mul(S::mul(s, s), s);
      energy = kept(S::mul(four, S::sub(S::mul(s3, s3), s3)));
    }
    take(j, virial, energy);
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
// row p; the energies' units of block Q are zero. The virial terms of a row with a slot are kept
// (TileJob).
template <class S>
void evaluatePeriodicTile(const TileJob& job, int P, int Q, TileOutput& out) {
  using V = typename S::V;
  const int n = job.pos.n, p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, n), qCount = blockCount(Q, n);
  const bool diagonal = P == Q, energies = job.unitScale != nullptr;
  const V zero = S::set1(0.0);
  for (int i = pCount; i < kTile; i++)
    for (int j = 0; j < kTile; j++) out.F[i][j] = 0.0;
  alignas(64) double rSqd[kTile], inverse[kTile];
  const RowEnergies made{nullptr, nullptr, rSqd, inverse};
  for (int i = 0; i < pCount; i++) {
    const int p = p0 + i, jFirst = diagonal ? i + 1 : 0;
    tileRow<S, RowOutput::Forces, Boundary::Periodic>(job.pos, p, q0, jFirst, qCount, out.F[i],
                                                      made);
    UnitLanes<S> virial{zero, zero, zero}, energy{zero, zero, zero};
    const V virialScale = S::set1(job.virialScale ? job.virialScale[p] : 1.0),
            energyScale = S::set1(energies ? job.unitScale[p] : 1.0);
    double* keep = job.virialSlot && job.virialSlot[p] >= 0
                       ? job.virialTerms + static_cast<long>(job.virialSlot[p]) * n + q0
                       : nullptr;
    if (keep)
      for (int j = 0; j < qCount; j++) keep[j] = 0.0;
    const auto count = [&](int j, V w, V e) {
      if (keep) {
        alignas(64) double lanes[S::W];
        S::store(lanes, w);
        for (int l = 0; l < S::W && j + l < qCount; l++) keep[j + l] = lanes[l];
      }
      V k, reach;
      termUnits<S>(w, virialScale, k, reach);
      addLanes<S>(virial, k, reach);
      if (!energies) return;
      termUnits<S>(e, energyScale, k, reach);
      addLanes<S>(energy, k, reach);
    };
    if (energies)
      periodicTerms<S, Terms::Both>(job.pos, p, q0, jFirst, qCount, out.F[i], made, count);
    else
      periodicTerms<S, Terms::Virial>(job.pos, p, q0, jFirst, qCount, out.F[i], made, count);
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

// The terms of row p of the periodic box against every particle, +0.0 for q <= p, into terms
// (n and the kLanePad past them; the energies need no force factors).
template <class S, Terms terms>
void periodicRowTerms(const Positions& pos, int p, double* out) {
  alignas(64) double F[kTile] = {}, rSqd[kTile];
  const RowEnergies made{nullptr, nullptr, terms == Terms::Virial ? rSqd : nullptr, nullptr};
  for (int q0 = 0; q0 < pos.n; q0 += kTile) {
    const int count = blockCount(q0 / kTile, pos.n), jFirst = p + 1 - q0 > 0 ? p + 1 - q0 : 0;
    for (int j = 0; j < count; j++) out[q0 + j] = 0.0;
    if (jFirst >= count) continue;
    if (terms == Terms::Virial)
      tileRow<S, RowOutput::Forces, Boundary::Periodic>(pos, p, q0, jFirst, count, F, made);
    periodicTerms<S, terms>(pos, p, q0, jFirst, count, F, made, [&](int j, auto virial,
                                                                    auto energy) {
      alignas(64) double lanes[S::W];
      S::store(lanes, terms == Terms::Virial ? virial : energy);
      for (int l = 0; l < S::W && j + l < count; l++) out[q0 + j + l] = lanes[l];
    });
  }
}

template <class S>
void periodicRowEnergies(const Positions& pos, int p, double* energies) {
  periodicRowTerms<S, Terms::Energy>(pos, p, energies);
}

template <class S>
void periodicRowVirials(const Positions& pos, int p, double* terms) {
  periodicRowTerms<S, Terms::Virial>(pos, p, terms);
}

// The units of row p's pair energies in the periodic box for a unit scale, as the tiles count.
template <class S>
void periodicRowUnits(const Positions& pos, int p, double scale, StretchUnits& units) {
  using V = typename S::V;
  const V zero = S::set1(0.0), scales = S::set1(scale);
  UnitLanes<S> u{zero, zero, zero};
  periodicTerms<S, Terms::Energy>(pos, p, 0, p + 1, pos.n, nullptr, {}, [&](int, V, V e) {
    V k, reach;
    termUnits<S>(e, scales, k, reach);
    addLanes<S>(u, k, reach);
  });
  units = unitsOf<S>(u);
}

}  // namespace simd
