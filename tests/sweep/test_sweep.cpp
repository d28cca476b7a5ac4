// Unit tests of the sweep: value lists and ranges, grid files, names, the completeness check
// of a point's files, the results table, the outcome of a run, the messages between the ranks
// of the MPI form, the scheduler, the rewrites of the table in a session and the second virial
// coefficient; and with the settings that make points write summaries: seeds and titles, the
// options a point runs with, its summary checked against it, the table's further columns, the
// virial lines and where they hold, and the settings a sweep remembers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "gas.h"
#include "grid.h"
#include "particles.h"
#include "point_files.h"
#include "point_process.h"
#include "refusals.h"
#include "results_table.h"
#include "run_files.h"
#include "point_summary.h"
#include "scheduler.h"
#include "session.h"
#include "stop_signals.h"
#include "summary_json.h"
#include "sweep_settings.h"
#include "sweep_text.h"
#include "virial.h"
#include "virial_lines.h"
#include "wire_format.h"

namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::string>;

// The expected values are strings, not numbers: the spelling counts, because a value goes as text
// into the titles of points and the rows of the table.
struct ListCase {
  const char* text;
  Values values;
};

class ValueLists : public testing::TestWithParam<ListCase> {};

TEST_P(ValueLists, GiveTheValuesInOrder) {
  EXPECT_EQ(parseValueList(GetParam().text, "density"), GetParam().values);
}

// A range FIRST:LAST:COUNT is spaced by equal factors: 1:1000:4 steps by 10. Its ends keep the
// spelling they were typed in, while the values between are rounded to four significant digits:
// the middle of 10000:100000:3 is 31622.8 and comes out as 31620. The ranges from 1e-300 to 1e300
// have ends whose quotient, 1e600, is beyond a double, so the spacing cannot rest on that
// quotient.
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
  // The second range runs from the smallest positive double to near the largest, where rounding a
  // value must give neither zero nor infinity. The third is dense: neighbours differ by a factor
  // of about 1.014, still enough to stay apart at four digits.
  for (const char* range : {"1e-300:1e300:41", "4.9e-324:1.7e308:100", "1:1e6:1000"})
    for (const std::string& value : parseValueList(range, "density")) {
      char* end = nullptr;
      double number = strtod(value.c_str(), &end);
      // strtod stops at the first character it cannot use, so a NUL at end means that the whole
      // text was a number.
      EXPECT_EQ(*end, '\0') << value;
      EXPECT_TRUE(std::isfinite(number) && number > 0) << value;
      // strtod also takes hexadecimal numbers, which the checks above would let pass; the
      // character set rules them out.
      EXPECT_EQ(value.find_first_not_of("0123456789.e+-"), std::string::npos) << value;
    }
}

class BadValueLists : public testing::TestWithParam<const char*> {};

TEST_P(BadValueLists, AreUsageErrors) {
  EXPECT_THROW(parseValueList(GetParam(), "density"), UsageError) << GetParam();
}

// The less plain cases: 4O ends in a letter; a range with an end of zero or below has no equal
// factors to step by; 40:100:1 asks one value to be two different ends, where 7.5:7.5:1 is taken.
// 10:10.01:50 would repeat values once they are rounded to four digits. In the last range the
// middle, about 1.7976e308, rounds to 1.798e308, which is above the largest double.
INSTANTIATE_TEST_SUITE_P(Sweep, BadValueLists,
                         testing::Values("", "40,", "abc", "4O", "nan", "inf", "0x10", "40/2",
                                         "40:100", "40:100:0", "40:100:x", "0:100:3", "-1:100:3",
                                         "40:100:1", "40,40", "10:10.01:50", "1:2:3:4",
                                         "1.7975e308:1.79769e308:3"));

// Symbols are matched with their case, a repeated gas is refused as a repeated value is, and the
// order asked is kept, since it becomes the grid's outermost order.
TEST(Sweep, GasListsTakeOnlyTheTableSymbols) {
  EXPECT_EQ(parseGasList("Ar,Ne,He,Kr,Xe"), (Values{"Ar", "Ne", "He", "Kr", "Xe"}));
  for (const char* bad : {"argon", "ar", "Ar,Ar", "", "Ar,,Ne"})
    EXPECT_THROW(parseGasList(bad), UsageError) << bad;
}


// A directory of its own for each test, removed afterwards.
class SweepFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so it needs a buffer of its own to change;
    // afterwards pattern holds the path of the directory made.
    std::string pattern = (fs::temp_directory_path() / "orvantis-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Writes a file of the test's directory, over an older one of the same name, and returns its
  // full path. Binary mode and a std::string keep each byte, NUL included. The temporary stream is
  // closed at the end of its statement, so the file is whole when the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads a file back byte for byte. One that cannot be opened gives an empty text, so a test that
  // must tell missing from empty has to look at the directory itself.
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
};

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
  // A list key given twice adds to its list: the range gives 40, 400 and 4000, and the second
  // density line appends 35000.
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
      EXPECT_NE(std::string(error.what()).find(path + c.message), std::string::npos)
          << error.what();
    }
  }
  EXPECT_THROW(readGridFile((dir / "missing.txt").string()), UsageError);
  try {
    // On Linux a directory can be opened for reading and only the read fails. Comparing the whole
    // message makes sure that this failure is reported with its reason and not taken for an empty
    // grid.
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
  // The plus signs turn the lambdas, each of a type of its own, into plain function pointers of
  // one type, without which the braces could not be looped over. Each one spoils a fresh copy of a
  // grid that was accepted, so the one change is the cause of the refusal.
  for (auto spoil :
       {+[](SweepGrid& g) { g.gases.clear(); }, +[](SweepGrid& g) { g.temperatures.clear(); },
        +[](SweepGrid& g) { g.densities.clear(); },
        +[](SweepGrid& g) { g.densities.push_back("40"); }}) {
    SweepGrid spoilt = grid;
    spoil(spoilt);
    EXPECT_THROW(checkGrid(spoilt), UsageError);
  }
}

TEST(Sweep, PointsComeInGridOrderWithTheirTitlesAndSteps) {
  // Gas is the outermost loop, then temperature, then density: 2 x 2 x 2 = 8 points, the first
  // helium point at index 4. The 0 after the lists is the replica count, for none.
  SweepGrid grid{{"Ar", "He"}, {"120", "300"}, {"40", "1000"}, 0, {}};
  std::vector<StatePoint> points = gridPoints(grid);
  ASSERT_EQ(points.size(), 8u);
  std::vector<std::string> titles;
  for (const StatePoint& p : points) titles.push_back(pointTitle("iso", p));
  EXPECT_EQ(titles,
            (Values{"iso/Ar_120K_40", "iso/Ar_120K_1000", "iso/Ar_300K_40", "iso/Ar_300K_1000",
                    "iso/He_120K_40", "iso/He_120K_1000", "iso/He_300K_40", "iso/He_300K_1000"}));
  // With no step count asked, the number of steps depends on the gas: 200 for argon, 50000 for
  // helium. A count in the settings replaces it for either gas.
  EXPECT_EQ(pointSteps(grid, points[0]), 200);
  EXPECT_EQ(pointSteps(grid, points[4]), 50000);
  grid.settings.steps = 7;
  EXPECT_EQ(pointSteps(grid, points[4]), 7);
}

// The files of a complete argon run of `steps` steps at 300 K and 40 mol/m^3, with made-up
// but well-formed numbers, as the run driver lays them out.
struct PointFiles {
  // For these tests a trajectory need only be there and not be empty; the step log and the
  // averages carry what is checked in detail.
  std::string traj = "2160\n";
  std::string log;
  std::string averages;
};

// Builds the three files in memory so that a test can edit them before writing. The log is a
// header and one row a step, the averages two heading lines and a single row, always with the
// walled box's headers.
PointFiles completeFiles(int steps, double rho) {
  PointFiles files;
  files.log =
      "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
      "Potential En. (n.u.) Total En. (n.u.)\n";
  // Both ends are included: a run of 10 steps logs 11 rows, from time 0 to 5e-14 s.
  for (int i = 0; i <= steps; i++) {
    char row[256];
    snprintf(row, sizeof row, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n", i * 5e-15,
             300.0, 0.0, 4560.0, -1.5, 4558.5);
    files.log += row;
  }
  const Gas& ar = gasFor("Ar");
  // The time step and volume are taken into the gas's natural units here and back to SI in the
  // row. For 40 mol/m^3 the volume is 2160 / (40 NA) = 8.96691e-23 m^3, the value the reading test
  // expects.
  double dt = 5e-15 / ar.timefac;
  double Vol = (2160 / (rho * NA)) / ar.VolFac;
  char row[256];
  // The total time counts one step more than asked, as the log has one row more: 11 x 5e-15 =
  // 5.5e-14 s for 10 steps.
  snprintf(row, sizeof row,
           "  %8.4e  %15.5f       %15.5f     %10.5f       %10.5f        %10.5e         %i\n",
           (steps + 1) * dt * ar.timefac, 299.86116, 0.0, 0.0, 0.0, Vol * ar.VolFac, 2160);
  files.averages =
      "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z      "
      "     V (m^3)              N\n"
      " --------------   -----------        ---------------   --------------   "
      "---------------   ------------   -----------\n" +
      std::string(row);
  return files;
}

TEST_F(SweepFiles, CompletePointFilesAreRecognisedAndRead) {
  PointFiles files = completeFiles(10, 40);
  write("Ar_300K_40_traj.xyz", files.traj);
  write("Ar_300K_40_output.txt", files.log);
  write("Ar_300K_40_average.txt", files.averages);
  Averages averages;
  StatePoint point{"Ar", "300", "40"};
  ASSERT_TRUE(readCompletePoint((dir / "Ar_300K_40").string(), point, 10, Boundary::Walls,
                                averages));
  // The averages are kept as the text of the file and not as numbers, so they can pass into the
  // results table with their digits unchanged.
  EXPECT_EQ(averages.T, "299.86116");
  EXPECT_EQ(averages.V, "8.96691e-23");
  EXPECT_EQ(averages.N, "2160");
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), point, 11, Boundary::Walls,
                                 averages))
      << "a step count other than the files' own";
  // The density is not written in the files, but their volume gives it away: 41 mol/m^3 would need
  // 8.7482e-23 m^3, not 8.96691e-23.
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"Ar", "300", "41"}, 10,
                                 Boundary::Walls, averages))
      << "a density other than the files' own";
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"He", "300", "40"}, 10,
                                 Boundary::Walls, averages))
      << "a gas whose time step differs";
}

// One way of spoiling a complete set of files: what names the test, and apply edits the texts in
// memory before they are written.
struct Damage {
  const char* what;
  void (*apply)(PointFiles&);
};

// The words of a line joined by single spaces, word k replaced by text.
std::string withWord(const std::string& line, std::size_t k, const std::string& text) {
  std::istringstream in(line);
  std::vector<std::string> row(std::istream_iterator<std::string>(in), {});
  // at() throws when the line has no word k, so a wrong column number stops the test instead of
  // writing past the row.
  row.at(k) = text;
  std::string joined;
  // The padding between columns is lost and the row begins with one space. The reader must not
  // depend on column widths; the test of other possible values below relies on that.
  for (const std::string& word : row) joined += " " + word;
  return joined;
}

// The averages row with column k (0 the total time, 1 T, 2 P, 3 PV/nT, 4 Z) made text.
void setAverage(PointFiles& f, std::size_t k, const std::string& text) {
  // The text ends in a line feed at size - 1, so the search begins at size - 2 and finds the one
  // before the last row; the row starts one further on. The line feed is put back after the edit,
  // so that calls can follow each other on the same file.
  std::size_t row = f.averages.rfind('\n', f.averages.size() - 2) + 1;
  f.averages = f.averages.substr(0, row) + withWord(f.averages.substr(row), k, text) + "\n";
}

// The last row of the step log with column k (0 the time, 1 T, 2 P, 3 to 5 the energies)
// made text.
void setLastStep(PointFiles& f, std::size_t k, const std::string& text) {
  // The last row is found as in setAverage, and its line feed is likewise restored; a loop over
  // the columns can therefore edit the row one word at a time.
  std::size_t row = f.log.rfind('\n', f.log.size() - 2) + 1;
  f.log = f.log.substr(0, row) + withWord(f.log.substr(row), k, text) + "\n";
}

class DamagedPointFiles : public SweepFiles, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedPointFiles, AreIncomplete) {
  // These are the files that the test above shows to be complete, so a case that is refused is
  // refused for its damage.
  PointFiles files = completeFiles(10, 40);
  GetParam().apply(files);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  Averages averages;
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
}

// The cases cover files cut short, rows missing or too many, text that is no number, and numbers
// that a walled run cannot write: nan, infinities, 1e999, which overflows a double, a hexadecimal
// form that strtod would take, and negative temperatures or pressures. A NUL byte hides the rest
// of a row from C string functions, so it has to be noticed in the text itself.
INSTANTIATE_TEST_SUITE_P(
    Sweep, DamagedPointFiles,
    testing::Values(
        Damage{"empty trajectory", [](PointFiles& f) { f.traj = ""; }},
        Damage{"step log cut mid-row", [](PointFiles& f) { f.log.resize(f.log.size() - 30); }},
        Damage{"step log one row short",
               [](PointFiles& f) { f.log.resize(f.log.rfind('\n', f.log.size() - 2) + 1); }},
        Damage{"step log one row too many",
               [](PointFiles& f) {
                 // Repeats the last row, header and earlier rows untouched: 12 rows where 10 steps
                 // have 11.
                 f.log += f.log.substr(f.log.rfind('\n', f.log.size() - 2) + 1);
               }},
        Damage{"step log of a longer run",
               [](PointFiles& f) { f.log = completeFiles(11, 40).log; }},
        Damage{"step log without header", [](PointFiles& f) { f.log.erase(0, 10); }},
        Damage{"step log row not numbers",
               [](PointFiles& f) { f.log.replace(f.log.size() - 10, 3, "abc"); }},
        Damage{"averages without row",
               [](PointFiles& f) {
                 // Cuts just behind the line feed before the last row, which leaves the two
                 // heading lines whole and no values.
                 f.averages.resize(f.averages.rfind('\n', f.averages.size() - 2) + 1);
               }},
        Damage{"averages row cut", [](PointFiles& f) { f.averages.resize(f.averages.size() - 3); }},
        Damage{"averages empty", [](PointFiles& f) { f.averages = ""; }},
        Damage{"averages with an extra line", [](PointFiles& f) { f.averages += "x\n"; }},
        Damage{"step log with an extra row",
               [](PointFiles& f) {
                 f.log += f.log.substr(f.log.rfind('\n', f.log.size() - 2) + 1);
               }},
        Damage{"NUL byte in a step row", [](PointFiles& f) { f.log[f.log.size() - 3] = '\0'; }},
        Damage{"step row of nan",
               [](PointFiles& f) {
                 // Each call replaces one column and finds the row afresh, until all six columns
                 // are nan.
                 for (std::size_t k = 0; k < 6; k++) setLastStep(f, k, "nan");
               }},
        Damage{"step row with inf energy", [](PointFiles& f) { setLastStep(f, 4, "-inf"); }},
        Damage{"step row with negative pressure", [](PointFiles& f) { setLastStep(f, 2, "-1.5"); }},
        Damage{"step row with negative temperature",
               [](PointFiles& f) { setLastStep(f, 1, "-300.0"); }},
        Damage{"step row in hexadecimal", [](PointFiles& f) { setLastStep(f, 3, "0x1p12"); }},
        Damage{"average T nan", [](PointFiles& f) { setAverage(f, 1, "nan"); }},
        Damage{"average P inf", [](PointFiles& f) { setAverage(f, 2, "inf"); }},
        Damage{"average PV over nT 1e999", [](PointFiles& f) { setAverage(f, 3, "1e999"); }},
        Damage{"average Z negative", [](PointFiles& f) { setAverage(f, 4, "-5"); }},
        Damage{"average T negative", [](PointFiles& f) { setAverage(f, 1, "-299.86116"); }},
        Damage{"NUL byte in the averages row",
               [](PointFiles& f) { f.averages[f.averages.rfind("299.86116") + 8] = '\0'; }}),
    [](const testing::TestParamInfo<Damage>& info) {
      // GoogleTest takes only letters, digits and underscores in the name of a parameterised test,
      // and the names must differ within the suite. Two descriptions that differ only in spaces or
      // punctuation would collide here.
      std::string name = info.param.what;
      // The cast matters where char is signed: isalnum is undefined for negative values other than
      // EOF.
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The edits of the damage cases below keep the files complete when the values they put in are
// ones a run can write: negative energies, exponent forms, other averages.
TEST_F(SweepFiles, FilesWithOtherPossibleValuesAreComplete) {
  PointFiles files = completeFiles(10, 40);
  // The potential and total energies may be negative, while the kinetic energy in column 3 and the
  // walled pressure may not; the pressure is therefore given a positive value, with a capital E.
  setLastStep(files, 4, "-2.5e3");
  setLastStep(files, 5, "-0.5");
  setLastStep(files, 2, "1.25E+2");
  setAverage(files, 2, "12.5");
  setAverage(files, 4, "0.98");
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  Averages averages;
  ASSERT_TRUE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                averages));
  EXPECT_EQ(averages.Z, "0.98");
}

// The files of a run in the periodic box: the periodic headers in place of the walled ones.
PointFiles periodicFiles(int steps, double rho) {
  PointFiles files = completeFiles(steps, rho);
  // Only the text before the first line feed is exchanged; the line feed and the rows stay. The
  // averages keep their second heading line, the one of dashes, which the two boxes share.
  files.log.replace(0, files.log.find('\n'), stepLogHeader(Boundary::Periodic));
  files.averages.replace(0, files.averages.find('\n'), averagesHeader(Boundary::Periodic));
  return files;
}

// A point's files are complete only for the box whose headers they have, and the virial
// pressure of the periodic box, with PV/nT and Z, may be below zero where the wall pressure
// may not; a temperature may be in neither box.
TEST_F(SweepFiles, PointFilesAreCompleteOnlyForTheBoxTheyWereRunIn) {
  // Writes all three files again on each call, under one title, so that no case is judged by what
  // an earlier one left behind.
  auto completeFor = [this](const PointFiles& files, Boundary boundary) {
    write("p_traj.xyz", files.traj);
    write("p_output.txt", files.log);
    write("p_average.txt", files.averages);
    Averages averages;
    return readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, boundary, averages);
  };
  PointFiles walls = completeFiles(10, 40), periodic = periodicFiles(10, 40);
  EXPECT_TRUE(completeFor(walls, Boundary::Walls));
  EXPECT_FALSE(completeFor(walls, Boundary::Periodic));
  EXPECT_TRUE(completeFor(periodic, Boundary::Periodic));
  EXPECT_FALSE(completeFor(periodic, Boundary::Walls));
  // A periodic log beside walled averages: the header of each file is checked, so one matching
  // file does not stand in for the other.
  PointFiles logOnly = walls;
  logOnly.log = periodic.log;
  EXPECT_FALSE(completeFor(logOnly, Boundary::Periodic)) << "the walled averages file";

  // These edits stay in periodic, and the cases below copy it. Each copy then differs from an
  // accepted set in one value alone.
  setLastStep(periodic, 2, "-3.5e6");
  setAverage(periodic, 2, "-1250000.5");
  setAverage(periodic, 3, "-0.25");
  setAverage(periodic, 4, "-0.03");
  EXPECT_TRUE(completeFor(periodic, Boundary::Periodic)) << "a negative virial pressure";
  PointFiles cold = periodic;
  setLastStep(cold, 1, "-300.0");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic));
  // Starting again from the accepted files undoes the temperature edit, so the average is tested
  // by itself.
  cold = periodic;
  setAverage(cold, 1, "-299.86116");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic));
  cold = periodic;
  setLastStep(cold, 3, "-1.0");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic)) << "a negative kinetic energy";
}

TEST_F(SweepFiles, MissingOrDirectoryFilesAreIncomplete) {
  PointFiles files = completeFiles(10, 40);
  // The step log is left out at first. A directory then takes its name, so that a file which
  // merely exists is not enough.
  write("p_traj.xyz", files.traj);
  write("p_average.txt", files.averages);
  Averages averages;
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
  fs::create_directory(dir / "p_output.txt");
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
}

// A complete result with fixed averages, shared by the tests of the table, the encoding and the
// session. A negative time stands for one that is not known.
PointResult complete(double seconds) {
  PointResult r;
  r.status = PointStatus::Complete;
  // In order: total time, T, P, PV/nT, Z, volume and particle count. The results table shows the
  // middle five; the first and last do not appear in it.
  r.averages = {"1.0050e-12", "299.86116", "12.5", "8.31", "1.00001", "8.96691e-23", "2160"};
  r.wallSeconds = seconds;
  return r;
}

TEST(Sweep, ResultsTableHasTheColumnsAndOneRowPerPoint) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "50000", "100", "200", "300"}, 0, {}};
  grid.settings.steps = 20;
  // One point for each of five states: complete, refused, failed, running and, for the last, the
  // default result, which is pending.
  std::vector<PointResult> results(5);
  results[0] = complete(1.25);
  results[1] = {PointStatus::Refused, "YOUR DENSITY IS VERY HIGH! SAY \"NO\", PLEASE", {}, 0.01};
  results[2] = {PointStatus::Failed, "cannot open 'x': Is a directory", {}, 0.5};
  results[3].status = PointStatus::Running;
  // The whole text is compared, so a change of column, order or digits shows. Points without
  // averages leave five fields empty, and an unknown time leaves its field empty too. A reason
  // that holds a comma or a quote is put in quotes with its own quotes doubled; one with only a
  // colon or apostrophes is not.
  EXPECT_EQ(resultsCsv(grid, gridPoints(grid), results),
            "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds\n"
            "Ar,300,40,20,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250\n"
            "Ar,300,50000,20,,,,,,\"refused: YOUR DENSITY IS VERY HIGH! SAY \"\"NO\"\", "
            "PLEASE\",0.010\n"
            "Ar,300,100,20,,,,,,failed: cannot open 'x': Is a directory,0.500\n"
            "Ar,300,200,20,,,,,,running,\n"
            "Ar,300,300,20,,,,,,pending,\n");
}

TEST(Sweep, WallSecondsOfCompletePointsAreRecalledFromTheEarlierTable) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "100", "200"}, 0, {}};
  grid.settings.steps = 20;
  std::vector<StatePoint> points = gridPoints(grid);
  // The failed point's reason has a comma and quotes in it, so the table can only be read back by
  // a reader that understands quoted fields.
  std::vector<PointResult> before = {
      complete(1.5), complete(2.5), {PointStatus::Failed, "a, \"b\"", {}, 3}};
  std::string table = resultsCsv(grid, points, before);
  // A time is recalled for a point that is complete both in the table and now. The three points
  // are complete in both, only before, and only now, so only the first takes its time.
  std::vector<PointResult> now = {complete(-1), PointResult(), complete(-1)};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5);
  EXPECT_LT(now[1].wallSeconds, 0) << "not complete now";
  EXPECT_LT(now[2].wallSeconds, 0) << "not complete before";
  SweepGrid otherSteps = grid;
  otherSteps.settings.steps = 30;
  std::vector<PointResult> other = {complete(-1), complete(-1), complete(-1)};
  recallWallSeconds(table, otherSteps, points, other);
  EXPECT_LT(other[0].wallSeconds, 0) << "another step count is another point";
  // A table that cannot be parsed is passed over without an exception, and the times stay unknown.
  recallWallSeconds("garbage\n\"unterminated", grid, points, other);
  EXPECT_LT(other[0].wallSeconds, 0);
}

TEST_F(SweepFiles, ReplacedFileHoldsTheNewTextAndNothingIsLeftBeside) {
  std::string path = write("results.csv", "old\n");
  replaceTextFile(path, "new\n");
  EXPECT_EQ(read("results.csv"), "new\n");
  // The one entry in the directory is results.csv itself, so no temporary file remains after the
  // replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(replaceTextFile((dir / "missing" / "results.csv").string(), "x"), std::runtime_error);
}

// A refusal as the program prints it, with a note on liquid argon ahead of the message proper.
// Keep its odd spelling: the expected reason below repeats it letter for letter.
const char* const kDensityRefusal =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n"
    "\n\n\n  YOUR DENSITY IS VERY HIGH!\n\n"
    "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS 1897.499646 NATURAL UNITS\n"
    "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
    "DIVERGE\n"
    "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n";

TEST(Sweep, RefusalReasonIsTheProgramsMessage) {
  // The reason begins at YOUR DENSITY, leaving out the note before it, and the lines that follow
  // are joined by single spaces into one line fit for a table field.
  EXPECT_EQ(refusalReason(kDensityRefusal),
            "YOUR DENSITY IS VERY HIGH! THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE "
            "VOLUME IS 1897.499646 NATURAL UNITS SIMULATIONS WITH DENSITY GREATER THAN 1 "
            "PARTCICLE/(1 Natural Unit of Volume) MAY DIVERGE PLEASE ADJUST YOUR INPUT FILE "
            "ACCORDINGLY AND RETRY");
  // Here the reason is the last line that is not blank, trimmed at its ends; the double spaces
  // inside it are kept.
  EXPECT_EQ(refusalReason("  !!!!!!!!!!!!!!!!!!!!\n  ENTER THE INTIAL TEMPERATURE\n\n  !!!!! "
                          "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN "
                          "WITH A POSITIVE TEMPERATURE!!!\n"),
            "!!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A "
            "POSITIVE TEMPERATURE!!!");
  EXPECT_EQ(refusalReason("  first\n  last words\n\n"), "last words");
}

TEST_F(SweepFiles, OutcomeFollowsTheExitStatus) {
  std::string title = (dir / "p").string();
  StatePoint point{"Ar", "300", "40"};
  SweepGrid grid{{"Ar"}, {"300"}, {"40"}, 0, {}};
  grid.settings.steps = 10;
  // Status 2 stands both for a refused state point and for a usage error. The refusal message
  // comes in the second argument, the text of error messages in the third, and that tells the two
  // apart.
  PointResult refused = pointOutcome(2, kDensityRefusal, "", title, point, grid);
  EXPECT_EQ(refused.status, PointStatus::Refused);
  EXPECT_EQ(refused.reason.rfind("YOUR DENSITY IS VERY HIGH!", 0), 0u);

  PointResult usage =
      pointOutcome(2, "", "orvantis-md: unknown option '--x'\nusage: ...\n", title, point, grid);
  EXPECT_EQ(usage.status, PointStatus::Failed);
  // The lines of an error message are joined by a semicolon and a space, so that the reason stays
  // on one line.
  EXPECT_EQ(usage.reason, "orvantis-md: unknown option '--x'; usage: ...");

  PointResult failed = pointOutcome(1, "",
                                    "orvantis-md: cannot open 'p_output.txt' for "
                                    "writing: Is a directory\n",
                                    title, point, grid);
  EXPECT_EQ(failed.status, PointStatus::Failed);
  EXPECT_EQ(failed.reason, "orvantis-md: cannot open 'p_output.txt' for writing: Is a directory");

  // Each stop signal: the run stopped at a step boundary, or a second one ended it at once.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A run that catches the signal and stops in order exits with 128 plus its number: 130 for
    // SIGINT. One that the signal kills is told by kEndedBySignal plus the number. Either way the
    // point counts as interrupted, not failed.
    EXPECT_EQ(pointOutcome(128 + sig, "", "", title, point, grid).status, PointStatus::Interrupted)
        << sig;
    EXPECT_EQ(pointOutcome(kEndedBySignal + sig, "", "", title, point, grid).status,
              PointStatus::Interrupted)
        << sig;
  }
  // SIGKILL is none of the four stop signals, so a run it ended is a failure, and the reason says
  // that a signal ended it.
  PointResult killed = pointOutcome(kEndedBySignal + SIGKILL, "", "", title, point, grid);
  EXPECT_EQ(killed.status, PointStatus::Failed);
  EXPECT_NE(killed.reason.find("signal"), std::string::npos);
  EXPECT_EQ(pointOutcome(1, "", "", title, point, grid).reason, "orvantis-md ended with status 1");

  // A status of 0 is not taken at its word: the same call fails before the three files are there
  // and succeeds once they have been written.
  PointResult noFiles = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(noFiles.status, PointStatus::Failed) << "status 0 without complete files";
  PointFiles files = completeFiles(10, 40);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  PointResult done = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(done.status, PointStatus::Complete);
  EXPECT_EQ(done.averages.T, "299.86116");
}

TEST(Sweep, ResultsSurviveTheirEncoding) {
  // 12.625 is 101/8 and exact in binary, so the time must come back equal and not merely close.
  PointResult r = complete(12.625);
  r.summary = {"180", "0.21000", "3700.00000", "0.03700", "410.5", "459", "0.99896", ""};
  PointResult back = decodeResult(encodeResult(r));
  const SummaryFields& s = back.summary;
  EXPECT_EQ((Values{s.measuredSteps, s.Tstderr, s.Pstderr, s.Zstderr, s.independentSamples,
                    s.firstWallHitStep, s.zVirialB2, s.zVirialB3}),
            (Values{"180", "0.21000", "3700.00000", "0.03700", "410.5", "459", "0.99896", ""}));
  EXPECT_EQ(back.status, r.status);
  EXPECT_EQ(back.wallSeconds, r.wallSeconds);
  const Averages& a = back.averages;
  EXPECT_EQ((Values{a.totalTime, a.T, a.P, a.gc, a.Z, a.V, a.N}),
            (Values{r.averages.totalTime, r.averages.T, r.averages.P, r.averages.gc, r.averages.Z,
                    r.averages.V, r.averages.N}));
  // Complete is covered by the result above and refused by the one below. The refused reason holds
  // a comma and quotes, which the encoding must carry through.
  for (PointStatus status : {PointStatus::Pending, PointStatus::Running, PointStatus::Failed,
                             PointStatus::Interrupted})
    EXPECT_EQ(decodeResult(encodeResult({status, "", {}, -1})).status, status);
  PointResult refused{PointStatus::Refused, "too, \"dense\"", {}, 0.25};
  EXPECT_EQ(decodeResult(encodeResult(refused)).reason, refused.reason);
  EXPECT_FALSE(back.continued);
  r.continued = true;
  EXPECT_TRUE(decodeResult(encodeResult(r)).continued);
  // A text that cannot be decoded gives a failed result, not an exception, so the receiver still
  // has an outcome to record.
  EXPECT_EQ(decodeResult("nonsense").status, PointStatus::Failed);
}

TEST(Sweep, PointsSurviveTheirEncodingAndTheStopMessageIsNoPoint) {
  struct Message {
    int seed, steps;
  };
  // The extremes of the two numbers: no seed and no step count, both sent as 0, and the largest
  // seed, 2147483647.
  for (Message m : {Message{0, 0}, Message{2147483647, 1}, Message{3, 50000}}) {
    StatePoint point{"Xe", "2.5e2", "-0.5", m.seed};
    StatePoint back;
    int backSteps = -1;
    ASSERT_TRUE(decodePoint(encodePoint(point, m.steps), back, backSteps)) << m.steps;
    EXPECT_EQ(back.gas, point.gas);
    EXPECT_EQ(back.temperature, point.temperature);
    EXPECT_EQ(back.density, point.density);
    EXPECT_EQ(back.seed, point.seed);
    EXPECT_EQ(backSteps, m.steps);
  }
  StatePoint untouched{"Ar", "300", "40"};
  int steps = 7;
  // The literals are split after \x1f because a hexadecimal escape takes in as many hex digits as
  // follow: written in one piece, \x1f300 would be read as a single character. A point carries
  // five values, and each of these texts has fewer.
  const char* const notPoints[] = {"", "Ar", "Ar\x1f" "300\x1f" "40",
                                   "Ar\x1f" "300\x1f" "40\x1f" "7"};
  for (const char* notAPoint : notPoints) {
    EXPECT_FALSE(decodePoint(notAPoint, untouched, steps)) << notAPoint;
    // A message that is no point leaves the caller's point and step count as they were, so both
    // keep the values set before the loop.
    EXPECT_EQ(untouched.gas, "Ar");
    EXPECT_EQ(steps, 7);
  }
}

TEST(Sweep, SchedulerRunsEveryPointOnceAndNoMoreAtOnceThanRunners) {
  std::vector<std::size_t> todo = {0, 2, 3, 5, 6, 7, 9};
  std::atomic<int> running{0}, mostAtOnce{0};
  PointRunner runner = [&](std::size_t k) {
    int now = ++running;
    int seen = mostAtOnce;
    // When the exchange fails, seen takes the newer maximum, and the loop stops if that is already
    // as large as now. This keeps the recorded maximum from ever going down.
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    // Long enough for the three runners to overlap; if the points took no time, the maximum might
    // stay below 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running--;
    PointResult r;
    r.status = PointStatus::Complete;
    // The point's index travels in the time field, so that the finishing call can check that each
    // result is delivered with its own point.
    r.wallSeconds = static_cast<double>(k);
    return r;
  };
  std::vector<std::size_t> started;
  // Points may finish in any order, so they are compared as a multiset, which still shows one that
  // was finished twice or not at all.
  std::multiset<std::size_t> finished;
  schedulePoints(
      todo, std::vector<PointRunner>(3, runner), [&](std::size_t k) { started.push_back(k); },
      [&](std::size_t k, const PointResult& r) {
        EXPECT_EQ(r.wallSeconds, static_cast<double>(k));
        finished.insert(k);
      });
  EXPECT_EQ(started, todo) << "points are handed out in grid order";
  EXPECT_EQ(finished, std::multiset<std::size_t>(todo.begin(), todo.end()));
  EXPECT_EQ(mostAtOnce.load(), 3);
}

TEST(Sweep, SchedulerHandsOutNothingOnceStopped) {
  // Must precede the raise below: without a handler SIGINT would end the test program. Recorded as
  // a stop, it keeps the scheduler from handing out points 1 to 3.
  catchStopSignals(SecondStop::Recorded);
  std::vector<std::size_t> todo = {0, 1, 2, 3};
  std::vector<std::size_t> started;
  PointRunner runner = [&](std::size_t) {
    raise(SIGINT);  // as if SIGINT came while the first point ran
    return PointResult{PointStatus::Interrupted, "", {}, 0};
  };
  schedulePoints(
      todo, {runner}, [&](std::size_t k) { started.push_back(k); },
      [](std::size_t, const PointResult&) {});
  EXPECT_EQ(started, (std::vector<std::size_t>{0}));
}

// A runner that retires after its first point is handed no more; the others run the rest, and
// the caller hears of the waits while points run.
TEST(Sweep, SchedulerHandsARetiredRunnerNoMorePoints) {
  std::vector<std::size_t> todo = {0, 1, 2, 3, 4, 5};
  std::vector<int> ranOn(todo.size(), -1);
  std::vector<PointRunner> runners;
  for (int r = 0; r < 2; r++)
    runners.push_back([&ranOn, r](std::size_t k) {
      // Each point writes its own element, and no two runners have the same point, so the vector
      // needs no lock.
      ranOn[k] = r;
      // The quick runner is the one that retires. After 5 ms it would be ready for a second point
      // while runner 0 still works on its first, so the count of 1 below depends on the retirement
      // and not on timing.
      std::this_thread::sleep_for(std::chrono::milliseconds(r == 0 ? 60 : 5));
      return PointResult{PointStatus::Complete, "", {}, 0};
    });
  int waits = 0;
  std::multiset<std::size_t> finished;
  schedulePoints(
      todo, runners, [](std::size_t) {},
      [&](std::size_t k, const PointResult&) { finished.insert(k); }, [&] { waits++; },
      [](std::size_t runner) { return runner == 1; });
  EXPECT_EQ(finished, std::multiset<std::size_t>(todo.begin(), todo.end()));
  EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), 1), 1) << "runner 1 retired after one point";
  EXPECT_GT(waits, 0);
}

struct SplitCase {
  int cpus, jobs;
  std::size_t points;
  Concurrency expected;
};

TEST(Sweep, ConcurrencyRunsPointsFiveThreadsWideUnlessJobsAreGiven) {
  // A request of 0 jobs leaves the choice to the function: 16 CPUs give 16/5 = 3 jobs, each of
  // 16/3 = 5 threads, and 4 CPUs one job of 4. With fewer points than jobs the jobs follow the
  // points: one point on 15 CPUs runs 15 threads wide. Asked jobs are not cut down, and neither
  // number falls below 1, even with 0 CPUs.
  const SplitCase cases[] = {
      {15, 0, 100, {3, 5}}, {16, 0, 100, {3, 5}}, {4, 0, 100, {1, 4}},   {1, 0, 100, {1, 1}},
      {0, 0, 100, {1, 1}},  {10, 0, 100, {2, 5}}, {15, 1, 100, {1, 15}}, {15, 2, 100, {2, 7}},
      {4, 8, 100, {8, 1}},  {15, 0, 2, {2, 7}},   {15, 0, 1, {1, 15}},   {15, 0, 0, {3, 5}},
      {15, 4, 1, {4, 3}},
  };
  for (const SplitCase& c : cases) {
    Concurrency got = chooseConcurrency(c.cpus, c.jobs, c.points);
    std::string what = std::to_string(c.cpus) + " CPUs, --jobs " + std::to_string(c.jobs) + ", " +
                       std::to_string(c.points) + " points";
    EXPECT_EQ(got.jobs, c.expected.jobs) << what;
    EXPECT_EQ(got.threads, c.expected.threads) << what;
  }
}

// The inode number of a file, or 0 when it cannot be looked up, so that a table that appears for
// the first time also counts as a change.
ino_t inodeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Points that end faster than the table is rewritten are gathered into few rewrites (each a
// new file renamed over the table), at most four a second; the table holds every result at
// the end, and a sweep whose points are all complete ends with status 0.
TEST_F(SweepFiles, ResultsTableIsRewrittenAFewTimesASecondAndWhollyAtTheEnd) {
  SweepOptions options;
  options.name = (dir / "S").string();
  // 200 densities from 1 to 1000, a factor of about 1.035 apart, so none repeats at four digits.
  // No simulation is run: the results are handed to the session directly.
  options.grid = {{"Ar"}, {"300"}, parseValueList("1:1000:200", "density"), 0, {}};
  options.grid.settings.steps = 1;
  SweepSession session{options};
  // Takes in the session's console output, which is shown only if the status at the end is not 0.
  testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::size_t> todo = startSession(session);
  int rewrites = 0;  // each call rewrites the table at most once, so a rewrite is a new inode
  // Taken after the session has started, so a table written by the start is not counted.
  ino_t seen = inodeOf(dir / "S/results.csv");
  auto countRewrite = [&] {
    ino_t now = inodeOf(dir / "S/results.csv");
    if (now != seen) rewrites++;
    // Compared with the last inode seen and not with all earlier ones, since the file system may
    // give a freed number out again.
    seen = now;
  };
  for (std::size_t k : todo) {
    recordStart(session, k);
    countRewrite();
    recordResult(session, k, complete(0.5));
    countRewrite();
  }
  // Measured before finishSession, whose final writing of the table is not among the counted
  // rewrites.
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = finishSession(session);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(todo.size(), 200u);
  // One rewrite may come at once and then one each quarter of a second: in 0.6 s at most 1 + 2 =
  // 3. The bound follows the time measured, so a slow machine does not fail the test.
  EXPECT_LE(rewrites, 1 + static_cast<int>(4 * elapsed)) << elapsed << " s";
  EXPECT_EQ(status, 0) << console;
  std::vector<std::string> rows;
  std::istringstream table(read("S/results.csv"));
  for (std::string row; std::getline(table, row);) rows.push_back(row);
  // The header and 200 rows; the loop below begins at 1 to pass over the header.
  ASSERT_EQ(rows.size(), 201u);
  for (std::size_t k = 1; k < rows.size(); k++)
    EXPECT_NE(rows[k].find(",complete,0.500"), std::string::npos) << rows[k];
}

// The second virial coefficient B2 = -2 pi N_A Int_0^inf (exp(-u(r)/kT) - 1) r^2 dr of the
// Lennard-Jones potential u = 4 epsilon ((sigma/r)^12 - (sigma/r)^6); in reduced form
// B2 / (2 pi sigma^3 / 3) = -3 Int_0^inf (exp(-u*/T*) - 1) r*^2 dr* with r* = r/sigma and
// T* = kT/epsilon. The tabulated values to four decimals; 3.418 is the Boyle temperature.
struct VirialCase {
  double Tstar;
  double reduced;
};

class SecondVirial : public testing::TestWithParam<VirialCase> {};

TEST_P(SecondVirial, QuadratureMatchesTheTable) {
  // The table gives four decimals, so the quadrature can be held to one unit of the last.
  EXPECT_NEAR(reducedSecondVirial(GetParam().Tstar), GetParam().reduced, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Sweep, SecondVirial,
                         testing::Values(VirialCase{1, -2.5381}, VirialCase{2, -0.6276},
                                         VirialCase{3.418, 0}, VirialCase{5, 0.2433},
                                         VirialCase{10, 0.4609}));

TEST(Sweep, SecondVirialInSIUnitsUsesTheGasTable) {
  const double pi = 3.14159265358979323846;
  for (const char* symbol : {"He", "Ne", "Ar", "Kr", "Xe"}) {
    const Gas& gas = gasFor(symbol);
    // The factor 2 pi sigma^3 NA / 3 that turns the reduced value into m^3/mol, with the gas's
    // VolFac as sigma^3.
    double perMole = 2 * pi * gas.VolFac * NA / 3;
    // 2 TempFac is the reduced temperature 2 for any of the gases, so each must give the tabulated
    // -0.6276 in its own units.
    EXPECT_NEAR(secondVirial(symbol, 2 * gas.TempFac), -0.6276 * perMole, 1e-4 * perMole) << symbol;
  }
  // Written with argon's numbers instead of the gas table, so that a change of its entries shows
  // here: at 3.418 x 142.095 = 485.7 K, the Boyle temperature, B2 vanishes.
  EXPECT_NEAR(secondVirial("Ar", 3.418 * 142.095), 0, 1e-4 * 2 * pi * 3.795e-29 * NA / 3);
}

// The settings a point runs with beside the grid's lists, as a grid to build cases from.
SweepGrid argonAt300(const std::vector<std::string>& densities, int steps) {
  SweepGrid grid;
  grid.gases = {"Ar"};
  grid.temperatures = {"300"};
  grid.densities = densities;
  // 0 steps stand for none asked: the points then run the number of steps that goes with their
  // gas.
  grid.settings.steps = steps;
  return grid;
}

TEST(Sweep, SeedsComeInnermostAndNameThePointsTheyRun) {
  SweepGrid grid = argonAt300({"40", "1000"}, 0);
  auto titles = [](const SweepGrid& g) {
    Values names;
    for (const StatePoint& p : gridPoints(g)) names.push_back(pointTitle("iso", p));
    return names;
  };
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40", "iso/Ar_300K_1000"}));
  grid.settings.equilibrate = 100;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40", "iso/Ar_300K_1000"}))
      << "only a seed is named in the title";
  // Three replicas are the seeds 1, 2 and 3 of each state point, and the seed changes fastest: 2
  // densities x 3 seeds = 6 points.
  grid.replicas = 3;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40_s1", "iso/Ar_300K_40_s2", "iso/Ar_300K_40_s3",
                                  "iso/Ar_300K_1000_s1", "iso/Ar_300K_1000_s2",
                                  "iso/Ar_300K_1000_s3"}));
  // The replicas are cleared before the seed is set, as a grid takes one or the other.
  grid.replicas = 0;
  grid.settings.seed = 17;
  EXPECT_EQ(titles(grid), (Values{"iso/Ar_300K_40_s17", "iso/Ar_300K_1000_s17"}));
  EXPECT_EQ(gridPoints(grid)[1].seed, 17);
}

// Each setting is checked by the settings table, as orvantis-md checks its option; the sweep
// drops the spaces around a value first. The cases are those the sweep took apart from
// orvantis-md before: a step count above 999999999, an equilibration of 0 steps, an error target
// of 1 or more.
TEST(Sweep, SettingsAreCheckedAsOrvantisMdChecksThem) {
  // One accepted value and the check of what it became. The checks are lambdas without captures,
  // so that they fit a plain function pointer and can each look at a different member.
  struct Taken {
    const char* name;
    const char* text;
    void (*expect)(const SweepGrid&);
  };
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
    // A new grid for each value, so that no setting of an earlier case can pass for this one's.
    SweepGrid grid;
    setGridSetting(*orvantis::settings::settingNamed(t.name), t.text, grid);
    t.expect(grid);
  }
  // The limits lie right beside the accepted values: 2147483647 steps are refused where 2147483646
  // are taken, and a seed may be 2147483647 but not one more. An error target must lie strictly
  // between 0 and 1. A hexadecimal number, a percent sign, a plus sign before the seed and a
  // capital in Periodic are refused as well.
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
  EXPECT_EQ(parseReplicas("4"), 4);
  EXPECT_EQ(parseReplicas("100000"), 100000);
  for (const char* bad : {"0", "100001"}) EXPECT_THROW(parseReplicas(bad), UsageError) << bad;
  struct Message {
    const char *name, *text, *message;
  };
  // The sentences are compared whole, without a file name or line: setGridSetting knows only the
  // setting and its text. The grid file reader puts the place in front of them.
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
      EXPECT_STREQ(error.what(), m.message);
    }
  }
}

TEST_F(SweepFiles, GridFileGivesTheSettingsAndRefusesASeedWithReplicas) {
  // The keys of a grid file have underscores where the options have hyphens: coupling_time here is
  // --coupling-time on the command line.
  SweepGrid grid = readGridFile(write("grid.txt",
                                      "gas = Ar\n"
                                      "equilibrate = 1000\n"
                                      "coupling_time = 0.5\n"
                                      "replicas = 4\n"
                                      "until_error = 0.02\n"
                                      "equilibrate = 2000\n"));
  // Settings differ here from the lists, where a second line of the same key adds its values.
  EXPECT_EQ(grid.settings.equilibrate, 2000) << "a setting given twice takes its last value";
  EXPECT_EQ(grid.settings.couplingTime, 0.5);
  EXPECT_EQ(grid.replicas, 4);
  EXPECT_FALSE(grid.settings.seed);
  EXPECT_EQ(grid.settings.untilError, 0.02);
  EXPECT_EQ(readGridFile(write("seed.txt", "seed = 9\n")).settings.seed, 9u);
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
  // The walled box is what a grid has when it asks for none.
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

TEST(Sweep, CouplingTimeNeedsAnEquilibration) {
  SweepGrid grid = argonAt300({"40"}, 0);
  // The coupling time belongs to the equilibration, so by itself it is refused; a single
  // equilibration step is enough for it to be taken.
  grid.settings.couplingTime = 0.5;
  EXPECT_THROW(checkGrid(grid), UsageError);
  grid.settings.equilibrate = 1;
  EXPECT_NO_THROW(checkGrid(grid));
}

// Each case asks one setting; all but nothing, the steps and the box make the points write
// summaries.
struct SettingCase {
  // One setting at a time, used by three tests: the arguments of a point, the columns of the
  // table, and the settings file read back. A case added to the list is checked in all of them.
  const char* what;
  void (*ask)(SweepGrid&);
  Values arguments;  // what follows the point's title, gas, temperature and density
};

// The arguments are listed in the order in which they must be passed, with --json last. One
// replica is the same run as seed 1, and is written as --seed because a single point knows nothing
// of replicas.
const SettingCase kSettingCases[] = {
    {"nothing", [](SweepGrid&) {}, {}},
    {"steps", [](SweepGrid& g) { g.settings.steps = 20; }, {"--steps", "20"}},
    {"equilibrate",
     [](SweepGrid& g) { g.settings.equilibrate = 1; },
     {"--equilibrate", "1", "--json"}},
    {"coupling time",
     [](SweepGrid& g) {
       // An equilibration is asked as well, since the grid check refuses a coupling time without
       // one.
       g.settings.equilibrate = 50;
       g.settings.couplingTime = 0.25;
     },
     {"--equilibrate", "50", "--coupling-time", "0.25", "--json"}},
    {"seed", [](SweepGrid& g) { g.settings.seed = 5; }, {"--seed", "5", "--json"}},
    {"replicas", [](SweepGrid& g) { g.replicas = 1; }, {"--seed", "1", "--json"}},
    {"until error",
     [](SweepGrid& g) { g.settings.untilError = 0.01; },
     {"--until-error", "0.01", "--json"}},
    {"periodic box",
     [](SweepGrid& g) { g.settings.boundary = Boundary::Periodic; },
     {"--boundary", "periodic"}},
};

TEST(Sweep, PointsRunWithTheAskedSettingsAndASummaryWhenTheyAskOne) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid = argonAt300({"40"}, 0);
    c.ask(grid);
    StatePoint point = gridPoints(grid)[0];
    Values expected = {"--title", "S/x", "--gas", "Ar", "--temperature", "300", "--density", "40"};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(pointArguments("S/x", point, grid, 0), expected) << c.what;
    // A thread count is passed last, and only when it is not 0; the call before this one, with 0,
    // has no --threads.
    expected.insert(expected.end(), {"--threads", "3"});
    EXPECT_EQ(pointArguments("S/x", point, grid, 3), expected) << c.what;
    // The expected arguments decide whether a summary is asked, so writesSummaries and
    // pointArguments are held to the same answer. If they parted, the sweep would look for
    // summaries that no run writes, or leave them unread.
    bool asksSummary = std::count(expected.begin(), expected.end(), "--json") == 1;
    EXPECT_EQ(writesSummaries(grid), asksSummary) << c.what;
  }
  SweepGrid all = argonAt300({"40"}, 100);
  all.settings.equilibrate = 500;
  all.settings.couplingTime = 0.1;
  all.settings.untilError = 0.02;
  all.replicas = 2;
  // With everything asked at once the order is fixed. Point 1 is the second replica, so its seed
  // is 2, and the replica count itself is not passed on.
  EXPECT_EQ(pointArguments("S/Ar_300K_40_s2", gridPoints(all)[1], all, 5),
            (Values{"--title", "S/Ar_300K_40_s2", "--gas", "Ar", "--temperature", "300",
                    "--density", "40", "--steps", "100", "--equilibrate", "500",
                    "--coupling-time", "0.1", "--seed", "2", "--until-error", "0.02", "--json",
                    "--threads", "5"}));
  // A continued run is given only its title and, if asked, its threads; the settings of the point
  // are not repeated.
  EXPECT_EQ(continuationArguments("S/x", 0), (Values{"--continue", "S/x"}));
  EXPECT_EQ(continuationArguments("S/x", 4), (Values{"--continue", "S/x", "--threads", "4"}));
}

// The truncated series where it holds: t1 = B2 rho, t2 = B3 rho^2; the B2 line within
// |t1| <= 0.1 and |t2| <= 0.01, the B3 line within |t1| <= 0.21544 and |t2| <= 0.046416.
struct TermsCase {
  // The two terms of the series at some density, and whether each of the lines is expected to be
  // given there.
  double t1, t2;
  bool b2, b3;
};

TEST(Sweep, VirialLinesHoldWhileTheirTermsStayUnderTheBound) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  // The limits fit together: 0.1 squared is 0.01, and 0.21544 cubed is 0.01 as well, with 0.046416
  // its square. The signs of the terms do not matter, only their sizes. A NaN in either term gives
  // neither line, although comparisons with NaN would pass a test written as "too large".
  const TermsCase cases[] = {
      {0, 0, true, true},
      {0.1, 0.01, true, true},          // the B2 line's edges
      {-0.1, -0.01, true, true},
      {0.1001, 0, false, true},         // B2 rho past its edge, B3 = 0
      {0, 0.0101, false, true},         // the Boyle temperature: B2 = 0
      {-0.05, 0.02, false, true},       // the B2 line's left-out term too large
      {0.2154, 0.0464, false, true},    // the B3 line's edges
      {-0.2154, -0.0464, false, true},
      {0.2155, 0, false, false},
      {0, 0.0465, false, false},
      {-0.9, 1.18, false, false},       // argon at 300 K and 35000 mol/m^3
      {NaN, 0, false, false},
      {0, NaN, false, false},
  };
  for (const TermsCase& c : cases) {
    VirialLines lines = virialLines(c.t1, c.t2);
    std::string what = std::to_string(c.t1) + ", " + std::to_string(c.t2);
    // Asserted, not expected, because the values are taken out of the optionals below, which is
    // undefined when they are empty.
    ASSERT_EQ(lines.b2.has_value(), c.b2) << what;
    ASSERT_EQ(lines.b3.has_value(), c.b3) << what;
    if (c.b2) {
      EXPECT_EQ(*lines.b2, 1 + c.t1) << what;
    }
    if (c.b3) {
      // Compared exactly, so the sum must be formed from left to right as it is here; another
      // order could differ in the last bit.
      EXPECT_EQ(*lines.b3, 1 + c.t1 + c.t2) << what;
    }
  }
}

TEST(Sweep, VirialLinesOfAGasUseItsCoefficientsAtTheGivenTemperature) {
  VirialLines at2000 = virialLinesAt("Ar", 310, 2000);
  double t1 = secondVirial("Ar", 310) * 2000, t2 = thirdVirial("Ar", 310) * 2000 * 2000;
  ASSERT_TRUE(at2000.b2 && at2000.b3);
  EXPECT_EQ(*at2000.b2, 1 + t1);
  EXPECT_EQ(*at2000.b3, 1 + t1 + t2);
  EXPECT_LT(t1, -0.03) << "argon at 310 K lies below its Boyle temperature";
  // Ten times the density makes t1 ten times as large: it was below -0.03, so it is now below
  // -0.3, past the 0.21544 that the B3 line allows.
  VirialLines at20000 = virialLinesAt("Ar", 310, 20000);
  EXPECT_FALSE(at20000.b2 || at20000.b3) << "a dense gas";
  // Temperatures at which no coefficient can be taken, such as a mean that was never measured,
  // give no lines instead of an error.
  for (double T : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    VirialLines none = virialLinesAt("Ar", T, 40);
    EXPECT_FALSE(none.b2 || none.b3) << T;
  }
}

// A complete point of a sweep whose points write summaries: its files and its summary, with
// made-up but well-formed numbers.
class SummarisedPoint : public SweepFiles {
 protected:
  void SetUp() override {
    // The base makes the directory, which the title below is built from, so it has to come first.
    SweepFiles::SetUp();
    grid = argonAt300({"2000"}, 10);
    grid.settings.equilibrate = 300;
    grid.settings.couplingTime = 0.5;
    grid.replicas = 2;
    // The second of two replicas, seed 2. A mix-up with the first, or with a run without a seed,
    // would show in the title and in the summary's seed.
    point = gridPoints(grid)[1];
    title = (dir / "Ar_300K_2000_s2").string();
    summary.version = "1.2.0";
    summary.title = title;
    summary.gas = "Ar";
    summary.temperatureAsked = 300;
    summary.density = 2000;
    summary.seed = 2;
    summary.timeStep = 5e-15;
    summary.equilibrationSteps = 300;
    // The grid gives the coupling time in picoseconds, the summary in seconds: 0.5 there is
    // 0.5e-12 here.
    summary.couplingTime = 0.5e-12;
    summary.measuredSteps = 10;
    summary.boxVolume = 1.79e-24;
    summary.firstWallHitStep = 3;
    // The measured mean, 310 K, is set apart from the 300 K asked, so that a test can tell which
    // of them the virial lines are taken at.
    summary.temperature = {310, 0.214159, 40.5, 1.2, false};
    summary.pressure = {5.1e6, 31234.5678901, 20.25, 2.5, false};
    summary.Z = {0.95, 0.0061, 20.25, 2.5, false};
  }
  // Writes the point's files of measured steps and the summary.
  void writePoint(int measured) {
    // The steps of the files come from the argument, those of the summary from its own field, so a
    // test can make the two disagree. The files are those of the walled box whatever the grid
    // says.
    PointFiles files = completeFiles(measured, 2000);
    write("Ar_300K_2000_s2_traj.xyz", files.traj);
    write("Ar_300K_2000_s2_output.txt", files.log);
    write("Ar_300K_2000_s2_average.txt", files.averages);
    ASSERT_EQ(writeSummaryJson(title + kSummarySuffix, summary), "");
  }
  // Reads the point as a sweep would and leaves the summary's values in fields for the test to
  // look at. Inside this fixture the name hides the free function complete(seconds).
  bool complete() {
    Averages averages;
    return readCompleteGridPoint(title, point, grid, averages, fields);
  }
  SweepGrid grid;
  StatePoint point;
  std::string title;
  RunSummary summary;
  SummaryFields fields;
};

TEST_F(SummarisedPoint, GivesItsFieldsFromItsSummary) {
  writePoint(10);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.measuredSteps, "10");
  // The standard errors are rounded to five decimals: 0.214159 becomes 0.21416, and 0.0061 is
  // filled up to 0.00610.
  EXPECT_EQ(fields.Tstderr, "0.21416");
  EXPECT_EQ(fields.Pstderr, "31234.56789");
  EXPECT_EQ(fields.Zstderr, "0.00610");
  // One decimal: 20.25 lies exactly halfway in binary, and printf rounds such a tie to the even
  // digit.
  EXPECT_EQ(fields.independentSamples, "20.2");
  EXPECT_EQ(fields.firstWallHitStep, "3");
  VirialLines lines = virialLinesAt("Ar", 310, 2000);  // at the measured mean temperature
  ASSERT_TRUE(lines.b2 && lines.b3);
  EXPECT_EQ(fields.zVirialB2, formatted("%.5f", *lines.b2));
  EXPECT_EQ(fields.zVirialB3, formatted("%.5f", *lines.b3));
  EXPECT_NE(fields.zVirialB2, formatted("%.5f", *virialLinesAt("Ar", 300, 2000).b2))
      << "the asked temperature would give another line";
}

TEST_F(SummarisedPoint, LeavesEmptyWhatItsSummaryDoesNotGive) {
  // Four gaps of different kinds: a step that never came, a standard error and a mean that are
  // NaN, and an infinite sample count. The point stays complete, and its fields are left empty
  // instead of reading nan or inf.
  summary.firstWallHitStep.reset();
  summary.pressure.standardError = std::numeric_limits<double>::quiet_NaN();
  summary.Z.independentSamples = std::numeric_limits<double>::infinity();
  summary.temperature.mean = std::numeric_limits<double>::quiet_NaN();
  writePoint(10);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.firstWallHitStep, "");
  EXPECT_EQ(fields.Pstderr, "");
  // Only the sample count of Z was spoilt; that of the pressure is still 20.25, so this column is
  // taken from Z.
  EXPECT_EQ(fields.independentSamples, "");
  EXPECT_EQ(fields.zVirialB2, "") << "no measured temperature to take B2 at";
  EXPECT_EQ(fields.zVirialB3, "");
  EXPECT_EQ(fields.Tstderr, "0.21416");
}

// A change to the summary, to the grid or to both, after which the two no longer describe the same
// run.
struct Disagreement {
  const char* what;
  void (*apply)(RunSummary&, SweepGrid&);
};

TEST_F(SummarisedPoint, IsIncompleteWhenItsSummaryDisagreesWithIt) {
  const Disagreement cases[] = {
      {"another title", [](RunSummary& s, SweepGrid&) { s.title += "x"; }},
      {"another gas", [](RunSummary& s, SweepGrid&) { s.gas = "Ne"; }},
      {"another temperature", [](RunSummary& s, SweepGrid&) { s.temperatureAsked = 301; }},
      {"another density", [](RunSummary& s, SweepGrid&) { s.density = 2001; }},
      {"another seed", [](RunSummary& s, SweepGrid&) { s.seed = 1; }},
      {"no equilibration", [](RunSummary& s, SweepGrid&) { s.equilibrationSteps = 0; }},
      {"another coupling time", [](RunSummary& s, SweepGrid&) { s.couplingTime = 1e-12; }},
      {"no coupling time", [](RunSummary& s, SweepGrid&) { s.couplingTime.reset(); }},
      {"an error not asked", [](RunSummary& s, SweepGrid&) { s.untilRelativeError = 0.01; }},
      {"another time step", [](RunSummary& s, SweepGrid&) { s.timeStep = 2e-15; }},
      {"fewer steps", [](RunSummary& s, SweepGrid&) { s.measuredSteps = 9; }},
      {"another box", [](RunSummary& s, SweepGrid&) { s.boundary = Boundary::Periodic; }},
      {"another asked error",
       [](RunSummary& s, SweepGrid& g) {
         // Both ask an error target, but not the same one, so it is the value that is compared and
         // not only its presence.
         g.settings.untilError = 0.02;
         s.untilRelativeError = 0.01;
       }},
      {"an error asked but not written", [](RunSummary&, SweepGrid& g) { g.settings.untilError = 0.02; }},
      {"more steps than the cap",
       [](RunSummary& s, SweepGrid& g) {
         // With an error target the step count of the grid is a cap: the summary may have fewer
         // steps than 10, but 11 are too many.
         g.settings.untilError = 0.02;
         s.untilRelativeError = 0.02;
         s.measuredSteps = 11;
       }},
  };
  for (const Disagreement& c : cases) {
    // The cases edit the fixture's own summary and grid, which writePoint and complete() use, so
    // both are put back after each case. The last check shows that the point is complete again and
    // that nothing was carried over.
    RunSummary kept = summary;
    SweepGrid keptGrid = grid;
    c.apply(summary, grid);
    writePoint(10);
    EXPECT_FALSE(complete()) << c.what;
    summary = kept;
    grid = keptGrid;
  }
  writePoint(10);
  EXPECT_TRUE(complete()) << "the point itself";
}

// In the periodic box the summary, the step log and the averages file must all be of that box.
TEST_F(SummarisedPoint, IsCompleteInThePeriodicBoxWithThePeriodicFiles) {
  grid.settings.boundary = Boundary::Periodic;
  summary.boundary = Boundary::Periodic;
  // Without walls there is no first wall hit to report.
  summary.firstWallHitStep.reset();
  writePoint(10);
  EXPECT_FALSE(complete()) << "the walled step log and averages file";
  // Replaces just the two files that carry a header of the box; the trajectory and the summary
  // stay as they are.
  PointFiles files = periodicFiles(10, 2000);
  write("Ar_300K_2000_s2_output.txt", files.log);
  write("Ar_300K_2000_s2_average.txt", files.averages);
  EXPECT_TRUE(complete());
  grid.settings.boundary = Boundary::Walls;
  EXPECT_FALSE(complete()) << "periodic files for a walled sweep";
}

TEST_F(SummarisedPoint, IsIncompleteWithoutASummaryThatReadsBack) {
  writePoint(10);
  fs::remove(title + kSummarySuffix);
  EXPECT_FALSE(complete()) << "no summary";
  // JSON that breaks off after its first member: a summary that is there but cannot be parsed
  // counts as none.
  write("Ar_300K_2000_s2_summary.json", "{\"summary_format\": 1,");
  EXPECT_FALSE(complete()) << "a summary cut short";
  // A sweep that asks nothing needing a summary reads the same files and does not look at the
  // broken one beside them.
  SweepGrid plain = argonAt300({"2000"}, 10);
  Averages averages;
  EXPECT_TRUE(readCompleteGridPoint(title, {"Ar", "300", "2000"}, plain, averages, fields))
      << "points that write no summaries need none";
}

TEST_F(SummarisedPoint, MayStopBeforeItsStepsWhenAnErrorIsAsked) {
  grid.settings.untilError = 0.05;
  summary.untilRelativeError = 0.05;
  // The run reached its error after 6 of at most 10 steps. The files are then checked against the
  // 6 steps of the summary and not against the grid's 10.
  summary.measuredSteps = 6;
  writePoint(6);
  ASSERT_TRUE(complete());
  EXPECT_EQ(fields.measuredSteps, "6");
  writePoint(7);  // files of another step count than the summary's
  EXPECT_FALSE(complete());
  summary.measuredSteps = 10;
  writePoint(10);
  EXPECT_TRUE(complete()) << "the whole cap";
}

TEST_F(SummarisedPoint, RunThatEndsWellWithoutASummaryFails) {
  PointFiles files = completeFiles(10, 2000);
  write("Ar_300K_2000_s2_traj.xyz", files.traj);
  write("Ar_300K_2000_s2_output.txt", files.log);
  write("Ar_300K_2000_s2_average.txt", files.averages);
  // Status 0 and three complete files are not enough here, because this grid makes its points
  // write summaries; the same call succeeds as soon as the summary is there.
  EXPECT_EQ(pointOutcome(0, "", "", title, point, grid).status, PointStatus::Failed);
  ASSERT_EQ(writeSummaryJson(title + kSummarySuffix, summary), "");
  PointResult done = pointOutcome(0, "", "", title, point, grid);
  EXPECT_EQ(done.status, PointStatus::Complete);
  EXPECT_EQ(done.summary.firstWallHitStep, "3");
}

// The 11 columns of a table without summaries. They come first in the longer table too, so a
// reader finds them at the same places in both.
const char* const kPlainHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds";
// Nine columns more, 20 in all. Seed is the 12th, the place where the boundary column stands in a
// periodic table without summaries, so a reader has to go by the header.
const char* const kSummaryHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,"
    "seed,equilibration steps,T stderr,P stderr,Z stderr,independent samples,"
    "first wall hit step,Z virial B2,Z virial B3";

// A complete result with the fields of a summary. The measured steps are the caller's to choose,
// because they appear in the table's steps column and decide whether a time is recalled.
PointResult completeWithSummary(double seconds, const std::string& measuredSteps) {
  PointResult r = complete(seconds);
  r.summary = {measuredSteps, "0.21000", "3700.00000", "0.03700", "410.5", "", "0.99896", ""};
  return r;
}

TEST(Sweep, ResultsTableHasTheSummaryColumnsWhenThePointsWriteSummaries) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid = argonAt300({"40", "100"}, 20);
    c.ask(grid);
    std::vector<StatePoint> points = gridPoints(grid);
    // Both results are used in each case, also where the table has no summary columns: the fields
    // of the summary must then be left out.
    std::vector<PointResult> results = {completeWithSummary(1.5, "20"), PointResult()};
    std::vector<std::string> rows = splitOn(resultsCsv(grid, points, results), '\n');
    // The header, two points and the piece after the last line feed. One replica keeps the count
    // at two points.
    ASSERT_EQ(rows.size(), 4u) << c.what;
    bool summaries = writesSummaries(grid);
    bool periodic = grid.settings.boundary == Boundary::Periodic;
    EXPECT_EQ(rows[0], (summaries ? kSummaryHeader : kPlainHeader) +
                           std::string(periodic ? ",boundary" : ""))
        << c.what;
    for (int k : {1, 2}) {
      // Splitting at bare commas is enough here, as neither row has a reason that would need
      // quotes.
      std::vector<std::string> fields = splitOn(rows[k], ',');
      // The boundary column adds one field, counted by adding the bool: 11 or 20 fields, 12 or 21
      // in the periodic box.
      EXPECT_EQ(fields.size(), (summaries ? 20u : 11u) + periodic) << c.what << k;
      EXPECT_EQ(fields.back() == "periodic", periodic) << c.what << k;
    }
    EXPECT_EQ(rows[3], "") << "the table ends with a line feed";
  }
}

TEST(Sweep, ResultsTableWritesTheSummaryOfEachReplica) {
  SweepGrid grid = argonAt300({"40"}, 20);
  grid.settings.equilibrate = 400;
  grid.replicas = 3;
  grid.settings.untilError = 0.05;
  // The first point stopped after 18 of at most 20 steps, and its row shows the 18. The failed and
  // the pending one have measured none, so their rows show the 20 asked, with their seed and
  // equilibration known and seven fields empty.
  std::vector<PointResult> results = {completeWithSummary(1.25, "18"),
                                      {PointStatus::Failed, "no, \"room\"", {}, 0.5},
                                      PointResult()};
  results[0].summary.firstWallHitStep = "7";
  results[0].summary.zVirialB3 = "0.99900";
  EXPECT_EQ(resultsCsv(grid, gridPoints(grid), results),
            std::string(kSummaryHeader) +
                "\n"
                "Ar,300,40,18,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250,1,400,"
                "0.21000,3700.00000,0.03700,410.5,7,0.99896,0.99900\n"
                "Ar,300,40,20,,,,,,\"failed: no, \"\"room\"\"\",0.500,2,400,,,,,,,\n"
                "Ar,300,40,20,,,,,,pending,,3,400,,,,,,,\n");
  // The equilibration is still asked, so the table keeps its summary columns although the points
  // no longer carry a seed.
  grid.replicas = 0;
  grid.settings.untilError.reset();
  results.resize(1);
  EXPECT_EQ(splitOn(resultsCsv(grid, gridPoints(grid), results), '\n')[1],
            "Ar,300,40,18,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.250,1,400,"
            "0.21000,3700.00000,0.03700,410.5,7,0.99896,0.99900")
      << "the seed of a run without one is 1";
}

TEST(Sweep, WallSecondsOfReplicasAreRecalledByTheirSeed) {
  SweepGrid grid = argonAt300({"40"}, 20);
  grid.replicas = 2;
  std::vector<StatePoint> points = gridPoints(grid);
  std::string table = resultsCsv(grid, points,
                                 {completeWithSummary(1.5, "20"), completeWithSummary(2.5, "20")});
  // Both replicas have the same gas, temperature and density, so the seed is all that keeps their
  // times apart.
  std::vector<PointResult> now = {completeWithSummary(-1, "20"), completeWithSummary(-1, "20")};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5);
  EXPECT_EQ(now[1].wallSeconds, 2.5);
  // The step count compared is the one the summary measured: 19 against the table's 20 is another
  // run, while the second point still matches.
  std::vector<PointResult> otherSteps = {completeWithSummary(-1, "19"),
                                         completeWithSummary(-1, "20")};
  recallWallSeconds(table, grid, points, otherSteps);
  EXPECT_LT(otherSteps[0].wallSeconds, 0) << "another measured step count";
  EXPECT_EQ(otherSteps[1].wallSeconds, 2.5);
  // The same state point in a table without a seed column.
  SweepGrid plain = argonAt300({"40"}, 20);
  std::string plainTable = resultsCsv(plain, gridPoints(plain), {complete(3.5)});
  std::vector<PointResult> seeded = {completeWithSummary(-1, "20"), completeWithSummary(-1, "20")};
  recallWallSeconds(plainTable, grid, points, seeded);
  EXPECT_LT(seeded[0].wallSeconds, 0) << "a point without a seed is not the replica of seed 1";
}

TEST(Sweep, CompleteRowsComeFromTablesWithAndWithoutSummaries) {
  SweepGrid grid = argonAt300({"40", "100"}, 20);
  std::vector<PointResult> results = {complete(1.5), {PointStatus::Failed, "x", {}, 1}};
  // Only complete points are given back; the failed one has no row here, although it is in the
  // table.
  std::vector<CompleteRow> plain = completeRows(resultsCsv(grid, gridPoints(grid), results));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ((Values{plain[0].gas, plain[0].temperature, plain[0].density, plain[0].steps,
                    plain[0].seed, plain[0].wallSeconds}),
            (Values{"Ar", "300", "40", "20", "", "1.500"}));
  EXPECT_EQ(plain[0].boundary, "walls") << "a table without the boundary column";
  grid.settings.seed = 4;
  results[0] = completeWithSummary(1.5, "20");
  std::vector<CompleteRow> seeded = completeRows(resultsCsv(grid, gridPoints(grid), results));
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ(seeded[0].seed, "4");
  EXPECT_EQ(seeded[0].boundary, "walls");
  // Text that is no table gives no rows and no exception.
  EXPECT_TRUE(completeRows("garbage\n\"unterminated").empty());
}

// The boundary column follows the 11 columns, or the 20 with summaries, and names the periodic
// box in every row; it is neither a seed nor a step count when the table is read back.
TEST(Sweep, TableOfThePeriodicBoxEndsInTheBoundaryColumn) {
  SweepGrid grid = argonAt300({"40", "100"}, 20);
  grid.settings.boundary = Boundary::Periodic;
  std::vector<StatePoint> points = gridPoints(grid);
  std::vector<PointResult> results = {complete(1.5), {PointStatus::Failed, "x", {}, 1}};
  std::string table = resultsCsv(grid, points, results);
  EXPECT_EQ(table,
            "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,"
            "boundary\n"
            "Ar,300,40,20,299.86116,12.5,8.31,1.00001,8.96691e-23,complete,1.500,periodic\n"
            "Ar,300,100,20,,,,,,failed: x,1.000,periodic\n");
  std::vector<CompleteRow> rows = completeRows(table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ((Values{rows[0].steps, rows[0].seed, rows[0].wallSeconds, rows[0].boundary}),
            (Values{"20", "", "1.500", "periodic"}));
  // The second point is complete now but failed in the table, so it takes no time.
  std::vector<PointResult> now = {complete(-1), complete(-1)};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5) << "recalled although the 12th column is no seed";
  EXPECT_LT(now[1].wallSeconds, 0);

  // A seed brings the summary columns, and the boundary moves from the 12th column to the 21st;
  // seed and box must both still be found.
  grid.settings.seed = 2;
  std::vector<CompleteRow> seeded = completeRows(
      resultsCsv(grid, gridPoints(grid), {completeWithSummary(1.5, "20"), PointResult()}));
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ((Values{seeded[0].seed, seeded[0].boundary}), (Values{"2", "periodic"}));
}

TEST(Sweep, SettingsTextIsAGridFileOfTheAskedSettings) {
  SweepGrid grid = argonAt300({"40"}, 500);
  grid.settings.equilibrate = 1;
  grid.settings.couplingTime = 0.5;
  grid.replicas = 4;
  grid.settings.untilError = 0.01;
  std::string text = settingsText(grid);
  // Compared from the line feed ahead of the first setting, so that whatever text comes before it
  // may change freely. If no steps line were written, substr would throw and the test would fail.
  EXPECT_EQ(text.substr(text.find("\nsteps")),
            "\nsteps = 500\nequilibrate = 1\ncoupling_time = 0.5\nreplicas = 4\n"
            "until_error = 0.01\n");
  SweepGrid plain;
  std::string plainText = settingsText(plain);
  EXPECT_EQ(plainText.find(" = "), std::string::npos) << "nothing asked, nothing written";
  EXPECT_EQ(plainText.back(), '\n');
  SweepGrid periodic;
  // The box is written only when it is not the walled one, so the text of any other sweep has no
  // boundary line.
  periodic.settings.boundary = Boundary::Periodic;
  EXPECT_EQ(settingsText(periodic), plainText + "boundary = periodic\n");
}

TEST_F(SweepFiles, SettingsReadBackAsTheyWereWritten) {
  for (const SettingCase& c : kSettingCases) {
    SweepGrid grid;
    c.ask(grid);
    // Written and read by the two functions a sweep uses for its settings file, so a key that one
    // spells differently from the other fails here.
    SweepGrid back = readGridFile(write("settings", settingsText(grid)));
    EXPECT_EQ(settingsDifference(back, grid), "") << c.what;
    // The settings text leaves out the lists, which lets a later run extend the grid of the same
    // sweep.
    EXPECT_TRUE(back.gases.empty() && back.temperatures.empty() && back.densities.empty());
  }
}

TEST(Sweep, SettingsDifferenceNamesEachSettingThatDiffers) {
  SweepGrid before = argonAt300({"40"}, 500), now = before;
  EXPECT_EQ(settingsDifference(before, now), "");
  now.densities = {"40", "50"};
  EXPECT_EQ(settingsDifference(before, now), "") << "the grid's lists are no setting";
  now.settings.steps = 5;
  EXPECT_EQ(settingsDifference(before, now), "--steps 500, not --steps 5");
  now.settings.equilibrate = 100;
  now.replicas = 2;
  // Settings that agree are not mentioned. One that a side did not ask is named with "no", and
  // seed and replicas are treated as one choice, since a grid can have only one of them.
  EXPECT_EQ(settingsDifference(before, now),
            "--steps 500, no --equilibrate and no --seed or --replicas, not --steps 5, "
            "--equilibrate 100 and --replicas 2");
  before = now;
  // Goes through the same parsing as a user's text, so that two spellings of one number can be
  // compared: 0.5 with 0.50, and 1e-2 with 0.01.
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
  now.replicas = 0;
  now.settings.seed = 2;
  EXPECT_EQ(settingsDifference(before, now), "--replicas 2, not --seed 2");
  now = before;
  now.settings.boundary = Boundary::Periodic;
  // The box is named on both sides and never as "no --boundary", because a sweep without the
  // setting still has a box, the walled one.
  EXPECT_EQ(settingsDifference(before, now), "--boundary walls, not --boundary periodic");
  EXPECT_EQ(settingsDifference(now, before), "--boundary periodic, not --boundary walls");
}

// A sweep directory with the files the settings check reads.
class SweepDirectory : public SweepFiles {
 protected:
  // The path exactly as it appears in the messages, without a slash at its end.
  std::string sweep() { return (dir / "S").string(); }
  // Makes the directory and only those files for which a text is given. It can be called once in a
  // test; later changes go through write().
  void makeSweep(const std::string& settings, const std::string& table) {
    fs::create_directory(dir / "S");
    if (!settings.empty()) write("S/sweep_settings", settings);
    if (!table.empty()) write("S/results.csv", table);
  }
  // The message of the refusal, "" when the grid's settings are accepted.
  std::string refusal(const SweepGrid& grid) {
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
  // The directory has not been made yet, so a sweep that does not exist is accepted like an empty
  // one.
  EXPECT_EQ(refusal(grid), "");
  makeSweep("", "");
  EXPECT_EQ(refusal(grid), "") << "an empty directory";
}

TEST_F(SweepDirectory, RemembersItsSettingsAndRefusesOthers) {
  SweepGrid first = argonAt300({"40"}, 500);
  makeSweep(settingsText(first), "");
  EXPECT_EQ(refusal(first), "");
  SweepGrid other = first;
  // More densities are more points of the same kind; the ones already run stay valid.
  other.densities = {"40", "60"};
  EXPECT_EQ(refusal(other), "") << "a grid extended with the same settings";
  other.settings.steps = 5;
  // The message names the sweep, both values and --restart, the option that lets other settings
  // in.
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
  // Written by hand and not by settingsText, to have a file in which the box is not mentioned.
  makeSweep("steps = 500\n", "");
  EXPECT_EQ(refusal(walls), "");
  std::string message = refusal(periodic);
  EXPECT_NE(message.find("was run with --boundary walls, not --boundary periodic"),
            std::string::npos)
      << message;
  // Now the file names the periodic box, and the walled grid becomes the one that is refused.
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
  // The settings file goes through the grid file reader, so its errors come with a path and a
  // line, just as those of a grid file do.
  EXPECT_NE(message.find(sweep() + "/sweep_settings:1: the step count 'many'"), std::string::npos)
      << message;
  EXPECT_NE(message.find("--restart"), std::string::npos) << message;
  fs::remove(dir / "S" / "sweep_settings");
  // A directory under the name of the settings file must not pass for a sweep without settings.
  fs::create_directory(dir / "S" / "sweep_settings");
  EXPECT_NE(refusal(argonAt300({"40"}, 5)).find("is not a file"), std::string::npos);
}

// A table of complete argon and helium points made without a settings file.
std::string tableOf(int steps) {
  SweepGrid grid = argonAt300({"40"}, steps);
  // Two gases, in grid order argon and then helium, so that the results below belong to one point
  // each.
  grid.gases = {"Ar", "He"};
  return resultsCsv(grid, gridPoints(grid), {complete(1), complete(2)});
}

TEST_F(SweepDirectory, WithoutSettingsTakesThoseItsCompletePointsAgreeWith) {
  makeSweep("", tableOf(500));
  // The table has no row for 1000 mol/m^3, and that is no disagreement: only complete points are
  // compared.
  SweepGrid same = argonAt300({"40", "1000"}, 500);
  EXPECT_EQ(refusal(same), "");
  SweepGrid fewer = same;
  fewer.settings.steps = 5;
  std::string message = refusal(fewer);
  EXPECT_NE(message.find("has no sweep_settings, and the complete points of " + sweep() +
                         "/results.csv were run with --steps 500, not --steps 5"),
            std::string::npos)
      << message;
  // The table has no summary columns, so its points were run without an equilibration or replicas;
  // asking for either is a difference.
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
  // The same directory with a table that has the boundary column: the two answers are exchanged.
  write("S/results.csv", resultsCsv(periodic, gridPoints(periodic), {complete(1)}));
  EXPECT_EQ(refusal(periodic), "");
  message = refusal(walls);
  EXPECT_NE(message.find("were run with --boundary periodic, not --boundary walls"),
            std::string::npos)
      << message;
}

TEST_F(SweepDirectory, WithoutSettingsTheProgramsOwnStepsAreKnownByGas) {
  makeSweep("", tableOf(0));  // 200 steps for argon, 50000 for helium
  EXPECT_EQ(refusal(argonAt300({"40"}, 0)), "");
  // Argon did run 200 steps, but helium in the same table ran 50000, so a fixed count of 200 does
  // not describe the sweep.
  std::string message = refusal(argonAt300({"40"}, 200));
  EXPECT_NE(message.find("with no --steps, not --steps 200"), std::string::npos) << message;
}

TEST_F(SweepDirectory, WithoutSettingsATableWithSummariesIsRefused) {
  SweepGrid seeded = argonAt300({"40"}, 20);
  seeded.settings.seed = 3;
  // Refused even with the very settings it was made with: the table has no column for the coupling
  // time or the error target, so it cannot show that they agree.
  makeSweep("", resultsCsv(seeded, gridPoints(seeded), {completeWithSummary(1, "20")}));
  EXPECT_NE(refusal(seeded).find("has no sweep_settings to say how the points"),
            std::string::npos);
}

TEST_F(SweepDirectory, SettingsAreWrittenOnceOrOnRestart) {
  SweepGrid first = argonAt300({"40"}, 500);
  makeSweep("", "");
  // The last argument says whether this is a restart. Without one, settings that are already there
  // are kept, even if the grid passed in has others; refusing such a grid is the task of
  // checkRememberedSettings.
  EXPECT_EQ(rememberSettings(sweep(), first, false), "");
  EXPECT_EQ(read("S/sweep_settings"), settingsText(first));
  SweepGrid other = first;
  other.settings.steps = 5;
  EXPECT_EQ(rememberSettings(sweep(), other, false), "");
  EXPECT_EQ(read("S/sweep_settings"), settingsText(first)) << "kept";
  // A restart puts the new settings in place of the old and says so.
  EXPECT_NE(rememberSettings(sweep(), other, true).find("now holds this run's settings"),
            std::string::npos);
  EXPECT_EQ(read("S/sweep_settings"), settingsText(other)) << "replaced on restart";
}

TEST_F(SweepDirectory, SettingsOfASweepWithoutThemAreTakenWithAWord) {
  makeSweep("", tableOf(500));
  SweepGrid same = argonAt300({"40"}, 500);
  // The sweep has a table but no settings file. The settings are written now, and because they are
  // inferred from the complete points, the caller is told which: the table's argon and helium
  // points, two in all.
  std::string said = rememberSettings(sweep(), same, false);
  EXPECT_NE(said.find("the 2 complete points of " + sweep() + "/results.csv were run with this "
                      "run's settings"),
            std::string::npos)
      << said;
  EXPECT_EQ(read("S/sweep_settings"), settingsText(same));
  // From here on the sweep is checked against the file just written and no longer against its
  // table.
  EXPECT_EQ(refusal(same), "");
}

}  // namespace
