// The grid of a sweep: its value lists, grid file and checks, its points and their titles.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "run_settings.h"

namespace orvantis::sweep {

// A wrong option, value or grid file: the message says what and where.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lists of a grid, each value as the text the user gave (or, inside a logarithmic range,
// rounded to four significant digits), since the texts name the files, and the settings every
// point runs with.
struct SweepGrid {
  std::vector<std::string> gases;
  std::vector<std::string> temperatures;  // K
  std::vector<std::string> densities;     // mol/m^3
  int replicas = 0;  // seeds 1 .. replicas for every point; 0: not asked
  // The settings of the table that every point runs with (those with a grid-file key: steps,
  // equilibration, coupling time, seed, error target, box, g(r)), as orvantis-md takes them.
  orvantis::settings::RunSettings settings;
};

struct StatePoint {
  std::string gas;
  std::string temperature;  // K, as given
  std::string density;      // mol/m^3, as given
  int seed = 0;             // the seed of its run, named in its title; 0: none asked
};

// A list of values: items separated by commas, each a decimal number or a logarithmic range
// FROM:TO:COUNT of COUNT values from FROM to TO, both positive. Throws UsageError naming what.
std::vector<std::string> parseValueList(const std::string& text, const char* what);

// Gas symbols separated by commas; each must be one of the gas table's symbols.
std::vector<std::string> parseGasList(const std::string& text);

// The replica count: a whole number from 1 to 100000.
int parseReplicas(const std::string& text);

// Sets a setting of the table with a grid-file key from text, without the spaces around it, as
// the setting's own check (that of orvantis-md) accepts it, a flag from yes or no. Throws UsageError naming what is
// wrong: "the step count '0' is not a whole number from 1 to 2147483646".
void setGridSetting(const orvantis::settings::Setting& setting, const std::string& text,
                    SweepGrid& grid);

// Reads a grid file: lines "gas = LIST", "temperature = LIST", "density = LIST", "replicas = R"
// and the settings by their grid-file keys ("steps = N", "equilibrate = M", "coupling_time = PS",
// "seed = S", "until_error = E", "boundary = walls|periodic", "rdf = yes|no"); blank lines and lines starting
// with '#' are skipped; a key given twice extends its list, or replaces its setting. Throws
// UsageError with the file name and line number, also when a file gives both a seed and a
// replica count. A key or value that is not text is shown with its bytes escaped.
SweepGrid readGridFile(const std::string& path);

// Reads the settings a sweep remembers, a grid file without lists: as readGridFile, and a line
// of a gas, temperature or density list is refused, since the lists are not settings.
SweepGrid readSettingsFile(const std::string& path);

// Throws UsageError when a list is empty, a point appears twice, or a coupling time is asked
// without an equilibration (couplingTimeHasEquilibration).
void checkGrid(const SweepGrid& grid);

// True when the points run with a summary (TITLE_summary.json) to read their errors from:
// orvantis-md's own rule (wantsSummary) for the settings of a point, whose replicas have seeds.
bool writesSummaries(const SweepGrid& grid);

// The settings of the point's run: the grid's, with the point's title, answers and seed.
orvantis::settings::RunSettings pointSettings(const std::string& title, const StatePoint& point,
                                              const SweepGrid& grid);

// The points in grid order: gases outermost, then temperatures, then densities, then seeds.
std::vector<StatePoint> gridPoints(const SweepGrid& grid);

// The title of a point's run, SWEEP/GAS_TK_DENSITY, or SWEEP/GAS_TK_DENSITY_sSEED with a seed;
// its files add the program's suffixes.
std::string pointTitle(const std::string& sweep, const StatePoint& point);

// Time steps the point runs: the grid's count, or the program's default for the gas.
int pointSteps(const SweepGrid& grid, const StatePoint& point);

}  // namespace orvantis::sweep
