// Run driver: the step log's header and rows, and its flushes after whole rows.
#include "step_log.h"

#include "box.h"
#include "monotonic_clock.h"
#include "run_files.h"

using orvantis::files::stepLogHeader;

namespace orvantis::run {

namespace {

// The buffer is large, and it is flushed only right after a row, about twice a second and
// whenever the next row might not fit the buffer any more.
constexpr size_t kLongestRow = 2048;  // six numbers of at most 324 characters, and the spaces
constexpr double kFlushSeconds = 0.5;

void flushAt(StepLog& log, double now) {
  noteWrite(*log.file, fflush(log.file->fp) == 0 ? 0 : -1);
  log.held = 0;
  log.last = now;
}

// Called after each whole line of the step log, with what its write returned.
void lineWritten(StepLog& log, int written) {
  noteWrite(*log.file, written);
  if (written > 0) log.held += written;
  double now = monotonicSeconds();
  if (log.held + kLongestRow <= log.room && now - log.last < kFlushSeconds) return;
  flushAt(log, now);
}

}  // namespace

StepLog resumeStepLog(OutputFile& file, StepLogBuffer& buffer) {
  bool set = setvbuf(file.fp, buffer, _IOFBF, sizeof buffer) == 0;
  return {&file, set ? kStepLogBuffer : 0, 0, monotonicSeconds()};
}

void flushStepLog(StepLog& log) { flushAt(log, monotonicSeconds()); }

StepLog startStepLog(OutputFile& file, StepLogBuffer& buffer) {
  StepLog log = resumeStepLog(file, buffer);
  // Written with fprintf, which returns the bytes written, where fputs returns only success.
  lineWritten(log, fprintf(file.fp, "%s\n", stepLogHeader(boundary)));
  return log;
}

void writeStepRow(StepLog& log, const StepRow& row, double PE) {
  lineWritten(log, fprintf(log.file->fp, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n",
                           row.time, row.Temp, row.Press, row.KE, PE, row.KE + PE));
}

}  // namespace orvantis::run
