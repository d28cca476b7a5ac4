// Groups of lanes of one row of pairs over a lane type S: the separations of the box, groups cut
// short by the row's ends (their loads, stores and masks), and the pair energies of a group near
// enough for their units, with a bound. Included by simd_kernels.h only.
#pragma once

#include "simd_powers.h"

namespace simd {

// A group of `count` lanes from p (count <= W): the lanes past count read as 0 and are never
// written, since they belong to other particles, which other threads may be working on.
template <class S>
SIMD_INLINE typename S::V loadLanes(const double* p, int count) {
  if (count == S::W) return S::loadu(p);
  alignas(64) double part[S::W] = {};
  for (int l = 0; l < count; l++) part[l] = p[l];
  return S::load(part);
}

template <class S>
SIMD_INLINE void storeLanes(double* p, typename S::V v, int count) {
  if (count == S::W) return S::storeu(p, v);
  alignas(64) double part[S::W];
  S::store(part, v);
  for (int l = 0; l < count; l++) p[l] = part[l];
}

// The separations of pairs in lanes as the box's reference loops take them: with walls the
// differences themselves, in the periodic box their nearest images (nearestImage, box.h:
// d - L where d > L / 2, d + L where d < -L / 2, d elsewhere and for NaN), and the pairs beyond
// its cut-off.
template <class S, Boundary box>
struct Image {
  explicit Image(const Positions&) {}
  SIMD_INLINE typename S::V of(typename S::V d) const { return d; }
};

template <class S>
struct Image<S, Boundary::Periodic> {
  using V = typename S::V;
  V edge, half, minusHalf, cutoff;
  explicit Image(const Positions& pos)
      : edge(S::set1(pos.edge)),
        half(S::set1(0.5 * pos.edge)),
        minusHalf(S::set1(-(0.5 * pos.edge))),
        cutoff(S::set1(cutoffSquared(pos.edge))) {}
  SIMD_INLINE V of(V d) const {
    return S::select(S::lt(half, d), S::sub(d, edge),
                     S::select(S::lt(d, minusHalf), S::add(d, edge), d));
  }
  // The lanes with rSqd > cutoffSquared(L): not those of NaN, which the reference loops keep.
  SIMD_INLINE typename S::M beyond(V rSqd) const { return S::lt(cutoff, rSqd); }
};

// The separation of particle p, at (px, py, pz) in lanes, from the particles q .. q + W - 1, and
// its squared length ((dx dx + dy dy) + dz dz), as the reference loops form them.
template <class S>
struct Separation {
  typename S::V dx, dy, dz, rSqd;
};

template <class S, Boundary box>
SIMD_INLINE Separation<S> separationAt(const Positions& pos, const Image<S, box>& image,
                                       typename S::V px, typename S::V py, typename S::V pz,
                                       int q) {
  using V = typename S::V;
  const V dx = image.of(S::sub(px, S::loadu(pos.x + q)));
  const V dy = image.of(S::sub(py, S::loadu(pos.y + q)));
  const V dz = image.of(S::sub(pz, S::loadu(pos.z + q)));
  return {dx, dy, dz, S::add(S::add(S::mul(dx, dx), S::mul(dy, dy)), S::mul(dz, dz))};
}

// Bits of the lanes l with first <= l < end.
SIMD_INLINE int lanesBetween(int first, int end, int width) {
  int from = first > 0 ? first : 0, to = end < width ? end : width;
  return to > from ? ((1 << to) - 1) & ~((1 << from) - 1) : 0;
}

// The lanes l of a group with first <= l < end, as a vector mask.
template <class S>
SIMD_INLINE typename S::M groupLanes(int first, int end) {
  const typename S::V index = S::iota();
  return S::both(S::ge(index, S::set1(first)), S::lt(index, S::set1(end)));
}

// Pair energies near enough for their units. The pair energy of the reference loop is
// e = 4 (p12 - p6) rounded, with q = 1 / sqrt(x) rounded twice (sigma and epsilon are 1), and
// p12, p6 its twelfth and sixth powers from pow. Its units in a row of the energy sum are
// k = rne(e / u) (ordered_sum.h), and almost always e need not be known to its last place for
// them: from y0 = 1 / x rounded, s3 = (y0 y0) y0 and s6 = s3 s3 rounded, e' = 4 (s6 - s3) differs
// from e by at most B = 2^-44 max(s6, s3). Derivation, with M = max(x^-6, x^-3) and each rounding
// at most 2^-53 relative: q = x^-1/2 (1 + h), |h| <= 2.0001 2^-53, so q^12 and q^6 are within
// 24.01 and 12.01 2^-53 of x^-6 and x^-3, and p12, p6 (pow errs by at most 0.54 of a last place,
// 2^-52.8 relative) within 2^-48.35 and 2^-49.25; their difference rounded adds 2^-52 M, so e is
// within 4 M 2^-47.5 of 4 (x^-6 - x^-3). s6 and s3 are within 11 and 5 2^-53 of x^-6 and x^-3,
// and their difference rounded adds 2^-53 2M: e' is within 4 M 18 2^-53 = 4 M 2^-48.8 of it.
// So |e' - e| < 4 M (2^-47.5 + 2^-48.8) < 2^-44.9 M, and max(s6, s3) >= M (1 - 2^-49). For x in
// [2^-100, 2^100] every value is a normal double; elsewhere, and for NaN, B is infinite.
constexpr double kMinBoundedSquaredDistance = 0x1p-100, kMaxBoundedSquaredDistance = 0x1p+100;
static_assert(sigma == 1.0 && epsilon == 1.0, "the bounded energies take sigma and epsilon as 1");

// e' and its bound B for W squared distances x, from y0 = 1 / x rounded, into e and bound; when
// not all lanes are pairs, lanes outside the mask pairsOf() count as the energy 0 with bound 0,
// which adds no unit. For a spread other than Any, every x lies within [2^-100, 2^100].
template <class S, Spread spread = Spread::Any, class PairsOf>
SIMD_INLINE void boundedEnergies(typename S::V x, typename S::V y0, bool allPairs,
                                 PairsOf pairsOf, double* e, double* bound) {
  using V = typename S::V;
  static_assert(kMiddleMinFourth >= kMinBoundedSquaredDistance &&
                    kMiddleMaxFourth <= kMaxBoundedSquaredDistance,
                "the middle range lies within that of the bounded energies");
  const V s3 = S::mul(S::mul(y0, y0), y0), s6 = S::mul(s3, s3);
  V energy = S::mul(S::set1(4.0), S::sub(s6, s3));
  V reach = S::mul(S::set1(0x1p-44), S::max(s6, s3));
  if (spread == Spread::Any)
    reach = S::select(within<S>(x, kMinBoundedSquaredDistance, kMaxBoundedSquaredDistance), reach,
                      S::set1(std::numeric_limits<double>::infinity()));
  if (!allPairs) {
    const typename S::M pairs = pairsOf();
    energy = S::select(pairs, energy, S::set1(0.0));
    reach = S::select(pairs, reach, S::set1(0.0));
  }
  S::store(e, energy);
  S::store(bound, reach);
}

}  // namespace simd
