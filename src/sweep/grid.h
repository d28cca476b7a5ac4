// The grid of a sweep: its value lists, grid file and checks, its points and their titles.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "box.h"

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
  int steps = 0;                          // time steps of every point; 0: the program's default
  int equilibrate = -1;        // thermostatted steps before the measured run; -1: not asked
  std::string couplingTime{};  // the thermostat's coupling time in ps, as given; "": not asked
  int seed = 0;                // the seed of every point; 0: not asked
  int replicas = 0;            // seeds 1 .. replicas for every point; 0: not asked
  std::string untilError{};    // relative standard error of Z to measure to; "": not asked
  Boundary boundary = Boundary::Walls;  // the box every point runs in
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

// The symbols of the gas table as a list for people to read: "He, Ne, Ar, Kr and Xe".
std::string gasSymbols();

// Gas symbols separated by commas; each must be one of the gas table's symbols.
std::vector<std::string> parseGasList(const std::string& text);

// The time step count: a whole number of at least 1.
int parseSteps(const std::string& text);

// The equilibration step count: a whole number of at least 0.
int parseEquilibration(const std::string& text);

// A seed: a whole number from 1 to 2147483647.
int parseSeed(const std::string& text);

// The replica count: a whole number from 1 to 100000.
int parseReplicas(const std::string& text);

// The box: "walls" or "periodic", as orvantis-md's --boundary takes it. Throws UsageError.
Boundary parseBoundary(const std::string& text);

// A decimal number greater than 0, such as a coupling time or a relative error, as given
// (without the spaces around it). Throws UsageError naming what.
std::string parsePositiveNumber(const std::string& text, const char* what);

// Reads a grid file: lines "gas = LIST", "temperature = LIST", "density = LIST" and the
// settings "steps = N", "equilibrate = M", "coupling_time = PS", "seed = S", "replicas = R",
// "until_error = E" and "boundary = walls|periodic"; blank lines and lines starting with '#'
// are skipped; a key given twice extends its list, or replaces its setting. Throws UsageError
// with the file name and line number, also when a file gives both a seed and a replica count.
SweepGrid readGridFile(const std::string& path);

// Throws UsageError when a list is empty, a point appears twice, or a coupling time is asked
// without an equilibration.
void checkGrid(const SweepGrid& grid);

// True when the points run with a summary (TITLE_summary.json) to read their errors from:
// when an equilibration, a coupling time, a seed, replicas or a relative error is asked.
bool writesSummaries(const SweepGrid& grid);

// The points in grid order: gases outermost, then temperatures, then densities, then seeds.
std::vector<StatePoint> gridPoints(const SweepGrid& grid);

// The title of a point's run, SWEEP/GAS_TK_DENSITY, or SWEEP/GAS_TK_DENSITY_sSEED with a seed;
// its files add the program's suffixes.
std::string pointTitle(const std::string& sweep, const StatePoint& point);

// Time steps the point runs: the grid's count, or the program's default for the gas.
int pointSteps(const SweepGrid& grid, const StatePoint& point);
