// Unit tests of the settings table: every setting reads back what it shows, the names and keys
// that programs and files look settings up by are unique, and the rules between settings.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "run_settings.h"

namespace {

using namespace orvantis::settings;

// A value each setting accepts, as its option would be given.
std::string acceptedValue(const Setting& setting) {
  const std::string name = setting.name;
  if (name == "gas") return "Kr";
  if (name == "boundary") return "periodic";
  if (name == "coupling-time") return "0.25";
  if (name == "until-error") return "1e-2";
  if (name == "title" || name == "temperature" || name == "density") return "x1";
  return "7";
}

// The settings given as options and shown again as options read back to the same options:
// what a sweep hands a point is what the point's orvantis-md takes.
TEST(SettingsTable, EverySettingReadsBackWhatItShows) {
  RunSettings given;
  for (const Setting& setting : settingsTable()) {
    EXPECT_FALSE(setting.shown(given)) << setting.name << " is shown before it is given";
    ASSERT_EQ(applySetting(setting, acceptedValue(setting), given), "") << setting.name;
    ASSERT_TRUE(setting.shown(given)) << setting.name;
  }
  std::vector<std::string> args = settingArguments(given);
  RunSettings back;
  for (std::size_t k = 0; k < args.size(); k++) {
    const Setting* setting = settingNamed(args[k].substr(2));
    ASSERT_NE(setting, nullptr) << args[k];
    std::string value = setting->check != nullptr ? args[++k] : "";
    ASSERT_EQ(applySetting(*setting, value, back), "") << args[k];
  }
  EXPECT_EQ(settingArguments(back), args);
  EXPECT_EQ(back.couplingTime, 0.25);
  EXPECT_EQ(back.untilError, 0.01);
  EXPECT_EQ(back.boundary, Boundary::Periodic);
  EXPECT_EQ(back.seed, 7u);
}

// A refused value leaves the settings as they were.
TEST(SettingsTable, RefusedValueChangesNothing) {
  RunSettings settings;
  settings.steps = 5;
  EXPECT_EQ(applySetting(*settingNamed("steps"), std::to_string(INT_MAX - 1), settings), "");
  EXPECT_EQ(settings.steps, INT_MAX - 1);
  EXPECT_EQ(applySetting(*settingNamed("steps"), std::to_string(INT_MAX), settings),
            "'2147483647' is not a whole number from 1 to 2147483646");
  EXPECT_EQ(settings.steps, INT_MAX - 1);
  EXPECT_NE(applySetting(*settingNamed("gas"), "argon", settings), "");
  EXPECT_EQ(settings.gas, "");
}

TEST(SettingsTable, NamesAndKeysAreUnique) {
  std::set<std::string> names, shortNames, gridKeys, summaryKeys;
  for (const Setting& setting : settingsTable()) {
    EXPECT_TRUE(names.insert(setting.name).second) << setting.name;
    if (*setting.shortName) {
      EXPECT_TRUE(shortNames.insert(setting.shortName).second) << setting.name;
    }
    if (setting.gridKey) {
      EXPECT_TRUE(gridKeys.insert(setting.gridKey).second) << setting.name;
      EXPECT_EQ(settingOfGridKey(setting.gridKey), &setting);
    }
    if (setting.summaryKey) {
      EXPECT_TRUE(summaryKeys.insert(setting.summaryKey).second) << setting.name;
    }
    EXPECT_EQ(settingNamed(setting.name), &setting);
  }
  EXPECT_EQ(settingNamed("replicas"), nullptr) << "the sweep's own option is no run setting";
  EXPECT_EQ(settingOfGridKey("gas"), nullptr) << "the lists are the sweep's own";
}

TEST(SettingsTable, SummaryIsWrittenWithAnEquilibrationASeedAnErrorTargetOrJson) {
  struct Case {
    const char* what;
    void (*ask)(RunSettings&);
    bool summary;
  };
  const Case cases[] = {
      {"nothing", [](RunSettings&) {}, false},
      {"steps, frames, threads and the box",
       [](RunSettings& s) {
         s.steps = 9;
         s.frames = 3;
         s.threads = 2;
         s.boundary = Boundary::Periodic;
       },
       false},
      {"equilibration", [](RunSettings& s) { s.equilibrate = 1; }, true},
      {"seed 1", [](RunSettings& s) { s.seed = 1; }, true},
      {"error target", [](RunSettings& s) { s.untilError = 0.5; }, true},
      {"json", [](RunSettings& s) { s.json = true; }, true},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    c.ask(settings);
    EXPECT_EQ(wantsSummary(settings), c.summary) << c.what;
  }
}

TEST(SettingsTable, CouplingTimeNeedsAnEquilibrationAndHasItsDefault) {
  RunSettings settings;
  EXPECT_TRUE(couplingTimeHasEquilibration(settings));
  EXPECT_EQ(couplingTimeOf(settings), kDefaultCouplingTime);
  EXPECT_EQ(seedOf(settings), 1u);
  settings.couplingTime = 0.3;
  EXPECT_FALSE(couplingTimeHasEquilibration(settings));
  settings.equilibrate = 10;
  EXPECT_TRUE(couplingTimeHasEquilibration(settings));
  EXPECT_EQ(couplingTimeOf(settings), 0.3);
}

// A flag in a grid file is yes or no, the last of them counting, and is written back as yes;
// a setting with a value is taken and written as its option takes it.
TEST(SettingsTable, FlagsOfAGridFileAreYesOrNo) {
  const Setting& rdf = *settingOfGridKey("rdf");
  RunSettings settings;
  EXPECT_EQ(gridText(rdf, settings), std::nullopt);
  EXPECT_EQ(applyGridSetting(rdf, "yes", settings), "");
  EXPECT_TRUE(settings.rdf);
  EXPECT_EQ(gridText(rdf, settings), "yes");
  for (const char* refused : {"", "1", "Yes", "true"}) {
    EXPECT_EQ(applyGridSetting(rdf, refused, settings),
              "'" + std::string(refused) + "' is neither yes nor no");
    EXPECT_TRUE(settings.rdf) << refused;
  }
  EXPECT_EQ(applyGridSetting(rdf, "no", settings), "");
  EXPECT_FALSE(settings.rdf);
  const Setting& steps = *settingOfGridKey("steps");
  EXPECT_EQ(applyGridSetting(steps, "40", settings), "");
  EXPECT_EQ(gridText(steps, settings), "40");
  EXPECT_NE(applyGridSetting(steps, "yes", settings), "");
}

// Each setting of the structure needs the sample it sets, and the profile the walls; the
// defaults stand where nothing is asked.
TEST(SettingsTable, StructureSettingsNeedTheirSampleAndTheProfileTheWalls) {
  struct Case {
    const char* what;
    void (*ask)(RunSettings&);
    const char* rule;
  };
  const Case cases[] = {
      {"nothing", [](RunSettings&) {}, ""},
      {"g(r) and all its settings",
       [](RunSettings& s) {
         s.rdf = true;
         s.rdfBin = 0.1;
         s.rdfRange = 3;
         s.sampleEvery = 4;
         s.boundary = Boundary::Periodic;
       },
       ""},
      {"the profile and its bin",
       [](RunSettings& s) {
         s.profile = true;
         s.profileBin = 1;
       },
       ""},
      {"a bin of g(r) alone", [](RunSettings& s) { s.rdfBin = 0.1; }, "--rdf-bin requires --rdf"},
      {"a range of g(r) beside the profile",
       [](RunSettings& s) {
         s.profile = true;
         s.rdfRange = 3;
       },
       "--rdf-range requires --rdf"},
      {"a bin of the profile beside g(r)",
       [](RunSettings& s) {
         s.rdf = true;
         s.profileBin = 0.1;
       },
       "--profile-bin requires --profile"},
      {"a stride alone", [](RunSettings& s) { s.sampleEvery = 2; },
       "--sample-every requires --rdf or --profile"},
      {"the profile of the periodic box",
       [](RunSettings& s) {
         s.profile = true;
         s.boundary = Boundary::Periodic;
       },
       "--profile requires the walls: the periodic box has none"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    c.ask(settings);
    EXPECT_EQ(structureRule(settings), c.rule) << c.what;
  }
  RunSettings plain;
  EXPECT_EQ(rdfBinOf(plain), kDefaultRdfBin);
  EXPECT_EQ(profileBinOf(plain), kDefaultProfileBin);
  EXPECT_EQ(sampleEveryOf(plain), kDefaultSampleEvery);
  plain.rdfBin = 0.05;
  plain.profileBin = 0.2;
  plain.sampleEvery = 3;
  EXPECT_EQ(rdfBinOf(plain), 0.05);
  EXPECT_EQ(profileBinOf(plain), 0.2);
  EXPECT_EQ(sampleEveryOf(plain), 3);
}

}  // namespace
