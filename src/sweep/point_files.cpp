// The check that a point's three files are those of a complete run of orvantis-md.
#include "point_files.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "gas.h"
#include "run_files.h"
#include "sweep_text.h"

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

// True when every word of the row is a value a run can write; the first nonNegative of them
// are not below zero.
bool isRowOfRunValues(const std::vector<std::string>& row, std::size_t nonNegative) {
  for (std::size_t k = 0; k < row.size(); k++)
    if (!isRunValue(row[k], k >= nonNegative)) return false;
  return true;
}

// The step log's columns that are never below zero: the time, the temperature, the wall
// pressure and the kinetic energy; the potential and total energies may be.
const std::size_t kNonNegativeStepColumns = 4;

// True when the step log holds its header and a row of numbers for each of the steps + 1
// samples, the start and every step.
bool stepLogComplete(const std::string& path, int steps) {
  std::string text;
  std::vector<std::string> lines;
  if (!readRegularFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != static_cast<std::size_t>(steps) + 2 || lines[0] != kStepLogHeader)
    return false;
  for (std::size_t k = 1; k < lines.size(); k++) {
    std::vector<std::string> row = words(lines[k]);
    if (row.size() != static_cast<std::size_t>(kStepLogColumns) ||
        !isRowOfRunValues(row, kNonNegativeStepColumns))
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

bool averagesComplete(const std::string& path, const StatePoint& point, int steps,
                      Averages& averages) {
  std::string text;
  std::vector<std::string> lines;
  if (!readRegularFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != 3 || lines[0] != kAveragesHeader || lines[1] != kAveragesRule) return false;
  std::vector<std::string> row = words(lines[2]);
  std::vector<std::string> expected = expectedAverages(gasFor(point.gas.c_str()), point.density,
                                                       steps);
  // Every average is a time, a temperature, the wall pressure, a quotient of those, a volume or
  // a count: none is below zero.
  if (row.size() != expected.size() || !isRowOfRunValues(row, row.size())) return false;
  for (AveragesColumn column : {kTotalTimeColumn, kVolumeColumn, kParticlesColumn})
    if (row[column] != expected[column]) return false;
  averages = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
  return true;
}

}  // namespace

bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Averages& averages) {
  std::string trajectory;
  return readRegularFile(title + kTrajectorySuffix, trajectory) &&
         trajectory == std::to_string(kParticles) + "\n" &&
         stepLogComplete(title + kStepLogSuffix, steps) &&
         averagesComplete(title + kAveragesSuffix, point, steps, averages);
}
