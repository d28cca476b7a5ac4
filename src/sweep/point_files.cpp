// The check that a point's three files are those of a complete run of orvantis-md.
#include "point_files.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "gas.h"
#include "run_files.h"
#include "sweep_text.h"

using orvantis::files::averagesHeader;
using orvantis::files::averagesRow;
using orvantis::files::kAveragesRule;
using orvantis::files::kAveragesSuffix;
using orvantis::files::kStepLogColumns;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::stepLogHeader;

namespace orvantis::sweep {

namespace {

// Lines of a text that ends with a line feed; false when it does not.
bool completeLines(const std::string& text, std::vector<std::string>& lines) {
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return true;
}

// True when the word is a value a run can write: a finite decimal number, and one not below
// zero unless it may be negative.
bool isRunValue(const std::string& word, bool mayBeNegative) {
  if (!isDecimalNumber(word)) return false;
  double value = strtod(word.c_str(), nullptr);
  return std::isfinite(value) && (mayBeNegative || value >= 0);
}

// The columns of a row that may be below zero, bit k standing for column k.
using SignedColumns = unsigned;
constexpr SignedColumns column(int k) { return 1u << k; }

// True when every word of the row is a value a run can write, below zero only in the signed
// columns.
bool isRowOfRunValues(const std::vector<std::string>& row, SignedColumns mayBeNegative) {
  for (std::size_t k = 0; k < row.size(); k++)
    if (!isRunValue(row[k], (mayBeNegative & column(static_cast<int>(k))) != 0)) return false;
  return true;
}

// The step log's columns that may be below zero: the potential and total energies, and in the
// periodic box the virial pressure; the time, the temperature, the wall pressure and the
// kinetic energy never are.
SignedColumns signedStepColumns(Boundary box) {
  SignedColumns energies = column(4) | column(5);
  return box == Boundary::Periodic ? energies | column(2) : energies;
}

// True when the step log holds the header of the box and a row of numbers for each of the
// steps + 1 samples, the start and every step.
bool stepLogComplete(const std::string& path, int steps, Boundary box) {
  std::string text;
  std::vector<std::string> lines;
  if (!readRegularFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != static_cast<std::size_t>(steps) + 2 || lines[0] != stepLogHeader(box))
    return false;
  for (std::size_t k = 1; k < lines.size(); k++) {
    std::vector<std::string> row = words(lines[k]);
    if (row.size() != static_cast<std::size_t>(kStepLogColumns) ||
        !isRowOfRunValues(row, signedStepColumns(box)))
      return false;
  }
  return true;
}

// The columns of the averages row that a complete run of this gas, density and step count
// must hold: its total time, its volume and its particle count.
enum AveragesColumn { kTotalTimeColumn = 0, kVolumeColumn = 5, kParticlesColumn = 6 };

// The words of the averages row of a complete run of the gas at this density and step count,
// with 0 for the measured averages.
std::vector<std::string> expectedAverages(const Gas& gas, const std::string& density,
                                          int steps) {
  double V = boxVolume(gas, strtod(density.c_str(), nullptr)) * gas.VolFac;
  return words(averagesRow(totalTimeSeconds(gas, steps), 0, 0, 0, 0, V, kParticles));
}

// The averages that may be below zero: in the periodic box the virial pressure and the
// quotients of it, PV/nT and Z. Every other average is a time, a temperature, the wall
// pressure, a quotient of those, a volume or a count.
SignedColumns signedAverages(Boundary box) {
  return box == Boundary::Periodic ? column(2) | column(3) | column(4) : 0;
}

bool averagesComplete(const std::string& path, const StatePoint& point, int steps,
                      Boundary box, AveragesRow& averages) {
  std::string text;
  std::vector<std::string> lines;
  if (!readRegularFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != 3 || lines[0] != averagesHeader(box) || lines[1] != kAveragesRule)
    return false;
  std::vector<std::string> row = words(lines[2]);
  std::vector<std::string> expected = expectedAverages(gasFor(point.gas.c_str()), point.density,
                                                       steps);
  if (row.size() != expected.size() || !isRowOfRunValues(row, signedAverages(box)))
    return false;
  for (AveragesColumn column : {kTotalTimeColumn, kVolumeColumn, kParticlesColumn})
    if (row[column] != expected[column]) return false;
  averages = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
  return true;
}

}  // namespace

bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Boundary box, AveragesRow& averages) {
  std::string trajectory;
  return readRegularFile(title + kTrajectorySuffix, trajectory) &&
         trajectory == std::to_string(kParticles) + "\n" &&
         stepLogComplete(title + kStepLogSuffix, steps, box) &&
         averagesComplete(title + kAveragesSuffix, point, steps, box, averages);
}

}  // namespace orvantis::sweep
