// Run driver: one frame of the frames file.
#include "frames.h"

#include <cmath>
#include <cstdio>

#include "box.h"
#include "particles.h"

namespace orvantis::run {

// One natural length, sigma, is the cube root of the gas's VolFac.
void writeFrame(OutputFile& frames, const RunSetup& setup, int steps) {
  const double angstrom = cbrt(setup.answers.gas.VolFac) * 1e10;  // angstrom in one natural length
  const double edge = L * angstrom;                       // box edge (angstrom)
  const char* periodicity = hasWalls() ? "F F F" : "T T T";
  noteWrite(frames, fprintf(frames.fp,
                            "%d\nLattice=\"%.6f 0 0 0 %.6f 0 0 0 %.6f\" "
                            "Properties=species:S:1:pos:R:3 Time=%.6f Step=%d pbc=\"%s\"\n",
                            N, edge, edge, edge,
                            steps * setup.dt * setup.answers.gas.timefac * 1e12,
                            steps, periodicity));
  for (int p = 0; p < N; p++)
    noteWrite(frames, fprintf(frames.fp, "%s %14.6f %14.6f %14.6f\n", atype, r[p][0] * angstrom,
                              r[p][1] * angstrom, r[p][2] * angstrom));
}

}  // namespace orvantis::run
