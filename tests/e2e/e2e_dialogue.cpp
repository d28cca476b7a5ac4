// orvantis-md on answers that end the program before the time loop: the console transcript of
// a rejection, exit statuses, no files left behind, and output files that cannot be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kProgram = ORVANTIS_MD;

std::string line(const std::string& text) { return text + "\n"; }

const std::string kRule = line("  " + std::string(61, '!'));
const std::string kSpacedRule = line("\n" + kRule.substr(0, kRule.size() - 1));

// The console up to the temperature question, for the title and the gas symbol as echoed.
std::string upToTemperatureQuestion(const std::string& title, const std::string& atype) {
  return kSpacedRule + line("                  WELCOME TO ORVANTIS MD!") + kRule +
         line("\n  ENTER A TITLE FOR YOUR CALCULATION!") +
         kSpacedRule + "                  TITLE ENTERED AS '" + title + "'\n" + kRule +
         kSpacedRule + line("  WHICH NOBLE GAS WOULD YOU LIKE TO SIMULATE? (DEFAULT IS ARGON)") +
         line("\n  FOR HELIUM,  TYPE 'He' THEN PRESS 'return' TO CONTINUE") +
         line("  FOR NEON,    TYPE 'Ne' THEN PRESS 'return' TO CONTINUE") +
         line("  FOR ARGON,   TYPE 'Ar' THEN PRESS 'return' TO CONTINUE") +
         line("  FOR KRYPTON, TYPE 'Kr' THEN PRESS 'return' TO CONTINUE") +
         line("  FOR XENON,   TYPE 'Xe' THEN PRESS 'return' TO CONTINUE") + kRule +
         kSpacedRule + "\n                     YOU ARE SIMULATING " + atype + " GAS! \n" +
         kSpacedRule + kSpacedRule + line("\n  YOU WILL NOW ENTER A FEW SIMULATION PARAMETERS") +
         kRule + line("\n\n  ENTER THE INTIAL TEMPERATURE OF YOUR GAS IN KELVIN");
}

const std::string kDensityQuestion =
    line("\n\n  ENTER THE NUMBER DENSITY IN moles/m^3") +
    line("  FOR REFERENCE, NUMBER DENSITY OF AN IDEAL GAS AT STP IS ABOUT 40 moles/m^3") +
    line("  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3");

TEST(Rejection, TemperatureTranscript) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({kProgram}, "run1\nAr\n-5\n40\n", dir.path());
  EXPECT_EQ(run.out, upToTemperatureQuestion("run1", "Ar") +
                         line("\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE "
                              "TRY AGAIN WITH A POSITIVE TEMPERATURE!!!"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

// An unknown gas word is echoed as Ar and argon's volume unit applies.
TEST(Rejection, HighDensityTranscript) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({kProgram}, "dense X 300 50000\n", dir.path());
  char volume[200];
  snprintf(volume, sizeof volume,
           "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS %f NATURAL UNITS\n",
           (2160 / (50000 * 6.022140857e23)) / 3.7949992920124995e-29);
  EXPECT_EQ(run.out,
            upToTemperatureQuestion("dense", "Ar") + kDensityQuestion +
                line("\n\n\n  YOUR DENSITY IS VERY HIGH!\n") + volume +
                line("  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of "
                     "Volume) MAY DIVERGE") +
                line("  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

// Every refusal ends with status 0 and creates no file; a file of the run's names that was there
// before stays as it was.
TEST(Rejection, RefusedRunsLeaveNoFiles) {
  const std::string earlier = "an earlier step log\n";
  for (const std::string& answers : std::vector<std::string>{
           "run1 Ar 0 40", "run1 Ar -5 40", "run1 Ar warm 40", "run1 Ar 300 0", "run1 Ar 300 -40",
        "run1 Ar 300 dense", "run1 Ar 300 50000", "run1 He 300 1e5", "", "run1", "run1 Ar",
        "run1 Ar 300", std::string(988, 'r') + " Ar 300 40"}) {
    SCOPED_TRACE("answers: " + answers.substr(0, 40));
    e2e::TempDir dir;
    e2e::writeFile(dir.file("run1_output.txt"), earlier);
    e2e::RunResult run = e2e::run({kProgram}, answers + "\n", dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(e2e::entries(dir.path()), std::set<std::string>{"run1_output.txt"});
    EXPECT_EQ(e2e::readFile(dir.file("run1_output.txt")), earlier);
  }
}

// A file that cannot be opened is named on standard error with the reason, the run stops before
// the time loop with status 1, and the files already created are gone again.
TEST(FileFailure, TitleInADirectoryThatDoesNotExist) {
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({kProgram}, "missing/run1 Ar 300 40\n", dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("missing/run1_traj.xyz"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(strerror(ENOENT)), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("PERCENTAGE"), std::string::npos);
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

TEST(FileFailure, DirectoryInThePlaceOfTheStepLogOrTheAverages) {
  for (const char* blocked : {"run1_output.txt", "run1_average.txt"}) {
    SCOPED_TRACE(blocked);
    e2e::TempDir dir;
    std::filesystem::create_directory(dir.file(blocked));
    e2e::RunResult run = e2e::run({kProgram}, "run1 Ar 300 40\n", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(blocked), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(strerror(EISDIR)), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("PERCENTAGE"), std::string::npos);
    EXPECT_EQ(e2e::entries(dir.path()), std::set<std::string>{blocked});
  }
}

}  // namespace
