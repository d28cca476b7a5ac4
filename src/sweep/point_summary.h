// What a point's summary (TITLE_summary.json) adds to the sweep: the check that it belongs to
// the point, and the fields it gives the point's row of the results table.
#pragma once

#include <string>

#include "grid.h"
#include "point_files.h"

namespace orvantis::sweep {

// The fields of a point's row that its summary gives, each as the results table writes it;
// "" where the summary has none (a number that is not finite, no wall hit) or a virial line
// is not trusted there (virial_lines.h).
struct SummaryFields {
  std::string measuredSteps;       // steps of the measured run
  std::string Tstderr;             // standard error of the mean temperature, K
  std::string Pstderr;             // standard error of the mean pressure, Pa
  std::string Zstderr;             // standard error of the mean Z
  std::string independentSamples;  // statistically independent samples of Z
  std::string firstWallHitStep;    // first measured step with a wall hit
  std::string zVirialB2;           // 1 + B2 rho at the measured mean temperature
  std::string zVirialB3;           // 1 + B2 rho + B3 rho^2 at the measured mean temperature
  std::string warnings;            // how many warnings the summary holds
};

// True when the point's files are those of a complete run with grid's settings; the averages,
// and when the grid's points write summaries the summary's fields, are then stored. Without
// summaries this is readCompletePoint with the grid's step count and box. With them, the
// summary must also read back and agree with the point: its title, gas, box, asked
// temperature and density, seed (1 when none is asked), equilibration steps, coupling time
// and relative error when asked, the gas's time step, and measured steps equal to the grid's
// step count, or with a relative error asked at least 1 and at most that count; the other
// files must be those of a complete run of the summary's measured steps in the grid's box. A
// grid that asks for g(r) also needs the point's g(r) file.
bool readCompleteGridPoint(const std::string& title, const StatePoint& point,
                           const SweepGrid& grid, AveragesRow& averages, SummaryFields& fields);

}  // namespace orvantis::sweep
