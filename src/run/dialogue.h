// Run driver: the setup dialogue. It asks the four questions, reads the answers and refuses an
// answer that no run can use, with its message right after that answer.
#pragma once

#include <cstdio>

#include "gas.h"
#include "run_files.h"

namespace orvantis::run {

// Answers given before the dialogue starts (by command-line option), each one word; nullptr for
// each answer that the dialogue is to read.
struct GivenAnswers {
  const char* title = nullptr;
  const char* gas = nullptr;
  const char* temperature = nullptr;
  const char* density = nullptr;
};

// The four answers as the dialogue accepted them.
struct Answers {
  char prefix[files::kTitleRoom];  // the title: one word of at most kMaxTitle characters
  Gas gas;                  // the gas table row of the gas answer (argon for any other word)
  double temperature;       // initial temperature as answered (K)
  double rho;               // number density as answered (mol/m^3)
};

// How the dialogue ended.
enum class DialogueEnd {
  Accepted,      // every answer is usable
  Refused,       // a typed answer was refused or missing, or reading in failed (see ferror(in))
  RefusedGiven,  // an answer given by option was refused
};

// Asks the four questions on out and reads the answers from in into answers. A refusal has
// written its message to out, right after the answer it refuses; when reading in failed, nothing
// more was written. An answer in given is not read from in: it is written after its question,
// as if it had been typed, and checked as a typed one is; a given number must be a decimal
// number and nothing else (isDecimalNumber), where a typed one is read as scanf's %lf reads it.
// Nothing follows the last question once every answer is accepted.
DialogueEnd conductDialogue(FILE* in, FILE* out, Answers& answers,
                            const GivenAnswers& given = {});

}  // namespace orvantis::run
