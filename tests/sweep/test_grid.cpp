// Unit tests of the sweep: the grid: value lists and logarithmic ranges, gas lists, grid files and
// their errors, the checks of a grid, its points in order with their titles and seeds, and its
// settings as orvantis-md checks them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sweep_test_support.h"

using orvantis::sweep::checkGrid;
using orvantis::sweep::gridPoints;
using orvantis::sweep::parseGasList;
using orvantis::sweep::parseReplicas;
using orvantis::sweep::parseValueList;
using orvantis::sweep::pointSteps;
using orvantis::sweep::readGridFile;
using orvantis::sweep::setGridSetting;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SweepGrid;
using orvantis::sweep::UsageError;

namespace {

using namespace sweep_tests;

// A case of a value list: the text as a user types it and the exact strings expected back. Strings
// are compared rather than numbers, so a case also pins the spelling: " 40 , 1e3 " loses its
// spaces but keeps "1e3" and does not become "1000".
struct ListCase {
  const char* text;
  Values values;
};

class ValueLists : public testing::TestWithParam<ListCase> {};

TEST_P(ValueLists, GiveTheValuesInOrder) {
  EXPECT_EQ(parseValueList(GetParam().text, "density"), GetParam().values);
}

// A range START:END:COUNT is spaced evenly in the logarithm: 40:35000:3 has its middle at sqrt(40
// * 35000) = 1183.2, given as 1183. Inner values are rounded to four significant digits, so
// 10000:100000:3 gives 31620 where the exact middle is 31622.8. The two ends keep the spelling
// they were typed with, while inner values get a computed one: "1e14" stays, but the middle of
// 1e14:1e16 reads "1e+15". Ranges may run downwards, and may stand among plain values in one list.
INSTANTIATE_TEST_SUITE_P(Sweep, ValueLists,
                         testing::Values(ListCase{"40,1000,35000", {"40", "1000", "35000"}},
                                         ListCase{" 40 , 1e3 ", {"40", "1e3"}},
                                         ListCase{"1:1000:4", {"1", "10", "100", "1000"}},
                                         ListCase{"40:35000:3", {"40", "1183", "35000"}},
                                         ListCase{"1000:10:3", {"1000", "100", "10"}},
                                         ListCase{"10000:100000:3", {"10000", "31620", "100000"}},
                                         ListCase{"0.001:0.1:3", {"0.001", "0.01", "0.1"}},
                                         ListCase{"7.5:7.5:1", {"7.5"}},
                                         ListCase{"-5,0,0.5", {"-5", "0", "0.5"}},
                                         ListCase{"5,1:100:3", {"5", "1", "10", "100"}},
                                         ListCase{"1e10:1e14:3", {"1e10", "1000000000000", "1e14"}},
                                         ListCase{"1e14:1e16:3", {"1e14", "1e+15", "1e16"}},
                                         ListCase{"1e60:1e70:3", {"1e60", "1e+65", "1e70"}},
                                         ListCase{"1e20:1e26:3", {"1e20", "1e+23", "1e26"}},
                                         ListCase{"1e-6:1e-4:3", {"1e-6", "1e-05", "1e-4"}},
                                         ListCase{"1e-300:1e300:3", {"1e-300", "1", "1e300"}},
                                         ListCase{"1e300:1e-300:3", {"1e300", "1", "1e-300"}},
                                         ListCase{"1e-300:1e300:7",
                                                  {"1e-300", "1e-200", "1e-100", "1", "1e+100",
                                                   "1e+200", "1e300"}}));

// Every value a range gives is a decimal number that reads back as the finite number it names.
TEST(Sweep, RangeValuesReadBackAsFiniteNumbers) {
  // The second range runs from the smallest positive double almost to the largest, so END / START
  // overflows to infinity. An implementation that forms this ratio directly fails here, as one
  // that rounds a value down to zero would.
  for (const char* range : {"1e-300:1e300:41", "4.9e-324:1.7e308:100", "1:1e6:1000"})
    for (const std::string& value : parseValueList(range, "density")) {
      // strtod leaves end at the first character it did not use, so a terminator there means that
      // the whole text was read as a number. An empty text would pass that check but give 0, which
      // the test for a positive number catches.
      char* end = nullptr;
      double number = strtod(value.c_str(), &end);
      EXPECT_EQ(*end, '\0') << value;
      EXPECT_TRUE(std::isfinite(number) && number > 0) << value;
      // strtod also accepts "inf", "nan" and hexadecimal; the character set keeps those spellings
      // out of the values.
      EXPECT_EQ(value.find_first_not_of("0123456789.e+-"), std::string::npos) << value;
    }
}

class BadValueLists : public testing::TestWithParam<const char*> {};

TEST_P(BadValueLists, AreUsageErrors) {
  EXPECT_THROW(parseValueList(GetParam(), "density"), UsageError) << GetParam();
}

// Most cases are malformed text, but some are well formed and fail on their values. 40:100:1 asks
// one value of two different ends, while 7.5:7.5:1 above is accepted. 0:100:3 and -1:100:3 have no
// logarithm to start from, though a plain list may hold zero or negative values. 10:10.01:50 gives
// repeats once rounded to four digits. In the last case the middle, about 1.7976e308, rounds to
// 1.798e308, which is beyond the largest double.
INSTANTIATE_TEST_SUITE_P(Sweep, BadValueLists,
                         testing::Values("", "40,", "abc", "4O", "nan", "inf", "0x10", "40/2",
                                         "40:100", "40:100:0", "40:100:x", "0:100:3", "-1:100:3",
                                         "40:100:1", "40,40", "10:10.01:50", "1:2:3:4",
                                         "1.7975e308:1.79769e308:3"));

// Symbols are matched with their exact case, and repeated or empty entries are refused just as in
// value lists. The expected order is the order typed, which later decides the order of the points.
TEST(Sweep, GasListsTakeOnlyTheTableSymbols) {
  EXPECT_EQ(parseGasList("Ar,Ne,He,Kr,Xe"), (Values{"Ar", "Ne", "He", "Kr", "Xe"}));
  for (const char* bad : {"argon", "ar", "Ar,Ar", "", "Ar,,Ne"})
    EXPECT_THROW(parseGasList(bad), UsageError) << bad;
}

// The two density lines add up: the range gives 40, 400 and 4000, and the second line appends
// 35000. Settings behave differently, since a repeated one replaces the earlier value.
TEST_F(SweepFiles, GridFileGivesListsAndSteps) {
  std::string path = write("grid.txt",
                           "# argon isotherms\n"
                           "gas = Ar\n"
                           "\n"
                           "temperature = 120, 300\n"
                           "density = 40:4000:3\n"
                           "density = 35000\n"
                           "steps = 20\n");
  SweepGrid grid = readGridFile(path);
  EXPECT_EQ(grid.gases, (Values{"Ar"}));
  EXPECT_EQ(grid.temperatures, (Values{"120", "300"}));
  EXPECT_EQ(grid.densities, (Values{"40", "400", "4000", "35000"}));
  EXPECT_EQ(grid.settings.steps, 20);
}

TEST_F(SweepFiles, GridFileErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"gas = Ar\ncolour = red\n", ":2: unknown key 'colour'"},
      {"gas Ar\n", ":1: expected KEY = VALUES"},
      {"gas = Ar\n# fine\ndensity = 40,x\n", ":3: the density 'x'"},
      {"density = 40\ndensity = 40\n", ":2: the density 40 appears twice"},
      {"steps = 0\n", ":1: the step count '0'"},
  };
  for (const Case& c : cases) {
    std::string path = write("grid.txt", c.text);
    try {
      readGridFile(path);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const UsageError& error) {
      // A substring search leaves the wording after the checked part free to change, but the path
      // must stand directly before the line number.
      EXPECT_NE(std::string(error.what()).find(path + c.message), std::string::npos)
          << error.what();
    }
  }
  EXPECT_THROW(readGridFile((dir / "missing.txt").string()), UsageError);
  try {
    // Opening a directory for reading can succeed on Linux and fail at the first read, so checking
    // the open alone would take it for an empty grid file. The expected ending is the system's own
    // text for that error.
    readGridFile(dir.string());
    ADD_FAILURE() << "a directory read as a grid file";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot read the grid file '" + dir.string() +
                                             "': Is a directory");
  }
}

TEST(Sweep, GridNeedsEveryListAndNoRepeats) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40"}, 0, {}};
  EXPECT_NO_THROW(checkGrid(grid));
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the braced list needs one common type for auto to deduce.
  for (auto spoil :
       {+[](SweepGrid& g) { g.gases.clear(); }, +[](SweepGrid& g) { g.temperatures.clear(); },
        +[](SweepGrid& g) { g.densities.clear(); },
        +[](SweepGrid& g) { g.densities.push_back("40"); }}) {
    // Each change is made to a fresh copy of the accepted grid, so that one missing list or the
    // repeated density 40 is the sole reason for the refusal.
    SweepGrid spoilt = grid;
    spoil(spoilt);
    EXPECT_THROW(checkGrid(spoilt), UsageError);
  }
}

// The gas changes slowest and the density fastest, giving 2 * 2 * 2 = 8 points. Code that finds a
// point by its index depends on this order.
TEST(Sweep, PointsComeInGridOrderWithTheirTitlesAndSteps) {
  SweepGrid grid{{"Ar", "He"}, {"120", "300"}, {"40", "1000"}, 0, {}};
  std::vector<StatePoint> points = gridPoints(grid);
  ASSERT_EQ(points.size(), 8u);
  std::vector<std::string> titles;
  for (const StatePoint& p : points) titles.push_back(pointTitle("iso", p));
  EXPECT_EQ(titles,
            (Values{"iso/Ar_120K_40", "iso/Ar_120K_1000", "iso/Ar_300K_40", "iso/Ar_300K_1000",
                    "iso/He_120K_40", "iso/He_120K_1000", "iso/He_300K_40", "iso/He_300K_1000"}));
  // With no step count set, the number of steps depends on the point. Index 4 is the first helium
  // point (1 gas * 2 temperatures * 2 densities before it), so it differs from index 0 in the gas
  // alone. A count set in the grid then replaces that default.
  EXPECT_EQ(pointSteps(grid, points[0]), 200);
  EXPECT_EQ(pointSteps(grid, points[4]), 50000);
  grid.settings.steps = 7;
  EXPECT_EQ(pointSteps(grid, points[4]), 7);
}

TEST(Sweep, SeedsComeInnermostAndNameThePointsTheyRun) {
  SweepGrid grid = argonAt300({"40", "1000"}, 0);
  // Lists the titles for the grid as it stands at each call, so the steps below can change one
  // setting at a time and compare again.
  auto titles = [](const SweepGrid& g) {
    Values names;
    for (const StatePoint& p : gridPoints(g)) names.push_back(pointTitle("iso", p));
    return names;
  };
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40", "iso/Ar_300K_1000"}));
  grid.settings.equilibrate = 100;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40", "iso/Ar_300K_1000"}))
      << "only a seed is named in the title";
  // Three replicas run each state point with the seeds 1, 2 and 3, and the seed becomes part of
  // the title. Without the suffix the replicas of one point would share a title.
  grid.replicas = 3;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40_s1", "iso/Ar_300K_40_s2", "iso/Ar_300K_40_s3",
                                  "iso/Ar_300K_1000_s1", "iso/Ar_300K_1000_s2",
                                  "iso/Ar_300K_1000_s3"}));
  // The replica count is cleared before a seed is set, because a grid takes its seeds from one or
  // the other; a grid file with both is refused.
  grid.replicas = 0;
  grid.settings.seed = 17;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40_s17", "iso/Ar_300K_1000_s17"}));
  // One seed gives one point for each density, so index 1 is the second density and not a second
  // seed.
  EXPECT_EQ(gridPoints(grid)[1].seed, 17);
}

// Each setting is checked by the settings table, as orvantis-md checks its option; the sweep
// drops the spaces around a value first. The cases are those the sweep took apart from
// orvantis-md before: a step count above 999999999, an equilibration of 0 steps, an error target
// of 1 or more.
TEST(Sweep, SettingsAreCheckedAsOrvantisMdChecksThem) {
  // A value that must be accepted, with a check of the field it should land in. The check is a
  // plain function pointer, so its lambdas cannot capture and must get the grid as an argument.
  struct Taken {
    const char* name;
    const char* text;
    void (*expect)(const SweepGrid&);
  };
  // The largest step count is 2147483646, one below the largest 32-bit int, whereas a seed may
  // reach 2147483647 itself. Both limits are tested from the other side in the refused list.
  const Taken taken[] = {
      {"steps", "10", [](const SweepGrid& g) { EXPECT_EQ(g.settings.steps, 10); }},
      {"steps", "2147483646",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.steps, 2147483646); }},
      {"equilibrate", " 20000 ",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.equilibrate, 20000); }},
      {"seed", "2147483647",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.seed, 2147483647u); }},
      {"coupling-time", " 0.5 ",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.couplingTime, 0.5); }},
      {"until-error", "1e-2",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.untilError, 0.01); }},
      {"boundary", " periodic ",
       [](const SweepGrid& g) { EXPECT_EQ(g.settings.boundary, Boundary::Periodic); }},
  };
  for (const Taken& t : taken) {
    SweepGrid grid;
    // The result of settingNamed is dereferenced unchecked, so each name in these tables must be
    // one the settings table knows. Names are spelt with hyphens here and with underscores in a
    // grid file.
    setGridSetting(*orvantis::settings::settingNamed(t.name), t.text, grid);
    t.expect(grid);
  }
  // Whole numbers must be plain digits: "1e3" is refused for equilibrate although it equals 1000,
  // and "+3" for the seed. For the coupling time, "0x1p-3" is 0.125 and in range, but hexadecimal
  // is not taken, and "1e999" overflows. The error target excludes both of its ends, 0 and 1.
  const std::pair<const char*, std::vector<const char*>> refused[] = {
      {"steps", {"0", "-1", "1.5", "x", "", "2147483647", "99999999999"}},
      {"equilibrate", {"0", "-1", "1.5", "x", "", "1e3", "9999999999"}},
      {"seed", {"0", "2147483648", "-3", "+3"}},
      {"coupling-time", {"0", "-0.1", "x", "inf", "nan", "1e999", "0x1p-3", ""}},
      {"until-error", {"0", "1", "5", "-0.01", "nan", "1%"}},
      {"boundary", {"Periodic", "wall", "", "p", "periodic,walls"}},
  };
  for (const auto& [name, texts] : refused)
    for (const char* text : texts) {
      SweepGrid grid;
      EXPECT_THROW(setGridSetting(*orvantis::settings::settingNamed(name), text, grid),
                   UsageError)
          << name << " " << text;
    }
  // The accepted 100000 and the refused 0 and 100001 fix the range of the replica count at both
  // ends.
  EXPECT_EQ(parseReplicas("4"), 4);
  EXPECT_EQ(parseReplicas("100000"), 100000);
  for (const char* bad : {"0", "100001"}) EXPECT_THROW(parseReplicas(bad), UsageError) << bad;
  struct Message {
    const char *name, *text, *message;
  };
  const Message messages[] = {
      {"seed", "0", "the seed '0' is not a whole number from 1 to 2147483647"},
      {"boundary", "pbc", "the boundary 'pbc' is neither walls nor periodic"},
      {"until-error", "1", "the relative error '1' is not a number between 0 and 1"},
  };
  for (const Message& m : messages) {
    SweepGrid grid;
    try {
      setGridSetting(*orvantis::settings::settingNamed(m.name), m.text, grid);
      ADD_FAILURE() << m.name << " " << m.text << " taken";
    } catch (const UsageError& error) {
      // The whole message is compared, with no file or line before it: setGridSetting knows
      // neither, and a grid file's errors carry them in front of the same text.
      EXPECT_STREQ(error.what(), m.message);
    }
  }
}

TEST_F(SweepFiles, GridFileGivesTheSettingsAndRefusesASeedWithReplicas) {
  SweepGrid grid = readGridFile(write("grid.txt",
                                      "gas = Ar\n"
                                      "equilibrate = 1000\n"
                                      "coupling_time = 0.5\n"
                                      "replicas = 4\n"
                                      "until_error = 0.02\n"
                                      "equilibrate = 2000\n"));
  EXPECT_EQ(grid.settings.equilibrate, 2000) << "a setting given twice takes its last value";
  EXPECT_EQ(grid.settings.couplingTime, 0.5);
  EXPECT_EQ(grid.replicas, 4);
  // Replicas leave the seed unset instead of storing their first one there, so the two settings
  // remain distinguishable.
  EXPECT_FALSE(grid.settings.seed);
  EXPECT_EQ(grid.settings.untilError, 0.02);
  // A file with a seed and no gas still reads without error. Reading checks single lines and
  // conflicts between them; that every list is present is checked by checkGrid.
  EXPECT_EQ(readGridFile(write("seed.txt", "seed = 9\n")).settings.seed, 9u);
  // The conflict is reported where the second of the two keys stands. The comment between them
  // counts as a line, hence 3.
  std::string both = write("both.txt", "seed = 3\n# replicas too\nreplicas = 2\n");
  try {
    readGridFile(both);
    ADD_FAILURE() << "a seed and replicas in one file";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find(both + ":3: a seed and a replica count"),
              std::string::npos)
        << error.what();
  }
  for (const char* bad : {"seed = 0\n", "equilibrate = -5\n", "equilibrate = 0\n",
                          "coupling_time = 0\n", "until_error = 1%\n", "until_error = 5\n",
                          "replicas = two\n"})
    EXPECT_THROW(readGridFile(write("bad.txt", bad)), UsageError) << bad;
}

TEST_F(SweepFiles, BoundaryIsWallsOrPeriodicInAGridFile) {
  EXPECT_EQ(
      readGridFile(write("grid.txt", "gas = Ar\nboundary = periodic\n")).settings.boundary,
      Boundary::Periodic);
  // A file that does not mention the boundary gets walls, so existing grid files keep their
  // meaning.
  EXPECT_EQ(readGridFile(write("plain.txt", "gas = Ar\n")).settings.boundary, Boundary::Walls);
  std::string bad = write("bad.txt", "gas = Ar\nboundary = box\n");
  try {
    readGridFile(bad);
    ADD_FAILURE() << "boundary = box taken";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), bad + ":2: the boundary 'box' is neither walls nor "
                                               "periodic");
  }
}

TEST_F(SweepFiles, RdfIsYesOrNoInAGridFile) {
  EXPECT_TRUE(readGridFile(write("grid.txt", "gas = Ar\nrdf = yes\n")).settings.rdf);
  // The last value wins here too, so a later "no" switches off an earlier "yes".
  EXPECT_FALSE(readGridFile(write("no.txt", "gas = Ar\nrdf = yes\nrdf = no\n")).settings.rdf);
  EXPECT_FALSE(readGridFile(write("plain.txt", "gas = Ar\n")).settings.rdf);
  std::string bad = write("bad.txt", "gas = Ar\nrdf = 1\n");
  try {
    readGridFile(bad);
    ADD_FAILURE() << "rdf = 1 taken";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), bad + ":2: the rdf setting '1' is neither yes nor no");
  }
}

// The grid check looks at the two settings together, after both are in place, so their order in a
// grid does not matter. One equilibration step is enough to make the coupling time acceptable.
TEST(Sweep, CouplingTimeNeedsAnEquilibration) {
  SweepGrid grid = argonAt300({"40"}, 0);
  grid.settings.couplingTime = 0.5;
  EXPECT_THROW(checkGrid(grid), UsageError);
  grid.settings.equilibrate = 1;
  EXPECT_NO_THROW(checkGrid(grid));
}

}  // namespace
