// The check that a point's three files are those of a complete run of orvantis-md.
#include "point_files.h"

#include <algorithm>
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

bool stepLogComplete(const std::string& path, int steps) {
  std::string text;
  std::vector<std::string> lines;
  if (!readWholeFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != static_cast<std::size_t>(steps) + 2 || lines[0] != kStepLogHeader)
    return false;
  for (std::size_t k = 1; k < lines.size(); k++) {
    std::vector<std::string> row = words(lines[k]);
    if (row.size() != 6 || !std::all_of(row.begin(), row.end(), isNumber)) return false;
  }
  return true;
}

// The total time and the volume as the run driver computes and prints them.
std::string expectedTotalTime(const Gas& gas, int steps) {
  double dt = timeStepSeconds(gas.symbol) / gas.timefac;
  return formatted("%8.4e", (steps + 1) * dt * gas.timefac);
}

std::string expectedVolume(const Gas& gas, const std::string& density) {
  double rho = strtod(density.c_str(), nullptr);
  double Vol = boxVolume(gas, rho);
  return formatted("%10.5e", Vol * gas.VolFac);
}

bool averagesComplete(const std::string& path, const StatePoint& point, int steps,
                      Averages& averages) {
  std::string text;
  std::vector<std::string> lines;
  if (!readWholeFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != 3 || lines[0] != kAveragesHeader || lines[1] != kAveragesRule) return false;
  std::vector<std::string> row = words(lines[2]);
  if (row.size() != 7 || !std::all_of(row.begin(), row.end(), isNumber)) return false;
  const Gas& gas = gasFor(point.gas.c_str());
  if (row[0] != trimmed(expectedTotalTime(gas, steps)) ||
      row[5] != trimmed(expectedVolume(gas, point.density)) || row[6] != std::to_string(kParticles))
    return false;
  averages = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
  return true;
}

}  // namespace

bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Averages& averages) {
  std::string trajectory;
  return readWholeFile(title + kTrajectorySuffix, trajectory) &&
         trajectory == std::to_string(kParticles) + "\n" &&
         stepLogComplete(title + kStepLogSuffix, steps) &&
         averagesComplete(title + kAveragesSuffix, point, steps, averages);
}
