// The frames file of --frames, read back with a real reader of extended XYZ (ASE, Debian's
// python3-ase): frame count, box, periodicity, time and positions; and the other files of the
// run stay as they are without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kProgram = ORVANTIS_MD;
constexpr double NA = 6.022140857e23;

// A python3 that can import ase: Debian's first, then the one on PATH; empty when none can.
std::string pythonWithAse() {
  e2e::TempDir dir;
  for (std::string python : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"}) {
    e2e::RunResult probe = e2e::run({python, "-c", "import ase.io"}, "", dir.path());
    if (probe.status == 0) return python;
  }
  e2e::RunResult probe =
      e2e::run({"/bin/sh", "-c", "python3 -c 'import ase.io' && command -v python3"}, "",
               dir.path());
  return probe.status == 0 ? e2e::lines(probe.out).at(0) : "";
}

// Prints, for each frame ASE reads: the atom count, the three cell edges, the periodicity, the
// time and step of the comment line, the distinct symbols, the smallest and largest coordinate
// and the position of the first atom.
const char* const kReader = R"(
import sys, ase.io
for atoms in ase.io.read(sys.argv[1], index=':'):
    cell = atoms.cell.lengths()
    pos = atoms.get_positions()
    print(len(atoms), '%.6f %.6f %.6f' % tuple(cell), ''.join('T' if p else 'F' for p in atoms.pbc),
          '%.6f' % atoms.info['Time'], atoms.info['Step'],
          ','.join(sorted(set(atoms.get_chemical_symbols()))),
          '%.6f %.6f' % (pos.min(), pos.max()), '%.6f %.6f %.6f' % tuple(pos[0]))
)";

struct FrameCase {
  const char* gas;
  int steps;
  int every;
  double rho;         // mol/m^3
  double stepTime;    // ps per step
  int frames;         // expected: one at the start, then one every `every` steps done
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, ReadBackWithAse) {
  const FrameCase& c = GetParam();
  std::string python = pythonWithAse();
  if (python.empty())
    GTEST_SKIP() << "no python3 with ASE here (Debian package python3-ase, see .ci/run), so the "
                    "frames file is not read back";
  e2e::TempDir dir;
  char rho[40];
  snprintf(rho, sizeof rho, "%g", c.rho);
  e2e::RunResult run = e2e::run({kProgram, "-t", "f", "-g", c.gas, "-T", "120", "-d", rho, "-n",
                                 std::to_string(c.steps), "--frames", std::to_string(c.every)},
                                "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  e2e::RunResult read = e2e::run({python, "-c", kReader, dir.file("f_frames.xyz")}, "",
                                 dir.path());
  ASSERT_EQ(read.status, 0) << read.err;
  std::vector<std::string> frames = e2e::lines(read.out);
  ASSERT_EQ(frames.size(), size_t(c.frames));

  // The box edge in angstrom is the cube root of the volume that holds 2160 atoms at rho,
  // whatever the gas; the lattice puts the first atom half a spacing (13 to an edge) from the
  // corner.
  const double edge = cbrt(2160 / (c.rho * NA)) * 1e10;
  for (size_t f = 0; f < frames.size(); f++) {
    SCOPED_TRACE("frame " + std::to_string(f) + ": " + frames[f]);
    int count, step;
    double a, b, cc, time, lowest, highest, x, y, z;
    char pbc[8], symbols[40];
    ASSERT_EQ(sscanf(frames[f].c_str(), "%d %lf %lf %lf %7s %lf %d %39s %lf %lf %lf %lf %lf",
                     &count, &a, &b, &cc, pbc, &time, &step, symbols, &lowest, &highest, &x, &y,
                     &z),
              13);
    EXPECT_EQ(count, 2160);
    EXPECT_NEAR(a, edge, 1e-5);
    EXPECT_EQ(b, a);
    EXPECT_EQ(cc, a);
    EXPECT_STREQ(pbc, "FFF");
    EXPECT_EQ(step, int(f) * c.every);
    EXPECT_NEAR(time, step * c.stepTime, 1e-6);
    EXPECT_EQ(std::string(symbols), c.gas);
    // The walls reflect: no atom is more than a small step outside the box.
    EXPECT_GT(lowest, -0.01 * edge);
    EXPECT_LT(highest, 1.01 * edge);
    if (f == 0) {
      EXPECT_NEAR(x, edge / 26, 1e-5);
      EXPECT_NEAR(y, edge / 26, 1e-5);
      EXPECT_NEAR(z, edge / 26, 1e-5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Frames,
    ::testing::Values(FrameCase{"Ar", 20, 5, 35000, 0.005, 5},  // steps done: 21
                      FrameCase{"He", 10, 4, 40, 0.002, 3},      // 11 steps: frames 0, 4, 8
                      FrameCase{"Xe", 3, 1, 30000, 0.005, 5}),  // 4 steps: 0, 1, 2, 3, 4
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.gas); });

// --frames adds its file and changes nothing else: console, step log, trajectory and averages.
TEST(FramesOption, LeavesTheOtherFilesAsTheyAre) {
  e2e::TempDir plain, framed;
  const std::string answers = "r\nKr\n150\n30000\n";
  e2e::RunResult without = e2e::run({kProgram, "-n", "30"}, answers, plain.path());
  e2e::RunResult with = e2e::run({kProgram, "-n", "30", "--frames", "7"}, answers, framed.path());
  EXPECT_EQ(without.status, 0);
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  for (const char* name : {"r_traj.xyz", "r_output.txt", "r_average.txt"})
    EXPECT_EQ(e2e::readFile(framed.file(name)), e2e::readFile(plain.file(name))) << name;
  EXPECT_EQ(e2e::entries(framed.path()),
            (std::set<std::string>{"r_traj.xyz", "r_output.txt", "r_average.txt",
                                   "r_frames.xyz"}));
  // Frames at 0, 7, 14, 21 and 28 of the 31 steps done: 2160 atom lines and two more each.
  EXPECT_EQ(e2e::lines(e2e::readFile(framed.file("r_frames.xyz"))).size(), 5u * 2162u);
}

}  // namespace
