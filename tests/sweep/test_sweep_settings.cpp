// Unit tests of the sweep: the settings a sweep remembers: written as a grid file, read back,
// compared, and checked against a sweep directory with and without them.
#include <gtest/gtest.h>

#include <filesystem>

#include "results_table.h"
#include "sweep_settings.h"
#include "sweep_test_support.h"

using orvantis::sweep::checkRememberedSettings;
using orvantis::sweep::gridPoints;
using orvantis::sweep::readGridFile;
using orvantis::sweep::rememberSettings;
using orvantis::sweep::resultsCsv;
using orvantis::sweep::setGridSetting;
using orvantis::sweep::settingsDifference;
using orvantis::sweep::settingsText;
using orvantis::sweep::SweepGrid;
using orvantis::sweep::UsageError;

namespace {

using namespace sweep_tests;

// The settings come out in a fixed order, whatever order they were assigned in: replicas is set
// before untilError here, yet the expected text depends only on the writer.
TEST(Sweep, SettingsTextIsAGridFileOfTheAskedSettings) {
  SweepGrid grid = argonAt300({"40"}, 500);
  grid.settings.equilibrate = 1;
  grid.settings.couplingTime = 0.5;
  grid.replicas = 4;
  grid.settings.untilError = 0.01;
  std::string text = settingsText(grid);
  // Only the part from the steps line to the end of the text is compared, so anything written
  // ahead of it is free to change, while a line added between or after these five settings fails
  // the test. Without a steps line, find gives npos and substr throws, which fails the test too.
  EXPECT_EQ(text.substr(text.find("\nsteps")),
            "\nsteps = 500\nequilibrate = 1\ncoupling_time = 0.5\nreplicas = 4\n"
            "until_error = 0.01\n");
  SweepGrid plain;
  std::string plainText = settingsText(plain);
  // A setting line is recognised by its " = ", so whatever text a plain grid still gives must not
  // contain that sequence. The closing newline matters as well: the next checks expect a single
  // setting to follow this text directly, on a line of its own.
  EXPECT_EQ(plainText.find(" = "), std::string::npos) << "nothing asked, nothing written";
  EXPECT_EQ(plainText.back(), '\n');
  SweepGrid periodic;
  periodic.settings.boundary = Boundary::Periodic;
  EXPECT_EQ(settingsText(periodic), plainText + "boundary = periodic\n");
  SweepGrid rdf;
  rdf.settings.rdf = true;
  EXPECT_EQ(settingsText(rdf), plainText + "rdf = yes\n");
}

// Each case asks for its setting on an empty grid, and the file must give the same setting back.
// The comparison goes through settingsDifference, so a setting that function does not compare
// would pass here unnoticed.
TEST_F(SweepFiles, SettingsReadBackAsTheyWereWritten) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid;
    c.ask(grid);
    SweepGrid back = readGridFile(write("settings", settingsText(grid)));
    EXPECT_EQ(settingsDifference(back, grid), "") << c.what;
    // A settings file goes through the same reader as a grid file, but must bring no gases,
    // temperatures or densities with it.
    EXPECT_TRUE(back.gases.empty() && back.temperatures.empty() && back.densities.empty());
  }
}

// The message puts the values of the first argument before "not" and those of the second after it.
// Only settings that differ appear, and an unset one reads as "no --name".
TEST(Sweep, SettingsDifferenceNamesEachSettingThatDiffers) {
  SweepGrid before = argonAt300({"40"}, 500), now = before;
  EXPECT_EQ(settingsDifference(before, now), "");
  now.densities = {"40", "50"};
  EXPECT_EQ(settingsDifference(before, now), "") << "the grid's lists are no setting";
  now.settings.steps = 5;
  EXPECT_EQ(settingsDifference(before, now), "--steps 500, not --steps 5");
  now.settings.equilibrate = 100;
  now.replicas = 2;
  // Three differences are joined by a comma and a final "and", in the same order on both sides. As
  // before has neither a seed nor replicas, that side names both options, while the other names
  // just the one in use.
  EXPECT_EQ(settingsDifference(before, now),
            "--steps 500, no --equilibrate and no --seed or --replicas, not --steps 5, "
            "--equilibrate 100 and --replicas 2");
  // From here both grids share steps 5, equilibrate 100 and replicas 2, so the checks below see
  // only what they change themselves. The replicas 2 in a later message comes from this copy.
  before = now;
  // Goes through the text form of a setting, so that two spellings of one number, such as 1e-2 and
  // 0.01, can be given to the two grids.
  auto set = [](const char* name, const char* text, SweepGrid& grid) {
    setGridSetting(*orvantis::settings::settingNamed(name), text, grid);
  };
  set("coupling-time", "0.5", before);
  set("coupling-time", "0.50", now);
  set("until-error", "1e-2", before);
  set("until-error", "0.01", now);
  EXPECT_EQ(settingsDifference(before, now), "") << "numbers are compared by value";
  now.settings.untilError.reset();
  EXPECT_EQ(settingsDifference(before, now), "--until-error 0.01, not no --until-error");
  now = before;
  // Seed and replicas count as one choice. Swapping replicas 2 for seed 2 gives a single
  // difference, not one for a lost --replicas and another for a new --seed.
  now.replicas = 0;
  now.settings.seed = 2;
  EXPECT_EQ(settingsDifference(before, now), "--replicas 2, not --seed 2");
  now = before;
  now.settings.boundary = Boundary::Periodic;
  // The box has a name even when nobody asked for it: the default reads as "--boundary walls",
  // unlike --rdf below, whose absence reads as "no --rdf".
  EXPECT_EQ(settingsDifference(before, now), "--boundary walls, not --boundary periodic");
  EXPECT_EQ(settingsDifference(now, before), "--boundary periodic, not --boundary walls");
  now = before;
  now.settings.rdf = true;
  EXPECT_EQ(settingsDifference(before, now), "no --rdf, not --rdf");
}

// A sweep directory with the files the settings check reads.
class SweepDirectory : public SweepFiles {
 protected:
  std::string sweep() { return (dir / "S").string(); }
  // An empty string means that the file is not created at all, not that an empty one is written.
  // Tests use this to choose between a directory with settings, with only a table, or with
  // neither.
  void makeSweep(const std::string& settings, const std::string& table) {
    fs::create_directory(dir / "S");
    if (!settings.empty()) write("S/sweep_settings", settings);
    if (!table.empty()) write("S/results.csv", table);
  }
  // The message of the refusal, "" when the grid's settings are accepted.
  std::string refusal(const SweepGrid& grid) {
    // Only a UsageError counts as a refusal. Any other exception leaves this function and fails
    // the test, so a crash of the check cannot be taken for a refusal.
    try {
      checkRememberedSettings(sweep(), grid);
      return "";
    } catch (const UsageError& error) {
      return error.what();
    }
  }
};

TEST_F(SweepDirectory, NewSweepTakesAnySettings) {
  SweepGrid grid = argonAt300({"40"}, 5);
  grid.replicas = 2;
  // The directory does not exist yet at this call; makeSweep creates it afterwards for the second
  // check.
  EXPECT_EQ(refusal(grid), "");
  makeSweep("", "");
  EXPECT_EQ(refusal(grid), "") << "an empty directory";
}

TEST_F(SweepDirectory, RemembersItsSettingsAndRefusesOthers) {
  SweepGrid first = argonAt300({"40"}, 500);
  makeSweep(settingsText(first), "");
  EXPECT_EQ(refusal(first), "");
  SweepGrid other = first;
  // The density list may grow between runs of one sweep because the lists are not settings. The
  // steps changed next are one, and bring the refusal.
  other.densities = {"40", "60"};
  EXPECT_EQ(refusal(other), "") << "a grid extended with the same settings";
  other.settings.steps = 5;
  std::string message = refusal(other);
  EXPECT_NE(message.find("the sweep " + sweep() + " was run with --steps 500, not --steps 5"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("--restart"), std::string::npos) << message;
  other = first;
  other.settings.seed = 1;
  EXPECT_NE(refusal(other).find("no --seed or --replicas, not --seed 1"), std::string::npos);
}

// A settings file without the boundary line is of the walled box, as every settings file
// written before the periodic box was.
TEST_F(SweepDirectory, RemembersItsBoxAndASettingsFileWithoutOneIsOfTheWalls) {
  SweepGrid walls = argonAt300({"40"}, 500), periodic = walls;
  periodic.settings.boundary = Boundary::Periodic;
  // Written by hand, since the case needs a file that surely has no boundary line.
  makeSweep("steps = 500\n", "");
  EXPECT_EQ(refusal(walls), "");
  std::string message = refusal(periodic);
  EXPECT_NE(message.find("was run with --boundary walls, not --boundary periodic"),
            std::string::npos)
      << message;
  write("S/sweep_settings", settingsText(periodic));
  EXPECT_EQ(refusal(periodic), "");
  message = refusal(walls);
  EXPECT_NE(message.find("was run with --boundary periodic, not --boundary walls"),
            std::string::npos)
      << message;
}

TEST_F(SweepDirectory, DamagedSettingsAreRefused) {
  makeSweep("steps = many\n", "");
  std::string message = refusal(argonAt300({"40"}, 5));
  EXPECT_NE(message.find(sweep() + "/sweep_settings:1: the step count 'many'"), std::string::npos)
      << message;
  EXPECT_NE(message.find("--restart"), std::string::npos) << message;
  // The file has to go first, as a directory of the same name takes its place. This tries a path
  // that exists but cannot be read as settings.
  fs::remove(dir / "S" / "sweep_settings");
  fs::create_directory(dir / "S" / "sweep_settings");
  EXPECT_NE(refusal(argonAt300({"40"}, 5)).find("is not a file"), std::string::npos);
}

// A table of complete argon and helium points made without a settings file.
std::string tableOf(int steps) {
  // One temperature and one density for two gases give two grid points, matched by the two results
  // in the list. The "2 complete points" expected of rememberSettings further down is this count.
  SweepGrid grid = argonAt300({"40"}, steps);
  grid.gases = {"Ar", "He"};
  return resultsCsv(grid, gridPoints(grid), {complete(1), complete(2)});
}

TEST_F(SweepDirectory, WithoutSettingsTakesThoseItsCompletePointsAgreeWith) {
  makeSweep("", tableOf(500));
  // The asked grid need not equal the table's: it adds the density 1000 and leaves helium out, and
  // is still accepted because its settings agree.
  SweepGrid same = argonAt300({"40", "1000"}, 500);
  EXPECT_EQ(refusal(same), "");
  SweepGrid fewer = same;
  fewer.settings.steps = 5;
  std::string message = refusal(fewer);
  EXPECT_NE(message.find("has no sweep_settings, and the complete points of " + sweep() +
                         "/results.csv were run with --steps 500, not --steps 5"),
            std::string::npos)
      << message;
  SweepGrid equilibrated = same;
  equilibrated.settings.equilibrate = 100;
  EXPECT_NE(refusal(equilibrated).find("no --equilibrate, not --equilibrate 100"),
            std::string::npos);
  SweepGrid replicas = same;
  replicas.replicas = 2;
  EXPECT_NE(refusal(replicas), "");
}

// Without a settings file, a table without the boundary column is of the walled box, and one
// with it of the box it names.
TEST_F(SweepDirectory, WithoutSettingsTheBoxIsTheTables) {
  SweepGrid walls = argonAt300({"40"}, 500), periodic = walls;
  periodic.settings.boundary = Boundary::Periodic;
  makeSweep("", tableOf(500));
  std::string message = refusal(periodic);
  EXPECT_NE(message.find("were run with --boundary walls, not --boundary periodic"),
            std::string::npos)
      << message;
  write("S/results.csv", resultsCsv(periodic, gridPoints(periodic), {complete(1)}));
  EXPECT_EQ(refusal(periodic), "");
  message = refusal(walls);
  EXPECT_NE(message.find("were run with --boundary periodic, not --boundary walls"),
            std::string::npos)
      << message;
}

TEST_F(SweepDirectory, WithoutSettingsTheProgramsOwnStepsAreKnownByGas) {
  // The two rows differ in their steps, yet together they match a run without --steps, which is
  // what 0 stands for in the grid. Asking for 200 outright is refused although argon's own count
  // is 200.
  makeSweep("", tableOf(0));  // 200 steps for argon, 50000 for helium
  EXPECT_EQ(refusal(argonAt300({"40"}, 0)), "");
  std::string message = refusal(argonAt300({"40"}, 200));
  EXPECT_NE(message.find("with no --steps, not --steps 200"), std::string::npos) << message;
}

// Even the very grid that produced the table is refused, so the refusal comes from what the table
// cannot tell, not from a difference in settings.
TEST_F(SweepDirectory, WithoutSettingsATableWithSummariesIsRefused) {
  SweepGrid seeded = argonAt300({"40"}, 20);
  seeded.settings.seed = 3;
  makeSweep("", resultsCsv(seeded, gridPoints(seeded), {completeWithSummary(1, "20")}));
  EXPECT_NE(refusal(seeded).find("has no sweep_settings to say how the points"),
            std::string::npos);
}

TEST_F(SweepDirectory, SettingsAreWrittenOnceOrOnRestart) {
  SweepGrid first = argonAt300({"40"}, 500);
  makeSweep("", "");
  EXPECT_EQ(rememberSettings(sweep(), first, false), "");
  EXPECT_EQ(read("S/sweep_settings"), settingsText(first));
  SweepGrid other = first;
  other.settings.steps = 5;
  // Differing settings are neither refused nor written here: the call returns an empty message and
  // leaves the file alone. The refusal is the work of checkRememberedSettings. Only the restart
  // flag, the last argument, lets the file be replaced, and then a message says so.
  EXPECT_EQ(rememberSettings(sweep(), other, false), "");
  EXPECT_EQ(read("S/sweep_settings"), settingsText(first)) << "kept";
  EXPECT_NE(rememberSettings(sweep(), other, true).find("now holds this run's settings"),
            std::string::npos);
  EXPECT_EQ(read("S/sweep_settings"), settingsText(other)) << "replaced on restart";
}

TEST_F(SweepDirectory, SettingsOfASweepWithoutThemAreTakenWithAWord) {
  makeSweep("", tableOf(500));
  SweepGrid same = argonAt300({"40"}, 500);
  std::string said = rememberSettings(sweep(), same, false);
  EXPECT_NE(said.find("the 2 complete points of " + sweep() + "/results.csv were run with this "
                      "run's settings"),
            std::string::npos)
      << said;
  // Once accepted, the settings are written down, so the following check finds a settings file
  // beside the table.
  EXPECT_EQ(read("S/sweep_settings"), settingsText(same));
  EXPECT_EQ(refusal(same), "");
}

}  // namespace
