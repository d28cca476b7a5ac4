// Checks of the exact vector powers against pow, shared by the unit tests and the verification
// tool: the four batch functions, a deterministic log-uniform argument source, and a bitwise
// comparison of one batch with pow.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels.h"
#include "pair_engine.h"

using orvantis::engine::kAvx2Kernels;
using orvantis::engine::kAvx512Kernels;
using orvantis::engine::Kernels;

using PowBatch = void (*)(const double*, double*, double*, int);

// One batch function: it must give pow(x, first) and pow(x, second) for every x, bit for bit.
struct ExactPow {
  const char* name;
  Kernels form;  // the instruction set it needs
  PowBatch batch;
  double first, second;
  double runMin, runMax;    // the arguments a dense or ordinary run meets
  double wideMin, wideMax;  // every argument the vector form may answer without pow
};

inline const ExactPow kExactPows[] = {
    {"powSquaredDistanceAvx2", Kernels::Avx2, kAvx2Kernels.powSquaredDistance, -7, -4, 0.5, 1e6,
     0x1p-120, 0x1p+120},
    {"powSquaredDistanceAvx512", Kernels::Avx512, kAvx512Kernels.powSquaredDistance, -7, -4, 0.5,
     1e6, 0x1p-120, 0x1p+120},
    {"powQuotientAvx2", Kernels::Avx2, kAvx2Kernels.powQuotient, 12., 6., 1e-3, 1.5, 0x1p-60,
     0x1p+60},
    {"powQuotientAvx512", Kernels::Avx512, kAvx512Kernels.powQuotient, 12., 6., 1e-3, 1.5,
     0x1p-60, 0x1p+60},
};

// The index-th argument of a log-uniform sequence over [lo, hi]: a counter hash (splitmix64), so
// that any slice of the sequence can be made on its own, in any thread.
inline double logUniform(uint64_t index, double lo, double hi) {
  uint64_t z = index * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  double u = static_cast<double>(z >> 11) * 0x1p-53;
  double x = exp(log(lo) + u * (log(hi) - log(lo)));
  return x < lo ? lo : x > hi ? hi : x;
}

// Same bits, or both NaN (pow's NaN results need not keep a payload).
inline bool samePowResult(double expected, double got) {
  if (std::isnan(expected) || std::isnan(got)) return std::isnan(expected) && std::isnan(got);
  return std::memcmp(&expected, &got, sizeof expected) == 0;
}

// One disagreement with pow: the argument, the exponent, pow's value and the batch's.
struct PowMismatch {
  double x, y, expected, got;
};

// Runs x[0 .. n-1] through the batch function (p1, p2: room for n results each) and compares
// with pow. Calls report(mismatch) for each disagreement; returns how many there were.
template <class Report>
long comparePowBatch(const ExactPow& f, const double* x, int n, double* p1, double* p2,
                     Report report) {
  f.batch(x, p1, p2, n);
  long mismatches = 0;
  for (int i = 0; i < n; i++) {
    const double got[2] = {p1[i], p2[i]}, y[2] = {f.first, f.second};
    for (int k = 0; k < 2; k++) {
      double expected = pow(x[i], y[k]);
      if (samePowResult(expected, got[k])) continue;
      mismatches++;
      report(PowMismatch{x[i], y[k], expected, got[k]});
    }
  }
  return mismatches;
}
