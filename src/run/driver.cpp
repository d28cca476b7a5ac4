// Run driver: the road of one run, and what guards it: the signals of failed writes, the
// checks of standard input and output, and the threads of the pair loops.
#include "driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "dialogue.h"
#include "early_end.h"
#include "options.h"
#include "output_files.h"
#include "pair_engine.h"
#include "run_files.h"
#include "run_setup.h"
#include "stop_signals.h"
#include "summary.h"
#include "time_loop.h"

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

GivenAnswers givenAnswers(const RunOptions& options) {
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
  DialogueEnd end = conductDialogue(stdin, stdout, answers, givenAnswers(options));
  int readError = ferror(stdin) ? errno : 0;
  if (!flushStandardOutput()) return kExitFailure;
  if (readError != 0) {
    fprintf(stderr, "orvantis-md: cannot read standard input: %s\n", strerror(readError));
    return kExitFailure;
  }
  if (end == DialogueEnd::Accepted) return -1;
  return end == DialogueEnd::RefusedGiven ? kUsageError : kExitOk;
}

}  // namespace

// Standard output is checked twice: after the dialogue, and at the end, when the files are
// complete and are kept.
int runProgram(int argc, char** argv) {
  RunOptions options;
  int status = parseOptions(argc, argv, options);
  if (status >= 0) return status;
  ignoreWriteSignals();
  Answers answers;
  status = holdDialogue(options, answers);
  if (status >= 0) return status;
  const RunSetup setup = setupRun(answers, options);
  limitKernelThreads(options.threads);
  if (!startThreads()) return kExitFailure;
  if (setup.summary && !summaryNameFits(setup)) return kExitFailure;
  OutputFile files[kMaxOutputs] = {
      outputFile(setup.tfn), outputFile(setup.ofn), outputFile(setup.afn),
      outputFile(setup.frameStride > 0 ? setup.ffn : nullptr),
      outputFile(setup.EquilTime > 0 ? setup.efn.c_str() : nullptr)};
  if (!openOutputs(files, kMaxOutputs, setup.prefix)) return kExitFailure;
  if (setup.summary) removeEarlierSummary(setup);
  catchStopSignals(SecondStop::EndsProgram);
  LoopEnd loop = runTimeLoop(setup, files);
  if (!loop.complete) return endRunEarly(files, kMaxOutputs, loop.early, loop.kept);
  writeSummary(setup, loop, files[kAverages]);
  bool filesWritten = closeOutputs(files, kMaxOutputs);
  bool summaryWritten = !setup.summary || writeSummaryFile(setup, loop);
  bool consoleWritten = flushStandardOutput();
  return filesWritten && summaryWritten && consoleWritten ? kExitOk : kExitFailure;
}
