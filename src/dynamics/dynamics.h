// Particle dynamics: the velocity Verlet step in the box (box.h) and the observables of the
// velocities. The pair forces and the potential energies come from the pair engine
// (pair_engine.h).
#pragma once
#include <cstdio>

// Before: a fits r (computeAccelerations or the previous step), dt > 0, L > 0; in the periodic
// box r in [0, L) and no atom moves by L or more in one step.
// After: r, v and a advanced by dt in the box: drift and first half-kick, the positions wrapped
// into [0, L) in the periodic box, the accelerations of the new positions, second half-kick,
// and with walls the outward velocity components beyond a wall reversed (positions stay).
// Returns the pressure the box measures over the step in natural units (boxPressure): the wall
// pressure, or the periodic box's virial pressure of the new state. The step number iter and
// the trajectory stream fp are the caller's and are not read.
double VelocityVerlet(double dt, int iter, FILE* fp);

double MeanSquaredVelocity();  // squared speed averaged over the N particles
double Kinetic();              // kinetic energy of all particles
