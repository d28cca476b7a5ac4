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

// The forms of the two pair loops. The reference form is the plain single-threaded loop; the
// others run on a thread pool and give the same bits as the reference form: the portable form
// anywhere, the vector forms where the CPU has the instruction set (AVX2 and FMA; AVX-512).
enum class Kernels { Reference, Portable, Avx2, Avx512 };
bool cpuSupports(Kernels kernels);
Kernels bestKernels();                // the fastest form this CPU runs; selected at start
void selectKernels(Kernels kernels);  // one that cpuSupports
Kernels selectedKernels();
void limitKernelThreads(int threads); // use at most this many threads of the pool; 0: all
// Starts the pool of the fast forms if it is not running yet (the reference form has none).
// Throws std::system_error when the system cannot start its threads.
void startKernelThreads();

void referenceComputeAccelerations();
double referencePotential();
void fastComputeAccelerations();
double fastPotential();

// The potential energy, measured in the background: requestPotential takes the current
// positions, collectPotential returns the value of the oldest request not yet collected
// (waiting for it if need be). At most kPotentialLag requests may be pending: each sum takes
// longer than a step, so several run at once, each on its own table of pair energies.
constexpr int kPotentialLag = 6;
void requestPotential();
double collectPotential();
int pendingPotentials();
