// Run driver: the step log, written in whole rows so that a reader following the file as it
// grows (tail -f) never sees a torn row.
#pragma once

#include <cstddef>

#include "output_files.h"

namespace orvantis::run {

// The step log while the run writes it: its file, and what has gone into its buffer since the
// buffer was last flushed.
struct StepLog {
  OutputFile* file;
  size_t room;  // bytes the buffer holds; 0 where no buffer of that size could be set
  size_t held;  // bytes written since the last flush
  double last;  // time of the last flush (s, monotonic clock)
};

// One step row, its potential energy still being summed.
struct StepRow {
  double time;   // time of the row (s)
  double Temp;   // temperature after the step (K)
  double Press;  // wall pressure during the step, or virial pressure after it (Pa)
  double KE;     // kinetic energy after the step (natural energy)
};

// The buffer of one step log, which must last until its file is closed.
constexpr size_t kStepLogBuffer = 1 << 16;
using StepLogBuffer = char[kStepLogBuffer];

// Before: file is open and nothing has been written to it; no other file uses buffer.
// After: the step log holds the header of the box (box.h); it goes out in whole rows from now
// on, through buffer. The equilibration file is written in the same way, with a buffer of its
// own.
StepLog startStepLog(OutputFile& file, StepLogBuffer& buffer);

// Before: file is open and holds the header and whole rows of a run that goes on; no other file
// uses buffer.
// After: the rows that follow go out in whole rows through buffer, as after startStepLog.
StepLog resumeStepLog(OutputFile& file, StepLogBuffer& buffer);

// After: everything written to the step log is in its file (or its failure noted).
void flushStepLog(StepLog& log);

// Writes the row with its potential energy PE (natural energy) and the total energy KE + PE.
void writeStepRow(StepLog& log, const StepRow& row, double PE);

}  // namespace orvantis::run
