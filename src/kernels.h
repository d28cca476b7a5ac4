// Fast pair loops, internal to the particle dynamics: exact powers and the per-particle force
// and pair-energy rows, in AVX-512, AVX2/FMA and portable forms. Every result equals, bit for
// bit, what the reference loops in dynamics.cpp compute.
#pragma once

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

// For n squared distances: p7 = pow(x, -7) and p4 = pow(x, -4), bit for bit.
void powSquaredDistanceAvx2(const double* x, double* p7, double* p4, int n);
void powSquaredDistanceAvx512(const double* x, double* p7, double* p4, int n);
// For n quotients sigma / distance: p12 = pow(q, 12) and p6 = pow(q, 6), bit for bit.
void powQuotientAvx2(const double* q, double* p12, double* p6, int n);
void powQuotientAvx512(const double* q, double* p12, double* p6, int n);

// Accelerations acc[p] for p0 <= p < p1 (p0 a multiple of 8): for each p the sum, in ascending
// q, of (r[p] - r[q]) f(p, q) over all q != p.
void accelerationRowsAvx512(const Positions& pos, int p0, int p1, double (*acc)[3]);
void accelerationRowsAvx2(const Positions& pos, int p0, int p1, double (*acc)[3]);
void accelerationRowsPortable(const Positions& pos, int p0, int p1, double (*acc)[3]);

// Pair energies of the pairs (p, q) with p0 <= p < p1 and q > p, stored as E[p n + q] and
// E[q n + p].
void pairEnergyRowsAvx512(const Positions& pos, int p0, int p1, double* E);
void pairEnergyRowsAvx2(const Positions& pos, int p0, int p1, double* E);
void pairEnergyRowsPortable(const Positions& pos, int p0, int p1, double* E);
