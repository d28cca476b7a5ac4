// The ordered sum joined from stretches of pre-counted units, and the plain left-to-right chain it
// must equal.
//
// Why a stretch can be pre-summed. Let s be a running sum with 2^e <= |s| < 2^(e+1), e in the
// range of kMinExponent .. kMaxExponent, and u = 2^(e-52) its last place. The doubles of
// magnitude 2^e to 2^(e+1) are exactly the numbers u K with integer 2^52 <= |K| <= 2^53, so
// s = u M for an integer M. Take the next term x and y = x / u, and let k be y rounded to the
// nearest integer. Suppose y is no tie (|y - k| != 1/2) and K = M + k has 2^52 < |K| < 2^53.
// The exact sum s + x = u (M + y) lies within u/2 of u K, strictly, so between u (K - 1/2) and
// u (K + 1/2), and thus inside the binade of s, where neighbouring doubles are u apart: u K is
// the one double nearer than u/2, and fl(s + x) = u K = s + u k. By induction over a stretch
// x[0], x[1], ... with k[i] the rounded y[i]: as long as no y[i] is a tie and every
// K[j] = M + k[0] + ... + k[j] keeps 2^52 < |K[j]| < 2^53 (the running sum keeps the sign and
// the binade of s), the running sums are u K[j], and the stretch moves s by exactly
// u (k[0] + ... + k[n-1]). K[j] lies between M + fall and M + rise, where rise is the sum of the
// positive k[i] and fall that of the negative ones, so the stretch qualifies when both do.
//
// Why the arithmetic below is exact. u and 1 / u are powers of two and doubles for e in range,
// so y = x * (1 / u) is exact unless |y| < 2^-1022 (x tiny or subnormal), where any rounding
// keeps |y| below 2^-1022: k is 0 and no tie is seen, as for the exact y. For |y| <= 2^51,
// y + 1.5 * 2^52 lies in [2^52, 2^53], where doubles are the integers, so under round to nearest
// even (the mode the program never leaves) it is rounded to an integer nearest y, and
// subtracting 1.5 * 2^52 again gives exactly that k; y - k is then exact, and a tie is
// |y - k| == 1/2 (a tie goes to the plain chain, since its rounding depends on the parity of K).
// For |y| >= 2^51 the rounding is monotonic, so the k computed has |k| >= 2^51 too; for an
// infinite or NaN y it is infinite or NaN. The stretch sums, in double lanes, the k and their
// magnitudes, and keeps the largest |y - k|; sums of magnitudes only grow, so when the final
// sum of |k| is below 2^51 (which an infinity or NaN never is), every |y| was below 2^51 and
// every partial sum, of magnitudes or of k, was an exact integer below 2^51; and when the
// largest |y - k| is below 1/2, there was no tie. Then rise = (sum of |k| + sum of k) / 2 and
// fall = (sum of k - sum of |k|) / 2 are exact integers below 2^51 in magnitude, M + fall and
// M + rise are exact in int64, and s + u (rise + fall) is the exact u K[n-1], a double.
//
// Because every partial sum of the |k| is at most their final sum, and every partial sum of the k
// at most that in magnitude, the sums are exact in any order and any grouping once the final sum
// of |k| is below 2^51: a stretch may be counted in pieces, in vector lanes, on several threads,
// and the pieces added up in any order. A count may also keep, for a term, any upper bound of
// |y - k| in place of |y - k| itself, as the pair tiles do where they know the term only within a
// bound: the join asks only that the largest be below 1/2.
//
// The sum of a table of rows is joined row by row. Each row's units are counted beforehand for a
// guessed binade of the running sum at the row's start (the binade it had there the last time).
// Joining in order, the true start s of each row is known: a row whose guess was wrong is counted
// again for the binade of s; if the row qualifies, it moves s by its units; else the row's terms
// are made and joined in short pieces from the true start, each piece pre-summed when it keeps
// the binade of its own start, else added by the plain chain. Since every NaN or infinity comes
// out of the plain chain, whose code both sums share, the two give the same NaN payloads and
// signs. Guesses only decide how much work the join does, never its result.
#include "ordered_sum.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvantis::engine {

namespace {

constexpr int kMinExponent = -960, kMaxExponent = 960;  // u and 1 / u are normal doubles
constexpr double kMaxUnits = 0x1p51;         // bound of the sum of |k| in a stretch
constexpr int64_t kLowestUnits = (int64_t{1} << 52) + 1, kHighestUnits = (int64_t{1} << 53) - 1;

struct Stretch {
  bool qualifies;     // no tie, and the |k| add up to less than 2^51
  double rise, fall;  // sums of the positive and of the negative rounded units
};

// What the units of a stretch say, counted for some binade.
Stretch stretchOf(const StretchUnits& units) {
  return {units.size < kMaxUnits && units.widest < 0.5, (units.size + units.sum) / 2,
          (units.sum - units.size) / 2};
}

// s + terms[0] + ... + terms[count - 1], from left to right: the one chain of additions of both
// sums, out of line so that both run the same code.
[[gnu::noinline]] double addInOrder(double s, const double* terms, long count) {
  for (long i = 0; i < count; i++) s += terms[i];
  return s;
}

// Vectors of doubles and of 64-bit integers in the compiler's portable vector types: two lanes
// (one SSE2 or NEON register) and four (one AVX2 register). No function takes or returns one,
// so that the AVX2 build of countUnits below passes none.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairBits __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t QuadBits __attribute__((vector_size(32)));

// The blocks of B terms of x[0 .. n-1], the last one copied and filled up with +0.0.
template <long B>
struct Blocks {
  Blocks(const double* x, long n) : x(x), whole(n / B * B) {
    std::memcpy(last, x + whole, sizeof(double) * (n - whole));
  }
  const double* at(long i) const { return i < whole ? x + i : last; }
  const double* x;
  long whole;
  double last[B] = {};
};

// Counts the units of the stretch x[0 .. n-1] for a start in binade e into units, in two chains of
// vectors Vec (of 64-bit integers: Bits), the last block filled up with +0.0. Always inlined into
// the two builds below, which give the same bits: the same operations on each term.
template <class Vec, class Bits>
[[gnu::always_inline]] inline void countUnitsIn(const double* x, long n, int e,
                                                StretchUnits& units) {
  constexpr int V = 2, W = sizeof(Vec) / sizeof(double);
  const Vec scale = Vec{} + unitScale(e), shift = Vec{} + kRoundingShift;
  const Bits noSign = Bits{} + INT64_MAX;
  Vec sum[V] = {}, size[V] = {}, widest[V] = {};
  const Blocks<W * V> blocks(x, n);
  for (long i = 0; i < n; i += W * V) {
    const double* block = blocks.at(i);
    for (int v = 0; v < V; v++) {
      Vec t;
      std::memcpy(&t, block + W * v, sizeof t);
      Vec y = t * scale;
      Vec k = (y + shift) - shift;
      Vec off = reinterpret_cast<Vec>(reinterpret_cast<Bits>(y - k) & noSign);
      sum[v] += k;
      size[v] += reinterpret_cast<Vec>(reinterpret_cast<Bits>(k) & noSign);
      widest[v] = off > widest[v] ? off : widest[v];
    }
  }
  units = StretchUnits{};
  for (int v = 0; v < V; v++)
    for (int l = 0; l < W; l++) {
      units.sum += sum[v][l];
      units.size += size[v][l];
      units.widest = std::max(units.widest, widest[v][l]);
    }
}

void countUnitsPortably(const double* x, long n, int e, StretchUnits& units) {
  countUnitsIn<Pair, PairBits>(x, n, e, units);
}

#if defined(__x86_64__)
// The same for AVX2: only this function is built for it, and it runs only where the CPU has it.
__attribute__((target("avx2"))) void countUnitsAvx2(const double* x, long n, int e,
                                                    StretchUnits& units) {
  countUnitsIn<Quad, QuadBits>(x, n, e, units);
}

const bool kCpuHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

void countUnits(const double* x, long n, int e, StretchUnits& units) {
  kCpuHasAvx2 ? countUnitsAvx2(x, n, e, units) : countUnitsPortably(x, n, e, units);
}
#else
void countUnits(const double* x, long n, int e, StretchUnits& units) {
  countUnitsPortably(x, n, e, units);
}
#endif

// Whether the running sum keeps the sign and the binade e of its start s over a stretch whose
// units were counted for e.
bool staysInBinade(double s, int e, const Stretch& stretch) {
  if (!stretch.qualifies) return false;
  auto M = static_cast<int64_t>(s * unitScale(e));
  auto rise = static_cast<int64_t>(stretch.rise), fall = static_cast<int64_t>(stretch.fall);
  if (M > 0) return M + fall >= kLowestUnits && M + rise <= kHighestUnits;
  return M + rise <= -kLowestUnits && M + fall >= -kHighestUnits;
}

// s plus the units counted for the binade e of s.
double addUnits(double s, int e, const Stretch& stretch) {
  return s + (stretch.rise + stretch.fall) * std::ldexp(1.0, e - 52);
}

// s + x[0] + ... + x[n-1] in pieces of kJoinPiece terms: each piece pre-summed when it keeps the
// binade of its start, else by the plain chain; its units from `counted` where they were counted
// for that binade (countedBinade), else counted here. Counts the terms of the plain chain.
double addInPieces(double s, const double* x, long n, long& serial, const StretchUnits* counted,
                   int countedBinade) {
  for (long i = 0; i < n; i += kJoinPiece) {
    const long m = std::min(kJoinPiece, n - i);
    const int e = binadeOf(s);
    StretchUnits piece{};
    if (e != kNoBinade && counted && e == countedBinade)
      piece = counted[i / kJoinPiece];
    else if (e != kNoBinade)
      countUnits(x + i, m, e, piece);
    if (e != kNoBinade && staysInBinade(s, e, stretchOf(piece))) {
      s = addUnits(s, e, stretchOf(piece));
    } else {
      s = addInOrder(s, x + i, m);
      serial += m;
    }
  }
  return s;
}

}  // namespace

// From the exponent field of s, since the engine takes one for every row of every pass: a normal
// s has e = field - 1023; zero and the subnormals (field 0), the infinities and NaN (field 2047)
// fall outside the range.
static_assert(kMinExponent > -1023 && kMaxExponent < 1024,
              "zero, subnormals, infinities and NaN have no binade");
int binadeOf(double s) {
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  const int e = static_cast<int>(bits >> 52 & 0x7ff) - 1023;
  return e >= kMinExponent && e <= kMaxExponent ? e : kNoBinade;
}

// Built from its bits, since the engine takes one for every row of every pass.
double unitScale(int e) {
  const uint64_t bits = static_cast<uint64_t>(1023 + 52 - e) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return scale;
}

void countPieces(const double* terms, long length, int e, StretchUnits* pieces) {
  for (long i = 0; i < length; i += kJoinPiece)
    countUnits(terms + i, std::min(kJoinPiece, length - i), e, pieces[i / kJoinPiece]);
}

double orderedSumReference(const double* terms, long count) {
  return addInOrder(0.0, terms, count);
}

double joinRows(const RowStretches& rows, const RowUnitsOf& unitsOf, const RowTermsOf& termsOf,
                double* buffer, int* startBinade, long* serialTerms) {
  long serial = 0;
  double s = 0.0;
  for (int i = 0; i < rows.count; i++) {
    const int e = binadeOf(s);
    startBinade[i] = e;
    StretchUnits units{rows.sum[i], rows.size[i], rows.widest[i]};
    if (e != kNoBinade && e != rows.binade[i]) unitsOf(i, e, units);
    if (e != kNoBinade && staysInBinade(s, e, stretchOf(units))) {
      s = addUnits(s, e, stretchOf(units));
      continue;
    }
    const RowPieces* pieces = rows.pieces;
    const bool made = pieces && pieces->slot[i] >= 0;
    if (!made) termsOf(i, buffer);
    s = addInPieces(s, made ? pieces->terms + pieces->slot[i] * rows.length : buffer,
                    rows.length, serial,
                    made ? pieces->units + pieces->slot[i] * pieces->perRow : nullptr,
                    made ? pieces->binade[pieces->slot[i]] : kNoBinade);
  }
  if (serialTerms) *serialTerms = serial;
  return s;
}

}  // namespace orvantis::engine
