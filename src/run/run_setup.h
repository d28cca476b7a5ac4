// Run driver: the parameters of a run, set up from the answers of the dialogue and the options.
#pragma once

#include <string>

#include "dialogue.h"
#include "gas.h"
#include "rdf.h"
#include "run_settings.h"
#include "run_files.h"

namespace orvantis::run {

// What the time loop and the summary take from the set-up; nothing in it changes once the run
// has started.
struct RunSetup {
  Answers answers;          // the title (the stem of every file name), the gas and the state point
  char tfn[files::kTitleRoom];  // trajectory file: the title and kTrajectorySuffix
  char ofn[files::kTitleRoom];  // step log: the title and kStepLogSuffix
  char afn[files::kTitleRoom];  // averages file: the title and kAveragesSuffix
  char ffn[files::kTitleRoom];  // frames file: the title and kFramesSuffix (when frames are asked)
  double Vol;               // box volume (natural volume)
  int NumTime;              // time steps (the time loop takes NumTime + 1 of them)
  double timeStep;          // time step (s): the gas's, or --time-step's
  double dt;                // the same in natural time
  double tau;               // the thermostat's coupling time (natural time)
  std::string efn;          // equilibration file: the title and kEquilibrationSuffix
  std::string sfn;          // summary: the title and kSummarySuffix
  // The run's settings as asked, the one home of what the time loop, the checkpoint, the
  // statistics and the summary read of them: the equilibration, the seed, the frame stride,
  // the error target, the box, whether a summary is written, ...
  orvantis::settings::RunSettings settings;
  // The bins of g(r), when settings ask for it (structure.h): the asked width up to the asked or
  // the default range, which the bins may fall short of by a bin.
  RdfBins rdfBins;
  double rdfRange;          // that range (sigma)
  std::string rdfName;       // g(r) file: the title and kRdfSuffix
  std::string profileName;   // profile file: the title and kProfileSuffix
};

// Before: answers are the accepted answers of the dialogue.
// After: atype, Tinit (natural temperature), N and L of the particle state and the kind of box
// of settings.boundary (box.h) are set; the returned setup holds the file names, the gas, the box volume, the step count of
// settings.steps (0: the gas's default step count), the gas's time step, what follows from the
// equilibration and the seed, the bins of g(r), and the settings themselves.
RunSetup setupRun(const Answers& answers, const orvantis::settings::RunSettings& settings);

}  // namespace orvantis::run
