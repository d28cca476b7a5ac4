// The command-line options of orvantis-sweep, parsed with CLI11, and the grid they give.
#include "sweep_options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "program_version.h"
#include "run_files.h"
#include "sweep_settings.h"
#include "session.h"

using orvantis::files::kAveragesSuffix;
using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kExitPointsInterrupted;
using orvantis::files::kExitSignalBase;
using orvantis::files::kMaxTitle;
using orvantis::files::kSettingsFile;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::kUsageError;

namespace orvantis::sweep {

namespace {

// usageError prints this right under its message. The last line ends in a newline, so nothing has
// to be added after it.
const char* const kUsage =
    "usage: orvantis-sweep -o SWEEP [-f FILE] [-g LIST] [-T LIST] [-d LIST] [-n N] [-j K]\n"
    "Try 'orvantis-sweep --help' for more information.\n";

// Upper limit in parseJobs. It fits an int, which makes the narrowing from long there lose
// nothing.
const int kMostJobs = 4096;  // points at once on one machine

std::string description() {
  std::string files = std::string("SWEEP/GAS_TK_DENSITY{") + kTrajectorySuffix + "," +
                      kStepLogSuffix + "," + kAveragesSuffix + "}";
  return "Runs orvantis-md once for every gas, temperature (K) and density (mol/m^3) of the "
         "grid.\n"
         "A point's files are " + files + ", the table\n"
         "of all points SWEEP/results.csv; points whose files are already complete are not run "
         "again.\n"
         "With --seed or --replicas a point's title ends in _sSEED. SWEEP/" + kSettingsFile +
         " keeps the\n"
         "settings (steps, equilibration, seeds, error, box, g(r)); a run with others is refused "
         "without --restart.";
}

std::string footer() {
  // The numbers must become strings before they are joined: adding an int to a string literal
  // would move the pointer instead of appending digits.
  auto status = [](int number) { return std::to_string(number); };
  return "A LIST holds values separated by commas: numbers, or ranges FROM:TO:COUNT of COUNT "
         "values\n"
         "evenly spaced on a logarithmic scale. Options given here win over the grid file. "
         "Under\n"
         "mpirun, rank 0 hands the points out one at a time to the ranks as they become free.\n"
         "Exit status: " + status(kExitOk) + " when every point is complete or refused; " +
         status(kExitFailure) + " when a point failed, or the\n"
         "results table or standard output cannot be written, or another sweep runs in SWEEP; " +
         status(kUsageError) + " for a\n"
         "usage error; " + status(kExitPointsInterrupted) +
         " when points were stopped from outside (run the sweep again to run them);\n" +
         status(kExitSignalBase + SIGINT) + " or " + status(kExitSignalBase + SIGTERM) +
         " when SIGINT or SIGTERM\n"
         "stopped the sweep, " + status(kExitSignalBase + SIGHUP) + " or " +
         status(kExitSignalBase + SIGQUIT) + " when SIGHUP or SIGQUIT did. See orvantis-sweep(1).";
}

namespace settings = orvantis::settings;

// The texts of the options as given, and which of them were given at all; the settings of the
// table with a grid-file key, in the order of the table.
struct GivenOptions {
  // CLI11 writes the parsed texts straight into these strings through references, so the struct
  // has to stay in place until parsing is done.
  std::string grid, gases, temperatures, densities, jobs, replicas;
  // The pointers belong to the CLI::App and start out unset; parseSweepOptions fills them in
  // before givenGrid reads their counts. replicasOption is filled in when the settings loop meets
  // "seed", so the table must keep that name with a grid-file key.
  CLI::Option *gasOption, *temperatureOption, *densityOption, *jobsOption, *replicasOption;
  // These three vectors run in parallel: index k means the same setting in each. For a flag the
  // text at k stays empty and the option's count tells whether it was given.
  std::vector<const settings::Setting*> settings;
  std::vector<std::string> settingTexts;
  std::vector<CLI::Option*> settingOptions;
};

int parseJobs(const std::string& text) {
  char* end = nullptr;
  long jobs = strtol(text.c_str(), &end, 10);
  // "8x" leaves end at the x and is refused; a number too large for long comes back as LONG_MAX
  // and fails the upper limit. An empty text needs its own test because end then points at the
  // terminator.
  if (text.empty() || *end != '\0' || jobs < 1 || jobs > kMostJobs)
    throw UsageError("the job count '" + text + "' is not a whole number from 1 to " +
                     std::to_string(kMostJobs));
  return static_cast<int>(jobs);
}

// Looks at the command line alone: a setting that came from the grid file gives false, as does a
// name that is not in the list.
bool givenAsOption(const GivenOptions& given, const std::string& name) {
  for (std::size_t k = 0; k < given.settings.size(); k++)
    if (name == given.settings[k]->name) return given.settingOptions[k]->count() > 0;
  return false;
}

// The grid of the grid file, if one is given, with the lists and the settings given as options
// in place of the file's. Throws UsageError.
SweepGrid givenGrid(const GivenOptions& given) {
  SweepGrid grid;
  // The file is read first so that the options below can replace what it set. With "temperature =
  // 120,300" in the file and -T 200, the grid holds 200 alone; the lists are not joined.
  if (!given.grid.empty()) grid = readGridFile(given.grid);
  if (given.gasOption->count() > 0) grid.gases = parseGasList(given.gases);
  if (given.temperatureOption->count() > 0)
    grid.temperatures = parseValueList(given.temperatures, "temperature");
  if (given.densityOption->count() > 0)
    grid.densities = parseValueList(given.densities, "density");
  for (std::size_t k = 0; k < given.settings.size(); k++) {
    // Without this, an option that was not given would overwrite the file's value or the default
    // with an empty text.
    if (given.settingOptions[k]->count() == 0) continue;
    // A flag given as an option is set, as its key with yes would set it.
    bool flag = given.settings[k]->check == nullptr;
    setGridSetting(*given.settings[k], flag ? settings::kFlagYes : given.settingTexts[k], grid);
  }
  bool seedGiven = givenAsOption(given, "seed");
  // This conflict is about two options on the command line. When one of the two comes from the
  // grid file, the option wins in the steps below.
  if (seedGiven && given.replicasOption->count() > 0)
    throw UsageError("--seed and --replicas given together (replicas take seeds 1 to R)");
  // Drops a replica count from the grid file, which would otherwise stay in force beside the given
  // seed.
  if (seedGiven) grid.replicas = 0;
  if (given.replicasOption->count() > 0) {
    grid.replicas = parseReplicas(given.replicas);
    // The reverse case: a seed from the grid file gives way to the seeds 1 to R.
    grid.settings.seed.reset();
  }
  return grid;
}

// Throws UsageError unless the name can start the title of a point: a title is one word of
// characters that are not control characters, as orvantis-md takes it.
void checkName(const std::string& name) {
  if (name.empty()) throw UsageError("no sweep name given (--name SWEEP)");
  // Tested before the control characters, so that a tab or newline is reported as white space and
  // not as a code.
  if (name.find_first_of(" \t\n\r\v\f") != std::string::npos)
    throw UsageError("the sweep name '" + name + "' holds white space");
  for (char c : name) {
    // The cast matters here and in the snprintf below: iscntrl is undefined for negative values,
    // and a negative char would print as a long run of f digits. An escape character is named as
    // 0x1b, so the raw byte does not reach the terminal.
    if (!iscntrl(static_cast<unsigned char>(c))) continue;
    char code[8];
    snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(c));
    throw UsageError(std::string("the sweep name holds the control character ") + code);
  }
}

// Throws UsageError when the title of a point is longer than orvantis-md takes.
void checkTitles(const std::string& name, const SweepGrid& grid) {
  // Every point is tested because the texts of gas, temperature and density differ in length. A
  // title of exactly kMaxTitle characters passes.
  for (const StatePoint& point : gridPoints(grid))
    if (pointTitle(name, point).size() > static_cast<std::size_t>(kMaxTitle))
      throw UsageError("the sweep name is too long: the title " + pointTitle(name, point) +
                       " has more than " + std::to_string(kMaxTitle) + " characters");
}

// The exit status after the help or the version was written to standard output, or not
// (then said on standard error, with errno's reason).
int outputWritten(bool written) {
  // Callers flush in the argument itself, so that errno still belongs to that write when it is
  // printed here.
  if (written) return kExitOk;
  fprintf(stderr, "orvantis-sweep: cannot write to standard output: %s\n", strerror(errno));
  return kExitFailure;
}

int usageError(const std::string& message) {
  fprintf(stderr, "orvantis-sweep: %s\n%s", message.c_str(), kUsage);
  return kUsageError;
}

}  // namespace

// Works in two stages: CLI11 stores the options as plain text in given, then the program's own
// parsers turn the texts into options. Bad syntax and bad values thus both end in usageError. When
// an error is returned, options may be partly filled.
int parseSweepOptions(int argc, char** argv, SweepOptions& options) {
  CLI::App app(description(), "orvantis-sweep");
  app.footer(footer());
  app.get_formatter()->column_width(26);
  // As with most command-line tools, an option given again overrides the earlier value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  GivenOptions given;
  auto textOption = [&app](const char* names, std::string& value, const std::string& help,
                           const char* type) {
    return app.add_option(names, value, help)->type_name(type);
  };
  textOption("-o,--name", options.name, "directory of the sweep, created when missing (required)",
             "SWEEP");
  textOption("-f,--grid", given.grid,
             "grid file: lines 'gas = LIST', 'temperature = LIST',\n'density = LIST', "
             "'steps = N', and the settings\nbelow as 'replicas = R', 'coupling_time = PS', ...",
             "FILE");
  given.gasOption =
      textOption("-g,--gas", given.gases,
                 "gas symbols, e.g. Ar,Ne (" + settings::gasSymbols() + ")", "LIST");
  given.temperatureOption =
      textOption("-T,--temperature", given.temperatures,
                 "temperatures in K, e.g. 120,300 or a range FROM:TO:COUNT", "LIST");
  given.densityOption =
      textOption("-d,--density", given.densities,
                 "densities in mol/m^3, e.g. 40,1000,35000 or 40:35000:20", "LIST");
  given.jobsOption = textOption("-j,--jobs", given.jobs,
                                "points at once on one machine (default: measured best)", "K");
  // Keeps pointers to the table's entries, so settingsTable has to return a lasting table and not
  // a temporary copy.
  for (const settings::Setting& setting : settings::settingsTable())
    if (setting.gridKey != nullptr) given.settings.push_back(&setting);
  // Sized before the loop takes references to the elements; growing the vector later would move
  // the strings away from the options bound to them.
  given.settingTexts.resize(given.settings.size());
  for (std::size_t k = 0; k < given.settings.size(); k++) {
    const settings::Setting& setting = *given.settings[k];
    // A short name "-n" with the name "steps" gives "-n,--steps"; an empty short name gives the
    // long form alone. The short name may be empty but not null.
    std::string names = std::string(setting.shortName) + (*setting.shortName ? "," : "") +
                        "--" + setting.name;
    given.settingOptions.push_back(
        setting.check == nullptr
            ? app.add_flag(names, setting.sweepHelp)
            : textOption(names.c_str(), given.settingTexts[k], setting.sweepHelp,
                         setting.typeName));
    // Added here so that the help lists --replicas right after --seed.
    if (std::string(setting.name) == "seed")
      given.replicasOption =
          textOption("--replicas", given.replicas, "R runs of every point, seeds 1 to R", "R");
  }
  app.add_flag("--restart", options.restart,
               "run with these settings whatever the sweep remembers;\npoints that do not "
               "match them run again");
  bool version = false;
  app.set_help_flag("-h,--help", "usage on standard output");
  app.add_flag("-V,--version", version, "version");

  try {
    // CLI11 reports a request for help as an exception. CallForHelp derives from ParseError, so it
    // has to be caught first or help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    // Output is buffered, so a full disk or closed pipe may show up no earlier than this flush.
    return outputWritten(static_cast<bool>(std::cout.flush()));
  } catch (const CLI::ParseError& error) {
    return usageError(error.what());
  }
  // Answered before the values are checked, so --version works without a sweep name.
  if (version) {
    printf("orvantis-sweep %s\n", ORVANTIS_VERSION);
    // ferror also catches a write that failed before the flush.
    return outputWritten(fflush(stdout) == 0 && ferror(stdout) == 0);
  }
  try {
    if (given.jobsOption->count() > 0) options.jobs = parseJobs(given.jobs);
    // The order counts from here: checkTitles builds its titles from a name and a grid that have
    // already passed their checks, and the remembered settings are looked up last, under a valid
    // name.
    options.grid = givenGrid(given);
    checkName(options.name);
    checkGrid(options.grid);
    checkTitles(options.name, options.grid);
    if (!options.restart) checkRememberedSettings(options.name, options.grid);
  } catch (const UsageError& error) {
    return usageError(error.what());
  }
  // Negative, so it cannot be mistaken for an exit status.
  return -1;
}

}  // namespace orvantis::sweep
