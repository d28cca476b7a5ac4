// The box the atoms move in: the cube [0, L)^3 of the particle state's edge L, with reflecting
// walls or periodic. Its kind is chosen once at set-up, before the first forces; everything
// that differs between the two kinds (wrapping, reflection, the pair sums the forces and the
// energy take, the long-range corrections and the pressure the box measures) is asked here, so
// that no other part of the program decides which box it is in.
//
// Reflecting walls: a coordinate below 0 lies beyond the low wall, one at or above L beyond the
// high wall. Positions are never moved back; a velocity component of an atom beyond a wall that
// still moves outward is reversed, and the momentum it gives the wall is the wall pressure.
// Every pair interacts, at its direct distance, and the energy counts each pair twice.
//
// Periodic: the box repeats in all three directions. Atom i feels the nearest image of every
// other atom j, and only if that image lies within the cut-off rc = L / 2: a pair whose nearest
// image is at exactly rc counts, one farther does not. The cut-off sphere fits in the box, so at
// most one image of an atom lies inside it, except at exactly rc along an axis, where the rule
// of nearestImage keeps one of the two. The potential is cut there and not shifted:
// u(r) = 4 (r^-12 - r^-6) for r <= rc and 0 beyond, in natural units; the energy counts each
// pair once. The pressure is the virial pressure.
//
// Long-range corrections of the periodic box, for the atoms beyond rc taken as uniform at the
// mean density rho = N / V (pair distribution g(r) = 1 for r > rc):
//   E_tail = (N rho / 2) Int_rc^inf u(r) 4 pi r^2 dr
//          = (8/3) pi N rho [ (1/3) rc^-9 - rc^-3 ]
//   P_tail = -(2/3) pi rho^2 Int_rc^inf r u'(r) r^2 dr
//          = (16/3) pi rho^2 [ (2/3) rc^-9 - rc^-3 ]
// Both are constant for fixed N and V. With them, the energy and the virial pressure of the cut
// potential estimate those of the full Lennard-Jones potential.
#pragma once

#include "particles.h"

// The kinds of box.
enum class Boundary { Walls, Periodic };

extern Boundary boundary;  // the kind of box: Walls at start, set once at set-up

inline bool hasWalls() { return boundary == Boundary::Walls; }

inline double boxVolume() { return L * L * L; }  // V (natural volume)

// The component of the nearest image of a separation dx between two coordinates of [0, L):
// dx - L if dx > L / 2, dx + L if dx < -L / 2, else dx itself (so +-L / 2 stays). The shift is
// exact: |dx| lies between L / 2 and 2 L where it is made (Sterbenz's lemma), so the only
// rounding in a nearest-image component is that of the difference of the two coordinates.
inline double nearestImage(double dx, double L, double halfL) {
  if (dx > halfL) return dx - L;
  if (dx < -halfL) return dx + L;
  return dx;
}

// The squared cut-off (L / 2)^2 of the periodic box of edge L, as the pair loops compare with it.
inline double cutoffSquared(double L) { return (0.5 * L) * (0.5 * L); }

// E_tail / N, the long-range correction to the energy per atom, at density rho and cut-off rc.
double tailEnergyPerAtom(double rho, double rc);

// P_tail, the long-range correction to the pressure, at density rho and cut-off rc.
double tailPressure(double rho, double rc);

// After the drift of a step: in the periodic box every coordinate of rows 0 .. N-1, which lies
// in (-L, 2 L), is brought back into [0, L); walls leave the positions where they are.
void wrapIntoBox();

// At the end of a step, with the velocities of its second half-kick: with walls, each velocity
// component of an atom beyond a wall that moves outward (below 0 and v < 0, or at or above L and
// v > 0) is reversed, particle by particle, x before y before z, the low wall before the high;
// a component beyond a wall that already moves inward is left alone. Returns the momentum given
// to the walls per unit time, psum = sum of 2 m |v| / dt over the reversals, in that order. The
// periodic box has no walls: nothing changes, and psum is 0.
double reflectAtWalls(double dt);

// The pressure the box measures over a step (natural units): with walls the wall pressure
// psum / (6 L L), the force on the walls over their area; in the periodic box the virial pressure
// P = rho kB T + W / (3 V) + P_tail(rho, L / 2) of the step's end, with rho = N / V,
// T = m meanSquaredVelocity() / (3 kB) and W the virial of the accelerations (NaN for N = 0, the
// temperature of no atoms). meanSquaredVelocity is called only where the box needs it.
double boxPressure(double psum, double W, double (*meanSquaredVelocity)());

// The potential energy of the box from the pair sum of its potential (Potential()): with walls
// the sum itself, over the ordered pairs; in the periodic box, the sum over the pairs within the
// cut-off plus N E_tail / N at rc = L / 2, added last.
double potentialEnergy(double pairSum);

// How often the box's potential energy counts each pair: twice with walls, once periodic.
inline double pairCounting() { return hasWalls() ? 2 : 1; }

// True when atom i stands beyond a wall: a coordinate below 0 or at or above L. Never in the
// periodic box, whose positions stay in [0, L).
bool beyondWall(int i);
