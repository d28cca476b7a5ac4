// AVX2/FMA forms of the pair loops, with powers evaluated in double-double arithmetic.
//
// A power is computed to far below 2^-100 relative error, rounded to double, and kept only when
// that value lies farther than 1/64 of a last place from every rounding midpoint: glibc's pow
// (FMA build, for |y ln x| <= 100) errs by less than 0.013 of a last place before its final
// rounding, so outside that margin both round to the same double. Every other argument, and
// every argument outside the ranges below, is handed to pow itself, in batches after each
// block. This unit alone is compiled for AVX2 and FMA; the caller checks the CPU first.
#include <immintrin.h>

#include <cmath>

#include "kernels.h"

namespace {

// 1 / (1 - 2/64) rounded up: fma(lo, kMidpointScale, hi) == hi holds exactly when hi + lo lies
// more than 1/64 of a last place of hi from a rounding midpoint (also just above a power of
// two, where the spacing below hi is half the spacing above).
const double kMidpointScale = 0x1.0842108421085p+0;

// Arguments for which |y ln x| <= 100: squared distances for the exponents -7 and -4, and
// quotients for the exponents 12 and 6.
const double kMinSquaredDistance = 1e-6, kMaxSquaredDistance = 1e6;
const double kMinQuotient = 2.5e-4, kMaxQuotient = 4000.0;

constexpr int kBlock = 64;  // pairs per lane between two batches of fallback calls

struct DD {
  __m256d hi, lo;
};

DD twoProd(__m256d a, __m256d b) {
  __m256d p = _mm256_mul_pd(a, b);
  return {p, _mm256_fmsub_pd(a, b, p)};
}

DD fastTwoSum(__m256d a, __m256d b) {
  __m256d s = _mm256_add_pd(a, b);
  return {s, _mm256_sub_pd(b, _mm256_sub_pd(s, a))};
}

DD ddMul(DD a, DD b) {
  DD p = twoProd(a.hi, b.hi);
  __m256d e = _mm256_fmadd_pd(a.hi, b.lo, p.lo);
  e = _mm256_fmadd_pd(a.lo, b.hi, e);
  return fastTwoSum(p.hi, e);
}

DD ddSqr(DD a) {
  DD p = twoProd(a.hi, a.hi);
  __m256d twiceHi = _mm256_add_pd(a.hi, a.hi);
  return fastTwoSum(p.hi, _mm256_fmadd_pd(twiceHi, a.lo, p.lo));
}

// 1 / x as a double-double: the residual 1 - y0 x is exact with FMA.
DD ddInverse(__m256d x) {
  __m256d y0 = _mm256_div_pd(_mm256_set1_pd(1.0), x);
  __m256d residual = _mm256_fnmadd_pd(y0, x, _mm256_set1_pd(1.0));
  return {y0, _mm256_mul_pd(y0, residual)};
}

// Lanes whose rounded value is safe from every midpoint.
__m256d safelyRounded(DD v) {
  __m256d probe = _mm256_fmadd_pd(v.lo, _mm256_set1_pd(kMidpointScale), v.hi);
  return _mm256_cmp_pd(probe, v.hi, _CMP_EQ_OQ);
}

__m256d inRange(__m256d x, double lo, double hi) {
  return _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(lo), _CMP_GE_OQ),
                       _mm256_cmp_pd(x, _mm256_set1_pd(hi), _CMP_LE_OQ));
}

// x^-7 and x^-4; the two masks (bit l for lane l) name the lanes that need pow instead.
void powersOfSquaredDistance(__m256d x, __m256d& p7, __m256d& p4, int& fall7, int& fall4) {
  DD y = ddInverse(x);
  DD y2 = ddSqr(y);
  DD y4 = ddSqr(y2);
  DD y7 = ddMul(ddMul(y4, y2), y);
  __m256d ok = inRange(x, kMinSquaredDistance, kMaxSquaredDistance);
  p7 = y7.hi;
  p4 = y4.hi;
  fall7 = ~_mm256_movemask_pd(_mm256_and_pd(ok, safelyRounded(y7))) & 15;
  fall4 = ~_mm256_movemask_pd(_mm256_and_pd(ok, safelyRounded(y4))) & 15;
}

// q^12 and q^6, with the lanes that need pow instead.
void powersOfQuotient(__m256d q, __m256d& p12, __m256d& p6, int& fall12, int& fall6) {
  DD q2 = twoProd(q, q);
  DD q6 = ddMul(ddSqr(q2), q2);
  DD q12 = ddSqr(q6);
  __m256d ok = inRange(q, kMinQuotient, kMaxQuotient);
  p12 = q12.hi;
  p6 = q6.hi;
  fall12 = ~_mm256_movemask_pd(_mm256_and_pd(ok, safelyRounded(q12))) & 15;
  fall6 = ~_mm256_movemask_pd(_mm256_and_pd(ok, safelyRounded(q6))) & 15;
}

// Pairs of one block whose powers must come from pow: block index and lane masks.
struct Fallbacks {
  int count;
  int at[kBlock];
  int first[kBlock];
  int second[kBlock];
};

void note(Fallbacks& fb, int at, int first, int second) {
  if ((first | second) == 0) return;
  fb.at[fb.count] = at;
  fb.first[fb.count] = first;
  fb.second[fb.count] = second;
  fb.count++;
}

// Lanes l with base + l < n.
int validLanes(int base, int n) {
  int count = n - base;
  return count >= 4 ? 15 : (1 << count) - 1;
}

// Lanes l with p + l == q, and with p + l < q.
int laneEquals(int p, int q) { return q >= p && q < p + 4 ? 1 << (q - p) : 0; }
int lanesBelow(int p, int q) { return q > p + 3 ? 15 : q <= p ? 0 : (1 << (q - p)) - 1; }

__m256d laneMask(int bits) {
  return _mm256_castsi256_pd(_mm256_set_epi64x(-((bits >> 3) & 1), -((bits >> 2) & 1),
                                               -((bits >> 1) & 1), -(bits & 1)));
}

__m256d squaredDistance(const Positions& pos, __m256d px, __m256d py, __m256d pz, int q,
                        __m256d& dx, __m256d& dy, __m256d& dz) {
  dx = _mm256_sub_pd(px, _mm256_set1_pd(pos.x[q]));
  dy = _mm256_sub_pd(py, _mm256_set1_pd(pos.y[q]));
  dz = _mm256_sub_pd(pz, _mm256_set1_pd(pos.z[q]));
  __m256d rSqd = _mm256_mul_pd(dx, dx);
  rSqd = _mm256_add_pd(rSqd, _mm256_mul_pd(dy, dy));
  return _mm256_add_pd(rSqd, _mm256_mul_pd(dz, dz));
}

}  // namespace

void powSquaredDistanceAvx2(const double* x, double* p7, double* p4, int n) {
  for (int i = 0; i < n; i += 4) {
    int lanes = validLanes(i, n);
    alignas(32) double xs[4] = {1, 1, 1, 1}, s7[4], s4[4];
    for (int l = 0; l < 4; l++)
      if (lanes >> l & 1) xs[l] = x[i + l];
    __m256d v7, v4;
    int fall7, fall4;
    powersOfSquaredDistance(_mm256_load_pd(xs), v7, v4, fall7, fall4);
    _mm256_store_pd(s7, v7);
    _mm256_store_pd(s4, v4);
    for (int l = 0; l < 4; l++) {
      if (!(lanes >> l & 1)) continue;
      p7[i + l] = fall7 >> l & 1 ? pow(xs[l], -7) : s7[l];
      p4[i + l] = fall4 >> l & 1 ? pow(xs[l], -4) : s4[l];
    }
  }
}

void powQuotientAvx2(const double* q, double* p12, double* p6, int n) {
  for (int i = 0; i < n; i += 4) {
    int lanes = validLanes(i, n);
    alignas(32) double qs[4] = {1, 1, 1, 1}, s12[4], s6[4];
    for (int l = 0; l < 4; l++)
      if (lanes >> l & 1) qs[l] = q[i + l];
    __m256d v12, v6;
    int fall12, fall6;
    powersOfQuotient(_mm256_load_pd(qs), v12, v6, fall12, fall6);
    _mm256_store_pd(s12, v12);
    _mm256_store_pd(s6, v6);
    for (int l = 0; l < 4; l++) {
      if (!(lanes >> l & 1)) continue;
      p12[i + l] = fall12 >> l & 1 ? pow(qs[l], 12.) : s12[l];
      p6[i + l] = fall6 >> l & 1 ? pow(qs[l], 6.) : s6[l];
    }
  }
}

void accelerationRowsAvx2(const Positions& pos, int p0, int p1, double (*acc)[3]) {
  const int n = pos.n;
  alignas(32) double rSqdOf[kBlock][4], p7Of[kBlock][4], p4Of[kBlock][4];
  for (int p = p0; p < p1; p += 4) {
    const int valid = validLanes(p, n);
    __m256d px = _mm256_loadu_pd(pos.x + p), py = _mm256_loadu_pd(pos.y + p),
            pz = _mm256_loadu_pd(pos.z + p);
    __m256d ax = _mm256_setzero_pd(), ay = _mm256_setzero_pd(), az = _mm256_setzero_pd();
    for (int qa = 0; qa < n; qa += kBlock) {
      const int qb = qa + kBlock < n ? qa + kBlock : n;
      Fallbacks fb;
      fb.count = 0;
      for (int q = qa; q < qb; q++) {
        __m256d dx, dy, dz;
        __m256d rSqd = squaredDistance(pos, px, py, pz, q, dx, dy, dz);
        __m256d v7, v4;
        int fall7, fall4;
        powersOfSquaredDistance(rSqd, v7, v4, fall7, fall4);
        _mm256_store_pd(rSqdOf[q - qa], rSqd);
        _mm256_store_pd(p7Of[q - qa], v7);
        _mm256_store_pd(p4Of[q - qa], v4);
        int live = valid & ~laneEquals(p, q);
        note(fb, q - qa, fall7 & live, fall4 & live);
      }
      for (int k = 0; k < fb.count; k++) {
        double* rs = rSqdOf[fb.at[k]];
        for (int l = 0; l < 4; l++) {
          if (fb.first[k] >> l & 1) p7Of[fb.at[k]][l] = pow(rs[l], -7);
          if (fb.second[k] >> l & 1) p4Of[fb.at[k]][l] = pow(rs[l], -4);
        }
      }
      for (int q = qa; q < qb; q++) {
        __m256d dx, dy, dz;
        squaredDistance(pos, px, py, pz, q, dx, dy, dz);
        __m256d twice = _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_load_pd(p7Of[q - qa]));
        __m256d f = _mm256_mul_pd(_mm256_set1_pd(24.0),
                                  _mm256_sub_pd(twice, _mm256_load_pd(p4Of[q - qa])));
        __m256d nx = _mm256_add_pd(ax, _mm256_mul_pd(dx, f));
        __m256d ny = _mm256_add_pd(ay, _mm256_mul_pd(dy, f));
        __m256d nz = _mm256_add_pd(az, _mm256_mul_pd(dz, f));
        __m256d self = laneMask(laneEquals(p, q));
        ax = _mm256_blendv_pd(nx, ax, self);
        ay = _mm256_blendv_pd(ny, ay, self);
        az = _mm256_blendv_pd(nz, az, self);
      }
    }
    alignas(32) double sx[4], sy[4], sz[4];
    _mm256_store_pd(sx, ax);
    _mm256_store_pd(sy, ay);
    _mm256_store_pd(sz, az);
    for (int l = 0; l < 4 && p + l < p1; l++) {
      if (!(valid >> l & 1)) break;
      acc[p + l][0] = sx[l];
      acc[p + l][1] = sy[l];
      acc[p + l][2] = sz[l];
    }
  }
}

void pairEnergyRowsAvx2(const Positions& pos, int p0, int p1, double* E) {
  const int n = pos.n;
  alignas(32) double quotOf[kBlock][4], p12Of[kBlock][4], p6Of[kBlock][4];
  for (int p = p0; p < p1; p += 4) {
    const int valid = validLanes(p, n) & validLanes(p, p1);
    __m256d px = _mm256_loadu_pd(pos.x + p), py = _mm256_loadu_pd(pos.y + p),
            pz = _mm256_loadu_pd(pos.z + p);
    for (int qa = p + 1; qa < n; qa += kBlock) {
      const int qb = qa + kBlock < n ? qa + kBlock : n;
      Fallbacks fb;
      fb.count = 0;
      for (int q = qa; q < qb; q++) {
        __m256d dx, dy, dz;
        __m256d rSqd = squaredDistance(pos, px, py, pz, q, dx, dy, dz);
        __m256d quot = _mm256_div_pd(_mm256_set1_pd(sigma), _mm256_sqrt_pd(rSqd));
        __m256d v12, v6;
        int fall12, fall6;
        powersOfQuotient(quot, v12, v6, fall12, fall6);
        _mm256_store_pd(quotOf[q - qa], quot);
        _mm256_store_pd(p12Of[q - qa], v12);
        _mm256_store_pd(p6Of[q - qa], v6);
        int live = valid & lanesBelow(p, q);
        note(fb, q - qa, fall12 & live, fall6 & live);
      }
      for (int k = 0; k < fb.count; k++) {
        double* qs = quotOf[fb.at[k]];
        for (int l = 0; l < 4; l++) {
          if (fb.first[k] >> l & 1) p12Of[fb.at[k]][l] = pow(qs[l], 12.);
          if (fb.second[k] >> l & 1) p6Of[fb.at[k]][l] = pow(qs[l], 6.);
        }
      }
      for (int q = qa; q < qb; q++) {
        int live = valid & lanesBelow(p, q);
        __m256d e = _mm256_mul_pd(_mm256_set1_pd(4 * epsilon),
                                  _mm256_sub_pd(_mm256_load_pd(p12Of[q - qa]),
                                                _mm256_load_pd(p6Of[q - qa])));
        alignas(32) double es[4];
        _mm256_store_pd(es, e);
        double* column = E + static_cast<long>(q) * n + p;
        if (live == 15) {
          _mm256_storeu_pd(column, e);
          for (int l = 0; l < 4; l++) E[static_cast<long>(p + l) * n + q] = es[l];
          continue;
        }
        for (int l = 0; l < 4; l++) {
          if (!(live >> l & 1)) continue;
          column[l] = es[l];
          E[static_cast<long>(p + l) * n + q] = es[l];
        }
      }
    }
  }
}
