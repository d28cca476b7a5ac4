// Initial conditions: the Gaussian random source, the lattice and the thermal velocities.
#pragma once

// Next standard normal deviate of the sequence built on rand(). Unless seedRandomSource is
// called, the sequence is the one of seed 1, the same in every run.
double gaussdist();

// Before: no deviate is held back (an even number of gaussdist calls so far, as before and after
// the draws of initializeVelocities). After: gaussdist's sequence starts anew from rand() seeded
// with seed; seed 1 gives the sequence of a run that never seeds.
void seedRandomSource(unsigned seed);

// Before: N, L and Tinit set. After: rows 0 .. N-1 of r on the simple cubic lattice filling the
// box, and rows 0 .. N-1 of v holding Gaussian velocities without drift, scaled to Tinit.
void initialize();

// Before: N and Tinit set. After: rows 0 .. N-1 of v drawn from gaussdist, drift removed and
// scaled so that the squared components sum to 3 (N - 1) Tinit.
void initializeVelocities();
