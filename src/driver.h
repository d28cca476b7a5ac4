// Run driver: the setup dialogue, the time loop with its step log, and the summary of a run.
#pragma once
#include <cstdio>

// Conversion factors from the natural units of one gas to SI units, and its time step.
struct Gas {
  const char* symbol;
  double timefac;   // s in one natural unit of time
  double PressFac;  // Pa in one natural unit of pressure
  double TempFac;   // K in one natural unit of temperature
  double VolFac;    // m^3 in one natural unit of volume
};

// The gas table row for a symbol; any word that is not one of the five symbols selects argon.
const Gas& gasFor(const char* symbol);

// The time steps of a run of the gas with this symbol (already "Ar" for any other word) when no
// other number is asked for: 50000 for helium, 200 for every other gas.
int defaultSteps(const char* symbol);

// The first line of the step log and the first two of the averages file, without line feeds.
extern const char* const kStepLogHeader;
extern const char* const kAveragesHeader;
extern const char* const kAveragesRule;

constexpr int kTitleRoom = 1000;  // room for the title and for each file name
constexpr int kMaxTitle = 987;    // longest title whose three file names fit that room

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
