// The run's settings: what a run is asked beside its dialogue, as orvantis-md's options give it,
// and the one table of them that orvantis-md's options and help, the sweep's options, grid files
// and remembered settings, the check beside --continue, the summary's keys and --facts all read,
// so that no two of them can disagree about what a setting is called or accepts.
//
// To add a setting: give RunSettings its field, add its row to the table in run_settings.cpp
// (where it stands there is where it stands in the help and in a point's arguments), and read
// the field where the run needs it. The options, the grid-file key, the --continue check and
// the facts follow from the row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "box.h"

namespace orvantis::settings {

// The thermostat's coupling time when none is asked for (ps): short against an equilibration
// of thousands of steps, so that the kinetic energy follows the target within a fraction of a
// picosecond while the lattice gives up or takes up its potential energy, and long against the
// time step (20 steps of 5 fs, 50 of 2 fs), so that each step's rescaling is a small nudge.
constexpr double kDefaultCouplingTime = 0.1;

// Femtoseconds in a second: --time-step is in fs, as the gas table's steps are 5 fs (2 fs for
// helium). A step in seconds is the one in fs divided by this, which rounds 5 fs to the bits of
// 5e-15, as multiplying by 1e-15 would not.
constexpr double kFemtosecondsPerSecond = 1e15;
// The structure of the measured run, when asked for: g(r) in bins of kDefaultRdfBin sigma up to
// kDefaultRdfRange sigma (or half the box edge, if less), and the density profile next to the
// walls in bins of about kDefaultProfileBin sigma, both sampled every kDefaultSampleEvery steps.
// Bins of 0.02 sigma resolve the rise of g at the core (from 0 to its peak within 0.1 sigma) and
// still hold some 200 pairs a sample each at r = sigma in a liquid of 2160 atoms; at 8 sigma g is
// 1 within a per cent in a liquid and the pressure beyond it is 1e-4 of a liquid's. A sample of
// g(r) visits all 2.3 million pairs on one thread, two to three times the time of a step on one
// thread: every 50th step adds a few per cent to a run on one thread, and samples 250 fs apart
// are still correlated in a liquid, so that sampling more often would add little.
constexpr double kDefaultRdfBin = 0.02;
constexpr double kDefaultRdfRange = 8;
constexpr double kDefaultProfileBin = 0.05;
constexpr int kDefaultSampleEvery = 50;

// The settings of one run, each as its option sets it; a setting not given is empty, 0 or false
// (the walled box), which asks for what a run without the option does.
// --equilibrate auto takes at most this many thermostatted steps (a quarter of a nanosecond of
// argon), looking after every kAutoEquilibrationBlock of them, from 2 kAutoEquilibrationBlock
// on, whether those taken are stationary (auto_equilibration.h of the run). A block is long
// against the correlation times of the thermostatted temperature, energy and pressure, so that
// each look has new samples, and the second half of the steps taken is the one whose mean energy
// the measured run starts at.
constexpr int kAutoEquilibrationCap = 50000;
constexpr int kAutoEquilibrationBlock = 1000;

struct RunSettings {
  // Answers given by option, each one word; "" where the dialogue asks the question.
  std::string title, gas, temperature, density;
  int steps = 0;        // time steps of the measured run; 0: the gas's default step count
  int frames = 0;       // a frame of the positions every this many steps; 0: no frames file
  int equilibrate = 0;  // thermostatted steps before the measured run (as steps counts); 0: none
  // The equilibration ends once stationary, at most equilibrate (kAutoEquilibrationCap) steps.
  bool equilibrateAuto = false;
  std::optional<double> couplingTime;  // of the thermostat (ps); none: kDefaultCouplingTime
  std::optional<unsigned> seed;        // of the velocities and the thermostat; none: as unseeded
  std::optional<double> untilError;    // relative standard error of Z that ends the measured run
  std::optional<double> timeStep;      // the time step (fs); none: the gas's (5 fs, 2 for helium)
  Boundary boundary = Boundary::Walls;  // the box: reflecting walls, or periodic
  bool json = false;                    // write the summary also without the options above
  bool rdf = false;                   // sample g(r) of the measured run
  std::optional<double> rdfBin;       // its bin width (sigma); none: kDefaultRdfBin
  std::optional<double> rdfRange;     // its range (sigma); none: the default of the box
  bool profile = false;               // sample the density profile next to the walls
  std::optional<double> profileBin;   // its bin width as asked (sigma); none: kDefaultProfileBin
  int sampleEvery = 0;  // sample them every this many measured steps; 0: kDefaultSampleEvery
  int threads = 0;  // at most this many threads work on the pair loops; 0: every usable CPU
};

// True when the run writes TITLE_summary.json: with an equilibration, a seed, an error target,
// a time step or json. The one rule of both programs: a sweep's point writes one exactly when this holds
// for the settings it runs with.
bool wantsSummary(const RunSettings& settings);

// The thermostat's coupling time the run takes (ps).
double couplingTimeOf(const RunSettings& settings);

// The same in seconds, as the summary records it.
double couplingTimeSeconds(const RunSettings& settings);

// The seed of the run's random source: the asked one, or 1, the source as never seeded.
unsigned seedOf(const RunSettings& settings);

// The rule between settings: a coupling time only with an equilibration, since the thermostat
// runs only while the run equilibrates. True when settings keep it.
bool couplingTimeHasEquilibration(const RunSettings& settings);

// The bin width of g(r), of the profile (sigma), and the measured steps between two of their
// samples, that the run takes.
double rdfBinOf(const RunSettings& settings);
double profileBinOf(const RunSettings& settings);
int sampleEveryOf(const RunSettings& settings);

// The rules between the settings of the structure: each of its settings needs the sample it
// sets, and the profile needs the walls. "" when settings keep them; otherwise the message that
// refuses them: "--rdf-bin requires --rdf".
std::string structureRule(const RunSettings& settings);

// One setting: how each program and file names it, what it accepts, and where it goes.
struct Setting {
  const char* name;        // the long option without its dashes: --NAME
  const char* shortName;   // the one-letter option with its dash, or ""
  const char* typeName;    // what the value is, in the usage: "N", "K", "BOX"; "" for a flag
  const char* noun;        // what the value is, in a message: "the step count '0' is ..."
  std::string help;        // orvantis-md's help
  // The sweep's key in a grid file and in its remembered settings, and its help; nullptr for a
  // setting the sweep does not take (as an answer, the sweep takes a list of its own). A flag
  // is kFlagYes or kFlagNo there.
  const char* gridKey;
  std::string sweepHelp;
  const char* summaryKey;  // the key of the summary that records it; nullptr: none
  // The run continues with the settings of its checkpoint, none of which may be given beside
  // --continue; a setting of how the run is computed, not of what it computes, may.
  bool besideContinue;
  // "" when text is a value the setting accepts; otherwise why not, a phrase that follows the
  // setting's name or noun: "'0' is not a whole number from 1 to 2147483646". nullptr: a flag.
  std::string (*check)(const std::string& text);
  // A checked value; a flag is set by "" (the option given) and unset by kFlagNo.
  void (*store)(const std::string& text, RunSettings& settings);
  // The value as the option takes it, "" for a flag that is set; none when the setting is not
  // given. Reads back through store as the same value.
  std::optional<std::string> (*shown)(const RunSettings& settings);
};

// A flag's value in a grid file and in a sweep's remembered settings: set, or not.
constexpr const char* kFlagYes = "yes";
constexpr const char* kFlagNo = "no";

// Every setting, in the order of the help and of the options a sweep gives a point.
const std::vector<Setting>& settingsTable();

// The setting with this long name; nullptr when there is none.
const Setting* settingNamed(const std::string& name);

// The setting of this grid-file key; nullptr when the sweep takes no setting by that key.
const Setting* settingOfGridKey(const std::string& key);

// The summary's key of the setting with this long name (one with a summary key).
const char* summaryKey(const char* name);

// Sets the setting from text when its check accepts it. Returns ""; otherwise the check's
// phrase, and settings are as they were.
std::string applySetting(const Setting& setting, const std::string& text, RunSettings& settings);

// Sets the setting from the value of its grid-file key: a flag from kFlagYes or kFlagNo, any
// other as applySetting. Returns "" or the phrase of the refusal, as applySetting.
std::string applyGridSetting(const Setting& setting, const std::string& text,
                             RunSettings& settings);

// The value of the setting as its grid-file key gives it: a flag that is set kFlagYes; none when
// the setting is not given.
std::optional<std::string> gridText(const Setting& setting, const RunSettings& settings);

// The options that ask settings, "--NAME VALUE" for each setting given, in table order.
std::vector<std::string> settingArguments(const RunSettings& settings);

// The names of a box, as --boundary takes it and the summary records it: "walls" or "periodic".
const char* boundaryName(Boundary box);
// The box of a name of boundaryName; none for any other text.
std::optional<Boundary> boundaryNamed(const std::string& name);

// The symbols of the gas table as a list for people to read: "He, Ne, Ar, Kr and Xe".
std::string gasSymbols();

// A double in the shortest text that reads back as the same double.
std::string exactText(double value);

}  // namespace orvantis::settings
