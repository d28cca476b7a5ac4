// Run driver: the whole program orvantis-md, from its options to its exit status.
#pragma once

// The road of one run: options, dialogue, set-up, files, time loop and summary. Returns the exit
// status.
int runProgram(int argc, char** argv);
