// Run driver: the command-line options of orvantis-md. Without options the program asks all four
// questions and runs with the step count of the gas, writing no frames.
#pragma once

#include <string>

struct RunOptions {
  // Answers to the dialogue's questions; empty where the dialogue is to read the answer.
  std::string title, gas, temperature, density;
  int steps = 0;    // number of time steps; 0: the dialogue's count (200, or 50000 for helium)
  int frames = 0;   // write a frame of the positions every this many steps; 0: no frames file
  int threads = 0;  // at most this many threads work on the pair loops; 0: every usable CPU
  // The title of a stopped run to finish from its checkpoint; empty: a new run.
  std::string continueTitle;
};

// Reads the options of argv into options. Returns -1 when the run is to go on; otherwise the
// exit status: 0 after --help, --version or --facts (written to standard output, which the
// caller flushes and checks), kUsageError after a usage error (a one-line message and the
// usage on standard error).
int parseOptions(int argc, char** argv, RunOptions& options);
