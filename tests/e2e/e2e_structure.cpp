// End to end: g(r) and the density profile through the real executable. A run with --rdf and
// --profile has every other byte of the run without them (console, files, the summary's other
// keys); its g(r) and profile files hold their comments, columns and bins, g(r) no pair inside
// the repulsive core; the summary finds them; settings that do not
// fit the box are refused before any file is made; and a run stopped in its measured run
// continues to the files of the run never stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gas.h"
#include "run_files.h"

using orvantis::files::kProfileColumns;
using orvantis::files::kProfileSuffix;
using orvantis::files::kRdfColumns;
using orvantis::files::kRdfSuffix;

namespace {

using nlohmann::json;

const std::string kProgram = ORVANTIS_MD;
// Argon at kT/epsilon = 2 and rho sigma^3 = 0.3: a box edge of 19.31 sigma.
const std::vector<std::string> kGas = {"-g", "Ar", "-T", "284.19", "-d", "13126.8"};
const double kHalfEdge = 9.655;  // sigma

std::vector<std::string> command(const std::string& title, std::vector<std::string> options) {
  std::vector<std::string> args = {kProgram, "-t", title};
  args.insert(args.end(), kGas.begin(), kGas.end());
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

std::map<std::string, std::string> filesIn(const e2e::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir.path()))
    files[name] = e2e::readFile(dir.file(name));
  return files;
}

// The rows of numbers of a g(r) or profile file: the lines after its comments.
std::vector<std::vector<double>> rowsOf(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : e2e::lines(text))
    if (line.rfind("#", 0) != 0) rows.push_back(e2e::numbers(line));
  return rows;
}

// The line of the file's comments that precedes its rows.
std::string columnsLine(const std::string& text) {
  std::string columns;
  for (const std::string& line : e2e::lines(text))
    if (line.rfind("#", 0) == 0) columns = line;
  return columns;
}

// A run with the structure options and the same run without them, in a box, 21 measured steps.
struct Pair {
  const char* box;
  std::vector<std::string> boxOptions;
  std::vector<std::string> structure;
  e2e::TempDir with, without;
  e2e::RunResult withRun = {}, withoutRun = {};
};

class StructureRuns : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    walls = std::make_unique<Pair>();
    walls->box = "walls";
    walls->structure = {"--rdf", "--profile", "--sample-every", "2"};
    periodic = std::make_unique<Pair>();
    periodic->box = "periodic";
    periodic->boxOptions = {"--boundary", "periodic"};
    periodic->structure = {"--rdf", "--rdf-bin", "0.05", "--sample-every", "10"};
    for (Pair* p : {walls.get(), periodic.get()}) {
      std::vector<std::string> plain = p->boxOptions;
      plain.insert(plain.end(), {"--steps", "20", "--json"});
      std::vector<std::string> asked = plain;
      asked.insert(asked.end(), p->structure.begin(), p->structure.end());
      p->withRun = e2e::run(command("s", asked), "", p->with.path());
      p->withoutRun = e2e::run(command("s", plain), "", p->without.path());
    }
  }
  static void TearDownTestSuite() {
    walls.reset();
    periodic.reset();
  }
  static std::unique_ptr<Pair> walls, periodic;
};
std::unique_ptr<Pair> StructureRuns::walls, StructureRuns::periodic;

TEST_F(StructureRuns, LeaveEveryOtherByteAsItWas) {
  for (Pair* p : {walls.get(), periodic.get()}) {
    SCOPED_TRACE(p->box);
    ASSERT_EQ(p->withRun.status, 0) << p->withRun.err;
    EXPECT_EQ(p->withRun.out, p->withoutRun.out);
    EXPECT_EQ(p->withRun.err, p->withoutRun.err);
    std::map<std::string, std::string> with = filesIn(p->with), without = filesIn(p->without);
    const json summary = json::parse(with.at("s_summary.json"));
    json others = summary;
    for (const char* key : {"rdf", "pressure_virial_route_Pa", "profile", "pressure_contact_Pa"})
      others.erase(key);
    EXPECT_EQ(others, json::parse(without.at("s_summary.json")));
    for (const char* added : {"s_rdf.txt", "s_profile.txt", "s_summary.json"}) {
      with.erase(added);
      without.erase(added);
    }
    EXPECT_TRUE(with == without);
  }
}

TEST_F(StructureRuns, WriteTheirFilesAndTheSummaryFindsThem) {
  const double sigma = gasParameters(gasFor("Ar")).sigma;
  struct Expected {
    Pair* pair;
    double binWidth;
    long long samples;
    bool profile;
  };
  for (Expected e : {Expected{walls.get(), 0.02, 10, true},
                     Expected{periodic.get(), 0.05, 2, false}}) {
    SCOPED_TRACE(e.pair->box);
    const std::string rdf = e2e::readFile(e.pair->with.file(std::string("s") + kRdfSuffix));
    EXPECT_EQ(columnsLine(rdf), kRdfColumns);
    const auto rows = rowsOf(rdf);
    ASSERT_EQ(rows.size(), size_t(std::lround(8 / e.binWidth)));  // the default range, 8 sigma
    for (size_t b = 0; b < rows.size(); b++) {
      ASSERT_EQ(rows[b].size(), 5u);
      EXPECT_NEAR(rows[b][0], (b + 0.5) * e.binWidth, 1e-6);
      EXPECT_NEAR(rows[b][1], rows[b][0] * sigma, 1e-6 * rows[b][1]);
      if (rows[b][0] < 0.8) {
        EXPECT_EQ(rows[b][2], 0) << "a pair inside the core at " << rows[b][0];
      }
      EXPECT_GE(rows[b][2], 0);
    }
    const json summary = json::parse(e2e::readFile(e.pair->with.file("s_summary.json")));
    EXPECT_EQ(summary["summary_format"], 1);
    EXPECT_EQ(summary["rdf"]["file"], "s_rdf.txt");
    EXPECT_EQ(summary["rdf"]["samples"], e.samples);
    EXPECT_NEAR(summary["rdf"]["bin_width_m"].get<double>(), e.binWidth * sigma, 1e-9 * sigma);
    EXPECT_NEAR(summary["rdf"]["range_m"].get<double>(), 8 * sigma, 1e-9 * sigma);
    EXPECT_EQ(summary.contains("profile"), e.profile);
    if (!e.profile) {
      // The virial route lands near the measured virial pressure even with two samples.
      const json& route = summary["pressure_virial_route_Pa"];
      const double measured = summary["pressure_Pa"]["mean"];
      EXPECT_NEAR(route["mean"].get<double>(), measured, 0.2 * std::fabs(measured));
      continue;
    }
    EXPECT_TRUE(summary["pressure_virial_route_Pa"].is_null());
    const std::string profile = e2e::readFile(e.pair->with.file(std::string("s") + kProfileSuffix));
    EXPECT_EQ(columnsLine(profile), kProfileColumns);
    const auto profileRows = rowsOf(profile);
    ASSERT_EQ(profileRows.size(), size_t(std::lround(kHalfEdge / 0.05)));
    EXPECT_NEAR(profileRows.back()[0] + 0.5 * (profileRows[1][0] - profileRows[0][0]), kHalfEdge,
                1e-3);
    EXPECT_EQ(summary["profile"]["file"], "s_profile.txt");
    EXPECT_EQ(summary["profile"]["samples"], e.samples);
    const double contact = summary["profile"]["contact_density_mol_per_m3"]["mean"];
    const double kT = summary["temperature_K"]["mean"].get<double>() * 1.38064852e-23;
    EXPECT_DOUBLE_EQ(summary["pressure_contact_Pa"]["mean"].get<double>(),
                     contact * 6.022140857e23 * kT);
    EXPECT_TRUE(summary["profile"]["bulk_density_mol_per_m3"]["mean"].is_number());
  }
}

// Settings that do not fit: a usage error before any file is made.
TEST(StructureOptions, RefusesSettingsThatDoNotFitTheBox) {
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--rdf-bin", "0.1"}, "--rdf-bin requires --rdf"},
      {{"--rdf-range", "3"}, "--rdf-range requires --rdf"},
      {{"--profile-bin", "0.1"}, "--profile-bin requires --profile"},
      {{"--sample-every", "3"}, "--sample-every requires --rdf or --profile"},
      {{"--profile", "--boundary", "periodic"}, "--profile requires the walls"},
      {{"--rdf", "--sample-every", "0"}, "'0' is not a whole number from 1"},
      {{"--rdf", "--rdf-bin", "0"}, "'0' is not a number greater than 0"},
      {{"--rdf", "--rdf-range", "10", "--boundary", "periodic"},
       "the range of g(r), 10 sigma, is beyond half the edge of this run's box, 9.65"},
      {{"--rdf", "--rdf-range", "19.4"}, "is beyond the edge of this run's box, 19.3"},
      {{"--rdf", "--rdf-bin", "9"}, "the bin of g(r), 9 sigma, is wider than its range, 8 sigma"},
      {{"--rdf", "--rdf-bin", "1e-4"}, "g(r) would have 80000 bins, more than 20000"},
      {{"--profile", "--profile-bin", "1e-4"}, "the profile would have more than 20000 bins"},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--steps", "5"});
    e2e::RunResult run = e2e::run(command("r", options), "", dir.path());
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty()) << c.says;
  }
  e2e::TempDir dir;
  e2e::RunResult beside = e2e::run({kProgram, "--continue", "r", "--rdf"}, "", dir.path());
  EXPECT_EQ(beside.status, 2);
  EXPECT_NE(beside.err.find("--rdf cannot be given with --continue"), std::string::npos);
}

// Stopped by SIGINT in its measured run, which the checkpoint holds with the accumulators, the
// run continues to the g(r), profile and summary files of the run never stopped, byte for byte.
TEST(StructureContinued, ContinuesToTheFilesOfTheRunNeverStopped) {
  const std::vector<std::string> options = {"--steps", "200", "--equilibrate", "10", "--rdf",
                                            "--profile", "--sample-every", "3"};
  e2e::TempDir whole, stopped;
  ASSERT_EQ(e2e::run(command("c", options), "", whole.path()).status, 0);
  {
    e2e::Background run(command("c", options), "", stopped.path());
    ASSERT_TRUE(run.waitFor(" 30 |"));
    kill(run.pid(), SIGINT);
    ASSERT_EQ(run.wait(), 128 + SIGINT);
  }
  ASSERT_TRUE(e2e::entries(stopped.path()).count("c_checkpoint"));
  e2e::RunResult continued = e2e::run({kProgram, "--continue", "c"}, "", stopped.path());
  ASSERT_EQ(continued.status, 0) << continued.err;
  const std::map<std::string, std::string> wholeFiles = filesIn(whole), files = filesIn(stopped);
  for (const char* name : {"c_rdf.txt", "c_profile.txt", "c_summary.json", "c_output.txt"})
    EXPECT_TRUE(files.count(name) && files.at(name) == wholeFiles.at(name)) << name;
  EXPECT_EQ(files.size(), wholeFiles.size());
}

}  // namespace
