// The ordered sum in parallel stretches, and the plain left-to-right chain it must equal.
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
// The binade of a stretch's start is guessed from an approximate prefix sum, of plain sums of the
// stretches before it, and its k are counted for that guess, in parallel tasks of 16 stretches
// (a group) that tell one another their plain sums and prefix sums as soon as they know them. A
// group whose prefix sum is known when its task starts is counted in one pass, the plain sums
// estimated from the k; else its plain sums come first and the k once the groups before it
// have told theirs, or, if one does not in time, in a second parallel pass. Joining in order,
// the true start s of each stretch is known: if its binade differs from the guess, the stretch
// is counted again for the true one; if s is zero, subnormal, non-finite or outside the
// exponent range, or the stretch does not qualify, the stretch is joined in the same way in
// short pieces from its true start, and each piece that does not qualify either is added by the
// plain chain. Since every NaN or infinity comes out of the plain chain, whose code both sums
// share, the two give the same NaN payloads and signs. Guesses only decide how much work the
// join does, never its result.
#include "ordered_sum.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr long kStretchesPerTask = 16;  // a task of parallel work: 16 K terms
constexpr long kPiece = 64;  // a stretch that leaves its binade is joined in pieces of this size
// How long a task waits for the task before it to tell the approximate prefix sum.
constexpr auto kPrefixWait = std::chrono::microseconds(50);
constexpr int kMinExponent = -960, kMaxExponent = 960;  // u and 1 / u are normal doubles
constexpr int kNoBinade = INT_MIN;
constexpr double kRoundingShift = 0x1.8p52;  // 1.5 * 2^52
constexpr double kMaxUnits = 0x1p51;         // bound of the sum of |k| in a stretch
constexpr int64_t kLowestUnits = (int64_t{1} << 52) + 1, kHighestUnits = (int64_t{1} << 53) - 1;

struct Stretch {
  double approximate;  // the stretch's sum roughly: added in any order, or from its units
  int binade;          // e of the units counted in rise and fall; kNoBinade if not counted
  bool qualifies;      // no tie, and the |k| add up to less than 2^51
  double rise, fall;   // sums of the positive and of the negative rounded units
};

// s + terms[0] + ... + terms[count - 1], from left to right: the one chain of additions of both
// sums, out of line so that both run the same code.
[[gnu::noinline]] double addInOrder(double s, const double* terms, long count) {
  for (long i = 0; i < count; i++) s += terms[i];
  return s;
}

// e with 2^e <= |s| < 2^(e+1) for s normal and e in range; kNoBinade for any other s.
int binadeOf(double s) {
  if (!std::isfinite(s) || s == 0.0) return kNoBinade;
  int e = std::ilogb(s);
  return e >= kMinExponent && e <= kMaxExponent ? e : kNoBinade;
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

double approximateSum(const double* x, long n) {
  constexpr int V = 4;  // chains of vector additions side by side
  Pair sum[V] = {};
  const Blocks<2 * V> blocks(x, n);
  for (long i = 0; i < n; i += 2 * V) {
    const double* block = blocks.at(i);
    for (int v = 0; v < V; v++) {
      Pair t;
      std::memcpy(&t, block + 2 * v, sizeof t);
      sum[v] += t;
    }
  }
  double total = 0.0;
  for (int v = 0; v < V; v++) total += sum[v][0] + sum[v][1];
  return total;
}

// Counts the units of the stretch x[0 .. n-1] for a start in binade e: sums k and |k|, and finds
// the largest |y - k|, in two chains of vectors Vec (of 64-bit integers: Bits), the last block
// filled up with +0.0. Returns the sum of the k (meaningful when the stretch qualifies). Always
// inlined into the two builds below, which give the same bits: the same operations on each term.
template <class Vec, class Bits>
[[gnu::always_inline]] inline double countUnitsIn(const double* x, long n, int e,
                                                  Stretch& stretch) {
  constexpr int V = 2, W = sizeof(Vec) / sizeof(double);
  const Vec scale = Vec{} + std::ldexp(1.0, 52 - e), shift = Vec{} + kRoundingShift;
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
  double total = 0.0, units = 0.0, off = 0.0;
  for (int v = 0; v < V; v++)
    for (int l = 0; l < W; l++) {
      total += sum[v][l];
      units += size[v][l];
      off = std::max(off, widest[v][l]);
    }
  stretch.binade = e;
  stretch.qualifies = units < kMaxUnits && off < 0.5;
  stretch.rise = (units + total) / 2;
  stretch.fall = (total - units) / 2;
  return total;
}

double countUnitsPortably(const double* x, long n, int e, Stretch& stretch) {
  return countUnitsIn<Pair, PairBits>(x, n, e, stretch);
}

#if defined(__x86_64__)
// The same for AVX2: only this function is built for it, and it runs only where the CPU has it.
__attribute__((target("avx2"))) double countUnitsAvx2(const double* x, long n, int e,
                                                      Stretch& stretch) {
  return countUnitsIn<Quad, QuadBits>(x, n, e, stretch);
}

const bool kCpuHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

double countUnits(const double* x, long n, int e, Stretch& stretch) {
  return kCpuHasAvx2 ? countUnitsAvx2(x, n, e, stretch) : countUnitsPortably(x, n, e, stretch);
}
#else
double countUnits(const double* x, long n, int e, Stretch& stretch) {
  return countUnitsPortably(x, n, e, stretch);
}
#endif

// Whether the running sum keeps the sign and the binade e of its start s over the stretch, whose
// units were counted for e.
bool staysInBinade(double s, int e, const Stretch& stretch) {
  if (!stretch.qualifies) return false;
  auto M = static_cast<int64_t>(s * std::ldexp(1.0, 52 - e));
  auto rise = static_cast<int64_t>(stretch.rise), fall = static_cast<int64_t>(stretch.fall);
  if (M > 0) return M + fall >= kLowestUnits && M + rise <= kHighestUnits;
  return M + rise <= -kLowestUnits && M + fall >= -kHighestUnits;
}

long stretchesOf(long count) { return (count + kSumStretch - 1) / kSumStretch; }

long stretchLength(long count, long k) {
  return k + 1 < stretchesOf(count) ? kSumStretch : count - k * kSumStretch;
}

// A task's stretches (a group), and what it tells the tasks after it: the plain sum of its
// stretches, and the approximate prefix sum up to its end once known.
enum class Told { Nothing, Own, Prefix };
struct Group {
  std::atomic<Told> told;
  double own;          // plain sum of the group's stretches, once Own or Prefix
  double prefixAfter;  // approximate sum of the stretches up to the group's end, once Prefix
  bool counted;        // its stretches were counted for the binades of their approximate starts
};

// The approximate prefix sum up to the end of group h, from what groups h, h-1, ... have told;
// waits at most kPrefixWait for a group that has told nothing yet (it may not even have
// started: tasks run in any order), and is false if one still has not.
bool prefixAfter(const Group* group, int h, double& prefix) {
  prefix = 0.0;
  std::chrono::steady_clock::time_point deadline{};
  while (h >= 0) {
    const Told told = group[h].told.load(std::memory_order_acquire);
    if (told == Told::Prefix) {
      prefix += group[h].prefixAfter;
      return true;
    }
    if (told == Told::Own) {
      prefix += group[h--].own;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (deadline == std::chrono::steady_clock::time_point{})
      deadline = now + kPrefixWait;
    else if (now > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

struct Table {
  const double* terms;
  long count;
  Stretch* stretch;
  Group* group;
  long stretches() const { return stretchesOf(count); }
  long firstOf(int g) const { return g * kStretchesPerTask; }
  long endOf(int g) const { return std::min(stretches(), (g + 1) * kStretchesPerTask); }
  int groups() const {
    return static_cast<int>((stretches() + kStretchesPerTask - 1) / kStretchesPerTask);
  }
  const double* termsOf(long k) const { return terms + k * kSumStretch; }
};

// Counts the units of group g's stretches for the binades of their approximate starts, the first
// of which is prefix, and returns the approximate prefix sum at the group's end. With fresh, the
// plain sums of the stretches are formed on the way and stored; without, they are known.
double countGroup(const Table& t, int g, double prefix, bool fresh) {
  for (long k = t.firstOf(g); k < t.endOf(g); k++) {
    Stretch& stretch = t.stretch[k];
    const long n = stretchLength(t.count, k);
    stretch.binade = binadeOf(prefix);
    double units = 0.0;
    if (stretch.binade != kNoBinade) units = countUnits(t.termsOf(k), n, stretch.binade, stretch);
    if (fresh) {
      // The k add up to the stretch's sum within half a unit per term.
      stretch.approximate = stretch.binade != kNoBinade && stretch.qualifies
                                ? units * std::ldexp(1.0, stretch.binade - 52)
                                : approximateSum(t.termsOf(k), n);
    }
    prefix += stretch.approximate;
  }
  return prefix;
}

// Task g. When the groups before have told the prefix sum, one pass over its stretches: plain
// sums and units together. Else the plain sums first, told at once, then, as soon as the groups
// before have told theirs, the units, while the stretches are still in the cache.
void preSumGroup(const Table& t, int g) {
  Group& group = t.group[g];
  double prefix = 0.0;
  if (g == 0 || t.group[g - 1].told.load(std::memory_order_acquire) == Told::Prefix) {
    if (g > 0) prefix = t.group[g - 1].prefixAfter;
    group.prefixAfter = countGroup(t, g, prefix, true);
    group.counted = true;
    group.told.store(Told::Prefix, std::memory_order_release);
    return;
  }
  group.own = 0.0;
  for (long k = t.firstOf(g); k < t.endOf(g); k++) {
    t.stretch[k].approximate = approximateSum(t.termsOf(k), stretchLength(t.count, k));
    group.own += t.stretch[k].approximate;
  }
  group.told.store(Told::Own, std::memory_order_release);
  group.counted = prefixAfter(t.group, g - 1, prefix);
  if (!group.counted) return;
  group.prefixAfter = prefix + group.own;
  group.told.store(Told::Prefix, std::memory_order_release);
  countGroup(t, g, prefix, false);
}

// Every stretch's plain sum, and its units for the binade of the approximate prefix sum: in one
// parallel pass whose tasks learn the prefix sum from those before them, and in a second for the
// groups whose tasks did not in time.
void preSumStretches(const Table& t, const ParallelFor& parallelFor) {
  for (int g = 0; g < t.groups(); g++)
    t.group[g].told.store(Told::Nothing, std::memory_order_relaxed);
  parallelFor(t.groups(), [&t](int g) { preSumGroup(t, g); });
  std::vector<int> late;
  double prefix = 0.0;
  for (int g = 0; g < t.groups(); g++) {
    if (!t.group[g].counted) late.push_back(g);
    for (long k = t.firstOf(g); k < t.endOf(g); k++) prefix += t.stretch[k].approximate;
    t.group[g].prefixAfter = prefix;
  }
  if (late.empty()) return;
  parallelFor(static_cast<int>(late.size()), [&t, &late](int i) {
    const int g = late[i];
    countGroup(t, g, g == 0 ? 0.0 : t.group[g - 1].prefixAfter, false);
  });
}

// s plus the units counted for the binade e of s.
double addUnits(double s, int e, const Stretch& stretch) {
  return s + (stretch.rise + stretch.fall) * std::ldexp(1.0, e - 52);
}

// s + x[0] + ... + x[n-1] in pieces of kPiece terms: each piece pre-summed when it keeps the
// binade of its start, else by the plain chain. Counts the terms of the plain chain.
double addInPieces(double s, const double* x, long n, long& serial) {
  for (long i = 0; i < n; i += kPiece) {
    const long m = std::min(kPiece, n - i);
    const int e = binadeOf(s);
    Stretch piece{};
    if (e != kNoBinade) countUnits(x + i, m, e, piece);
    if (e != kNoBinade && staysInBinade(s, e, piece)) {
      s = addUnits(s, e, piece);
    } else {
      s = addInOrder(s, x + i, m);
      serial += m;
    }
  }
  return s;
}

// Joins the stretches in order from 0.0; counts the terms of the plain chain.
double joinStretches(const double* terms, long count, std::vector<Stretch>& stretch,
                     long& serial) {
  double s = 0.0;
  for (long k = 0; k < stretchesOf(count); k++) {
    const double* x = terms + k * kSumStretch;
    const long n = stretchLength(count, k);
    const int e = binadeOf(s);
    if (e != kNoBinade && stretch[k].binade != e) countUnits(x, n, e, stretch[k]);
    if (e != kNoBinade && staysInBinade(s, e, stretch[k]))
      s = addUnits(s, e, stretch[k]);
    else
      s = addInPieces(s, x, n, serial);
  }
  return s;
}

}  // namespace

double orderedSumReference(const double* terms, long count) {
  return addInOrder(0.0, terms, count);
}

double orderedSum(const double* terms, long count, const ParallelFor& parallelFor,
                  long* serialTerms) {
  long serial = 0;
  double sum;
  if (count <= kSumStretch) {
    sum = addInPieces(0.0, terms, count, serial);
  } else {
    // Kept for the next call on this thread.
    thread_local std::vector<Stretch> stretch;
    thread_local std::unique_ptr<Group[]> group;
    thread_local int groups = 0;
    stretch.resize(stretchesOf(count));
    Table table{terms, count, stretch.data(), nullptr};
    if (groups < table.groups()) {
      groups = table.groups();
      group.reset(new Group[groups]);
    }
    table.group = group.get();
    preSumStretches(table, parallelFor);
    sum = joinStretches(terms, count, stretch, serial);
  }
  if (serialTerms) *serialTerms = serial;
  return sum;
}

double orderedSum(const double* terms, long count, const ParallelFor& parallelFor) {
  return orderedSum(terms, count, parallelFor, nullptr);
}
