// Run driver: the warnings and the means with their errors on standard error.
#include "run_report.h"

#include <cmath>
#include <cstdio>

#include "box.h"

using orvantis::files::SummaryStatistic;

namespace orvantis::run {

namespace {

// One line of the means: its name, the mean with its error, the unit, and a word on an error
// that is not sound or is missing.
void reportMean(const char* name, const SummaryStatistic& s, const char* unit) {
  const bool known = std::isfinite(s.standardError) && s.standardError > 0;
  const char* remark = !known          ? " (no standard error)"
                       : s.tooShort    ? " (rough: the run is too short for a sound error)"
                                       : "";
  fprintf(stderr, "orvantis-md:   %-10s %s%s%s\n", name,
          meanWithError(s.mean, s.standardError).c_str(), unit, remark);
}

}  // namespace

std::string meanWithError(double mean, double error) {
  char text[128];
  if (!(std::isfinite(error) && error > 0) || !std::isfinite(mean)) {
    snprintf(text, sizeof text, "%g", mean);
    return text;
  }
  // The place of the error's second significant digit: 10^place.
  const int place = int(std::floor(std::log10(error))) - 1;
  const double unit = std::pow(10.0, place);
  const int decimals = place < 0 ? -place : 0;
  snprintf(text, sizeof text, "%.*f +- %.*f", decimals, std::round(mean / unit) * unit, decimals,
           std::round(error / unit) * unit);
  return text;
}

void reportWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings)
    fprintf(stderr, "orvantis-md: warning: %s\n", warning.c_str());
}

void reportMeans(const RunStatistics& statistics) {
  const char* pressure = hasWalls() ? "P (walls)" : "P (virial)";
  fprintf(stderr, "orvantis-md: means of the %d measured steps, each +- its standard error:\n",
          countedSteps(statistics));
  reportMean("T", statistics.temperature, " K");
  reportMean(pressure, statistics.pressure, " Pa");
  reportMean("PV/nT", statistics.PVOverNT, " J/(mol K)");
  reportMean("Z", statistics.Z, "");
}

}  // namespace orvantis::run
