// The MPI form of orvantis-sweep: rank 0 hands the points out to the ranks as they become free.
#pragma once
#include <string>

#include "sweep_options.h"

namespace orvantis::sweep {

// Runs the sweep over the ranks of the job, each point as its own run of md with every thread
// of its rank. Returns the exit status of this rank.
int runWithMpi(const SweepOptions& options, const std::string& md);

}  // namespace orvantis::sweep
