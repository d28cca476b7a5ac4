// The vector pair loops and exact powers, written once over a vector type S (AVX2 with FMA, or
// AVX-512) and compiled in one unit per instruction set: kernels_avx2.cpp, kernels_avx512.cpp.
//
// A power is computed in double-double arithmetic to far below 2^-100 relative error, rounded to
// double, and kept only when that value lies farther than 1/64 of a last place from every
// rounding midpoint: glibc's pow (FMA build, for |y ln x| <= 100) errs by less than 0.013 of a
// last place before its final rounding, so outside that margin both round to the same double.
// Every other argument, and every argument outside the ranges below, goes to pow itself, in a
// batch after each block of pairs.
#pragma once

#include <cmath>
#include <cstdint>
#include <thread>

#include "kernels.h"

namespace simd {

// 1 / (1 - 2/64) rounded up: fma(lo, kMidpointScale, hi) == hi holds exactly when hi + lo lies
// more than 1/64 of a last place of hi from a rounding midpoint (also just above a power of two,
// where the spacing below hi is half the spacing above).
constexpr double kMidpointScale = 0x1.0842108421085p+0;

// Arguments with |y ln x| <= 100: squared distances for the exponents -7 and -4, quotients
// sigma / distance for the exponents 12 and 6.
constexpr double kMinSquaredDistance = 1e-6, kMaxSquaredDistance = 1e6;
constexpr double kMinQuotient = 2.5e-4, kMaxQuotient = 4000.0;

constexpr int kBlock = 64;  // pairs per lane between two batches of pow calls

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

template <class S>
SIMD_INLINE DD<S> ddMul(DD<S> a, DD<S> b) {
  DD<S> p = twoProd<S>(a.hi, b.hi);
  typename S::V e = S::fmadd(a.hi, b.lo, p.lo);
  return fastTwoSum<S>(p.hi, S::fmadd(a.lo, b.hi, e));
}

template <class S>
SIMD_INLINE DD<S> ddSqr(DD<S> a) {
  DD<S> p = twoProd<S>(a.hi, a.hi);
  return fastTwoSum<S>(p.hi, S::fmadd(S::add(a.hi, a.hi), a.lo, p.lo));
}

// 1 / x as a double-double: the residual 1 - y0 x is exact with FMA.
template <class S>
SIMD_INLINE DD<S> ddInverse(typename S::V x) {
  typename S::V one = S::set1(1.0);
  typename S::V y0 = S::div(one, x);
  return {y0, S::mul(y0, S::fnmadd(y0, x, one))};
}

// Bit l set where lane l's rounded value is safe from every midpoint and its argument in range.
template <class S>
SIMD_INLINE int keptLanes(DD<S> v, typename S::M inRange) {
  typename S::V probe = S::fmadd(v.lo, S::set1(kMidpointScale), v.hi);
  return S::bits(S::both(inRange, S::eq(probe, v.hi)));
}

template <class S>
SIMD_INLINE typename S::M within(typename S::V x, double lo, double hi) {
  return S::both(S::ge(x, S::set1(lo)), S::le(x, S::set1(hi)));
}

constexpr int allLanes(int width) { return (1 << width) - 1; }

// x^-7 and x^-4; fall7 and fall4 name (bit l for lane l) the lanes that need pow instead.
template <class S>
SIMD_INLINE void powersOfSquaredDistance(typename S::V x, typename S::V& p7, typename S::V& p4,
                                         int& fall7, int& fall4) {
  DD<S> y = ddInverse<S>(x);
  DD<S> y2 = ddSqr<S>(y);
  DD<S> y4 = ddSqr<S>(y2);
  DD<S> y7 = ddMul<S>(ddMul<S>(y4, y2), y);
  typename S::M ok = within<S>(x, kMinSquaredDistance, kMaxSquaredDistance);
  p7 = y7.hi;
  p4 = y4.hi;
  fall7 = ~keptLanes<S>(y7, ok) & allLanes(S::W);
  fall4 = ~keptLanes<S>(y4, ok) & allLanes(S::W);
}

// q^12 and q^6, with the lanes that need pow instead.
template <class S>
SIMD_INLINE void powersOfQuotient(typename S::V q, typename S::V& p12, typename S::V& p6,
                                  int& fall12, int& fall6) {
  DD<S> q2 = twoProd<S>(q, q);
  DD<S> q6 = ddMul<S>(ddSqr<S>(q2), q2);
  DD<S> q12 = ddSqr<S>(q6);
  typename S::M ok = within<S>(q, kMinQuotient, kMaxQuotient);
  p12 = q12.hi;
  p6 = q6.hi;
  fall12 = ~keptLanes<S>(q12, ok) & allLanes(S::W);
  fall6 = ~keptLanes<S>(q6, ok) & allLanes(S::W);
}

// Pairs of one block whose powers must come from pow: the block index, and the lanes (bits 0 to
// W - 1 for the first power, W to 2W - 1 for the second). Recorded without a branch, so that a
// fallback costs no mispredicted jump in the vector loop.
struct Fallbacks {
  int count = 0;
  int at[kBlock];
  int lanes[kBlock];
};

template <class S>
SIMD_INLINE void note(Fallbacks& fb, int at, int first, int second) {
  int lanes = first | second << S::W;
  fb.at[fb.count] = at;
  fb.lanes[fb.count] = lanes;
  fb.count += lanes != 0;
}

// Replaces the noted powers of a block by pow's: first(arg) and second(arg) per lane.
template <class S, class First, class Second>
inline void callPow(const Fallbacks& fb, const double (*args)[S::W], double (*first)[S::W],
                    double (*second)[S::W], First firstPow, Second secondPow) {
  for (int k = 0; k < fb.count; k++) {
    int at = fb.at[k];
    for (int l = 0; l < S::W; l++) {
      if (fb.lanes[k] >> l & 1) first[at][l] = firstPow(args[at][l]);
      if (fb.lanes[k] >> (l + S::W) & 1) second[at][l] = secondPow(args[at][l]);
    }
  }
}

// Squared distances from the lanes' particles (px, py, pz) to particle q, formed as the
// reference loops form them: ((dx dx + dy dy) + dz dz).
template <class S>
SIMD_INLINE typename S::V squaredDistance(const Positions& pos, typename S::V px,
                                          typename S::V py, typename S::V pz, int q,
                                          typename S::V& dx, typename S::V& dy,
                                          typename S::V& dz) {
  dx = S::sub(px, S::set1(pos.x[q]));
  dy = S::sub(py, S::set1(pos.y[q]));
  dz = S::sub(pz, S::set1(pos.z[q]));
  typename S::V rSqd = S::add(S::mul(dx, dx), S::mul(dy, dy));
  return S::add(rSqd, S::mul(dz, dz));
}

template <class S>
SIMD_INLINE typename S::V laneIndices(int p) {
  return S::add(S::set1(p), S::iota());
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
    typename S::V v1, v2;
    int fall1, fall2;
    powers(S::load(xs), v1, v2, fall1, fall2);
    S::store(s1, v1);
    S::store(s2, v2);
    for (int l = 0; l < count; l++) {
      first[i + l] = fall1 >> l & 1 ? pow(xs[l], e1) : s1[l];
      second[i + l] = fall2 >> l & 1 ? pow(xs[l], e2) : s2[l];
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

// Waits until block row P - 1 has finished `needed` of its blocks. After a short spin it gives
// its CPU away between looks, in case the thread it waits for is not running.
inline void awaitRow(ForceSweep& sweep, int P, int needed, int& known) {
  if (P == 0 || known >= needed) return;
  for (int look = 0;; look++) {
    known = sweep.done[P - 1].blocks.load(std::memory_order_acquire);
    if (known >= needed) return;
    if (look < 256) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

// The pairs inside block P, in the order of the reference loop, on the column sums.
inline void diagonalBlock(const Positions& pos, int p0, int p1, ForceSweep& sweep) {
  for (int i = p0; i < p1; i++)
    for (int j = i + 1; j < p1; j++) {
      double rij[3] = {pos.x[i] - pos.x[j], pos.y[i] - pos.y[j], pos.z[i] - pos.z[j]};
      double rSqd = rij[0] * rij[0] + rij[1] * rij[1] + rij[2] * rij[2];
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      double* sums[3] = {sweep.ax, sweep.ay, sweep.az};
      for (int k = 0; k < 3; k++) {
        sums[k][i] = sums[k][i] + rij[k] * f;
        sums[k][j] = sums[k][j] - rij[k] * f;
      }
    }
}

template <class S>
void accelerationBlockRow(const Positions& pos, int P, double (*acc)[3], ForceSweep& sweep) {
  using V = typename S::V;
  constexpr int W = S::W;
  const int n = pos.n, blocks = (n + W - 1) / W;
  const int p = P * W, pCount = n - p < W ? n - p : W;
  int known = 0;
  awaitRow(sweep, P, 2, known);
  diagonalBlock(pos, p, p + pCount, sweep);
  V px = S::loadu(pos.x + p), py = S::loadu(pos.y + p), pz = S::loadu(pos.z + p);
  V ax = S::loadu(sweep.ax + p), ay = S::loadu(sweep.ay + p), az = S::loadu(sweep.az + p);
  const int pLanes = allLanes(pCount);
  alignas(64) double rSqdOf[W][W], p7Of[W][W], p4Of[W][W];
  for (int Q = P + 1; Q < blocks; Q++) {
    const int q0 = Q * W, qCount = n - q0 < W ? n - q0 : W;
    // The column sums of block Q come from the thread of row P - 1: wait for them first and
    // fetch them while this tile's factors are computed.
    awaitRow(sweep, P, Q - P + 2, known);
    __builtin_prefetch(sweep.ax + q0, 1);
    __builtin_prefetch(sweep.ay + q0, 1);
    __builtin_prefetch(sweep.az + q0, 1);
    Fallbacks fb;
    V dx[W], dy[W], dz[W], f[W];
    for (int k = 0; k < W; k++) {
      V rSqd = squaredDistance<S>(pos, px, py, pz, q0 + k, dx[k], dy[k], dz[k]);
      V v7, v4;
      int fall7, fall4;
      powersOfSquaredDistance<S>(rSqd, v7, v4, fall7, fall4);
      S::store(rSqdOf[k], rSqd);
      S::store(p7Of[k], v7);
      S::store(p4Of[k], v4);
      int live = k < qCount ? pLanes : 0;
      note<S>(fb, k, fall7 & live, fall4 & live);
    }
    callPow<S>(fb, rSqdOf, p7Of, p4Of, [](double x) { return pow(x, -7); },
               [](double x) { return pow(x, -4); });
    for (int k = 0; k < W; k++) {
      V twice = S::mul(S::set1(2.0), S::load(p7Of[k]));
      f[k] = S::mul(S::set1(24.0), S::sub(twice, S::load(p4Of[k])));
    }
    for (int k = 0; k < qCount; k++) {
      ax = S::add(ax, S::mul(dx[k], f[k]));
      ay = S::add(ay, S::mul(dy[k], f[k]));
      az = S::add(az, S::mul(dz[k], f[k]));
    }
    // f transposed: lane k of f[l] is now f(p + l, q0 + k).
    S::transpose(f);
    V qx = S::loadu(pos.x + q0), qy = S::loadu(pos.y + q0), qz = S::loadu(pos.z + q0);
    V cx = S::loadu(sweep.ax + q0), cy = S::loadu(sweep.ay + q0), cz = S::loadu(sweep.az + q0);
    for (int l = 0; l < pCount; l++) {
      cx = S::add(cx, S::mul(S::sub(qx, S::set1(pos.x[p + l])), f[l]));
      cy = S::add(cy, S::mul(S::sub(qy, S::set1(pos.y[p + l])), f[l]));
      cz = S::add(cz, S::mul(S::sub(qz, S::set1(pos.z[p + l])), f[l]));
    }
    S::storeu(sweep.ax + q0, cx);
    S::storeu(sweep.ay + q0, cy);
    S::storeu(sweep.az + q0, cz);
    sweep.done[P].blocks.store(Q - P + 1, std::memory_order_release);
  }
  sweep.done[P].blocks.store(blocks - P, std::memory_order_release);
  alignas(64) double sx[W], sy[W], sz[W];
  S::store(sx, ax);
  S::store(sy, ay);
  S::store(sz, az);
  for (int l = 0; l < pCount; l++) {
    acc[p + l][0] = sx[l];
    acc[p + l][1] = sy[l];
    acc[p + l][2] = sz[l];
  }
}

// Lanes are the particles p .. p + W - 1; each folds its own sum over q in ascending order.
template <class S>
void accelerationRows(const Positions& pos, int p0, int p1, double (*acc)[3]) {
  using V = typename S::V;
  constexpr int W = S::W;
  const int n = pos.n;
  alignas(64) double rSqdOf[kBlock][W], p7Of[kBlock][W], p4Of[kBlock][W];
  alignas(64) double dxOf[kBlock][W], dyOf[kBlock][W], dzOf[kBlock][W];
  for (int p = p0; p < p1; p += W) {
    V pIndex = laneIndices<S>(p);
    const int valid = S::bits(S::lt(pIndex, S::set1(p1)));
    V px = S::loadu(pos.x + p), py = S::loadu(pos.y + p), pz = S::loadu(pos.z + p);
    V ax = S::set1(0.0), ay = S::set1(0.0), az = S::set1(0.0);
    for (int qa = 0; qa < n; qa += kBlock) {
      const int qb = qa + kBlock < n ? qa + kBlock : n;
      Fallbacks fb;
      for (int q = qa; q < qb; q++) {
        V dx, dy, dz;
        V rSqd = squaredDistance<S>(pos, px, py, pz, q, dx, dy, dz);
        V v7, v4;
        int fall7, fall4;
        powersOfSquaredDistance<S>(rSqd, v7, v4, fall7, fall4);
        S::store(dxOf[q - qa], dx);
        S::store(dyOf[q - qa], dy);
        S::store(dzOf[q - qa], dz);
        S::store(rSqdOf[q - qa], rSqd);
        S::store(p7Of[q - qa], v7);
        S::store(p4Of[q - qa], v4);
        int live = valid & ~S::bits(S::eq(pIndex, S::set1(q)));
        note<S>(fb, q - qa, fall7 & live, fall4 & live);
      }
      callPow<S>(fb, rSqdOf, p7Of, p4Of, [](double x) { return pow(x, -7); },
                 [](double x) { return pow(x, -4); });
      for (int q = qa; q < qb; q++) {
        V twice = S::mul(S::set1(2.0), S::load(p7Of[q - qa]));
        V f = S::mul(S::set1(24.0), S::sub(twice, S::load(p4Of[q - qa])));
        typename S::M other = S::ne(pIndex, S::set1(q));
        ax = S::select(other, S::add(ax, S::mul(S::load(dxOf[q - qa]), f)), ax);
        ay = S::select(other, S::add(ay, S::mul(S::load(dyOf[q - qa]), f)), ay);
        az = S::select(other, S::add(az, S::mul(S::load(dzOf[q - qa]), f)), az);
      }
    }
    alignas(64) double sx[W], sy[W], sz[W];
    S::store(sx, ax);
    S::store(sy, ay);
    S::store(sz, az);
    for (int l = 0; l < W; l++) {
      if (!(valid >> l & 1)) break;
      acc[p + l][0] = sx[l];
      acc[p + l][1] = sy[l];
      acc[p + l][2] = sz[l];
    }
  }
}

// Stores the energies of a group of W pairs per lane (e[k] lane l: the pair (p + l, q0 + k)) in
// both halves of E; whole groups go out as W rows of W and, transposed, W columns of W.
template <class S>
SIMD_INLINE void storeEnergyGroup(typename S::V (&e)[S::W], double* E, long n, int p, int q0,
                                  int count, int lanes, bool lines) {
  constexpr int W = S::W;
  if (count == W && lanes == W && q0 >= p + W) {
    for (int k = 0; k < W; k++) S::storeLine(E + (q0 + k) * n + p, e[k], lines);
    S::transpose(e);
    for (int l = 0; l < W; l++) S::storeLine(E + (p + l) * n + q0, e[l], lines);
    return;
  }
  alignas(64) double es[W][W];
  for (int k = 0; k < W; k++) S::store(es[k], e[k]);
  for (int k = 0; k < count; k++)
    for (int l = 0; l < lanes && p + l < q0 + k; l++) {
      E[(q0 + k) * n + p + l] = es[k][l];
      E[(p + l) * n + q0 + k] = es[k][l];
    }
}

// Lanes are the particles p .. p + W - 1, each paired with every q above it.
template <class S>
void pairEnergyRows(const Positions& pos, int p0, int p1, double* E) {
  using V = typename S::V;
  constexpr int W = S::W;
  const long n = pos.n;
  // Whole aligned lines can bypass the caches: the sums read them only after the whole job.
  const bool lines = n % W == 0 && reinterpret_cast<std::uintptr_t>(E) % 64 == 0;
  alignas(64) double quotOf[kBlock][W], p12Of[kBlock][W], p6Of[kBlock][W];
  for (int p = p0; p < p1; p += W) {
    V pIndex = laneIndices<S>(p);
    const int valid = S::bits(S::lt(pIndex, S::set1(p1)));
    const int validCount = p1 - p < W ? p1 - p : W;
    V px = S::loadu(pos.x + p), py = S::loadu(pos.y + p), pz = S::loadu(pos.z + p);
    for (int qa = p; qa < n; qa += kBlock) {
      const int qb = qa + kBlock < n ? qa + kBlock : static_cast<int>(n);
      Fallbacks fb;
      for (int q = qa; q < qb; q++) {
        V dx, dy, dz;
        V rSqd = squaredDistance<S>(pos, px, py, pz, q, dx, dy, dz);
        V quot = S::div(S::set1(sigma), S::sqrt(rSqd));
        V v12, v6;
        int fall12, fall6;
        powersOfQuotient<S>(quot, v12, v6, fall12, fall6);
        S::store(quotOf[q - qa], quot);
        S::store(p12Of[q - qa], v12);
        S::store(p6Of[q - qa], v6);
        int live = valid & S::bits(S::lt(pIndex, S::set1(q)));
        note<S>(fb, q - qa, fall12 & live, fall6 & live);
      }
      callPow<S>(fb, quotOf, p12Of, p6Of, [](double x) { return pow(x, 12.); },
                 [](double x) { return pow(x, 6.); });
      for (int q0 = qa; q0 < qb; q0 += W) {
        V e[W];
        const int count = qb - q0 < W ? qb - q0 : W;
        for (int k = 0; k < count; k++)
          e[k] = S::mul(S::set1(4 * epsilon),
                        S::sub(S::load(p12Of[q0 + k - qa]), S::load(p6Of[q0 + k - qa])));
        for (int k = count; k < W; k++) e[k] = S::set1(0.0);
        storeEnergyGroup<S>(e, E, n, p, q0, count, validCount, lines);
      }
    }
  }
  S::fence();
}

}  // namespace simd
