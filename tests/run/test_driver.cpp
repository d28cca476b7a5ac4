// The gas table, the setup dialogue driven through in-memory streams, and the run's parameters
// set up from its answers: step count, time step, box and file names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogue.h"
#include "options.h"
#include "particles.h"
#include "refusals.h"
#include "run_setup.h"

using orvantis::files::kDensityTooHighLine;
using orvantis::files::kRefusalMark;
using orvantis::run::Answers;
using orvantis::run::DialogueEnd;
using orvantis::run::GivenAnswers;
using orvantis::run::RunSetup;

namespace {

// --- Gas table ----------------------------------------------------------------------------------

struct GasRow {
  const char* answer;
  const char* symbol;
  double timefac, PressFac, TempFac, VolFac;
};

const GasRow kArgonRow = {"Ar", "Ar", 2.09618e-12, 51695201.06691862, 142.095,
                          3.7949992920124995e-29};

GasRow argonFor(const char* answer) {
  GasRow row = kArgonRow;
  row.answer = answer;
  return row;
}

// Test names from the answer typed; the empty answer gets a name of its own.
template <class Case>
std::string answerName(const ::testing::TestParamInfo<Case>& info) {
  return *info.param.answer ? info.param.answer : "EmptyWord";
}

class GasTable : public ::testing::TestWithParam<GasRow> {};

TEST_P(GasTable, RowBitForBit) {
  const GasRow& want = GetParam();
  const Gas& gas = gasFor(want.answer);
  EXPECT_STREQ(gas.symbol, want.symbol);
  EXPECT_EQ(gas.timefac, want.timefac);
  EXPECT_EQ(gas.PressFac, want.PressFac);
  EXPECT_EQ(gas.TempFac, want.TempFac);
  EXPECT_EQ(gas.VolFac, want.VolFac);
  // The natural unit of energy twice: pressure times volume, and temperature times kB.
  EXPECT_NEAR(gas.PressFac * gas.VolFac, gas.TempFac * kBSI, 1e-9 * gas.TempFac * kBSI);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GasTable,
    ::testing::Values(GasRow{"He", "He", 1.7572698825166272e-12, 8152287.336171632,
                             10.864459551225972, 1.8399744000000005e-29},
                      GasRow{"Ne", "Ne", 2.1192341945685407e-12, 27223022.27659913,
                             40.560648991243625, 2.0570823999999997e-29},
                      kArgonRow,
                      GasRow{"Kr", "Kr", 8.051563913585078e-13, 59935428.40275003,
                             199.1817584391428, 4.5882712000000004e-29},
                      GasRow{"Xe", "Xe", 9.018957925790732e-13, 70527773.72794868,
                             280.30305642163006, 5.4872e-29}),
    answerName<GasRow>);

INSTANTIATE_TEST_SUITE_P(OtherWordsAreArgon, GasTable,
                         ::testing::Values(argonFor("he"), argonFor("AR"), argonFor("Argon"),
                                           argonFor("X"), argonFor(""), argonFor("Xenon")),
                         answerName<GasRow>);

// --- Setup dialogue -----------------------------------------------------------------------------

struct Dialogue {
  bool accepted;
  std::string out;
};

// In static storage, as the program keeps them: the answers of the last dialogue, and the
// parameters set up from them when it accepted them.
Answers answers;
RunSetup setup;

// Runs the dialogue on the typed answers and the given ones; the run is set up from its
// answers, with the options, when it accepts them. Returns how it ended.
DialogueEnd converse(const std::string& typed, std::string& out, const GivenAnswers& given = {},
                     const orvantis::settings::RunSettings& options = {}) {
  std::string copy = typed;
  FILE* in = fmemopen(copy.data(), copy.size(), "r");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* console = open_memstream(&buffer, &size);
  EXPECT_NE(in, nullptr);
  EXPECT_NE(console, nullptr);
  DialogueEnd end = conductDialogue(in, console, answers, given);
  fclose(in);
  fclose(console);
  out.assign(buffer, size);
  free(buffer);
  if (end == DialogueEnd::Accepted) setup = setupRun(answers, options);
  return end;
}

// Runs the dialogue on the typed answers alone.
Dialogue talk(const std::string& typed) {
  Dialogue result;
  result.accepted = converse(typed, result.out) == DialogueEnd::Accepted;
  return result;
}

double volumeFor(double rho, double VolFac) { return (2160.0 / (rho * NA)) / VolFac; }

TEST(Dialogue, ArgonAt300KAnd40MolesPerCubicMetre) {
  Dialogue d = talk("run1\nAr\n300\n40\n");
  ASSERT_TRUE(d.accepted) << d.out;
  EXPECT_STREQ(atype, "Ar");
  EXPECT_EQ(Tinit, 300 / 142.095);
  EXPECT_NEAR(Tinit, 2.11, 0.01);
  EXPECT_EQ(N, 2160);
  EXPECT_EQ(answers.rho, 40.0);
  EXPECT_EQ(answers.temperature, 300.0);
  EXPECT_STREQ(answers.gas.symbol, "Ar");
  EXPECT_EQ(setup.Vol, volumeFor(40, 3.7949992920124995e-29));
  EXPECT_NEAR(setup.Vol, 2.36e6, 0.01e6);
  EXPECT_EQ(L, pow(setup.Vol, 1.0 / 3.0));
  EXPECT_NEAR(L, 133, 1);
  EXPECT_EQ(setup.NumTime, 200);
  EXPECT_EQ(setup.dt, 5e-15 / 2.09618e-12);
  EXPECT_STREQ(setup.answers.prefix, "run1");
  EXPECT_STREQ(setup.tfn, "run1_traj.xyz");
  EXPECT_STREQ(setup.ofn, "run1_output.txt");
  EXPECT_STREQ(setup.afn, "run1_average.txt");
  EXPECT_STREQ(setup.ffn, "run1_frames.xyz");
  EXPECT_EQ(setup.settings.frames, 0);
  // Nothing follows the last question once the answers are accepted.
  const std::string lastQuestion =
      "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";
  EXPECT_EQ(d.out.substr(d.out.size() - lastQuestion.size()), lastQuestion);
}

TEST(Dialogue, HeliumAt300KAnd40MolesPerCubicMetre) {
  Dialogue d = talk("hot He 300 40");
  ASSERT_TRUE(d.accepted) << d.out;
  EXPECT_EQ(Tinit, 300 / 10.864459551225972);
  EXPECT_NEAR(Tinit, 27.6, 0.1);
  EXPECT_EQ(setup.Vol, volumeFor(40, 1.8399744000000005e-29));
  EXPECT_NEAR(setup.Vol, 4.87e6, 0.01e6);
  EXPECT_EQ(setup.NumTime, 50000);
  EXPECT_EQ(setup.dt, 2e-15 / 1.7572698825166272e-12);
}

// Step count and step length by the symbol after the gas choice; the step is 2 fs for helium
// and 5 fs for every other gas, dt is it in natural units.
struct StepCase {
  const char* answer;
  const char* atype;
  int NumTime;
  double seconds, timefac;
};

class StepChoice : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepChoice, CountAndTimeStep) {
  const StepCase& c = GetParam();
  Dialogue d = talk(std::string("t ") + c.answer + " 300 40");
  ASSERT_TRUE(d.accepted) << d.out;
  EXPECT_STREQ(atype, c.atype);
  EXPECT_NE(d.out.find(std::string("\n                     YOU ARE SIMULATING ") + c.atype +
                       " GAS! \n"),
            std::string::npos);
  EXPECT_EQ(setup.NumTime, c.NumTime);
  EXPECT_EQ(setup.dt, c.seconds / c.timefac);
}

INSTANTIATE_TEST_SUITE_P(
    Gases, StepChoice,
    ::testing::Values(StepCase{"He", "He", 50000, 2e-15, 1.7572698825166272e-12},
                      StepCase{"Ne", "Ne", 200, 5e-15, 2.1192341945685407e-12},
                      StepCase{"Ar", "Ar", 200, 5e-15, 2.09618e-12},
                      StepCase{"Kr", "Kr", 200, 5e-15, 8.051563913585078e-13},
                      StepCase{"Xe", "Xe", 200, 5e-15, 9.018957925790732e-13},
                      StepCase{"he", "Ar", 200, 5e-15, 2.09618e-12},
                      StepCase{"Argon", "Ar", 200, 5e-15, 2.09618e-12},
                      // longer than atype holds: read whole, matches nothing
                      StepCase{"HeHeHeHeHeHeHeHe", "Ar", 200, 5e-15, 2.09618e-12}),
    answerName<StepCase>);

TEST(Dialogue, TwoWordTitleGivesItsSecondWordToTheGasQuestion) {
  Dialogue d = talk("my run\n300\n40\n");
  ASSERT_TRUE(d.accepted) << d.out;
  EXPECT_STREQ(setup.answers.prefix, "my");
  EXPECT_STREQ(atype, "Ar");
  EXPECT_EQ(Tinit, 300 / 142.095);
  EXPECT_EQ(answers.rho, 40.0);
}

TEST(Dialogue, TitleOf987CharactersFitsEveryFileName) {
  const std::string title(987, 't');
  Dialogue d = talk(title + " Ar 300 40");
  ASSERT_TRUE(d.accepted) << d.out;
  EXPECT_EQ(setup.answers.prefix, title);
  EXPECT_EQ(setup.afn, title + "_average.txt");
}

// Answers that end the dialogue: the message comes after the last question asked, and nothing
// is asked after it.
struct RejectCase {
  const char* name;
  std::string answers;
  const char* lastQuestion;
  const char* message;
};

const std::string kHighDensity = "YOUR DENSITY IS VERY HIGH!";
const char* const kQuestions[] = {"ENTER A TITLE", "WHICH NOBLE GAS",
                                  "ENTER THE INTIAL TEMPERATURE", "ENTER THE NUMBER DENSITY"};

class Rejection : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejection, EndsWithItsMessageAfterTheQuestion) {
  const RejectCase& c = GetParam();
  Dialogue d = talk(c.answers);
  EXPECT_FALSE(d.accepted);
  size_t message = d.out.find(c.message);
  ASSERT_NE(message, std::string::npos) << d.out;
  size_t asked = d.out.find(c.lastQuestion);
  ASSERT_NE(asked, std::string::npos);
  EXPECT_LT(asked, message);
  for (const char* question : kQuestions)
    EXPECT_EQ(d.out.find(question, asked + 1), std::string::npos) << question;
  if (c.message != kHighDensity) {
    EXPECT_EQ(d.out.find("VERY HIGH"), std::string::npos);
  }
  // The sweep tells a refusal by the start of its line.
  size_t lineStart = d.out.rfind('\n', message) + 1;
  std::string refusal = d.out.substr(lineStart, d.out.find('\n', message) - lineStart);
  if (c.message == kHighDensity)
    EXPECT_EQ(refusal, kDensityTooHighLine);
  else
    EXPECT_EQ(refusal.rfind(kRefusalMark, 0), 0u) << refusal;
}

const char* const kTemperature = "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!";
const char* const kDensity = "NUMBER DENSITY MUST BE A POSITIVE NUMBER!";
const char* const kAskT = "ENTER THE INTIAL TEMPERATURE";
const char* const kAskRho = "ENTER THE NUMBER DENSITY";

INSTANTIATE_TEST_SUITE_P(
    Answers, Rejection,
    ::testing::Values(
        RejectCase{"ZeroKelvin", "t Ar 0 40", kAskT, kTemperature},
        RejectCase{"NegativeKelvin", "t Ar -5 40", kAskT, kTemperature},
        RejectCase{"TemperatureNotANumber", "t Ar warm 40", kAskT, kTemperature},
        RejectCase{"InfiniteTemperature", "t Ar inf 40", kAskT, kTemperature},
        RejectCase{"NaNTemperature", "t Ar nan 40", kAskT, kTemperature},
        RejectCase{"ArgonAt50000", "t Ar 300 50000", kAskRho, kHighDensity.c_str()},
        RejectCase{"ZeroDensity", "t Ar 300 0", kAskRho, kDensity},
        RejectCase{"NegativeDensity", "t Ar 300 -40", kAskRho, kDensity},
        RejectCase{"DensityNotANumber", "t Ar 300 dense", kAskRho, kDensity},
        RejectCase{"InfiniteDensity", "t Ar 300 inf", kAskRho, kDensity},
        RejectCase{"NaNDensity", "t Ar 300 nan", kAskRho, kDensity},
        RejectCase{"DensityWithInfiniteBox", "t He 300 1e-305", kAskRho,
                   "THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!"},
        RejectCase{"NoAnswers", "", "ENTER A TITLE", "INPUT ENDED BEFORE THE TITLE"},
        RejectCase{"NoGas", "t\n", "WHICH NOBLE GAS", "INPUT ENDED BEFORE THE GAS SYMBOL"},
        RejectCase{"NoTemperature", "t Ar ", kAskT, "INPUT ENDED BEFORE THE TEMPERATURE"},
        RejectCase{"NoDensity", "t Ar 300\n", kAskRho, "INPUT ENDED BEFORE THE NUMBER DENSITY"},
        RejectCase{"TitleOf988Characters", std::string(988, 't') + " Ar 300 40", "ENTER A TITLE",
                   "THE TITLE IS LONGER THAN 987 CHARACTERS!"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(Dialogue, HighDensityMessageReportsCountAndVolume) {
  Dialogue d = talk("t Ar 300 50000");
  double Vol = volumeFor(50000, 3.7949992920124995e-29);
  EXPECT_NEAR(Vol, 1.89e3, 0.01e3);
  char text[200];
  snprintf(text, sizeof text,
           "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS %f NATURAL UNITS\n", Vol);
  EXPECT_NE(d.out.find(text), std::string::npos) << d.out;
}

TEST(Dialogue, SmallPositiveAnswersPass) {
  EXPECT_TRUE(talk("t Ar 0.5 40").accepted);
  EXPECT_TRUE(talk("t He 300 1e-280").accepted);  // a huge box that is still finite
  EXPECT_TRUE(talk("t Ar 300 35000").accepted);  // the liquid-argon reference
  EXPECT_NEAR(setup.Vol, 2.70e3, 0.01e3);
}

// The highest density that passes is one particle per natural unit of volume,
// 1 / (NA VolFac) mol/m^3: just below it passes, just above it is refused.
struct DensityLimit {
  const char* gas;
  double VolFac, about;
};

class DensityTest : public ::testing::TestWithParam<DensityLimit> {};

TEST_P(DensityTest, OneParticlePerNaturalVolumeIsTheLimit) {
  const DensityLimit& c = GetParam();
  const double limit = 1 / (NA * c.VolFac);
  EXPECT_NEAR(limit, c.about, 0.01e4);
  char answers[100];
  snprintf(answers, sizeof answers, "t %s 300 %.17g", c.gas, 0.999 * limit);
  EXPECT_TRUE(talk(answers).accepted) << answers;
  snprintf(answers, sizeof answers, "t %s 300 %.17g", c.gas, 1.001 * limit);
  EXPECT_FALSE(talk(answers).accepted) << answers;
}

INSTANTIATE_TEST_SUITE_P(Gases, DensityTest,
                         ::testing::Values(DensityLimit{"He", 1.8399744000000005e-29, 9.02e4},
                                           DensityLimit{"Ne", 2.0570823999999997e-29, 8.07e4},
                                           DensityLimit{"Ar", 3.7949992920124995e-29, 4.38e4},
                                           DensityLimit{"Kr", 4.5882712000000004e-29, 3.62e4},
                                           DensityLimit{"Xe", 5.4872e-29, 3.03e4}),
                         [](const ::testing::TestParamInfo<DensityLimit>& info) {
                           return std::string(info.param.gas);
                         });

// Answers given by option: each is shown after its question as if typed and checked alike; a
// refusal of a given answer is told apart from a refusal of a typed one.
struct GivenCase {
  const char* name;
  std::string typed;
  GivenAnswers given;
  DialogueEnd end;
  const char* shown;  // what the console shows after the question of the first given answer
};

class Given : public ::testing::TestWithParam<GivenCase> {};

TEST_P(Given, EndTheDialogueAsTheCaseSays) {
  const GivenCase& c = GetParam();
  std::string out;
  EXPECT_EQ(converse(c.typed, out, c.given), c.end) << out;
  EXPECT_NE(out.find(c.shown), std::string::npos) << out;
}

GivenAnswers givenTemperature(const char* temperature) {
  GivenAnswers given;
  given.temperature = temperature;
  return given;
}

GivenAnswers givenAll(const char* density) {
  GivenAnswers given;
  given.title = "g";
  given.gas = "Kr";
  given.temperature = "300";
  given.density = density;
  return given;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Given,
    ::testing::Values(
        GivenCase{"AllGiven", "", givenAll("40"), DialogueEnd::Accepted,
                  "  ENTER A TITLE FOR YOUR CALCULATION!\ng\n"},
        GivenCase{"GivenDensityRefused", "", givenAll("0"), DialogueEnd::RefusedGiven,
                  "35000 moles/m^3\n0\n\n  !!!!! NUMBER DENSITY MUST BE"},
        GivenCase{"GivenNumberWithUnit", "t Ar 40", givenTemperature("300K"),
                  DialogueEnd::RefusedGiven, "KELVIN\n300K\n\n  !!!!! ABSOLUTE TEMPERATURE"},
        GivenCase{"TypedRefusedAfterAGivenOne", "t Ar 0", givenTemperature("300"),
                  DialogueEnd::Refused, "KELVIN\n300\n\n\n  ENTER THE NUMBER DENSITY"},
        GivenCase{"TypedMissingAfterAGivenOne", "t Ar", givenTemperature("300"),
                  DialogueEnd::Refused, "INPUT ENDED BEFORE THE NUMBER DENSITY"}),
    [](const ::testing::TestParamInfo<GivenCase>& info) { return info.param.name; });

// The options that shape the run: a step count of its own, and frames. The time step stays the
// gas's.
TEST(Setup, StepsAndFramesOfTheOptions) {
  orvantis::settings::RunSettings options;
  options.steps = 7;
  options.frames = 3;
  std::string out;
  ASSERT_EQ(converse("t He 300 40", out, {}, options), DialogueEnd::Accepted) << out;
  EXPECT_EQ(setup.NumTime, 7);
  EXPECT_EQ(setup.dt, 2e-15 / 1.7572698825166272e-12);
  EXPECT_EQ(setup.settings.frames, 3);
  EXPECT_STREQ(setup.ffn, "t_frames.xyz");
}

}  // namespace
