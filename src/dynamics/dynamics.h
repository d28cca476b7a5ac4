// Particle dynamics: the velocity Verlet step with reflecting walls, and the observables of the
// velocities. The pair forces and the potential energy come from the pair engine (pair_engine.h).
#pragma once
#include <cstdio>

// Before: a fits r (computeAccelerations or the previous step), dt > 0, L > 0.
// After: r, v and a advanced by dt, velocity components beyond a wall reversed (positions stay).
// Returns the wall pressure of this step in natural units. The step number iter and the
// trajectory stream fp are the caller's and are not read.
double VelocityVerlet(double dt, int iter, FILE* fp);

double MeanSquaredVelocity();  // squared speed averaged over the N particles
double Kinetic();              // kinetic energy of all particles
