// A xenon run (300 K, 25000 mol/m^3) whose console text and three files were made once by
// orvantis-md-reference and are stored in tests/data/pinned: orvantis-md must give them byte for
// byte. Unlike the comparisons of the two programs, this catches a change to the run driver
// they share (conversion factors of a gas other than argon, a step row taken one step out of
// phase, a constant of the summary), and a change that moves both programs alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kData = ORVANTIS_PINNED_DATA;
const char* const kFiles[] = {"pinned_traj.xyz", "pinned_output.txt", "pinned_average.txt"};

class PinnedRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new e2e::TempDir;
    result = new e2e::RunResult(e2e::run({ORVANTIS_MD}, "pinned\nXe\n300\n25000\n", dir->path()));
  }
  static void TearDownTestSuite() {
    delete result;
    delete dir;
  }
  static e2e::TempDir* dir;
  static e2e::RunResult* result;
};

e2e::TempDir* PinnedRun::dir;
e2e::RunResult* PinnedRun::result;

TEST_F(PinnedRun, GivesTheStoredConsoleAndFiles) {
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(e2e::withoutRunReport(result->err), "");
  EXPECT_TRUE(result->out == e2e::readFile(kData + "/console.txt")) << "console differs";
  for (const char* name : kFiles)
    EXPECT_TRUE(e2e::readFile(dir->file(name)) == e2e::readFile(kData + "/" + name))
        << name << " differs";
}

// The potential column counts every pair twice, so the energy that velocity Verlet conserves is
// KE + PE / 2. Over this dense run it stays within 0.3 % of the kinetic energy; a potential
// taken one step out of phase with the velocities moves it by about 6 %.
TEST_F(PinnedRun, ConservesKineticPlusHalfThePotentialEnergy) {
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir->file("pinned_output.txt")));
  ASSERT_EQ(rows.size(), 1u + 201u);
  double KE0 = 0, E0 = 0, drift = 0;
  for (size_t k = 1; k < rows.size(); k++) {
    char* end;
    const char* p = rows[k].c_str();
    double columns[6];
    for (double& x : columns) x = strtod(p, &end), p = end;
    double E = columns[3] + columns[4] / 2;
    if (k == 1) KE0 = columns[3], E0 = E;
    drift = std::max(drift, std::fabs(E - E0));
  }
  EXPECT_GT(KE0, 0);
  EXPECT_LT(drift / KE0, 0.01);
}

}  // namespace
