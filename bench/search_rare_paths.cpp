// search-rare-paths: searches the arguments on which the fast pair loops take their rare paths,
// and prints them as the C++ tables of tests/engine/rare_path_tables.h.
//
//   search-rare-paths [threads] > tests/engine/rare_path_tables.h
//
// Each search walks a counter-hashed sequence of candidates (so that its result does not depend
// on the thread count) and keeps the first hits in sequence order. What makes a hit:
// - rough bracket: a far pair (x in [9, 9.8]) whose x^-7 from pow lies outside the bracket
//   c7 (1 +- 2^-51) of the rough x^-7 while both ends of that bracket give one force factor, and
//   pow's factor is another;
// - both powers misrounded: a pair (x in [1, 3.4]) where pow rounds x^-7 and x^-4 each to the
//   double on the other side of the nearest midpoint, and only that pair of choices changes the
//   force factor (either alone keeps it);
// - sixth power: a pair whose quotient q = 1 / sqrt(x) has pow(q, 6) on the other side of the
//   nearest midpoint (or of an exact midpoint: q = m 2^k with m odd in 457 .. 511) while q^12 lies
//   far from one, and that choice changes the pair energy;
// - fine band: squared distances in [4e-6, 0.002) whose x^-4 lies between 1/100 of a last place
//   and pow's error bound (powErrorBound) from a midpoint;
// - far crossings: far pairs (x^-7 between 2^-57 and 2^-52 of x^-4) where one last place of x^-7
//   changes the force factor, found by walking every double x whose x^-7 is within a few last
//   places of the values where 2 x^-7 - x^-4 crosses a midpoint;
// - energy bound: close pairs whose e' = 4 (s6 - s3) from y0 = 1 / x lies farthest from the
//   reference energy, each with the binade of a running sum for which their unit count needs the
//   bound |e' - e| <= B: any B below the printed `needs` miscounts it.
// The first two and the sixth powers depend on the rounding of the C library's pow (printed in
// the header); the others do not. The arithmetic of the vector kernels that decides a rare path
// (the rough x^-7, the bounded energy) is done here lane by lane in scalar form.
#include <gnu/libc-version.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exact_rounding.h"
#include "lennard_jones.h"

namespace {

int threads = 4;

// The index-th uniform double in [0, 1) of the sequence of a search (splitmix64 of the counter).
double uniform(uint64_t index, uint64_t search) {
  uint64_t z = index * 0x9e3779b97f4a7c15ull + search * 0xd1b54a32d192ed03ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1p-53;
}

struct Offset {
  double dx, dy, dz;
};

double squaredDistance(const Offset& o) { return (o.dx * o.dx + o.dy * o.dy) + o.dz * o.dz; }

struct Hit {
  uint64_t index;
  Offset at;
  std::string note;
  int binade = 0;
};

// The first `wanted` hits of test(index) over the indices 0 .. limit - 1, in index order.
std::vector<Hit> search(const std::function<std::optional<Hit>(uint64_t)>& test, uint64_t limit,
                        size_t wanted) {
  std::vector<Hit> hits;
  std::mutex lock;
  constexpr uint64_t kSlice = 1 << 20;
  for (uint64_t start = 0; start < limit && hits.size() < wanted; start += kSlice * threads) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&, t] {
        const uint64_t from = start + t * kSlice, to = std::min(limit, from + kSlice);
        for (uint64_t i = from; i < to; i++)
          if (std::optional<Hit> hit = test(i)) {
            std::lock_guard<std::mutex> hold(lock);
            hits.push_back(*hit);
          }
      });
    for (std::thread& w : workers) w.join();
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.index < b.index; });
  if (hits.size() > wanted) hits.resize(wanted);
  return hits;
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// --- What the vector kernels compute, lane by lane -------------------------------------------

// The rough x^-7 of a far pair: h4 t3 rounded, with t3 = (y0 y0) y0 and h4 the rounded x^-4.
double roughSeventh(double x, double h4) {
  const double y0 = 1 / x;
  return h4 * ((y0 * y0) * y0);
}

// The bounded energy e' = 4 (s6 - s3) and its scale M = max(s6, s3), from y0 = 1 / x.
struct BoundedEnergy {
  double e, M;
};
BoundedEnergy boundedEnergy(double x) {
  const double y0 = 1 / x, s3 = (y0 * y0) * y0, s6 = s3 * s3;
  return {4.0 * (s6 - s3), s6 > s3 ? s6 : s3};
}

double referenceEnergy(double x) {
  const double q = sigma / std::sqrt(x);
  return pairEnergy(std::pow(q, 12.), std::pow(q, 6.));
}

// --- The searches ------------------------------------------------------------------------------

std::optional<Hit> roughBracket(uint64_t i) {
  const Offset o{2.0, 2.2 + 0.13 * uniform(i, 1), 0.6 * uniform(i, 2)};
  const double x = squaredDistance(o);
  if (x < 9.0) return std::nullopt;
  const Rounding r4 = roundingOf(widePower(x, -4));
  const double p4 = std::pow(x, -4.), p7 = std::pow(x, -7.);
  if (r4.midpointDistance < 0.05 || p4 != r4.nearest) return std::nullopt;
  const double c7 = roughSeventh(x, p4), f = forceFactor(c7 * (1 - 0x1p-51), p4);
  if (f != forceFactor(c7 * (1 + 0x1p-51), p4) || f == forceFactor(p7, p4)) return std::nullopt;
  return Hit{i, o,
             format("x = %.17g: pow's x^-7 is c7 (1 %+.2f 2^-52)", x, (p7 / c7 - 1) / 0x1p-52)};
}

std::optional<Hit> bothMisrounded(uint64_t i) {
  const Offset o{1.0, 1.2 * uniform(i, 3), uniform(i, 4)};
  const double x = squaredDistance(o);
  const double p7 = std::pow(x, -7.), p4 = std::pow(x, -4.);
  const Rounding r7 = roundingOf(widePower(x, -7));
  if (p7 == r7.nearest) return std::nullopt;
  const Rounding r4 = roundingOf(widePower(x, -4));
  if (p4 == r4.nearest) return std::nullopt;
  const double f = forceFactor(r7.nearest, r4.nearest);
  if (forceFactor(p7, r4.nearest) != f || forceFactor(r7.nearest, p4) != f ||
      forceFactor(p7, p4) == f)
    return std::nullopt;
  return Hit{i, o,
             format("x = %.17g: x^-7 %.4f, x^-4 %.4f from a midpoint", x,
                    r7.midpointDistance, r4.midpointDistance)};
}

// A pair energy whose q^6 pow rounds to the other side of the midpoint, q^12 far from one.
std::optional<std::string> sixthDecides(double x) {
  const double q = sigma / std::sqrt(x), p6 = std::pow(q, 6.), p12 = std::pow(q, 12.);
  const Rounding r6 = roundingOf(widePower(q, 6)), r12 = roundingOf(widePower(q, 12));
  if (p6 == r6.nearest || r12.midpointDistance < 0.1 || p12 != r12.nearest) return std::nullopt;
  if (pairEnergy(p12, p6) == pairEnergy(p12, r6.nearest)) return std::nullopt;
  return format("x = %.17g, q = %a: q^6 %.4f from a midpoint", x, q,
                r6.midpointDistance);
}

std::optional<Hit> sixthMisrounded(uint64_t i) {
  const Offset o{1.0, 1.5 * uniform(i, 5), 1.5 * uniform(i, 6)};
  if (std::optional<std::string> note = sixthDecides(squaredDistance(o))) return Hit{i, o, *note};
  return std::nullopt;
}

// Exact midpoints: q = m 2^k with m odd, m^6 an odd integer of 54 bits; the pair on the z axis at
// a distance d whose squared distance gives q back.
std::vector<Hit> sixthAtExactMidpoints(size_t wanted) {
  std::vector<Hit> hits;
  for (int k : {-9, -10, -8})
    for (int m = 511; m >= 457 && hits.size() < wanted; m -= 2) {
      const double q = std::ldexp(m, k);
      double d = 1 / q;
      for (int step = 0; step < 400; step++, d = std::nextafter(d, 0.0)) {
        const double x = d * d;
        if (sigma / std::sqrt(x) != q) continue;
        if (std::optional<std::string> note = sixthDecides(x)) {
          hits.push_back(Hit{0, Offset{0.0, 0.0, d}, *note + " (exact)"});
          break;
        }
      }
    }
  return hits;
}

std::optional<Hit> fineBand(uint64_t i) {
  const double x = std::exp(std::log(4e-6) + uniform(i, 7) * (std::log(0.002) - std::log(4e-6)));
  const Rounding r4 = roundingOf(widePower(x, -4));
  const double d = r4.midpointDistance;
  if (!(d > 0.0101 && d < powErrorBound(x, -4) - 0.0001)) return std::nullopt;
  return Hit{i, Offset{x, 0, 0},
             format("x^-4 %.5f from a midpoint, pow's bound %.5f", d,
                    powErrorBound(x, -4))};
}

// Every double x near the values where 2 x^-7 - x^-4 crosses a midpoint of its rounding, for
// x^-7 between 2^-57 and 2^-52 of x^-4: 2 x^-7 an odd multiple of half the spacing d of the
// doubles below x^-4 (d / 4 or 3 d / 4 for x^-7, or an eighth of d past a power of two).
std::vector<Hit> farCrossings() {
  std::vector<Hit> hits;
  for (int e4 = -77; e4 <= -70; e4++)
    for (int odd : {1, 3, 5, 7})
      for (int shift : {54, 55}) {
        const long double target = odd * std::ldexp(1.0L, e4 - shift);
        const double x0 = static_cast<double>(std::pow(target, -1.0L / 7));
        if (x0 < 0x1p17 || x0 > 0x1p19) continue;
        double x = x0;
        for (int k = 0; k < 64; k++) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 129; k++, x = std::nextafter(x, HUGE_VAL)) {
          const Rounding r7 = roundingOf(widePower(x, -7)), r4 = roundingOf(widePower(x, -4));
          const double ratio = r7.nearest / r4.nearest;
          if (ratio < 0x1p-57 || ratio > 0x1p-52) continue;
          bool decides = false;
          for (double p4 : {r4.nearest, r4.other})
            decides = decides || forceFactor(r7.nearest, p4) != forceFactor(r7.other, p4);
          if (!decides) continue;
          bool seen = false;
          for (const Hit& h : hits) seen = seen || h.at.dx == x;
          if (!seen)
            hits.push_back(Hit{0, Offset{x, 0, 0},
                               format("x^-7 = 2^%.3f x^-4, %.4f from a midpoint",
                                      std::log2(ratio), r7.midpointDistance)});
        }
      }
  return hits;
}

// Three offsets whose squared distance is exactly x: (a, b, c) with a = 256.
std::optional<Offset> offsetFor(double x) {
  for (int k = 1; k < 200000; k++) {
    const double b = std::sqrt(x - 65536.0) * (1 - k * 1e-7);
    const double s = 65536.0 + b * b, rest = x - s;
    if (!(rest > 0)) continue;
    const double c = std::sqrt(rest);
    for (double cc : {c, std::nextafter(c, 0.0), std::nextafter(c, HUGE_VAL)})
      if (squaredDistance({256.0, b, cc}) == x) return Offset{256.0, b, cc};
  }
  return std::nullopt;
}

// Close pairs on the z axis whose e' lies at least 96 2^-53 M from the energy (about 1 in 2e7; the
// largest seen is 112, and the supremum of the roundings' sum 128 = 2^-46 M) with a binade that
// needs a bound of at least 72 2^-53 M.
std::optional<Hit> farBoundedEnergy(uint64_t i) {
  const double d = std::exp(std::log(0.01) + uniform(i, 8) * (std::log(0.83) - std::log(0.01)));
  const double x = d * d;
  const BoundedEnergy b = boundedEnergy(x);
  const double e = referenceEnergy(x), apart = std::fabs(b.e - e) / b.M / 0x1p-53;
  if (apart < 96) return std::nullopt;
  // The binade whose units need the largest bound: y' and y on two sides of a midpoint.
  int best = 0;
  double needs = 0;
  for (int E = std::ilogb(b.M) - 4; E <= std::ilogb(b.M) + 20; E++) {
    const double scale = std::ldexp(1.0, 52 - E), yp = b.e * scale, y = e * scale;
    const double kp = std::nearbyint(yp), k = std::nearbyint(y);
    if (k == kp && std::fabs(y - k) < 0.5) continue;
    const double bound = (0.5 - std::fabs(yp - kp)) / (b.M * scale) / 0x1p-53;
    if (bound > needs) {
      needs = bound;
      best = E;
    }
  }
  if (needs < 72) return std::nullopt;
  Hit hit{i, Offset{0.0, 0.0, d},
          format("x = %.17g: |e' - e| = %.1f 2^-53 M, needs B >= %.1f 2^-53 M", x, apart, needs)};
  hit.binade = best;
  return hit;
}

// --- Output ------------------------------------------------------------------------------------

void printOffsets(const char* comment, const char* name, const std::vector<Hit>& hits) {
  std::printf("\n%s\ninline const PairOffset %s[] = {\n", comment, name);
  for (const Hit& h : hits)
    std::printf("    // %s\n    {%a, %a, %a},\n", h.note.c_str(), h.at.dx, h.at.dy, h.at.dz);
  std::printf("};\n");
}

void printArguments(const char* comment, const char* name, const std::vector<Hit>& hits) {
  std::printf("\n%s\ninline const double %s[] = {\n", comment, name);
  for (const Hit& h : hits) std::printf("    // %s\n    %a,\n", h.note.c_str(), h.at.dx);
  std::printf("};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) threads = std::max(1, std::atoi(argv[1]));
  std::printf(
      "// Arguments of the fast pair loops' rare paths, made by bench/search_rare_paths.cpp (its\n"
      "// comment says what each search asks for) against the pow of glibc %s; do not edit.\n"
      "// Each offset places particle 1 at (dx, dy, dz) from particle 0 at the origin: the pair's\n"
      "// squared distance ((dx dx + dy dy) + dz dz) is the searched one, and with dx a power of\n"
      "// two the x component of each acceleration is exactly -dx or dx times the force factor.\n"
      "// Distances from a midpoint are in last places of the power.\n"
      "#pragma once\n\n"
      "struct PairOffset {\n  double dx, dy, dz;\n};\n\n"
      "// An offset with the binade of a running sum for which its energy's units are counted.\n"
      "struct BinadePair {\n  PairOffset at;\n  int binade;\n};\n",
      gnu_get_libc_version());
  printOffsets("// Far pairs whose x^-7 from pow lies outside the rough bracket narrowed to 2^-51.",
               "kOutsideNarrowedRoughBracket", search(roughBracket, 1ull << 34, 8));
  printOffsets(
      "// Pairs where pow rounds both powers the other way, and only both together change\n"
      "// the force factor.",
      "kBothPowersMisrounded", search(bothMisrounded, 1ull << 36, 6));
  std::vector<Hit> sixth = sixthAtExactMidpoints(4);
  const std::vector<Hit> near = search(sixthMisrounded, 1ull << 30, 4);
  sixth.insert(sixth.end(), near.begin(), near.end());
  printOffsets(
      "// Pairs whose q^6 from pow lies on the other side of a midpoint, q^12 far from one,\n"
      "// and the pair energy shows the choice: four exact midpoints, four near ones.",
      "kSixthPowerMisrounded", sixth);
  std::vector<Hit> far = farCrossings();
  for (Hit& h : far)
    if (std::optional<Offset> o = offsetFor(h.at.dx)) h.at = *o;
  printOffsets("// Far pairs where one last place of x^-7 changes the force factor.",
               "kFarPairsWhereTheSeventhDecides", far);
  printArguments(
      "// Squared distances whose x^-4 lies between 1/100 of a last place and pow's error\n"
      "// bound from a midpoint.",
      "kFourthPowerInTheFineBand", search(fineBand, 1ull << 30, 8));
  std::vector<Hit> bounded = search(farBoundedEnergy, 1ull << 32, 4);
  std::printf(
      "\n// Close pairs whose bounded energy lies farthest from their energy, with the binade\n"
      "// for which their unit count needs that distance as its bound.\n"
      "inline const BinadePair kBoundedEnergiesFarthestOff[] = {\n");
  for (const Hit& h : bounded)
    std::printf("    // %s\n    {{%a, %a, %a}, %d},\n", h.note.c_str(), h.at.dx, h.at.dy, h.at.dz,
                h.binade);
  std::printf("};\n");
  return 0;
}
