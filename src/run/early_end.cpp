// Run driver: why a run ended early, and what it keeps of its files.
#include "early_end.h"

#include <cstdio>
#include <vector>

#include "run_files.h"
#include "stop_signals.h"

using orvantis::files::kExitFailure;
using orvantis::files::kExitSignalBase;
using orvantis::system::stopSignalName;

namespace orvantis::run {

namespace {

// Only 1 takes the singular, so a run stopped before its first row reads "0 whole step rows".
std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The closed files that were written without a failure, as a list for standard error: the
// step log with its rows, the trajectory file, the frames file with its frames and the
// equilibration file with its rows.
std::string keptFiles(const OutputFile* files, int count, const KeptRows& rows) {
  // The err fields are read here, so endRunEarly closes the files before it calls this: a write
  // can still fail while the last buffered bytes go out.
  std::vector<std::string> kept;
  auto quoted = [](const OutputFile& file) { return "'" + std::string(file.name) + "'"; };
  // A null name marks an output that this run does not write, such as the frames file when no
  // frames are asked for; f < count keeps the index within the files passed in.
  auto written = [&](int f) { return f < count && files[f].name != nullptr && files[f].err == 0; };
  if (written(kStepLog))
    kept.push_back(quoted(files[kStepLog]) + " with its header and " +
                   plural(rows.steps, "whole step row", "whole step rows"));
  if (written(kTrajectory)) kept.push_back(quoted(files[kTrajectory]));
  if (written(kFrames))
    kept.push_back(quoted(files[kFrames]) + " with " + plural(rows.frames, "frame", "frames"));
  if (written(kEquilibration))
    kept.push_back(quoted(files[kEquilibration]) + " with its header and " +
                   plural(rows.equilibration, "whole row", "whole rows"));
  std::string list = kept.empty() ? "nothing" : kept[0];
  // The last name is joined with "and", the ones before it with commas: three entries read "a, b
  // and c", two read "a and b".
  for (size_t k = 1; k < kept.size(); k++)
    list += (k + 1 < kept.size() ? ", " : " and ") + kept[k];
  return list;
}

}  // namespace

// The format adds the plural s to what: 0 of 101 steps gives "before the first of 101 steps", 40
// of 101 gives "after step 40 of 101". snprintf cuts a longer text to the buffer.
EarlyEnd stoppedBySignal(int sig, int stepsDone, int steps, const char* what) {
  const char* name = stopSignalName(sig);
  char why[160];
  if (stepsDone == 0)
    snprintf(why, sizeof why, "stopped by %s before the first of %d %ss", name, steps, what);
  else
    snprintf(why, sizeof why, "stopped by %s after %s %d of %d", name, what, stepsDone, steps);
  // The true sets resumable, by which endStoppedRun leaves a standing checkpoint in place.
  return {stepsDone, why, kExitSignalBase + sig, true};
}

int stopBeforeStart(OutputFile* files, int count, int sig, const char* prefix) {
  releaseOutputs(files, count);
  fprintf(stderr,
          "orvantis-md: stopped by %s before the run started; the files of the title '%s' are "
          "as they were\n",
          stopSignalName(sig), prefix);
  return kExitSignalBase + sig;
}

// The reason is built as a string, not in a fixed buffer, because the file name in it can have any
// length. The last two values leave resumable false and set writeFailed: endStoppedRun still tries
// to keep the checkpoint, but does not explain its absence.
EarlyEnd cannotWrite(const OutputFile& file, int stepsDone, int steps, const char* what) {
  std::string why = stepsDone == 0 ? "stopped before the first of " + std::to_string(steps) +
                                         " " + what + "s"
                                   : "stopped after " + std::string(what) + " " +
                                         std::to_string(stepsDone) + " of " +
                                         std::to_string(steps);
  return {stepsDone, why + ", as '" + file.name + "' cannot be written", kExitFailure, false,
          true};
}

// step counts from 0 and the message from 1: step 41 of 101 reads "at step 42 of 101", while rows
// stays 41, the steps before it. With neither resumable nor writeFailed set, the checkpoint is
// removed.
EarlyEnd diverged(int step, const char* quantity, int steps, const char* what) {
  char why[200];
  snprintf(why, sizeof why, "the run diverged at %s %d of %d: its %s is not a finite number",
           what, step + 1, steps, quantity);
  return {step, why, kExitFailure, false};
}

EarlyEnd divergedAverage(int rows, const char* quantity) {
  return {rows, std::string("the run diverged: its average ") + quantity +
                    " is not a finite number",
          kExitFailure, false};
}

int endRunEarly(OutputFile* files, int count, const EarlyEnd& early, const KeptRows& kept) {
  if (kept.barBegun) puts("");  // ends the line of the unfinished progress bar
  OutputFile& averages = files[kAverages];
  // The averages file is dealt with while it is still open, and its pointer is cleared after
  // fclose so that closeOutputs does not close the stream a second time. An empty result makes the
  // message say that no averages were written.
  const std::string done = discardOutput(averages);
  fclose(averages.fp);
  averages.fp = nullptr;
  closeOutputs(files, count);
  fprintf(stderr, "orvantis-md: %s; kept %s; %s '%s', as the run is incomplete\n",
          early.why.c_str(), keptFiles(files, count, kept).c_str(),
          !done.empty() ? done.c_str() : "wrote no averages to", averages.name);
  fflush(stdout);
  return early.status;
}

}  // namespace orvantis::run
