// The passes over the pairs in a fast form, on the engine's thread pool, and the requests of the
// potential energy that the energy tables of those passes serve.
#pragma once

#include "kernels.h"

namespace orvantis::engine {

// Starts the pool, unless it runs, with no more threads than threadLimit (0: no limit), and
// sizes the energy tables, the wavefront and the sums for N particles. Throws std::system_error
// when the system cannot start the threads, std::bad_alloc when the tables do not fit in memory.
void startPasses(int threadLimit);

// One pass over the pairs of the current positions with the tile kernels `kernels`, on at most
// threadLimit threads of the pool (0: all), which it starts if need be: the accelerations into
// a (when writeAccelerations), the units of the pair energies into a table that becomes the
// fresh one. Returns the virial of the periodic box's kernels when writeAccelerations, the
// ordered sum of referencePeriodicAccelerations bit for bit, else 0. Before: N > 0.
double runPairPass(const TileKernels& kernels, int threadLimit, bool writeAccelerations);

// Requests a potential energy already known: the value itself is the request's result.
void requestKnownPotential(double value);
// Requests the potential energy of the current positions: from the fresh table when it holds
// them, else from one more pass with `kernels` (runPairPass) for the energies only; its sum is
// joined in the background. Before: N > 0.
void requestTablePotential(const TileKernels& kernels, int threadLimit);
// The value of the oldest request not yet collected, waiting for its sum if need be, which it
// joins itself when nobody has started it. Before: a request is pending.
double collectOldestPotential();
int pendingRequests();

}  // namespace orvantis::engine
