// Initial conditions: the Gaussian random source, the lattice and the thermal velocities.
#pragma once

// Next standard normal deviate of the fixed, never seeded sequence built on rand().
double gaussdist();

// Before: N, L and Tinit set. After: rows 0 .. N-1 of r on the simple cubic lattice filling the
// box, and rows 0 .. N-1 of v holding Gaussian velocities without drift, scaled to Tinit.
void initialize();

// Before: N and Tinit set. After: rows 0 .. N-1 of v drawn from gaussdist, drift removed and
// scaled so that the squared components sum to 3 (N - 1) Tinit.
void initializeVelocities();
