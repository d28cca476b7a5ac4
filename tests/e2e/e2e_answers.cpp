// Answers a user can type or pipe in by mistake, one table row each, with the end of the
// transcript and the exit status the program must give. Rows whose answers are accepted name a
// title in a missing directory, so the program stops with status 1 right after the dialogue
// instead of running the simulation.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace std::string_literals;

const std::string kProgram = ORVANTIS_MD;

const std::string kRule = "  !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
const std::string kTitlePrompt = "\n  ENTER A TITLE FOR YOUR CALCULATION!\n";
const std::string kGasPrompt = "  FOR XENON,   TYPE 'Xe' THEN PRESS 'return' TO CONTINUE\n" + kRule;
const std::string kTemperaturePrompt = "\n\n  ENTER THE INTIAL TEMPERATURE OF YOUR GAS IN KELVIN\n";
const std::string kDensityPrompt =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";

std::string missing(const std::string& answer) {
  return "\n  !!!!! THE INPUT ENDED BEFORE THE " + answer +
         " WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL FOUR QUESTIONS!!!\n";
}

const std::string kNoTitle = kTitlePrompt + missing("TITLE");
const std::string kNoGas = kGasPrompt + missing("GAS SYMBOL");
const std::string kNoTemperature = kTemperaturePrompt + missing("TEMPERATURE");
const std::string kNoDensity = kDensityPrompt + missing("NUMBER DENSITY");
const std::string kTitleTooLong =
    kTitlePrompt +
    "\n  !!!!! THE TITLE IS LONGER THAN 987 CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER "
    "TITLE!!!\n";
const std::string kBadTemperature =
    kTemperaturePrompt +
    "\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
    "TEMPERATURE!!!\n";
const std::string kBadDensity =
    kDensityPrompt +
    "\n  !!!!! NUMBER DENSITY MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
    "DENSITY!!!\n";
const std::string kControlInTitle =
    kTitlePrompt +
    "\n  !!!!! THE TITLE HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH A TITLE OF PRINTABLE "
    "CHARACTERS!!!\n";
const std::string kControlInGas =
    kGasPrompt +
    "\n  !!!!! THE GAS SYMBOL HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH He, Ne, Ar, Kr OR "
    "Xe!!!\n";
const std::string kTooThin =
    kDensityPrompt +
    "\n  !!!!! THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!  PLEASE TRY "
    "AGAIN WITH A HIGHER DENSITY!!!\n";
// A density 1e-9 above the limit gives the volume 2160 / (1 + 1e-9) natural units.
const std::string kTooDense =
    kDensityPrompt +
    "\n\n\n  YOUR DENSITY IS VERY HIGH!\n\n"
    "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS 2159.999998 NATURAL UNITS\n"
    "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
    "DIVERGE\n"
    "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n";

// Accepted answers: the dialogue ends with the density prompt, and the first file cannot be
// opened in the missing directory.
const std::string kAccepted = kDensityPrompt;
const std::string kDir = "no-such-dir/";
std::string cannotOpen(const std::string& title) {
  return "orvantis-md: cannot open '" + title +
         "_traj.xyz' for writing: No such file or directory\n";
}

struct Row {
  std::string name;
  std::string answers;
  std::string ending;  // how the transcript on standard output ends
  int status;
  std::string err;    // standard error, whole
  std::string shows;  // a text the transcript must also contain, if any
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The highest accepted density of a gas is 1 / (NA VolFac) mol/m^3.
std::string densityNearLimit(double VolFac, double factor) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", 1 / (6.022140857e23 * VolFac) * factor);
  return text;
}

std::vector<Row> densityLimitRows() {
  struct GasRow {
    const char* symbol;
    double VolFac;
  };
  const GasRow gases[] = {{"He", 1.8399744000000005e-29},
                          {"Ne", 2.0570823999999997e-29},
                          {"Ar", 3.7949992920124995e-29},
                          {"Kr", 4.5882712000000004e-29},
                          {"Xe", 5.4872e-29}};
  std::vector<Row> rows;
  for (const GasRow& gas : gases) {
    std::string start = kDir + "t\n" + gas.symbol + "\n300\n";
    std::string echo = "YOU ARE SIMULATING "s + gas.symbol + " GAS!";
    rows.push_back({gas.symbol + "JustBelowTheDensityLimit"s,
                    start + densityNearLimit(gas.VolFac, 1 - 1e-9) + "\n", kAccepted, 1,
                    cannotOpen(kDir + "t"), echo});
    rows.push_back({gas.symbol + "JustAboveTheDensityLimit"s,
                    start + densityNearLimit(gas.VolFac, 1 + 1e-9) + "\n", kTooDense, 0, "",
                    echo});
  }
  return rows;
}

std::vector<Row> answerRows() {
  const std::string title987 = kDir + std::string(987 - kDir.size(), 'x');
  const std::string t = kDir + "t";
  std::vector<Row> rows = {
      {"EmptyInput", "", kNoTitle, 0, "", ""},
      {"OnlyWhiteSpace", " \n\t\r\n", kNoTitle, 0, "", ""},
      {"EndsAfterTitle", "t\n", kNoGas, 0, "", "TITLE ENTERED AS 't'\n"},
      {"EndsInsideTitleWithoutLineFeed", "t", kNoGas, 0, "", "TITLE ENTERED AS 't'\n"},
      {"EndsAfterGas", "t\nKr\n", kNoTemperature, 0, "", "YOU ARE SIMULATING Kr GAS!"},
      {"EndsAfterTemperature", "t\nAr\n300\n", kNoDensity, 0, "", ""},
      {"WordForTemperature", "t\nAr\nwarm\n40\n", kBadTemperature, 0, "", ""},
      {"WordForDensity", "t\nAr\n300\ndense\n", kBadDensity, 0, "", ""},
      // A typed answer is a whole word: a number with a unit is no number, refused at its own
      // question and not left over for the next one to be blamed.
      {"NumberWithUnitIsNoTemperature", "t\nAr\n300K\n40\n", kBadTemperature, 0, "", ""},
      {"NumberWithUnitOnOneLineIsNoTemperature", "t Ar 300K 40", kBadTemperature, 0, "", ""},
      {"NumberWithUnitIsNoDensity", "t\nAr\n300\n40mol\n", kBadDensity, 0, "", ""},
      {"NanTemperature", "t\nAr\nnan\n40\n", kBadTemperature, 0, "", ""},
      {"InfTemperature", "t\nAr\ninf\n40\n", kBadTemperature, 0, "", ""},
      {"MinusZeroTemperature", "t\nAr\n-0\n40\n", kBadTemperature, 0, "", ""},
      {"OverflowingTemperature", "t\nAr\n1e999\n40\n", kBadTemperature, 0, "", ""},
      {"NegativeTemperature", "t\nAr\n-5\n40\n", kBadTemperature, 0, "", ""},
      {"NanDensity", "t\nAr\n300\nnan\n", kBadDensity, 0, "", ""},
      {"InfDensity", "t\nAr\n300\ninf\n", kBadDensity, 0, "", ""},
      {"MinusZeroDensity", "t\nAr\n300\n-0\n", kBadDensity, 0, "", ""},
      {"OverflowingDensity", "t\nAr\n300\n1e999\n", kBadDensity, 0, "", ""},
      {"ZeroDensity", "t\nAr\n300\n0\n", kBadDensity, 0, "", ""},
      {"NegativeDensity", "t\nAr\n300\n-40\n", kBadDensity, 0, "", ""},
      {"HalfAKelvinAccepted", t + "\nAr\n0.5\n40\n", kAccepted, 1, cannotOpen(t),
       ""},
      {"TitleOf987Characters", title987 + "\nAr\n300\n40\n", kAccepted, 1, cannotOpen(title987),
       "TITLE ENTERED AS '" + title987 + "'\n"},
      {"TitleOf988Characters", std::string(988, 'x') + "\nAr\n300\n40\n", kTitleTooLong, 0, "",
       ""},
      {"GasAnswerOf4000CharactersIsArgon", t + "\n" + std::string(4000, 'K') + "\n300\n40\n",
       kAccepted, 1, cannotOpen(t), "YOU ARE SIMULATING Ar GAS!"},
      {"NonAsciiTitleKeptAsTyped", kDir + "r\xc3\xa9sum\xc3\xa9\xff\nAr\n300\n40\n", kAccepted, 1,
       cannotOpen(kDir + "r\xc3\xa9sum\xc3\xa9\xff"),
       "TITLE ENTERED AS '" + kDir + "r\xc3\xa9sum\xc3\xa9\xff'\n"},
      {"NonAsciiGasIsArgon", t + "\n\xc3\x84r\n300\n40\n", kAccepted, 1, cannotOpen(t),
       "YOU ARE SIMULATING Ar GAS!"},
      {"NonAsciiDigitsAreNoTemperature", "t\nAr\n\xef\xbc\x93\xef\xbc\x90\xef\xbc\x90\n40\n",
       kBadTemperature, 0, "", ""},
      // A NUL byte or another control character is no white space: it stays part of the
      // word, which as a file name or a symbol would be cut or garbled, so it is refused.
      {"NulInsideTheTitle", t + "\0tail\nAr\n300\n40\n"s, kControlInTitle, 0, "", ""},
      {"NulBytesOnly", "\0\0\0"s, kControlInTitle, 0, "", ""},
      {"EscapeInsideTheTitle", "t\x1b[2J\nAr\n300\n40\n", kControlInTitle, 0, "", ""},
      {"DeleteAtTheEndOfTheTitle", "t\x7f\nAr\n300\n40\n", kControlInTitle, 0, "", ""},
      {"NulInsideTheGasSymbol", "t\nHe\0junk\n300\n40\n"s, kControlInGas, 0, "",
       "TITLE ENTERED AS 't'\n"},
      {"ControlCharacterPastTheTenthByteOfTheGasAnswer", "t\nArgonArgon\x01\n300\n40\n",
       kControlInGas, 0, "", ""},
      {"NulAfterTheTemperatureIsPartOfItsWord", "t\nAr\n300\0\n40\n"s, kBadTemperature, 0, "",
       ""},
      // 43755.97760774746 mol/m^3 of argon gives a box of exactly 2160 natural units of
      // volume, one atom per unit: the highest density that is accepted.
      {"ArgonAtExactlyOneAtomPerUnitVolume", t + "\nAr\n300\n43755.97760774746\n", kAccepted, 1,
       cannotOpen(t), ""},
      {"DensityWhoseBoxWouldBeInfinite", "t\nAr\n300\n1e-310\n", kTooThin, 0, "", ""},
      {"CrlfLineEnds", t + "\r\nNe\r\n300\r\n40\r\n", kAccepted, 1, cannotOpen(t),
       "YOU ARE SIMULATING Ne GAS!"},
  };
  for (Row& row : densityLimitRows()) rows.push_back(row);
  return rows;
}

class BadAnswers : public ::testing::TestWithParam<Row> {};

TEST_P(BadAnswers, EndTheDialogueAsTheRowSays) {
  const Row& row = GetParam();
  e2e::TempDir dir;
  // A processor-time limit ends a row that starts a simulation by mistake.
  e2e::RunResult run = e2e::run({kProgram}, row.answers, dir.path(), [] {
    rlimit cpu = {60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
  });
  EXPECT_EQ(run.status, row.status);
  EXPECT_TRUE(e2e::endsWith(run.out, row.ending))
      << "transcript ends with:\n"
      << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 400));
  EXPECT_EQ(run.err, row.err);
  if (!row.shows.empty()) {
    EXPECT_NE(run.out.find(row.shows), std::string::npos) << run.out;
  }
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, BadAnswers, ::testing::ValuesIn(answerRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
