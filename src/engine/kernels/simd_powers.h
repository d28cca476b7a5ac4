// The exact powers of the vector kernels: x^-7 and x^-4 of squared distances, q^12 and q^6 of
// quotients sigma / distance, in double-double arithmetic over a lane type S, and the lanes
// that must be settled or taken from pow. Included by simd_kernels.h only.
//
// A power is computed in double-double arithmetic to far below 2^-100 relative error and
// rounded to double; that value is pow's when it lies farther from every rounding midpoint than
// pow's own error before its final rounding (the margins below). Otherwise pow's result is one
// of the two doubles beside the nearest midpoint; when both give the same force factor (or pair
// energy) the tile needs no call of pow. Every other argument, and every argument outside the
// ranges below, goes to pow itself, in a batch after each row of a tile.
#pragma once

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
  bool rough[kTile];  // the group made its first power roughly (x^-7, simd_tile_rows.h)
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
// again (powers(x)) for each part of the group, one register of the lane type Part wide, that
// has a noted lane, so that a group with one noted lane costs one register's work. Where the
// argument is in [lo, hi], a noted power is only near a midpoint: if combine gives the same bits
// for every choice of the candidates, the value stands. Otherwise, and outside the range, the
// noted powers come from pow(x, e1) and pow(x, e2), and the value from them.
template <class S, class Part, class Powers, class Combine>
inline void settleGroup(const double* args, int lanes, double* value, Powers powers, double lo,
                        double hi, double e1, double e2, Combine combine) {
  constexpr int W = S::W, PartW = Part::W;
  static_assert(W % PartW == 0, "a group is a whole number of parts");
  for (int part = 0; part < W; part += PartW) {
    if (((lanes >> part | lanes >> (W + part)) & allLanes(PartW)) == 0) continue;
    const PowerPair<Part> v = powers(Part::load(args + part));
    alignas(64) double first[PartW], second[PartW], firstLo[PartW], secondLo[PartW];
    Part::store(first, v.first.hi);
    Part::store(second, v.second.hi);
    Part::store(firstLo, v.first.lo);
    Part::store(secondLo, v.second.lo);
    for (int l = 0; l < PartW; l++) {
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
template <class S, class Part, class Powers, class Combine>
inline void settle(const Fallbacks& fb, const double (*args)[S::W], double* value, Powers powers,
                   double lo, double hi, double e1, double e2, Combine combine) {
  for (int k = 0; k < fb.count; k++)
    settleGroup<S, Part>(args[fb.at[k]], fb.lanes[k], value + fb.at[k] * S::W, powers, lo, hi,
                         e1, e2, combine);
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

}  // namespace simd
