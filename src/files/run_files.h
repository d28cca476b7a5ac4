// The files of a run: their names, the fixed lines of the step log and the averages file, and
// the exit statuses that tell a caller how a run ended.
#pragma once

#include <optional>
#include <string>

#include "box.h"
#include "run_settings.h"

namespace orvantis::files {

// The suffixes that, appended to the title, name the files of a run.
constexpr const char* kTrajectorySuffix = "_traj.xyz";
constexpr const char* kStepLogSuffix = "_output.txt";
constexpr const char* kAveragesSuffix = "_average.txt";
constexpr const char* kFramesSuffix = "_frames.xyz";  // only when frames are asked for
constexpr const char* kSummarySuffix = "_summary.json";  // the summary for scripts (summary_json.h)
constexpr const char* kEquilibrationSuffix = "_equilibration.txt";  // only with an equilibration
constexpr const char* kRdfSuffix = "_rdf.txt";          // g(r), only with --rdf
constexpr const char* kProfileSuffix = "_profile.txt";  // the density profile, only with --profile
// The state to continue from, kept while a run goes on and after a stop (checkpoint_file.h).
constexpr const char* kCheckpointSuffix = "_checkpoint";

constexpr int kTitleRoom = 1000;  // room for the title and for each file name
constexpr int kMaxTitle = 987;    // longest title whose file names fit that room
// The summary's and the equilibration file's names are longer than that room allows: they are
// formed as std::string.

// The first line of the step log and the first two of the averages file, without line feeds:
// those of the walled box, whose pressure column is the wall pressure, and the periodic box's,
// whose pressure column names the virial pressure in the same width. The equilibration file has
// the step log's header.
extern const char* const kStepLogHeader;
extern const char* const kAveragesHeader;
extern const char* const kAveragesRule;
extern const char* const kPeriodicStepLogHeader;
extern const char* const kPeriodicAveragesHeader;

// The column lines of the g(r) file and of the profile file, below their lines of comments (each
// starting with "# "), the rows of numbers following.
extern const char* const kRdfColumns;
extern const char* const kProfileColumns;

// The headers of the step log and of the averages file of a run in the box.
const char* stepLogHeader(Boundary box);
const char* averagesHeader(Boundary box);

// The start of the warning, on standard error after "orvantis-md: warning: " and in the
// summary, of a run whose total energy strayed beyond what its integrator holds; a sweep marks
// the point of such a run as failed.
constexpr const char* kEnergyDriftWarning = "The total energy of the measured run strayed";

constexpr int kStepLogColumns = 6;  // time, T, P, and the kinetic, potential and total energy

// The one row of the averages file, with its line feed: the total time (s), the average
// temperature (K) and pressure (Pa), PV/nT (J/(mol K)), the compressibility factor Z, the
// volume (m^3) and the particle count.
std::string averagesRow(double totalTime, double T, double P, double gc, double Z, double V,
                        int N);

// Exit statuses of orvantis-md. A refused typed answer and a complete run end with kExitOk; a
// run stopped by a signal ends with 128 + the signal's number, as a shell reports it.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;     // a file or standard output failed, or the run diverged
constexpr int kUsageError = 2;      // a bad option, or an answer given by option was refused
constexpr int kExitSignalBase = 128;

}  // namespace orvantis::files
