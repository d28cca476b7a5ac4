// The summary of a point checked against the point, and the fields of its row it gives.
#include "point_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "gas.h"
#include "run_files.h"
#include "summary_json.h"
#include "sweep_text.h"
#include "virial_lines.h"

using orvantis::files::kRdfColumns;
using orvantis::files::kRdfSuffix;
using orvantis::files::kSummarySuffix;
using orvantis::files::readSummaryJson;
using orvantis::files::RunSummary;

namespace orvantis::sweep {

namespace {

const double kPicosecond = 1e-12;  // s

// True when two numbers that stand for the same decimal agree, allowing for a conversion on
// the way (such as picoseconds to seconds).
bool agree(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(b); }

// A setting that was not asked puts no condition on the summary. One that was asked must be
// written there and match once unit has converted it: a coupling time of 0.5 ps is compared as
// 5e-13 s.
bool agreesWithAsked(const std::optional<double>& written, const std::optional<double>& asked,
                     double unit) {
  if (!asked) return true;
  return written && agree(*written, *asked * unit);
}

// Ties the summary to this point and grid, so that files left under the same title by a run with
// another seed, box or length do not count as this point's.
bool agreesWithPoint(const RunSummary& s, const std::string& title, const StatePoint& point,
                     const SweepGrid& grid) {
  const char* gas = gasFor(point.gas.c_str()).symbol;
  long long cap = pointSteps(grid, point);
  // With an error target a run may end early, so any count from 1 to the cap passes: with a cap of
  // 50000, 12000 steps agree only when a target was asked.
  bool stepsAgree = !grid.settings.untilError ? s.measuredSteps == cap
                                            : s.measuredSteps >= 1 && s.measuredSteps <= cap;
  // An equilibration until stationary takes at most its cap, ending at the end of a block.
  const int equilibration = grid.settings.equilibrate;
  bool equilibrationAgrees =
      !grid.settings.equilibrateAuto
          ? s.equilibrationSteps == equilibration
          : s.equilibrationSteps >= 1 && s.equilibrationSteps <= equilibration;
  // A point without a seed (0) must show seed 1. Since agreesWithAsked accepts whatever is written
  // for an unasked setting, an error target the grid never asked is refused by a condition of its
  // own.
  return s.title == title && s.gas == gas && s.boundary == grid.settings.boundary &&
         agree(s.temperatureAsked, strtod(point.temperature.c_str(), nullptr)) &&
         agree(s.density, strtod(point.density.c_str(), nullptr)) &&
         s.seed == static_cast<unsigned>(point.seed > 0 ? point.seed : 1) &&
         equilibrationAgrees &&
         agreesWithAsked(s.couplingTime, grid.settings.couplingTime, kPicosecond) &&
         agreesWithAsked(s.untilRelativeError, grid.settings.untilError, 1) &&
         (grid.settings.untilError || !s.untilRelativeError) &&
         agree(s.timeStep, timeStepSeconds(gas)) && stepsAgree;
}

// A value that is not finite gives an empty field instead of "nan" or "inf".
std::string fixed(const char* format, double value) {
  return std::isfinite(value) ? formatted(format, value) : "";
}

SummaryFields fieldsOf(const RunSummary& s, const StatePoint& point) {
  SummaryFields fields;
  fields.measuredSteps = std::to_string(s.measuredSteps);
  fields.Tstderr = fixed("%.5f", s.temperature.standardError);
  fields.Pstderr = fixed("%.5f", s.pressure.standardError);
  fields.Zstderr = fixed("%.5f", s.Z.standardError);
  fields.independentSamples = fixed("%.1f", s.Z.independentSamples);
  if (s.firstWallHitStep) fields.firstWallHitStep = std::to_string(*s.firstWallHitStep);
  // The virial lines are taken at the measured mean temperature, not the asked one, but at the
  // asked density.
  VirialLines lines =
      virialLinesAt(point.gas, s.temperature.mean, strtod(point.density.c_str(), nullptr));
  if (lines.b2) fields.zVirialB2 = formatted("%.5f", *lines.b2);
  if (lines.b3) fields.zVirialB3 = formatted("%.5f", *lines.b3);
  fields.warnings = std::to_string(s.warnings.size());
  return fields;
}

// The point's g(r) file is there, a regular file with the columns line of orvantis-md's.
bool rdfWritten(const std::string& title) {
  // The line feeds on both sides make the columns match only as a whole line, ended, and never as
  // the first of the file.
  std::string text;
  return readRegularFile(title + kRdfSuffix, text) &&
         text.find("\n" + std::string(kRdfColumns) + "\n") != std::string::npos;
}

}  // namespace

// On false, averages and fields are left as they were; without summaries fields is never set.
bool readCompleteGridPoint(const std::string& title, const StatePoint& point,
                           const SweepGrid& grid, AveragesRow& averages, SummaryFields& fields) {
  if (grid.settings.rdf && !rdfWritten(title)) return false;
  if (!writesSummaries(grid))
    return readCompletePoint(title, point, pointSteps(grid, point), grid.settings.boundary,
                             averages);
  std::optional<RunSummary> summary = readSummaryJson(title + kSummarySuffix);
  // agreesWithPoint must come first: it keeps measuredSteps within the int cap, so the cast is
  // exact. The measured count then sets the expected length: 12000 steps need a step log of 12002
  // lines.
  if (!summary || !agreesWithPoint(*summary, title, point, grid) ||
      !readCompletePoint(title, point, static_cast<int>(summary->measuredSteps),
                         grid.settings.boundary, averages))
    return false;
  fields = fieldsOf(*summary, point);
  return true;
}

}  // namespace orvantis::sweep
