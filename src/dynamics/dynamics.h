// Particle dynamics: the velocity Verlet step with reflecting walls and the one of the periodic
// box, and the observables of the velocities. The pair forces and the potential energies come
// from the pair engine (pair_engine.h).
#pragma once
#include <cstdio>

// Before: a fits r (computeAccelerations or the previous step), dt > 0, L > 0.
// After: r, v and a advanced by dt, velocity components beyond a wall reversed (positions stay).
// Returns the wall pressure of this step in natural units. The step number iter and the
// trajectory stream fp are the caller's and are not read.
double VelocityVerlet(double dt, int iter, FILE* fp);

// The step of the periodic box, in the order of the walled one: drift and first half-kick, every
// coordinate wrapped into [0, L), the accelerations of the nearest images within L / 2, second
// half-kick. No walls.
// Before: a fits r (referencePeriodicAccelerations or the previous step), dt > 0, L > 0, r in
// [0, L), and no atom moves by L or more in one step.
// After: r (in [0, L)), v and a advanced by dt. Returns the virial pressure of the new state in
// natural units, P = rho kB T + W / (3 V) + P_tail, with rho = N / V, V = L^3, T = m <v^2> / (3 kB)
// from the new velocities, W the virial of the new accelerations and P_tail at rc = L / 2 (NaN
// for N = 0, the temperature of no atoms).
double PeriodicVelocityVerlet(double dt);

// The potential energy of the periodic box from the pair sum of its potential (the periodic
// box's Potential(), each pair once): pairSum + N tailEnergyPerAtom(N / V, L / 2), added last.
double periodicEnergy(double pairSum);

// The potential energy of the periodic box with its long-range correction:
// periodicEnergy(referencePeriodicPotential()), whatever boundary the engine has selected.
// Kinetic() + PeriodicPotential() is the energy the periodic step conserves, up to the jumps of
// pairs that cross the cut-off.
double PeriodicPotential();

double MeanSquaredVelocity();  // squared speed averaged over the N particles
double Kinetic();              // kinetic energy of all particles
