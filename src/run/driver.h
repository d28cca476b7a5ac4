// Run driver: the setup dialogue, the time loop with its step log, and the summary of a run.
#pragma once
#include <cstdio>

#include "gas.h"
#include "run_files.h"

// What the dialogue fixes for the rest of the run.
struct RunSetup {
  char prefix[kTitleRoom];
  char tfn[kTitleRoom];  // trajectory file
  char ofn[kTitleRoom];  // step log
  char afn[kTitleRoom];  // averages file
  char ffn[kTitleRoom];  // frames file, written only when frameStride > 0
  Gas gas;
  double rho;  // number density as typed (mol/m^3)
  double Vol;  // box volume (natural units)
  int NumTime;
  double dt;   // time step (natural units)
  int frameStride;  // a frame of the positions every this many steps; 0: no frames file
};

// Answers given before the dialogue starts (by command-line option), each one word; nullptr for
// each answer that the dialogue is to read.
struct GivenAnswers {
  const char* title = nullptr;
  const char* gas = nullptr;
  const char* temperature = nullptr;
  const char* density = nullptr;
  bool refused = false;  // set by runDialogue when the answer it refused was a given one
};

// Asks the four questions on out and reads the answers from in. Sets atype, Tinit, N and L.
// Returns true when every answer is usable; otherwise the run must end: the rejection message
// has been written to out, or reading in failed (ferror(in)) and nothing more was written. An answer in given is not read from in: it is written after its
// question, as if it had been typed, and checked as a typed one is; a given number must be
// nothing but the number.
bool runDialogue(FILE* in, FILE* out, RunSetup& setup, GivenAnswers* given = nullptr);

// The whole program: options, dialogue, files, time loop and summary. Returns the exit status.
int runProgram(int argc, char** argv);
