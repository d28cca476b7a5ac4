// The results table of a sweep (results.csv): its rows, read back too, and files replaced whole.
#pragma once

#include <string>
#include <vector>

#include "grid.h"

#include "sweep_files.h"
#include "point_result.h"

namespace orvantis::sweep {

// The results table's file, inside the sweep's directory.

// The status of a point as the table and the console give it: "complete", "refused: REASON",
// "failed: REASON", "interrupted", "running" or "pending".
std::string statusText(const PointResult& result);

// The results table: a header and one row per point in grid order. Its 11 columns are
// gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds; when the grid's
// points write summaries the 10 columns seed,equilibration steps,T stderr,P stderr,Z stderr,
// independent samples,first wall hit step,Z virial B2,Z virial B3,warnings follow (warnings:
// how many the point's summary holds), and the steps of a complete point are those of its
// measured run. In the periodic box the last column is
// boundary, which says "periodic" in every row; the walled box's table has no such column.
std::string resultsCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                       const std::vector<PointResult>& results);

// A complete point of a results table, each field as the table gives it; seed is "" in a
// table without the summary columns, boundary the walled box's name in a table without the
// boundary column.
struct CompleteRow {
  std::string gas, temperature, density, steps, seed, wallSeconds, boundary;
};

// The complete points of a results table, its columns found by its header: of 11 columns, of
// 21 with the summary columns or of 20 (an earlier version's, without warnings), each maybe
// followed by the boundary column; rows of another length are left out.
std::vector<CompleteRow> completeRows(const std::string& csvText);

// Wall seconds of complete points in an earlier results table, found by gas, temperature,
// density, steps and seed; points without one keep a negative value.
void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results);

// Writes text to path through a new file beside it that is then renamed over path, so that a
// reader sees either the old or the new contents. Throws std::runtime_error with the reason.
void replaceTextFile(const std::string& path, const std::string& text);

}  // namespace orvantis::sweep
