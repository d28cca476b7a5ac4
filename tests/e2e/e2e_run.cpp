// A complete argon run of orvantis-md (run1, Ar, 300 K, 35000 mol/m^3), made once and shared by
// every check of its console output and its three files; one more run checks repeatability.
// At this density the outermost atoms start about half a diameter from the walls and reach them
// during the run, so the pressures are not all zero (at 40 mol/m^3 no atom meets a wall within
// the 1 ps of a run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kProgram = ORVANTIS_MD;
const std::string kAnswers = "run1\nAr\n300\n35000\n";
constexpr double kRho = 35000;
const char* const kFiles[] = {"run1_traj.xyz", "run1_output.txt", "run1_average.txt"};
constexpr double NA = 6.022140857e23;
constexpr double kBSI = 1.38064852e-23;
constexpr double kArgonTempFac = 142.095;

const char* const kStepRowFormat = "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n";
const char* const kAverageRowFormat =
    "  %8.4e  %15.5f       %15.5f     %10.5f       %10.5f        %10.5e         %i\n";

// The numbers of a row printed again with the row's format; a seventh number is printed by %i.
std::string reprint(const char* fmt, std::vector<double> x) {
  x.resize(7);
  char text[400];
  snprintf(text, sizeof text, fmt, x[0], x[1], x[2], x[3], x[4], x[5], int(x[6]));
  return text;
}

// The lines of one of the run's files; none when the run left no such file.
std::vector<std::string> linesOf(const std::string& path) {
  return std::filesystem::exists(path) ? e2e::lines(e2e::readFile(path))
                                       : std::vector<std::string>{};
}

class ArgonRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<e2e::TempDir>();
    // An older, longer file of the same name must be emptied, not overwritten in part.
    e2e::writeFile(dir->file("run1_traj.xyz"), "an older trajectory file, longer than 2160\n");
    result = e2e::run({kProgram}, kAnswers, dir->path());
    stepLog = linesOf(dir->file("run1_output.txt"));
    averages = linesOf(dir->file("run1_average.txt"));
  }
  static void TearDownTestSuite() { dir.reset(); }

  // Column c (0 = time) of every step row.
  static std::vector<double> column(int c) {
    std::vector<double> values;
    for (size_t row = 1; row < stepLog.size(); row++)
      values.push_back(e2e::numbers(stepLog[row]).at(c));
    return values;
  }
  static std::vector<double> averageRow() { return e2e::numbers(averages.at(2)); }

  static std::unique_ptr<e2e::TempDir> dir;
  static e2e::RunResult result;
  static std::vector<std::string> stepLog, averages;
};

std::unique_ptr<e2e::TempDir> ArgonRun::dir;
e2e::RunResult ArgonRun::result;
std::vector<std::string> ArgonRun::stepLog, ArgonRun::averages;

TEST_F(ArgonRun, SucceedsAndWritesExactlyTheThreeFiles) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(e2e::withoutRunReport(result.err), "");
  EXPECT_EQ(e2e::entries(dir->path()), std::set<std::string>(std::begin(kFiles), std::end(kFiles)));
}

TEST_F(ArgonRun, TrajectoryFileHoldsTheParticleCount) {
  EXPECT_EQ(e2e::readFile(dir->file("run1_traj.xyz")), "2160\n");
}

TEST_F(ArgonRun, StepLogHasTheHeaderAndOneRowPerStep) {
  ASSERT_EQ(stepLog.size(), 1u + 201u);
  EXPECT_EQ(stepLog[0] + "\n",
            "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)  "
            "   Potential En. (n.u.) Total En. (n.u.)\n");
  for (size_t row = 1; row < stepLog.size(); row++) {
    std::vector<double> x = e2e::numbers(stepLog[row]);
    ASSERT_EQ(x.size(), 6u) << "row " << row;
    // Printing the numbers again with the row format gives back the row byte for byte.
    EXPECT_EQ(reprint(kStepRowFormat, x), stepLog[row] + "\n") << "row " << row;
    // Total energy = kinetic + potential, summed before printing.
    EXPECT_NEAR(x[5], x[3] + x[4], 1e-11) << "row " << row;
    // Kinetic energy N <v^2> / 2 and temperature <v^2> / 3 in kelvin share the mean.
    EXPECT_NEAR(x[3], 1.5 * 2160 * x[1] / kArgonTempFac, 1e-9 * x[3]) << "row " << row;
  }
  // The velocities start at 300 K less the removed drift, 3 (N - 1) degrees of freedom of 3 N.
  EXPECT_NEAR(column(1)[0], 300.0 * 2159 / 2160, 1.0);
  std::vector<double> pressure = column(2);
  EXPECT_GT(std::count_if(pressure.begin(), pressure.end(), [](double p) { return p > 0; }), 20);
}

TEST_F(ArgonRun, TimeColumnStartsAtZeroInStepsOfFiveFemtoseconds) {
  auto timeOf = [](size_t row) { return stepLog.at(row).substr(2, 10); };
  EXPECT_EQ(timeOf(1), "0.0000e+00");
  EXPECT_EQ(timeOf(2), "5.0000e-15");
  EXPECT_EQ(timeOf(201), "1.0000e-12");
  std::vector<double> time = column(0);
  for (size_t i = 0; i < time.size(); i++) EXPECT_NEAR(time[i], i * 5e-15, 1e-19) << "row " << i;
}

TEST_F(ArgonRun, AveragesFileHasHeaderRuleAndOneRow) {
  ASSERT_EQ(averages.size(), 3u);
  EXPECT_EQ(averages[0] + "\n",
            "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z  "
            "         V (m^3)              N\n");
  EXPECT_EQ(averages[1] + "\n",
            " --------------   -----------        ---------------   --------------   "
            "---------------   ------------   -----------\n");
  std::vector<double> x = averageRow();
  ASSERT_EQ(x.size(), 7u);
  EXPECT_EQ(reprint(kAverageRowFormat, x), averages[2] + "\n");
  EXPECT_EQ(averages[2].substr(2, 10), "1.0050e-12");  // 201 steps of 5e-15 s
  EXPECT_NEAR(x[5], 2160 / (kRho * NA), 1e-5 * x[5]);   // V in m^3
  EXPECT_EQ(x[6], 2160);
  EXPECT_GT(x[4], 0.0);
  EXPECT_NEAR(x[3], x[4] * NA * kBSI, 1e-4);  // PV/nT = Z NA kB, Z printed to 5 decimals
  EXPECT_NEAR(x[4], x[2] * x[5] / (2160 * kBSI * x[1]), 2e-5 * x[4]);
}

TEST_F(ArgonRun, AveragesAreTheMeansOfTheStepLog) {
  std::vector<double> x = averageRow();
  for (int c : {1, 2}) {
    long double sum = 0;
    for (double value : column(c)) sum += value;
    double mean = double(sum / 201);
    // The printed rounding of the average and the rounding of a sum of 201 doubles.
    EXPECT_NEAR(x[c], mean, 1e-5 + 1e-11 * fabs(mean)) << "column " << c;
  }
}

// The progress bar, then the report: the file names and the averages as in the averages file.
TEST_F(ArgonRun, ConsoleShowsTheProgressBarAndTheSummary) {
  const std::string bar =
      "  PERCENTAGE OF CALCULATION COMPLETE:\n  [ 10 | 20 | 30 | 40 | 50 | 60 | 70 | 80 | 90 | "
      "100 ]\n";
  size_t start = result.out.find(bar);
  ASSERT_NE(start, std::string::npos) << result.out;
  const std::string lastQuestion =
      "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";
  ASSERT_GE(start, lastQuestion.size());
  EXPECT_EQ(result.out.substr(start - lastQuestion.size(), lastQuestion.size()), lastQuestion);

  std::vector<double> x = averageRow();
  const std::string percentLabel = "\n  PERCENT ERROR of pV/nT AND GAS CONSTANT: ";
  size_t percentAt = result.out.find(percentLabel);
  ASSERT_NE(percentAt, std::string::npos);
  const std::string percent = result.out.substr(percentAt + percentLabel.size(), 15);
  EXPECT_NEAR(atof(percent.c_str()), fabs(x[3] - 8.3144598) * 100 / 8.3144598, 2e-4);

  char report[2000];
  snprintf(report, sizeof report,
           "\n  TO ANIMATE YOUR SIMULATION, OPEN THE FILE \n  'run1_traj.xyz' WITH VMD AFTER THE "
           "SIMULATION COMPLETES\n"
           "\n  TO ANALYZE INSTANTANEOUS DATA ABOUT YOUR MOLECULE, OPEN THE FILE \n  "
           "'run1_output.txt' WITH YOUR FAVORITE TEXT EDITOR OR IMPORT THE DATA INTO EXCEL\n"
           "\n  THE FOLLOWING THERMODYNAMIC AVERAGES WILL BE COMPUTED AND WRITTEN TO THE FILE  \n"
           "  'run1_average.txt':\n"
           "\n  AVERAGE TEMPERATURE (K):                 %15.5f\n"
           "\n  AVERAGE PRESSURE  (Pa):                  %15.5f\n"
           "\n  PV/nT (J * mol^-1 K^-1):                 %15.5f\n"
           "\n  PERCENT ERROR of pV/nT AND GAS CONSTANT: %s\n"
           "\n  THE COMPRESSIBILITY (unitless):          %15.5f \n"
           "\n  TOTAL VOLUME (m^3):                      %10.5e \n"
           "\n  NUMBER OF PARTICLES (unitless):          %i \n",
           x[1], x[2], x[3], percent.c_str(), x[4], x[5], int(x[6]));
  EXPECT_EQ(result.out.substr(start + bar.size()), report);
}

TEST_F(ArgonRun, SameAnswersGiveTheSameBytes) {
  e2e::TempDir again;
  e2e::RunResult second = e2e::run({kProgram}, kAnswers, again.path());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, result.out);
  for (const char* name : kFiles)
    EXPECT_EQ(e2e::readFile(again.file(name)), e2e::readFile(dir->file(name))) << name;
}

}  // namespace
