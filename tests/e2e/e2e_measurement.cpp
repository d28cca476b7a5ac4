// The measurement options of orvantis-md through the real executable: the equilibration and its
// file, the seed, the summary read back with a JSON parser, the error target, the warnings of
// short runs, long and too long file names, and a run that diverges while it equilibrates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "blocking.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kProgram = ORVANTIS_MD;
const std::string kPinned = ORVANTIS_PINNED_DATA;
const char* const kStepRowFormat = "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n";
const char* const kFullBar =
    "  PERCENTAGE OF CALCULATION COMPLETE:\n  [ 10 | 20 | 30 | 40 | 50 | 60 | 70 | 80 | 90 | "
    "100 ]\n";
constexpr double kArgonTempFac = 142.095;
constexpr double kTimeStep = 5e-15;  // s, of every gas but helium

// The lines of a file.
std::vector<std::string> linesOf(const std::string& path) {
  return e2e::lines(e2e::readFile(path));
}

// Column c of every row of a step log (the equilibration file has its layout).
std::vector<double> column(const std::vector<std::string>& log, int c) {
  std::vector<double> values;
  for (size_t row = 1; row < log.size(); row++) values.push_back(e2e::numbers(log[row]).at(c));
  return values;
}

double mean(const std::vector<double>& x, size_t from = 0) {
  long double sum = 0;
  for (size_t i = from; i < x.size(); i++) sum += x[i];
  return double(sum / (x.size() - from));
}

std::string printed(const char* format, double x) {
  char text[64];
  snprintf(text, sizeof text, format, x);
  return text;
}

json readJson(const std::string& path) { return json::parse(e2e::readFile(path)); }

// Standard error as the run writes its warnings there.
std::string warningsText(const json& summary) {
  std::string text;
  for (const auto& w : summary["warnings"])
    text += "orvantis-md: warning: " + w.get<std::string>() + "\n";
  return text;
}

e2e::RunResult runIn(const e2e::TempDir& dir, std::vector<std::string> args,
                     const std::string& input = "") {
  args.insert(args.begin(), kProgram);
  return e2e::run(args, input, dir.path());
}

// --- An equilibrated run ------------------------------------------------------------------------

// Argon at 300 K and 10210 mol/m^3: 40 + 1 equilibration steps, then 60 + 1 measured ones.
class EquilibratedRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<e2e::TempDir>();
    result = runIn(*dir, {"-t", "m", "-g", "Ar", "-T", "300", "-d", "10210", "--equilibrate", "40",
                          "-n", "60", "--seed", "7", "--threads", "2"});
    equilibration = linesOf(dir->file("m_equilibration.txt"));
    stepLog = linesOf(dir->file("m_output.txt"));
    averages = e2e::numbers(linesOf(dir->file("m_average.txt")).at(2));
    summary = readJson(dir->file("m_summary.json"));
  }
  static void TearDownTestSuite() { dir.reset(); }

  static std::unique_ptr<e2e::TempDir> dir;
  static e2e::RunResult result;
  static std::vector<std::string> equilibration, stepLog;
  static std::vector<double> averages;
  static json summary;
};

std::unique_ptr<e2e::TempDir> EquilibratedRun::dir;
e2e::RunResult EquilibratedRun::result;
std::vector<std::string> EquilibratedRun::equilibration, EquilibratedRun::stepLog;
std::vector<double> EquilibratedRun::averages;
json EquilibratedRun::summary;

TEST_F(EquilibratedRun, WritesTheThreeFilesTheEquilibrationFileAndTheSummary) {
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(e2e::entries(dir->path()),
            (std::set<std::string>{"m_traj.xyz", "m_output.txt", "m_average.txt",
                                   "m_equilibration.txt", "m_summary.json"}));
  EXPECT_NE(result.out.find(kFullBar), std::string::npos) << result.out;
}

// --equilibrate M takes M + 1 steps, as --steps N takes N + 1: the rows of each file.
TEST_F(EquilibratedRun, EquilibrationFileHasTheStepLogsHeaderAndRowsTimeFromZero) {
  ASSERT_EQ(equilibration.size(), 1u + 41u);
  ASSERT_EQ(stepLog.size(), 1u + 61u);
  EXPECT_EQ(equilibration[0], stepLog[0]);
  for (const auto* log : {&equilibration, &stepLog}) {
    std::vector<double> time = column(*log, 0);
    for (size_t i = 0; i < time.size(); i++) EXPECT_NEAR(time[i], i * kTimeStep, 1e-19) << i;
    for (size_t row = 1; row < log->size(); row++) {
      std::vector<double> x = e2e::numbers((*log)[row]);
      ASSERT_EQ(x.size(), 6u);
      char again[400];
      snprintf(again, sizeof again, kStepRowFormat, x[0], x[1], x[2], x[3], x[4], x[5]);
      EXPECT_EQ(again, (*log)[row] + "\n");
    }
  }
}

TEST_F(EquilibratedRun, AveragesAndConsoleDescribeTheMeasuredStepsOnly) {
  ASSERT_EQ(averages.size(), 7u);
  EXPECT_EQ(linesOf(dir->file("m_average.txt")).at(2).substr(2, 10), "3.0500e-13");  // 61 steps
  for (int c : {1, 2}) {
    double measured = mean(column(stepLog, c));
    EXPECT_NEAR(averages[c], measured, 1e-5 + 1e-11 * fabs(measured)) << "column " << c;
  }
  EXPECT_NE(result.out.find("AVERAGE TEMPERATURE (K):                 " +
                            printed("%15.5f", averages[1])),
            std::string::npos);
}

TEST_F(EquilibratedRun, SummaryHasTheAgreedKeysAndTheMeansOfTheAveragesFile) {
  std::set<std::string> keys;
  for (const auto& item : summary.items()) keys.insert(item.key());
  EXPECT_EQ(keys, (std::set<std::string>{"summary_format", "program", "version", "title", "gas",
                                         "particles", "boundary", "temperature_asked_K",
                                         "density_mol_per_m3", "interior_density_mol_per_m3",
                                         "interior_wall_distance_m", "seed", "time_step_s",
                                         "equilibration_steps",
                                         "thermostat_coupling_time_s", "measured_steps",
                                         "until_relative_error", "box_volume_m3",
                                         "first_wall_hit_step", "temperature_K", "pressure_Pa",
                                         "PV_over_nT", "Z", "warnings"}));
  EXPECT_EQ(summary["title"], "m");
  EXPECT_EQ(summary["gas"]["symbol"], "Ar");
  EXPECT_EQ(summary["particles"], 2160);
  EXPECT_EQ(summary["temperature_asked_K"], 300.0);
  EXPECT_EQ(summary["density_mol_per_m3"], 10210.0);
  EXPECT_EQ(summary["boundary"], "walls");
  EXPECT_GT(summary["interior_density_mol_per_m3"].get<double>(), 0);
  EXPECT_EQ(summary["seed"], 7);
  EXPECT_EQ(summary["time_step_s"], kTimeStep);
  EXPECT_EQ(summary["equilibration_steps"], 40);  // as --equilibrate counts them
  EXPECT_EQ(summary["thermostat_coupling_time_s"], 1e-13);
  EXPECT_EQ(summary["measured_steps"], 60);  // as --steps counts them
  EXPECT_TRUE(summary["until_relative_error"].is_null());
  EXPECT_EQ(printed("%10.5e", summary["box_volume_m3"]), printed("%10.5e", averages[5]));
  // The means are the averages the averages file prints.
  const struct {
    const char* key;
    int column;
    const char* format;
  } means[] = {{"temperature_K", 1, "%15.5f"},
               {"pressure_Pa", 2, "%15.5f"},
               {"PV_over_nT", 3, "%10.5f"},
               {"Z", 4, "%10.5f"}};
  for (const auto& m : means) {
    SCOPED_TRACE(m.key);
    const json& s = summary[m.key];
    EXPECT_EQ(printed(m.format, s["mean"]), printed(m.format, averages[m.column]));
    EXPECT_GT(s["stderr"].get<double>(), 0);
    EXPECT_GT(s["independent_samples"].get<double>(), 0);
  }
  // The first measured row whose pressure is above 0, counted from 0.
  std::vector<double> P = column(stepLog, 2);
  size_t first = 0;
  while (first < P.size() && !(P[first] > 0)) first++;
  ASSERT_LT(first, P.size());
  EXPECT_EQ(summary["first_wall_hit_step"], first);
}

TEST_F(EquilibratedRun, WarningsOnStandardErrorAreTheSummarys) {
  ASSERT_FALSE(summary["warnings"].empty());  // 61 steps are too few for sound errors
  EXPECT_EQ(e2e::warningLines(result.err), warningsText(summary));
}

// Below its warnings the run gives each mean of the summary with its standard error, the error
// to two significant digits and the mean to the same place, and says of each error that rests on
// too few blocks that it is rough.
TEST_F(EquilibratedRun, StandardErrorEndsWithTheMeansAndTheirErrors) {
  const std::vector<std::string> err = e2e::lines(result.err);
  ASSERT_GE(err.size(), 5u);
  const std::vector<std::string> means(err.end() - 5, err.end());
  EXPECT_EQ(means[0], "orvantis-md: means of the 60 measured steps, each +- its standard error:");
  const char* keys[] = {"temperature_K", "pressure_Pa", "PV_over_nT", "Z"};
  const char* names[] = {"T ", "P (walls) ", "PV/nT ", "Z "};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(means[k + 1]);
    const json& s = summary[keys[k]];
    ASSERT_EQ(means[k + 1].rfind(std::string("orvantis-md:   ") + names[k], 0), 0u);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(means[k + 1], found,
                                  std::regex(" (-?[0-9.]+) \\+- ([0-9.]+)")));
    const double mean = atof(found[1].str().c_str()), error = atof(found[2].str().c_str());
    const double stderr_ = s["stderr"].get<double>();
    const double place = std::pow(10.0, std::floor(std::log10(stderr_)) - 1);
    EXPECT_NEAR(error, stderr_, place / 2 * 1.0001);
    EXPECT_NEAR(mean, s["mean"].get<double>(), place / 2 * 1.0001);
    const bool rough =
        means[k + 1].find("(rough: the run is too short for a sound error)") != std::string::npos;
    EXPECT_EQ(rough, s["too_short"].get<bool>());
  }
}

// The velocities are scaled once between the two parts, so that the measured run keeps the
// canonical mean energy at the asked temperature: 3 N kB T / 2 plus the mean potential energy
// of the second half of the equilibration (half the printed one, which counts every pair twice).
// Without this the energy would be off by the canonical spread of the kinetic energy alone,
// sqrt(3 N / 2) kB T, about 120 units here; velocity Verlet keeps it to a few tenths.
TEST_F(EquilibratedRun, MeasuredRunKeepsTheCanonicalMeanEnergy) {
  std::vector<double> PE = column(equilibration, 4);
  const double target = 1.5 * 2160 * 300 / kArgonTempFac + mean(PE, 21) / 2;
  std::vector<double> KE = column(stepLog, 3), PEmeasured = column(stepLog, 4);
  EXPECT_NEAR(KE[0] + PEmeasured[0] / 2, target, 0.05);
  for (size_t i = 0; i < KE.size(); i++)
    EXPECT_NEAR(KE[i] + PEmeasured[i] / 2, target, 1.0) << "row " << i;
}

// The second half of an equilibration of E + 1 rows is its rows from (E + 2) / 2 on (integer
// division): rows 5 to 9 of 10 and 6 to 10 of 11. In these short equilibrations the potential
// energy still falls by about a unit a row, so a half taken from one row earlier or later puts
// the measured run's first row a unit or more off the canonical mean energy; one step of
// velocity Verlet moves it by about 1e-4. A rule that rounds the half the other way shows at
// one of the two counts, whichever way it rounds.
class EquilibrationHalf : public ::testing::TestWithParam<int> {};

TEST_P(EquilibrationHalf, FirstMeasuredRowHasTheMeanEnergyOfTheSecondHalf) {
  const int E = GetParam();
  e2e::TempDir dir;
  e2e::RunResult run = runIn(dir, {"-t", "h", "-g", "Ar", "-T", "300", "-d", "10210",
                                   "--equilibrate", std::to_string(E), "-n", "2", "--seed", "7",
                                   "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<double> PE = column(linesOf(dir.file("h_equilibration.txt")), 4);
  ASSERT_EQ(PE.size(), size_t(E + 1));
  const double target = 1.5 * 2160 * 300 / kArgonTempFac + mean(PE, (E + 2) / 2) / 2;
  std::vector<std::string> stepLog = linesOf(dir.file("h_output.txt"));
  EXPECT_NEAR(column(stepLog, 3)[0] + column(stepLog, 4)[0] / 2, target, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rows, EquilibrationHalf, ::testing::Values(9, 10));

// --- The seed -----------------------------------------------------------------------------------

// --seed 1 is the run without it: the stored console and files of the pinned xenon run.
TEST(Seed, OneGivesTheRunWithoutIt) {
  e2e::TempDir dir;
  e2e::RunResult run = runIn(dir, {"--seed", "1"}, "pinned\nXe\n300\n25000\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == e2e::readFile(kPinned + "/console.txt")) << "console differs";
  for (const char* name : {"pinned_traj.xyz", "pinned_output.txt", "pinned_average.txt"})
    EXPECT_TRUE(e2e::readFile(dir.file(name)) == e2e::readFile(kPinned + "/" + name))
        << name << " differs";
  json summary = readJson(dir.file("pinned_summary.json"));
  EXPECT_EQ(summary["seed"], 1);
  EXPECT_EQ(summary["equilibration_steps"], 0);
  EXPECT_TRUE(summary["thermostat_coupling_time_s"].is_null());
  EXPECT_EQ(e2e::warningLines(run.err), warningsText(summary));
}

TEST(Seed, SameSeedSameBytesOtherSeedOtherRun) {
  auto runWith = [](const e2e::TempDir& dir, const char* seed) {
    return runIn(dir, {"-t", "s", "-g", "Ar", "-T", "300", "-d", "35000", "-n", "20",
                       "--equilibrate", "10", "--seed", seed, "--threads", "2"});
  };
  e2e::TempDir first, again, other;
  e2e::RunResult a = runWith(first, "5"), b = runWith(again, "5"), c = runWith(other, "6");
  for (const e2e::RunResult* r : {&a, &b, &c}) EXPECT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  for (const char* name : {"s_traj.xyz", "s_output.txt", "s_average.txt", "s_equilibration.txt",
                           "s_summary.json"})
    EXPECT_TRUE(e2e::readFile(first.file(name)) == e2e::readFile(again.file(name))) << name;
  // Other initial velocities: the first row of each file differs already.
  for (const char* name : {"s_output.txt", "s_equilibration.txt"})
    EXPECT_NE(linesOf(first.file(name)).at(1), linesOf(other.file(name)).at(1)) << name;
}

// --- The error target ---------------------------------------------------------------------------

struct UntilCase {
  const char* name;
  const char* target;
  int cap;         // --steps
  bool reachable;  // the target is met before the cap
};

void PrintTo(const UntilCase& c, std::ostream* os) { *os << c.name; }

class UntilError : public ::testing::TestWithParam<UntilCase> {};

// Argon gas at 2000 mol/m^3, equilibrated, has an error of Z of some 5 % after a block of 1000
// steps, nearly all of it the end term that ties the wall pressure to the virial series, so it
// is sound. A run that meets the target stops at the end of a block, short of the cap; one that
// cannot runs to the cap and says so. Either way the files and the console describe the steps
// taken, and the progress bar is whole.
TEST_P(UntilError, ExtendsInBlocksUpToTheCap) {
  const UntilCase& c = GetParam();
  e2e::TempDir dir;
  e2e::RunResult run =
      runIn(dir, {"-t", "u", "-g", "Ar", "-T", "300", "-d", "2000", "-n", std::to_string(c.cap),
                  "--equilibrate", "500", "--until-error", c.target, "--threads", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  json summary = readJson(dir.file("u_summary.json"));
  const int measured = summary["measured_steps"].get<int>() + 1;  // the rows it took
  if (c.reachable) {
    // The block ends as --steps counts: the run is the one that --steps of its count makes.
    const int counted = summary["measured_steps"].get<int>();
    EXPECT_EQ(counted % 1000, 0);
    EXPECT_LT(counted, c.cap);
    e2e::TempDir fixed;
    e2e::RunResult same = runIn(fixed, {"-t", "u", "-g", "Ar", "-T", "300", "-d", "2000", "-n",
                                        std::to_string(counted), "--equilibrate", "500",
                                        "--threads", "4"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, run.out);
    for (const char* name : {"u_traj.xyz", "u_output.txt", "u_average.txt"})
      EXPECT_TRUE(e2e::readFile(fixed.file(name)) == e2e::readFile(dir.file(name))) << name;
  } else {
    EXPECT_EQ(measured, c.cap + 1);
  }
  EXPECT_EQ(summary["until_relative_error"], atof(c.target));
  EXPECT_EQ(linesOf(dir.file("u_output.txt")).size(), 1u + measured);
  EXPECT_EQ(linesOf(dir.file("u_average.txt")).at(2).substr(2, 10),
            printed("%8.4e", measured * kTimeStep));
  EXPECT_NE(run.out.find(kFullBar), std::string::npos) << run.out;
  const json& Z = summary["Z"];
  const double relative = Z["stderr"].get<double>() / Z["mean"].get<double>();
  const std::string missed = "orvantis-md: warning: The relative standard error of Z is ";
  if (c.reachable) {
    EXPECT_LE(relative, atof(c.target));
    EXPECT_FALSE(Z["too_short"].get<bool>());
    EXPECT_EQ(run.err.find(missed), std::string::npos) << run.err;
  } else {
    EXPECT_GT(relative, atof(c.target));
    EXPECT_NE(run.err.find(missed), std::string::npos) << run.err;
  }
  EXPECT_EQ(e2e::warningLines(run.err), warningsText(summary));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UntilError,
    ::testing::Values(UntilCase{"EasyStopsAtTheEndOfABlock", "0.5", 3500, true},
                      UntilCase{"ImpossibleRunsToTheCap", "1e-6", 1100, false}),
    [](const ::testing::TestParamInfo<UntilCase>& info) { return std::string(info.param.name); });

// --- Short runs ---------------------------------------------------------------------------------

// Dilute argon meets no wall in 21 steps: the summary and standard error say so, while standard
// output and the three files are those of the run without --json.
TEST(ShortRun, WithoutAWallHitIsWarnedOfAndKeepsTheConsole) {
  e2e::TempDir plain, asked;
  const std::vector<std::string> args = {"-t", "w", "-g", "Ar", "-T", "300",
                                         "-d", "40", "-n", "20"};
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  e2e::RunResult without = runIn(plain, args), with = runIn(asked, withJson);
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, without.out);
  for (const char* name : {"w_traj.xyz", "w_output.txt", "w_average.txt"})
    EXPECT_TRUE(e2e::readFile(plain.file(name)) == e2e::readFile(asked.file(name))) << name;
  EXPECT_EQ(e2e::entries(plain.path()),
            (std::set<std::string>{"w_traj.xyz", "w_output.txt", "w_average.txt"}));
  json summary = readJson(asked.file("w_summary.json"));
  EXPECT_TRUE(summary["first_wall_hit_step"].is_null());
  EXPECT_EQ(summary["Z"]["mean"], 0.0);
  ASSERT_GE(summary["warnings"].size(), 1u);
  EXPECT_EQ(summary["warnings"][0].get<std::string>().rfind(
                "No atom hit a wall in the 20 measured steps", 0),
            0u);
  EXPECT_EQ(e2e::warningLines(with.err), warningsText(summary));
  // Without a summary the run has no errors to warn of, but the warning of its averages stands.
  EXPECT_EQ(without.err, e2e::kWarningStart + summary["warnings"][0].get<std::string>() + "\n");
}

// --- File names ---------------------------------------------------------------------------------

// A title of 987 characters, the longest there is, through directories whose names the system
// allows: the run writes all five files.
TEST(Names, TitleOfTheLongestLengthRunsWithEveryFile) {
  e2e::TempDir dir;
  std::string title;
  for (int d = 0; d < 4; d++) {
    title += std::string(200, char('a' + d)) + "/";
    fs::create_directory(dir.file(title));
  }
  title += std::string(987 - title.size(), 'e');
  ASSERT_EQ(title.size(), 987u);
  e2e::RunResult run = runIn(dir, {"-t", title, "-g", "Ar", "-T", "300", "-d", "35000", "-n", "2",
                                   "--equilibrate", "2", "--threads", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* suffix : {"_traj.xyz", "_output.txt", "_average.txt", "_equilibration.txt",
                             "_summary.json"})
    EXPECT_TRUE(fs::is_regular_file(dir.file(title + suffix))) << suffix;
}

struct NameCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameTooLong : public ::testing::TestWithParam<NameCase> {};

// A last name part of 240 characters fits the run's three files but not the longer names, of
// which the summary's temporary file is the longest: the run stops before it touches anything,
// and the files of an earlier run stay as they were.
TEST_P(NameTooLong, StopsBeforeAnythingIsTouched) {
  const NameCase& c = GetParam();
  e2e::TempDir dir;
  const std::string title(240, 'n');
  e2e::writeFile(dir.file(title + "_output.txt"), "an earlier step log\n");
  std::vector<std::string> args = {"-t", title, "-g", "Ar", "-T", "300", "-d", "35000", "-n", "2"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  e2e::RunResult run = runIn(dir, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvantis-md: cannot create '" + title +
                         "_summary.json.partial': File name too long\n");
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{title + "_output.txt"}));
  EXPECT_EQ(e2e::readFile(dir.file(title + "_output.txt")), "an earlier step log\n");
  EXPECT_EQ(run.out.find("PERCENTAGE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NameTooLong,
    ::testing::Values(NameCase{"Equilibrating", {"--equilibrate", "2"}},
                      NameCase{"AskedForTheSummary", {"--json"}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A summary that cannot be written fails the run; its other files are complete and kept.
TEST(Names, SummaryThatCannotBeWrittenEndsWithStatusOne) {
  e2e::TempDir dir;
  fs::create_directory(dir.file("d_summary.json"));
  e2e::RunResult run = runIn(dir, {"-t", "d", "-g", "Ar", "-T", "300", "-d", "35000", "-n", "2",
                                   "--json", "--threads", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(e2e::endsWith(run.err, "orvantis-md: cannot write 'd_summary.json': Is a "
                                     "directory\n"))
      << run.err;
  EXPECT_EQ(linesOf(dir.file("d_average.txt")).size(), 3u);
  EXPECT_EQ(linesOf(dir.file("d_output.txt")).size(), 1u + 3u);
  EXPECT_TRUE(fs::is_directory(dir.file("d_summary.json")));
  EXPECT_FALSE(fs::exists(dir.file("d_summary.json.partial")));
}

// --- Divergence during the equilibration --------------------------------------------------------

// The run stops at that step; the step log keeps its header, the equilibration file its whole
// rows; there are no averages and no summary, and no progress bar was begun.
TEST(Diverging, WhileEquilibratingKeepsTheRowsAndLeavesNoSummary) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("x_summary.json"), "{\"an earlier\": \"summary\"}\n");
  e2e::RunResult run = runIn(dir, {"-t", "x", "-g", "Ar", "-T", "1e308", "-d", "40",
                                   "--equilibrate", "5", "--threads", "1"});
  EXPECT_EQ(run.status, 1);
  std::smatch said;
  ASSERT_TRUE(std::regex_match(
      run.err, said,
      std::regex("orvantis-md: the run diverged at equilibration step ([0-9]+) of 6: its [a-z ]+ "
                 "is not a finite number; kept 'x_output.txt' with its header and 0 whole step "
                 "rows, 'x_traj.xyz' and 'x_equilibration.txt' with its header and ([0-9]+) whole "
                 "rows?; removed 'x_average.txt', as the run is incomplete\n")))
      << run.err;
  EXPECT_EQ(std::stoi(said[2]), std::stoi(said[1]) - 1);
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"x_traj.xyz", "x_output.txt", "x_equilibration.txt"}));
  EXPECT_EQ(linesOf(dir.file("x_output.txt")).size(), 1u);
  // Standard output ends with the last answer: no bar was begun, so no line of it is ended.
  EXPECT_TRUE(e2e::endsWith(run.out, "ABOUT 35000 moles/m^3\n40\n")) << run.out;
}

// --- The thermostat -----------------------------------------------------------------------------

// Liquid argon from the lattice at 87 K: without the thermostat the lattice's energy heats it
// by about a fifth. Over the second half of 1501 equilibration steps the mean temperature lies
// within three of its standard errors of 87 K, an error below 1 % of it.
TEST(Thermostat, BringsLiquidArgonToTheAskedTemperature) {
  e2e::TempDir dir;
  e2e::RunResult run = runIn(dir, {"-t", "l", "-g", "Ar", "-T", "87", "-d", "35000",
                                   "--equilibrate", "1500", "-n", "1", "--seed", "11",
                                   "--threads", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<double> T = column(linesOf(dir.file("l_equilibration.txt")), 1);
  ASSERT_EQ(T.size(), 1501u);
  BlockingResult secondHalf = blockAverage(std::vector<double>(T.begin() + 750, T.end()));
  EXPECT_NEAR(secondHalf.mean, 87, 3 * secondHalf.standardError);
  EXPECT_LT(secondHalf.standardError, 0.01 * 87);
}

}  // namespace
