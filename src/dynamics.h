// Particle dynamics: Lennard-Jones accelerations, the velocity Verlet step and the observables.
#pragma once
#include <cstdio>

// Before: rows 0 .. N-1 of r hold positions. After: rows 0 .. N-1 of a hold the Lennard-Jones
// accelerations for exactly those positions. N <= 0 leaves a untouched.
void computeAccelerations();

// Before: a fits r (computeAccelerations or the previous step), dt > 0, L > 0.
// After: r, v and a advanced by dt, velocity components beyond a wall reversed (positions stay).
// Returns the wall pressure of this step in natural units. iter and fp are not read.
double VelocityVerlet(double dt, int iter, FILE* fp);

double MeanSquaredVelocity();  // squared speed averaged over the N particles
double Kinetic();              // kinetic energy of all particles
double Potential();            // Lennard-Jones energy summed over all ordered pairs
