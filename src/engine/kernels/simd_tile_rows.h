// The rows of a vector tile over a lane type S: the force factors of one particle against a
// block, each pair's powers exact or, where it cannot change the factor, x^-7 rough, and the
// pair energies the row is asked for. Included by simd_kernels.h only.
#pragma once

#include "simd_lanes.h"
#include "simd_powers.h"

namespace simd {

// What tileRow gives of each pair: its force factor alone; its force factor and e' with its
// bound B; or its energy to the last place and no force factor.
enum class RowOutput { Forces, ForcesAndBoundedEnergies, EnergiesOnly };
struct RowEnergies {
  double* e;      // W lanes a group, the energy (EnergiesOnly) or e' (ForcesAndBoundedEnergies)
  double* bound;  // ForcesAndBoundedEnergies: B
};

// How a group makes x^-7: in double-double arithmetic to its last place, or roughly (below).
enum class Seventh { ToLastPlace, Rough };

// x^-7 roughly, for lanes of spread Fine or Middle, from y = 1 / x: f = 24 (2 p7 - p4) is
// monotone in p7 (doubling is exact, and each rounding is monotone), so when two doubles on
// each side of pow's p7 give the same f, so does p7, and pow's p7 need not be known. Derivation,
// with u = 2^-53 and every value a normal double (x in the middle range): y0 = 1 / x rounded,
// y2 = y0 y0 and t3 = y2 y0 rounded, h4 the rounded double-double x^-4 (within u (1 + 2^-40) of
// it, whether or not it is pow's), so c7 = h4 t3 rounded is within 7.01 u = 3.51 2^-52 of x^-7,
// relative; pow's p7 is within 0.55 of its own last place, at most 0.55 2^-52 relative. So
// |p7 - c7| <= 4.07 2^-52 c7, and c7 (1 - 2^-49) and c7 (1 + 2^-49), each rounded, lie 7.5 2^-52
// c7 or more below and above c7: p7 lies between them. For close pairs, where x^-7 is about as
// large as x^-4, the two seldom agree; groups with such a pair make x^-7 exactly.
constexpr double kRoughSeventhReach = 0x1p-49;
// Groups whose every x is at least this (distances of 3 sigma and more) make x^-7 roughly: there
// the two sides seldom give different factors.
constexpr double kRoughSeventhMinSquaredDistance = 9.0;

// The force factors of lanes with the rounded x^-4 h4 from x^-7 (given roughly or exactly).
template <class S>
SIMD_INLINE typename S::V factorsOf(typename S::V p7, typename S::V h4) {
  return S::mul(S::set1(24.0), S::sub(S::mul(S::set1(2.0), p7), h4));
}

// x^-4 to its last place and c7, x^-7 roughly as above, from y = 1 / x.
template <class S>
struct RoughPowers {
  DD<S> y4;          // x^-4: its rounded double h4 and the rest
  typename S::V c7;  // h4 t3 rounded
};

template <class S>
SIMD_INLINE RoughPowers<S> roughPowers(DD<S> y) {
  const DD<S> y2 = ddSqr<S>(y), y4 = normalized<S>(ddSqr<S>(y2));
  return {y4, S::mul(y4.hi, S::mul(y2.hi, y.hi))};
}

// The force factors of a group of spread Fine or Middle into F, with x^-7 made roughly; the
// lanes where x^-7 decides the factor, and those whose x^-4 is near a midpoint, in fall7, fall4.
template <class S, Spread spread>
SIMD_INLINE void roughSeventhFactors(DD<S> y, double* F, int& fall7, int& fall4) {
  using V = typename S::V;
  static_assert(spread != Spread::Any, "every x in the middle range");
  const RoughPowers<S> r = roughPowers<S>(y);
  fall4 = fallbackLanes<S>(r.y4, S::set1(fourthScale(spread)));
  const V f = factorsOf<S>(S::mul(r.c7, S::set1(1.0 - kRoughSeventhReach)), r.y4.hi);
  const V above = factorsOf<S>(S::mul(r.c7, S::set1(1.0 + kRoughSeventhReach)), r.y4.hi);
  S::store(F, f);
  fall7 = ~S::bits(S::eq(f, above)) & allLanes(S::W);
}

// The force factors of a group of the given spread into F, with x^-7 to its last place; the
// lanes that need pow or settling in fall7 and fall4.
template <class S, Spread spread>
SIMD_INLINE void exactSeventhFactors(typename S::V x, DD<S> y, double* F, int& fall7,
                                     int& fall4) {
  using V = typename S::V;
  const PowerPair<S> v = powersOfInverse<S, spread>(x, y);
  const V h4 = v.second.hi, f = factorsOf<S>(v.first.hi, h4);
  S::store(F, f);
  // A lane whose x^-7 alone is near a midpoint keeps f when x^-7's other candidate gives the same
  // f: the test settle makes, made here for every lane at once, so that the group needs settling
  // only for a lane where it fails. Outside the range of the powers a lane needs pow whatever
  // its candidates.
  const V other = factorsOf<S>(S::beside(v.first.hi, v.first.lo), h4);
  typename S::M same = S::eq(other, f);
  if (spread == Spread::Any)
    same = S::both(same, within<S>(x, kMinSquaredDistance, kMaxSquaredDistance));
  fall7 = v.fall1 & ~(S::bits(same) & ~v.fall2);
  // Far pairs: x^-7 may be near a midpoint without changing f (x^-7 is then only 2^-57 of x^-4,
  // which needs x above 2^19, beyond the middle range).
  static_assert(kMiddleMaxFourth < 0x1p19, "the middle range ends below 2^19");
  if (spread == Spread::Any)
    fall7 &= ~S::bits(S::both(within<S>(x, kMinSquaredDistance, kMaxSquaredDistance),
                              S::lt(v.first.hi, S::mul(v.second.hi, S::set1(kIrrelevantSeventh)))));
  fall4 = v.fall2;
}

// The force factors of the W pairs of one group with squared distances x and y = 1 / x, into F,
// their lanes that may need pow noted in fb as group g, and, for the output
// ForcesAndBoundedEnergies, their energies. The lanes' x have the given spread; pairsOf() gives
// the mask of the live lanes.
template <class S, RowOutput output, Spread spread, Seventh seventh, class PairsOf>
SIMD_INLINE void forceGroup(typename S::V x, DD<S> y, int live, PairsOf pairs, double* F,
                            Fallbacks& fb, int g, const RowEnergies& out, int j) {
  int fall7, fall4;
  if constexpr (seventh == Seventh::Rough)
    roughSeventhFactors<S, spread>(y, F, fall7, fall4);
  else
    exactSeventhFactors<S, spread>(x, y, F, fall7, fall4);
  note<S>(fb, g, fall7 & live, fall4 & live, seventh == Seventh::Rough);
  if (output == RowOutput::ForcesAndBoundedEnergies)
    boundedEnergies<S, spread>(x, y.hi, live == allLanes(S::W), pairs, out.e + j, out.bound + j);
}

// The force factors of one group of W pairs with squared distances x and y = 1 / x, into F, as
// forceGroup makes them, for the spread and the making of x^-7 that its live lanes allow: almost
// every group of a dense run lies in the fine range, and of a gas in the middle one; in both,
// most groups hold no close pair and make x^-7 roughly. Lanes of no pair do not count.
template <class S, RowOutput output, class PairsOf>
SIMD_INLINE void factorGroup(typename S::V x, DD<S> y, int live, PairsOf pairs, double* F,
                             Fallbacks& fb, int g, const RowEnergies& out, int j) {
  const int dead = ~live & allLanes(S::W);
  const auto all = [&x, dead](double lo, double hi) {
    return (S::bits(within<S>(x, lo, hi)) | dead) == allLanes(S::W);
  };
  constexpr double kFar = kRoughSeventhMinSquaredDistance;
  static_assert(kFineMinSquaredDistance < kFar && kFar < kFineMaxSquaredDistance,
                "the far pairs start within the fine range");
  if (all(kFar, kFineMaxSquaredDistance))
    forceGroup<S, output, Spread::Fine, Seventh::Rough>(x, y, live, pairs, F, fb, g, out, j);
  else if (all(kFineMinSquaredDistance, kFineMaxSquaredDistance))
    forceGroup<S, output, Spread::Fine, Seventh::ToLastPlace>(x, y, live, pairs, F, fb, g, out,
                                                              j);
  else if (all(kFar, kMiddleMaxFourth))
    forceGroup<S, output, Spread::Middle, Seventh::Rough>(x, y, live, pairs, F, fb, g, out, j);
  else if (all(kMiddleMinFourth, kMiddleMaxFourth))
    forceGroup<S, output, Spread::Middle, Seventh::ToLastPlace>(x, y, live, pairs, F, fb, g, out,
                                                                j);
  else
    forceGroup<S, output, Spread::Any, Seventh::ToLastPlace>(x, y, live, pairs, F, fb, g, out, j);
}

// Settles the factors noted in `lanes` of a group that made x^-7 roughly, W lanes at F, from
// its squared distances args: its rough powers are made again for each part of the group, one
// register of the lane type Part wide, that has a noted lane. A lane whose x^-4 was near a
// midpoint keeps the factor that both candidates of x^-4 give with both sides of x^-7; else x^-4
// comes from pow, and the factor from both sides of x^-7 with it where they agree. (c7 stays
// within 4.1 2^-52 of pow's x^-7 with either candidate, as the rough powers need only h4 within
// u (1 + 2^-40) of x^-4.) Where they do not, and where x^-7 was noted, x^-7 comes from pow.
template <class S, class Part>
inline void settleRoughGroup(const double* args, int lanes, double* F) {
  constexpr int W = S::W, PartW = Part::W;
  for (int part = 0; part < W; part += PartW) {
    if (((lanes >> part | lanes >> (W + part)) & allLanes(PartW)) == 0) continue;
    const RoughPowers<Part> r = roughPowers<Part>(ddInverse<Part>(Part::load(args + part)));
    alignas(64) double h4[PartW], rest4[PartW], c7[PartW];
    Part::store(h4, r.y4.hi);
    Part::store(rest4, r.y4.lo);
    Part::store(c7, r.c7);
    for (int l = 0; l < PartW; l++) {
      const bool near7 = lanes >> (part + l) & 1, near4 = lanes >> (W + part + l) & 1;
      if (!near7 && !near4) continue;
      const double x = args[part + l], below7 = c7[l] * (1.0 - kRoughSeventhReach),
                   above7 = c7[l] * (1.0 + kRoughSeventhReach);
      double p4 = h4[l];
      if (near4) {
        const double other = otherCandidate(h4[l], rest4[l]), f = forceFactor(below7, p4);
        if (!near7 && sameBits(forceFactor(above7, p4), f) &&
            sameBits(forceFactor(below7, other), f) && sameBits(forceFactor(above7, other), f)) {
          F[part + l] = f;
          continue;
        }
        p4 = pow(x, -4.);
      }
      const double f = forceFactor(below7, p4);
      F[part + l] = !near7 && sameBits(forceFactor(above7, p4), f) ? f
                                                                    : forceFactor(pow(x, -7.), p4);
    }
  }
}

// Settles the force factors noted in fb of a row, W lanes a group in args and F: those of groups
// that made x^-7 roughly by settleRoughGroup, the others by settleGroup.
template <class S, class Part>
inline void settleFactors(const Fallbacks& fb, const double (*args)[S::W], double* F) {
  constexpr int W = S::W;
  for (int k = 0; k < fb.count; k++) {
    const int at = fb.at[k], lanes = fb.lanes[k];
    if (fb.rough[k])
      settleRoughGroup<S, Part>(args[at], lanes, F + at * W);
    else
      settleGroup<S, Part>(args[at], lanes, F + at * W, powersOfSquaredDistance<Part>,
                           kMinSquaredDistance, kMaxSquaredDistance, -7, -4, forceFactor);
  }
}

// One row of a walled tile: particle p against q0 + j for jFirst <= j < qCount, lanes over q,
// each pair once: F[j] = f(p, q0 + j) (except for the output EnergiesOnly) and, as the output
// asks, its pair energy in out. The separation and squared distance are formed as the reference
// loops form them (separationAt); the energy loop's (x[q] - x[p])^2 is the same number as
// (x[p] - x[q])^2. Lanes outside [jFirst, qCount) hold meaningless values.
template <class S, RowOutput output>
inline void tileRow(const Positions& pos, int p, int q0, int jFirst, int qCount, double* F,
                    const RowEnergies& out) {
  using V = typename S::V;
  using Part = typename S::Part;  // the lanes whose powers settle makes again at once
  constexpr int W = S::W, G = kTile / W;
  alignas(64) double args[G][W];
  const V px = S::set1(pos.x[p]), py = S::set1(pos.y[p]), pz = S::set1(pos.z[p]);
  const Image<S, Boundary::Walls> image(pos);
  const int g0 = jFirst / W, g1 = (qCount + W - 1) / W;
  Fallbacks fb;
  for (int g = g0; g < g1; g++) {
    const int j = g * W;
    const int live = lanesBetween(jFirst - j, qCount - j, W);
    const V rSqd = separationAt<S>(pos, image, px, py, pz, q0 + j).rSqd;
    if (output == RowOutput::EnergiesOnly) {
      const V quot = S::div(S::set1(sigma), S::sqrt(rSqd));
      const PowerPair<S> v = powersOfQuotient<S>(quot);
      S::store(args[g], quot);
      S::store(out.e + j, S::mul(S::set1(4 * epsilon), S::sub(v.first.hi, v.second.hi)));
      note<S>(fb, g, v.fall1 & live, v.fall2 & live);
      continue;
    }
    S::store(args[g], rSqd);
    // Made only for a group cut short by the row's ends.
    const auto pairs = [jFirst, qCount, j] { return groupLanes<S>(jFirst - j, qCount - j); };
    factorGroup<S, output>(rSqd, ddInverse<S>(rSqd), live, pairs, F + j, fb, g, out, j);
  }
  if (output == RowOutput::EnergiesOnly)
    return settle<S, Part>(fb, args, out.e, powersOfQuotient<Part>, kMinQuotient, kMaxQuotient,
                           12., 6., pairEnergy);
  settleFactors<S, Part>(fb, args, F);
}

// Each pair of a diagonal tile was evaluated as (i, j), i < j; mirrored, row j holds the
// factors of particle p0 + j against all others of the tile.
inline void mirrorDiagonal(TileOutput& out, int pCount) {
  for (int j = 0; j < pCount; j++) {
    for (int i = 0; i < j; i++) out.F[j][i] = out.F[i][j];
    out.F[j][j] = 0.0;
  }
}

}  // namespace simd
