// Run driver: the command-line options, parsed with CLI11 from the settings table.
#include "options.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "facts.h"
#include "gas.h"
#include "pair_engine.h"
#include "program_version.h"
#include "run_files.h"
#include "run_settings.h"

using orvantis::engine::Kernels;
using orvantis::engine::selectedKernels;
using orvantis::files::kAveragesSuffix;
using orvantis::files::kCheckpointSuffix;
using orvantis::files::kEquilibrationSuffix;
using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kExitSignalBase;
using orvantis::files::kFramesSuffix;
using orvantis::files::kProfileSuffix;
using orvantis::files::kRdfSuffix;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kSummarySuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::kUsageError;
using orvantis::files::writeFacts;

namespace orvantis::run {

namespace {

namespace settings = orvantis::settings;

// Printed straight after the message of a usage error, so it ends with its own newline.
const char* const kUsage =
    "usage: orvantis-md [-t TITLE] [-g GAS] [-T K] [-d RHO] [-n N] [--frames K] [--threads N]\n"
    "Try 'orvantis-md --help' for more information.\n";

// The file names are put together from the same suffix constants the rest of the program uses, so
// a changed suffix shows in the help by itself. The line breaks are set by hand: a longer suffix
// may call for moving them.
std::string description() {
  auto file = [](const char* suffix) { return std::string("TITLE") + suffix; };
  return "Simulates a noble gas of " + std::to_string(kParticles) +
         " Lennard-Jones atoms in a box with reflecting walls.\n"
         "With --boundary periodic the box is periodic instead, of the same volume.\n"
         "It asks for a title, the gas, the temperature and the density; an answer given by "
         "option\n"
         "is shown after its question as if it had been typed, and only the others are asked. A\n"
         "number given by option is decimal: digits with an optional sign, point and exponent, "
         "such\n"
         "as 300, 0.5 or 3.5e4. A run writes " + file(kTrajectorySuffix) + ", " +
         file(kStepLogSuffix) + " and\n" + file(kAveragesSuffix) + "; with --frames also " +
         file(kFramesSuffix) + ", with --equilibrate\n" + file(kEquilibrationSuffix) +
         ", with a summary " + file(kSummarySuffix) + ", with --rdf " + file(kRdfSuffix) +
         ",\nwith --profile " + file(kProfileSuffix) + "; while it runs it keeps " +
         file(kCheckpointSuffix) + ".";
}

// The numbers come from the exit status constants and the platform's signal numbers, the same sum
// of kExitSignalBase and the signal that stoppedBySignal returns, so the help agrees with what a
// stopped run gives.
std::string footer() {
  auto status = [](int number) { return std::to_string(number); };
  auto signal = [&status](int sig) { return status(kExitSignalBase + sig); };
  return "Exit status: " + status(kExitOk) +
         " for a complete run and for a refused typed answer; " + status(kExitFailure) +
         " when a file or\n"
         "standard output cannot be written; " + status(kUsageError) +
         " for a usage error and for a refused answer given by\n"
         "option; " + signal(SIGINT) + ", " + signal(SIGTERM) + ", " + signal(SIGHUP) + " or " +
         signal(SIGQUIT) + " when SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run, each\n"
         "at a step boundary with whole files. See orvantis-md(1).";
}

// The switch has no default, so that a compiler that warns about unhandled enumerators points here
// when a new kind of kernels is added.
const char* kernelsName(Kernels kernels) {
  switch (kernels) {
    case Kernels::Avx512: return "AVX-512 vectors of 8 doubles";
    case Kernels::Avx2: return "AVX2 and FMA vectors of 4 doubles";
    case Kernels::Portable: return "portable loops without vector instructions";
    case Kernels::Reference: return "the plain single-threaded reference loops";
  }
  return "unknown";
}

void printVersion() {
  printf("orvantis-md %s\npair loops: %s\n", programVersion(), kernelsName(selectedKernels()));
}

// A run that continues takes its answers and options from its checkpoint: none of the settings
// that the table keeps from standing beside --continue may be given. Returns kUsageError when
// one is, after the message; otherwise -1.
int continuationUsage(const CLI::App& app, const RunOptions& options) {
  if (options.continueTitle.empty()) return -1;
  for (const settings::Setting& setting : settings::settingsTable()) {
    // CLI11 finds an option by any of its names, so counting the long one also catches the short
    // form: -t 'x' counts as --title.
    std::string given = std::string("--") + setting.name;
    if (setting.besideContinue || app.count(given) == 0) continue;
    fprintf(stderr, "orvantis-md: %s cannot be given with --continue, which takes the run's "
                    "answers and options from its checkpoint\n%s",
            given.c_str(), kUsage);
    return kUsageError;
  }
  return -1;
}

// The option of a setting; its value is checked once the options are parsed, after the check
// beside --continue.
CLI::Option* addSetting(CLI::App& app, const settings::Setting& setting, std::string& text) {
  // A short name "-t" with the name "title" gives "-t,--title"; an empty short name leaves the
  // long one alone, without a comma that would make an empty name.
  std::string names = std::string(setting.shortName) + (*setting.shortName ? "," : "") + "--" +
                      setting.name;
  // A setting without a check is a plain flag: it takes no value, its text stays empty, and only
  // its count tells that it was given.
  if (setting.check == nullptr) return app.add_flag(names, setting.help);
  return app.add_option(names, text, setting.help)->type_name(setting.typeName);
}

// Sets each setting given from its text, as its check accepts it. Returns kUsageError after
// the message naming the first that it refuses; otherwise -1.
int storeSettings(const std::vector<CLI::Option*>& given, const std::vector<std::string>& texts,
                  settings::RunSettings& run) {
  // given, texts and the table share one index, so entry k of each belongs to the same setting.
  // Settings are stored in table order, not in the order of the command line, and the first
  // refusal ends the loop with the earlier ones already stored in run.
  const std::vector<settings::Setting>& table = settings::settingsTable();
  for (std::size_t k = 0; k < table.size(); k++) {
    // The count decides, not the text: a flag has an empty text even when given, and an option can
    // be given an empty value, which its check must still see.
    if (given[k]->count() == 0) continue;
    std::string why = settings::applySetting(table[k], texts[k], run);
    if (why.empty()) continue;
    fprintf(stderr, "orvantis-md: --%s: %s\n%s", table[k].name, why.c_str(), kUsage);
    return kUsageError;
  }
  return -1;
}

}  // namespace

const char* programVersion() { return ORVANTIS_VERSION; }

// Returns -1 when a run is to go on, with options filled in, otherwise the exit status the program
// ends with. The order is parsing, conflicts with --continue, the value of each setting, the rules
// between settings, and last the facts or the version.
int parseOptions(int argc, char** argv, RunOptions& options) {
  CLI::App app(description(), "orvantis-md");
  app.footer(footer());
  app.get_formatter()->column_width(26);
  // As with most command-line tools, an option given again overrides the earlier value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  const std::vector<settings::Setting>& table = settings::settingsTable();
  // Sized once and not changed before parsing ends: CLI11 keeps a reference to each text and
  // writes the value through it, so a vector that grew would leave those references dangling.
  std::vector<std::string> texts(table.size());
  std::vector<CLI::Option*> given(table.size());
  // The options are added after the default policy is set, because CLI11 applies the defaults to
  // an option at the moment it is added.
  for (std::size_t k = 0; k < table.size(); k++)
    given[k] = addSetting(app, table[k], texts[k]);
  // The title is held to the check of the title setting, whose empty answer means accepted. Unlike
  // the settings' values it is checked during parsing, so a refused title arrives below as a
  // ParseError. The table must keep a setting named "title" that has a check.
  app.add_option("--continue", options.continueTitle,
                 "finish the stopped run TITLE from TITLE" + std::string(kCheckpointSuffix))
      ->type_name("TITLE")
      ->check(CLI::Validator(
          [](std::string& value) { return settings::settingNamed("title")->check(value); }, ""));
  bool version = false, facts = false;
  app.set_help_flag("-h,--help", "usage on standard output");
  app.add_flag("-V,--version", version, "version and the vector form this CPU runs");
  app.add_flag("--facts", facts,
               "the gas table, file names, headers, settings and\nconstants, as tab-separated "
               "lines for scripts");

  // In CLI11 CallForHelp is itself a kind of ParseError, so its handler has to stand first; the
  // other way round --help would end as a usage error. Help is answered before the values of the
  // settings are checked.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();  // into the buffer of stdout, with which cout is synchronised
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    fprintf(stderr, "orvantis-md: %s\n%s", error.what(), kUsage);
    return kUsageError;
  }
  // Both calls give -1 when there is nothing to refuse, and that must not end the program, hence
  // the test for 0 or more.
  if (int status = continuationUsage(app, options); status >= 0) return status;
  if (int status = storeSettings(given, texts, options.settings); status >= 0) return status;
  // This rule and the next weigh settings against each other, so they wait until all are stored;
  // the order of the options on the command line then makes no difference.
  if (std::string why = settings::structureRule(options.settings); !why.empty()) {
    fprintf(stderr, "orvantis-md: %s\n%s", why.c_str(), kUsage);
    return kUsageError;
  }
  if (!settings::couplingTimeHasEquilibration(options.settings)) {
    fprintf(stderr, "orvantis-md: --coupling-time requires --equilibrate\n%s", kUsage);
    return kUsageError;
  }
  // Reached only when the settings hold, so --version beside a refused value is a usage error and
  // prints no version. With both flags given, only the facts are written.
  if (facts || version) {
    if (facts)
      writeFacts(stdout);
    else
      printVersion();
    // Nothing is flushed here: runProgram flushes standard output for any status of 0 or more and
    // turns a failure into kExitFailure.
    return kExitOk;
  }
  return -1;
}

}  // namespace orvantis::run
