// Run driver: the whole program orvantis-md, from its options to its exit status.
#pragma once

namespace orvantis::run {

// The road of one run: options, dialogue, set-up, files, time loop and summary. Returns the exit
// status.
int runProgram(int argc, char** argv);

}  // namespace orvantis::run
