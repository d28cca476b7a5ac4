// Run driver: the checkpoint of a run, written every few seconds of wall time while it goes on
// and at a stop, and the checks a run that continues from one makes before it trusts it.
#pragma once

#include <string>

#include "checkpoint_file.h"
#include "dialogue.h"
#include "run_setup.h"

namespace orvantis::run {

constexpr double kCheckpointSeconds = 5;  // wall time between two checkpoints of a run

// The name of the blob of the thermostat's state, which a checkpoint of the equilibration holds.
constexpr const char* kThermostatBlob = "thermostat";

// The names of the blobs of the series the summary's errors rest on (series_text.h), which the
// checkpoint of a run with a summary holds: of the equilibration in that phase, of the measured
// run (with the setting of its energy) in the measured phase.
constexpr const char* kEquilibrationSeriesBlob = "equilibration_series";
constexpr const char* kMeasuredSeriesBlob = "measured_series";

// How a run keeps its checkpoint while it goes on.
struct Checkpointing {
  std::string name;                        // the title and kCheckpointSuffix
  files::CheckpointParameters parameters;  // of the run
  double last;                             // when the last one was written (s, monotonic clock)
  long long savedStep;                     // next step of the last checkpoint written; -1: none
  files::CheckpointPhase savedPhase;       // the phase that step is of
  std::string failure;                     // why the last one could not be written; "" if it was
  bool keepable;                           // false: none can ever be written, failure says why
  bool failureSaid;                        // a failed periodic checkpoint has been reported
};

// The checkpoint file of a title.
std::string checkpointName(const char* title);

// Before: setup came from setupRun(answers, ...).
// After: the checkpointing of that run, none written yet. It is not keepable when the name of
// the partial checkpoint is too long for its directory, or when something that is no regular
// file (a directory, a FIFO) stands at the checkpoint's name, which a checkpoint would replace.
Checkpointing startCheckpointing(const Answers& answers, const RunSetup& setup);

// A checkpoint is due: the run can keep one, and kCheckpointSeconds have passed since the last
// one (or since the start).
bool checkpointDue(const Checkpointing& keeping);

// Before: state holds everything but the particles, as the run stands at the start of its step
// state.nextStep. After: the checkpoint of that state and of rows 0 .. N-1 of r, v and a is
// written atomically (savedStep and savedPhase are its step), or failure says why not and an
// earlier checkpoint stays as it was.
void saveCheckpoint(Checkpointing& keeping, files::CheckpointState state);

// Says on standard error, the first time a checkpoint written while the run goes on fails, why
// it failed and that the run goes on; later failures are not said again.
void reportCheckpointFailure(Checkpointing& keeping);

// Records why no checkpoint can be written now (failure), as saveCheckpoint does for its own;
// a run that can keep none keeps the reason it cannot.
void skipCheckpoint(Checkpointing& keeping, const std::string& why);

// Removes the checkpoint of the run, and a partial one, if they are there as regular files (or
// links): a FIFO, a device or a directory of that name stays.
void removeCheckpoint(const std::string& name);

// Reads the checkpoint of title, written by this version of the program. Returns ""; otherwise
// the message that refuses it, naming the file and what is wrong.
std::string readRunCheckpoint(const char* title, files::Checkpoint& checkpoint);

// The answers and settings of the run the checkpoint of title continues, at most threads threads
// on its pair loops. Returns ""; otherwise why no run can take them.
std::string continuedRun(const files::Checkpoint& checkpoint, const char* title, int threads,
                         Answers& answers, orvantis::settings::RunSettings& settings);

// Before: setup came from setupRun(answers, settings) of continuedRun.
// Returns "" when the checkpoint continues that run: the same parameters, bit for bit, and a
// state this run can go on from; otherwise a phrase saying what does not fit, which follows the
// name of the checkpoint.
std::string continuationRefusal(const files::Checkpoint& checkpoint, const Answers& answers,
                                const RunSetup& setup);

// Before: N is the particle count of state (continuationRefusal accepted it).
// After: rows 0 .. N-1 of r, v and a are those of state, bit for bit.
void restoreParticles(const files::CheckpointState& state);

}  // namespace orvantis::run
