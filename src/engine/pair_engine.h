// The pair engine: the Lennard-Jones accelerations and potential energy of the particle state,
// in the plain reference form or in a fast form that gives the same bits. Every caller goes
// through the functions below; the form is chosen once, here.
#pragma once

#include "box.h"
#include "lennard_jones.h"
#include "periodic.h"

namespace orvantis::engine {

// The forms of the pair loops. The reference form is the plain single-threaded loop; the others
// run on a thread pool and give the same bits as the reference form: the portable form anywhere,
// the vector forms where the CPU has the instruction set (AVX2 and FMA; AVX-512).
enum class Kernels { Reference, Portable, Avx2, Avx512 };
bool cpuSupports(Kernels kernels);
Kernels bestKernels();                // the fastest form this CPU runs; selected at start
void selectKernels(Kernels kernels);  // one that cpuSupports, while no potential is pending
Kernels selectedKernels();
void limitKernelThreads(int threads); // use at most this many threads of the pool; 0: all
// Starts the pool of the fast forms, if it is not running yet, with no more threads than the
// limit, and sizes its tables for N particles (the reference form has neither). Throws
// std::system_error when the system cannot start the threads, std::bad_alloc when the tables do
// not fit in memory.
void startKernelThreads();

}  // namespace orvantis::engine

// Before: rows 0 .. N-1 of r hold positions; in the periodic box, coordinates in [0, L).
// After: rows 0 .. N-1 of a hold the Lennard-Jones accelerations of the box (box.h) for exactly
// those positions: with walls over every pair (referenceComputeAccelerations), in the periodic
// box over the nearest images within the cut-off (referencePeriodicAccelerations), bit for bit.
// N <= 0 leaves a untouched. The fast forms also keep the pair energies of these positions for
// a following requestPotential.
void computeAccelerations();

namespace orvantis::engine {

// The virial W = sum of rij . fij of the last computeAccelerations in the periodic box, the sum
// referencePeriodicAccelerations returns (0 for N <= 0); 0 with walls, whose pressure is the
// walls' and whose passes make no virial.
double pairVirial();

}  // namespace orvantis::engine

// The pair sum of the potential energy of the box for the current positions: with walls, the
// Lennard-Jones energy summed over all ordered pairs (referencePotential); in the periodic box,
// each pair within the cut-off once, without the long-range correction
// (referencePeriodicPotential). Before: no potential is pending.
double Potential();

namespace orvantis::engine {

// The potential energy, measured in the background: requestPotential takes the current
// positions, collectPotential returns the value of the oldest request not yet collected
// (waiting for it if need be). At most kPotentialLag requests may be pending: each sum may take
// longer than a step, so several run at once.
constexpr int kPotentialLag = 6;
void requestPotential();     // before: potentialDue() is false
double collectPotential();   // before: pendingPotentials() > 0
int pendingPotentials();
// True when the oldest pending request must be collected before the next one is made.
bool potentialDue();

}  // namespace orvantis::engine
