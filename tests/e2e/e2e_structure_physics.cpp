// End to end, against physics (minutes; label long): g(r) of a dilute periodic gas is the
// Boltzmann factor exp(-u(r) / kT); the pressure from g(r) by the virial route meets the virial
// pressure the program measures in a dense periodic gas; and in the walled box kT times the
// contact density meets the wall pressure (the contact theorem of a hard wall).
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gas.h"
#include "lennard_jones.h"

namespace {

using nlohmann::json;

// Argon at kT / epsilon = 2, equilibrated and measured, with the options of the case.
json runArgon(const e2e::TempDir& dir, const std::string& density,
              std::vector<std::string> options) {
  std::vector<std::string> args = {ORVANTIS_MD, "-t", "a", "-g", "Ar", "-T", "284.19", "-d",
                                   density, "--equilibrate", "1000", "--seed", "1"};
  args.insert(args.end(), options.begin(), options.end());
  e2e::RunResult run = e2e::run(args, "", dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(e2e::readFile(dir.file("a_summary.json")));
}

double joint(const json& a, const json& b) {
  return std::hypot(a["stderr"].get<double>(), b["stderr"].get<double>());
}

// rho sigma^3 = 0.005: the density's correction to g(r) = exp(-u / kT) is of the order of
// rho times a few sigma^3, a per cent or two.
TEST(StructurePhysics, DilutePeriodicGasHasTheBoltzmannFactor) {
  e2e::TempDir dir;
  const json summary = runArgon(dir, "218.8", {"-n", "10000", "--boundary", "periodic", "--rdf",
                                               "--rdf-bin", "0.05", "--rdf-range", "4",
                                               "--sample-every", "10"});
  const double kT = summary["temperature_K"]["mean"].get<double>() / gasFor("Ar").TempFac;
  int compared = 0;
  double ratio = 0;
  for (const std::string& line : e2e::lines(e2e::readFile(dir.file("a_rdf.txt")))) {
    if (line.rfind("#", 0) == 0) continue;
    const std::vector<double> row = e2e::numbers(line);
    const double a = row[0] - 0.025, c = row[0] + 0.025;
    if (a < 1.0 - 1e-9 || c > 3.0 + 1e-9) continue;  // the centres are printed rounded
    double boltzmann = 0, shell = 0;  // exp(-u / kT) averaged over the bin's shell
    for (int k = 0; k < 100; k++) {
      const double x = a + (k + 0.5) * (c - a) / 100;
      boltzmann += std::exp(-pairEnergy(std::pow(x, -12), std::pow(x, -6)) / kT) * x * x;
      shell += x * x;
    }
    boltzmann /= shell;
    EXPECT_NEAR(row[2], boltzmann, 4 * row[3] + 0.03 * boltzmann) << "at r = " << row[0];
    ratio += row[2] / boltzmann;
    compared++;
  }
  ASSERT_EQ(compared, 40);
  EXPECT_NEAR(ratio / compared, 1, 0.02);
}

// rho sigma^3 = 0.3.
TEST(StructurePhysics, VirialRouteMeetsTheMeasuredPressureOfADensePeriodicGas) {
  e2e::TempDir dir;
  const json s = runArgon(dir, "13126.8", {"-n", "5000", "--boundary", "periodic", "--rdf",
                                           "--sample-every", "10"});
  const json& route = s["pressure_virial_route_Pa"];
  const json& measured = s["pressure_Pa"];
  EXPECT_NEAR(route["mean"].get<double>(), measured["mean"].get<double>(),
              3 * joint(route, measured));
  EXPECT_LT(joint(route, measured), 0.01 * measured["mean"].get<double>());
}

// rho sigma^3 = 0.02: the wall pressure's error is large against the virial's, so the check
// runs longer.
TEST(StructurePhysics, ContactDensityGivesTheWallPressure) {
  e2e::TempDir dir;
  const json s = runArgon(dir, "875.1", {"-n", "10000", "--profile", "--sample-every", "10"});
  const json& contact = s["pressure_contact_Pa"];
  const json& measured = s["pressure_Pa"];
  EXPECT_NEAR(contact["mean"].get<double>(), measured["mean"].get<double>(),
              3 * joint(contact, measured));
  EXPECT_LT(joint(contact, measured), 0.05 * measured["mean"].get<double>());
}

}  // namespace
