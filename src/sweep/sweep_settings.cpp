// The settings of a sweep remembered in its directory, compared with those of a new run.
#include "sweep_settings.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "results_table.h"
#include "run_files.h"
#include "sweep_text.h"

using orvantis::files::kResultsTable;
using orvantis::files::kSettingsFile;
using orvantis::settings::boundaryName;

namespace orvantis::sweep {

namespace {

namespace settings = orvantis::settings;

// The settings a sweep remembers: those of the table with a grid-file key.
std::vector<const settings::Setting*> rememberedSettings() {
  std::vector<const settings::Setting*> remembered;
  for (const settings::Setting& setting : settings::settingsTable())
    if (setting.gridKey != nullptr) remembered.push_back(&setting);
  return remembered;
}

bool isSeed(const settings::Setting& setting) { return std::string(setting.name) == "seed"; }

// A remembered setting as the option that asks it: "--steps 500", "no --equilibrate". The seed
// stands for the replicas too, and the box always has a name.
std::string describe(const settings::Setting& setting, const SweepGrid& grid) {
  std::string option = std::string("--") + setting.name;
  if (isSeed(setting) && grid.replicas > 0) return "--replicas " + std::to_string(grid.replicas);
  if (isSeed(setting) && !grid.settings.seed) return "no --seed or --replicas";
  if (std::string(setting.name) == "boundary")
    return option + " " + boundaryName(grid.settings.boundary);
  std::optional<std::string> value = setting.shown(grid.settings);
  if (!value) return "no " + option;
  return value->empty() ? option : option + " " + *value;
}

// Whether two grids ask the same of a setting; numbers by value, as their shortest texts are.
bool same(const settings::Setting& setting, const SweepGrid& a, const SweepGrid& b) {
  if (isSeed(setting) && a.replicas != b.replicas) return false;
  return setting.shown(a.settings) == setting.shown(b.settings);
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
      grid.settings.steps = std::atoi(row.steps.c_str());
      break;
    }
  for (const CompleteRow& row : rows)
    if (row.boundary == boundaryName(Boundary::Periodic)) {
      grid.settings.boundary = Boundary::Periodic;
      break;
    }
  return grid;
}

bool rowsAgree(const std::vector<CompleteRow>& rows, const SweepGrid& grid) {
  for (const CompleteRow& row : rows)
    if (writesSummaries(grid) || !row.seed.empty() ||
        row.steps != std::to_string(pointSteps(grid, {row.gas, "", ""})) ||
        row.boundary != boundaryName(grid.settings.boundary))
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
  for (const settings::Setting* setting : rememberedSettings()) {
    std::optional<std::string> value = settings::gridText(*setting, grid.settings);
    if (value) text += std::string(setting->gridKey) + " = " + *value + "\n";
    if (isSeed(*setting) && grid.replicas > 0)
      text += "replicas = " + std::to_string(grid.replicas) + "\n";
  }
  return text;
}

std::string settingsDifference(const SweepGrid& remembered, const SweepGrid& asked) {
  std::vector<std::string> before, now;
  for (const settings::Setting* setting : rememberedSettings())
    if (!same(*setting, remembered, asked)) {
      before.push_back(describe(*setting, remembered));
      now.push_back(describe(*setting, asked));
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
    remembered = readSettingsFile(path);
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

}  // namespace orvantis::sweep
