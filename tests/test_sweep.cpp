// Unit tests of the sweep: value lists and ranges, grid files, names, the completeness check
// of a point's files, the results table, the outcome of a run, the messages between the ranks
// of the MPI form, the scheduler, the rewrites of the table in a session and the second virial
// coefficient.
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
#include "scheduler.h"
#include "session.h"
#include "stop_signals.h"
#include "virial.h"
#include "wire_format.h"

namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::string>;

// The expected values are strings, so a case fixes the spelling of each value as well as its size:
// "1e3" has to come back as "1e3" and not as "1000".
struct ListCase {
  const char* text;
  Values values;
};

class ValueLists : public testing::TestWithParam<ListCase> {};

TEST_P(ValueLists, GiveTheValuesInOrder) {
  EXPECT_EQ(parseValueList(GetParam().text, "density"), GetParam().values);
}

// A range LO:HI:N gives N values evenly spaced in ratio. The ends keep the text they were given
// and the values between are rounded to four significant digits: for 40:35000:3 the middle is
// sqrt(40 * 35000) = 1183.2, hence "1183", and for 10000:100000:3 it is 31622.8, hence "31620". A
// middle of 1e12 is written out in digits, one of 1e15 with an exponent. From 1e-300 to 1e300 the
// ratio is 1e600, which overflows a double, so the spacing cannot come from the plain quotient of
// the ends.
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
  // The second range runs from the smallest subnormal double nearly to the largest finite one,
  // where rounding and ratios have the least room. The third packs 1000 values into six decades, a
  // factor of about 1.014 per step, which four digits still keep apart.
  for (const char* range : {"1e-300:1e300:41", "4.9e-324:1.7e308:100", "1:1e6:1000"})
    for (const std::string& value : parseValueList(range, "density")) {
      char* end = nullptr;
      double number = strtod(value.c_str(), &end);
      // strtod stops at the first character it cannot use, so an end at the terminating NUL shows
      // that the whole string was read as one number.
      EXPECT_EQ(*end, '\0') << value;
      EXPECT_TRUE(std::isfinite(number) && number > 0) << value;
      // strtod also takes hexadecimal numbers and the words inf and nan, so a successful
      // conversion alone would not prove plain decimal notation.
      EXPECT_EQ(value.find_first_not_of("0123456789.e+-"), std::string::npos) << value;
    }
}

class BadValueLists : public testing::TestWithParam<const char*> {};

TEST_P(BadValueLists, AreUsageErrors) {
  EXPECT_THROW(parseValueList(GetParam(), "density"), UsageError) << GetParam();
}

// Several cases fail for less visible reasons. A geometric range cannot start at 0 or below.
// "40:100:1" asks for one value between two different ends, while "7.5:7.5:1" above is accepted.
// Fifty values between 10 and 10.01 coincide once rounded to four digits. In the last case the
// middle, about 1.7976e308, rounds up to 1.798e308, which is beyond the largest double, so a range
// with finite ends can still give an unusable value.
INSTANTIATE_TEST_SUITE_P(Sweep, BadValueLists,
                         testing::Values("", "40,", "abc", "4O", "nan", "inf", "0x10", "40/2",
                                         "40:100", "40:100:0", "40:100:x", "0:100:3", "-1:100:3",
                                         "40:100:1", "40,40", "10:10.01:50", "1:2:3:4",
                                         "1.7975e308:1.79769e308:3"));

TEST(Sweep, GasListsTakeOnlyTheTableSymbols) {
  EXPECT_EQ(parseGasList("Ar,Ne,He,Kr,Xe"), (Values{"Ar", "Ne", "He", "Kr", "Xe"}));
  // Symbols are matched with their case, and an empty entry between commas is an error rather than
  // being skipped.
  for (const char* bad : {"argon", "ar", "Ar,Ar", "", "Ar,,Ne"})
    EXPECT_THROW(parseGasList(bad), UsageError) << bad;
}

TEST(Sweep, StepCountsAreWholeNumbersOfAtLeastOne) {
  EXPECT_EQ(parseSteps("10"), 10);
  EXPECT_EQ(parseSteps("50000"), 50000);
  // The last case is a well-formed whole number that exceeds 2147483647, the largest 32-bit int,
  // so it has to be refused and not wrapped round.
  for (const char* bad : {"0", "-1", "1.5", "x", "", "99999999999"})
    EXPECT_THROW(parseSteps(bad), UsageError) << bad;
}

// A directory of its own for each test, removed afterwards.
class SweepFiles : public testing::Test {
 protected:
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and the final
  // name is known after the call. If it fails, the assertion leaves SetUp and the test body is not
  // run.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvantis-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is destroyed at the end of its statement, so the text is flushed and the
  // file closed before the path is returned. The string is written by its length in binary mode,
  // so the NUL bytes that some damage cases put in reach the file.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A missing file and an empty one both give an empty string here; a test that must tell them
  // apart has to check for the file itself.
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
};

TEST_F(SweepFiles, GridFileGivesListsAndSteps) {
  // The density key stands twice and its values add up: 40:4000:3 gives 40, 400 and 4000, and the
  // second line appends 35000. Comment lines and blank lines are passed over.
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
  EXPECT_EQ(grid.steps, 20);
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
      // ADD_FAILURE does not leave the function, so the remaining cases still run after one that
      // raises no error.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(path + c.message), std::string::npos)
          << error.what();
    }
  }
  EXPECT_THROW(readGridFile((dir / "missing.txt").string()), UsageError);
  // On Linux a directory can be opened for reading and the error comes with the first read, so a
  // check of the open alone would take it for an empty grid file. The expected ending is the
  // system's text for EISDIR.
  try {
    readGridFile(dir.string());
    ADD_FAILURE() << "a directory read as a grid file";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot read the grid file '" + dir.string() +
                                             "': Is a directory");
  }
}

TEST(Sweep, GridNeedsEveryListAndNoRepeats) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40"}, 0};
  EXPECT_NO_THROW(checkGrid(grid));
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the
  // four lambdas would have four different types and the braced list could not be deduced.
  for (auto spoil :
       {+[](SweepGrid& g) { g.gases.clear(); }, +[](SweepGrid& g) { g.temperatures.clear(); },
        +[](SweepGrid& g) { g.densities.clear(); },
        +[](SweepGrid& g) { g.densities.push_back("40"); }}) {
    // Each case spoils a fresh copy; otherwise the list emptied by the first case would make the
    // later ones throw whatever they did.
    SweepGrid spoilt = grid;
    spoil(spoilt);
    EXPECT_THROW(checkGrid(spoilt), UsageError);
  }
}

// The gas changes slowest and the density fastest, so with two gases, two temperatures and two
// densities point 0 is the first of argon and point 4 the first of helium. The step checks below
// rely on these positions.
TEST(Sweep, PointsComeInGridOrderWithTheirTitlesAndSteps) {
  SweepGrid grid{{"Ar", "He"}, {"120", "300"}, {"40", "1000"}, 0};
  std::vector<StatePoint> points = gridPoints(grid);
  ASSERT_EQ(points.size(), 8u);
  std::vector<std::string> titles;
  for (const StatePoint& p : points) titles.push_back(pointTitle("iso", p));
  EXPECT_EQ(titles,
            (Values{"iso/Ar_120K_40", "iso/Ar_120K_1000", "iso/Ar_300K_40", "iso/Ar_300K_1000",
                    "iso/He_120K_40", "iso/He_120K_1000", "iso/He_300K_40", "iso/He_300K_1000"}));
  // A step count of 0 in the grid means that none was given, and the count then depends on the
  // gas: 200 for Ar and 50000 for He. Any count of at least one, such as the 7 below, replaces it.
  EXPECT_EQ(pointSteps(grid, points[0]), 200);
  EXPECT_EQ(pointSteps(grid, points[4]), 50000);
  grid.steps = 7;
  EXPECT_EQ(pointSteps(grid, points[4]), 7);
}

// The files of a complete argon run of `steps` steps at 300 K and 40 mol/m^3, with made-up
// but well-formed numbers, as the run driver lays them out.
struct PointFiles {
  // The trajectory is reduced to its first line, the particle count, and the tests that expect
  // complete files pass with no more than that.
  std::string traj = "2160\n";
  std::string log;
  std::string averages;
};

PointFiles completeFiles(int steps, double rho) {
  PointFiles files;
  files.log =
      "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
      "Potential En. (n.u.) Total En. (n.u.)\n";
  // The log has a row for the start as well as for each step, so 10 steps give 11 rows with times
  // from 0 to 5e-14 s.
  for (int i = 0; i <= steps; i++) {
    char row[256];
    snprintf(row, sizeof row, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n", i * 5e-15,
             300.0, 0.0, 4560.0, -1.5, 4558.5);
    files.log += row;
  }
  const Gas& ar = gasFor("Ar");
  // The time step and the volume go through the gas's natural units and back when the row is
  // printed. For 2160 particles at 40 mol/m^3 the volume is 2160 / (40 * NA) = 8.96691e-23 m^3.
  double dt = 5e-15 / ar.timefac;
  double Vol = (2160 / (rho * NA)) / ar.VolFac;
  char row[256];
  // The total time counts steps + 1 time steps: for 10 steps it is 5.5e-14 s, one step more than
  // the time in the last row of the log.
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
  ASSERT_TRUE(readCompletePoint((dir / "Ar_300K_40").string(), point, 10, averages));
  EXPECT_EQ(averages.T, "299.86116");
  EXPECT_EQ(averages.V, "8.96691e-23");
  EXPECT_EQ(averages.N, "2160");
  // The same files are now asked about under other inputs, each differing in one respect. They
  // hold 11 log rows where 11 steps need 12, and a density of 41 would give a volume of 8.748e-23
  // m^3. Helium at this density has the same volume and particle count, so the times have to tell
  // it apart.
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), point, 11, averages))
      << "a step count other than the files' own";
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"Ar", "300", "41"}, 10, averages))
      << "a density other than the files' own";
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"He", "300", "40"}, 10, averages))
      << "a gas whose time step differs";
}

// The damage is a plain function pointer, so the lambdas in the list of cases must not capture
// anything.
struct Damage {
  const char* what;
  void (*apply)(PointFiles&);
};

// The words of a line joined by single spaces, word k replaced by text.
std::string withWord(const std::string& line, std::size_t k, const std::string& text) {
  // Splitting on white space drops the column padding and the newline; the callers put the newline
  // back. The reader of the files therefore has to accept columns of any width.
  std::istringstream in(line);
  std::vector<std::string> row(std::istream_iterator<std::string>(in), {});
  // at() throws for a column that does not exist, so a mistyped index fails the test instead of
  // leaving the files undamaged.
  row.at(k) = text;
  std::string joined;
  for (const std::string& word : row) joined += " " + word;
  return joined;
}

// The averages row with column k (0 the total time, 1 T, 2 P, 3 PV/nT, 4 Z) made text.
void setAverage(PointFiles& f, std::size_t k, const std::string& text) {
  // The search starts before the final newline, so it finds the end of the line above and row
  // becomes the start of the last line. The text has to end in a newline for this to hold.
  std::size_t row = f.averages.rfind('\n', f.averages.size() - 2) + 1;
  f.averages = f.averages.substr(0, row) + withWord(f.averages.substr(row), k, text) + "\n";
}

// The last row of the step log with column k (0 the time, 1 T, 2 P, 3 to 5 the energies)
// made text.
void setLastStep(PointFiles& f, std::size_t k, const std::string& text) {
  std::size_t row = f.log.rfind('\n', f.log.size() - 2) + 1;
  f.log = f.log.substr(0, row) + withWord(f.log.substr(row), k, text) + "\n";
}

// SweepFiles already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class DamagedPointFiles : public SweepFiles, public testing::WithParamInterface<Damage> {};

// The files are the same as in the tests that expect success, and one damage is applied before
// they are written, so a refusal can be put down to that damage.
TEST_P(DamagedPointFiles, AreIncomplete) {
  PointFiles files = completeFiles(10, 40);
  GetParam().apply(files);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  Averages averages;
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, averages));
}

// Many cases leave text that a loose reader would accept. Cutting 30 characters takes the total
// energy and the last 6 digits of the potential energy. Erasing 10 characters at the front spoils
// the header but keeps the number of lines. Cutting 3 from the averages turns the count 2160 into
// 21, without a newline. "0x1p12" is 4096 to strtod, 1e999 overflows to infinity, and a NUL over
// the last digit of 299.86116 would let a C string reader see 299.8611.
INSTANTIATE_TEST_SUITE_P(
    Sweep, DamagedPointFiles,
    testing::Values(
        Damage{"empty trajectory", [](PointFiles& f) { f.traj = ""; }},
        Damage{"step log cut mid-row", [](PointFiles& f) { f.log.resize(f.log.size() - 30); }},
        Damage{"step log one row short",
               [](PointFiles& f) { f.log.resize(f.log.rfind('\n', f.log.size() - 2) + 1); }},
        Damage{"step log without header", [](PointFiles& f) { f.log.erase(0, 10); }},
        Damage{"step log row not numbers",
               [](PointFiles& f) { f.log.replace(f.log.size() - 10, 3, "abc"); }},
        Damage{"averages without row",
               [](PointFiles& f) {
                 // The heading and the line of dashes stay, both ended by newlines, so what is
                 // missing is the row of values alone.
                 f.averages.resize(f.averages.rfind('\n', f.averages.size() - 2) + 1);
               }},
        Damage{"averages row cut", [](PointFiles& f) { f.averages.resize(f.averages.size() - 3); }},
        Damage{"averages empty", [](PointFiles& f) { f.averages = ""; }},
        Damage{"averages with an extra line", [](PointFiles& f) { f.averages += "x\n"; }},
        Damage{"step log with an extra row",
               [](PointFiles& f) {
                 // The added row is a copy of the last one and well formed in itself; the log then
                 // has 12 rows where 10 steps need 11.
                 f.log += f.log.substr(f.log.rfind('\n', f.log.size() - 2) + 1);
               }},
        Damage{"NUL byte in a step row", [](PointFiles& f) { f.log[f.log.size() - 3] = '\0'; }},
        Damage{"step row of nan",
               [](PointFiles& f) {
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
      // GoogleTest allows only letters, digits and underscores in the name of a parameterised
      // case, and the names have to differ. "averages row cut" becomes "averages_row_cut", so two
      // descriptions must not differ in punctuation alone.
      std::string name = info.param.what;
      // isalnum is undefined for negative values, which a plain char can hold, hence the cast to
      // unsigned char.
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The edits of the damage cases below keep the files complete when the values they put in are
// ones a run can write: negative energies, exponent forms, other averages.
TEST_F(SweepFiles, FilesWithOtherPossibleValuesAreComplete) {
  PointFiles files = completeFiles(10, 40);
  // Both energies may be negative, unlike the temperature and the pressure. They need not add up
  // either: 4560 - 2500 is not -0.5, and the files still have to count as complete.
  setLastStep(files, 4, "-2.5e3");
  setLastStep(files, 5, "-0.5");
  setLastStep(files, 2, "1.25E+2");
  setAverage(files, 2, "12.5");
  setAverage(files, 4, "0.98");
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  Averages averages;
  ASSERT_TRUE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, averages));
  EXPECT_EQ(averages.Z, "0.98");
}

// The step log is first absent and then a directory of that name, which may open without error, so
// both the open and the read have to be checked.
TEST_F(SweepFiles, MissingOrDirectoryFilesAreIncomplete) {
  PointFiles files = completeFiles(10, 40);
  write("p_traj.xyz", files.traj);
  write("p_average.txt", files.averages);
  Averages averages;
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, averages));
  fs::create_directory(dir / "p_output.txt");
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, averages));
}

// The averages are in the order total time, T, P, PV/nT, Z, volume and N, kept as text. Tests pass
// a negative time for a point whose wall seconds are not known.
PointResult complete(double seconds) {
  PointResult r;
  r.status = PointStatus::Complete;
  r.averages = {"1.0050e-12", "299.86116", "12.5", "8.31", "1.00001", "8.96691e-23", "2160"};
  r.wallSeconds = seconds;
  return r;
}

TEST(Sweep, ResultsTableHasTheColumnsAndOneRowPerPoint) {
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "50000", "100", "200", "300"}, 20};
  // The fifth result is left as constructed and has to show up as pending.
  std::vector<PointResult> results(5);
  results[0] = complete(1.25);
  results[1] = {PointStatus::Refused, "YOUR DENSITY IS VERY HIGH! SAY \"NO\", PLEASE", {}, 0.01};
  results[2] = {PointStatus::Failed, "cannot open 'x': Is a directory", {}, 0.5};
  results[3].status = PointStatus::Running;
  // A field is quoted just where it needs to be: the refusal contains commas and quotes, which are
  // doubled, while the failure has neither and stays bare. Points without averages keep their five
  // empty columns, so that the status stays in its place, and the wall seconds are blank for
  // points that have not ended.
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
  SweepGrid grid{{"Ar"}, {"300"}, {"40", "100", "200"}, 20};
  std::vector<StatePoint> points = gridPoints(grid);
  // The failed point's reason holds a comma and quotes, so reading this table back has to undo the
  // quoting, not just split at commas.
  std::vector<PointResult> before = {
      complete(1.5), complete(2.5), {PointStatus::Failed, "a, \"b\"", {}, 3}};
  std::string table = resultsCsv(grid, points, before);
  // Point 1 was complete before but is not now, and point 2 the other way round. Only point 0 is
  // complete on both sides, so it alone gets its time back.
  std::vector<PointResult> now = {complete(-1), PointResult(), complete(-1)};
  recallWallSeconds(table, grid, points, now);
  EXPECT_EQ(now[0].wallSeconds, 1.5);
  EXPECT_LT(now[1].wallSeconds, 0) << "not complete now";
  EXPECT_LT(now[2].wallSeconds, 0) << "not complete before";
  SweepGrid otherSteps = grid;
  otherSteps.steps = 30;
  std::vector<PointResult> other = {complete(-1), complete(-1), complete(-1)};
  recallWallSeconds(table, otherSteps, points, other);
  EXPECT_LT(other[0].wallSeconds, 0) << "another step count is another point";
  // A table that cannot be parsed, here with a quote left open, must change nothing and must not
  // throw.
  recallWallSeconds("garbage\n\"unterminated", grid, points, other);
  EXPECT_LT(other[0].wallSeconds, 0);
}

TEST_F(SweepFiles, ReplacedFileHoldsTheNewTextAndNothingIsLeftBeside) {
  std::string path = write("results.csv", "old\n");
  replaceFile(path, "new\n");
  EXPECT_EQ(read("results.csv"), "new\n");
  // One entry in the directory means that no temporary file stays behind after the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(replaceFile((dir / "missing" / "results.csv").string(), "x"), std::runtime_error);
}

const char* const kDensityRefusal =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n"
    "\n\n\n  YOUR DENSITY IS VERY HIGH!\n\n"
    "  THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE VOLUME IS 1897.499646 NATURAL UNITS\n"
    "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
    "DIVERGE\n"
    "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n";

TEST(Sweep, RefusalReasonIsTheProgramsMessage) {
  // The reason starts at the warning, not at the remark on liquid argon above it. Indentation and
  // blank lines go and the lines are joined by single spaces.
  EXPECT_EQ(refusalReason(kDensityRefusal),
            "YOUR DENSITY IS VERY HIGH! THE NUMBER OF PARTICLES IS 2160 AND THE AVAILABLE "
            "VOLUME IS 1897.499646 NATURAL UNITS SIMULATIONS WITH DENSITY GREATER THAN 1 "
            "PARTCICLE/(1 Natural Unit of Volume) MAY DIVERGE PLEASE ADJUST YOUR INPUT FILE "
            "ACCORDINGLY AND RETRY");
  // A line of exclamation marks alone and the prompt after it are not taken as the reason. Double
  // spaces inside a line are kept.
  EXPECT_EQ(refusalReason("  !!!!!!!!!!!!!!!!!!!!\n  ENTER THE INTIAL TEMPERATURE\n\n  !!!!! "
                          "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN "
                          "WITH A POSITIVE TEMPERATURE!!!\n"),
            "!!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A "
            "POSITIVE TEMPERATURE!!!");
  // With no exclamation mark in the text, the last line that is not blank serves as the reason.
  EXPECT_EQ(refusalReason("  first\n  last words\n\n"), "last words");
}

TEST_F(SweepFiles, OutcomeFollowsTheExitStatus) {
  std::string title = (dir / "p").string();
  StatePoint point{"Ar", "300", "40"};
  // Status 2 stands for both a refused input and a usage error. A refusal has its message on
  // standard output; with that empty and text on standard error, the point counts as failed and
  // the lines are joined by "; ".
  PointResult refused = pointOutcome(2, kDensityRefusal, "", title, point, 10);
  EXPECT_EQ(refused.status, PointStatus::Refused);
  EXPECT_EQ(refused.reason.rfind("YOUR DENSITY IS VERY HIGH!", 0), 0u);

  PointResult usage =
      pointOutcome(2, "", "orvantis-md: unknown option '--x'\nusage: ...\n", title, point, 10);
  EXPECT_EQ(usage.status, PointStatus::Failed);
  EXPECT_EQ(usage.reason, "orvantis-md: unknown option '--x'; usage: ...");

  PointResult failed = pointOutcome(1, "",
                                    "orvantis-md: cannot open 'p_output.txt' for "
                                    "writing: Is a directory\n",
                                    title, point, 10);
  EXPECT_EQ(failed.status, PointStatus::Failed);
  EXPECT_EQ(failed.reason, "orvantis-md: cannot open 'p_output.txt' for writing: Is a directory");

  // 130 and 143 are 128 plus SIGINT (2) and SIGTERM (15), the usual exit statuses after these
  // signals. A process that a signal ended directly comes as kEndedBySignal plus the signal
  // number, and both forms have to mean interrupted.
  EXPECT_EQ(pointOutcome(130, "", "", title, point, 10).status, PointStatus::Interrupted);
  EXPECT_EQ(pointOutcome(143, "", "", title, point, 10).status, PointStatus::Interrupted);
  EXPECT_EQ(pointOutcome(kEndedBySignal + SIGINT, "", "", title, point, 10).status,
            PointStatus::Interrupted);
  EXPECT_EQ(pointOutcome(kEndedBySignal + SIGTERM, "", "", title, point, 10).status,
            PointStatus::Interrupted);
  // SIGKILL is not one of the stop signals, so the point has failed and the reason has to mention
  // a signal.
  PointResult killed = pointOutcome(kEndedBySignal + SIGKILL, "", "", title, point, 10);
  EXPECT_EQ(killed.status, PointStatus::Failed);
  EXPECT_NE(killed.reason.find("signal"), std::string::npos);
  EXPECT_EQ(pointOutcome(1, "", "", title, point, 10).reason, "orvantis-md ended with status 1");

  // This check has to come before the files are written: the title is the same in both calls, and
  // the files alone turn status 0 from failed into complete.
  PointResult noFiles = pointOutcome(0, "", "", title, point, 10);
  EXPECT_EQ(noFiles.status, PointStatus::Failed) << "status 0 without complete files";
  PointFiles files = completeFiles(10, 40);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  PointResult done = pointOutcome(0, "", "", title, point, 10);
  EXPECT_EQ(done.status, PointStatus::Complete);
  EXPECT_EQ(done.averages.T, "299.86116");
}

TEST(Sweep, ResultsSurviveTheirEncoding) {
  // 12.625 is an exact binary fraction, so the wall seconds can be compared for equality after the
  // round trip.
  PointResult r = complete(12.625);
  PointResult back = decodeResult(encodeResult(r));
  EXPECT_EQ(back.status, r.status);
  EXPECT_EQ(back.wallSeconds, r.wallSeconds);
  const Averages& a = back.averages;
  EXPECT_EQ((Values{a.totalTime, a.T, a.P, a.gc, a.Z, a.V, a.N}),
            (Values{r.averages.totalTime, r.averages.T, r.averages.P, r.averages.gc, r.averages.Z,
                    r.averages.V, r.averages.N}));
  for (PointStatus status : {PointStatus::Pending, PointStatus::Running, PointStatus::Failed,
                             PointStatus::Interrupted})
    EXPECT_EQ(decodeResult(encodeResult({status, "", {}, -1})).status, status);
  PointResult refused{PointStatus::Refused, "too, \"dense\"", {}, 0.25};
  EXPECT_EQ(decodeResult(encodeResult(refused)).reason, refused.reason);
  // A message that cannot be decoded becomes a failed result, not an exception.
  EXPECT_EQ(decodeResult("nonsense").status, PointStatus::Failed);
}

TEST(Sweep, PointsSurviveTheirEncodingAndTheStopMessageIsNoPoint) {
  for (int steps : {0, 1, 50000}) {
    // Temperature and density travel as text, so "2.5e2" must come back in that spelling and not
    // as 250.
    StatePoint point{"Xe", "2.5e2", "-0.5"};
    StatePoint back;
    int backSteps = -1;
    ASSERT_TRUE(decodePoint(encodePoint(point, steps), back, backSteps)) << steps;
    EXPECT_EQ(back.gas, point.gas);
    EXPECT_EQ(back.temperature, point.temperature);
    EXPECT_EQ(back.density, point.density);
    EXPECT_EQ(backSteps, steps);
  }
  StatePoint untouched{"Ar", "300", "40"};
  int steps = 7;
  // The last case has three fields but no step count. Its literal is split because a hexadecimal
  // escape takes in every hex digit that follows, so "\x1f300" would be read as one character. A
  // refused message must leave both outputs as they were.
  for (const char* notAPoint : {"", "Ar", "Ar\x1f" "300\x1f" "40"}) {
    EXPECT_FALSE(decodePoint(notAPoint, untouched, steps)) << notAPoint;
    EXPECT_EQ(untouched.gas, "Ar");
    EXPECT_EQ(steps, 7);
  }
}

TEST(Sweep, SchedulerRunsEveryPointOnceAndNoMoreAtOnceThanRunners) {
  // The gaps show that the runners and callbacks get the point's own index and not its position in
  // this list.
  std::vector<std::size_t> todo = {0, 2, 3, 5, 6, 7, 9};
  std::atomic<int> running{0}, mostAtOnce{0};
  PointRunner runner = [&](std::size_t k) {
    int now = ++running;
    int seen = mostAtOnce;
    // This keeps the maximum without a lock. A failed exchange loads the current maximum into
    // seen, and the loop ends once that is at least now or the exchange succeeds.
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    // The pause makes the runs overlap; without it one runner could finish before the next began
    // and the maximum might stay below 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running--;
    PointResult r;
    r.status = PointStatus::Complete;
    // The wall seconds carry the index, so the callback can check that a result arrives with the
    // point it belongs to.
    r.wallSeconds = static_cast<double>(k);
    return r;
  };
  // The callbacks fill these containers without a lock, so the test depends on the scheduler not
  // calling them from two threads at once. A multiset keeps repeats, so a point that ran twice
  // would show, and it ignores the order in which points end.
  std::vector<std::size_t> started;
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
  // The handler has to be in place before the runner raises SIGINT, whose default action would end
  // the test program.
  catchStopSignals(SecondStop::Recorded);
  std::vector<std::size_t> todo = {0, 1, 2, 3};
  std::vector<std::size_t> started;
  PointRunner runner = [&](std::size_t) {
    raise(SIGINT);  // as if SIGINT came while the first point ran
    return PointResult{PointStatus::Interrupted, "", {}, 0};
  };
  // With a single runner the signal is raised before the first point returns, so the scheduler
  // must find the stop before it could hand out point 1.
  schedulePoints(
      todo, {runner}, [&](std::size_t k) { started.push_back(k); },
      [](std::size_t, const PointResult&) {});
  EXPECT_EQ(started, (std::vector<std::size_t>{0}));
}

// A runner that retires after its first point is handed no more; the others run the rest, and
// the caller hears of the waits while points run.
TEST(Sweep, SchedulerHandsARetiredRunnerNoMorePoints) {
  std::vector<std::size_t> todo = {0, 1, 2, 3, 4, 5};
  // Each point writes its own element, so the two runner threads need no lock here.
  std::vector<int> ranOn(todo.size(), -1);
  std::vector<PointRunner> runners;
  for (int r = 0; r < 2; r++)
    runners.push_back([&ranOn, r](std::size_t k) {
      ranOn[k] = r;
      // Runner 1 is twelve times as fast, so it would take most of the points if its retirement
      // were ignored.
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

// A jobs value of 0 means that the number of jobs was not given, and expected holds the jobs and
// then the threads for each.
struct SplitCase {
  int cpus, jobs;
  std::size_t points;
  Concurrency expected;
};

TEST(Sweep, ConcurrencyRunsPointsFiveThreadsWideUnlessJobsAreGiven) {
  // Without a job count there is one job per five CPUs, but at least one and no more than there
  // are points: 16 CPUs give 3 jobs, and 2 points on 15 CPUs give 2. Threads are the CPUs divided
  // by the jobs, rounded down: 15 / 2 = 7. Zero points do not limit the jobs. A given count stands
  // even above the CPUs or the points: 8 jobs on 4 CPUs get one thread each, and 4 jobs for 1
  // point stay 4.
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

// A missing file gives 0, so the first appearance of the table also counts as a change.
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
  options.grid = {{"Ar"}, {"300"}, parseValueList("1:1000:200", "density"), 1};
  SweepSession session{options};
  // Capture starts before the session does, so its console text can be shown if the final status
  // is wrong.
  testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::size_t> todo = startSession(session);
  int rewrites = 0;  // each call rewrites the table at most once, so a rewrite is a new inode
  // The inode is read after startSession, so a table written there is not counted as a rewrite.
  ino_t seen = inodeOf(dir / "S/results.csv");
  auto countRewrite = [&] {
    ino_t now = inodeOf(dir / "S/results.csv");
    if (now != seen) rewrites++;
    seen = now;
  };
  for (std::size_t k : todo) {
    recordStart(session, k);
    countRewrite();
    // No simulation runs; a made-up complete result is recorded, so the points end as fast as the
    // session can take them.
    recordResult(session, k, complete(0.5));
    countRewrite();
  }
  // The time is taken before finishSession, whose own rewrite is not counted either.
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = finishSession(session);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(todo.size(), 200u);
  // One rewrite may come at once and then four for each second: after 0.5 s the limit is 1 + 2 =
  // 3.
  EXPECT_LE(rewrites, 1 + static_cast<int>(4 * elapsed)) << elapsed << " s";
  EXPECT_EQ(status, 0) << console;
  std::vector<std::string> rows;
  std::istringstream table(read("S/results.csv"));
  for (std::string row; std::getline(table, row);) rows.push_back(row);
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
  // The tabulated values are rounded to four decimals and so may be off by 0.00005, which leaves
  // the quadrature about as much again.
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
    // Multiplying the reduced value by 2 pi N_A sigma^3 / 3 gives B2 per mole, with VolFac in the
    // place of sigma^3. At 2 * TempFac the reduced temperature is 2, so each gas has to give the
    // tabulated -0.6276.
    double perMole = 2 * pi * gas.VolFac * NA / 3;
    EXPECT_NEAR(secondVirial(symbol, 2 * gas.TempFac), -0.6276 * perMole, 1e-4 * perMole) << symbol;
  }
  // The argon constants are written out here instead of being taken from the table, so a wrong
  // entry there would show. The Boyle temperature comes to 3.418 * 142.095 = 485.7 K, where B2 has
  // to vanish.
  EXPECT_NEAR(secondVirial("Ar", 3.418 * 142.095), 0, 1e-4 * 2 * pi * 3.795e-29 * NA / 3);
}

}  // namespace
