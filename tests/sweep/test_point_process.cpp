// Unit tests of the sweep: a point's run: the outcome of orvantis-md's exit status and messages,
// and the options a point runs with.
#include <gtest/gtest.h>

#include <algorithm>

#include "point_process.h"
#include "refusals.h"
#include "sweep_test_support.h"
#include "sweep_text.h"

using orvantis::files::refusalReason;
using orvantis::sweep::continuationArguments;
using orvantis::sweep::gridPoints;
using orvantis::sweep::kEndedBySignal;
using orvantis::sweep::pointArguments;
using orvantis::sweep::pointOutcome;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SweepGrid;
using orvantis::sweep::writesSummaries;

namespace {

using namespace sweep_tests;

// Program output for an over-dense point, shared by the two tests below. Its first line, on liquid
// argon, is no part of the reason; the reason starts at YOUR DENSITY.
const char* const kDensityRefusal =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n"
    "\n\n\n  YOUR DENSITY IS VERY HIGH!\n\n"
    "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS 1897.499646 NATURAL UNITS\n"
    "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
    "DIVERGE\n"
    "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n";

TEST(Sweep, RefusalReasonIsTheProgramsMessage) {
  // The kept lines are trimmed and joined with single spaces, and the blank lines among them
  // vanish, so the reason fits on one line.
  EXPECT_EQ(refusalReason(kDensityRefusal),
            "YOUR DENSITY IS VERY HIGH! THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE "
            "VOLUME IS 1897.499646 NATURAL UNITS SIMULATIONS WITH DENSITY GREATER THAN 1 "
            "PARTCICLE/(1 Natural Unit of Volume) MAY DIVERGE PLEASE ADJUST YOUR INPUT FILE "
            "ACCORDINGLY AND RETRY");
  // The row of exclamation marks and the prompt above the message are dropped. The double space
  // inside the message line stays, since lines are trimmed at their ends and not squeezed within.
  EXPECT_EQ(refusalReason("  !!!!!!!!!!!!!!!!!!!!\n  ENTER THE INTIAL TEMPERATURE\n\n  !!!!! "
                          "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN "
                          "WITH A POSITIVE TEMPERATURE!!!\n"),
            "!!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A "
            "POSITIVE TEMPERATURE!!!");
  // Text without a known message falls back to its last line that is not blank, here "last words"
  // and not the empty lines after it.
  EXPECT_EQ(refusalReason("  first\n  last words\n\n"), "last words");
}

TEST_F(SweepFiles, OutcomeFollowsTheExitStatus) {
  // The title is a path prefix: the files written further down must be named p_ plus their suffix
  // in the same directory to be found.
  std::string title = (dir / "p").string();
  StatePoint point{"Ar", "300", "40"};
  SweepGrid grid{{"Ar"}, {"300"}, {"40"}, 0, {}};
  grid.settings.steps = 10;
  // Status 2 with the message in the first text is a refusal. The same status with a complaint in
  // the second text, as in the next case, is a failure, so the status alone does not decide.
  PointResult refused = pointOutcome(2, kDensityRefusal, "", title, point, grid);
  EXPECT_EQ(refused.status, PointStatus::Refused);
  // Searching backwards from position 0 can match only at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(refused.reason.rfind("YOUR DENSITY IS VERY HIGH!", 0), 0u);

  PointResult usage =
      pointOutcome(2, "", "orvantis-md: unknown option '--x'\nusage: ...\n", title, point, grid);
  EXPECT_EQ(usage.status, PointStatus::Failed);
  // The lines of the message are joined with "; " and the last line feed is dropped.
  EXPECT_EQ(usage.reason, "orvantis-md: unknown option '--x'; usage: ...");

  PointResult failed = pointOutcome(1, "",
                                    "orvantis-md: cannot open 'p_output.txt' for "
                                    "writing: Is a directory\n",
                                    title, point, grid);
  EXPECT_EQ(failed.status, PointStatus::Failed);
  EXPECT_EQ(failed.reason, "orvantis-md: cannot open 'p_output.txt' for writing: Is a directory");

  // Each stop signal: the run stopped at a step boundary, or a second one ended it at once.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // The first form, 128 plus the signal, is an exit status the run gives itself; the second,
    // kEndedBySignal plus the signal, stands for a run the signal ended. Both must count as
    // interrupted.
    EXPECT_EQ(pointOutcome(128 + sig, "", "", title, point, grid).status, PointStatus::Interrupted)
        << sig;
    EXPECT_EQ(pointOutcome(kEndedBySignal + sig, "", "", title, point, grid).status,
              PointStatus::Interrupted)
        << sig;
  }
  // SIGKILL is not one of the stop signals above, so the point failed, and its reason has to
  // mention a signal.
  PointResult killed = pointOutcome(kEndedBySignal + SIGKILL, "", "", title, point, grid);
  EXPECT_EQ(killed.status, PointStatus::Failed);
  EXPECT_NE(killed.reason.find("signal"), std::string::npos);
  // With both texts empty the reason is made from the status itself.
  EXPECT_EQ(pointOutcome(1, "", "", title, point, grid).reason, "orvantis-md ended with status 1");

  PointResult noFiles = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(noFiles.status, PointStatus::Failed) << "status 0 without complete files";
  // 10 steps and density 40 match the grid and the point. The arguments of pointOutcome stay the
  // same as in the call before, so the files alone turn Failed into Complete.
  PointFiles files = completeFiles(10, 40);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  PointResult done = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(done.status, PointStatus::Complete);
  EXPECT_EQ(done.averages.T, "299.86116");
}

TEST(Sweep, PointsRunWithTheAskedSettingsAndASummaryWhenTheyAskOne) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid = argonAt300({"40"}, 0);
    // The settings are changed before the points are made, because a point carries its seed.
    c.ask(grid);
    StatePoint point = gridPoints(grid)[0];
    Values expected = {"--title", "S/x", "--gas", "Ar", "--temperature", "300", "--density", "40"};
    // Vectors compare element by element, so the order of the options is checked too.
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(pointArguments("S/x", point, grid, 0), expected) << c.what;
    // A thread count of 0 adds no option; 3 adds --threads at the very end, after the options of
    // the settings.
    expected.insert(expected.end(), {"--threads", "3"});
    EXPECT_EQ(pointArguments("S/x", point, grid, 3), expected) << c.what;
    // Ties the two functions together: if writesSummaries said yes without --json among the
    // options, finished points would lack the summary they are checked for.
    bool asksSummary = std::count(expected.begin(), expected.end(), "--json") == 1;
    EXPECT_EQ(writesSummaries(grid), asksSummary) << c.what;
  }
  SweepGrid all = argonAt300({"40"}, 100);
  all.settings.equilibrate = 500;
  all.settings.couplingTime = 0.1;
  all.settings.untilError = 0.02;
  all.replicas = 2;
  // Two replicas have seeds 1 and 2, so the point at index 1 runs with --seed 2.
  EXPECT_EQ(pointArguments("S/Ar_300K_40_s2", gridPoints(all)[1], all, 5),
            (Values{"--title", "S/Ar_300K_40_s2", "--gas", "Ar", "--temperature", "300",
                    "--density", "40", "--steps", "100", "--equilibrate", "500",
                    "--coupling-time", "0.1", "--seed", "2", "--until-error", "0.02", "--json",
                    "--threads", "5"}));
  // A continued run gets its title and, when asked, the threads, but none of the point's settings.
  EXPECT_EQ(continuationArguments("S/x", 0), (Values{"--continue", "S/x"}));
  EXPECT_EQ(continuationArguments("S/x", 4), (Values{"--continue", "S/x", "--threads", "4"}));
}

}  // namespace
