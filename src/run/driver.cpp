// Run driver: the road of one run, new or continued from its checkpoint, and what guards it: the
// signals of failed writes, the checks of standard input and output, and the threads of the
// pair loops.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dialogue.h"
#include "checkpoint.h"
#include "checkpoint_file.h"
#include "early_end.h"
#include "options.h"
#include "output_files.h"
#include "pair_engine.h"
#include "run_files.h"
#include "run_report.h"
#include "run_setup.h"
#include "stop_signals.h"
#include "structure.h"
#include "summary.h"
#include "time_loop.h"

using orvantis::engine::limitKernelThreads;
using orvantis::engine::startKernelThreads;
using orvantis::files::Checkpoint;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::files::encodeCheckpoint;
using orvantis::files::kContinuationRefused;
using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kUsageError;
using orvantis::settings::wantsSummary;
using orvantis::system::catchStopSignals;
using orvantis::system::SecondStop;
using orvantis::system::stopSignal;

namespace orvantis::run {

namespace {

// A failed write shows as a failed write, which the run reports on standard error with exit
// status 1: SIGPIPE is ignored, so that a broken pipe does not end the process without a word,
// and so is SIGXFSZ, so that a write past a file size limit fails with EFBIG.
void ignoreWriteSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

// Flushes standard output. When anything written to it so far has failed (closed, broken pipe,
// disk full), says why on standard error and returns false.
bool flushStandardOutput() {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return true;
  fprintf(stderr, "orvantis-md: cannot write standard output: %s\n",
          strerror(errno != 0 ? errno : EIO));
  return false;
}

// Starts the threads of the pair loops, before any file is touched: a run that cannot have
// them stops with a message instead of ending half-way.
bool startThreads() {
  try {
    startKernelThreads();
    return true;
  } catch (const std::system_error& e) {
    fprintf(stderr, "orvantis-md: cannot start the threads of the run: %s\n",
            e.code().message().c_str());
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "orvantis-md: cannot start the run: %s\n", strerror(ENOMEM));
  }
  return false;
}

GivenAnswers givenAnswers(const orvantis::settings::RunSettings& options) {
  auto given = [](const std::string& answer) { return answer.empty() ? nullptr : answer.c_str(); };
  GivenAnswers answers;
  answers.title = given(options.title);
  answers.gas = given(options.gas);
  answers.temperature = given(options.temperature);
  answers.density = given(options.density);
  return answers;
}

// Asks the questions the options leave open. Standard output is checked right after, so that a
// run whose console is gone from the start stops before it creates any file. Returns -1 when
// the run is to go on, otherwise the exit status.
int holdDialogue(const RunOptions& options, Answers& answers) {
  DialogueEnd end = conductDialogue(stdin, stdout, answers, givenAnswers(options.settings));
  int readError = ferror(stdin) ? errno : 0;
  if (!flushStandardOutput()) return kExitFailure;
  if (readError != 0) {
    fprintf(stderr, "orvantis-md: cannot read standard input: %s\n", strerror(readError));
    return kExitFailure;
  }
  if (end == DialogueEnd::Accepted) return -1;
  return end == DialogueEnd::RefusedGiven ? kUsageError : kExitOk;
}

// What a step of the phase is called, and the steps of the phase in the run set up in setup.
const char* stepOf(CheckpointPhase phase) {
  return phase == CheckpointPhase::Measured ? "step" : "equilibration step";
}
int stepsOf(CheckpointPhase phase, const RunSetup& setup) {
  return (phase == CheckpointPhase::Measured ? setup.NumTime : setup.settings.equilibrate) + 1;
}

// The first output file but the averages file whose writing failed and that was not cut back
// to the bytes a standing checkpoint counts on, or "": the checkpoint still holds the run.
std::string lostFile(const OutputFile* files) {
  for (int f = 0; f < kMaxOutputs; f++)
    if (f != kAverages && files[f].err != 0 && !files[f].cutBack) return files[f].name;
  return "";
}

// Keeps the checkpoint when the files still hold what it counts on, and says on standard error
// how to continue the run from it; otherwise removes it. Returns whether it was kept.
bool keepStandingCheckpoint(const RunSetup& setup, const OutputFile* files,
                            const Checkpointing& keeping) {
  if (keeping.savedStep >= 0 && lostFile(files).empty()) {
    fprintf(stderr, "orvantis-md: '%s' holds the run after %s %lld of %d; "
                    "'orvantis-md --continue %s' finishes it\n",
            keeping.name.c_str(), stepOf(keeping.savedPhase), keeping.savedStep,
            stepsOf(keeping.savedPhase, setup), setup.answers.prefix);
    return true;
  }
  removeCheckpoint(keeping.name);
  return false;
}

// Ends a run that stopped before its last step. A run stopped from outside, or by a file that
// could not be written, keeps its checkpoint when its files still hold what it counts on, and
// standard error says how to continue it; a run stopped from outside that keeps none says why,
// and a run that diverged keeps none.
int endStoppedRun(const RunSetup& setup, OutputFile* files, const LoopEnd& loop,
                  const Checkpointing& keeping) {
  const EarlyEnd& early = loop.early;
  if (!early.resumable && !early.writeFailed) removeCheckpoint(keeping.name);
  int status = endRunEarly(files, kMaxOutputs, early, loop.kept);
  if (!early.resumable && !early.writeFailed) return status;
  if (keepStandingCheckpoint(setup, files, keeping) || !early.resumable) return status;
  const std::string lost = lostFile(files);
  std::string why = !lost.empty() ? "'" + lost + "' could not be written" : keeping.failure;
  fprintf(stderr, "orvantis-md: no checkpoint to continue the run from: %s\n", why.c_str());
  return status;
}

// The end of the time loop: the summaries of a complete run, whose checkpoint goes once its
// files are written (and stays when one could not be and was cut back to it), or the end of a
// run that stopped early, or diverged in its averages. Below its console report a complete run
// gives its warnings on standard error, and a run with a summary, which reports errors, its
// means and their errors; a summary file that cannot be written is said last.
int finishRun(const RunSetup& setup, OutputFile* files, const LoopEnd& loop,
              const Checkpointing& keeping) {
  if (!loop.complete) return endStoppedRun(setup, files, loop, keeping);
  if (const char* quantity = nonFiniteAverage(setup, loop)) {
    LoopEnd diverged = loop;
    diverged.complete = false;
    diverged.early = divergedAverage(loop.kept.steps, quantity);
    diverged.kept.barBegun = false;  // the progress bar is complete
    return endStoppedRun(setup, files, diverged, keeping);
  }
  writeSummary(setup, loop, files[kAverages]);
  bool filesWritten = closeOutputs(files, kMaxOutputs);
  if (filesWritten)
    removeCheckpoint(keeping.name);
  else
    keepStandingCheckpoint(setup, files, keeping);
  bool consoleWritten = flushStandardOutput();
  const RunStatistics statistics = measuredStatistics(setup, loop.sums, loop.series);
  const bool summary = wantsSummary(setup.settings);
  bool structureWritten = writeStructureFiles(setup, loop.structure, statistics);
  std::vector<std::string> warnings =
      summary ? runWarnings(setup, statistics) : averageWarnings(setup, statistics);
  const std::string drift = energyDriftWarning(loop.drift);
  if (!drift.empty()) warnings.push_back(drift);
  reportWarnings(warnings);
  if (summary) reportMeans(statistics);
  bool summaryWritten = !summary || writeSummaryFile(setup, loop, statistics, warnings);
  return filesWritten && structureWritten && summaryWritten && consoleWritten ? kExitOk
                                                                             : kExitFailure;
}

// The output files of the run set up in setup, in the order of kTrajectory ...: the frames file
// and the equilibration file only when the run writes them.
void nameOutputs(const RunSetup& setup, OutputFile* files) {
  files[kTrajectory] = outputFile(setup.tfn);
  files[kStepLog] = outputFile(setup.ofn);
  files[kAverages] = outputFile(setup.afn);
  files[kFrames] = outputFile(setup.settings.frames > 0 ? setup.ffn : nullptr);
  files[kEquilibration] = outputFile(setup.settings.equilibrate > 0 ? setup.efn.c_str() : nullptr);
}

// The exit status of a run whose files could not be claimed: a stop signal that ended the wait
// for a FIFO's reader stops it as before its start, anything else has been reported.
int failedClaim(OutputFile* files, const char* prefix) {
  int sig = stopSignal();
  return sig != 0 ? stopBeforeStart(files, kMaxOutputs, sig, prefix) : kExitFailure;
}

int refuseContinuation(const char* title, const std::string& why) {
  fprintf(stderr, "orvantis-md: %s '%s': %s\n", kContinuationRefused, title, why.c_str());
  return kExitFailure;
}

// Claims the files of the run to continue and cuts them back to the lengths its checkpoint
// records; a file to cut back that is no regular file is refused before any is opened. The
// checkpoint is read again once the files are locked: a run of the title that ended meanwhile
// has taken it away, and then nothing is changed. Returns -1 when the run goes on, otherwise
// the exit status.
int reopenFiles(const RunSetup& setup, const Checkpoint& checkpoint, OutputFile* files) {
  const CheckpointState& state = checkpoint.state;
  const long long lengths[kMaxOutputs] = {*state.trajectoryBytes, *state.stepLogBytes, -1,
                                          state.framesBytes.value_or(-1),
                                          state.equilibrationBytes.value_or(-1)};
  std::string special = specialFileToResume(files, kMaxOutputs, lengths);
  if (!special.empty()) return refuseContinuation(setup.answers.prefix, special);
  if (!claimOutputs(files, kMaxOutputs, setup.answers.prefix))
    return failedClaim(files, setup.answers.prefix);
  Checkpoint again;
  std::string changed = readRunCheckpoint(setup.answers.prefix, again);
  if (changed.empty() && encodeCheckpoint(again) != encodeCheckpoint(checkpoint))
    changed = "its checkpoint changed while it was read; try again";
  if (!changed.empty()) {
    releaseOutputs(files, kMaxOutputs);
    return refuseContinuation(setup.answers.prefix, changed);
  }
  const std::uint32_t crcs[kMaxOutputs] = {state.trajectoryCrc, state.stepLogCrc, 0,
                                           state.framesCrc, state.equilibrationCrc};
  return resumeOutputs(files, kMaxOutputs, setup.answers.prefix, lengths, crcs) ? -1 : kExitFailure;
}

// The road of a run that continues from the checkpoint of its title: no dialogue, the answers
// and options are the checkpoint's. Returns the exit status.
int continueRun(const RunOptions& options) {
  const char* title = options.continueTitle.c_str();
  Checkpoint checkpoint;
  Answers answers;
  orvantis::settings::RunSettings continued;
  std::string why = readRunCheckpoint(title, checkpoint);
  if (why.empty())
    why = continuedRun(checkpoint, title, options.settings.threads, answers, continued);
  if (!why.empty()) return refuseContinuation(title, why);
  const RunSetup setup = setupRun(answers, continued);
  why = continuationRefusal(checkpoint, answers, setup);
  if (!why.empty())
    return refuseContinuation(title, "the checkpoint '" + checkpointName(title) + "' " + why);
  const CheckpointPhase phase = checkpoint.state.phase;
  std::string step = stepOf(phase);
  for (char& c : step) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  printf("\n  CONTINUING THE RUN '%s' AFTER %s %lld OF %d\n", title, step.c_str(),
         static_cast<long long>(checkpoint.state.nextStep), stepsOf(phase, setup));
  if (!flushStandardOutput()) return kExitFailure;
  catchStopSignals(SecondStop::EndsProgram);
  limitKernelThreads(continued.threads);
  if (!startThreads()) return kExitFailure;
  OutputFile files[kMaxOutputs];
  nameOutputs(setup, files);
  if (int status = reopenFiles(setup, checkpoint, files); status >= 0) return status;
  Checkpointing keeping = startCheckpointing(answers, setup);
  keeping.savedStep = checkpoint.state.nextStep;  // it stands until a later one replaces it
  keeping.savedPhase = phase;
  LoopEnd loop = runTimeLoop(setup, files, keeping, &checkpoint.state);
  return finishRun(setup, files, loop, keeping);
}

}  // namespace

// Standard output is checked after the help, the version or the facts; and in a run twice:
// after the dialogue, and at the end, when the files are complete and are kept. While the
// dialogue waits for an answer, a stop signal ends the program at once, by its default action;
// from the end of the dialogue on, before any file is touched, it is caught, and stops the run
// at its next safe point: before the files are emptied, or at a step boundary.
int runProgram(int argc, char** argv) {
  RunOptions options;
  ignoreWriteSignals();
  int status = parseOptions(argc, argv, options);
  if (status >= 0) return flushStandardOutput() ? status : kExitFailure;
  if (!options.continueTitle.empty()) return continueRun(options);
  Answers answers;
  status = holdDialogue(options, answers);
  if (status >= 0) return status;
  catchStopSignals(SecondStop::EndsProgram);
  const RunSetup setup = setupRun(answers, options.settings);
  if (std::string why = structureRefusal(setup); !why.empty()) {
    fprintf(stderr, "orvantis-md: %s\n", why.c_str());
    return kUsageError;
  }
  limitKernelThreads(options.settings.threads);
  if (!startThreads()) return kExitFailure;
  if (wantsSummary(setup.settings) && !summaryNameFits(setup)) return kExitFailure;
  OutputFile files[kMaxOutputs];
  nameOutputs(setup, files);
  if (!claimOutputs(files, kMaxOutputs, setup.answers.prefix))
    return failedClaim(files, setup.answers.prefix);
  if (int sig = stopSignal()) return stopBeforeStart(files, kMaxOutputs, sig, setup.answers.prefix);
  emptyOutputs(files, kMaxOutputs);
  if (wantsSummary(setup.settings)) removeEarlierSummary(setup);
  removeEarlierStructureFiles(setup);
  Checkpointing keeping = startCheckpointing(answers, setup);
  if (!keeping.keepable)
    fprintf(stderr, "orvantis-md: warning: this run can keep no checkpoint, so it cannot be "
                    "continued once stopped: %s\n", keeping.failure.c_str());
  removeCheckpoint(keeping.name);  // one of an earlier run of the title
  LoopEnd loop = runTimeLoop(setup, files, keeping, nullptr);
  return finishRun(setup, files, loop, keeping);
}

}  // namespace orvantis::run
