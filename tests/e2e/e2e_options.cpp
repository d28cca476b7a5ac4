// The command-line options of orvantis-md through the real executable: one table of option
// cases (help and version, usage errors, answers given by option that are refused, accepted
// answers), then runs whose length and thread count the options set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "program_version.h"

namespace {

using namespace std::string_literals;

// This is the first element of each argument list below. Messages from the program are still
// expected to start with the bare name orvantis-md, as in usageError and kCannotOpen, not with
// this value.
const std::string kProgram = ORVANTIS_MD;

// The prompt constants serve two checks: the table matches them as the end of standard output, and
// GivenAnswers inserts an answer right behind each one. So a prompt constant has to stop exactly
// where its question stops; one character more or less breaks both uses.
const std::string kTitlePrompt = "\n  ENTER A TITLE FOR YOUR CALCULATION!\n";
const std::string kGasPrompt =
    "  FOR XENON,   TYPE 'Xe' THEN PRESS 'return' TO CONTINUE\n"
    "  !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
const std::string kTemperaturePrompt = "\n\n  ENTER THE INTIAL TEMPERATURE OF YOUR GAS IN KELVIN\n";
// This is the closing line of the density question only. It is the last text printed when the
// density is typed, because a typed answer is not echoed into the captured output; a density given
// by option adds its own line behind it.
const std::string kDensityPrompt =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";
const std::string kBadTemperature =
    "\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
    "TEMPERATURE!!!\n";
const std::string kBadDensity =
    "\n  !!!!! NUMBER DENSITY MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
    "DENSITY!!!\n";
// This is a refusal of its own, apart from kBadDensity: 1e-320 is greater than zero, so it passes
// as a positive number, but it is so small that the box size is no longer finite.
const std::string kTooLow =
    "\n  !!!!! THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!  PLEASE TRY "
    "AGAIN WITH A HIGHER DENSITY!!!\n";
// This is only the end of the refusal of a density that is too high. The case that uses it also
// looks for the sentence about the very high density, so both parts of the message are pinned.
const std::string kTooDense = "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n";
const std::string kTitleTooLong =
    "\n  !!!!! THE TITLE IS LONGER THAN 987 CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER "
    "TITLE!!!\n";
// Here input ends in the middle of the dialogue. The matching case types a title and a gas and
// gives the temperature by option, so the density is the one answer left without a value.
const std::string kNoDensity =
    "\n  !!!!! THE INPUT ENDED BEFORE THE NUMBER DENSITY WAS ENTERED!  PLEASE TRY AGAIN AND "
    "ANSWER ALL FOUR QUESTIONS!!!\n";

// Each usage error ends with this text, and standard error is compared whole, so a changed
// synopsis in the program needs the same change here or all the usage cases fail together.
const std::string kUsage =
    "usage: orvantis-md [-t TITLE] [-g GAS] [-T K] [-d RHO] [-n N] [--frames K] [--threads N]\n"
    "Try 'orvantis-md --help' for more information.\n";
// Builds the whole of standard error for a usage error. For example, "--gas: the answer is empty"
// becomes "orvantis-md: --gas: the answer is empty", a line feed and then the two lines of kUsage.
std::string usageError(const std::string& message) {
  return "orvantis-md: " + message + "\n" + kUsage;
}
// For the counts --steps, --frames and --threads, whose largest value is one below the largest
// 32-bit int: 2147483646 passes and 2147483647 is refused. --seed goes up to 2147483647 and
// --equilibrate also takes auto, so their cases spell out their own messages.
std::string notAWholeNumber(const std::string& option, const std::string& value) {
  return usageError(option + ": '" + value + "' is not a whole number from 1 to 2147483646");
}

// Accepted answers name a title in a missing directory: the program then stops with status 1
// right after the dialogue, before the simulation.
const std::string kTitle = "no-such-dir/t";
// The file named here is the title with _traj.xyz appended, so this text holds only for kTitle. A
// case with another title, such as the one of 987 characters, has to build its own message.
const std::string kCannotOpen =
    "orvantis-md: cannot open 'no-such-dir/t_traj.xyz' for writing: No such file or directory\n";

// One row of the table: what the program is given and everything it must answer. The rows are
// aggregates filled by position, so a new or moved field shifts the values of each row after it.
struct Case {
  // Also used as the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores; GoogleTest rejects other names.
  std::string name;
  std::vector<std::string> args;
  std::string input;      // standard input
  int status;
  // An empty ending is the strict case, not a skipped check: standard output must then hold
  // nothing at all. A row with an empty ending must therefore leave outHas empty too, or it can
  // never pass.
  std::string outEnding;  // how standard output ends; all of it is empty when this is
  std::string outHas;     // a text standard output must also hold, if any
  // Unlike the two output fields this is compared in full, so an empty string demands that the
  // program wrote no error text.
  std::string err;        // standard error, whole
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be reported as a dump of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string helpStart() {
  return "Simulates a noble gas of 2160 Lennard-Jones atoms in a box with reflecting walls.\n";
}

// Each row reads: name, arguments, input, status, ending of the output, text within the output,
// error text. StepsZero, for instance, passes -n 0 with no input and expects status 2, empty
// output and the whole-number message for '0'. Rows with status 1 are the accepted ones: they get
// through the dialogue and stop at the missing directory.
std::vector<Case> optionCases() {
  const std::string t = kTitle;
  // One character over the limit of 987. Its counterpart among the accepted cases is
  // "no-such-dir/", 12 characters, followed by 975 more, which makes exactly 987.
  const std::string tooLong(988, 'x');
  return {
      // Help and version: standard output, status 0, no dialogue.
      {"Help", {"--help"}, "t\nAr\n300\n40\n", 0, "See orvantis-md(1).\n", helpStart(), ""},
      {"HelpShort", {"-h"}, "", 0, "See orvantis-md(1).\n", "  -n,--steps N ", ""},
      {"HelpBeforeOtherOptions", {"-h", "-t", "x"}, "", 0, "See orvantis-md(1).\n",
       "  --threads N ", ""},
      {"HelpListsTheMeasurementOptions", {"--help"}, "", 0, "See orvantis-md(1).\n",
       "  --equilibrate M|auto    first M steps under a thermostat, written to the\n"
       "                          equilibration file; auto: until stationary, at most 50000\n"
       "  --coupling-time PS      the thermostat's coupling time in ps (default: 0.1)\n"
       "  --seed S                seed of the velocities and the thermostat (default: 1)\n"
       "  --until-error E         measure until Z's relative error is at most E, --steps at "
       "most\n",
       ""},
      {"HelpNamesTheFilesOfARun", {"--help"}, "", 0, "See orvantis-md(1).\n",
       "A run writes TITLE_traj.xyz, TITLE_output.txt and\nTITLE_average.txt; with --frames "
       "also TITLE_frames.xyz, with --equilibrate\nTITLE_equilibration.txt, with a summary "
       "TITLE_summary.json, with --rdf TITLE_rdf.txt,\nwith --profile TITLE_profile.txt; while "
       "it runs it keeps TITLE_checkpoint.\n",
       ""},
      {"HelpNamesTheBoxes", {"--help"}, "", 0, "See orvantis-md(1).\n",
       "  --boundary BOX          the box: walls (default) or periodic (the bulk gas, virial "
       "pressure)\n",
       ""},
      {"Version", {"--version"}, "", 0, "\n", "orvantis-md " ORVANTIS_VERSION "\npair loops: ", ""},
      {"VersionShort", {"-V"}, "", 0, "\n", "orvantis-md " ORVANTIS_VERSION "\n", ""},

      // Usage errors: one line naming the fault and the usage on standard error, status 2.
      {"UnknownOption", {"--bogus"}, "", 2, "", "",
       usageError("The following argument was not expected: --bogus")},
      {"ArgumentThatIsNoOption", {"run1"}, "", 2, "", "",
       usageError("The following argument was not expected: run1")},
      {"VersionWithUnknownOption", {"-V", "-x"}, "", 2, "", "",
       usageError("The following argument was not expected: -x")},
      {"TitleWithoutValue", {"--title"}, "", 2, "", "",
       usageError("--title: 1 required TITLE missing")},
      {"TitleWithEqualsSignOnly", {"--title="}, "", 2, "", "",
       usageError("--title: 1 required TITLE missing")},
      {"EmptyTitle", {"-t", ""}, "", 2, "", "", usageError("--title: the answer is empty")},
      {"TitleOfTwoWords", {"-t", "my run"}, "", 2, "", "",
       usageError("--title: the answer 'my run' is not one word")},
      {"EmptyGas", {"-g", ""}, "", 2, "", "", usageError("--gas: the answer is empty")},
      {"TemperatureWithSpace", {"-T", " 300"}, "", 2, "", "",
       usageError("--temperature: the answer ' 300' is not one word")},
      {"DensityWithLineFeed", {"--density", "40\n"}, "", 2, "", "",
       usageError("--density: the answer '40\n' is not one word")},
      {"StepsWord", {"--steps", "abc"}, "", 2, "", "", notAWholeNumber("--steps", "abc")},
      {"StepsZero", {"-n", "0"}, "", 2, "", "", notAWholeNumber("--steps", "0")},
      {"StepsNegative", {"--steps=-3"}, "", 2, "", "", notAWholeNumber("--steps", "-3")},
      {"StepsFraction", {"-n", "1.5"}, "", 2, "", "", notAWholeNumber("--steps", "1.5")},
      {"StepsExponent", {"-n", "1e3"}, "", 2, "", "", notAWholeNumber("--steps", "1e3")},
      {"StepsHexadecimal", {"-n", "0x10"}, "", 2, "", "", notAWholeNumber("--steps", "0x10")},
      {"StepsPastTheLargestCount", {"-n", "2147483647"}, "", 2, "", "",
       notAWholeNumber("--steps", "2147483647")},
      {"StepsFarPastTheLargestCount", {"-n", "99999999999999999999"}, "", 2, "", "",
       notAWholeNumber("--steps", "99999999999999999999")},
      {"StepsWithoutValue", {"--steps="}, "", 2, "", "",
       usageError("--steps: 1 required N missing")},
      {"ThreadsZero", {"--threads", "0"}, "", 2, "", "", notAWholeNumber("--threads", "0")},
      {"FramesZero", {"--frames", "0"}, "", 2, "", "", notAWholeNumber("--frames", "0")},
      {"FramesZeroWithEveryAnswer", {"-t", "t", "-g", "Ar", "-T", "300", "-d", "40", "--frames=0"},
       "", 2, "", "", notAWholeNumber("--frames", "0")},
      {"ThreadsWord", {"--threads", "all"}, "", 2, "", "", notAWholeNumber("--threads", "all")},
      {"EquilibrateZero", {"--equilibrate", "0"}, "", 2, "", "",
       usageError("--equilibrate: '0' is neither auto nor a whole number from 1 to 2147483646")},
      {"EquilibrateAutoMisspelt", {"--equilibrate", "Auto"}, "", 2, "", "",
       usageError("--equilibrate: 'Auto' is neither auto nor a whole number from 1 to "
                  "2147483646")},
      {"SeedZero", {"--seed", "0"}, "", 2, "", "",
       usageError("--seed: '0' is not a whole number from 1 to 2147483647")},
      {"SeedPastTheLargest", {"--seed", "2147483648"}, "", 2, "", "",
       usageError("--seed: '2147483648' is not a whole number from 1 to 2147483647")},
      {"CouplingTimeWithoutEquilibration", {"--coupling-time", "0.2"}, "", 2, "", "",
       usageError("--coupling-time requires --equilibrate")},
      {"CouplingTimeZero", {"--equilibrate", "9", "--coupling-time", "0"}, "", 2, "", "",
       usageError("--coupling-time: '0' is not a number greater than 0")},
      {"CouplingTimeInfinite", {"--equilibrate", "9", "--coupling-time", "inf"}, "", 2, "", "",
       usageError("--coupling-time: 'inf' is not a number greater than 0")},
      {"CouplingTimeWithUnit", {"--equilibrate", "9", "--coupling-time", "0.1ps"}, "", 2, "", "",
       usageError("--coupling-time: '0.1ps' is not a number greater than 0")},
      {"UntilErrorOne", {"--until-error", "1"}, "", 2, "", "",
       usageError("--until-error: '1' is not a number between 0 and 1")},
      {"UntilErrorNegative", {"--until-error=-0.01"}, "", 2, "", "",
       usageError("--until-error: '-0.01' is not a number between 0 and 1")},
      {"UntilErrorNotANumber", {"--until-error", "nan"}, "", 2, "", "",
       usageError("--until-error: 'nan' is not a number between 0 and 1")},
      {"JsonWithAValue", {"--json", "yes"}, "", 2, "", "",
       usageError("The following argument was not expected: yes")},
      {"BoundaryNoBox", {"--boundary", "box"}, "t\nAr\n300\n40\n", 2, "", "",
       usageError("--boundary: 'box' is neither walls nor periodic")},
      {"BoundaryCapitalised",
       {"-t", "t", "-g", "Ar", "-T", "300", "-d", "40", "--boundary", "Periodic"}, "", 2, "", "",
       usageError("--boundary: 'Periodic' is neither walls nor periodic")},
      {"BoundaryWithoutValue", {"--boundary"}, "", 2, "", "",
       usageError("--boundary: 1 required BOX missing")},
      {"BoundaryWithContinue", {"--continue", "t", "--boundary", "periodic"}, "", 2, "", "",
       usageError("--boundary cannot be given with --continue, which takes the run's answers "
                  "and options from its checkpoint")},

      // Answers given by option that the dialogue refuses: the refusal, then status 2.
      {"GivenNegativeTemperature", {"-t", t, "-g", "Ar", "-T", "-5"}, "", 2,
       kTemperaturePrompt + "-5\n" + kBadTemperature, "", ""},
      {"GivenTemperatureWithUnit", {"--temperature", "300K"}, "t\nAr\n40\n", 2,
       kTemperaturePrompt + "300K\n" + kBadTemperature, "", ""},
      {"GivenTemperatureWord", {"-T", "warm"}, "t\nAr\n", 2,
       kTemperaturePrompt + "warm\n" + kBadTemperature, "", ""},
      {"GivenNanTemperature", {"-T", "nan"}, "t\nAr\n", 2,
       kTemperaturePrompt + "nan\n" + kBadTemperature, "", ""},
      {"GivenZeroDensity", {"-d", "0"}, "t\nAr\n300\n", 2, kDensityPrompt + "0\n" + kBadDensity,
       "", ""},
      {"GivenDensityWithUnit", {"-d", "40mol"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40mol\n" + kBadDensity, "", ""},
      {"GivenDensityTooLow", {"-d", "1e-320"}, "t\nAr\n300\n", 2, kTooLow, "", ""},
      // A given number is a decimal number and nothing else: these read as 40 or 256 by scanf.
      {"GivenDensityExponentWithoutDigits", {"-d", "40e"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40e\n" + kBadDensity, "", ""},
      {"GivenDensityCapitalExponentWithoutDigits", {"-d", "40E"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40E\n" + kBadDensity, "", ""},
      {"GivenDensityExponentSignWithoutDigits", {"-d", "40e+"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40e+\n" + kBadDensity, "", ""},
      {"GivenDensityNegativeExponentWithoutDigits", {"-d", "40e-"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40e-\n" + kBadDensity, "", ""},
      {"GivenDensityPointThenExponentWithoutDigits", {"-d", "40.e"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "40.e\n" + kBadDensity, "", ""},
      {"GivenDensityHexadecimal", {"-d", "0x28"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "0x28\n" + kBadDensity, "", ""},
      {"GivenDensityPointOnly", {"-d", "."}, "t\nAr\n300\n", 2,
       kDensityPrompt + ".\n" + kBadDensity, "", ""},
      {"GivenDensitySignOnly", {"-d", "+"}, "t\nAr\n300\n", 2,
       kDensityPrompt + "+\n" + kBadDensity, "", ""},
      {"GivenTemperatureHexadecimalFloat", {"-t", t, "-g", "Ar", "-T", "0x1p8", "-d", "0x28"}, "",
       2, kTemperaturePrompt + "0x1p8\n" + kBadTemperature, "", ""},
      {"GivenTemperatureInfinity", {"-T", "inf"}, "t\nAr\n", 2,
       kTemperaturePrompt + "inf\n" + kBadTemperature, "", ""},
      {"GivenDensityTooHigh", {"-t", "t", "-g", "Ar", "-T", "300", "-d", "50000"}, "", 2,
       kTooDense, "YOUR DENSITY IS VERY HIGH!", ""},
      {"GivenTitleTooLong", {"-t", tooLong}, "", 2, kTitlePrompt + tooLong + "\n" + kTitleTooLong,
       "", ""},

      // Typed answers refused while others are given: status 0, as without options.
      {"TypedTemperatureRefused", {"-t", "t", "-d", "40"}, "Ar\n-5\n", 0,
       kTemperaturePrompt + kBadTemperature, "", ""},
      {"TypedInputEndsBeforeTheDensity", {"-T", "300"}, "t\nAr\n", 0, kNoDensity, "", ""},

      // Accepted answers: the dialogue ends with the density question and its answer.
      {"AllAnswersGiven", {"-t", t, "-g", "Xe", "-T", "300", "-d", "40"}, "", 1,
       kDensityPrompt + "40\n", "YOU ARE SIMULATING Xe GAS!", kCannotOpen},
      {"LongFormsWithEqualsSign",
       {"--title=" + t, "--gas=Ne", "--temperature=300", "--density=40"}, "", 1,
       kDensityPrompt + "40\n", "YOU ARE SIMULATING Ne GAS!", kCannotOpen},
      {"GasGivenTheRestTyped", {"--gas", "Kr"}, t + "\n300\n40\n", 1, kDensityPrompt,
       kGasPrompt + "Kr\n", kCannotOpen},
      // A gas given by option names a row of the gas table; typed, any other word is argon.
      {"GivenGasThatIsNoSymbolIsAUsageError", {"-g", "argon"}, t + "\n300\n40\n", 2, "", "",
       usageError("--gas: 'argon' is not one of the gases He, Ne, Ar, Kr and Xe")},
      {"NumbersInExponentForm", {"-t", t, "-T", "3e2", "-d", "4.0e1"}, "He\n", 1,
       kDensityPrompt + "4.0e1\n", "YOU ARE SIMULATING He GAS!", kCannotOpen},
      {"NumbersWithSignPointAndCapitalExponent", {"-t", t, "-g", "Ar", "-T", "+300.", "-d",
       ".4E+2"}, "", 1, kDensityPrompt + ".4E+2\n", "\n+300.\n", kCannotOpen},
      // A typed number keeps the dialogue's reading, scanf's: 40e reads as 40.
      {"TypedDensityIsReadAsScanfReadsIt", {"-t", t, "-g", "Ar", "-T", "300"}, "40e\n", 1,
       kDensityPrompt, "", kCannotOpen},
      {"LastOfARepeatedOptionCounts", {"-t", "other", "-t", t, "-g", "Ar", "-T", "300", "-d", "40"},
       "", 1, kDensityPrompt + "40\n", "TITLE ENTERED AS '" + t + "'", kCannotOpen},
      {"TitleOf987CharactersGiven", {"-t", "no-such-dir/" + std::string(975, 'x')}, "Ar 300 40",
       1, kDensityPrompt, "TITLE ENTERED AS 'no-such-dir/xxx",
       "orvantis-md: cannot open 'no-such-dir/" + std::string(975, 'x') +
           "_traj.xyz' for writing: No such file or directory\n"},
      {"RunOptionsWithTypedAnswers", {"-n", "10", "--threads", "1"}, t + "\nAr\n300\n40\n", 1,
       kDensityPrompt, "", kCannotOpen},
      {"MeasurementOptionsAccepted",
       {"--equilibrate", "100", "--coupling-time", "0.25", "--seed", "2147483647",
        "--until-error", "0.01", "--json"},
       t + "\nAr\n300\n40\n", 1, kDensityPrompt, "", kCannotOpen},
      {"BoundariesAccepted", {"--boundary", "walls", "--boundary=periodic"},
       t + "\nAr\n300\n40\n", 1, kDensityPrompt, "", kCannotOpen},
  };
}

class Options : public ::testing::TestWithParam<Case> {};

// Runs the program once for a row and checks status, output, error text and leftover files. The
// checks are EXPECT and not ASSERT, so one failing run shows all its differences at once.
TEST_P(Options, GiveTheStatusAndMessagesOfTheCase) {
  const Case& c = GetParam();
  // A new directory for each case. It guarantees that no-such-dir does not exist where the program
  // runs, and it makes the check for leftover files at the end meaningful.
  e2e::TempDir dir;
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // A processor-time limit ends a case that starts a simulation by mistake.
  e2e::RunResult run = e2e::run(argv, c.input, dir.path(), [] {
    // Both the soft and the hard limit are 60 seconds. The limit counts processor time, not
    // elapsed time, so it stops a running simulation but not a program that merely waits for
    // input.
    rlimit cpu = {60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
  });
  EXPECT_EQ(run.status, c.status);
  if (c.outEnding.empty()) {
    EXPECT_EQ(run.out, "");
  } else {
    // Only the end is compared, because the dialogue prints a good deal before it. On failure the
    // last 400 characters are shown; the minimum keeps the subtraction from wrapping below zero
    // when the output is shorter than that.
    EXPECT_TRUE(e2e::endsWith(run.out, c.outEnding))
        << "standard output ends with:\n"
        << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 400));
  }
  if (!c.outHas.empty()) {
    EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.err, c.err);
  // Holds for accepted rows as well: their titles point into a missing directory, so not even an
  // empty result file may appear.
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
  // Help and version never start the dialogue.
  if (c.status == 0 && c.outHas.rfind("orvantis-md", 0) == 0) {
    EXPECT_EQ(run.out.find("WELCOME"), std::string::npos);
  }
}

// The third argument replaces the running number in the test name by the row's name, which gives
// Cases/Options.GiveTheStatusAndMessagesOfTheCase/StepsZero. A single row can then be picked with
// a filter, and adding rows does not rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(optionCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Help, version and facts that cannot be written are no success: status 1 and the reason.
TEST(FullStandardOutput, FailsHelpVersionAndFacts) {
  for (const char* option : {"--help", "-h", "--version", "--facts"}) {
    SCOPED_TRACE(option);
    e2e::TempDir dir;
    e2e::RunResult run = e2e::run({kProgram, option}, "", dir.path(), [] {
      // /dev/full is a Linux device that opens normally and fails every write with ENOSPC. With
      // buffered output the error may show only at the flush, so the program has to check that too
      // before it reports success.
      int full = open("/dev/full", O_WRONLY);
      // Descriptor 1 now refers to the full device, so the output does not reach run.out, and only
      // the status and the error text can be checked. Closing the first descriptor afterwards
      // leaves the duplicate open.
      dup2(full, 1);
      close(full);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvantis-md: cannot write standard output: No space left on device\n");
  }
}

// Inserts text after the first occurrence of after in transcript.
std::string insertAfter(std::string transcript, const std::string& after,
                        const std::string& text) {
  size_t at = transcript.find(after);
  // The returned sentence cannot equal a real transcript, so a prompt that is missing makes the
  // comparison in the caller fail instead of passing unnoticed.
  if (at == std::string::npos) return "'" + after + "' not found";
  // Inserts behind the match, not at its start: with "Q?\nR", the prompt "Q?\n" and the text
  // "Ne\n", the match is at 0, its length is 3, and the result is "Q?\nNe\nR". The transcript is a
  // copy, so the caller's string stays as it was.
  return transcript.insert(at + after.size(), text);
}

// The transcript of answers given by option is the typed one with each answer standing after
// its question, as it would on a terminal.
TEST(GivenAnswers, ShowAsIfTyped) {
  // Both runs can share one directory, because kTitle keeps either of them from writing a file
  // there.
  e2e::TempDir dir;
  e2e::RunResult typed = e2e::run({kProgram}, kTitle + "\nNe\n300\n40\n", dir.path());
  // The options stand in the reverse order of the questions, which shows that the dialogue keeps
  // its own order. The word on standard input would turn up as a wrong answer if a question were
  // still read from there.
  e2e::RunResult given = e2e::run(
      {kProgram, "-d", "40", "-T", "300", "-g", "Ne", "-t", kTitle}, "ignored", dir.path());
  // Starts from the typed run, whose output holds the questions without the answers, since input
  // from a pipe is not echoed. The four insertions then add what a terminal would have shown.
  std::string expected = typed.out;
  expected = insertAfter(expected, kTitlePrompt, kTitle + "\n");
  expected = insertAfter(expected, kGasPrompt, "Ne\n");
  expected = insertAfter(expected, kTemperaturePrompt, "300\n");
  expected = insertAfter(expected, kDensityPrompt, "40\n");
  EXPECT_EQ(given.out, expected);
  EXPECT_EQ(given.err, typed.err);
  EXPECT_EQ(given.status, typed.status);
}

// A real run and what it left: console, status and the three files.
struct FinishedRun {
  e2e::RunResult result;
  std::string traj, stepLog, averages;
};

// The title must be the one that the arguments or the input give, since it is used only to find
// the files. The status is not checked here; each caller does that itself.
FinishedRun runIn(const e2e::TempDir& dir, const std::vector<std::string>& args,
          const std::string& input, const std::string& title) {
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  // The program has to finish before the files are read, so the three texts start empty and are
  // filled in below. They are held as strings and do not depend on the directory afterwards.
  FinishedRun run{e2e::run(argv, input, dir.path()), "", "", ""};
  run.traj = e2e::readFile(dir.file(title + "_traj.xyz"));
  run.stepLog = e2e::readFile(dir.file(title + "_output.txt"));
  run.averages = e2e::readFile(dir.file(title + "_average.txt"));
  return run;
}

// The times of the step rows (column 1, as printed) and the total time of the averages row.
std::vector<std::string> timeColumn(const std::string& stepLog) {
  std::vector<std::string> times;
  std::vector<std::string> rows = e2e::lines(stepLog);
  // Row 0 is the header. A step row starts with two spaces and then the time in the form
  // 5.0000e-15, which is 10 characters, hence the substring from 2 of length 10. Keeping it as
  // text also pins the printed format.
  for (size_t row = 1; row < rows.size(); row++) times.push_back(rows[row].substr(2, 10));
  return times;
}
std::string totalTime(const std::string& averages) {
  // The values stand on the third line, below the header and a rule. With fewer lines at() throws,
  // which GoogleTest reports as a failure.
  return e2e::lines(averages).at(2).substr(2, 10);
}

// The finished bar with its heading, up to the segment for 100. It is searched for as one piece,
// so a bar that stops early or is broken by other output does not match.
const std::string kFullBar =
    "  PERCENTAGE OF CALCULATION COMPLETE:\n  [ 10 | 20 | 30 | 40 | 50 | 60 | 70 | 80 | 90 | "
    "100 ]\n";

// The expected times are kept as text in the format of the files. Argon with 10 steps of 5 fs has
// its last row at 10 x 5 = 50 fs, printed as 5.0000e-14, and a total of 11 x 5 = 55 fs, printed as
// 5.5000e-14.
struct LengthCase {
  const char* gas;
  int steps;
  const char* second;  // time of the second row
  const char* last;    // time of the last row
  const char* total;   // total time of the averages: (steps + 1) time steps
};

// --steps sets the number of time steps, with the gas's time step: steps + 1 rows, and a
// complete progress bar also for fewer than ten steps.
TEST(Steps, SetTheLengthOfTheRun) {
  // The step counts cover a run of exactly ten steps, one that is not a multiple of ten (25) and
  // two shorter than ten. Helium has a time step of 2 fs where the others have 5 fs, so a time
  // step that ignored the gas would fail.
  const LengthCase cases[] = {
      {"Ar", 10, "5.0000e-15", "5.0000e-14", "5.5000e-14"},
      {"He", 25, "2.0000e-15", "5.0000e-14", "5.2000e-14"},
      {"Kr", 3, "5.0000e-15", "1.5000e-14", "2.0000e-14"},
      {"Xe", 1, "5.0000e-15", "5.0000e-15", "1.0000e-14"},
  };
  for (const LengthCase& c : cases) {
    // The s suffix makes the middle piece a std::string; two plain character pointers could not be
    // joined with +.
    SCOPED_TRACE(c.gas + " with "s + std::to_string(c.steps) + " steps");
    e2e::TempDir dir;
    // The gas comes from the option, so the input holds only the title, the temperature and the
    // density. A fourth line for the gas would be taken as the answer to the next question.
    FinishedRun run = runIn(dir, {"-n", std::to_string(c.steps), "-g", c.gas}, "s\n300\n30000\n", "s");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(e2e::withoutRunReport(run.result.err), "");
    std::vector<std::string> times = timeColumn(run.stepLog);
    // ASSERT, because the lines below read times[1] and times.back(). The extra row is the state
    // at time 0; with one step, as for xenon, the second row is also the last.
    ASSERT_EQ(times.size(), size_t(c.steps) + 1);
    EXPECT_EQ(times[0], "0.0000e+00");
    EXPECT_EQ(times[1], c.second);
    EXPECT_EQ(times.back(), c.last);
    EXPECT_EQ(totalTime(run.averages), c.total);
    // The trajectory of these runs must hold nothing but the line with the number of atoms.
    EXPECT_EQ(run.traj, "2160\n");
    // With 3 steps a tenth of the run is less than one step, so a bar that advanced by at most one
    // segment for each step would stay incomplete.
    EXPECT_NE(run.result.out.find(kFullBar), std::string::npos) << run.result.out;
  }
}

// The default count given by option, on one thread, is the run without options, byte for byte.
TEST(Steps, DefaultCountOnOneThreadIsTheRunWithoutOptions) {
  // Two directories, because both runs have the title r and the second would overwrite the files
  // of the first.
  e2e::TempDir plainDir, optionsDir;
  const std::string answers = "r\nAr\n300\n35000\n";
  FinishedRun plain = runIn(plainDir, {}, answers, "r");
  // Only the options differ; the answers are typed in both runs. Since the plain run names no
  // thread count, equal files also require that the result does not depend on the one it uses,
  // down to the last printed digit.
  FinishedRun withOptions = runIn(optionsDir, {"--steps", "200", "--threads", "1"}, answers, "r");
  EXPECT_EQ(plain.result.status, 0);
  EXPECT_EQ(withOptions.result.status, 0);
  EXPECT_EQ(withOptions.result.out, plain.result.out);
  EXPECT_EQ(withOptions.result.err, plain.result.err);
  EXPECT_EQ(withOptions.traj, plain.traj);
  EXPECT_EQ(withOptions.stepLog, plain.stepLog);
  EXPECT_EQ(withOptions.averages, plain.averages);
  // Equality alone would also hold if both runs had the same wrong length. The 201 rows, 200 steps
  // and the state at time 0, fix the default count itself.
  EXPECT_EQ(timeColumn(plain.stepLog).size(), 201u);
}

}  // namespace
