// End to end: the box of a run. --boundary walls is the run without the option, byte for byte;
// --boundary periodic writes the virial pressure under its own header, wrapped positions in
// periodic frames and the box in the summary, its first row is the periodic step of the
// dynamics layer from the same start, and a dilute periodic gas has Z = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dynamics.h"
#include "e2e_support.h"
#include "gas.h"
#include "initial.h"
#include "pair_engine.h"
#include "particles.h"
#include "periodic.h"
#include "run_files.h"

using orvantis::engine::Kernels;
using orvantis::engine::selectKernels;
using orvantis::files::kAveragesHeader;
using orvantis::files::kAveragesRule;
using orvantis::files::kPeriodicAveragesHeader;
using orvantis::files::kPeriodicStepLogHeader;
using orvantis::files::kStepLogHeader;

namespace {

using nlohmann::json;

std::map<std::string, std::string> filesIn(const e2e::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir.path()))
    files[name] = e2e::readFile(dir.file(name));
  return files;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// --- Walls: the run without the option -------------------------------------------------------

class WallsOption : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WallsOption, GivesTheBytesOfTheRunWithoutIt) {
  std::vector<std::string> plain = {ORVANTIS_MD, "-t", "w", "-g", "Ar", "-T", "120", "-d", "35000",
                                    "--steps", "20"};
  plain.insert(plain.end(), GetParam().begin(), GetParam().end());
  std::vector<std::string> walls = plain;
  walls.insert(walls.begin() + 1, {"--boundary", "walls"});
  e2e::TempDir plainDir, wallsDir;
  e2e::RunResult without = e2e::run(plain, "", plainDir.path());
  e2e::RunResult with = e2e::run(walls, "", wallsDir.path());
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.err, without.err);
  EXPECT_TRUE(with.out == without.out) << "console differs";
  EXPECT_TRUE(filesIn(wallsDir) == filesIn(plainDir)) << "files differ";
}

INSTANTIATE_TEST_SUITE_P(Runs, WallsOption,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--frames", "5", "--json"},
                                         std::vector<std::string>{"--equilibrate", "10"}));

// The walled box's summary gives the density of its interior, 3 sigma and more from every wall.
// In the first steps of a dilute gas every atom is still near its lattice site, half a spacing
// (5 sigma at 40 mol/m^3) and more from the walls: all N atoms are in the interior, which is
// denser than the box by the wall layer's share of its volume.
TEST(WalledBox, SummaryGivesTheDensityOfTheInterior) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({ORVANTIS_MD, "-t", "w", "-g", "Ar", "-T", "300", "-d", "40",
                                 "--steps", "20", "--json"},
                                "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  json s = json::parse(e2e::readFile(dir.file("w_summary.json")));
  EXPECT_EQ(s["boundary"], "walls");
  const double sigma = s["gas"]["sigma_m"], distance = s["interior_wall_distance_m"];
  EXPECT_NEAR(distance, 3 * sigma, 1e-12 * sigma);
  const double edge = std::cbrt(s["box_volume_m3"].get<double>()) - 2 * distance;
  EXPECT_NEAR(s["interior_density_mol_per_m3"].get<double>(),
              kParticles / NA / (edge * edge * edge), 1e-9 * 40);
  EXPECT_GT(s["interior_density_mol_per_m3"].get<double>(), 1.1 * 40);
}

// --- Periodic -----------------------------------------------------------------------------------

// Dense argon in the periodic box, 21 steps with frames and the summary; made once.
struct PeriodicRun {
  e2e::TempDir dir;
  e2e::RunResult result;
  PeriodicRun()
      : result(e2e::run({ORVANTIS_MD, "-t", "p", "-g", "Ar", "-T", "87", "-d", "35000", "--steps",
                         "20", "--frames", "10", "--json", "--boundary", "periodic"},
                        "", dir.path())) {}
};

const PeriodicRun& periodicRun() {
  static PeriodicRun run;
  return run;
}

std::string periodicFile(const std::string& name) {
  return e2e::readFile(periodicRun().dir.file(name));
}

#define ASSERT_PERIODIC_RUN_COMPLETE()                                        \
  ASSERT_EQ(periodicRun().result.status, 0) << periodicRun().result.err;     \
  ASSERT_TRUE(std::filesystem::exists(periodicRun().dir.file("p_average.txt")))

// The headers differ from those of the walled box in the name of the pressure alone.
TEST(PeriodicRun, HeadersNameTheVirialPressure) {
  ASSERT_PERIODIC_RUN_COMPLETE();
  const std::vector<std::string> log = linesOf(periodicFile("p_output.txt"));
  ASSERT_EQ(log.size(), 22u);
  EXPECT_EQ(log[0], kPeriodicStepLogHeader);
  const std::vector<std::string> averages =
      linesOf(periodicFile("p_average.txt"));
  ASSERT_EQ(averages.size(), 3u);
  EXPECT_EQ(averages[0], kPeriodicAveragesHeader);
  EXPECT_EQ(averages[1], kAveragesRule);
  for (auto [periodic, walls] : {std::pair{log[0], std::string(kStepLogHeader)},
                                 std::pair{averages[0], std::string(kAveragesHeader)}}) {
    std::vector<std::string> p = wordsOf(periodic), w = wordsOf(walls);
    ASSERT_EQ(p.size(), w.size());
    EXPECT_EQ(periodic.size(), walls.size()) << "the columns keep their width";
    std::vector<std::string> changed;
    for (size_t k = 0; k < p.size(); k++)
      if (p[k] != w[k]) changed.push_back(w[k] + " -> " + p[k]);
    ASSERT_EQ(changed.size(), 1u) << periodic;
    EXPECT_TRUE(changed[0] == "P(t) -> Pvir(t)" || changed[0] == "P -> Pvir") << changed[0];
  }
}

// Every frame says the box is periodic, and every position lies in [0, L).
TEST(PeriodicRun, FramesArePeriodicWithEveryAtomInTheBox) {
  ASSERT_PERIODIC_RUN_COMPLETE();
  const std::vector<std::string> lines =
      linesOf(periodicFile("p_frames.xyz"));
  ASSERT_EQ(lines.size(), 3u * (kParticles + 2));
  for (size_t frame = 0; frame < 3; frame++) {
    const size_t at = frame * (kParticles + 2);
    ASSERT_EQ(lines[at], std::to_string(kParticles));
    const std::string& comment = lines[at + 1];
    EXPECT_NE(comment.find(" pbc=\"T T T\""), std::string::npos) << comment;
    double edge = 0;
    ASSERT_EQ(sscanf(comment.c_str(), "Lattice=\"%lf", &edge), 1) << comment;
    for (size_t p = at + 2; p < at + 2 + kParticles; p++) {
      const std::vector<std::string> atom = wordsOf(lines[p]);
      ASSERT_EQ(atom.size(), 4u) << lines[p];
      for (int k = 1; k <= 3; k++) {
        const double x = std::stod(atom[k]);
        ASSERT_TRUE(x >= 0 && x < edge) << "frame " << frame << ": " << lines[p];
      }
    }
  }
}

TEST(PeriodicRun, SummaryNamesTheBoxAndNoWalls) {
  ASSERT_PERIODIC_RUN_COMPLETE();
  json s = json::parse(periodicFile("p_summary.json"));
  EXPECT_EQ(s["boundary"], "periodic");
  EXPECT_TRUE(s["first_wall_hit_step"].is_null());
  EXPECT_TRUE(s["interior_density_mol_per_m3"].is_null());
  EXPECT_TRUE(s["interior_wall_distance_m"].is_null());
  for (const auto& warning : s["warnings"])
    EXPECT_EQ(warning.get<std::string>().find("wall"), std::string::npos) << warning;
  EXPECT_EQ(periodicRun().result.err.find("wall"), std::string::npos) << periodicRun().result.err;
}

// The equilibration takes its steps in the box of the run, and its file has the step log's
// header of that box; the summary that --equilibrate writes names the box.
TEST(PeriodicBox, EquilibrationFileHasThePeriodicHeader) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({ORVANTIS_MD, "-t", "e", "-g", "Ar", "-T", "300", "-d", "40",
                                 "--steps", "2", "--equilibrate", "3", "--boundary", "periodic"},
                                "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> equilibration =
      linesOf(e2e::readFile(dir.file("e_equilibration.txt")));
  ASSERT_EQ(equilibration.size(), 5u);
  EXPECT_EQ(equilibration[0], kPeriodicStepLogHeader);
  EXPECT_EQ(linesOf(e2e::readFile(dir.file("e_output.txt"))).at(0), kPeriodicStepLogHeader);
  EXPECT_EQ(json::parse(e2e::readFile(dir.file("e_summary.json")))["boundary"], "periodic");
}

std::string fixed(double x) {
  char text[64];
  snprintf(text, sizeof text, "%.12f", x);
  return text;
}

// The first row is the state after the first periodic step of the dynamics layer from the same
// lattice and velocities, computed here with the plain reference loops: its temperature, virial
// pressure and potential energy (pair sum with the long-range correction) as the row prints them.
TEST(PeriodicRun, FirstRowIsTheDynamicsLayersPeriodicStep) {
  ASSERT_PERIODIC_RUN_COMPLETE();
  selectKernels(Kernels::Reference);
  boundary = Boundary::Periodic;
  const Gas& gas = gasFor("Ar");
  strcpy(atype, gas.symbol);
  Tinit = 87 / gas.TempFac;
  N = kParticles;
  L = pow(boxVolume(gas, 35000), 1.0 / 3.0);
  seedRandomSource(1);
  initialize();
  computeAccelerations();
  const double dt = timeStepSeconds(gas.symbol) / gas.timefac;
  const double P = VelocityVerlet(dt, 1, nullptr) * gas.PressFac;
  const double T = ((m * MeanSquaredVelocity()) / (3 * kB)) * gas.TempFac;
  const double PE = potentialEnergy(referencePeriodicPotential());
  const std::vector<std::string> log = linesOf(periodicFile("p_output.txt"));
  ASSERT_GE(log.size(), 2u);
  const std::vector<std::string> row = wordsOf(log[1]);
  ASSERT_EQ(row.size(), 6u) << log[1];
  EXPECT_EQ(row[1], fixed(T));
  EXPECT_EQ(row[2], fixed(P));
  EXPECT_EQ(row[4], fixed(PE));
  // The dense liquid's virial pressure is far from its ideal part.
  EXPECT_GT(std::fabs(P - (N / (L * L * L)) * T / gas.TempFac * gas.PressFac), 0.1 * std::fabs(P));
}

// A dilute gas in the periodic box, whose pressure has no wall layer and no wall hits to wait
// for: at 40 mol/m^3 argon's second virial coefficient moves Z by -0.10 % (1 + B2 rho = 0.9990),
// so from the first steps on Z lies within 0.2 % of 1, and PV/nT as near the gas constant.
TEST(PeriodicBox, DiluteGasIsIdeal) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({ORVANTIS_MD, "-t", "i", "-g", "Ar", "-T", "300", "-d", "40",
                                 "--steps", "20", "--boundary", "periodic"},
                                "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> averages = linesOf(e2e::readFile(dir.file("i_average.txt")));
  ASSERT_EQ(averages.size(), 3u);
  const std::vector<std::string> row = wordsOf(averages[2]);
  ASSERT_EQ(row.size(), 7u);
  EXPECT_NEAR(std::stod(row[4]), 1.0, 2e-3) << averages[2];
  EXPECT_NEAR(std::stod(row[3]), 8.3144598, 2e-3 * 8.3144598) << averages[2];
}

}  // namespace
