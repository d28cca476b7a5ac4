// Run driver: the averages of the measured run and their statistics: the means the averages file
// gives, their standard errors by block averaging, the first wall hit, the density of the walled
// box's interior, and the warnings a reader of them must know.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drift.h"
#include "energy_setting.h"
#include "run_setup.h"
#include "summary_json.h"

namespace orvantis::run {

// Sums over all step rows of the measured run, which the summary divides into averages.
struct RunSums {
  double Tavg;  // sum of the per-step temperatures (K)
  double Pavg;  // sum of the per-step pressures (Pa): wall or virial pressures
};

// The per-step values of the measured run, in step order.
struct MeasuredSeries {
  std::vector<double> T;  // temperature after each step (K)
  std::vector<double> P;  // pressure of each step (Pa): wall or virial pressure
  // The most measured steps in a row at whose end one atom stood beyond a wall. The walls turn
  // an atom that crosses them moving outward back at the end of that step, and leave it alone
  // while it comes back; one that stays out is outside the volume the density and Z rest on.
  int longestStayBeyondWall = 0;
  // The sum over the measured steps of the atoms farther than kInteriorDistance from every wall
  // (interiorAtoms) after the step; 0 in the periodic box.
  long long interiorAtoms = 0;
  // In a run with a summary, the potential energy after each step, each pair once (natural
  // energy); empty otherwise.
  std::vector<double> U;
  // In the walled box of a run with a summary, after each step: the virial pressure
  // (2 K + W) / (3 V) (Pa), the moment G of wall_virial.h (natural action) and its equilibrium
  // estimate of Var(G) (natural action squared); empty otherwise.
  std::vector<double> virial, moment, momentVariance;
  EnergySetting setting;  // of the energy the run started at; not set without equilibration
  bool stationary = false;  // --equilibrate auto ended the equilibration once stationary
};

// The distance from the walls, in natural lengths (sigma), beyond which an atom is counted in
// the interior of the walled box. There the atoms beyond a wall that an atom misses were at least
// 3 sigma away, where the pair attraction is 0.5 % of its deepest (u(3 sigma) = -0.0055 epsilon):
// the layer next to the walls, thinner for want of that attraction, is left out, and the
// interior's density is that of the gas the walls hold.
constexpr double kInteriorDistance = 3;

// The atoms of the particle state whose every coordinate lies farther than kInteriorDistance
// from both walls: kInteriorDistance < r < L - kInteriorDistance.
int interiorAtoms();

// An atom beyond a wall for more steps in a row than this is caught there, and the warnings say
// so: at 40 mol/m^3, where a step has a wall hit about once in eight, ten such steps weigh as
// much as the hits of some eighty steps.
constexpr int kStayBeyondWall = 10;

// The averages of the measured run and what follows from them.
struct MeasuredAverages {
  double totalTime;  // simulated time after the last step (s)
  double Tavg;       // average temperature (K)
  double Pavg;       // average pressure (Pa): wall or virial pressure
  double gc;         // PV/nT (J/(mol K))
  double Z;          // compressibility factor PV/(N kBSI T)
  double V;          // box volume (m^3)
};

// The averages of the per-step values over the steps step rows of the measured run.
MeasuredAverages averagesOf(const RunSetup& setup, RunSums sums, int steps);

// The statistics of the measured run. Each mean is the average of the averages file, bit for
// bit. The errors come from the blocking analysis of blocking.h: of the per-step temperatures
// and pressures for those two, and by the delta method for the ratios of means Z and PV/nT.
// To first order, an error dP in Pavg and dT in Tavg move Z = (V / (N kBSI)) Pavg / Tavg by
// (V / (N kBSI Tavg)) (dP - (Pavg / Tavg) dT), the error of the mean of the per-step series
// d_i = P_i - (Pavg / Tavg) T_i times V / (N kBSI Tavg); PV/nT the same with NA V / (N Tavg).
// In the walled box the wall pressure's spike train is replaced, for its error, by the smooth
// virial series it is tied to (wall_virial.h): the blocking error of (2 K + W) / (3 V), and the
// bounded end term, whose variance is 2 Var(G) / (3 V n dt)^2 for ends a correlation time of G
// or more apart: Var(G) the larger of the variance of the series of G and the mean of its
// per-step equilibrium estimate (the one sees the collective motion, the other does not rest on
// a few slow values). After an equilibration each
// error gains the term of the energy the run was set to (energy_setting.h). The independent
// samples are the variance of one step of the reported series over the squared error, and the
// correlation time follows from them; too_short is that of the blocked series, unless its error
// is under a third of the further terms'.
struct RunStatistics {
  int steps;  // measured steps the statistics rest on
  files::SummaryStatistic temperature, pressure, PVOverNT, Z;  // K, Pa, J/(mol K), 1
  // The first measured step, counted from 0 as the step log's rows are, whose wall pressure is
  // above 0; none when no step had a wall hit, and in the periodic box, which has no walls.
  std::optional<long long> firstWallHit;
  int wallHitSteps;  // measured steps whose wall pressure is above 0; 0 in the periodic box
  int longestStayBeyondWall;  // as in MeasuredSeries
  // The mean number density of the interior of the walled box, kInteriorDistance and more from
  // every wall, over the measured steps (mol/m^3); none in the periodic box, which has no walls.
  std::optional<double> interiorDensity;
  // The drift (drift.h) of the per-step temperature, pressure and potential energy (this one
  // only in a run with a summary, which keeps its series).
  DriftResult temperatureDrift, pressureDrift, energyDrift;
  bool stationary;  // as in MeasuredSeries
};

// Before: series holds the steps of the measured run and sums their sums.
RunStatistics measuredStatistics(const RunSetup& setup, RunSums sums,
                                 const MeasuredSeries& series);

// True when the standard error of Z is sound and at most the target relative error.
bool errorTargetMet(const files::SummaryStatistic& Z, double target);

// The measured steps of the statistics as --steps counts them, and as every count of steps that
// a warning, the summary or the sweep's table gives: one fewer than the steps taken, the rows
// of the step log that the statistics rest on.
int countedSteps(const RunStatistics& statistics);

// The warnings about the averages themselves, each a plain sentence, which every run gives, with
// or without a summary: in either box, the time step is beyond what the integrator holds at the
// higher of the asked and the measured mean temperature (time_step.h); in the walled box, the
// measured run has no wall hit at all, or more
// steps without one before its first than its rate of wall hits explains (a chance below 1 %),
// or an atom stayed beyond a wall for more than kStayBeyondWall steps in a row.
std::vector<std::string> averageWarnings(const RunSetup& setup, const RunStatistics& statistics);

// The warnings of a run that reports its errors (it writes a summary): those of averageWarnings,
// then, in either box, --equilibrate auto reached its cap before the equilibration was
// stationary, a measured series drifts, an error rests on too few blocks to be sound, or the
// error target of setup was not met within the cap of steps.
std::vector<std::string> runWarnings(const RunSetup& setup, const RunStatistics& statistics);

}  // namespace orvantis::run
