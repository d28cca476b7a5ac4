// The grid of a sweep: its value lists, grid file and checks, its points and their titles.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A wrong option, value or grid file: the message says what and where.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lists of a grid, each value as the text the user gave (or, inside a logarithmic range,
// rounded to four significant digits), since the texts name the files.
struct SweepGrid {
  std::vector<std::string> gases;
  std::vector<std::string> temperatures;  // K
  std::vector<std::string> densities;     // mol/m^3
  int steps = 0;                          // time steps of every point; 0: the program's default
};

struct StatePoint {
  std::string gas;
  std::string temperature;  // K, as given
  std::string density;      // mol/m^3, as given
};

// A list of values: items separated by commas, each a decimal number or a logarithmic range
// FROM:TO:COUNT of COUNT values from FROM to TO, both positive. Throws UsageError naming what.
std::vector<std::string> parseValueList(const std::string& text, const char* what);

// The symbols of the gas table as a list for people to read: "He, Ne, Ar, Kr and Xe".
std::string gasSymbols();

// Gas symbols separated by commas; each must be one of the gas table's symbols.
std::vector<std::string> parseGasList(const std::string& text);

// The time step count: a whole number of at least 1.
int parseSteps(const std::string& text);

// Reads a grid file: lines "gas = LIST", "temperature = LIST", "density = LIST" and
// "steps = N"; blank lines and lines starting with '#' are skipped; a key given twice extends
// its list. Throws UsageError with the file name and line number.
SweepGrid readGridFile(const std::string& path);

// Throws UsageError when a list is empty or a point appears twice.
void checkGrid(const SweepGrid& grid);

// The points in grid order: gases outermost, then temperatures, then densities.
std::vector<StatePoint> gridPoints(const SweepGrid& grid);

// The title of a point's run, SWEEP/GAS_TK_DENSITY; its files add the program's suffixes.
std::string pointTitle(const std::string& sweep, const StatePoint& point);

// Time steps the point runs: the grid's count, or the program's default for the gas.
int pointSteps(const SweepGrid& grid, const StatePoint& point);
