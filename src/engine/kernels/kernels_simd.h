// The vector tile of the pair engine and its exact powers, written once over a vector type S
// (AVX2 with FMA, or AVX-512) and compiled in one unit per instruction set: kernels_avx2.cpp,
// kernels_avx512.cpp.
//
// A power is computed in double-double arithmetic to far below 2^-100 relative error and
// rounded to double; that value is pow's when it lies farther from every rounding midpoint than
// pow's own error before its final rounding (the margins below). Otherwise pow's result is one
// of the two doubles beside the nearest midpoint; when both give the same force factor (or pair
// energy) the tile needs no call of pow. Every other argument, and every argument outside the
// ranges below, goes to pow itself, in a batch after each row of a tile.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels.h"

namespace simd {

// Margins. glibc's pow (2.28 and later, its FMA build) computes exp(y log x). Its log errs by at
// most 1.3 2^-68 relative, an absolute error of at most 1.3 2^-68 |y ln x| in y ln x, which exp
// turns into the same relative error of the result; a double in [2^k, 2^(k+1)) is less than
// 2^53 last places, so that is at most |y ln x| 1.3 2^-15 = |y ln x| 3.97e-5 of a last place.
// Its exp errs by 0.509 of a last place including the final rounding's 0.5: 0.009 before it.
// So before its final rounding pow errs by at most 0.009 + 3.97e-5 |y ln x| last places:
//   |y ln x| <= 100: 0.0130 < 1/64;
//   |y ln x| <= 709 (beyond it the result overflows or is subnormal): 0.0372 < 1/16.
// The double-double value adds less than 2^-44 of a last place (ddMul below).
//
// 1 / (1 - 2m) rounded up, for the margins m = 1/64 and 1/16: fma(lo, scale, hi) == hi holds
// exactly when hi + lo lies more than m last places of hi from a rounding midpoint (also just
// above a power of two, where the spacing below hi is half the spacing above).
constexpr double kNarrowMidpointScale = 0x1.0842108421085p+0;  // 32 / 31
constexpr double kWideMidpointScale = 0x1.2492492492493p+0;    // 8 / 7

// Arguments with |y ln x| <= 100 for both exponents, where the narrow margin holds: squared
// distances for the exponents -7 and -4, quotients sigma / distance for the exponents 12 and 6.
constexpr double kNarrowMinSquaredDistance = 1e-6, kNarrowMaxSquaredDistance = 1e6;
constexpr double kNarrowMinQuotient = 2.5e-4, kNarrowMaxQuotient = 4000.0;
// The finest margin, m = 1/100, for |y ln x| <= 25: 0.009 + 25 3.97e-5 = 0.00999. It serves x^-4
// alone, the power that decides almost every force factor (x^-7 is far the smaller beyond the
// closest pairs): |4 ln x| <= 25 for squared distances in [0.002, 518], about every pair of a
// dense run.
constexpr double kFineMidpointScale = 0x1.05397829cbc15p+0;  // 50 / 49
constexpr double kFineMinSquaredDistance = 0.002, kFineMaxSquaredDistance = 518.0;
// Between the fine and the narrow margin, for x^-4 alone: m = 1/90 for |4 ln x| <= 50, where pow
// errs by at most 0.009 + 50 3.97e-5 = 0.01099 < 0.01111; squared distances in [4e-6, 2.6e5],
// about every pair of a run at the density of a gas.
constexpr double kMiddleMidpointScale = 0x1.05d1745d1745ep+0;  // 45 / 44
constexpr double kMiddleMinFourth = 4e-6, kMiddleMaxFourth = 2.6e5;
// x^-4 keeps the narrow margin much farther out than x^-7: |4 ln x| <= 92.2 < 100 for squared
// distances in [1e-10, 1e10].
constexpr double kNarrowMinFourth = 1e-10, kNarrowMaxFourth = 1e10;
// Where x^-7 cannot change the force factor. f = 24 (2 p7 - p4), and once
// 0 <= 2 p7 < d / 2, with d the spacing of the doubles just below p4 (d >= 2^-53 p4),
// 2 p7 - p4 rounds to -p4 whatever p7 is: then p4 alone decides f. Both candidates of p7 are
// within 2^-52 of its rounded double-double value h7, and both of p4 within 2^-52 of h4, so
// h7 < 2^-57 h4 gives 2 p7 < 2^-55 p4 (1 + 2^-50) <= d / 2 for every choice (about x > 2^19).
constexpr double kIrrelevantSeventh = 0x1p-57;
// Arguments for the wide margin: |y ln x| <= 7 ln 2^120 = 582 and 12 ln 2^60 = 499, and every
// partial product of the double-double powers, with its error term, a normal double.
constexpr double kMinSquaredDistance = 0x1p-120, kMaxSquaredDistance = 0x1p+120;
constexpr double kMinQuotient = 0x1p-60, kMaxQuotient = 0x1p+60;

#define SIMD_INLINE [[gnu::always_inline]] inline

template <class S>
struct DD {
  typename S::V hi, lo;
};

template <class S>
SIMD_INLINE DD<S> twoProd(typename S::V a, typename S::V b) {
  typename S::V p = S::mul(a, b);
  return {p, S::fmsub(a, b, p)};
}

template <class S>
SIMD_INLINE DD<S> fastTwoSum(typename S::V a, typename S::V b) {
  typename S::V s = S::add(a, b);
  return {s, S::sub(b, S::sub(s, a))};
}

// Products of double-doubles left unnormalised: hi is the rounded product of the high parts and
// lo the rest, within a few last places of hi; the normalising additions, three dependent
// operations each, are left to the final value. A product of operands with relative errors
// below 2^-100 has one below 2^-100 plus 2^-101 (the product of the low parts and the roundings
// of lo are dropped or kept to 2^-53 of lo), so four of them, after the inverse's 2^-104, stay
// below 2^-97, 2^-44 of a last place.
template <class S>
SIMD_INLINE DD<S> ddMul(DD<S> a, DD<S> b) {
  DD<S> p = twoProd<S>(a.hi, b.hi);
  typename S::V e = S::fmadd(a.hi, b.lo, p.lo);
  return {p.hi, S::fmadd(a.lo, b.hi, e)};
}

template <class S>
SIMD_INLINE DD<S> ddSqr(DD<S> a) {
  DD<S> p = twoProd<S>(a.hi, a.hi);
  return {p.hi, S::fmadd(S::add(a.hi, a.hi), a.lo, p.lo)};
}

// An unnormalised double-double as the rounded double hi and the exact rest lo.
template <class S>
SIMD_INLINE DD<S> normalized(DD<S> a) {
  return fastTwoSum<S>(a.hi, a.lo);
}

// 1 / x as a double-double: the residual 1 - y0 x is exact with FMA.
template <class S>
SIMD_INLINE DD<S> ddInverse(typename S::V x) {
  typename S::V one = S::set1(1.0);
  typename S::V y0 = S::div(one, x);
  return {y0, S::mul(y0, S::fnmadd(y0, x, one))};
}

template <class S>
SIMD_INLINE typename S::M within(typename S::V x, double lo, double hi) {
  return S::both(S::ge(x, S::set1(lo)), S::le(x, S::set1(hi)));
}

constexpr int allLanes(int width) { return (1 << width) - 1; }

// Bit l set where lane l's rounded value needs pow: within the lane's margin of a rounding
// midpoint, or, when inRange is given, outside the range.
template <class S>
SIMD_INLINE int fallbackLanes(DD<S> v, typename S::V scale) {
  typename S::V probe = S::fmadd(v.lo, scale, v.hi);
  return ~S::bits(S::eq(probe, v.hi)) & allLanes(S::W);
}

template <class S>
SIMD_INLINE int fallbackLanes(DD<S> v, typename S::M inRange, typename S::V scale) {
  return fallbackLanes<S>(v, scale) | (~S::bits(inRange) & allLanes(S::W));
}

// Two powers of one argument per lane, and the lanes (bit l for lane l) that need pow.
template <class S>
struct PowerPair {
  DD<S> first, second;
  int fall1, fall2;
};

template <class S>
SIMD_INLINE typename S::V marginScale(typename S::V x, double narrowMin, double narrowMax) {
  return S::select(within<S>(x, narrowMin, narrowMax), S::set1(kNarrowMidpointScale),
                   S::set1(kWideMidpointScale));
}

// Where the squared distances of a group of lanes lie: every one in the fine range, every one in
// the middle range of x^-4, or anywhere. The first two lie within the narrow range, that of the
// bounded energies and below 2^19, and in them the margins need no test of the range.
enum class Spread { Fine, Middle, Any };
static_assert(kMiddleMinFourth <= kFineMinSquaredDistance &&
                  kFineMaxSquaredDistance <= kMiddleMaxFourth &&
                  kNarrowMinSquaredDistance <= kMiddleMinFourth &&
                  kMiddleMaxFourth <= kNarrowMaxSquaredDistance,
              "the fine range lies within the middle one, the middle within the narrow one");

// The margin of x^-4 for lanes of spread Fine or Middle.
constexpr double fourthScale(Spread spread) {
  return spread == Spread::Fine ? kFineMidpointScale : kMiddleMidpointScale;
}

// x^-7 and x^-4 from y = 1 / x, for lanes of the given spread.
template <class S, Spread spread = Spread::Any>
SIMD_INLINE PowerPair<S> powersOfInverse(typename S::V x, DD<S> y) {
  DD<S> y2 = ddSqr<S>(y);
  DD<S> y4 = ddSqr<S>(y2);
  // y^7 as y^4 y^3: three products deep, as y^4 is, where y^4 y^2 y would be four.
  DD<S> y7 = normalized<S>(ddMul<S>(y4, ddMul<S>(y2, y)));
  y4 = normalized<S>(y4);
  if (spread != Spread::Any)
    return {y7, y4, fallbackLanes<S>(y7, S::set1(kNarrowMidpointScale)),
            fallbackLanes<S>(y4, S::set1(fourthScale(spread)))};
  typename S::M ok = within<S>(x, kMinSquaredDistance, kMaxSquaredDistance);
  typename S::V scale = marginScale<S>(x, kNarrowMinSquaredDistance, kNarrowMaxSquaredDistance);
  typename S::V scale4 = S::select(within<S>(x, kMiddleMinFourth, kMiddleMaxFourth),
                                   S::set1(kMiddleMidpointScale),
                                   marginScale<S>(x, kNarrowMinFourth, kNarrowMaxFourth));
  scale4 = S::select(within<S>(x, kFineMinSquaredDistance, kFineMaxSquaredDistance),
                     S::set1(kFineMidpointScale), scale4);
  return {y7, y4, fallbackLanes<S>(y7, ok, scale), fallbackLanes<S>(y4, ok, scale4)};
}

template <class S>
SIMD_INLINE PowerPair<S> powersOfSquaredDistance(typename S::V x) {
  return powersOfInverse<S>(x, ddInverse<S>(x));
}

// q^12 and q^6.
template <class S>
SIMD_INLINE PowerPair<S> powersOfQuotient(typename S::V q) {
  DD<S> q2 = twoProd<S>(q, q);
  DD<S> q6 = ddMul<S>(ddSqr<S>(q2), q2);
  DD<S> q12 = normalized<S>(ddSqr<S>(q6));
  q6 = normalized<S>(q6);
  typename S::M ok = within<S>(q, kMinQuotient, kMaxQuotient);
  typename S::V scale = marginScale<S>(q, kNarrowMinQuotient, kNarrowMaxQuotient);
  return {q12, q6, fallbackLanes<S>(q12, ok, scale), fallbackLanes<S>(q6, ok, scale)};
}

// Groups of lanes of one tile row whose powers may need pow: the group, and the lanes (bits 0 to
// W - 1 for the first power, W to 2W - 1 for the second). Recorded without a branch, so that a
// fallback costs no mispredicted jump in the vector loop.
struct Fallbacks {
  int count = 0;
  int at[kTile];  // at most one entry per group of lanes of a tile row
  int lanes[kTile];
  bool rough[kTile];  // the group made its first power roughly (x^-7, below)
};

template <class S>
SIMD_INLINE void note(Fallbacks& fb, int at, int first, int second, bool rough = false) {
  int lanes = first | second << S::W;
  fb.at[fb.count] = at;
  fb.lanes[fb.count] = lanes;
  fb.rough[fb.count] = rough;
  fb.count += lanes != 0;
}

// The double beside hi on the side of hi + lo: with the other candidate hi, the two doubles
// around the midpoint near hi + lo. For a positive finite hi, the next double up or down is the
// one whose bits, read as an integer, are one more or one less.
inline double otherCandidate(double hi, double lo) {
  std::uint64_t bits;
  std::memcpy(&bits, &hi, sizeof bits);
  bits = lo > 0 ? bits + 1 : bits - 1;
  std::memcpy(&hi, &bits, sizeof hi);
  return hi;
}

inline bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Settles the lanes noted in `lanes` of a group whose value, W lanes at value, was computed as
// combine(first, second) from the rounded powers of its arguments args: the powers are made
// again (powers(x)) for each part of the group, N::W lanes wide, that has a noted lane, so that a
// group with one noted lane costs one register's work. Where the argument is in [lo, hi], a noted
// power is only near a midpoint: if combine gives the same bits for every choice of the
// candidates, the value stands. Otherwise, and outside the range, the noted powers come from
// pow(x, e1) and pow(x, e2), and the value from them.
template <class S, class N, class Powers, class Combine>
inline void settleGroup(const double* args, int lanes, double* value, Powers powers, double lo,
                        double hi, double e1, double e2, Combine combine) {
  constexpr int W = S::W, NW = N::W;
  static_assert(W % NW == 0, "a group is a whole number of parts");
  for (int part = 0; part < W; part += NW) {
    if (((lanes >> part | lanes >> (W + part)) & allLanes(NW)) == 0) continue;
    const PowerPair<N> v = powers(N::load(args + part));
    alignas(64) double first[NW], second[NW], firstLo[NW], secondLo[NW];
    N::store(first, v.first.hi);
    N::store(second, v.second.hi);
    N::store(firstLo, v.first.lo);
    N::store(secondLo, v.second.lo);
    for (int l = 0; l < NW; l++) {
      const bool near1 = lanes >> (part + l) & 1, near2 = lanes >> (W + part + l) & 1;
      if (!near1 && !near2) continue;
      const double x = args[part + l], h1 = first[l], h2 = second[l];
      if (x >= lo && x <= hi) {
        const double c1 = near1 ? otherCandidate(h1, firstLo[l]) : h1;
        const double c2 = near2 ? otherCandidate(h2, secondLo[l]) : h2;
        const double rounded = combine(h1, h2);
        if (sameBits(combine(c1, h2), rounded) && sameBits(combine(h1, c2), rounded) &&
            sameBits(combine(c1, c2), rounded))
          continue;
      }
      value[part + l] = combine(near1 ? pow(x, e1) : h1, near2 ? pow(x, e2) : h2);
    }
  }
}

// Settles the lanes noted in fb of a row (settleGroup), W lanes a group in args and value.
template <class S, class N, class Powers, class Combine>
inline void settle(const Fallbacks& fb, const double (*args)[S::W], double* value, Powers powers,
                   double lo, double hi, double e1, double e2, Combine combine) {
  for (int k = 0; k < fb.count; k++)
    settleGroup<S, N>(args[fb.at[k]], fb.lanes[k], value + fb.at[k] * S::W, powers, lo, hi, e1,
                      e2, combine);
}

// Two powers of n arguments: lanes from the vector form where it is safe, the rest from pow
// with the exponents e1 and e2.
template <class S, class Powers>
void exactPowers(const double* x, double* first, double* second, int n, Powers powers, double e1,
                 double e2) {
  constexpr int W = S::W;
  for (int i = 0; i < n; i += W) {
    alignas(64) double xs[W], s1[W], s2[W];
    int count = n - i < W ? n - i : W;
    for (int l = 0; l < W; l++) xs[l] = l < count ? x[i + l] : 1.0;
    PowerPair<S> v = powers(S::load(xs));
    S::store(s1, v.first.hi);
    S::store(s2, v.second.hi);
    for (int l = 0; l < count; l++) {
      first[i + l] = v.fall1 >> l & 1 ? pow(xs[l], e1) : s1[l];
      second[i + l] = v.fall2 >> l & 1 ? pow(xs[l], e2) : s2[l];
    }
  }
}

template <class S>
void powSquaredDistance(const double* x, double* p7, double* p4, int n) {
  exactPowers<S>(x, p7, p4, n, powersOfSquaredDistance<S>, -7, -4);
}

template <class S>
void powQuotient(const double* q, double* p12, double* p6, int n) {
  exactPowers<S>(q, p12, p6, n, powersOfQuotient<S>, 12., 6.);
}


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

// What tileRow gives of a pair's energy: nothing; the energy itself; or e' with its bound B.
enum class Energies { None, Exact, Bounded };
struct RowEnergies {
  double* e;      // W lanes a group, the energy (Exact) or e' (Bounded)
  double* bound;  // Bounded: B
};

// How a group makes x^-7: in double-double arithmetic to its last place, or roughly (below).
enum class Seventh { Exact, Rough };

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
// the two sides give different factors for a few pairs in a hundred at most.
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
  // only for a lane where it fails (a few in a hundred). Outside the range of the powers a lane
  // needs pow whatever its candidates.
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
// their lanes that may need pow noted in fb as group g, and, for kind Bounded, their energies.
// The lanes' x have the given spread; pairsOf() gives the mask of the live lanes.
template <class S, Energies kind, Spread spread, Seventh seventh, class PairsOf>
SIMD_INLINE void forceGroup(typename S::V x, DD<S> y, int live, PairsOf pairs, double* F,
                            Fallbacks& fb, int g, const RowEnergies& out, int j) {
  int fall7, fall4;
  if constexpr (seventh == Seventh::Rough)
    roughSeventhFactors<S, spread>(y, F, fall7, fall4);
  else
    exactSeventhFactors<S, spread>(x, y, F, fall7, fall4);
  note<S>(fb, g, fall7 & live, fall4 & live, seventh == Seventh::Rough);
  if (kind == Energies::Bounded)
    boundedEnergies<S, spread>(x, y.hi, live == allLanes(S::W), pairs, out.e + j, out.bound + j);
}

// Settles the factors noted in `lanes` of a group that made x^-7 roughly, W lanes at F, from
// its squared distances args: its rough powers are made again for each part of the group, N::W
// lanes wide, that has a noted lane. A lane whose x^-4 was near a midpoint keeps the factor that
// both candidates of x^-4 give with both sides of x^-7; else x^-4 comes from pow, and the factor
// from both sides of x^-7 with it where they agree. (c7 stays within 4.1 2^-52 of pow's x^-7
// with either candidate, as the rough powers need only h4 within u (1 + 2^-40) of x^-4.) Where
// they do not, and where x^-7 was noted, x^-7 comes from pow.
template <class S, class N>
inline void settleRoughGroup(const double* args, int lanes, double* F) {
  constexpr int W = S::W, NW = N::W;
  for (int part = 0; part < W; part += NW) {
    if (((lanes >> part | lanes >> (W + part)) & allLanes(NW)) == 0) continue;
    const RoughPowers<N> r = roughPowers<N>(ddInverse<N>(N::load(args + part)));
    alignas(64) double h4[NW], rest4[NW], c7[NW];
    N::store(h4, r.y4.hi);
    N::store(rest4, r.y4.lo);
    N::store(c7, r.c7);
    for (int l = 0; l < NW; l++) {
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
template <class S, class N>
inline void settleFactors(const Fallbacks& fb, const double (*args)[S::W], double* F) {
  constexpr int W = S::W;
  for (int k = 0; k < fb.count; k++) {
    const int at = fb.at[k], lanes = fb.lanes[k];
    if (fb.rough[k])
      settleRoughGroup<S, N>(args[at], lanes, F + at * W);
    else
      settleGroup<S, N>(args[at], lanes, F + at * W, powersOfSquaredDistance<N>,
                        kMinSquaredDistance, kMaxSquaredDistance, -7, -4, forceFactor);
  }
}

// One row of a tile: particle p against q0 + j for jFirst <= j < qCount, lanes over q, each pair
// once: F[j] = f(p, q0 + j) (except for kind Exact, which is for the energies alone) and, as kind
// asks, its pair energy in out. The squared distance is
// formed as the reference loops form it, ((dx dx + dy dy) + dz dz) with dx = x[p] - x[q]; the
// energy loop's (x[q] - x[p])^2 is the same number. Lanes outside [jFirst, qCount) hold
// meaningless values.
template <class S, Energies kind>
inline void tileRow(const Positions& pos, int p, int q0, int jFirst, int qCount, double* F,
                    const RowEnergies& out) {
  using V = typename S::V;
  using N = typename S::Part;  // the lanes whose powers settle makes again at once
  constexpr int W = S::W, G = kTile / W;
  alignas(64) double args[G][W];
  const V px = S::set1(pos.x[p]), py = S::set1(pos.y[p]), pz = S::set1(pos.z[p]);
  const int g0 = jFirst / W, g1 = (qCount + W - 1) / W;
  Fallbacks fb;
  for (int g = g0; g < g1; g++) {
    const int j = g * W, live = lanesBetween(jFirst - j, qCount - j, W);
    V dx = S::sub(px, S::loadu(pos.x + q0 + j));
    V dy = S::sub(py, S::loadu(pos.y + q0 + j));
    V dz = S::sub(pz, S::loadu(pos.z + q0 + j));
    V rSqd = S::add(S::add(S::mul(dx, dx), S::mul(dy, dy)), S::mul(dz, dz));
    if (kind == Energies::Exact) {
      const V quot = S::div(S::set1(sigma), S::sqrt(rSqd));
      const PowerPair<S> v = powersOfQuotient<S>(quot);
      S::store(args[g], quot);
      S::store(out.e + j, S::mul(S::set1(4 * epsilon), S::sub(v.first.hi, v.second.hi)));
      note<S>(fb, g, v.fall1 & live, v.fall2 & live);
      continue;
    }
    S::store(args[g], rSqd);
    const DD<S> y = ddInverse<S>(rSqd);
    // Made only for a group cut short by the row's ends.
    const auto pairs = [jFirst, qCount, j] { return groupLanes<S>(jFirst - j, qCount - j); };
    // Almost every group of a dense run lies in the fine range, and of a gas in the middle one;
    // in both, most groups hold no close pair and make x^-7 roughly. Lanes of no pair do not
    // count.
    const int dead = ~live & allLanes(W);
    const auto all = [&rSqd, dead](double lo, double hi) {
      return (S::bits(within<S>(rSqd, lo, hi)) | dead) == allLanes(W);
    };
    constexpr double kFar = kRoughSeventhMinSquaredDistance;
    static_assert(kFineMinSquaredDistance < kFar && kFar < kFineMaxSquaredDistance,
                  "the far pairs start within the fine range");
    if (all(kFar, kFineMaxSquaredDistance))
      forceGroup<S, kind, Spread::Fine, Seventh::Rough>(rSqd, y, live, pairs, F + j, fb, g, out, j);
    else if (all(kFineMinSquaredDistance, kFineMaxSquaredDistance))
      forceGroup<S, kind, Spread::Fine, Seventh::Exact>(rSqd, y, live, pairs, F + j, fb, g, out, j);
    else if (all(kFar, kMiddleMaxFourth))
      forceGroup<S, kind, Spread::Middle, Seventh::Rough>(rSqd, y, live, pairs, F + j, fb, g, out,
                                                          j);
    else if (all(kMiddleMinFourth, kMiddleMaxFourth))
      forceGroup<S, kind, Spread::Middle, Seventh::Exact>(rSqd, y, live, pairs, F + j, fb, g, out,
                                                          j);
    else
      forceGroup<S, kind, Spread::Any, Seventh::Exact>(rSqd, y, live, pairs, F + j, fb, g, out, j);
  }
  if (kind == Energies::Exact)
    return settle<S, N>(fb, args, out.e, powersOfQuotient<N>, kMinQuotient, kMaxQuotient, 12.,
                        6., pairEnergy);
  settleFactors<S, N>(fb, args, F);
}

// Three vectors of W lanes: the x, y and z of W particles' positions or running sums.
template <class S>
struct Lanes3 {
  typename S::V x, y, z;
};

template <class S>
SIMD_INLINE Lanes3<S> positionsAt(const Positions& pos, int at) {
  return {S::loadu(pos.x + at), S::loadu(pos.y + at), S::loadu(pos.z + at)};
}

// The running sums of the particles at .. at + count - 1 (count <= W).
template <class S>
SIMD_INLINE Lanes3<S> loadSums(const TileJob& job, int at, int count) {
  return {loadLanes<S>(job.ax + at, count), loadLanes<S>(job.ay + at, count),
          loadLanes<S>(job.az + at, count)};
}

template <class S>
SIMD_INLINE void storeSums(const TileJob& job, int at, int count, const Lanes3<S>& a) {
  storeLanes<S>(job.ax + at, a.x, count);
  storeLanes<S>(job.ay + at, a.y, count);
  storeLanes<S>(job.az + at, a.z, count);
}

// a + (r - r[other]) f, component by component: the term of the pair of each lane's particle,
// at r, with particle `other`.
template <class S>
SIMD_INLINE Lanes3<S> addTerm(const Lanes3<S>& a, const Lanes3<S>& r, const Positions& pos,
                              int other, typename S::V f) {
  return {S::add(a.x, S::mul(S::sub(r.x, S::set1(pos.x[other])), f)),
          S::add(a.y, S::mul(S::sub(r.y, S::set1(pos.y[other])), f)),
          S::add(a.z, S::mul(S::sub(r.z, S::set1(pos.z[other])), f))};
}

// The sums of block P (lanes over p) over the q of an off-diagonal tile, in ascending q.
// F[i][j] = f(p0 + i, q0 + j); rows from pCount on hold zeros.
template <class S>
inline void addToRowSums(const TileJob& job, int p0, int pCount, int q0, int qCount,
                         const double (&F)[kTile][kTile]) {
  using V = typename S::V;
  constexpr int W = S::W;
  for (int ib = 0; ib < pCount; ib += W) {
    const int lanes = pCount - ib < W ? pCount - ib : W, p = p0 + ib;
    const Lanes3<S> r = positionsAt<S>(job.pos, p);
    Lanes3<S> a = loadSums<S>(job, p, lanes);
    for (int jb = 0; jb < qCount; jb += W) {
      V f[W];
      for (int k = 0; k < W; k++) f[k] = S::load(&F[ib + k][jb]);
      S::transpose(f);  // lane l of f[k] is now f(p + l, q0 + jb + k)
      const int count = qCount - jb < W ? qCount - jb : W;
      for (int k = 0; k < count; k++) a = addTerm<S>(a, r, job.pos, q0 + jb + k, f[k]);
    }
    storeSums<S>(job, p, lanes, a);
  }
}

// The sums of block Q (lanes over q) over the p of an off-diagonal tile, in ascending p:
// (r[q] - r[p]) f is exactly -((r[p] - r[q]) f), the term the reference loop subtracts.
template <class S>
inline void addToColumnSums(const TileJob& job, int p0, int pCount, int q0, int qCount,
                            const double (&F)[kTile][kTile]) {
  constexpr int W = S::W;
  for (int jb = 0; jb < qCount; jb += W) {
    const int lanes = qCount - jb < W ? qCount - jb : W, q = q0 + jb;
    const Lanes3<S> r = positionsAt<S>(job.pos, q);
    Lanes3<S> a = loadSums<S>(job, q, lanes);
    for (int i = 0; i < pCount; i++) a = addTerm<S>(a, r, job.pos, p0 + i, S::load(&F[i][jb]));
    storeSums<S>(job, q, lanes, a);
  }
}

// The sums of block P over a diagonal tile whose F is symmetric: for each p the partners
// ascending, p itself left out.
template <class S>
inline void addToDiagonalSums(const TileJob& job, int p0, int pCount,
                              const double (&F)[kTile][kTile]) {
  using V = typename S::V;
  constexpr int W = S::W;
  for (int ib = 0; ib < pCount; ib += W) {
    const int lanes = pCount - ib < W ? pCount - ib : W, p = p0 + ib;
    const Lanes3<S> r = positionsAt<S>(job.pos, p);
    const V index = S::add(S::set1(ib), S::iota());
    Lanes3<S> a = loadSums<S>(job, p, lanes);
    for (int j = 0; j < pCount; j++) {
      const typename S::M other = S::ne(index, S::set1(j));
      const Lanes3<S> b = addTerm<S>(a, r, job.pos, p0 + j, S::load(&F[j][ib]));
      a = {S::select(other, b.x, a.x), S::select(other, b.y, a.y), S::select(other, b.z, a.z)};
    }
    storeSums<S>(job, p, lanes, a);
  }
}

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


// Counts the live lanes of group (i, jb) of the tile's energies for the unit scales of their
// rows. With y' = e' / u and k = rne(y'), the energy's own y = e / u is within B / u of y', so
// when |y' - k| + B / u < 1/2 (rounding the sum up, never down, past 1/2), k is also rne(y) and
// y is no tie: k is the energy's unit count, and |y' - k| + B / u an upper bound of |y - k|,
// which the join needs below 1/2. A lane where that fails gets the energy itself (bound 0) in the
// tile's table, for both its rows; that happens to a few pairs in a million.
// The group is the W pairs (p, q + l) with e' and bound at e and bound.
// groupUnits gives k and |y' - k| + B / u alone.
template <class S>
SIMD_INLINE void groupUnits(const double* e, const double* bound, typename S::V scale,
                            typename S::V& k, typename S::V& reach) {
  const typename S::V y = S::mul(S::load(e), scale), shift = S::set1(kRoundingShift);
  k = S::sub(S::add(y, shift), shift);
  reach = S::add(S::abs(S::sub(y, k)), S::mul(S::load(bound), scale));
}

template <class S>
SIMD_INLINE void countGroup(double* e, double* bound, const Positions& pos, int p, int q,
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

// How a tile's groups are counted: by groupUnits alone, or by countGroup, which takes the energy
// itself where the bound reaches a midpoint.
enum class Retry { No, Yes };

template <class S, Retry retry>
SIMD_INLINE void countGroup(TileEnergies& t, int i, int jb, typename S::V scale,
                            typename S::V& k, typename S::V& reach) {
  if constexpr (retry == Retry::Yes)
    countGroup<S>(&t.e[i][jb], &t.bound[i][jb], *t.pos, t.p0 + i, t.q0 + jb, scale, k, reach);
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
      countGroup<S, Retry::No>(t, i, jb, rowScale, k, reach);
      addLanes<S>(row, k, reach);
      if (!shared) countGroup<S, Retry::No>(t, i, jb, columnScale[jb / W], k, reach);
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
// a midpoint of its row's units counted again with countGroup, which takes the energy itself for
// such a lane, for both its rows. The other counts stand: where a lane's bound stays clear of the
// midpoints of a row's units, its unit count from e' is that of the energy itself, and its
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
      countGroup<S, Retry::Yes>(t, i, jb, scale, k, reach);
      addLanes<S>(row, k, reach);
    }
    storeRowUnits<S>(row, out, 0, i);
  }
  for (int jb = 0; jb < qCount; jb += W) {
    if (S::bits(S::lt(S::load(&out.widest[1][jb]), S::set1(0.5))) == allLanes(W)) continue;
    const V scale = S::loadu(job.unitScale + q0 + jb);
    UnitLanes<S> column{zero, zero, zero};
    for (int i = 0; i < pCount; i++) {
      countGroup<S, Retry::Yes>(t, i, jb, scale, k, reach);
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
      tileRow<S, Energies::Bounded>(job.pos, p0 + i, q0, diagonal ? i + 1 : 0, qCount, out.F[i],
                                    {t.e[i], t.bound[i]});
    countTileUnits<S>(job, p0, pCount, q0, qCount, t, out);
  } else {
    for (int i = 0; i < pCount; i++)
      tileRow<S, Energies::None>(job.pos, p0 + i, q0, diagonal ? i + 1 : 0, qCount, out.F[i], {});
  }
  if (!diagonal) return;
  // Each pair of the diagonal tile was evaluated as (i, j), i < j; mirrored, row j holds the
  // factors of particle p0 + j against all others of the tile.
  for (int j = 0; j < pCount; j++) {
    for (int i = 0; i < j; i++) out.F[j][i] = out.F[i][j];
    out.F[j][j] = 0.0;
  }
}

// The fold of tile (P, Q): the running sums of both blocks from the tile's factors, and the
// units of their rows.
template <class S>
void foldTile(const TileJob& job, int P, int Q, const TileOutput& out) {
  const int n = job.pos.n, p0 = P * kTile, q0 = Q * kTile;
  const int pCount = blockCount(P, n), qCount = blockCount(Q, n);
  startBlockSums(job, P, Q);
  if (job.unitScale) addTileUnits(job, p0, pCount, q0, qCount, out);
  if (P == Q) return addToDiagonalSums<S>(job, p0, pCount, out.F);
  addToRowSums<S>(job, p0, pCount, q0, qCount, out.F);
  addToColumnSums<S>(job, p0, pCount, q0, qCount, out.F);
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
    countGroup<S>(e, bound, pos, p, q, scales, k, reach);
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
    tileRow<S, Energies::Exact>(pos, p, q0, 0, count, nullptr, {e, nullptr});
    for (int j = 0; j < count; j++) energies[q0 + j] = e[j];
  }
  energies[p] = 0.0;
}

}  // namespace simd
