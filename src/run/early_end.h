// Run driver: the end of a run that stops before its last step, asked to by a stop signal or
// because it diverged.
#pragma once

#include <string>

#include "output_files.h"

namespace orvantis::run {

// How a run that stops before its last step ends. The trajectory, frames and equilibration
// files are kept unless their writing failed, the averages file is removed.
struct EarlyEnd {
  int rows;         // rows kept of the steps being taken (the equilibration's or the measured
                    // run's): those of the steps before the one that ended the run
  std::string why;  // what ended the run, for standard error
  int status;       // exit status
  bool resumable;   // stopped from outside: the run may be continued from its checkpoint
  bool writeFailed = false;  // stopped by a failed write: it may be continued from its last
                             // checkpoint once the file can be written
};

// What the files of a run that ended early hold, for the message that names them.
struct KeptRows {
  int steps;          // step rows of the step log
  int equilibration;  // rows of the equilibration file
  int frames;         // frames of the frames file
  bool barBegun;      // the progress bar stands unfinished on standard output
};

// A run stopped by the stop signal sig after stepsDone of its steps; what names a step of the
// equilibration ("equilibration step") or of the measured run ("step").
EarlyEnd stoppedBySignal(int sig, int stepsDone, int steps, const char* what);

// A run that cannot write the file, which it has found out after stepsDone of its steps (what
// names them as for stoppedBySignal): every later step would be computed for a file that cannot
// hold it.
EarlyEnd cannotWrite(const OutputFile& file, int stepsDone, int steps, const char* what);

// A run whose step `step` (counted from 0) has a quantity that is not a finite number: every
// later step and the averages would be infinite or not a number too.
EarlyEnd diverged(int step, const char* quantity, int steps, const char* what);

// A run that took all its steps but one of whose averages (quantity) is not a finite number.
EarlyEnd divergedAverage(int rows, const char* quantity);

// Ends a run stopped by the stop signal sig once it has claimed the first count files and
// before it empties them: they are given up (releaseOutputs), so that the files of an earlier
// run of the title prefix stay as they were, and standard error says so. Returns the exit
// status.
int stopBeforeStart(OutputFile* files, int count, int sig, const char* prefix);

// Ends a run that stopped before its last step: the averages file, which would hold averages
// of an incomplete run, is removed; the first count files are closed and kept, and standard
// error says why the run ended and what was kept. Returns the exit status.
int endRunEarly(OutputFile* files, int count, const EarlyEnd& early, const KeptRows& kept);

}  // namespace orvantis::run
