// The statistics of the measured run on series made up for them: the means are the averages of
// the averages file, the errors of Z and PV/nT follow the correlation of the pressure with the
// temperature (the delta method), the first wall hit and the warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "box.h"
#include "gas.h"
#include "particles.h"
#include "run_files.h"
#include "run_setup.h"
#include "statistics.h"
#include "time_step.h"

using orvantis::run::Answers;
using orvantis::run::averageWarnings;
using orvantis::run::errorTargetMet;
using orvantis::run::heldTimeStep;
using orvantis::run::interiorAtoms;
using orvantis::run::kHeldStepMeasure;
using orvantis::run::kInteriorDistance;
using orvantis::run::MeasuredAverages;
using orvantis::run::MeasuredSeries;
using orvantis::run::RunSetup;
using orvantis::run::RunStatistics;
using orvantis::run::RunSums;
using orvantis::run::runWarnings;
using orvantis::run::stepMeasure;
using orvantis::settings::boundaryName;

namespace {

// Argon at 40 mol/m^3, as setupRun leaves the parts of the set-up the statistics read.
RunSetup argonAt40(double untilError = 0) {
  RunSetup setup{};
  N = kParticles;
  setup.answers.gas = gasFor("Ar");
  setup.Vol = boxVolume(setup.answers.gas, 40);
  if (untilError > 0) setup.settings.untilError = untilError;
  return setup;
}

RunSums sumsOf(const MeasuredSeries& series) {
  RunSums sums = {0, 0};
  for (size_t i = 0; i < series.T.size(); i++) {
    sums.Tavg = sums.Tavg + series.T[i];
    sums.Pavg = sums.Pavg + series.P[i];
  }
  return sums;
}

// n steps of independent Gaussian temperatures (300 +- 3 K); pressure(T, step) gives each
// step's pressure.
template <class Pressure>
MeasuredSeries series(int n, Pressure pressure, unsigned seed = 5) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  MeasuredSeries s;
  for (int i = 0; i < n; i++) {
    s.T.push_back(300 + 3 * normal(rng));
    s.P.push_back(pressure(s.T.back(), normal(rng)));
  }
  return s;
}

RunStatistics statisticsOf(const RunSetup& setup, const MeasuredSeries& s) {
  return measuredStatistics(setup, sumsOf(s), s);
}

TEST(Statistics, MeansAreTheAveragesOfTheAveragesFileBitForBit) {
  const RunSetup setup = argonAt40();
  MeasuredSeries s = series(3001, [](double, double x) { return 1e5 + 2e4 * x; });
  const RunStatistics got = statisticsOf(setup, s);
  const MeasuredAverages run = averagesOf(setup, sumsOf(s), 3001);
  EXPECT_EQ(got.steps, 3001);
  EXPECT_EQ(got.temperature.mean, run.Tavg);
  EXPECT_EQ(got.pressure.mean, run.Pavg);
  EXPECT_EQ(got.Z.mean, run.Z);
  EXPECT_EQ(got.PVOverNT.mean, run.gc);
  EXPECT_EQ(run.Tavg, sumsOf(s).Tavg / 3001);
  EXPECT_NEAR(run.Z, 1e5 * run.V / (kParticles * kBSI * 300), 0.01);
}

// A pressure that follows the temperature (an ideal gas whose temperature fluctuates) has one
// Z at every step: its error is nothing, although the pressure's is not. Errors of the two
// means taken as independent would give Z an error as large as the temperature's relative one.
TEST(Statistics, ZOfAPressureProportionalToTheTemperatureHasNoError) {
  MeasuredSeries s = series(4096, [](double T, double) { return 350 * T; });
  const RunStatistics got = statisticsOf(argonAt40(), s);
  EXPECT_GT(got.pressure.standardError / got.pressure.mean, 1e-4);
  EXPECT_LT(got.Z.standardError, 1e-12 * got.Z.mean);
  EXPECT_LT(got.PVOverNT.standardError, 1e-12 * got.PVOverNT.mean);
}

// At one temperature, Z is the pressure scaled: its relative error is the pressure's, and the
// independent samples are the pressure's too.
TEST(Statistics, ZAtAConstantTemperatureHasThePressuresRelativeError) {
  MeasuredSeries s = series(4096, [](double, double x) { return 1e5 + 3e4 * x; });
  for (double& T : s.T) T = 300;
  const RunStatistics got = statisticsOf(argonAt40(), s);
  const double relative = got.pressure.standardError / got.pressure.mean;
  EXPECT_NEAR(got.Z.standardError / got.Z.mean, relative, 1e-9 * relative);
  EXPECT_NEAR(got.PVOverNT.standardError / got.PVOverNT.mean, relative, 1e-9 * relative);
  EXPECT_NEAR(got.Z.independentSamples, got.pressure.independentSamples,
              1e-6 * got.pressure.independentSamples);
  // Independent values: the error is the one of the mean of independent values, 3e4 / 64.
  EXPECT_NEAR(got.pressure.standardError, 3e4 / 64, 0.2 * 3e4 / 64);
  EXPECT_FALSE(got.Z.tooShort);
}

// Pressure and temperature independent: the delta method adds their relative variances.
TEST(Statistics, ZOfIndependentPressureAndTemperatureAddsTheirRelativeVariances) {
  MeasuredSeries s = series(16384, [](double, double x) { return 1e5 + 1e3 * x; });
  const RunStatistics got = statisticsOf(argonAt40(), s);
  double relT = got.temperature.standardError / got.temperature.mean;
  double relP = got.pressure.standardError / got.pressure.mean;
  double expected = std::sqrt(relT * relT + relP * relP);
  EXPECT_NEAR(got.Z.standardError / got.Z.mean, expected, 0.15 * expected);
}

// --- First wall hit and warnings ----------------------------------------------------------------

struct HitCase {
  const char* name;
  int before;        // steps without a hit at the start
  int every;         // after them, a hit every this many steps; 0: none
  int steps;
  int firstHit;      // expected; -1: none
  const char* says;  // start of the wall-hit warning; "": none
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class WallHits : public testing::TestWithParam<HitCase> {};

TEST_P(WallHits, FirstHitAndItsWarning) {
  const HitCase& c = GetParam();
  MeasuredSeries s;
  for (int i = 0; i < c.steps; i++) {
    bool hit = c.every > 0 && i >= c.before && (i - c.before) % c.every == 0;
    s.T.push_back(300);
    s.P.push_back(hit ? 4e6 : 0);
  }
  const RunStatistics got = statisticsOf(argonAt40(), s);
  if (c.firstHit < 0) {
    EXPECT_FALSE(got.firstWallHit.has_value());
  } else {
    ASSERT_TRUE(got.firstWallHit.has_value());
    EXPECT_EQ(*got.firstWallHit, c.firstHit);
  }
  std::string found;
  for (const std::string& w : runWarnings(argonAt40(), got))
    if (w.find("wall") != std::string::npos) found = w;
  if (*c.says == '\0')
    EXPECT_EQ(found, "");
  else
    EXPECT_EQ(found.rfind(c.says, 0), 0u) << found;
}

INSTANTIATE_TEST_SUITE_P(
    Series, WallHits,
    testing::Values(
        HitCase{"NoHitAtAll", 0, 0, 201, -1, "No atom hit a wall in the 200 measured steps"},
        HitCase{"HitsFromTheFirstStep", 0, 1, 201, 0, ""},
        // A dilute gas hits a wall every tenth step: 5 steps without one at the start are
        // nothing unusual (0.9^5 = 0.59), 60 are (0.9^60 = 0.002).
        HitCase{"FewStepsBeforeTheFirstOfRareHits", 5, 10, 2001, 5, ""},
        HitCase{"ManyStepsBeforeTheFirstOfRareHits", 60, 10, 2001, 60,
                "The first 60 of the 2000 measured steps had no wall hit"},
        HitCase{"OneStepBeforeHitsAtEveryStep", 1, 1, 201, 1,
                "The first 1 of the 200 measured steps had no wall hit"}),
    [](const testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// An atom that crossed a wall is turned back; one that stays beyond it for more than ten steps
// in a row is named.
TEST(Warnings, AtomCaughtBeyondAWallIsNamed) {
  MeasuredSeries s = series(4096, [](double, double x) { return 1e5 + 3e4 * x; });
  auto caught = [&](int steps) {
    s.longestStayBeyondWall = steps;
    for (const std::string& w : runWarnings(argonAt40(), statisticsOf(argonAt40(), s)))
      if (w.rfind("An atom stayed beyond a wall for " + std::to_string(steps) + " measured steps",
                  0) == 0)
        return true;
    return false;
  };
  EXPECT_FALSE(caught(1));
  EXPECT_FALSE(caught(10));
  EXPECT_TRUE(caught(11));
  EXPECT_TRUE(caught(4096));
}

TEST(Warnings, ShortRunNamesEveryErrorThatIsNotSound) {
  MeasuredSeries s = series(10, [](double, double x) { return 1e5 + 1e4 * x; });
  std::vector<std::string> warnings = runWarnings(argonAt40(), statisticsOf(argonAt40(), s));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("The measured run of 9 steps is too short for a sound standard "
                              "error of the temperature, the pressure, PV/nT and Z: ",
                              0),
            0u)
      << warnings[0];
}

TEST(Warnings, ErrorTargetMissedWithinTheCapIsNamed) {
  MeasuredSeries s = series(4096, [](double, double x) { return 1e5 + 3e4 * x; });
  const RunStatistics got = statisticsOf(argonAt40(), s);
  const double relative = got.Z.standardError / got.Z.mean;  // about 0.5 %
  EXPECT_TRUE(errorTargetMet(got.Z, 2 * relative));
  EXPECT_FALSE(errorTargetMet(got.Z, relative / 2));
  EXPECT_TRUE(runWarnings(argonAt40(2 * relative), got).empty());
  std::vector<std::string> warnings = runWarnings(argonAt40(relative / 2), got);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("The relative standard error of Z is 0.00", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("after the 4095 measured steps that --steps allows"),
            std::string::npos)
      << warnings[0];
}

// The periodic box has no walls: its pressure, above 0 at every step or not, says nothing of
// wall hits, and no atom is caught beyond a wall, where the walled box warns of both.
TEST(Warnings, PeriodicBoxHasNoWallsToWarnAbout) {
  MeasuredSeries s;
  for (int i = 0; i < 2001; i++) {
    s.T.push_back(300);
    s.P.push_back(i < 60 || i % 10 != 0 ? 0 : 4e6);
  }
  s.longestStayBeyondWall = 11;
  const RunSetup setup = argonAt40();
  for (Boundary box : {Boundary::Walls, Boundary::Periodic}) {
    boundary = box;
    const bool walls = box == Boundary::Walls;
    const RunStatistics got = statisticsOf(setup, s);
    EXPECT_EQ(got.firstWallHit.has_value(), walls);
    EXPECT_EQ(got.interiorDensity.has_value(), walls);
    int wallWarnings = 0;
    for (const std::string& w : runWarnings(setup, got))
      wallWarnings += w.find("wall") != std::string::npos;
    EXPECT_EQ(wallWarnings, walls ? 2 : 0) << boundaryName(box);
  }
}

// --- The interior of the walled box -----------------------------------------------------------

// An atom counts in the interior only when each coordinate lies farther than 3 sigma from both
// walls; at exactly 3 sigma it is in the wall layer.
TEST(Interior, CountsTheAtomsFartherThanTheDistanceFromEveryWall) {
  L = 20;
  const double low = kInteriorDistance, high = L - kInteriorDistance;
  const double atoms[][3] = {
      {10, 10, 10},                          // in
      {std::nextafter(low, 10.0), 10, 10},   // in
      {10, std::nextafter(high, 10.0), 10},  // in
      {low, 10, 10},                         // on the interior's face: out
      {10, 10, high},                        // out
      {10, 1, 10},                           // in the wall layer
      {10, 10, -0.5},                        // beyond a wall
      {19.5, 0.5, 2.9},                      // in a corner
  };
  N = 8;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) r[i][k] = atoms[i][k];
  EXPECT_EQ(interiorAtoms(), 3);
}

// The density is the mean count over the measured steps in the interior's cube of edge
// L - 6 sigma, in mol/m^3.
TEST(Interior, DensityIsTheMeanCountInTheInteriorsVolume) {
  const RunSetup setup = argonAt40();
  L = std::cbrt(setup.Vol);
  MeasuredSeries s = series(4, [](double, double) { return 0.0; });
  s.interiorAtoms = 2000 + 2002 + 2004 + 2006;
  const double edge = (L - 6) * std::cbrt(setup.answers.gas.VolFac);  // m
  const RunStatistics got = statisticsOf(setup, s);
  ASSERT_TRUE(got.interiorDensity.has_value());
  EXPECT_NEAR(*got.interiorDensity, 2003 / NA / (edge * edge * edge), 1e-12 * *got.interiorDensity);
}

// Z = 0 (no wall hit) has a zero error but no relative one: no target is met by it.
TEST(Warnings, NoTargetIsMetWithoutAPressure) {
  MeasuredSeries s = series(4096, [](double, double) { return 0.0; });
  EXPECT_FALSE(errorTargetMet(statisticsOf(argonAt40(), s).Z, 0.5));
}

// --- The time step ---------------------------------------------------------------------------

struct StepCase {
  const char* gas;
  double T;          // K, asked and measured
  double fs;         // the time step; 0: the gas's
  const char* says;  // start of the time-step warning; "": none
};

// The gas table's steps at 5000 K: argon's (0.0024 in its natural time, kT/eps 35) is held;
// krypton's and xenon's, 0.0062 and 0.0055 at kT/eps 25 and 18, are not, and the warning names
// a step that is; a smaller --time-step is held again. At 300 K every gas's step is held.
TEST(Warnings, TimeStepBeyondWhatTheIntegratorHoldsIsNamed) {
  const StepCase cases[] = {
      {"Ar", 5000, 0, ""},
      {"Kr", 5000, 0, "The time step of 5 fs is 0.00621 in the gas's natural time, beyond what the "
                      "integrator holds at kT/epsilon = 25.1: "},
      {"Xe", 5000, 0, "The time step of 5 fs is 0.00554 in the gas's natural time, beyond what the "
                      "integrator holds at kT/epsilon = 17.8: "},
      {"Kr", 5000, 2.4, ""},
      {"Kr", 300, 0, ""},
      {"Ar", 300, 20, ""},
      {"Ar", 300, 40, "The time step of 40 fs is 0.0191 in the gas's natural time"},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.gas) + " at " + std::to_string(c.T) + " K");
    Answers answers{};
    strcpy(answers.prefix, "t");
    answers.gas = gasFor(c.gas);
    answers.temperature = c.T;
    answers.rho = 10000;
    orvantis::settings::RunSettings settings;
    if (c.fs > 0) settings.timeStep = c.fs;
    const RunSetup setup = setupRun(answers, settings);
    MeasuredSeries s = series(2001, [](double, double x) { return 1e7 + 1e6 * x; });
    for (double& T : s.T) T = c.T;
    std::string found;
    for (const std::string& w : averageWarnings(setup, statisticsOf(setup, s)))
      if (w.rfind("The time step", 0) == 0) found = w;
    if (*c.says == '\0') {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_EQ(found.rfind(c.says, 0), 0u) << found;
      // The step the warning advises is held at that temperature.
      const size_t at = found.find("take --time-step ");
      ASSERT_NE(at, std::string::npos) << found;
      const double advised = atof(found.c_str() + at + 17);
      const Gas& gas = setup.answers.gas;
      EXPECT_LE(stepMeasure(advised * 1e-15 / gas.timefac, c.T / gas.TempFac), kHeldStepMeasure);
      EXPECT_GT(advised, 0.9 * heldTimeStep(setup.answers.gas, c.T) / 1e-15);
    }
  }
}

}  // namespace
