// Unit tests of the sweep: the summary of a point checked against the point, and the fields of its
// row it gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "point_files.h"
#include "point_process.h"
#include "point_summary.h"
#include "run_files.h"
#include "summary_json.h"
#include "sweep_test_support.h"
#include "sweep_text.h"
#include "virial_lines.h"

using orvantis::files::kSummarySuffix;
using orvantis::files::RunSummary;
using orvantis::files::writeSummaryJson;
using orvantis::sweep::AveragesRow;
using orvantis::sweep::formatted;
using orvantis::sweep::gridPoints;
using orvantis::sweep::pointOutcome;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::readCompleteGridPoint;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SummaryFields;
using orvantis::sweep::SweepGrid;
using orvantis::sweep::VirialLines;
using orvantis::sweep::virialLinesAt;

namespace {

using namespace sweep_tests;

// A complete point of a sweep whose points write summaries: its files and its summary, with
// made-up but well-formed numbers.
class SummarisedPoint : public SweepFiles {
 protected:
  // The base goes first because the title is built from its directory. The grid and the summary
  // must agree here, as each test starts from a complete point: index 1 of two replicas is seed 2,
  // and the coupling time 0.5 of the grid is 0.5e-12 in the summary. The measured mean of 310
  // differs from the asked 300 so that a test can tell which of them is used.
  void SetUp() override {
    SweepFiles::SetUp();
    grid = argonAt300({"2000"}, 10);
    grid.settings.equilibrate = 300;
    grid.settings.couplingTime = 0.5;
    grid.replicas = 2;
    point = gridPoints(grid)[1];
    title = (dir / "Ar_300K_2000_s2").string();
    summary.version = "1.2.0";
    summary.title = title;
    summary.gas = "Ar";
    summary.temperatureAsked = 300;
    summary.density = 2000;
    summary.seed = 2;
    summary.timeStep = 5e-15;
    summary.equilibrationSteps = 300;
    summary.couplingTime = 0.5e-12;
    summary.measuredSteps = 10;
    summary.boxVolume = 1.79e-24;
    summary.firstWallHitStep = 3;
    summary.temperature = {310, 0.214159, 40.5, 1.2, false};
    summary.pressure = {5.1e6, 31234.5678901, 20.25, 2.5, false};
    summary.Z = {0.95, 0.0061, 20.25, 2.5, false};
  }
  // Writes the point's files of measured steps and the summary.
  void writePoint(int measured) {
    // The step count of the files comes from the argument and that of the summary from its own
    // field, so a test can make them differ on purpose.
    PointFiles files = completeFiles(measured, 2000);
    write("Ar_300K_2000_s2_traj.xyz", files.traj);
    write("Ar_300K_2000_s2_output.txt", files.log);
    write("Ar_300K_2000_s2_average.txt", files.averages);
    // An empty string means the summary was written. A failed ASSERT leaves this helper but not
    // the test that called it.
    ASSERT_EQ(writeSummaryJson(title + kSummarySuffix, summary), "");
  }
  // Reads the files anew at each call, so a test may change the disk, the grid or the summary file
  // between calls. The fields are to be read after it has returned true; the averages are dropped.
  bool complete() {
    AveragesRow averages;
    return readCompleteGridPoint(title, point, grid, averages, fields);
  }
  SweepGrid grid;
  StatePoint point;
  std::string title;
  RunSummary summary;
  SummaryFields fields;
};

TEST_F(SummarisedPoint, GivesItsFieldsFromItsSummary) {
  writePoint(10);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.measuredSteps, "10");
  // 0.214159 rounded to five decimals, as are the errors of P and Z below.
  EXPECT_EQ(fields.Tstderr, "0.21416");
  EXPECT_EQ(fields.Pstderr, "31234.56789");
  EXPECT_EQ(fields.Zstderr, "0.00610");
  // 20.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 20.2 and not
  // 20.3.
  EXPECT_EQ(fields.independentSamples, "20.2");
  EXPECT_EQ(fields.firstWallHitStep, "3");
  VirialLines lines = virialLinesAt("Ar", 310, 2000);  // at the measured mean temperature
  // Both lines are optional and are dereferenced below, so the test must stop here if one is
  // absent.
  ASSERT_TRUE(lines.b2 && lines.b3);
  EXPECT_EQ(fields.zVirialB2, formatted("%.5f", *lines.b2));
  EXPECT_EQ(fields.zVirialB3, formatted("%.5f", *lines.b3));
  // Guards the two checks above: if 300 K and 310 K gave the same five decimals, they could not
  // show which temperature was used.
  EXPECT_NE(fields.zVirialB2, formatted("%.5f", *virialLinesAt("Ar", 300, 2000).b2))
      << "the asked temperature would give another line";
}

// A value that is absent or not finite empties the fields that depend on it and leaves the point
// complete. The missing mean temperature takes both virial lines with it, but not the error of T,
// which is a number of its own.
TEST_F(SummarisedPoint, LeavesEmptyWhatItsSummaryDoesNotGive) {
  summary.firstWallHitStep.reset();
  summary.pressure.standardError = std::numeric_limits<double>::quiet_NaN();
  summary.Z.independentSamples = std::numeric_limits<double>::infinity();
  summary.temperature.mean = std::numeric_limits<double>::quiet_NaN();
  writePoint(10);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.firstWallHitStep, "");
  EXPECT_EQ(fields.Pstderr, "");
  EXPECT_EQ(fields.independentSamples, "");
  EXPECT_EQ(fields.zVirialB2, "") << "no measured temperature to take B2 at";
  EXPECT_EQ(fields.zVirialB3, "");
  EXPECT_EQ(fields.Tstderr, "0.21416");
}

// One way to break the agreement. It gets the grid as well as the summary because some cases must
// ask for an error before the summary can contradict it. The lambdas capture nothing, so they
// convert to plain function pointers.
struct Disagreement {
  const char* what;
  void (*apply)(RunSummary&, SweepGrid&);
};

TEST_F(SummarisedPoint, IsIncompleteWhenItsSummaryDisagreesWithIt) {
  const Disagreement cases[] = {
      {"another title", [](RunSummary& s, SweepGrid&) { s.title += "x"; }},
      {"another gas", [](RunSummary& s, SweepGrid&) { s.gas = "Ne"; }},
      {"another temperature", [](RunSummary& s, SweepGrid&) { s.temperatureAsked = 301; }},
      {"another density", [](RunSummary& s, SweepGrid&) { s.density = 2001; }},
      {"another seed", [](RunSummary& s, SweepGrid&) { s.seed = 1; }},
      {"no equilibration", [](RunSummary& s, SweepGrid&) { s.equilibrationSteps = 0; }},
      {"another coupling time", [](RunSummary& s, SweepGrid&) { s.couplingTime = 1e-12; }},
      {"no coupling time", [](RunSummary& s, SweepGrid&) { s.couplingTime.reset(); }},
      {"an error not asked", [](RunSummary& s, SweepGrid&) { s.untilRelativeError = 0.01; }},
      {"another time step", [](RunSummary& s, SweepGrid&) { s.timeStep = 2e-15; }},
      {"fewer steps", [](RunSummary& s, SweepGrid&) { s.measuredSteps = 9; }},
      {"another box", [](RunSummary& s, SweepGrid&) { s.boundary = Boundary::Periodic; }},
      {"another asked error",
       [](RunSummary& s, SweepGrid& g) {
         // Both sides have an error here, 0.02 asked and 0.01 written, so it is their values that
         // differ.
         g.settings.untilError = 0.02;
         s.untilRelativeError = 0.01;
       }},
      {"an error asked but not written",
       [](RunSummary&, SweepGrid& g) { g.settings.untilError = 0.02; }},
      {"more steps than the cap",
       [](RunSummary& s, SweepGrid& g) {
         // The errors agree, which leaves the step count: 11 is above the grid's 10 and also
         // differs from the 10 steps in the files.
         g.settings.untilError = 0.02;
         s.untilRelativeError = 0.02;
         s.measuredSteps = 11;
       }},
  };
  for (const Disagreement& c : cases) {
    // Copies are put back after each case; without them the changes would pile up and later cases
    // would fail for an earlier reason.
    RunSummary kept = summary;
    SweepGrid keptGrid = grid;
    c.apply(summary, grid);
    writePoint(10);
    EXPECT_FALSE(complete()) << c.what;
    summary = kept;
    grid = keptGrid;
  }
  // The restored point must pass, otherwise the failures above could come from the fixture and
  // prove nothing.
  writePoint(10);
  EXPECT_TRUE(complete()) << "the point itself";
}

// In the periodic box the summary, the step log and the averages file must all be of that box.
TEST_F(SummarisedPoint, IsCompleteInThePeriodicBoxWithThePeriodicFiles) {
  grid.settings.boundary = Boundary::Periodic;
  summary.boundary = Boundary::Periodic;
  summary.firstWallHitStep.reset();
  // Writes a periodic summary beside walled files, so the summary agrees with the grid and the
  // files do not.
  writePoint(10);
  EXPECT_FALSE(complete()) << "the walled step log and averages file";
  // The log and the averages file are replaced; the trajectory from writePoint stays and is
  // accepted for either box.
  PointFiles files = periodicFiles(10, 2000);
  write("Ar_300K_2000_s2_output.txt", files.log);
  write("Ar_300K_2000_s2_average.txt", files.averages);
  EXPECT_TRUE(complete());
  grid.settings.boundary = Boundary::Walls;
  EXPECT_FALSE(complete()) << "periodic files for a walled sweep";
}

TEST_F(SummarisedPoint, IsIncompleteWithoutASummaryThatReadsBack) {
  writePoint(10);
  fs::remove(title + kSummarySuffix);
  EXPECT_FALSE(complete()) << "no summary";
  // The cut summary stays on disk for the last check, where a sweep without summaries still finds
  // the point complete.
  write("Ar_300K_2000_s2_summary.json", "{\"summary_format\": 1,");
  EXPECT_FALSE(complete()) << "a summary cut short";
  SweepGrid plain = argonAt300({"2000"}, 10);
  AveragesRow averages;
  EXPECT_TRUE(readCompleteGridPoint(title, {"Ar", "300", "2000"}, plain, averages, fields))
      << "points that write no summaries need none";
}

TEST_F(SummarisedPoint, MayStopBeforeItsStepsWhenAnErrorIsAsked) {
  // With an error asked, the 10 steps of the grid become a cap: 6 measured steps are complete as
  // long as the files hold 6 too. Without it, 9 of 10 steps make the point incomplete, as the
  // cases above show.
  grid.settings.untilError = 0.05;
  summary.untilRelativeError = 0.05;
  summary.measuredSteps = 6;
  writePoint(6);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.measuredSteps, "6");
  writePoint(7);  // files of another step count than the summary's
  EXPECT_FALSE(complete());
  // Reaching the cap is complete as well, so 10 of 10 passes where 11 does not.
  summary.measuredSteps = 10;
  writePoint(10);
  EXPECT_TRUE(complete()) << "the whole cap";
}

TEST_F(SummarisedPoint, RunThatEndsWellWithoutASummaryFails) {
  PointFiles files = completeFiles(10, 2000);
  write("Ar_300K_2000_s2_traj.xyz", files.traj);
  write("Ar_300K_2000_s2_output.txt", files.log);
  write("Ar_300K_2000_s2_average.txt", files.averages);
  // Status 0 and three complete files are not enough for a grid whose points write summaries. The
  // same call succeeds once the summary is there, and its result carries the summary's fields.
  EXPECT_EQ(pointOutcome(0, "", "", title, point, grid).status, PointStatus::Failed);
  ASSERT_EQ(writeSummaryJson(title + kSummarySuffix, summary), "");
  PointResult done = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(done.status, PointStatus::Complete);
  EXPECT_EQ(done.summary.firstWallHitStep, "3");
}

}  // namespace
