// Unit tests of the sweep: the results table: its columns and rows, the wall seconds recalled, the
// columns of summaries and of the periodic box, its complete rows read back, and a file replaced
// whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "results_table.h"
#include "sweep_test_support.h"
#include "sweep_text.h"

using orvantis::sweep::CompleteRow;
using orvantis::sweep::completeRows;
using orvantis::sweep::gridPoints;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::recallWallSeconds;
using orvantis::sweep::replaceTextFile;
using orvantis::sweep::resultsCsv;
using orvantis::sweep::splitOn;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SweepGrid;
using orvantis::sweep::writesSummaries;

namespace {

using namespace sweep_tests;

TEST(Sweep, ResultsTableHasTheColumnsAndOneRowPerPoint) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "50000", "100", "200", "300"}, 0, {}};
  grid.settings.steps = 20;
  // Results pair with the points by index. The fifth is left as constructed, which gives the
  // pending row without wall seconds.
  std::vector<PointResult> results(5);
  results[0] = complete(1.25);
  // The comma and the quotes in this reason force its status field into quotes, with the inner
  // quotes doubled. The next reason has an apostrophe and a colon, which need no quoting.
  results[1] = {PointStatus::Refused, "YOUR DENSITY IS VERY HIGH! SAY \"NO\", PLEASE", {}, 0.01};
  results[2] = {PointStatus::Failed, "cannot open 'x': Is a directory", {}, 0.5};
  results[3].status = PointStatus::Running;
  // Points that are not complete keep the five measured columns empty, so the status stays in its
  // column. The steps are the asked 20 in every row.
  EXPECT_EQ(resultsCsv(grid, gridPoints(grid), results),
            "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds\n"
            "Ar,300,40,20,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250\n"
            "Ar,300,50000,20,,,,,,\"refused: YOUR DENSITY IS VERY HIGH! SAY \"\"NO\"\", "
            "PLEASE\",0.010\n"
            "Ar,300,100,20,,,,,,failed: cannot open 'x': Is a directory,0.500\n"
            "Ar,300,200,20,,,,,,running,\n"
            "Ar,300,300,20,,,,,,pending,\n");
}

TEST(Sweep, WallSecondsOfCompletePointsAreRecalledFromTheEarlierTable) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "100", "200"}, 0, {}};
  grid.settings.steps = 20;
  std::vector<StatePoint> points = gridPoints(grid);
  // The failed point's reason holds a comma and quotes, so the table has a quoted field that the
  // recall must read past.
  std::vector<PointResult> before = {
      complete(1.5), complete(2.5), {PointStatus::Failed, "a, \"b\"", {}, 3}};
  std::string table = resultsCsv(grid, points, before);
  // Negative wall seconds mean not known. A time is recalled for a point that is complete both now
  // and in the table: the first is, the second is not complete now, the third was not before.
  std::vector<PointResult> now = {complete(-1), PointResult(), complete(-1)};
  recallWallSeconds(table, grid, points, now);
  // Times are written with three decimals; 1.5 survives that and is exact in binary, so comparing
  // for equality is sound.
  EXPECT_EQ(now[0].wallSeconds, 1.5);
  EXPECT_LT(now[1].wallSeconds, 0) << "not complete now";
  EXPECT_LT(now[2].wallSeconds, 0) << "not complete before";
  SweepGrid otherSteps = grid;
  // The table says 20 steps and this grid 30, so no row matches although gas, temperature and
  // density do.
  otherSteps.settings.steps = 30;
  std::vector<PointResult> other = {complete(-1), complete(-1), complete(-1)};
  recallWallSeconds(table, otherSteps, points, other);
  EXPECT_LT(other[0].wallSeconds, 0) << "another step count is another point";
  // Text that is no table, even with a quote left open, must be passed over without an exception
  // and leave the times as they were.
  recallWallSeconds("garbage\n\"unterminated", grid, points, other);
  EXPECT_LT(other[0].wallSeconds, 0);
}

TEST_F(SweepFiles, ReplacedFileHoldsTheNewTextAndNothingIsLeftBeside) {
  std::string path = write("results.csv", "old\n");
  replaceTextFile(path, "new\n");
  EXPECT_EQ(read("results.csv"), "new\n");
  // Counts the entries of the directory: one means that no temporary file remains beside the
  // replaced one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A directory that does not exist is an error for the caller to see; it is not created.
  EXPECT_THROW(replaceTextFile((dir / "missing" / "results.csv").string(), "x"), std::runtime_error);
}

TEST(Sweep, ResultsTableHasTheSummaryColumnsWhenThePointsWriteSummaries) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid = argonAt300({"40", "100"}, 20);
    c.ask(grid);
    std::vector<StatePoint> points = gridPoints(grid);
    std::vector<PointResult> results = {completeWithSummary(1.5, "20"), PointResult()};
    std::vector<std::string> rows = splitOn(resultsCsv(grid, points, results), '\n');
    // Header, two points and the empty piece after the last line feed make four.
    ASSERT_EQ(rows.size(), 4u) << c.what;
    bool summaries = writesSummaries(grid);
    bool periodic = grid.settings.boundary == Boundary::Periodic;
    EXPECT_EQ(rows[0], (summaries ? kSummaryHeader : kPlainHeader) +
                           std::string(periodic ? ",boundary" : ""))
        << c.what;
    // The pending row is checked as well as the complete one: it must have the same number of
    // fields. Splitting on bare commas works because neither status needs quotes.
    for (int k : {1, 2}) {
      std::vector<std::string> fields = splitOn(rows[k], ',');
      // The bool adds 1 for the boundary column: 21 or 11 fields in the walled box, 22 or 12 in
      // the periodic one.
      EXPECT_EQ(fields.size(), (summaries ? 21u : 11u) + periodic) << c.what << k;
      EXPECT_EQ(fields.back() == "periodic", periodic) << c.what << k;
    }
    EXPECT_EQ(rows[3], "") << "the table ends with a line feed";
  }
}

TEST(Sweep, ResultsTableWritesTheSummaryOfEachReplica) {
  SweepGrid grid = argonAt300({"40"}, 20);
  grid.settings.equilibrate = 400;
  grid.replicas = 3;
  grid.settings.untilError = 0.05;
  // The complete replica writes its measured 18 steps, as it may stop early. The other two have no
  // summary, so they write the 20 asked.
  std::vector<PointResult> results = {completeWithSummary(1.25, "18"),
                                      {PointStatus::Failed, "no, \"room\"", {}, 0.5},
                                      PointResult()};
  results[0].summary.firstWallHitStep = "7";
  results[0].summary.zVirialB3 = "0.99900";
  results[0].summary.warnings = "2";
  // Seed and equilibration steps come from the point and the grid, so they are filled in all three
  // rows. The eight columns after them come from the summary and stay empty without one.
  EXPECT_EQ(resultsCsv(grid, gridPoints(grid), results),
            std::string(kSummaryHeader) +
                "\n"
                "Ar,300,40,18,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250,1,400,"
                "0.21000,3700.00000,0.03700,410.5,7,0.99896,0.99900,2\n"
                "Ar,300,40,20,,,,,,\"failed: no, \"\"room\"\"\",0.500,2,400,,,,,,,,\n"
                "Ar,300,40,20,,,,,,pending,,3,400,,,,,,,,\n");
  // The equilibration still asked for keeps the summary columns, although the replicas and the
  // error are gone.
  grid.replicas = 0;
  grid.settings.untilError.reset();
  results.resize(1);
  EXPECT_EQ(splitOn(resultsCsv(grid, gridPoints(grid), results), '\n')[1],
            "Ar,300,40,18,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250,1,400,"
            "0.21000,3700.00000,0.03700,410.5,7,0.99896,0.99900,2")
      << "the seed of a run without one is 1";
}

TEST(Sweep, WallSecondsOfReplicasAreRecalledByTheirSeed) {
  SweepGrid grid = argonAt300({"40"}, 20);
  grid.replicas = 2;
  std::vector<StatePoint> points = gridPoints(grid);
  // The two rows agree in gas, temperature, density and steps, so nothing but the seed can tell
  // 1.5 from 2.5.
  std::string table = resultsCsv(grid, points,
                                 {completeWithSummary(1.5, "20"), completeWithSummary(2.5, "20")});
  std::vector<PointResult> now = {completeWithSummary(-1, "20"), completeWithSummary(-1, "20")};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5);
  EXPECT_EQ(now[1].wallSeconds, 2.5);
  // The first replica now has 19 measured steps against 20 in its row, so its time belongs to
  // another run; the second still matches.
  std::vector<PointResult> otherSteps = {completeWithSummary(-1, "19"),
                                         completeWithSummary(-1, "20")};
  recallWallSeconds(table, grid, points, otherSteps);
  EXPECT_LT(otherSteps[0].wallSeconds, 0) << "another measured step count";
  EXPECT_EQ(otherSteps[1].wallSeconds, 2.5);
  SweepGrid plain = argonAt300({"40"}, 20);
  // This table has 11 columns and so no seed. Its row is otherwise equal to the replica of seed 1,
  // which must not take the 3.5 seconds.
  std::string plainTable = resultsCsv(plain, gridPoints(plain), {complete(3.5)});
  std::vector<PointResult> seeded = {completeWithSummary(-1, "20"), completeWithSummary(-1, "20")};
  recallWallSeconds(plainTable, grid, points, seeded);
  EXPECT_LT(seeded[0].wallSeconds, 0) << "a point without a seed is not the replica of seed 1";
}

TEST(Sweep, CompleteRowsComeFromTablesWithAndWithoutSummaries) {
  SweepGrid grid = argonAt300({"40", "100"}, 20);
  std::vector<PointResult> results = {complete(1.5), {PointStatus::Failed, "x", {}, 1}};
  std::vector<CompleteRow> plain = completeRows(resultsCsv(grid, gridPoints(grid), results));
  ASSERT_EQ(plain.size(), 1u);
  // The fields are kept as the text of the table: wall seconds stay "1.500", and a missing seed is
  // an empty string. The failed point gives no row.
  EXPECT_EQ((Values{plain[0].gas, plain[0].temperature, plain[0].density, plain[0].steps,
                    plain[0].seed, plain[0].wallSeconds}),
            (Values{"Ar", "300", "40", "20", "", "1.500"}));
  EXPECT_EQ(plain[0].boundary, "walls") << "a table without the boundary column";
  // Asking for a seed turns the summary columns on, so the same function now reads the wider
  // table.
  grid.settings.seed = 4;
  results[0] = completeWithSummary(1.5, "20");
  std::vector<CompleteRow> seeded = completeRows(resultsCsv(grid, gridPoints(grid), results));
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ(seeded[0].seed, "4");
  EXPECT_EQ(seeded[0].boundary, "walls");
  EXPECT_TRUE(completeRows("garbage\n\"unterminated").empty());
}

// Tables of an earlier version, whose summary columns end before warnings, are read by their
// header: of the walled box 20 columns, of the periodic box 21, as many as a walled table has
// now, and yet its last column is the box and its 12th the seed.
TEST(Sweep, CompleteRowsComeFromTablesWithoutTheWarningsColumn) {
  // Written out by hand, since resultsCsv now adds the warnings column and can no longer make such
  // a table.
  const std::string earlier =
      "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,seed,"
      "equilibration steps,T stderr,P stderr,Z stderr,independent samples,first wall hit step,"
      "Z virial B2,Z virial B3";
  const std::string row =
      "Ar,300,40,18,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250,3,400,0.21000,"
      "3700.00000,0.03700,410.5,7,0.99896,0.99900";
  for (const char* box : {"walls", "periodic"}) {
    const bool periodic = std::string(box) == "periodic";
    const std::string table = earlier + (periodic ? ",boundary\n" : "\n") + row +
                              (periodic ? ",periodic\n" : "\n");
    std::vector<CompleteRow> rows = completeRows(table);
    ASSERT_EQ(rows.size(), 1u) << box;
    // Reading by position would go wrong here: in the periodic table the 21st field is the box,
    // where a walled table has its warnings. The seed 3 and the box must both be found by their
    // column names.
    EXPECT_EQ((Values{rows[0].steps, rows[0].seed, rows[0].wallSeconds, rows[0].boundary}),
              (Values{"18", "3", "1.250", box}));
  }
}

// The boundary column follows the 11 columns, or the 20 with summaries, and names the periodic
// box in every row; it is neither a seed nor a step count when the table is read back.
TEST(Sweep, TableOfThePeriodicBoxEndsInTheBoundaryColumn) {
  SweepGrid grid = argonAt300({"40", "100"}, 20);
  // The periodic box alone does not turn the summary columns on, so the boundary is the 12th
  // column, just where a table with summaries has the seed.
  grid.settings.boundary = Boundary::Periodic;
  std::vector<StatePoint> points = gridPoints(grid);
  std::vector<PointResult> results = {complete(1.5), {PointStatus::Failed, "x", {}, 1}};
  std::string table = resultsCsv(grid, points, results);
  EXPECT_EQ(table,
            "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,"
            "boundary\n"
            "Ar,300,40,20,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.500,periodic\n"
            "Ar,300,100,20,,,,,,failed: x,1.000,periodic\n");
  std::vector<CompleteRow> rows = completeRows(table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ((Values{rows[0].steps, rows[0].seed, rows[0].wallSeconds, rows[0].boundary}),
            (Values{"20", "", "1.500", "periodic"}));
  // Both points are complete now, but the second failed in the table, so its time stays unknown.
  std::vector<PointResult> now = {complete(-1), complete(-1)};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5) << "recalled although the 12th column is no seed";
  EXPECT_LT(now[1].wallSeconds, 0);

  // With a seed the summary columns return and the boundary moves to the end of the wider row;
  // seed and box must both still be read from their own columns.
  grid.settings.seed = 2;
  std::vector<CompleteRow> seeded = completeRows(
      resultsCsv(grid, gridPoints(grid), {completeWithSummary(1.5, "20"), PointResult()}));
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ((Values{seeded[0].seed, seeded[0].boundary}), (Values{"2", "periodic"}));
}

}  // namespace
