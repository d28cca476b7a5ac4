// The settings of a sweep remembered in its directory, compared with those of a new run.
#include "sweep_settings.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "results_table.h"
#include "run_files.h"
#include "sweep_text.h"

namespace {

// One remembered setting: its description as the option that asks it, and whether two grids
// ask the same.
struct Setting {
  std::function<std::string(const SweepGrid&)> describe;
  std::function<bool(const SweepGrid&, const SweepGrid&)> same;
};

std::string option(const char* name, bool asked, const std::string& value) {
  return asked ? std::string("--") + name + " " + value : std::string("no --") + name;
}

bool sameNumber(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return strtod(a.c_str(), nullptr) == strtod(b.c_str(), nullptr);
}

const std::vector<Setting>& settings() {
  static const std::vector<Setting> all = {
      {[](const SweepGrid& g) { return option("steps", g.steps > 0, std::to_string(g.steps)); },
       [](const SweepGrid& a, const SweepGrid& b) { return a.steps == b.steps; }},
      {[](const SweepGrid& g) {
         return option("equilibrate", g.equilibrate >= 0, std::to_string(g.equilibrate));
       },
       [](const SweepGrid& a, const SweepGrid& b) { return a.equilibrate == b.equilibrate; }},
      {[](const SweepGrid& g) {
         return option("coupling-time", !g.couplingTime.empty(), g.couplingTime);
       },
       [](const SweepGrid& a, const SweepGrid& b) {
         return sameNumber(a.couplingTime, b.couplingTime);
       }},
      {[](const SweepGrid& g) {
         if (g.replicas > 0) return option("replicas", true, std::to_string(g.replicas));
         return g.seed > 0 ? option("seed", true, std::to_string(g.seed))
                           : std::string("no --seed or --replicas");
       },
       [](const SweepGrid& a, const SweepGrid& b) {
         return a.seed == b.seed && a.replicas == b.replicas;
       }},
      {[](const SweepGrid& g) {
         return option("until-error", !g.untilError.empty(), g.untilError);
       },
       [](const SweepGrid& a, const SweepGrid& b) {
         return sameNumber(a.untilError, b.untilError);
       }},
      {[](const SweepGrid& g) { return option("boundary", true, boundaryName(g.boundary)); },
       [](const SweepGrid& a, const SweepGrid& b) { return a.boundary == b.boundary; }},
  };
  return all;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t k = 0; k < items.size(); k++)
    text += (k == 0 ? "" : k + 1 < items.size() ? ", " : " and ") + items[k];
  return text;
}

std::string settingsPath(const std::string& sweep) { return sweep + "/" + kSettingsFile; }
std::string tablePath(const std::string& sweep) { return sweep + "/" + kResultsTable; }

std::vector<CompleteRow> earlierCompleteRows(const std::string& sweep) {
  std::string text;
  if (!readRegularFile(tablePath(sweep), text)) return {};
  return completeRows(text);
}

// The settings that complete points of a table without summaries were run with: the step
// count of the rows, or the program's own when every row has its gas's, and the periodic box
// when a row names it.
SweepGrid settingsOfRows(const std::vector<CompleteRow>& rows) {
  SweepGrid grid;
  for (const CompleteRow& row : rows)
    if (row.steps != std::to_string(pointSteps(grid, {row.gas, "", ""}))) {
      grid.steps = std::atoi(row.steps.c_str());
      break;
    }
  for (const CompleteRow& row : rows)
    if (row.boundary == boundaryName(Boundary::Periodic)) {
      grid.boundary = Boundary::Periodic;
      break;
    }
  return grid;
}

bool rowsAgree(const std::vector<CompleteRow>& rows, const SweepGrid& grid) {
  for (const CompleteRow& row : rows)
    if (writesSummaries(grid) || !row.seed.empty() ||
        row.steps != std::to_string(pointSteps(grid, {row.gas, "", ""})) ||
        row.boundary != boundaryName(grid.boundary))
      return false;
  return true;
}

const char* const kHowToGoOn =
    "to resume the sweep give those, or add --restart to run it with the new ones (points "
    "whose files do not match them run again)";

// Throws UsageError unless the complete points of a sweep without a settings file agree with
// grid.
void checkUnremembered(const std::string& sweep, const SweepGrid& grid) {
  std::vector<CompleteRow> rows = earlierCompleteRows(sweep);
  if (rowsAgree(rows, grid)) return;
  for (const CompleteRow& row : rows)
    if (!row.seed.empty())
      throw UsageError("the sweep " + sweep + " has no " + kSettingsFile + " to say how the "
                       "points of " + tablePath(sweep) + " were run: add --restart to run it "
                       "with these settings (points whose files do not match them run again)");
  throw UsageError("the sweep " + sweep + " has no " + kSettingsFile + ", and the complete "
                   "points of " + tablePath(sweep) + " were run with " +
                   settingsDifference(settingsOfRows(rows), grid) + ": " + kHowToGoOn);
}

}  // namespace

std::string settingsText(const SweepGrid& grid) {
  std::string text =
      "# The settings every point of this sweep runs with, in the form of a grid file.\n"
      "# orvantis-sweep refuses to run the sweep with others unless given --restart.\n";
  auto line = [&text](bool asked, const char* key, const std::string& value) {
    if (asked) text += std::string(key) + " = " + value + "\n";
  };
  line(grid.steps > 0, "steps", std::to_string(grid.steps));
  line(grid.equilibrate >= 0, "equilibrate", std::to_string(grid.equilibrate));
  line(!grid.couplingTime.empty(), "coupling_time", grid.couplingTime);
  line(grid.seed > 0, "seed", std::to_string(grid.seed));
  line(grid.replicas > 0, "replicas", std::to_string(grid.replicas));
  line(!grid.untilError.empty(), "until_error", grid.untilError);
  // The walled box is the box of a file without the line.
  line(grid.boundary != Boundary::Walls, "boundary", boundaryName(grid.boundary));
  return text;
}

std::string settingsDifference(const SweepGrid& remembered, const SweepGrid& asked) {
  std::vector<std::string> before, now;
  for (const Setting& setting : settings())
    if (!setting.same(remembered, asked)) {
      before.push_back(setting.describe(remembered));
      now.push_back(setting.describe(asked));
    }
  return before.empty() ? "" : joined(before) + ", not " + joined(now);
}

void checkRememberedSettings(const std::string& sweep, const SweepGrid& grid) {
  std::string path = settingsPath(sweep);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return checkUnremembered(sweep, grid);
  SweepGrid remembered;
  try {
    if (!std::filesystem::is_regular_file(path, error))
      throw UsageError(path + " is not a file");
    remembered = readGridFile(path);
  } catch (const UsageError& damaged) {
    throw UsageError("the settings of the sweep cannot be read: " + std::string(damaged.what()) +
                     "; add --restart to run it with these settings and write them again");
  }
  std::string difference = settingsDifference(remembered, grid);
  if (!difference.empty())
    throw UsageError("the sweep " + sweep + " was run with " + difference + " (" + path +
                     "): " + kHowToGoOn);
}

std::string rememberSettings(const std::string& sweep, const SweepGrid& grid, bool restart) {
  std::string path = settingsPath(sweep);
  std::error_code error;
  if (std::filesystem::exists(path, error) && !restart) return "";
  std::size_t agreeing = restart ? 0 : earlierCompleteRows(sweep).size();
  replaceTextFile(path, settingsText(grid));
  if (restart) return "orvantis-sweep: " + path + " now holds this run's settings (--restart)";
  if (agreeing == 0) return "";
  return "orvantis-sweep: the " + std::to_string(agreeing) + " complete points of " +
         tablePath(sweep) + " were run with this run's settings, which " + path + " now keeps";
}
