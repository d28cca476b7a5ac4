// Run driver: the command-line options, parsed with CLI11.
#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "decimal_number.h"
#include "facts.h"
#include "pair_engine.h"
#include "program_version.h"
#include "run_files.h"

namespace {

const char* const kUsage =
    "usage: orvantis-md [-t TITLE] [-g GAS] [-T K] [-d RHO] [-n N] [--frames K] [--threads N]\n"
    "Try 'orvantis-md --help' for more information.\n";

const char* const kDescription =
    "Simulates a noble gas of 2160 Lennard-Jones atoms in a box with reflecting walls.\n"
    "With --boundary periodic the box is periodic instead, of the same volume.\n"
    "It asks for a title, the gas, the temperature and the density; an answer given by option\n"
    "is shown after its question as if it had been typed, and only the others are asked. A\n"
    "number given by option is decimal: digits with an optional sign, point and exponent, such\n"
    "as 300, 0.5 or 3.5e4.";

const char* const kFooter =
    "Exit status: 0 for a complete run and for a refused typed answer; 1 when a file or\n"
    "standard output cannot be written; 2 for a usage error and for a refused answer given by\n"
    "option; 130, 143, 129 or 131 when SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run, each\n"
    "at a step boundary with whole files. See orvantis-md(1).";

// An answer is one word, as the dialogue reads it: not empty and without white space.
std::string oneWord(const std::string& value) {
  if (value.empty()) return "the answer is empty";
  for (unsigned char c : value)
    if (isspace(c)) return "the answer '" + value + "' is not one word";
  return "";
}

// A whole number in decimal digits from lowest to highest; by default INT_MAX - 1, so that a
// count of steps plus one still fits an int.
CLI::Validator wholeNumber(long lowest, long highest = INT_MAX - 1) {
  return CLI::Validator(
      [lowest, highest](std::string& value) -> std::string {
        bool digits = !value.empty() && value.size() <= 10;
        for (unsigned char c : value) digits = digits && isdigit(c);
        long number = digits ? strtol(value.c_str(), nullptr, 10) : -1;
        if (number >= lowest && number <= highest) return "";
        return "'" + value + "' is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
      },
      "");
}

// The value as a finite number, when it is a decimal number and nothing else; NaN otherwise.
double finiteNumber(const std::string& value) {
  if (!isDecimalNumber(value)) return NAN;
  double number = strtod(value.c_str(), nullptr);
  return std::isfinite(number) ? number : NAN;
}

// A finite number above 0 and, when below1, below 1; what describes the range names it.
CLI::Validator positiveNumber(bool below1, const std::string& range) {
  return CLI::Validator(
      [below1, range](std::string& value) -> std::string {
        double number = finiteNumber(value);
        if (number > 0 && (!below1 || number < 1)) return "";
        return "'" + value + "' is not a number " + range;
      },
      "");
}

// One of the names of boundaryName.
std::string boxName(const std::string& value) {
  if (boundaryNamed(value)) return "";
  return "'" + value + "' is neither walls nor periodic";
}

// A number as %g writes it.
std::string shortText(double x) {
  char text[32];
  snprintf(text, sizeof text, "%g", x);
  return text;
}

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

// A run that continues takes its answers and options from its checkpoint: none of them may be
// given beside --continue. Returns kUsageError when one is, after the message; otherwise -1.
int continuationUsage(const CLI::App& app, const RunOptions& options) {
  if (options.continueTitle.empty()) return -1;
  for (const char* given : {"--title", "--gas", "--temperature", "--density", "--steps",
                            "--frames", "--equilibrate", "--coupling-time", "--seed",
                            "--until-error", "--json", "--boundary"}) {
    if (app.count(given) == 0) continue;
    fprintf(stderr, "orvantis-md: %s cannot be given with --continue, which takes the run's "
                    "answers and options from its checkpoint\n%s",
            given, kUsage);
    return kUsageError;
  }
  return -1;
}

}  // namespace

const char* programVersion() { return ORVANTIS_VERSION; }

int parseOptions(int argc, char** argv, RunOptions& options) {
  CLI::App app(kDescription, "orvantis-md");
  app.footer(kFooter);
  app.get_formatter()->column_width(26);
  // As with most command-line tools, an option given again overrides the earlier value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-t,--title", options.title, "answer to the title question")
      ->type_name("TITLE")
      ->check(oneWord);
  app.add_option("-g,--gas", options.gas,
                 "answer to the gas question: He, Ne, Ar, Kr or Xe; any other word: argon")
      ->type_name("GAS")
      ->check(oneWord);
  app.add_option("-T,--temperature", options.temperature,
                 "answer to the temperature question, in kelvin")
      ->type_name("K")
      ->check(oneWord);
  app.add_option("-d,--density", options.density,
                 "answer to the density question, in mol/m^3")
      ->type_name("RHO")
      ->check(oneWord);
  std::string steps, frames, threads;
  app.add_option("-n,--steps", steps,
                 "number of time steps (default: 200, or 50000 for helium)")
      ->type_name("N")
      ->check(wholeNumber(1));
  app.add_option("--frames", frames, "also write TITLE_frames.xyz (extended XYZ) every K steps")
      ->type_name("K")
      ->check(wholeNumber(1));
  app.add_option("--threads", threads,
                 "at most N threads (default: every CPU the process may use)")
      ->type_name("N")
      ->check(wholeNumber(1));
  std::string boundary;
  app.add_option("--boundary", boundary,
                 "the box: walls (default) or periodic (the bulk gas, virial pressure)")
      ->type_name("BOX")
      ->check(boxName);
  std::string equilibrate, couplingTime, seed, untilError;
  app.add_option("--equilibrate", equilibrate,
                 "first M steps under a thermostat, written to TITLE_equilibration.txt")
      ->type_name("M")
      ->check(wholeNumber(1));
  app.add_option("--coupling-time", couplingTime,
                 "the thermostat's coupling time in ps (default: " +
                     shortText(kDefaultCouplingTime) + ")")
      ->type_name("PS")
      ->check(positiveNumber(false, "greater than 0"));
  app.add_option("--seed", seed, "seed of the velocities and the thermostat (default: 1)")
      ->type_name("S")
      ->check(wholeNumber(1, INT_MAX));
  app.add_option("--until-error", untilError,
                 "measure until Z's relative error is at most E, --steps at most")
      ->type_name("E")
      ->check(positiveNumber(true, "between 0 and 1"));
  bool json = false;
  app.add_flag("--json", json, "write TITLE_summary.json (so do the four options above)");
  app.add_option("--continue", options.continueTitle,
                 "finish the stopped run TITLE from TITLE_checkpoint")
      ->type_name("TITLE")
      ->check(oneWord);
  bool version = false, facts = false;
  app.set_help_flag("-h,--help", "usage on standard output");
  app.add_flag("-V,--version", version, "version and the vector form this CPU runs");
  app.add_flag("--facts", facts,
               "the gas table, file names and headers, as tab-separated lines for scripts");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();  // into the buffer of stdout, with which cout is synchronised
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    fprintf(stderr, "orvantis-md: %s\n%s", error.what(), kUsage);
    return kUsageError;
  }
  if (int status = continuationUsage(app, options); status >= 0) return status;
  if (!couplingTime.empty() && equilibrate.empty()) {
    fprintf(stderr, "orvantis-md: --coupling-time requires --equilibrate\n%s", kUsage);
    return kUsageError;
  }
  if (facts || version) {
    if (facts)
      writeFacts(stdout);
    else
      printVersion();
    return kExitOk;
  }
  options.steps = steps.empty() ? 0 : atoi(steps.c_str());
  options.frames = frames.empty() ? 0 : atoi(frames.c_str());
  options.threads = threads.empty() ? 0 : atoi(threads.c_str());
  options.equilibrate = equilibrate.empty() ? 0 : atoi(equilibrate.c_str());
  if (!couplingTime.empty()) options.couplingTime = finiteNumber(couplingTime);
  options.seedGiven = !seed.empty();
  if (options.seedGiven) options.seed = static_cast<unsigned>(strtoul(seed.c_str(), nullptr, 10));
  options.untilError = untilError.empty() ? 0 : finiteNumber(untilError);
  options.json = json;
  if (!boundary.empty()) options.boundary = *boundaryNamed(boundary);
  return -1;
}

bool wantsSummary(const RunOptions& options) {
  return options.equilibrate > 0 || options.seedGiven || options.untilError > 0 || options.json;
}
