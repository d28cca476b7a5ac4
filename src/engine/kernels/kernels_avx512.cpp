// The vector kernels for CPUs with AVX-512: eight lanes of double; the engine checks the CPU
// first.
//
// GCC 12's own AVX-512 headers trip its uninitialised-value warning in _mm512_sqrt_pd, wherever
// the kernels below inline it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vector_unit.h"

namespace orvantis::engine {

namespace {

ORVANTIS_VECTOR_CODE_BEGIN("avx512f,avx2,fma")

#include "simd_kernels.h"

struct Avx512 {
  using V = __m512d;
  using M = __mmask8;
  static constexpr int W = 8;
  using Part = Avx512;
  static V set1(double x) { return _mm512_set1_pd(x); }
  static V iota() { return _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0); }
  static V load(const double* p) { return _mm512_load_pd(p); }
  static V loadu(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_store_pd(p, v); }
  static void storeu(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm512_add_pd(a, b); }
  static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V div(V a, V b) { return _mm512_div_pd(a, b); }
  static V sqrt(V a) { return _mm512_sqrt_pd(a); }
  static V abs(V a) { return _mm512_abs_pd(a); }
  static V max(V a, V b) { return _mm512_max_pd(a, b); }
  static V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  static V fmsub(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
  static M eq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static M ne(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
  static M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M le(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static M both(M a, M b) { return static_cast<M>(a & b); }
  static int bits(M m) { return m; }
  static V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
  // The lanes of `bits` stored in order from p on (W doubles written), and their count; the
  // first doubles from p on into the lanes of `bits` in order, 0.0 in the others.
  static int packStore(double* p, int bits, V v) {
    _mm512_storeu_pd(p, _mm512_maskz_compress_pd(static_cast<M>(bits), v));
    return __builtin_popcount(bits);
  }
  static V unpackLoad(const double* p, int bits) {
    return _mm512_maskz_expand_pd(static_cast<M>(bits), _mm512_loadu_pd(p));
  }
  // The sum and the largest of the eight lanes (the sum in an order of its own, for sums that
  // are exact in any order).
  // The two halves of v (by masked extracts: GCC 12's unmasked ones read an undefined value).
  static __m256d low(V v) { return _mm512_maskz_extractf64x4_pd(0xFF, v, 0); }
  static __m256d high(V v) { return _mm512_maskz_extractf64x4_pd(0xFF, v, 1); }
  static double sumLanes(V v) {
    const __m256d h = _mm256_add_pd(low(v), high(v));
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
  }
  static double maxLanes(V v) {
    const __m256d h = _mm256_max_pd(low(v), high(v));
    const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1));
    return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
  }
  // For positive finite hi: the next double up where lo > 0, else the next one down (hi's bits
  // read as an integer, one more or one less).
  static V beside(V hi, V lo) {
    const __m512i bits = _mm512_castpd_si512(hi), one = _mm512_set1_epi64(1);
    const __mmask8 up = _mm512_cmp_pd_mask(lo, _mm512_setzero_pd(), _CMP_GT_OQ);
    return _mm512_castsi512_pd(_mm512_mask_add_epi64(_mm512_sub_epi64(bits, one), up, bits, one));
  }
  static V pick(V a, V b, long long i0, long long i1, long long i2, long long i3, long long i4,
                long long i5, long long i6, long long i7) {
    return _mm512_permutex2var_pd(a, _mm512_set_epi64(i7, i6, i5, i4, i3, i2, i1, i0), b);
  }
  static void transpose(V (&r)[8]) {
    V a[8];
    for (int k = 0; k < 8; k += 2) {
      a[k] = _mm512_unpacklo_pd(r[k], r[k + 1]);
      a[k + 1] = _mm512_unpackhi_pd(r[k], r[k + 1]);
    }
    V b[8];
    for (int k = 0; k < 8; k += 4)
      for (int h = 0; h < 2; h++) {
        b[k + h] = pick(a[k + h], a[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        b[k + h + 2] = pick(a[k + h], a[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
      }
    for (int l = 0; l < 4; l++) {
      r[l] = pick(b[l], b[l + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      r[l + 4] = pick(b[l], b[l + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
};

ORVANTIS_VECTOR_CODE_END

}  // namespace

const VectorKernels kAvx512Kernels = simd::vectorKernels<Avx512, Avx512>();

}  // namespace orvantis::engine
