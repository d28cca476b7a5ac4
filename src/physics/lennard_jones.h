// The Lennard-Jones pair potential and force in natural units, and the plain pair loops that
// every faster form must reproduce bit for bit.
#pragma once

#include "particles.h"

// Pair potential 4 (d^-12 - d^-6) from the powers of sigma / d; the force on i from j is f rij
// with f = 24 (2 d^-14 - d^-8), from the powers of the squared distance d^2.
inline double forceFactor(double p7, double p4) { return 24 * (2 * p7 - p4); }
inline double pairEnergy(double p12, double p6) { return 4 * epsilon * (p12 - p6); }

// An antiderivative of r^3 u'(r) = -48 r^-10 + 24 r^-4, the weight of g(r) in the virial route
// to the pressure: (16/3) r^-9 - 8 r^-3.
inline double virialWeightIntegral(double r) {
  const double s3 = 1 / (r * r * r);
  return 16.0 / 3 * s3 * s3 * s3 - 8 * s3;
}

// Before: rows 0 .. N-1 of r hold positions. After: rows 0 .. N-1 of a hold the Lennard-Jones
// accelerations for exactly those positions, summed over the unordered pairs (i < j) in loop
// order. N <= 0 leaves a untouched.
void referenceComputeAccelerations();

// The Lennard-Jones energy of rows 0 .. N-1 of r, summed over all ordered pairs (i, j != i),
// rows i ascending and in each row j ascending: every pair counts twice.
double referencePotential();
