// The grid of a sweep: value lists and logarithmic ranges, the grid file, checks, titles.
#include "grid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "gas.h"
#include "run_files.h"
#include "sweep_text.h"

namespace orvantis::sweep {

namespace {

const int kSignificantDigits = 4;  // of the values inside a logarithmic range

const int kPlainDigits = 15;  // whole numbers of fewer digits are written out in full

// A value inside a logarithmic range, rounded to four significant digits as %g writes them
// (1183, 0.001, 1e-05, 1.585e+65), except that a whole number of fewer than 15 digits is
// written out in full (35000 rather than 3.5e+04). Built from %g's digits, so the text is
// exactly the rounded number.
std::string rangeValue(double value) {
  static const std::string format = "%." + std::to_string(kSignificantDigits) + "g";
  std::string text = formatted(format.c_str(), value);
  std::string::size_type e = text.find('e');
  if (e == std::string::npos) return text;
  int exponent = std::stoi(text.substr(e + 1));
  if (exponent < kSignificantDigits || exponent >= kPlainDigits) return text;
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  return digits + std::string(exponent + 1 - digits.size(), '0');
}

// Value k of the n values from from to to evenly spaced on a logarithmic scale. The quotient
// to / from is taken as it is while it is a normal number; a range wider than that (such as
// 1e-300:1e300) is spaced by the logarithms, so that no value overflows on the way.
double rangePoint(double from, double to, int k, int n) {
  double fraction = static_cast<double>(k) / (n - 1);
  double ratio = to / from;
  if (std::isnormal(ratio)) return from * std::pow(ratio, fraction);
  return std::pow(10.0, std::log10(from) + fraction * (std::log10(to) - std::log10(from)));
}

// The values of the range FROM:TO:COUNT: both ends as given, the values between them evenly
// spaced on a logarithmic scale. Throws UsageError when a value between them, once rounded,
// is too large to be a number.
std::vector<std::string> logarithmicRange(const std::string& item, const char* what) {
  std::vector<std::string> parts = splitOn(item, ':');
  std::string bad = std::string("the ") + what + " range '" + item + "' ";
  if (parts.size() != 3) throw UsageError(bad + "is not FROM:TO:COUNT");
  if (!isDecimalNumber(parts[0]) || !isDecimalNumber(parts[1]))
    throw UsageError(bad + "needs numbers FROM and TO");
  double from = strtod(parts[0].c_str(), nullptr);
  double to = strtod(parts[1].c_str(), nullptr);
  if (!(from > 0) || !(to > 0) || std::isinf(from) || std::isinf(to))
    throw UsageError(bad + "needs FROM and TO greater than 0");
  static const std::regex count("[0-9]{1,6}");
  if (!std::regex_match(parts[2], count) || std::stoi(parts[2]) < 1)
    throw UsageError(bad + "needs a COUNT of at least 1");
  int n = std::stoi(parts[2]);
  if (n == 1) {
    if (from != to) throw UsageError(bad + "has one value but FROM and TO differ");
    return {parts[0]};
  }
  std::vector<std::string> values = {parts[0]};
  for (int k = 1; k + 1 < n; k++) {
    std::string value = rangeValue(rangePoint(from, to, k, n));
    if (std::isinf(strtod(value.c_str(), nullptr)))
      throw UsageError(bad + "has the value " + value + ", too large to be a number");
    values.push_back(value);
  }
  values.push_back(parts[1]);
  return values;
}

void checkUnique(const std::vector<std::string>& values, const char* what) {
  std::set<std::string> seen;
  for (const std::string& value : values)
    if (!seen.insert(value).second)
      throw UsageError(std::string("the ") + what + " " + value + " appears twice in the grid");
}

namespace settings = orvantis::settings;

const int kMostReplicas = 100000;  // every replica is a point that the sweep keeps in memory

// Throws UsageError when a grid asks for both a seed and replicas.
void checkSeedOrReplicas(const SweepGrid& grid) {
  if (grid.settings.seed && grid.replicas > 0)
    throw UsageError("a seed and a replica count given together (replicas take seeds 1 to R)");
}

// Reads the value of a setting key of a grid file into grid; false when key is no setting.
bool readSetting(const std::string& key, const std::string& value, SweepGrid& grid) {
  if (key == "replicas") {
    grid.replicas = parseReplicas(value);
  } else if (const settings::Setting* setting = settings::settingOfGridKey(key)) {
    setGridSetting(*setting, value, grid);
  } else {
    return false;
  }
  checkSeedOrReplicas(grid);
  return true;
}

// The keys of a grid file, for a message: "gas, temperature, ... or boundary".
std::string gridKeys() {
  std::vector<std::string> keys = {"gas", "temperature", "density"};
  for (const settings::Setting& setting : settings::settingsTable()) {
    if (setting.gridKey == nullptr) continue;
    keys.push_back(setting.gridKey);
    if (std::string(setting.name) == "seed") keys.push_back("replicas");
  }
  std::string text;
  for (std::size_t k = 0; k < keys.size(); k++)
    text += (k == 0 ? "" : k + 1 < keys.size() ? ", " : " or ") + keys[k];
  return text;
}

// The bytes of the grid file, read to its end. Throws UsageError with the reason when it cannot
// be opened or a read fails (a directory, a file this user may not read, an I/O error), so that
// a grid is never cut short.
std::string gridFileText(const std::string& path) {
  auto unreadable = [&path](int err) {
    return UsageError("cannot read the grid file '" + path + "': " + strerror(err));
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw unreadable(errno);
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      close(fd);
      throw unreadable(err);
    }
  }
  close(fd);
  return text;
}

}  // namespace

std::vector<std::string> parseValueList(const std::string& text, const char* what) {
  std::vector<std::string> values;
  for (const std::string& raw : splitOn(text, ',')) {
    std::string item = trimmed(raw);
    if (item.find(':') != std::string::npos) {
      for (const std::string& value : logarithmicRange(item, what)) values.push_back(value);
    } else if (isDecimalNumber(item)) {
      // Kept as given: a decimal number names a file safely, and orvantis-md reads it as the
      // same number.
      values.push_back(item);
    } else {
      throw UsageError(std::string("the ") + what + " '" + item +
                       "' is neither a number nor a range FROM:TO:COUNT");
    }
  }
  checkUnique(values, what);
  return values;
}

std::vector<std::string> parseGasList(const std::string& text) {
  const settings::Setting& gas = *settings::settingNamed("gas");
  std::vector<std::string> gases;
  for (const std::string& raw : splitOn(text, ',')) {
    std::string symbol = trimmed(raw);
    std::string why = gas.check(symbol);
    if (!why.empty()) throw UsageError(std::string("the ") + gas.noun + " " + why);
    gases.push_back(symbol);
  }
  checkUnique(gases, "gas");
  return gases;
}

int parseReplicas(const std::string& text) {
  static const std::regex digits("[0-9]{1,10}");
  std::string item = trimmed(text);
  if (!std::regex_match(item, digits) || std::stoll(item) < 1 || std::stoll(item) > kMostReplicas)
    throw UsageError("the replica count '" + text + "' is not a whole number from 1 to " +
                     std::to_string(kMostReplicas));
  return std::stoi(item);
}

void setGridSetting(const settings::Setting& setting, const std::string& text, SweepGrid& grid) {
  std::string why = settings::applyGridSetting(setting, trimmed(text), grid.settings);
  if (!why.empty()) throw UsageError(std::string("the ") + setting.noun + " " + why);
}

namespace {

// Reads a grid file; with settingsOnly, a list of gases, temperatures or densities is refused.
SweepGrid readGrid(const std::string& path, bool settingsOnly) {
  std::istringstream in(gridFileText(path));
  SweepGrid grid;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    std::string where = path + ":" + std::to_string(number) + ": ";
    std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    std::string::size_type equals = content.find('=');
    if (equals == std::string::npos) throw UsageError(where + "expected KEY = VALUES");
    std::string key = trimmed(content.substr(0, equals));
    std::string value = trimmed(content.substr(equals + 1));
    try {
      std::vector<std::string>* list = nullptr;
      std::vector<std::string> values;
      if (settingsOnly && (key == "gas" || key == "temperature" || key == "density")) {
        throw UsageError("the " + key + " list is no setting of a sweep: the points' lists are "
                         "given by option or grid file on each run");
      } else if (key == "gas") {
        list = &grid.gases;
        values = parseGasList(value);
      } else if (key == "temperature") {
        list = &grid.temperatures;
        values = parseValueList(value, "temperature");
      } else if (key == "density") {
        list = &grid.densities;
        values = parseValueList(value, "density");
      } else if (readSetting(key, value, grid)) {
        continue;
      } else {
        throw UsageError("unknown key '" + key + "' (" + gridKeys() + ")");
      }
      list->insert(list->end(), values.begin(), values.end());
      checkUnique(*list, key.c_str());
    } catch (const UsageError& error) {
      // What the file holds may be any bytes: the message shows them escaped.
      throw UsageError(where + escapedText(error.what()));
    }
  }
  return grid;
}

}  // namespace

SweepGrid readGridFile(const std::string& path) { return readGrid(path, false); }

SweepGrid readSettingsFile(const std::string& path) { return readGrid(path, true); }

void checkGrid(const SweepGrid& grid) {
  if (grid.gases.empty()) throw UsageError("no gas given (--gas or gas = in the grid file)");
  if (grid.temperatures.empty())
    throw UsageError("no temperature given (--temperature or temperature = in the grid file)");
  if (grid.densities.empty())
    throw UsageError("no density given (--density or density = in the grid file)");
  checkUnique(grid.gases, "gas");
  checkUnique(grid.temperatures, "temperature");
  checkUnique(grid.densities, "density");
  if (!settings::couplingTimeHasEquilibration(grid.settings))
    throw UsageError("a coupling time without an equilibration (--equilibrate M): the "
                     "thermostat runs only while the points equilibrate");
}

bool writesSummaries(const SweepGrid& grid) {
  settings::RunSettings point = grid.settings;
  if (grid.replicas > 0) point.seed = 1;  // each replica runs with its own seed
  return settings::wantsSummary(point);
}

settings::RunSettings pointSettings(const std::string& title, const StatePoint& point,
                                    const SweepGrid& grid) {
  settings::RunSettings run = grid.settings;
  run.title = title;
  run.gas = point.gas;
  run.temperature = point.temperature;
  run.density = point.density;
  run.seed.reset();
  if (point.seed > 0) run.seed = static_cast<unsigned>(point.seed);
  return run;
}

std::vector<StatePoint> gridPoints(const SweepGrid& grid) {
  std::vector<int> seeds;
  for (int seed = 1; seed <= grid.replicas; seed++) seeds.push_back(seed);
  if (seeds.empty()) seeds.push_back(static_cast<int>(grid.settings.seed.value_or(0)));
  std::vector<StatePoint> points;
  for (const std::string& gas : grid.gases)
    for (const std::string& T : grid.temperatures)
      for (const std::string& rho : grid.densities)
        for (int seed : seeds) points.push_back({gas, T, rho, seed});
  return points;
}

std::string pointTitle(const std::string& sweep, const StatePoint& point) {
  std::string title = sweep + "/" + point.gas + "_" + point.temperature + "K_" + point.density;
  return point.seed > 0 ? title + "_s" + std::to_string(point.seed) : title;
}

int pointSteps(const SweepGrid& grid, const StatePoint& point) {
  if (grid.settings.steps > 0) return grid.settings.steps;
  return defaultSteps(gasFor(point.gas.c_str()).symbol);
}

}  // namespace orvantis::sweep
