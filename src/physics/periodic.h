// The periodic cubic box: the nearest image, the spherical cut-off at half the edge, the
// long-range corrections beyond it, and the plain pair loops of the periodic form, which every
// faster form must reproduce bit for bit.
//
// The box [0, L)^3 repeats in all three directions. Atom i feels the nearest image of every
// other atom j, and only if that image lies within the cut-off rc = L / 2: a pair whose nearest
// image is at exactly rc counts, one farther does not. The cut-off sphere fits in the box, so at
// most one image of an atom lies inside it, except at exactly rc along an axis, where the rule
// of nearestImage keeps one of the two. The potential is cut there and not shifted:
// u(r) = 4 (r^-12 - r^-6) for r <= rc and 0 beyond, in natural units.
//
// Long-range corrections, for the atoms beyond rc taken as uniform at the mean density
// rho = N / V (pair distribution g(r) = 1 for r > rc):
//   E_tail = (N rho / 2) Int_rc^inf u(r) 4 pi r^2 dr
//          = (8/3) pi N rho [ (1/3) rc^-9 - rc^-3 ]
//   P_tail = -(2/3) pi rho^2 Int_rc^inf r u'(r) r^2 dr
//          = (16/3) pi rho^2 [ (2/3) rc^-9 - rc^-3 ]
// Both are constant for fixed N and V. With them, the energy and the virial pressure of the cut
// potential estimate those of the full Lennard-Jones potential.
#pragma once

#include "lennard_jones.h"

// The box the atoms move in: reflecting walls (every pair interacts), or the periodic box above.
enum class Boundary { Walls, Periodic };

// The component of the nearest image of a separation dx between two coordinates of [0, L):
// dx - L if dx > L / 2, dx + L if dx < -L / 2, else dx itself (so +-L / 2 stays). The shift is
// exact: |dx| lies between L / 2 and 2 L where it is made (Sterbenz's lemma), so the only
// rounding in a nearest-image component is that of the difference of the two coordinates.
inline double nearestImage(double dx, double L, double halfL) {
  if (dx > halfL) return dx - L;
  if (dx < -halfL) return dx + L;
  return dx;
}

// The squared cut-off (L / 2)^2 of the box of edge L, as the pair loops compare with it.
inline double cutoffSquared(double L) { return (0.5 * L) * (0.5 * L); }

// The pair energy from the squared distance by products alone: with s = 1 / rSqd and
// s3 = (s s) s, u = 4 (s3 s3 - s3). Four correctly rounded operations, the same in every lane of
// a vector unit.
inline double periodicPairEnergy(double rSqd) {
  double s = 1 / rSqd;
  double s3 = s * s * s;
  return pairEnergy(s3 * s3, s3);
}

// E_tail / N, the long-range correction to the energy per atom, at density rho and cut-off rc.
double tailEnergyPerAtom(double rho, double rc);

// P_tail, the long-range correction to the pressure, at density rho and cut-off rc.
double tailPressure(double rho, double rc);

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
