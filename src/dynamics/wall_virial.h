// Particle dynamics: the two sums that tie the walled box's wall pressure to a smooth series.
//
// With G = sum_i (r_i - L/2) . m v_i, the motion between wall hits gives dG/dt = 2 K + W, with
// W = sum_i r_i . m a_i the virial of the pair forces (their sum is zero, so the origin does not
// matter). A reflection at either wall of a component of speed |v| changes G by -(L/2) 2 m |v|,
// its impulse on the wall times L/2. Over n steps of dt, summed and divided by 3 V:
//   mean wall pressure = mean of (2 K + W) / (3 V) - (G_end - G_start) / (3 V n dt),
// up to the distance an atom has passed the wall when it is reflected. The first term is a
// smooth series whose blocking error is sound; the second is bounded, so its share of the error
// falls as 1 / (n dt), not as 1 / sqrt(n dt) as the spike train of the wall hits suggests.
//
// In equilibrium the momenta are independent of the positions and of one another, with mean
// zero, so the cross terms of G^2 vanish on average: Var(G) is the mean of
// sum_i sum_k ((r_ik - L/2) m v_ik)^2, a sum over all atoms in every step. G itself is the
// momentum of the box's breathing motion, though, and a collective oscillation that the start
// from the lattice excites and that a thermostat scaling all velocities alike does not damp
// keeps it above that level; the variance of a series of G sees it.
#pragma once

// W = sum over the N atoms of r . m a (natural energy), for the current r and a: in the walled
// box the virial of the pair forces, which its pair passes do not sum.
double forceVirial();

// G = sum over the N atoms of (r - L/2) . m v (natural action), for the current r and v.
double wallMoment();

// sum over the N atoms and their components of ((r - L/2) m v)^2 (natural action squared), for
// the current r and v: one step's estimate of Var(G) in equilibrium.
double wallMomentVariance();
