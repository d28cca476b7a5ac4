// The run's settings and their table.
#include "run_settings.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "decimal_number.h"
#include "gas.h"

namespace orvantis::settings {

namespace {

// An answer is one word, as the dialogue reads it: not empty and without white space.
std::string oneWord(const std::string& value) {
  // The loop below accepts an empty string because it has no characters to test, so emptiness
  // needs its own check. As in the other checks here, the returned text is the reason for refusal
  // and "" means accepted.
  if (value.empty()) return "the answer is empty";
  // The characters are taken as unsigned char because isspace is undefined for a negative char,
  // which a byte beyond ASCII can be.
  for (unsigned char c : value)
    if (isspace(c)) return "the answer '" + value + "' is not one word";
  return "";
}

// gasFor answers an unknown word with the argon row, so a word names a gas only if the row found
// carries that same symbol.
bool isGasSymbol(const std::string& symbol) { return symbol == gasFor(symbol.c_str()).symbol; }

// A gas given by option names a row of the gas table; a typed answer keeps the dialogue's rule
// that any other word selects argon.
std::string gasSymbol(const std::string& value) {
  // A word that is empty or has white space keeps oneWord's reason; a known gas returns the same
  // variable, which is then "".
  std::string why = oneWord(value);
  if (!why.empty() || isGasSymbol(value)) return why;
  return "'" + value + "' is not one of the gases " + gasSymbols();
}

// A whole number in decimal digits from lowest to highest.
std::string wholeNumber(const std::string& value, long lowest, long highest) {
  // Ten characters is the length of INT_MAX, 2147483647, the highest bound asked for here. Longer
  // text is refused even when only leading zeros make it long, and a sign is refused because it is
  // not a digit.
  bool digits = !value.empty() && value.size() <= 10;
  for (unsigned char c : value) digits = digits && isdigit(c);
  // The -1 for malformed text lies below the lowest bound of 1 that the callers pass, so the range
  // test refuses it with the same message.
  long number = digits ? strtol(value.c_str(), nullptr, 10) : -1;
  if (number >= lowest && number <= highest) return "";
  return "'" + value + "' is not a whole number from " + std::to_string(lowest) + " to " +
         std::to_string(highest);
}

// A count of steps, or of steps between two frames: at most INT_MAX - 1, so that a count plus
// one still fits an int.
std::string stepCount(const std::string& value) { return wholeNumber(value, 1, INT_MAX - 1); }

// A seed of 0 is refused, and the upper bound also fits the unsigned in which the seed is stored.
std::string seedNumber(const std::string& value) { return wholeNumber(value, 1, INT_MAX); }

// The steps of --equilibrate: auto, or a step count.
std::string equilibrationSteps(const std::string& value) {
  // Only stepCount's verdict is used; its message would not mention auto, so this check writes its
  // own.
  if (value == "auto" || stepCount(value).empty()) return "";
  return "'" + value + "' is neither auto nor a whole number from 1 to " +
         std::to_string(INT_MAX - 1);
}

// The value as a finite number, when it is a decimal number and nothing else; NaN otherwise.
double finiteNumber(const std::string& value) {
  // The syntax is checked first because strtod alone would also take hexadecimal, inf and nan, and
  // would stop silently at trailing text. NaN serves as the refusal: each comparison with it is
  // false, so the range tests of the callers fail without a separate case.
  if (!isDecimalNumber(value)) return NAN;
  double number = strtod(value.c_str(), nullptr);
  // Text can be well formed and still overflow: 1e999 becomes infinity in strtod and is turned
  // into NaN here.
  return std::isfinite(number) ? number : NAN;
}

std::string positiveNumber(const std::string& value) {
  // The test asks for what is accepted, not for what is refused, so NaN falls through to the
  // message. So does a number too small for a double, such as 1e-999, which strtod makes 0.
  if (finiteNumber(value) > 0) return "";
  return "'" + value + "' is not a number greater than 0";
}

std::string fraction(const std::string& value) {
  // Both ends are excluded: 0 and 1 are refused, 0.01 is accepted.
  double number = finiteNumber(value);
  if (number > 0 && number < 1) return "";
  return "'" + value + "' is not a number between 0 and 1";
}

std::string boxName(const std::string& value) {
  // The test is whether the optional holds a value, not which one, so Walls passes whatever number
  // the enum gives it.
  if (boundaryNamed(value)) return "";
  return "'" + value + "' is neither " + std::string(boundaryName(Boundary::Walls)) + " nor " +
         boundaryName(Boundary::Periodic);
}

// An empty string marks a text setting that was not given; oneWord refuses empty answers, so a
// given one cannot be mistaken for it.
std::optional<std::string> givenText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}
// Zero marks a count that was not given, which is unambiguous because the checks accept counts
// from 1 only.
std::optional<std::string> givenCount(int count) {
  if (count <= 0) return std::nullopt;
  return std::to_string(count);
}
// The text comes from exactText, so a number passed on as an argument is read back as the same
// double.
std::optional<std::string> givenNumber(const std::optional<double>& number) {
  if (!number) return std::nullopt;
  return exactText(*number);
}

// atoi reports no errors and is undefined beyond the range of int, so the text must have passed
// stepCount first.
int countOf(const std::string& text) { return atoi(text.c_str()); }

// The default step counts of the gas table, most gases' first: "200, or 50000 for He".
std::string defaultStepsText() {
  // An empty name selects gasFor's fallback row, whose step count opens the text; the loop adds
  // only the gases that differ from it, in table order, each with its own count.
  const int most = defaultSteps(gasFor("").symbol);
  std::string others;
  for (const Gas& gas : kGases)
    if (defaultSteps(gas.symbol) != most)
      others += ", or " + std::to_string(defaultSteps(gas.symbol)) + " for " + gas.symbol;
  return std::to_string(most) + others;
}

// The gas table's time steps in fs for the help, as defaultStepsText gives the step counts.
std::string defaultStepText() {
  auto fs = [](const Gas& gas) {
    char text[32];
    snprintf(text, sizeof text, "%g", timeStepSeconds(gas.symbol) * kFemtosecondsPerSecond);
    return std::string(text);
  };
  // The steps are compared as printed text, not as doubles, so a difference that %g rounds away
  // does not list a gas with the same number twice.
  const std::string most = fs(gasFor(""));
  std::string others;
  for (const Gas& gas : kGases)
    if (fs(gas) != most) others += ", or " + fs(gas) + " for " + gas.symbol;
  return most + others;
}

// A number as %g writes it.
std::string shortText(double x) {
  // With its six significant digits %g needs at most 13 characters, as in -1.23457e-308, so the
  // buffer cannot cut the text.
  char text[32];
  snprintf(text, sizeof text, "%g", x);
  return text;
}

// Each row ends with its check, store and shown functions, which must agree: store relies on text
// that check accepted, and shown must return text that check accepts and store turns back into the
// same setting. A null check marks a flag without a value, and a null grid key keeps the row out
// of settingOfGridKey. The fields are positional, and the row order is also the order of
// settingArguments.
std::vector<Setting> table() {
  return {
    {"title", "-t", "TITLE", "title", "answer to the title question", nullptr, "", "title",
     false, oneWord, [](const std::string& t, RunSettings& s) { s.title = t; },
     [](const RunSettings& s) { return givenText(s.title); }},
    {"gas", "-g", "GAS", "gas", "answer to the gas question: " + gasSymbols(), nullptr,
     "", "gas", false, gasSymbol, [](const std::string& t, RunSettings& s) { s.gas = t; },
     [](const RunSettings& s) { return givenText(s.gas); }},
    {"temperature", "-T", "K", "temperature", "answer to the temperature question, in kelvin",
     nullptr, "", "temperature_asked_K", false, oneWord,
     [](const std::string& t, RunSettings& s) { s.temperature = t; },
     [](const RunSettings& s) { return givenText(s.temperature); }},
    {"density", "-d", "RHO", "density", "answer to the density question, in mol/m^3", nullptr,
     "", "density_mol_per_m3", false, oneWord,
     [](const std::string& t, RunSettings& s) { s.density = t; },
     [](const RunSettings& s) { return givenText(s.density); }},
    {"steps", "-n", "N", "step count",
     "number of time steps (default: " + defaultStepsText() + ")", "steps",
     "time steps of every point (default: orvantis-md's own)", "measured_steps", false,
     stepCount, [](const std::string& t, RunSettings& s) { s.steps = countOf(t); },
     [](const RunSettings& s) { return givenCount(s.steps); }},
    {"frames", "", "K", "frame stride", "also write the frames file (extended XYZ) every K steps",
     nullptr, "", nullptr, false, stepCount,
     [](const std::string& t, RunSettings& s) { s.frames = countOf(t); },
     [](const RunSettings& s) { return givenCount(s.frames); }},
    {"equilibrate", "", "M|auto", "equilibration step count",
     "first M steps under a thermostat, written to the\nequilibration file; auto: until "
     "stationary, at most " + std::to_string(kAutoEquilibrationCap),
     "equilibrate", "thermostatted steps before each measured run (auto: until stationary)",
     "equilibration_steps", false, equilibrationSteps,
     [](const std::string& t, RunSettings& s) {
       // With auto the cap is stored as the step count, so tests for equilibrate > 0 hold for it
       // too. A plain count stored later clears the auto flag again.
       s.equilibrateAuto = t == "auto";
       s.equilibrate = s.equilibrateAuto ? kAutoEquilibrationCap : countOf(t);
     },
     [](const RunSettings& s) {
       // The auto flag is asked first; otherwise the stored cap would be shown as if that fixed
       // count had been given.
       return s.equilibrateAuto ? std::optional<std::string>("auto") : givenCount(s.equilibrate);
     }},
    {"coupling-time", "", "PS", "coupling time",
     "the thermostat's coupling time in ps (default: " + shortText(kDefaultCouplingTime) + ")",
     "coupling_time",
     "the thermostat's coupling time in ps", "thermostat_coupling_time_s", false, positiveNumber,
     [](const std::string& t, RunSettings& s) { s.couplingTime = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.couplingTime); }},
    {"seed", "", "S", "seed", "seed of the velocities and the thermostat (default: 1)", "seed",
     "seed of every point's run", "seed", false, seedNumber,
     [](const std::string& t, RunSettings& s) {
       s.seed = static_cast<unsigned>(strtoul(t.c_str(), nullptr, 10));
     },
     [](const RunSettings& s) {
       // A given seed is shown even when it equals the default of 1, because giving one also asks
       // for the summary file.
       return s.seed ? std::optional<std::string>(std::to_string(*s.seed)) : std::nullopt;
     }},
    {"until-error", "", "E", "relative error",
     "measure until Z's relative error is at most E, --steps at most", "until_error",
     "measure each point until Z's relative error is E,\nup to its steps",
     "until_relative_error", false, fraction,
     [](const std::string& t, RunSettings& s) { s.untilError = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.untilError); }},
    {"time-step", "", "FS", "time step", "the time step in fs (default: " + defaultStepText() + ")",
     nullptr, "", "time_step_s", false, positiveNumber,
     [](const std::string& t, RunSettings& s) { s.timeStep = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.timeStep); }},
    {"boundary", "", "BOX", "boundary",
     "the box: walls (default) or periodic (the bulk gas, virial pressure)", "boundary",
     "the box of every point: reflecting walls\n(default) or the periodic box", "boundary",
     false, boxName,
     [](const std::string& t, RunSettings& s) { s.boundary = *boundaryNamed(t); },
     [](const RunSettings& s) {
       // Walls is the default and is shown as not given, so a run with --boundary walls has the
       // same arguments as one without the option. Both returns spell out the type because a
       // lambda needs one return type.
       if (s.boundary == Boundary::Walls) return std::optional<std::string>();
       return std::optional<std::string>(boundaryName(s.boundary));
     }},
    {"json", "", "", "",
     "write the summary file (so do --equilibrate, --seed,\n--until-error and --time-step)",
     nullptr, "", nullptr, false, nullptr,
     [](const std::string& t, RunSettings& s) { s.json = t != kFlagNo; },
     [](const RunSettings& s) { return s.json ? std::optional<std::string>("") : std::nullopt; }},
    {"rdf", "", "", "rdf setting", "also write the g(r) file of the measured run", "rdf",
     "every point also writes its g(r) file", "rdf", false, nullptr,
     [](const std::string& t, RunSettings& s) { s.rdf = t != kFlagNo; },
     [](const RunSettings& s) { return s.rdf ? std::optional<std::string>("") : std::nullopt; }},
    {"rdf-bin", "", "W", "bin width of g(r)",
     "bin width of g(r) in sigma (default: " + shortText(kDefaultRdfBin) + ")", nullptr, "",
     nullptr, false, positiveNumber,
     [](const std::string& t, RunSettings& s) { s.rdfBin = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.rdfBin); }},
    {"rdf-range", "", "R", "range of g(r)",
     "g(r) up to R sigma (default: " + shortText(kDefaultRdfRange) +
         ", or half the box edge if less; at most\nhalf the edge, or the edge with walls)",
     nullptr, "", nullptr, false, positiveNumber,
     [](const std::string& t, RunSettings& s) { s.rdfRange = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.rdfRange); }},
    {"profile", "", "", "", "also write the file of the density next to the walls",
     nullptr, "", "profile", false, nullptr,
     [](const std::string& t, RunSettings& s) { s.profile = t != kFlagNo; },
     [](const RunSettings& s) {
       // For a flag only the presence of the optional counts; its empty text is not passed on,
       // since settingArguments writes the name alone and gridText puts kFlagYes in its place.
       return s.profile ? std::optional<std::string>("") : std::nullopt;
     }},
    {"profile-bin", "", "W", "bin width of the profile",
     "bin width of the profile in sigma (default: about " + shortText(kDefaultProfileBin) + ")",
     nullptr, "", nullptr, false, positiveNumber,
     [](const std::string& t, RunSettings& s) { s.profileBin = strtod(t.c_str(), nullptr); },
     [](const RunSettings& s) { return givenNumber(s.profileBin); }},
    {"sample-every", "", "K", "sample stride",
     "sample g(r) and the profile every K measured steps\n(default: " +
         std::to_string(kDefaultSampleEvery) + ")",
     nullptr, "", nullptr, false, stepCount,
     [](const std::string& t, RunSettings& s) { s.sampleEvery = countOf(t); },
     [](const RunSettings& s) { return givenCount(s.sampleEvery); }},
    {"threads", "", "N", "thread count",
     "at most N threads (default: every CPU the process may use)", nullptr, "", nullptr,
     true, stepCount, [](const std::string& t, RunSettings& s) { s.threads = countOf(t); },
     [](const RunSettings& s) { return givenCount(s.threads); }},
  };
}

}  // namespace

bool wantsSummary(const RunSettings& settings) {
  // The seed and the time step count when they are given at all, even at their default values.
  // Automatic equilibration counts through the cap stored as its step count.
  return settings.equilibrate > 0 || settings.seed.has_value() ||
         settings.untilError.has_value() || settings.timeStep.has_value() || settings.json;
}

double couplingTimeOf(const RunSettings& settings) {
  return settings.couplingTime.value_or(kDefaultCouplingTime);
}

// The setting is in picoseconds: a coupling time of 0.5 gives 5e-13 s.
double couplingTimeSeconds(const RunSettings& settings) { return couplingTimeOf(settings) * 1e-12; }

// Without --seed the seed is fixed at 1, not drawn anew, so runs that give none share the same
// seed.
unsigned seedOf(const RunSettings& settings) { return settings.seed.value_or(1); }

bool couplingTimeHasEquilibration(const RunSettings& settings) {
  // True means the rule is kept, which includes the case of no coupling time given; only a
  // coupling time without equilibration steps breaks it.
  return !settings.couplingTime || settings.equilibrate > 0;
}

double rdfBinOf(const RunSettings& settings) { return settings.rdfBin.value_or(kDefaultRdfBin); }

double profileBinOf(const RunSettings& settings) {
  return settings.profileBin.value_or(kDefaultProfileBin);
}

int sampleEveryOf(const RunSettings& settings) {
  // Unlike the optional settings, this one is a plain int in which 0 stands for not given.
  return settings.sampleEvery > 0 ? settings.sampleEvery : kDefaultSampleEvery;
}

// These rules tie settings to each other, which the check of a single setting cannot see. They
// apply to the finished set, since --rdf-bin may come before --rdf on the command line. The first
// broken rule is returned, or "" when all hold.
std::string structureRule(const RunSettings& settings) {
  if (!settings.rdf && settings.rdfBin) return "--rdf-bin requires --rdf";
  if (!settings.rdf && settings.rdfRange) return "--rdf-range requires --rdf";
  if (!settings.profile && settings.profileBin) return "--profile-bin requires --profile";
  // The stride serves both g(r) and the profile, so either one is enough to justify it.
  if (!settings.rdf && !settings.profile && settings.sampleEvery > 0)
    return "--sample-every requires --rdf or --profile";
  if (settings.profile && settings.boundary == Boundary::Periodic)
    return "--profile requires the walls: the periodic box has none";
  return "";
}

const std::vector<Setting>& settingsTable() {
  // The table is built once, at the first call, and does not change afterwards, so the pointers to
  // its rows that the lookups below return stay valid.
  static const std::vector<Setting> all = table();
  return all;
}

const Setting* settingNamed(const std::string& name) {
  for (const Setting& setting : settingsTable())
    if (name == setting.name) return &setting;
  return nullptr;
}

const Setting* settingOfGridKey(const std::string& key) {
  for (const Setting& setting : settingsTable())
    if (setting.gridKey != nullptr && key == setting.gridKey) return &setting;
  return nullptr;
}

// The name must be that of a table row, since the lookup result is used without a test. The key
// itself may be null, as it is for frames and json.
const char* summaryKey(const char* name) { return settingNamed(name)->summaryKey; }

std::string applySetting(const Setting& setting, const std::string& text, RunSettings& settings) {
  // The check runs before the store, so refused text leaves the settings as they were. A flag has
  // no check and is stored at once.
  std::string why = setting.check != nullptr ? setting.check(text) : "";
  if (why.empty()) setting.store(text, settings);
  return why;
}

std::string applyGridSetting(const Setting& setting, const std::string& text,
                             RunSettings& settings) {
  // Settings with a value follow the same path as on the command line; only flags need the yes or
  // no that stands for them in a grid.
  if (setting.check != nullptr) return applySetting(setting, text, settings);
  if (text != kFlagYes && text != kFlagNo)
    return "'" + text + "' is neither " + kFlagYes + " nor " + kFlagNo;
  // A flag's store takes any text but kFlagNo as set, so yes is handed on as the empty text that
  // the flag's shown function gives.
  setting.store(text == kFlagYes ? "" : kFlagNo, settings);
  return "";
}

std::optional<std::string> gridText(const Setting& setting, const RunSettings& settings) {
  std::optional<std::string> value = setting.shown(settings);
  // This reverses applyGridSetting for a flag that is set; one that is not set stays without a
  // value and is not written as kFlagNo.
  if (value && setting.check == nullptr) return std::string(kFlagYes);
  return value;
}

// Turns settings back into command line arguments, leaving out those not given: 500 steps and g(r)
// become --steps, 500, --rdf. Name and value are separate elements.
std::vector<std::string> settingArguments(const RunSettings& settings) {
  std::vector<std::string> args;
  for (const Setting& setting : settingsTable()) {
    std::optional<std::string> value = setting.shown(settings);
    if (!value) continue;
    args.push_back(std::string("--") + setting.name);
    if (setting.check != nullptr) args.push_back(*value);
  }
  return args;
}

const char* boundaryName(Boundary box) {
  // boundaryNamed compares with these words, so changing one also changes what --boundary accepts.
  return box == Boundary::Periodic ? "periodic" : "walls";
}

std::optional<Boundary> boundaryNamed(const std::string& name) {
  // A new kind of box must be added to this list as well as to boundaryName, or its name is not
  // recognised.
  for (Boundary box : {Boundary::Walls, Boundary::Periodic})
    if (name == boundaryName(box)) return box;
  return std::nullopt;
}

std::string gasSymbols() {
  std::string list = kGases[0].symbol;
  for (int g = 1; g < kGasCount; g++)
    list += std::string(g + 1 < kGasCount ? ", " : " and ") + kGases[g].symbol;
  return list;
}

std::string exactText(double value) {
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 stays 0.1. That takes at most 24 characters, so the buffer is large enough. No terminating
  // zero is written, hence the string is built up to the returned end pointer.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace orvantis::settings
