// Run driver: the averages of the measured run, their errors by block averaging, and the
// warnings that go with them.
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "blocking.h"
#include "box.h"
#include "gas.h"
#include "options.h"
#include "particles.h"
#include "time_step.h"

using orvantis::files::SummaryStatistic;

namespace orvantis::run {

namespace {

// The statistic of a mean whose one-step variance is variance: the blocking error of blocked
// and the further independent errors extra added in quadrature, all scaled by scale. A blocking
// error without a plateau may be some times too small; under a third of extra, even twice its
// size would raise the whole by a fifth at most, and the error still counts as sound.
SummaryStatistic statistic(double mean, double variance, const BlockingResult& blocked,
                           double extra, double scale) {
  const double error = std::hypot(blocked.standardError, extra);
  const double n = double(blocked.samples);
  const double independent = error > 0 ? variance / (error * error) : error == 0 ? n : error;
  const bool tooShort = blocked.tooShort && !(3 * blocked.standardError < extra);
  return {mean, error * scale, independent, 0.5 * n / independent, tooShort};
}

// The series P_i - (Pavg / Tavg) T_i of the delta method.
std::vector<double> ratioDeviations(const MeasuredAverages& run, const std::vector<double>& P,
                                    const std::vector<double>& T) {
  const double slope = run.Pavg / run.Tavg;
  std::vector<double> d(P.size());
  for (size_t i = 0; i < d.size(); i++) d[i] = P[i] - slope * T[i];
  return d;
}

// The standard deviation of the walled box's end term (G_end - G_start) / (3 V n dt) of the mean
// wall pressure (Pa), the two ends taken as independent, Var(G) as measuredStatistics says; 0
// without the series of G.
double endTermError(const RunSetup& setup, const MeasuredSeries& series) {
  const size_t n = series.moment.size();
  if (n < 2) return 0;
  double equilibrium = 0;
  for (double x : series.momentVariance) equilibrium += x;
  equilibrium /= double(n);
  const double varG = std::max(blockAverage(series.moment).variance, equilibrium);
  return std::sqrt(2 * varG) / (3 * setup.Vol * double(n) * setup.dt) * setup.answers.gas.PressFac;
}

// The mean number density of the walled box's interior over the measured steps (mol/m^3).
double interiorDensity(const RunSetup& setup, const MeasuredSeries& series) {
  const double edge = L - 2 * kInteriorDistance;  // of the interior (natural length)
  const double volume = edge * edge * edge * setup.answers.gas.VolFac;  // m^3
  const double atoms = double(series.interiorAtoms) / double(series.T.size());
  return (atoms / NA) / volume;
}

std::string formatted(const char* format, double x, double y = 0) {
  char text[64];
  snprintf(text, sizeof text, format, x, y);
  return text;
}

// The chance that a run with the measured share of steps with a wall hit starts with as many
// steps without one as this run did.
double chanceOfLeadingStepsWithoutHit(const RunStatistics& s) {
  const long long before = *s.firstWallHit;
  const double share = double(s.wallHitSteps) / double(s.steps - before);
  return std::pow(1 - share, double(before));
}

// The advice to a run whose atoms had not reached the walls: to equilibrate, or to equilibrate
// longer when it did.
std::string equilibrationAdvice(const RunSetup& setup) {
  return setup.settings.equilibrate > 0 ? "equilibrate longer (--equilibrate)"
                             : "equilibrate first (--equilibrate)";
}

std::string wallHitWarning(const RunSetup& setup, const RunStatistics& s) {
  if (!s.firstWallHit)
    return "No atom hit a wall in the " + std::to_string(countedSteps(s)) +
           " measured steps, so the pressure, PV/nT and Z are 0 and tell nothing about the gas: " +
           equilibrationAdvice(setup) + " or measure longer (--steps).";
  if (*s.firstWallHit == 0 || chanceOfLeadingStepsWithoutHit(s) >= 0.01) return "";
  return "The first " + std::to_string(*s.firstWallHit) + " of the " +
         std::to_string(countedSteps(s)) +
         " measured steps had no wall hit, more than the run's own rate of wall hits explains: "
         "the atoms had not yet reached the walls, and those zero pressures pull the mean "
         "pressure, PV/nT and Z down; " +
         equilibrationAdvice(setup) + ".";
}

// The time step is beyond what the integrator holds at the higher of the asked and the measured
// mean temperature.
std::string timeStepWarning(const RunSetup& setup, const RunStatistics& s) {
  const double T = std::max(setup.answers.temperature, s.temperature.mean);
  const double kT = T / setup.answers.gas.TempFac;
  if (!(stepMeasure(setup.dt, kT) > kHeldStepMeasure)) return "";
  const double held =
      heldTimeStep(setup.answers.gas, T) * orvantis::settings::kFemtosecondsPerSecond;
  const double place = std::pow(10.0, std::floor(std::log10(held)) - 1);
  return "The time step of " + formatted("%g", setup.timeStep * orvantis::settings::kFemtosecondsPerSecond) + " fs is " +
         formatted("%.3g", setup.dt) + " in the gas's natural time, beyond what the integrator "
         "holds at kT/epsilon = " + formatted("%.3g", kT) +
         ": the energy the run should keep wanders and the run may diverge, so its averages are "
         "not those of the gas; take --time-step " + formatted("%g", std::floor(held / place) * place) +
         " or less.";
}

// The quantities whose error is not sound, as a list for a sentence; empty when every error is.
std::string tooShortList(const RunStatistics& s) {
  std::vector<const char*> names;
  if (s.temperature.tooShort) names.push_back("the temperature");
  if (s.pressure.tooShort) names.push_back("the pressure");
  if (s.PVOverNT.tooShort) names.push_back("PV/nT");
  if (s.Z.tooShort) names.push_back("Z");
  std::string list;
  for (size_t k = 0; k < names.size(); k++)
    list += (k == 0 ? "" : k + 1 < names.size() ? ", " : " and ") + std::string(names[k]);
  return list;
}

// The measured series that drift, each with its rise and its significance, as a sentence; ""
// when none does.
std::string driftWarning(const RunStatistics& s) {
  struct Named {
    const char* name;
    const DriftResult& drift;
    const char* unit;
  };
  std::string list;
  for (const Named& x : {Named{"temperature", s.temperatureDrift, " K"},
                         Named{"pressure", s.pressureDrift, " Pa"},
                         Named{"potential energy", s.energyDrift, " epsilon"}}) {
    if (!x.drift.drifts) continue;
    list += std::string(list.empty() ? "" : "; ") + "the " + x.name + " by " +
            formatted("%+.4g", x.drift.rise) + x.unit + " (" +
            formatted("%.1f", x.drift.rise / x.drift.riseError) + " standard errors)";
  }
  if (list.empty()) return "";
  return "A measured series drifts over the " + std::to_string(s.steps) +
         " measured steps (the rise of its fitted line): " + list +
         ". The state was still changing, so its means are not those of one state in "
         "equilibrium: equilibrate longer (--equilibrate auto).";
}

// The error target was not met within the steps --steps allows.
std::string untilErrorWarning(const RunStatistics& s, double target) {
  const double relative = s.Z.standardError / std::fabs(s.Z.mean);
  std::string reached = s.Z.tooShort || !std::isfinite(relative)
                            ? "is not known soundly"
                            : "is " + formatted("%.3g", relative);
  return "The relative standard error of Z " + reached + " after the " +
         std::to_string(countedSteps(s)) + " measured steps that --steps allows, short of the asked " +
         formatted("%g", target) + ": raise --steps.";
}

}  // namespace

MeasuredAverages averagesOf(const RunSetup& setup, RunSums sums, int steps) {
  MeasuredAverages run;
  run.Pavg = sums.Pavg / steps;
  run.Tavg = sums.Tavg / steps;
  run.V = setup.Vol * setup.answers.gas.VolFac;
  run.Z = (run.Pavg * run.V) / (N * kBSI * run.Tavg);
  run.gc = (NA * run.Pavg * run.V) / (N * run.Tavg);
  run.totalTime = steps * setup.dt * setup.answers.gas.timefac;
  return run;
}

RunStatistics measuredStatistics(const RunSetup& setup, RunSums sums,
                                 const MeasuredSeries& series) {
  RunStatistics s;
  s.steps = int(series.T.size());
  const MeasuredAverages run = averagesOf(setup, sums, s.steps);
  // The smooth series the pressure's error is read from, and the end term that goes with it.
  const bool virial = !series.virial.empty();
  const std::vector<double>& smoothP = virial ? series.virial : series.P;
  const double endTerm = virial ? endTermError(setup, series) : 0;
  const EnergySetting& e = series.setting;
  const double dE = e.set ? e.energyError : 0;
  const double slope = run.Pavg / run.Tavg;
  const BlockingResult T = blockAverage(series.T), P = blockAverage(series.P);
  s.temperature = statistic(run.Tavg, T.variance, T, e.dTdE * dE, 1);
  s.pressure = statistic(run.Pavg, P.variance, blockAverage(smoothP),
                         std::hypot(endTerm, e.dPdE * dE), 1);
  const double dVariance = blockAverage(ratioDeviations(run, series.P, series.T)).variance;
  const BlockingResult d = blockAverage(ratioDeviations(run, smoothP, series.T));
  const double dExtra = std::hypot(endTerm, (e.dPdE - slope * e.dTdE) * dE);
  s.Z = statistic(run.Z, dVariance, d, dExtra, run.V / (N * kBSI * run.Tavg));
  s.PVOverNT = statistic(run.gc, dVariance, d, dExtra, (NA * run.V) / (N * run.Tavg));
  s.temperatureDrift = driftOf(series.T);
  s.pressureDrift = driftOf(series.P);
  s.energyDrift = driftOf(series.U);
  s.stationary = series.stationary;
  s.longestStayBeyondWall = series.longestStayBeyondWall;
  s.wallHitSteps = 0;
  if (!hasWalls()) return s;
  s.interiorDensity = interiorDensity(setup, series);
  for (int i = 0; i < s.steps; i++) {
    if (!(series.P[i] > 0)) continue;
    if (!s.firstWallHit) s.firstWallHit = i;
    s.wallHitSteps++;
  }
  return s;
}

bool errorTargetMet(const SummaryStatistic& Z, double target) {
  return !Z.tooShort && std::fabs(Z.mean) > 0 && Z.standardError <= target * std::fabs(Z.mean);
}

int interiorAtoms() {
  const double low = kInteriorDistance, high = L - kInteriorDistance;
  int atoms = 0;
  for (int i = 0; i < N; i++) {
    bool inside = true;
    for (int k = 0; k < 3; k++) inside = inside && r[i][k] > low && r[i][k] < high;
    atoms += inside;
  }
  return atoms;
}

int countedSteps(const RunStatistics& statistics) { return statistics.steps - 1; }

std::vector<std::string> averageWarnings(const RunSetup& setup, const RunStatistics& s) {
  std::vector<std::string> warnings;
  std::string step = timeStepWarning(setup, s);
  if (!step.empty()) warnings.push_back(step);
  if (!hasWalls()) return warnings;
  std::string wall = wallHitWarning(setup, s);
  if (!wall.empty()) warnings.push_back(wall);
  if (s.longestStayBeyondWall > kStayBeyondWall)
    warnings.push_back(
        "An atom stayed beyond a wall for " + std::to_string(s.longestStayBeyondWall) +
        " measured steps in a row, outside the volume that the density, PV/nT and Z rest on; "
        "a run with another seed (--seed) is one without it.");
  return warnings;
}

std::vector<std::string> runWarnings(const RunSetup& setup, const RunStatistics& s) {
  std::vector<std::string> warnings = averageWarnings(setup, s);
  if (setup.settings.equilibrateAuto && !s.stationary)
    warnings.push_back("The equilibration was not yet stationary after the " +
                       std::to_string(setup.settings.equilibrate) +
                       " steps --equilibrate auto takes at most: the temperature, the potential "
                       "energy or the pressure still drifted, or the energy the measured run "
                       "starts at was not yet known well enough.");
  std::string drift = driftWarning(s);
  if (!drift.empty()) warnings.push_back(drift);
  std::string tooShort = tooShortList(s);
  // A run with an error target that ends short of it is told to raise the cap below.
  const char* longer = setup.settings.untilError
                           ? "raise --steps, the cap of --until-error"
                           : "measure longer (--steps), or let --until-error choose the length";
  if (!tooShort.empty())
    warnings.push_back("The measured run of " + std::to_string(countedSteps(s)) +
                       " steps is too short for a sound standard error of " + tooShort +
                       ": the blocking analysis finds no plateau of at least " +
                       std::to_string(kMinBlocks) + " blocks longer than the correlation; " +
                       longer + ".");
  if (setup.settings.untilError && !errorTargetMet(s.Z, *setup.settings.untilError))
    warnings.push_back(untilErrorWarning(s, *setup.settings.untilError));
  return warnings;
}

}  // namespace orvantis::run
