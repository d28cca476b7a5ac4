// The vector kernels for CPUs with AVX2 and FMA: four lanes of double, and the tile evaluation
// and the rows the join makes again in groups of eight as two registers; the engine checks the
// CPU first.
#include "vector_unit.h"

namespace orvantis::engine {

namespace {

ORVANTIS_VECTOR_CODE_BEGIN("avx2,fma")

#include "simd_kernels.h"

// For each set of four lanes (bits 0 to 3), the 32-bit halves that _mm256_permutevar8x32_ps
// takes to move its lanes to the front in order (pack) and back from the front to their places
// (unpack); the other slots take half 0.
struct LaneMoves {
  int pack[16][8], unpack[16][8];
};
constexpr LaneMoves laneMoves() {
  LaneMoves moves{};
  for (int bits = 0; bits < 16; bits++)
    for (int l = 0, c = 0; l < 4; l++)
      if (bits >> l & 1) {
        moves.pack[bits][2 * c] = 2 * l;
        moves.pack[bits][2 * c + 1] = 2 * l + 1;
        moves.unpack[bits][2 * l] = 2 * c;
        moves.unpack[bits][2 * l + 1] = 2 * c + 1;
        c++;
      }
  return moves;
}
constexpr LaneMoves kLaneMoves = laneMoves();

// The four lanes of v moved as the table's row says.
__m256d moveLanes(__m256d v, const int (&halves)[8]) {
  const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves));
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), order));
}

// The first doubles from p on into the lanes of `lanes` (bits 0 to 3) in order, 0.0 in the
// others.
__m256d unpackLanes(const double* p, int lanes) {
  const __m256d kept = _mm256_castsi256_pd(_mm256_set_epi64x(
      -(lanes >> 3 & 1), -(lanes >> 2 & 1), -(lanes >> 1 & 1), -(lanes & 1)));
  return _mm256_and_pd(moveLanes(_mm256_loadu_pd(p), kLaneMoves.unpack[lanes]), kept);
}

struct Avx2 {
  using V = __m256d;
  using M = __m256d;
  static constexpr int W = 4;
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V iota() { return _mm256_set_pd(3, 2, 1, 0); }
  static V load(const double* p) { return _mm256_load_pd(p); }
  static V loadu(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_store_pd(p, v); }
  static void storeu(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  static V sqrt(V a) { return _mm256_sqrt_pd(a); }
  static V abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static V max(V a, V b) { return _mm256_max_pd(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
  static M eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static M ne(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static M lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static M le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static M ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static M both(M a, M b) { return _mm256_and_pd(a, b); }
  static int bits(M m) { return _mm256_movemask_pd(m); }
  static V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
  // The sum and the largest of the four lanes (the sum in an order of its own, for sums that are
  // exact in any order).
  static double sumLanes(V v) {
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
  }
  static double maxLanes(V v) {
    const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
  }
  // For positive finite hi: the next double up where lo > 0, else the next one down. The step
  // is (lo > 0 ? -1 : 0) | 1 subtracted from hi's bits read as an integer.
  static V beside(V hi, V lo) {
    const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(lo, _mm256_setzero_pd(), _CMP_GT_OQ));
    return _mm256_castsi256_pd(_mm256_sub_epi64(
        _mm256_castpd_si256(hi), _mm256_or_si256(up, _mm256_set1_epi64x(1))));
  }
  static void transpose(V (&r)[4]) {
    V a0 = _mm256_unpacklo_pd(r[0], r[1]), a1 = _mm256_unpackhi_pd(r[0], r[1]);
    V a2 = _mm256_unpacklo_pd(r[2], r[3]), a3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(a0, a2, 0x20);
    r[1] = _mm256_permute2f128_pd(a1, a3, 0x20);
    r[2] = _mm256_permute2f128_pd(a0, a2, 0x31);
    r[3] = _mm256_permute2f128_pd(a1, a3, 0x31);
  }
};

// Two AVX2 registers worked as one group of eight lanes: each step of the kernels is issued for
// two independent groups of four, which keeps more of the CPU's units busy than one chain.
struct Avx2Pair {
  struct V {
    __m256d a, b;
  };
  using M = V;
  static constexpr int W = 8;
  using Part = Avx2;  // a group's half, one register
  static V set1(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
  static V iota() { return {_mm256_set_pd(3, 2, 1, 0), _mm256_set_pd(7, 6, 5, 4)}; }
  static V load(const double* p) { return {_mm256_load_pd(p), _mm256_load_pd(p + 4)}; }
  static V loadu(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
  static void store(double* p, V v) { _mm256_store_pd(p, v.a), _mm256_store_pd(p + 4, v.b); }
  static V add(V x, V y) { return {Avx2::add(x.a, y.a), Avx2::add(x.b, y.b)}; }
  static V sub(V x, V y) { return {Avx2::sub(x.a, y.a), Avx2::sub(x.b, y.b)}; }
  static V mul(V x, V y) { return {Avx2::mul(x.a, y.a), Avx2::mul(x.b, y.b)}; }
  static V div(V x, V y) { return {Avx2::div(x.a, y.a), Avx2::div(x.b, y.b)}; }
  static V sqrt(V x) { return {Avx2::sqrt(x.a), Avx2::sqrt(x.b)}; }
  static V abs(V x) { return {Avx2::abs(x.a), Avx2::abs(x.b)}; }
  static V max(V x, V y) { return {Avx2::max(x.a, y.a), Avx2::max(x.b, y.b)}; }
  static V fmadd(V x, V y, V z) { return {Avx2::fmadd(x.a, y.a, z.a), Avx2::fmadd(x.b, y.b, z.b)}; }
  static V fmsub(V x, V y, V z) { return {Avx2::fmsub(x.a, y.a, z.a), Avx2::fmsub(x.b, y.b, z.b)}; }
  static V fnmadd(V x, V y, V z) {
    return {Avx2::fnmadd(x.a, y.a, z.a), Avx2::fnmadd(x.b, y.b, z.b)};
  }
  static M eq(V x, V y) { return {Avx2::eq(x.a, y.a), Avx2::eq(x.b, y.b)}; }
  static M ne(V x, V y) { return {Avx2::ne(x.a, y.a), Avx2::ne(x.b, y.b)}; }
  static M lt(V x, V y) { return {Avx2::lt(x.a, y.a), Avx2::lt(x.b, y.b)}; }
  static M le(V x, V y) { return {Avx2::le(x.a, y.a), Avx2::le(x.b, y.b)}; }
  static M ge(V x, V y) { return {Avx2::ge(x.a, y.a), Avx2::ge(x.b, y.b)}; }
  static M both(M x, M y) { return {Avx2::both(x.a, y.a), Avx2::both(x.b, y.b)}; }
  static int bits(M m) { return Avx2::bits(m.a) | Avx2::bits(m.b) << 4; }
  static V select(M m, V x, V y) {
    return {Avx2::select(m.a, x.a, y.a), Avx2::select(m.b, x.b, y.b)};
  }
  static V beside(V hi, V lo) { return {Avx2::beside(hi.a, lo.a), Avx2::beside(hi.b, lo.b)}; }
  // The lanes of `bits` stored in order from p on (W doubles written), and their count; the
  // first doubles from p on into the lanes of `bits` in order, 0.0 in the others.
  static int packStore(double* p, int bits, V v) {
    const int low = bits & 15, high = bits >> 4 & 15, lowCount = __builtin_popcount(low);
    _mm256_storeu_pd(p, moveLanes(v.a, kLaneMoves.pack[low]));
    _mm256_storeu_pd(p + lowCount, moveLanes(v.b, kLaneMoves.pack[high]));
    return lowCount + __builtin_popcount(high);
  }
  static V unpackLoad(const double* p, int bits) {
    const int low = bits & 15, high = bits >> 4 & 15;
    return {unpackLanes(p, low), unpackLanes(p + __builtin_popcount(low), high)};
  }
  static double sumLanes(V v) { return Avx2::sumLanes(Avx2::add(v.a, v.b)); }
  static double maxLanes(V v) { return Avx2::maxLanes(Avx2::max(v.a, v.b)); }
};

ORVANTIS_VECTOR_CODE_END

}  // namespace

const VectorKernels kAvx2Kernels = simd::vectorKernels<Avx2, Avx2Pair>();

}  // namespace orvantis::engine
