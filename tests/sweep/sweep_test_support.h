// Helpers that the unit tests of the sweep share: a temporary directory for each test, the
// files of a complete point in either box, a complete result, a grid of argon at 300 K, the
// cases of one asked setting each, and the results table's headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gas.h"
#include "grid.h"
#include "point_result.h"
#include "run_files.h"
#include "run_settings.h"

using orvantis::files::averagesHeader;
using orvantis::files::stepLogHeader;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::SweepGrid;

namespace sweep_tests {

namespace fs = std::filesystem;

using Values = std::vector<std::string>;

// A directory of its own for each test, removed afterwards.
class SweepFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvantis-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
};

// The files of a complete argon run of `steps` steps at 300 K and 40 mol/m^3, with made-up
// but well-formed numbers, as the run driver lays them out.
struct PointFiles {
  std::string traj = "2160\n";
  std::string log;
  std::string averages;
};

inline PointFiles completeFiles(int steps, double rho) {
  PointFiles files;
  files.log =
      "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
      "Potential En. (n.u.) Total En. (n.u.)\n";
  for (int i = 0; i <= steps; i++) {
    char row[256];
    snprintf(row, sizeof row, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n", i * 5e-15,
             300.0, 0.0, 4560.0, -1.5, 4558.5);
    files.log += row;
  }
  const Gas& ar = gasFor("Ar");
  double dt = 5e-15 / ar.timefac;
  double Vol = (2160 / (rho * NA)) / ar.VolFac;
  char row[256];
  snprintf(row, sizeof row,
           "  %8.4e  %15.5f       %15.5f     %10.5f       %10.5f        %10.5e         %i\n",
           (steps + 1) * dt * ar.timefac, 299.86116, 0.0, 0.0, 0.0, Vol * ar.VolFac, 2160);
  files.averages =
      "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z      "
      "     V (m^3)              N\n"
      " --------------   -----------        ---------------   --------------   "
      "---------------   ------------   -----------\n" +
      std::string(row);
  return files;
}

inline PointResult complete(double seconds) {
  PointResult r;
  r.status = PointStatus::Complete;
  r.averages = {"1.0050e-12", "299.86116", "12.5", "8.31", "1.00001", "8.96691e-23", "2160"};
  r.wallSeconds = seconds;
  return r;
}

// The settings a point runs with beside the grid's lists, as a grid to build cases from.
inline SweepGrid argonAt300(const std::vector<std::string>& densities, int steps) {
  SweepGrid grid;
  grid.gases = {"Ar"};
  grid.temperatures = {"300"};
  grid.densities = densities;
  grid.settings.steps = steps;
  return grid;
}

// Each case asks one setting; all but nothing, the steps and the box make the points write
// summaries.
struct SettingCase {
  const char* what;
  void (*ask)(SweepGrid&);
  Values arguments;  // what follows the point's title, gas, temperature and density
};

inline const SettingCase kSettingCases[] = {
    {"nothing", [](SweepGrid&) {}, {}},
    {"steps", [](SweepGrid& g) { g.settings.steps = 20; }, {"--steps", "20"}},
    {"equilibrate",
     [](SweepGrid& g) { g.settings.equilibrate = 1; },
     {"--equilibrate", "1", "--json"}},
    {"coupling time",
     [](SweepGrid& g) {
       g.settings.equilibrate = 50;
       g.settings.couplingTime = 0.25;
     },
     {"--equilibrate", "50", "--coupling-time", "0.25", "--json"}},
    {"seed", [](SweepGrid& g) { g.settings.seed = 5; }, {"--seed", "5", "--json"}},
    {"replicas", [](SweepGrid& g) { g.replicas = 1; }, {"--seed", "1", "--json"}},
    {"until error",
     [](SweepGrid& g) { g.settings.untilError = 0.01; },
     {"--until-error", "0.01", "--json"}},
    {"periodic box",
     [](SweepGrid& g) { g.settings.boundary = Boundary::Periodic; },
     {"--boundary", "periodic"}},
    {"g(r)", [](SweepGrid& g) { g.settings.rdf = true; }, {"--rdf"}},
};

inline const char* const kPlainHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds";
inline const char* const kSummaryHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,"
    "seed,equilibration steps,T stderr,P stderr,Z stderr,independent samples,"
    "first wall hit step,Z virial B2,Z virial B3,warnings";

inline PointResult completeWithSummary(double seconds, const std::string& measuredSteps) {
  PointResult r = complete(seconds);
  r.summary = {measuredSteps, "0.21000", "3700.00000", "0.03700", "410.5", "", "0.99896", "", "0"};
  return r;
}

// The files of a run in the periodic box: the periodic headers in place of the walled ones.
inline PointFiles periodicFiles(int steps, double rho) {
  PointFiles files = completeFiles(steps, rho);
  files.log.replace(0, files.log.find('\n'), stepLogHeader(Boundary::Periodic));
  files.averages.replace(0, files.averages.find('\n'), averagesHeader(Boundary::Periodic));
  return files;
}

}  // namespace sweep_tests
