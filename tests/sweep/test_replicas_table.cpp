// The replicas of each point combined: the mean of their means, its error from their spread and
// from their own errors, and how many warned, on replicas made up for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid.h"
#include "replicas_table.h"
#include "sweep_text.h"

using orvantis::sweep::gridPoints;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::replicasCsv;
using orvantis::sweep::splitOn;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SweepGrid;

namespace {

// A complete replica with these means and errors and warnings.
PointResult replica(const char* T, const char* Tstderr, const char* P, const char* Pstderr,
                    const char* Z, const char* Zstderr, const char* warnings) {
  PointResult r;
  r.status = PointStatus::Complete;
  r.averages = {"1e-11", T, P, "8.3", Z, "8.96691e-23", "2160"};
  r.summary = {"2000", Tstderr, Pstderr, Zstderr, "400.0", "3", "", "", warnings};
  return r;
}

SweepGrid argon(std::vector<std::string> densities, int replicas) {
  SweepGrid grid;
  grid.gases = {"Ar"};
  grid.temperatures = {"300"};
  grid.densities = std::move(densities);
  grid.replicas = replicas;
  return grid;
}

const char* const kHeader =
    "gas,T,density,replicas,average T,T spread error,T run error,average P,P spread error,"
    "P run error,Z,Z spread error,Z run error,warned replicas";

// Three replicas whose Z are 1.0, 1.1 and 1.2 (mean 1.1, standard deviation 0.1, so the spread
// error is 0.1 / sqrt 3) with errors 0.03, 0.04 and 0.05 (sqrt(0.005) / 3 from the runs); the
// second density's one complete replica has no spread, the failed one counts for nothing.
TEST(ReplicasTable, CombinesTheCompleteReplicasOfEachPoint) {
  SweepGrid grid = argon({"40", "100"}, 3);
  std::vector<StatePoint> points = gridPoints(grid);
  ASSERT_EQ(points.size(), 6u);
  std::vector<PointResult> results = {
      replica("299.0", "0.3", "100000.0", "3000.0", "1.00000", "0.03000", "0"),
      replica("300.0", "0.4", "110000.0", "4000.0", "1.10000", "0.04000", "2"),
      replica("301.0", "0.5", "120000.0", "5000.0", "1.20000", "0.05000", "0"),
      replica("300.0", "0.2", "250000.0", "2000.0", "0.99000", "", "1"),
      {PointStatus::Failed, "x", {}, 1},
      PointResult()};
  EXPECT_EQ(replicasCsv(grid, points, results),
            std::string(kHeader) +
                "\n"
                "Ar,300,40,3,300.00000,0.57735,0.23570,110000.00000,5773.50269,2357.02260,"
                "1.10000,0.05774,0.02357,1\n"
                "Ar,300,100,1,300.00000,,0.20000,250000.00000,,2000.00000,0.99000,,,1\n");
}

TEST(ReplicasTable, OfThePeriodicBoxEndsInTheBoundaryColumnAndHasNoRowWithoutACompletePoint) {
  SweepGrid grid = argon({"40"}, 2);
  grid.settings.boundary = Boundary::Periodic;
  std::vector<StatePoint> points = gridPoints(grid);
  EXPECT_EQ(replicasCsv(grid, points, {PointResult(), PointResult()}),
            std::string(kHeader) + ",boundary\n");
  std::vector<PointResult> results = {
      replica("300.0", "0.1", "2.0", "0.1", "1.00000", "0.01000", "0"),
      replica("300.2", "0.1", "2.2", "0.1", "1.00200", "0.01000", "0")};
  EXPECT_EQ(splitOn(replicasCsv(grid, points, results), '\n').at(1),
            "Ar,300,40,2,300.10000,0.10000,0.07071,2.10000,0.10000,0.07071,1.00100,0.00100,"
            "0.00707,0,periodic");
}

}  // namespace
