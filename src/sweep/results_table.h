// The results table of a sweep (results.csv): its rows, read back too, and files replaced whole.
#pragma once

#include <string>
#include <vector>

#include "grid.h"
#include "point_result.h"

// The status of a point as the table and the console give it: "complete", "refused: REASON",
// "failed: REASON", "interrupted", "running" or "pending".
std::string statusText(const PointResult& result);

// The results table: a header and one row per point in grid order.
std::string resultsCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                       const std::vector<PointResult>& results);

// Wall seconds of complete points in an earlier results table, found by gas, temperature,
// density and steps; points without one keep a negative value.
void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results);

// Writes text to path through a new file beside it that is then renamed over path, so that a
// reader sees either the old or the new contents. Throws std::runtime_error with the reason.
void replaceFile(const std::string& path, const std::string& text);
