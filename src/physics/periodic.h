// The plain pair loops of the periodic box (box.h): the nearest image within the cut-off at half
// the edge, which every faster form must reproduce bit for bit.
#pragma once

#include "box.h"
#include "lennard_jones.h"

// The pair energy from the squared distance by products alone: with s = 1 / rSqd and
// s3 = (s s) s, u = 4 (s3 s3 - s3). Four correctly rounded operations, the same in every lane of
// a vector unit.
inline double periodicPairEnergy(double rSqd) {
  double s = 1 / rSqd;
  double s3 = s * s * s;
  return pairEnergy(s3 * s3, s3);
}

// Before: L > 0, rows 0 .. N-1 of r hold coordinates in [0, L).
// After: rows 0 .. N-1 of a hold the accelerations of the cut potential with the nearest image,
// summed over the unordered pairs (i < j) in loop order. Returns the virial
// W = sum over the pairs within the cut-off of rij . fij = f rSqd, in the same order.
// N <= 0 leaves a untouched and returns 0.
//
// Each pair (i ascending, j > i ascending): rij[k] = nearestImage(r[i][k] - r[j][k]) and
// rSqd = (rij[0]^2 + rij[1]^2) + rij[2]^2; a pair with rSqd > cutoffSquared(L) is skipped;
// else f = forceFactor(pow(rSqd, -7), pow(rSqd, -4)), the factor of the walled box, then for
// k = 0, 1, 2: a[i][k] += rij[k] f, a[j][k] -= rij[k] f; then W += f rSqd.
double referencePeriodicAccelerations();

// The energy of the cut potential with the nearest image, each pair within the cut-off counted
// once: periodicPairEnergy(rSqd) of the pairs of referencePeriodicAccelerations, with the same
// rSqd, added to a sum from 0 in the same pair order. Without the long-range correction.
double referencePeriodicPotential();
