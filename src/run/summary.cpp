// Run driver: the averages of a run, PV/nT and the compressibility factor, and their report; the
// summary file.
#include "summary.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "box.h"
#include "gas.h"
#include "options.h"
#include "particles.h"
#include "run_files.h"
#include "statistics.h"
#include "structure.h"
#include "atomic_file.h"
#include "summary_json.h"

using orvantis::files::averagesHeader;
using orvantis::files::averagesRow;
using orvantis::files::kAveragesRule;
using orvantis::files::partialNameRefusal;
using orvantis::files::removeRegularFile;
using orvantis::files::RunSummary;
using orvantis::files::writeSummaryJson;
using orvantis::settings::couplingTimeSeconds;
using orvantis::settings::seedOf;

namespace orvantis::run {

namespace {

// percentError both subtracts this value and divides by it, and drops the sign of the difference:
// a PV/nT of 8.4 gives 0.0855402 * 100 / 8.3144598, about 1.03 percent, and a value equally far
// below gives the same.
constexpr double kGasConstant = 8.3144598;  // J/(mol K), against which PV/nT is compared

// The percentage by which PV/nT differs from the gas constant.
double percentError(double gc) { return (fabs(gc - kGasConstant) * 100) / kGasConstant; }

// One natural length of the gas of setup (m).
double naturalLength(const RunSetup& setup) { return gasParameters(setup.answers.gas).sigma; }

// Returns nothing to its caller: noteWrite records the outcome of each write in averages, where a
// failure has to be looked for.
void writeAveragesFile(OutputFile& averages, const MeasuredAverages& run) {
  noteWrite(averages,
            fprintf(averages.fp, "%s\n%s\n", averagesHeader(boundary), kAveragesRule));
  // The string averagesRow returns is a temporary that lives until the end of the full expression,
  // so the pointer from c_str() stays valid while fputs reads it.
  noteWrite(averages, fputs(averagesRow(run.totalTime, run.Tavg, run.Pavg, run.gc, run.Z, run.V,
                                         N).c_str(),
                            averages.fp));
}

void reportAverages(const RunSetup& setup, const MeasuredAverages& run) {
  printf("\n  TO ANIMATE YOUR SIMULATION, OPEN THE FILE \n  '%s' WITH VMD AFTER THE SIMULATION "
         "COMPLETES\n",
         setup.tfn);
  printf("\n  TO ANALYZE INSTANTANEOUS DATA ABOUT YOUR MOLECULE, OPEN THE FILE \n  '%s' WITH "
         "YOUR FAVORITE TEXT EDITOR OR IMPORT THE DATA INTO EXCEL\n",
         setup.ofn);
  printf("\n  THE FOLLOWING THERMODYNAMIC AVERAGES WILL BE COMPUTED AND WRITTEN TO THE FILE  \n "
         " '%s':\n",
         setup.afn);
  printf("\n  AVERAGE TEMPERATURE (K):                 %15.5f\n", run.Tavg);
  printf("\n  AVERAGE PRESSURE  (Pa):                  %15.5f\n", run.Pavg);
  printf("\n  PV/nT (J * mol^-1 K^-1):                 %15.5f\n", run.gc);
  printf("\n  PERCENT ERROR of pV/nT AND GAS CONSTANT: %15.5f\n", percentError(run.gc));
  printf("\n  THE COMPRESSIBILITY (unitless):          %15.5f \n", run.Z);
  printf("\n  TOTAL VOLUME (m^3):                      %10.5e \n", run.V);
  printf("\n  NUMBER OF PARTICLES (unitless):          %i \n", N);
}

}  // namespace

// The order of the table decides which name is returned when several averages are not finite. The
// names are string literals, so the returned pointer outlives the table.
const char* nonFiniteAverage(const RunSetup& setup, const LoopEnd& loop) {
  // kept.steps is the number of rows written, not the number asked for, so a run that stopped at
  // its error target is averaged over the steps it took.
  const MeasuredAverages run = averagesOf(setup, loop.sums, loop.kept.steps);
  // The percent error has its own entry because it can overflow while PV/nT is still finite: 1e307
  // times 100 is beyond the range of a double.
  const std::pair<const char*, double> averages[] = {
      {"total time", run.totalTime}, {"temperature", run.Tavg}, {"pressure", run.Pavg},
      {"PV/nT", run.gc},             {"percent error of PV/nT", percentError(run.gc)},
      {"compressibility factor", run.Z}, {"volume", run.V}};
  for (const auto& [name, value] : averages)
    if (!std::isfinite(value)) return name;
  return nullptr;
}

// The averages are computed once and handed to both outputs, so the file and the console cannot
// disagree about a value.
void writeSummary(const RunSetup& setup, const LoopEnd& loop, OutputFile& averages) {
  const MeasuredAverages run = averagesOf(setup, loop.sums, loop.kept.steps);
  writeAveragesFile(averages, run);
  reportAverages(setup, run);
}

bool writeSummaryFile(const RunSetup& setup, const LoopEnd& loop, const RunStatistics& statistics,
                      const std::vector<std::string>& warnings) {
  RunSummary summary;
  summary.version = programVersion();
  summary.title = setup.answers.prefix;
  summary.gas = setup.answers.gas.symbol;
  summary.boundary = boundary;
  summary.temperatureAsked = setup.answers.temperature;
  summary.density = setup.answers.rho;
  summary.interiorDensity = statistics.interiorDensity;
  // The distance is given only together with the density it belongs to; the product with sigma
  // turns natural lengths into metres.
  if (statistics.interiorDensity)
    summary.interiorWallDistance = kInteriorDistance * naturalLength(setup);
  // The same seedOf call seeds the random source of a fresh run, so this is the seed in use even
  // if none was set explicitly.
  summary.seed = seedOf(setup.settings);
  summary.timeStep = setup.timeStep;
  // Both counts as --equilibrate and --steps give them: the files hold one row more.
  summary.equilibrationSteps = loop.kept.equilibration > 0 ? loop.kept.equilibration - 1 : 0;
  // The thermostat acts only during the equilibration, so a run without one has no coupling time
  // to give.
  if (setup.settings.equilibrate > 0) summary.couplingTime = couplingTimeSeconds(setup.settings);
  summary.measuredSteps = countedSteps(statistics);
  if (setup.settings.untilError) summary.untilRelativeError = *setup.settings.untilError;
  summary.boxVolume = setup.Vol * setup.answers.gas.VolFac;
  summary.firstWallHitStep = statistics.firstWallHit;
  summary.temperature = statistics.temperature;
  summary.pressure = statistics.pressure;
  summary.PVOverNT = statistics.PVOverNT;
  summary.Z = statistics.Z;
  // Writes its keys straight into summary, so it has to come before writeSummaryJson.
  summariseStructure(setup, loop.structure, statistics, summary);
  summary.warnings = warnings;
  // An empty string means success; otherwise it is the message to print.
  std::string failure = writeSummaryJson(setup.sfn, summary);
  if (failure.empty()) return true;
  fprintf(stderr, "orvantis-md: %s\n", failure.c_str());
  return false;
}

bool summaryNameFits(const RunSetup& setup) {
  const std::string refusal = partialNameRefusal(setup.sfn);
  if (refusal.empty()) return true;
  fprintf(stderr, "orvantis-md: %s\n", refusal.c_str());
  return false;
}

// Anything but a regular file under that name, such as a pipe, is left in place.
void removeEarlierSummary(const RunSetup& setup) { removeRegularFile(setup.sfn); }

}  // namespace orvantis::run
