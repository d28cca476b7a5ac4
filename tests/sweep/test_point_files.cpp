// Unit tests of the sweep: a point's files: complete ones recognised and read, damaged, missing or
// of the other box incomplete.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "point_files.h"
#include "run_files.h"
#include "sweep_test_support.h"
#include "sweep_text.h"

using orvantis::sweep::AveragesRow;
using orvantis::sweep::readCompletePoint;
using orvantis::sweep::StatePoint;

namespace {

using namespace sweep_tests;

// The three files share one prefix, and readCompletePoint is given that prefix without the
// endings. The same files are then asked about with one argument changed at a time, which shows
// that the contents, and not the file names, decide whether they belong to the point.
TEST_F(SweepFiles, CompletePointFilesAreRecognisedAndRead) {
  PointFiles files = completeFiles(10, 40);
  write("Ar_300K_40_traj.xyz", files.traj);
  write("Ar_300K_40_output.txt", files.log);
  write("Ar_300K_40_average.txt", files.averages);
  AveragesRow averages;
  StatePoint point{"Ar", "300", "40"};
  ASSERT_TRUE(readCompletePoint((dir / "Ar_300K_40").string(), point, 10, Boundary::Walls,
                                averages));
  // The averages come back as the text printed in the file, so no digits are lost or added on the
  // way to the results table. The volume follows from the density: 2160 / (40 * NA) = 8.96691e-23
  // m^3.
  EXPECT_EQ(averages.T, "299.86116");
  EXPECT_EQ(averages.V, "8.96691e-23");
  EXPECT_EQ(averages.N, "2160");
  // A run of 10 steps logs 11 rows, for steps 0 to 10, and has a total time of 11 * 5e-15 =
  // 5.5e-14 s. Asking for 11 steps fits neither.
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), point, 11, Boundary::Walls,
                                 averages))
      << "a step count other than the files' own";
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"Ar", "300", "41"}, 10,
                                 Boundary::Walls, averages))
      << "a density other than the files' own";
  EXPECT_FALSE(readCompletePoint((dir / "Ar_300K_40").string(), {"He", "300", "40"}, 10,
                                 Boundary::Walls, averages))
      << "a gas whose time step differs";
}

// One way to spoil a complete set of files. The text in what also becomes the test's name, so it
// must stay unique once its punctuation and spaces are turned into underscores.
struct Damage {
  const char* what;
  void (*apply)(PointFiles&);
};

// The words of a line joined by single spaces, word k replaced by text.
std::string withWord(const std::string& line, std::size_t k, const std::string& text) {
  std::istringstream in(line);
  std::vector<std::string> row(std::istream_iterator<std::string>(in), {});
  // at throws when the row has no column k, so a wrong index stops the test instead of writing
  // past the row.
  row.at(k) = text;
  std::string joined;
  for (const std::string& word : row) joined += " " + word;
  return joined;
}

// The averages row with column k (0 the total time, 1 T, 2 P, 3 PV/nT, 4 Z) made text.
void setAverage(PointFiles& f, std::size_t k, const std::string& text) {
  // The search starts at the second last character to step over the newline that ends the text,
  // and so finds the one before the last row. The text must therefore end in a newline.
  std::size_t row = f.averages.rfind('\n', f.averages.size() - 2) + 1;
  // Splitting into words drops the row's own newline, so it is put back; otherwise the row would
  // count as cut off and hide the effect of the new value.
  f.averages = f.averages.substr(0, row) + withWord(f.averages.substr(row), k, text) + "\n";
}

// The last row of the step log with column k (0 the time, 1 T, 2 P, 3 to 5 the energies)
// made text.
void setLastStep(PointFiles& f, std::size_t k, const std::string& text) {
  std::size_t row = f.log.rfind('\n', f.log.size() - 2) + 1;
  f.log = f.log.substr(0, row) + withWord(f.log.substr(row), k, text) + "\n";
}

// SweepFiles already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class DamagedPointFiles : public SweepFiles, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedPointFiles, AreIncomplete) {
  PointFiles files = completeFiles(10, 40);
  // The damage is applied to files that are complete without it, so a refusal can be put down to
  // that one change.
  GetParam().apply(files);
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  AveragesRow averages;
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
}

// The cases cover lost text, text that is too long, and rows of the right shape with impossible
// values. A cut of 30 characters ends the last log row inside its fifth column, at "-1.500000",
// which still reads as a number. "0x1p12" is 4096 to strtod, so that case fails only if the
// spelling is checked. A NUL byte replaces the last digit of a number, where code that treats the
// row as a C string would stop early.
INSTANTIATE_TEST_SUITE_P(
    Sweep, DamagedPointFiles,
    testing::Values(
        Damage{"empty trajectory", [](PointFiles& f) { f.traj = ""; }},
        Damage{"step log cut mid-row", [](PointFiles& f) { f.log.resize(f.log.size() - 30); }},
        Damage{"step log one row short",
               [](PointFiles& f) { f.log.resize(f.log.rfind('\n', f.log.size() - 2) + 1); }},
        Damage{"step log one row too many",
               [](PointFiles& f) {
                 // The copied row is well formed in itself, but it makes 12 rows where 10 steps
                 // give 11.
                 f.log += f.log.substr(f.log.rfind('\n', f.log.size() - 2) + 1);
               }},
        Damage{"step log of a longer run",
               [](PointFiles& f) { f.log = completeFiles(11, 40).log; }},
        Damage{"step log without header", [](PointFiles& f) { f.log.erase(0, 10); }},
        Damage{"step log row not numbers",
               [](PointFiles& f) { f.log.replace(f.log.size() - 10, 3, "abc"); }},
        Damage{"averages without row",
               [](PointFiles& f) {
                 // The resize keeps the newline before the row, leaving both header lines whole.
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
                 // Each call replaces one column, so the loop turns the whole row into nan.
                 // Comparisons with nan are false, so a check that merely looks for values below
                 // zero would let the row pass.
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
      std::string name = info.param.what;
      // The test framework accepts letters, digits and underscores in a name, so "average T nan"
      // becomes "average_T_nan". The cast is needed because isalnum is undefined for a negative
      // char.
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The edits of the damage cases below keep the files complete when the values they put in are
// ones a run can write: negative energies, exponent forms, other averages.
TEST_F(SweepFiles, FilesWithOtherPossibleValuesAreComplete) {
  PointFiles files = completeFiles(10, 40);
  // The energies need not add up: 4560 kinetic and -2500 potential stand beside a total of -0.5,
  // and the files still count as complete. Each column is judged by itself. The rewritten rows
  // also lose their column alignment, so the spacing between numbers must not matter.
  setLastStep(files, 4, "-2.5e3");
  setLastStep(files, 5, "-0.5");
  setLastStep(files, 2, "1.25E+2");
  setAverage(files, 2, "12.5");
  setAverage(files, 4, "0.98");
  write("p_traj.xyz", files.traj);
  write("p_output.txt", files.log);
  write("p_average.txt", files.averages);
  AveragesRow averages;
  ASSERT_TRUE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                averages));
  EXPECT_EQ(averages.Z, "0.98");
}

// A point's files are complete only for the box whose headers they have, and the virial
// pressure of the periodic box, with PV/nT and Z, may be below zero where the wall pressure
// may not; a temperature may be in neither box.
TEST_F(SweepFiles, PointFilesAreCompleteOnlyForTheBoxTheyWereRunIn) {
  // Each call overwrites the same three files, so a result depends on the set just passed and not
  // on an earlier one.
  auto completeFor = [this](const PointFiles& files, Boundary boundary) {
    write("p_traj.xyz", files.traj);
    write("p_output.txt", files.log);
    write("p_average.txt", files.averages);
    AveragesRow averages;
    return readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, boundary, averages);
  };
  // Both sets hold the same numbers and differ in their header lines alone, so the four checks
  // below test the headers.
  PointFiles walls = completeFiles(10, 40), periodic = periodicFiles(10, 40);
  EXPECT_TRUE(completeFor(walls, Boundary::Walls));
  EXPECT_FALSE(completeFor(walls, Boundary::Periodic));
  EXPECT_TRUE(completeFor(periodic, Boundary::Periodic));
  EXPECT_FALSE(completeFor(periodic, Boundary::Walls));
  // A periodic log beside a walled averages file: one matching header is not enough.
  PointFiles logOnly = walls;
  logOnly.log = periodic.log;
  EXPECT_FALSE(completeFor(logOnly, Boundary::Periodic)) << "the walled averages file";

  setLastStep(periodic, 2, "-3.5e6");
  setAverage(periodic, 2, "-1250000.5");
  setAverage(periodic, 3, "-0.25");
  setAverage(periodic, 4, "-0.03");
  EXPECT_TRUE(completeFor(periodic, Boundary::Periodic)) << "a negative virial pressure";
  // The copies start from the periodic files with negative pressures that were just accepted, so
  // the new negative value is what decides. The copy is renewed before each further change to undo
  // the one before.
  PointFiles cold = periodic;
  setLastStep(cold, 1, "-300.0");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic));
  cold = periodic;
  setAverage(cold, 1, "-299.86116");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic));
  cold = periodic;
  // Column 3 is the kinetic energy, which cannot be below zero in either box, unlike the potential
  // and total energies in columns 4 and 5.
  setLastStep(cold, 3, "-1.0");
  EXPECT_FALSE(completeFor(cold, Boundary::Periodic)) << "a negative kinetic energy";
}

TEST_F(SweepFiles, MissingOrDirectoryFilesAreIncomplete) {
  PointFiles files = completeFiles(10, 40);
  write("p_traj.xyz", files.traj);
  write("p_average.txt", files.averages);
  AveragesRow averages;
  // The step log has not been written yet, so the other two files, though complete, are not
  // enough.
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
  // A directory now bears the step log's name, so a check that the path exists would pass; the
  // point must still count as incomplete.
  fs::create_directory(dir / "p_output.txt");
  EXPECT_FALSE(readCompletePoint((dir / "p").string(), {"Ar", "300", "40"}, 10, Boundary::Walls,
                                 averages));
}

}  // namespace
