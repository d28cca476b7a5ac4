// A sweep in progress: its directory, lock and tables, its console lines and its exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "grid.h"
#include "point_result.h"
#include "sweep_files.h"
#include "sweep_options.h"

namespace orvantis::sweep {

// When the results table was last written, what that took, and whether it lags behind.
struct TableWrites {
  bool stale = false;
  std::chrono::steady_clock::time_point last;
  std::chrono::steady_clock::duration cost{};
  bool stopShown = false;  // written since a stop signal came, its running points interrupted
};

// A sweep in progress: its points, what became of each, and whether its files and console
// could be written every time.
struct SweepSession {
  explicit SweepSession(const SweepOptions& given) : options(given) {}

  SweepOptions options;
  std::vector<StatePoint> points;
  std::vector<PointResult> results;
  bool tableFailed = false;    // the results table or second_virial.csv could not be written
  bool consoleFailed = false;  // a line could not be written to standard output
  bool started = false;        // the points' files were checked and the table written
  std::size_t finished = 0;    // points complete at the start or ended since
  TableWrites table;
  std::future<std::string> secondVirial;  // writes second_virial.csv; its error, or ""
};

// Creates the sweep's directory and takes its lock (SWEEP/sweep.lock, held until the process
// ends), remembers its settings there (rememberSettings), finds the points whose files are
// complete, writes the results table, starts writing the virial coefficients
// (second_virial.csv) beside the points, and returns the indices of the points still to run, in
// grid order. A stop signal during the check returns no points and leaves the table as it was.
// Throws std::runtime_error when the directory cannot be made, another sweep holds its lock or
// the settings cannot be written.
std::vector<std::size_t> startSession(SweepSession& session);

// Marks the point as running in the results table.
void recordStart(SweepSession& session, std::size_t index);

// Stores the point's result, marks it in the results table and prints one line about it.
void recordResult(SweepSession& session, std::size_t index, const PointResult& result);

// Rewrites the results table when it lags behind and its last rewrite is old enough: at most
// four times a second, and no more often than ten times the time a rewrite takes, so that a
// large table costs a bounded share of the time; and at once when a stop signal has come, with
// the points still running recorded as interrupted. To be called every few tens of
// milliseconds while points run.
void keepTableCurrent(SweepSession& session);

// Flushes standard output; the first failure is said on standard error and makes the exit
// status kExitFailure.
void flushConsole(SweepSession& session);

// Waits for second_virial.csv, writes the results table, prints what became of the sweep and,
// when its points write summaries, writes the table of the replicas combined (replicas.csv)
// and prints last how many complete points warned; returns its exit status: kExitSignalBase + the signal when a stop signal ended it;
// otherwise kExitFailure when a point failed or a file or standard output could not be
// written; otherwise kExitPointsInterrupted when points were stopped before their end; and
// kExitOk when every point is complete or refused.
int finishSession(SweepSession& session);

}  // namespace orvantis::sweep
