// One point run as its own orvantis-md process, and what its status and files say of it.
#pragma once

#include <string>
#include <vector>

#include "grid.h"
#include "point_result.h"

namespace orvantis::sweep {

// The status that stands for a process ended by signal s: kEndedBySignal + s, above every exit
// status.
constexpr int kEndedBySignal = 1000;

// The outcome of one run of orvantis-md, from its exit status (or kEndedBySignal + the signal
// that ended it) and standard streams, and of the files it left when it completed with the
// grid's settings (readCompleteGridPoint). A run whose total energy strayed beyond what its
// integrator holds (kEnergyDriftWarning on standard error) failed, whatever its files hold.
PointResult pointOutcome(int status, const std::string& out, const std::string& err,
                         const std::string& title, const StatePoint& point,
                         const SweepGrid& grid);

// The options of orvantis-md that run the point with the grid's settings (pointSettings), in
// the order of the settings table: its title, gas, temperature and density, the settings that
// are asked (--seed with the point's seed), --json when the grid's points write summaries, and
// --threads when threads is more than 0.
std::vector<std::string> pointArguments(const std::string& title, const StatePoint& point,
                                        const SweepGrid& grid, int threads);

// The options of orvantis-md that continue the stopped run of title from its checkpoint, then
// --threads when threads is more than 0.
std::vector<std::string> continuationArguments(const std::string& title, int threads);

// Runs one point as its own orvantis-md process (the executable md) with standard input empty,
// and waits for it; a point one of whose files is there as a FIFO, a device or a socket fails
// at once, unrun. When mayContinue and the point's checkpoint (title + kCheckpointSuffix)
// exists, the point continues from it (continuationArguments), and the result says it
// continued; when that continuation is refused, or there is no checkpoint, it runs afresh with
// pointArguments. A stop signal forwarded while it runs reaches it too (see forwardStopSignal).
PointResult runPoint(const std::string& md, const std::string& title, const StatePoint& point,
                     const SweepGrid& grid, int threads, bool mayContinue);

// Sends sig to every running point's process, and to every one started from now on.
void forwardStopSignal(int sig);

}  // namespace orvantis::sweep
