// Fast pair loops, internal to the particle dynamics: exact powers and the per-particle force
// and pair-energy rows, in AVX-512, AVX2/FMA and portable forms. Every result equals, bit for
// bit, what the reference loops in dynamics.cpp compute.
#pragma once

#include <atomic>

#include "particles.h"

// Lennard-Jones terms from the powers of one pair, as the reference loops form them.
inline double forceFactor(double p7, double p4) { return 24 * (2 * p7 - p4); }
inline double pairEnergy(double p12, double p6) { return 4 * epsilon * (p12 - p6); }

// Positions in structure-of-arrays form, padded so that blocks of lanes may run past N.
constexpr int kLanePad = 8;
struct Positions {
  alignas(64) double x[MAXPART + kLanePad];
  alignas(64) double y[MAXPART + kLanePad];
  alignas(64) double z[MAXPART + kLanePad];
  int n;
};

// One sweep of the accelerations over the unordered pairs, in block rows of W particles (W = 8 for
// AVX-512, 4 for AVX2). Block row P takes the pairs (p, q) with p in block P and q in block P or
// above, computes each factor f(p, q) once and adds it both to a[p], in ascending q, and to the
// column sums of the q, in ascending p. The column sums thus receive every p < q in ascending
// order as long as block row P works on block Q only after block row P - 1 has finished it;
// done[] publishes how many blocks each row has finished. a[p] is complete at the end of p's row.
constexpr int kMaxBlocks = (MAXPART + 3) / 4;
struct ForceSweep {
  alignas(64) double ax[MAXPART + kLanePad];  // column sums of the accelerations
  alignas(64) double ay[MAXPART + kLanePad];
  alignas(64) double az[MAXPART + kLanePad];
  struct alignas(64) Progress {  // one cache line per row, so that rows do not share one
    std::atomic<int> blocks;
  } done[kMaxBlocks];
};

// The vector forms of one instruction set, each unit's instances of kernels_simd.h.
struct VectorKernels {
  int width;  // lanes of double
  // For n squared distances: p7 = pow(x, -7) and p4 = pow(x, -4), bit for bit.
  void (*powSquaredDistance)(const double* x, double* p7, double* p4, int n);
  // For n quotients sigma / distance: p12 = pow(q, 12) and p6 = pow(q, 6), bit for bit.
  void (*powQuotient)(const double* q, double* p12, double* p6, int n);
  // As accelerationRowsPortable, for p0 a multiple of 8.
  void (*accelerationRows)(const Positions& pos, int p0, int p1, double (*acc)[3]);
  // Block row P of a sweep.
  void (*accelerationBlockRow)(const Positions& pos, int P, double (*acc)[3], ForceSweep& sweep);
  // As pairEnergyRowsPortable, for p0 a multiple of 8.
  void (*pairEnergyRows)(const Positions& pos, int p0, int p1, double* E);
};
#ifdef ORVANTIS_X86_VECTOR_UNITS  // built for x86-64 only
extern const VectorKernels kAvx2Kernels;    // AVX2 with FMA: 4 lanes
extern const VectorKernels kAvx512Kernels;  // AVX-512: 8 lanes
#endif

// Accelerations acc[p] for p0 <= p < p1: for each p the sum, in ascending q, of
// (r[p] - r[q]) f(p, q) over all q != p. Each row stands alone, so rows go to any thread in any
// order, but every factor is computed twice, once for each particle of the pair.
void accelerationRowsPortable(const Positions& pos, int p0, int p1, double (*acc)[3]);

// Pair energies of the pairs (p, q) with p0 <= p < p1 and q > p, stored as E[p n + q] and
// E[q n + p].
void pairEnergyRowsPortable(const Positions& pos, int p0, int p1, double* E);
