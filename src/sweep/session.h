// A sweep in progress: its directory and tables, its console lines and its exit status.
#pragma once

#include <cstddef>
#include <vector>

#include "grid.h"
#include "point_result.h"
#include "sweep_options.h"

// A sweep in progress: its points, what became of each, and whether the results table could
// be written every time.
struct SweepSession {
  SweepOptions options;
  std::vector<StatePoint> points;
  std::vector<PointResult> results;
  bool tableFailed = false;
};

// Creates the sweep's directory, remembers its settings there (rememberSettings), finds the
// points whose files are complete, writes the virial coefficients (second_virial.csv) and the
// results table, and returns the indices of the points still to run, in grid order. Throws
// std::runtime_error when the directory cannot be made or the settings cannot be written.
std::vector<std::size_t> startSession(SweepSession& session);

// Marks the point as running in the results table.
void recordStart(SweepSession& session, std::size_t index);

// Stores the point's result, rewrites the results table and prints one line about the point.
void recordResult(SweepSession& session, std::size_t index, const PointResult& result);

// Prints what became of the sweep and returns its exit status: kExitOk when every point is
// complete or refused, kExitSignalBase + the signal when a stop signal ended it, kExitFailure
// when a point failed or the results table could not be written.
int finishSession(const SweepSession& session);
