// Run driver: the frames file, the positions of the atoms every few steps in extended XYZ.
#pragma once

#include "output_files.h"
#include "run_setup.h"

namespace orvantis::run {

// Writes one frame of the positions after steps time steps of the run set up in setup.
// The frame holds the atom count; a comment line with the box (its edges along x, y and z), the
// columns, the time in picoseconds and the steps done, and the periodicity of the box along x, y
// and z (none where the walls reflect, all three in the periodic box, whose positions lie in the
// box); then one line per atom, its symbol and position in angstrom.
void writeFrame(OutputFile& frames, const RunSetup& setup, int steps);

}  // namespace orvantis::run
