// The files of a sweep directory beside its points' files, by name, and the exit status of a
// sweep whose points were stopped from outside.
#pragma once

namespace orvantis::files {

constexpr const char* kResultsTable = "results.csv";             // one row per point
constexpr const char* kSecondVirialTable = "second_virial.csv";  // the virial coefficients
constexpr const char* kReplicasTable = "replicas.csv";  // the replicas of each point combined
constexpr const char* kSettingsFile = "sweep_settings";          // the settings it remembers
constexpr const char* kSweepLock = "sweep.lock";                 // held while a sweep runs
// Beside a complete point's own files, the seconds its run took, so that they outlast the
// results table.
constexpr const char* kWallSecondsSuffix = "_wall_seconds";

// The exit status of a sweep that ended with points stopped before their end from outside it
// (a signal to one orvantis-md, or to one rank of the MPI form), without a stop signal of its
// own and without a failure: running it again runs those points.
constexpr int kExitPointsInterrupted = 3;

}  // namespace orvantis::files
