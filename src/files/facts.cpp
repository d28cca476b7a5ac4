// The program's fixed facts for scripts.
#include "facts.h"

#include <initializer_list>
#include <string>

#include "gas.h"
#include "particles.h"
#include "run_files.h"
#include "run_settings.h"
#include "sweep_files.h"

using orvantis::settings::boundaryName;

namespace orvantis::files {

namespace {

using orvantis::settings::exactText;

// A field of a fact line, "-" for one that is not there.
const char* field(const char* text) { return text != nullptr && *text != '\0' ? text : "-"; }

// Optional columns go through field, so a missing text becomes "-" and a script splitting at tabs
// finds seven fields on each line; setting.name is printed as it stands and must not be null.
void writeSettings(FILE* out) {
  for (const orvantis::settings::Setting& setting : orvantis::settings::settingsTable())
    fprintf(out, "setting\t%s\t%s\t%s\t%s\t%s\t%s\n", setting.name, field(setting.shortName),
            field(setting.typeName), field(setting.gridKey), field(setting.summaryKey),
            setting.besideContinue ? "yes" : "no");
}

}  // namespace

// No fprintf result is looked at here: a failed write sets the stream's error indicator, which
// stays set through the later lines, so one check by the caller after flushing covers them all.
void writeFacts(FILE* out) {
  fprintf(out, "particles\t%d\n", kParticles);
  fprintf(out, "suffix\ttrajectory\t%s\n", kTrajectorySuffix);
  fprintf(out, "suffix\tstep_log\t%s\n", kStepLogSuffix);
  fprintf(out, "suffix\taverages\t%s\n", kAveragesSuffix);
  fprintf(out, "suffix\tframes\t%s\n", kFramesSuffix);
  fprintf(out, "suffix\tequilibration\t%s\n", kEquilibrationSuffix);
  fprintf(out, "suffix\tsummary\t%s\n", kSummarySuffix);
  fprintf(out, "suffix\tcheckpoint\t%s\n", kCheckpointSuffix);
  fprintf(out, "suffix\trdf\t%s\n", kRdfSuffix);
  fprintf(out, "suffix\tprofile\t%s\n", kProfileSuffix);
  // These texts hold runs of spaces, leading ones included, but no tab. A reader therefore has to
  // split at tabs and must not trim, or the header no longer equals the file's line.
  fprintf(out, "line\tstep_log_header\t%s\n", kStepLogHeader);
  fprintf(out, "line\taverages_header\t%s\n", kAveragesHeader);
  fprintf(out, "line\taverages_rule\t%s\n", kAveragesRule);
  fprintf(out, "line\tperiodic_step_log_header\t%s\n", kPeriodicStepLogHeader);
  fprintf(out, "line\tperiodic_averages_header\t%s\n", kPeriodicAveragesHeader);
  fprintf(out, "line\trdf_columns\t%s\n", kRdfColumns);
  fprintf(out, "line\tprofile_columns\t%s\n", kProfileColumns);
  // The list is written out by hand: a further Boundary value appears among the facts only once it
  // is added here.
  for (Boundary box : {Boundary::Walls, Boundary::Periodic})
    fprintf(out, "boundary\t%s\n", boundaryName(box));
  // The strings exactText returns are temporaries that live until the whole fprintf statement
  // ends, so their c_str() pointers stay valid during the call.
  for (const Gas& gas : kGases)
    fprintf(out, "gas\t%s\t%s\t%s\t%s\t%s\t%s\t%d\n", gas.symbol,
            exactText(gas.timefac).c_str(), exactText(gas.PressFac).c_str(),
            exactText(gas.TempFac).c_str(), exactText(gas.VolFac).c_str(),
            exactText(timeStepSeconds(gas.symbol)).c_str(), defaultSteps(gas.symbol));
  fprintf(out, "sweep_file\tresults_table\t%s\n", kResultsTable);
  fprintf(out, "sweep_file\tsecond_virial\t%s\n", kSecondVirialTable);
  fprintf(out, "sweep_file\treplicas_table\t%s\n", kReplicasTable);
  fprintf(out, "sweep_file\tsettings\t%s\n", kSettingsFile);
  fprintf(out, "sweep_file\tlock\t%s\n", kSweepLock);
  fprintf(out, "status\tok\t%d\n", kExitOk);
  fprintf(out, "status\tfailure\t%d\n", kExitFailure);
  fprintf(out, "status\tusage\t%d\n", kUsageError);
  // A base to add to, not a status by itself: a run stopped by signal 15 ends with 128 + 15 = 143.
  fprintf(out, "status\tsignal_base\t%d\n", kExitSignalBase);
  fprintf(out, "status\tpoints_interrupted\t%d\n", kExitPointsInterrupted);
  fprintf(out, "constant\tavogadro\t%s\n", exactText(NA).c_str());
  fprintf(out, "constant\tboltzmann\t%s\n", exactText(kBSI).c_str());
  writeSettings(out);
}

}  // namespace orvantis::files
