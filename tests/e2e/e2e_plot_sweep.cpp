// End-to-end tests of orvantis-plot-sweep: the picture of a real sweep, what the script hands
// gnuplot for real sweeps and for results tables written by hand (errors, virial lines, points
// of zero pressure, points off their temperature, the key), and two sweeps drawn over each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gnuplot_stand_in.h"
#include "run_files.h"
#include "sweep_runs.h"

using orvantis::files::kRdfColumns;
using orvantis::files::kRdfSuffix;

namespace fs = std::filesystem;

namespace {

using e2e::Args;
using e2e::csvFields;
using e2e::sweep;

// One grid of two tiny dilute points, quick in either box.
const Args kOneGrid = {"--gas", "Ar", "--temperature", "300", "--density", "40,100",
                       "--steps", "5"};

Args oneGrid(const std::string& name, const Args& extra) {
  Args args = {"--name", name};
  args.insert(args.end(), kOneGrid.begin(), kOneGrid.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Sweep, PlotDrawsTheSweep) {
  E2E_SKIP_WITHOUT("gnuplot");
  e2e::TempDir dir;
  ASSERT_EQ(sweep(dir.path(), {"--name", "S", "--gas", "Ar", "--temperature", "300", "--density",
                               "40,20000,35000", "--steps", "10"})
                .status,
            0);
  e2e::RunResult plot = e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "S"}, "", dir.path());
  EXPECT_EQ(plot.status, 0) << plot.err;
  std::string png = e2e::readFile(dir.file("S/sweep_plot.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto bigEndian = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(bigEndian(16), 1200u);
  EXPECT_EQ(bigEndian(20), 900u);

  e2e::RunResult missing =
      e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "nothing"}, "", dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no results table nothing/results.csv"), std::string::npos)
      << missing.err;
}

// A sweep asked for g(r) gives every point --rdf and remembers it; a point whose g(r) file is
// gone is not complete and runs again; the picture of the points' g(r) over each other is drawn
// beside the sweep's own. 50 steps take the one sample of the default stride.
TEST(Sweep, PlotDrawsTheGOfROfEveryPointOfASweepThatSampledIt) {
  E2E_SKIP_WITHOUT("gnuplot");
  e2e::TempDir dir;
  const Args args = oneGrid("S", {"--steps", "50", "--rdf"});
  e2e::RunResult first = sweep(dir.path(), args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string columns = "\n" + std::string(kRdfColumns) + "\n";
  for (const char* point : {"S/Ar_300K_40", "S/Ar_300K_100"})
    EXPECT_NE(e2e::readFile(dir.file(point + std::string(kRdfSuffix))).find(columns),
              std::string::npos)
        << point;
  EXPECT_NE(e2e::readFile(dir.file("S/sweep_settings")).find("\nrdf = yes\n"),
            std::string::npos);
  fs::remove(dir.file("S/Ar_300K_100" + std::string(kRdfSuffix)));
  e2e::RunResult again = sweep(dir.path(), args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("1 of 2 points already complete"), std::string::npos) << again.out;
  EXPECT_TRUE(fs::is_regular_file(dir.file("S/Ar_300K_100" + std::string(kRdfSuffix))));

  e2e::RunResult plot = e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "S"}, "", dir.path());
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  std::string png = e2e::readFile(dir.file("S/sweep_rdf.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(fs::is_regular_file(dir.file("S/sweep_plot.png")));
}

// A data file that orvantis-plot-sweep hands gnuplot: one list for each block (blocks are parted
// by two blank lines) of its lines, each split at its spaces; the blank lines that break a line
// within a block are left out, and a block of one "nan ..." line, which stands for a block with
// nothing to draw, is empty.
using DataBlocks = std::vector<std::vector<Args>>;

DataBlocks dataBlocks(const std::string& file) {
  DataBlocks blocks(1);
  int blanks = 0;
  for (const std::string& line : e2e::lines(file)) {
    if (line.empty()) {
      if (++blanks == 2) blocks.emplace_back();
      continue;
    }
    blanks = 0;
    std::istringstream words(line);
    Args fields(std::istream_iterator<std::string>(words), {});
    if (fields.at(0) != "nan") blocks.back().push_back(fields);
  }
  if (blanks >= 2) blocks.pop_back();  // the block that the last two blank lines opened
  return blocks;
}

// The first count fields of every line of every block.
DataBlocks firstFields(const DataBlocks& blocks, std::size_t count) {
  DataBlocks cut = blocks;
  for (auto& block : cut)
    for (Args& fields : block) fields.resize(count);
  return cut;
}

// What orvantis-plot-sweep handed gnuplot for the sweep in dir/name, with a gnuplot that records
// its call (see gnuplot_stand_in.h) first on the PATH.
gnuplot_stand_in::Call sweepPlotInput(const std::string& dir, const std::string& name) {
  e2e::TempDir standIn;
  std::string path = gnuplot_stand_in::install(standIn.path()) + ":" + std::getenv("PATH");
  e2e::RunResult plot = e2e::run(
      {"/usr/bin/env", "PATH=" + path, "/bin/bash", ORVANTIS_PLOT, "--sweep", name}, "", dir);
  EXPECT_EQ(plot.status, 0) << plot.err;
  return gnuplot_stand_in::recorded(standIn.path());
}

// The order of the call arguments of orvantis-plot-sweep: ARG1 the directory of the data
// files, ARG2 the series' names, ARG4 "SERIES ZERO OFF B2 B3 AT", ARG6 "XLO XHI".
const std::size_t kDataArg = 0, kNamesArg = 1, kDrawnArg = 3, kDensityAxisArg = 5;

// A sweep whose points at 35000 mol/m^3 measure a pressure and whose points at 40 mol/m^3 do
// not: gnuplot's series are the density and Z of the first, one series for each temperature,
// named in plain words; the second are drawn apart at Z = 0, marked with their series. Without
// virial columns in the table, each series' line Z = 1 + B2 rho has the B2 of its own asked
// temperature from second_virial.csv and spans the density axis, and there is no B3 line.
TEST(Sweep, PlotDrawsZOfEveryPointAgainstDensity) {
  e2e::TempDir dir;
  e2e::RunResult made = sweep(dir.path(), {"--name", "P", "--gas", "Ar", "--temperature",
                                           "300,600", "--density", "40,35000", "--steps", "100"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  DataBlocks series(2), zero(1);  // series: 300 K, then 600 K
  for (const std::string& line : e2e::lines(e2e::readFile(dir.file("P/results.csv")))) {
    std::vector<std::string> row = csvFields(line);
    if (row.size() != 11 || row[9] != "complete") continue;
    Args point = {row[2], row[7]};  // density and Z
    if (std::stod(row[5]) == 0) {
      zero[0].push_back({row[2], "0", row[1] == "300" ? "1" : "2"});
    } else {
      ASSERT_NE(row[7], row[6]) << "Z and PV/nT must differ for the test to tell them apart";
      series[row[1] == "300" ? 0 : 1].push_back(point);
    }
  }
  ASSERT_EQ(zero[0].size(), 2u) << "the points at 40 mol/m^3 measured a pressure";
  ASSERT_EQ(series[0].size() + series[1].size(), 2u);
  std::vector<double> b2;  // of 300 K, then of 600 K
  for (const std::string& line : e2e::lines(e2e::readFile(dir.file("P/second_virial.csv")))) {
    std::vector<std::string> row = csvFields(line);
    if (row[0] == "Ar") b2.push_back(std::stod(row.at(2)));
  }
  ASSERT_EQ(b2.size(), 2u);

  gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "P");
  ASSERT_GT(call.args.size(), kDensityAxisArg);
  const std::map<std::string, std::string>& data = call.dirs[kDataArg];
  EXPECT_EQ(firstFields(dataBlocks(data.at("points.dat")), 2), series);
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), zero);
  EXPECT_EQ(call.args[kNamesArg], "argon, 300 K|argon, 600 K|");
  EXPECT_EQ(call.args[kDrawnArg], "2 1 1 1 0 asked 0");

  std::istringstream axis(call.args[kDensityAxisArg]);
  double xlo = 0, xhi = 0;
  axis >> xlo >> xhi;
  ASSERT_TRUE(xlo > 0 && xlo < 40 && xhi > 35000) << call.args[kDensityAxisArg];
  DataBlocks virial = dataBlocks(data.at("virial.dat"));
  ASSERT_EQ(virial.size(), 4u);  // B2, then B3, of each series
  for (std::size_t s = 0; s < 2; s++) {
    SCOPED_TRACE(s == 0 ? "300 K" : "600 K");
    const std::vector<Args>& line = virial[2 * s];
    ASSERT_GE(line.size(), 2u);
    EXPECT_NEAR(std::stod(line.front()[0]), xlo, 1e-9 * xlo);
    EXPECT_NEAR(std::stod(line.back()[0]), xhi, 1e-9 * xhi);
    for (const Args& point : line) {
      double rho = std::stod(point[0]);
      EXPECT_NEAR(std::stod(point[1]), 1 + b2[s] * rho, 1e-8) << "at " << rho;
    }
    EXPECT_TRUE(virial[2 * s + 1].empty()) << "a B3 line without B3";
  }
}

// A results table written by hand with the columns of the errors and of the virial equation:
// argon at 300 K (2.1 % too warm at 4000 mol/m^3, 1.97 % too cold at 35000, where the virial
// equation does not hold; a refused point whose status holds a comma) and neon at 40 K, whose
// B3 line holds nowhere.
const char* const kTableWithErrors =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,seed,"
    "equilibration steps,T stderr,P stderr,Z stderr,independent samples,first wall hit step,"
    "Z virial B2,Z virial B3\n"
    "Ar,300,40,4000,300.9,99500,8.33,0.9985,8.96691e-23,complete,2.0,1,2000,0.6,3000,0.03,40,459,"
    "0.99896,0.99897\n"
    "Ar,300,4000,4000,306.3,9.5e6,8.1,0.975,8.96691e-25,complete,2.0,1,2000,0.9,1e5,0.011,40,12,"
    "0.9005,0.916\n"
    "Ar,300,35000,4000,294.1,1.5e8,19.7,2.37,1.02479e-25,complete,2.0,1,2000,1.1,4e6,0.07,40,1,,\n"
    "Ar,300,50000,4000,,,,,,\"refused: YOUR DENSITY IS VERY HIGH, complete\",0,1,2000,,,,,,,\n"
    "Ne,40,1000,4000,40.5,3.3e5,8.2,0.99,1e-24,complete,1.0,1,2000,0.1,5000,0.015,30,50,0.9878,\n";

// The same with the warnings column of today's tables: the point at 4000 mol/m^3 warned twice.
const char* const kTableWithWarnings =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,seed,"
    "equilibration steps,T stderr,P stderr,Z stderr,independent samples,first wall hit step,"
    "Z virial B2,Z virial B3,warnings\n"
    "Ar,300,40,4000,300.9,99500,8.33,0.9985,8.96691e-23,complete,2.0,1,2000,0.6,3000,0.03,40,459,"
    "0.99896,0.99897,0\n"
    "Ar,300,4000,4000,306.3,9.5e6,8.1,0.975,8.96691e-25,complete,2.0,1,2000,0.9,1e5,0.011,40,12,"
    "0.9005,0.916,2\n";

// A table of the 11 columns of a sweep without the new options, with two points that measured
// no pressure, and its second_virial.csv.
const char* const kTableOfElevenColumns =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds\n"
    "Ar,150,40,400,149.9,0.00000,0.00000,0.00000,8.96691e-23,complete,1.229\n"
    "Ar,150,4000,400,166.8,4658847.3,6.98,0.83959,8.96691e-25,complete,1.234\n"
    "Ar,300,40,400,299.86,0.00000,0.00000,0.00000,8.96691e-23,complete,1.088\n";
const char* const kSecondVirial = "gas,T,B2\nAr,150,-1.104921e-04\nAr,300,-2.596651e-05\n";

// Makes the sweep directory S in dir, holding the table (and second_virial.csv if given).
void writeSweep(const e2e::TempDir& dir, const std::string& table,
                const std::string& virial = "") {
  fs::create_directory(dir.file("S"));
  e2e::writeFile(dir.file("S/results.csv"), table);
  if (!virial.empty()) e2e::writeFile(dir.file("S/second_virial.csv"), virial);
}

Args wordsOf(const std::string& line) {
  std::istringstream words(line);
  return Args(std::istream_iterator<std::string>(words), {});
}

std::vector<double> numbers(const Args& fields) {
  std::vector<double> values;
  for (const std::string& field : fields) values.push_back(std::stod(field));
  return values;
}

// True when the line of "density Z" rows passes through Z at density rho.
bool passesThrough(const std::vector<Args>& line, double rho, double z) {
  for (const Args& row : line)
    if (std::fabs(std::stod(row.at(0)) / rho - 1) < 1e-9 &&
        std::fabs(std::stod(row.at(1)) - z) < 1e-9)
      return true;
  return false;
}

// With the columns of the errors: each point's Z with its standard error, flagged when its mean
// temperature is more than 2 % from the asked one; each point's temperature off the asked one
// in percent with its error; series named in plain words; no points of zero pressure; and the
// virial lines through the table's values, only up to the last density where they hold.
TEST(Sweep, PlotOfATableWithErrorsDrawsThemAndMarksPointsOffTheirTemperature) {
  e2e::TempDir dir;
  writeSweep(dir, kTableWithErrors);
  gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "S");
  ASSERT_GT(call.args.size(), kDensityAxisArg);
  const std::map<std::string, std::string>& data = call.dirs[kDataArg];
  EXPECT_EQ(call.args[kNamesArg], "argon, 300 K|neon, 40 K|");
  EXPECT_EQ(call.args[kDrawnArg], "2 0 1 1 1 measured 0");
  EXPECT_EQ(dataBlocks(data.at("points.dat")),
            (DataBlocks{{{"40", "0.9985", "0.03", "0", "0"},
                         {"4000", "0.975", "0.011", "1", "0"},
                         {"35000", "2.37", "0.07", "0", "0"}},
                        {{"1000", "0.99", "0.015", "0", "0"}}}));
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), DataBlocks{{}});
  const std::vector<std::vector<double>> heat[] = {
      {{40, 0.3, 0.2, 0}, {4000, 2.1, 0.3, 1}, {35000, -1.9666667, 0.3666667, 0}},
      {{1000, 1.25, 0.25, 0}}};
  DataBlocks heatBlocks = dataBlocks(data.at("heat.dat"));
  ASSERT_EQ(heatBlocks.size(), 2u);
  for (std::size_t s = 0; s < 2; s++) {
    ASSERT_EQ(heatBlocks[s].size(), heat[s].size());
    for (std::size_t k = 0; k < heat[s].size(); k++) {
      std::vector<double> row = numbers(heatBlocks[s][k]);
      ASSERT_EQ(row.size(), 4u);
      for (std::size_t c = 0; c < 4; c++) EXPECT_NEAR(row[c], heat[s][k][c], 1e-6) << s << k << c;
    }
  }

  std::istringstream axis(call.args[kDensityAxisArg]);
  double xlo = 0;
  axis >> xlo;
  DataBlocks virial = dataBlocks(data.at("virial.dat"));
  ASSERT_EQ(virial.size(), 4u);  // argon B2, argon B3, neon B2, neon B3
  for (std::size_t b = 0; b < 3; b++) {
    SCOPED_TRACE("virial block " + std::to_string(b));
    ASSERT_FALSE(virial[b].empty());
    EXPECT_NEAR(std::stod(virial[b].front().at(0)), xlo, 1e-9 * xlo);
  }
  EXPECT_TRUE(passesThrough(virial[0], 40, 0.99896));
  EXPECT_TRUE(passesThrough(virial[0], 4000, 0.9005));
  EXPECT_EQ(virial[0].back().at(0), "4000") << "drawn where the table leaves it empty";
  EXPECT_TRUE(passesThrough(virial[1], 40, 0.99897));
  EXPECT_TRUE(passesThrough(virial[1], 4000, 0.916));
  EXPECT_EQ(virial[1].back().at(0), "4000");
  EXPECT_TRUE(passesThrough(virial[2], 1000, 0.9878));
  EXPECT_EQ(virial[2].back().at(0), "1000");
  EXPECT_TRUE(virial[3].empty()) << "a B3 line where it holds nowhere";
}

// Without the new columns, the 11 columns draw: no error bars, the asked temperature's B2 line
// from second_virial.csv, and the points of zero pressure apart, marked with their series.
TEST(Sweep, PlotOfATableOfElevenColumnsDrawsItsPointsOfZeroPressureApart) {
  e2e::TempDir dir;
  writeSweep(dir, kTableOfElevenColumns, kSecondVirial);
  gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "S");
  ASSERT_GT(call.args.size(), kDensityAxisArg);
  const std::map<std::string, std::string>& data = call.dirs[kDataArg];
  EXPECT_EQ(call.args[kNamesArg], "argon, 150 K|argon, 300 K|");
  EXPECT_EQ(call.args[kDrawnArg], "2 1 1 1 0 asked 0");
  EXPECT_EQ(dataBlocks(data.at("points.dat")),
            (DataBlocks{{{"4000", "0.83959", "0", "1", "0"}}, {}}));
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), (DataBlocks{{{"40", "0", "1"}, {"40", "0", "2"}}}));
}

// The periodic box measures its pressure by the virial, not by wall hits: a periodic point whose
// average pressure is exactly zero is drawn with its Z among the points, never apart as a point
// that no atom's wall hit measured.
TEST(Sweep, PlotDrawsAPeriodicPointOfZeroPressureAmongThePoints) {
  e2e::TempDir dir;
  writeSweep(dir,
             "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds,"
             "boundary\n"
             "Ar,150,4000,400,150.1,0.00000,0.00000,0.00000,8.96691e-25,complete,1.2,periodic\n"
             "Ar,150,8000,400,149.8,4658847.3,6.98,0.83959,4.48345e-25,complete,1.3,periodic\n",
             kSecondVirial);
  gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "S");
  ASSERT_GT(call.args.size(), kDensityAxisArg);
  const std::map<std::string, std::string>& data = call.dirs[kDataArg];
  EXPECT_EQ(call.args[kDrawnArg].substr(0, 4), "1 0 ") << "no point is drawn as of zero pressure";
  EXPECT_EQ(dataBlocks(data.at("points.dat")),
            (DataBlocks{{{"4000", "0", "0", "0", "0"}, {"8000", "0.83959", "0", "0", "0"}}}));
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), (DataBlocks{{}}));
}

// The real gnuplot, replaying what the script handed it with its plots as a table, draws the
// error bars of Z, lists in the key each series and each kind of line and mark that is drawn
// and no other, and shifts the points of zero pressure of the two series apart.
TEST(Sweep, PlotKeyListsWhatIsDrawn) {
  E2E_SKIP_WITHOUT("gnuplot");
  struct Case {
    const char* table;
    const char* virial;
    std::set<std::string> key;
  };
  const std::string b2Measured = "Z = 1 + B2 rho at each point's <T>, where it holds";
  const std::string b3Measured = "Z = 1 + B2 rho + B3 rho^2 at each point's <T>, where it holds";
  const std::string off = "open: <T> more than 2 % from the asked T";
  const std::string zero = "at Z = 0: no wall hit (P = 0), shifted per series";
  const std::string warned = "crossed: the run warned (see its summary)";
  const Case cases[] = {
      {kTableWithWarnings, "",
       {"argon, 300 K", "ideal gas, Z = 1", b2Measured, b3Measured, off, warned,
        "2 % of the asked T"}},
      {kTableWithErrors, "",
       {"argon, 300 K", "neon, 40 K", "ideal gas, Z = 1", b2Measured, b3Measured, off,
        "2 % of the asked T"}},
      {kTableOfElevenColumns, kSecondVirial,
       {"argon, 150 K", "argon, 300 K", "ideal gas, Z = 1", "Z = 1 + B2 rho at the asked T", off,
        zero, "2 % of the asked T"}},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    writeSweep(dir, c.table, c.virial);
    gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "S");
    std::string commands = dir.file("commands.gp");
    e2e::writeFile(commands, call.commands);
    Args replay = {"/usr/bin/env", "gnuplot", "-e", "set table 'table.txt'", "-c", commands};
    for (const std::string& arg : gnuplot_stand_in::replayArgs(call, dir.path()))
      replay.push_back(arg);
    e2e::RunResult replayed = e2e::run(replay, "", dir.path());
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    // The titles of the curves, and the rows of each curve, from the table.
    std::set<std::string> titles;
    std::vector<std::vector<std::vector<double>>> curves;
    for (const std::string& line : e2e::lines(e2e::readFile(dir.file("table.txt")))) {
      const std::string titled = "# Curve title: \"";
      if (line.rfind("# Curve ", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[8])))
        curves.emplace_back();
      else if (line.rfind(titled, 0) == 0)
        titles.insert(line.substr(titled.size(), line.size() - titled.size() - 1));
      else if (!line.empty() && line[0] != '#' && !curves.empty()) {
        Args fields = wordsOf(line);
        fields.pop_back();  // the point's type: in range, out of range, undefined
        curves.back().push_back(numbers(fields));
      }
    }
    // Only the key's entries have titles.
    EXPECT_EQ(titles, c.key);

    if (c.table == kTableWithWarnings) {
      // The crosses, a curve of marks without error bars whose rows are undefined but for the
      // points that warned: one, on the point of 4000 mol/m^3. (The lines have more rows.)
      std::vector<std::vector<double>> crossed;
      for (const auto& curve : curves) {
        std::vector<std::vector<double>> defined;
        for (const auto& row : curve)
          if (row.size() == 2 && row[0] == row[0] && row[1] == row[1]) defined.push_back(row);
        if (defined.size() == 1) crossed.push_back(defined[0]);
      }
      EXPECT_EQ(crossed, (std::vector<std::vector<double>>{{4000, 0.975}}));
    } else if (c.table == kTableWithErrors) {
      // Z 0.975 +- 0.011 at 4000 mol/m^3, as an error bar.
      bool bar = false;
      for (const auto& curve : curves)
        for (const auto& row : curve)
          bar |= row.size() == 4 && row[0] == 4000 && row[1] == 0.975 &&
                 std::fabs(row[2] - 0.964) < 1e-9 && std::fabs(row[3] - 0.986) < 1e-9;
      EXPECT_TRUE(bar) << "no error bar of Z at 4000 mol/m^3";
    } else {
      std::vector<double> zeroX;
      for (const auto& curve : curves)
        for (const auto& row : curve)
          if (row.size() == 3 && row[1] == 0 && row[0] > 30 && row[0] < 50)  // x, y, colour
            zeroX.push_back(row[0]);
      ASSERT_EQ(zeroX.size(), 2u);
      EXPECT_LT(zeroX[0], 40);
      EXPECT_GT(zeroX[1], 40);
    }
  }
}

// The picture drawn as text by gnuplot's dumb terminal, from the commands the script handed
// gnuplot (with that terminal in place of the PNG one): the key stands below the panels and
// their axis labels, where it hides no data, in at most a fifth of the picture's height; and
// the real PNG is 1200 x 900 pixels.
TEST(Sweep, PlotKeyStandsBelowThePanels) {
  E2E_SKIP_WITHOUT("gnuplot");
  e2e::TempDir dir;
  writeSweep(dir, kTableWithErrors);
  gnuplot_stand_in::Call call = sweepPlotInput(dir.path(), "S");
  const std::string terminal = "set terminal pngcairo";
  std::size_t at = call.commands.find(terminal);
  ASSERT_NE(at, std::string::npos) << call.commands;
  std::string commands = call.commands;
  commands.replace(at, commands.find('\n', at) - at, "set terminal dumb size 200,90");
  e2e::writeFile(dir.file("commands.gp"), commands);
  Args replay = {"/usr/bin/env", "gnuplot", "-c", dir.file("commands.gp")};
  for (const std::string& arg : gnuplot_stand_in::replayArgs(call, dir.path()))
    replay.push_back(arg);
  e2e::RunResult replayed = e2e::run(replay, "", dir.path());
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/sweep_plot.png")));
  ASSERT_GE(rows.size(), 80u);
  auto rowOf = [&](const std::string& text) {
    for (std::size_t k = 0; k < rows.size(); k++)
      if (rows[k].find(text) != std::string::npos) return static_cast<int>(k);
    return -1;
  };
  const int axisLabel = rowOf("Density (mol/m^3)");
  ASSERT_GE(axisLabel, 0);
  int first = static_cast<int>(rows.size()), last = -1;
  for (const char* entry : {"argon, 300 K", "neon, 40 K", "ideal gas, Z = 1",
                            "2 % of the asked T", "open: <T> more than 2 %"}) {
    SCOPED_TRACE(entry);
    int row = rowOf(entry);
    ASSERT_GE(row, 0);
    EXPECT_GT(row, axisLabel) << "the key is not below the panels";
    first = std::min(first, row);
    last = std::max(last, row);
  }
  EXPECT_LE(last - first + 1, static_cast<int>(rows.size()) / 5);

  e2e::RunResult png = e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "S"}, "", dir.path());
  ASSERT_EQ(png.status, 0) << png.err;
  std::string picture = e2e::readFile(dir.file("S/sweep_plot.png"));
  ASSERT_GT(picture.size(), 24u);
  EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\x04\xb0\0\0\x03\x84", 8));  // 1200, 900
}

// The picture of the walls' effect: a walled and a periodic sweep of one grid drawn over each
// other into the first one's directory. Each series is named with its box and its sweep, the
// two series of argon at 300 K share a colour, the periodic one is marked so, and its points
// are the periodic table's; the walled points of zero pressure are drawn apart. The periodic
// sweep alone is named so. The real gnuplot writes the picture.
TEST(Sweep, PlotDrawsAWalledAndAPeriodicSweepOfOneGridOverEachOther) {
  e2e::TempDir dir;
  ASSERT_EQ(sweep(dir.path(), oneGrid("W", {})).status, 0);
  ASSERT_EQ(sweep(dir.path(), oneGrid("B", {"--boundary", "periodic"})).status, 0);
  std::vector<std::vector<double>> periodicPoints;  // density and Z
  for (const std::string& line : e2e::lines(e2e::readFile(dir.file("B/results.csv")))) {
    std::vector<std::string> row = csvFields(line);
    if (row.size() == 12 && row[9] == "complete")
      periodicPoints.push_back({std::stod(row[2]), std::stod(row[7])});
  }
  ASSERT_EQ(periodicPoints.size(), 2u);

  e2e::TempDir standIn;
  std::string path = gnuplot_stand_in::install(standIn.path()) + ":" + std::getenv("PATH");
  e2e::RunResult plot = e2e::run({"/usr/bin/env", "PATH=" + path, "/bin/bash", ORVANTIS_PLOT,
                                  "--sweep", "W", "B/"},
                                 "", dir.path());
  ASSERT_EQ(plot.status, 0) << plot.err;
  gnuplot_stand_in::Call call = gnuplot_stand_in::recorded(standIn.path());
  ASSERT_GT(call.args.size(), kDensityAxisArg);
  EXPECT_EQ(call.args[kNamesArg], "argon, 300 K, walls (W)|argon, 300 K, periodic (B)|");
  EXPECT_EQ(call.args[2], "W and B") << "the title's sweeps";
  EXPECT_EQ(call.args[kDrawnArg], "2 1 0 1 0 asked 0 1 0 1 1");
  EXPECT_TRUE(e2e::endsWith(call.args[4], "W/sweep_plot_with_B.png")) << call.args[4];
  const std::map<std::string, std::string>& data = call.dirs[kDataArg];
  DataBlocks points = firstFields(dataBlocks(data.at("points.dat")), 2);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_TRUE(points[0].empty()) << "the walls saw no hit in 5 steps";
  ASSERT_EQ(points[1].size(), periodicPoints.size());
  for (std::size_t k = 0; k < periodicPoints.size(); k++)
    EXPECT_EQ(numbers(points[1][k]), periodicPoints[k]) << k;
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), (DataBlocks{{{"40", "0", "1"}, {"100", "0", "1"}}}));

  gnuplot_stand_in::Call alone = sweepPlotInput(dir.path(), "B");
  ASSERT_GT(alone.args.size(), kDensityAxisArg);
  EXPECT_EQ(alone.args[kNamesArg], "argon, 300 K, periodic|") << "the periodic sweep alone";
  EXPECT_EQ(alone.args[kDrawnArg], "1 0 0 1 0 asked 0");

  E2E_SKIP_WITHOUT("gnuplot");
  e2e::RunResult drawn =
      e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "W", "B"}, "", dir.path());
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(e2e::readFile(dir.file("W/sweep_plot_with_B.png")).substr(0, 8),
            "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(fs::exists(dir.file("W/sweep_plot.png")));
}

// Two sweeps whose every point measured a pressure, so that no point of zero pressure is drawn
// apart: the real gnuplot writes their picture too.
TEST(Sweep, PlotDrawsTwoSweepsWithoutPointsOfZeroPressure) {
  E2E_SKIP_WITHOUT("gnuplot");
  e2e::TempDir dir;
  const Args dense = {"--gas", "Ar", "--temperature", "300", "--density", "30000,35000",
                      "--steps", "150"};
  Args walls = {"--name", "W"}, bulk = {"--name", "B", "--boundary", "periodic"};
  walls.insert(walls.end(), dense.begin(), dense.end());
  bulk.insert(bulk.end(), dense.begin(), dense.end());
  ASSERT_EQ(sweep(dir.path(), walls).status, 0);
  ASSERT_EQ(sweep(dir.path(), bulk).status, 0);
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("W/results.csv")));
  for (std::size_t k = 1; k < rows.size(); k++)
    ASSERT_GT(std::stod(csvFields(rows[k])[5]), 0) << "a walled point saw no wall hit";
  e2e::RunResult drawn =
      e2e::run({"/bin/bash", ORVANTIS_PLOT, "--sweep", "W", "B"}, "", dir.path());
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(e2e::readFile(dir.file("W/sweep_plot_with_B.png")).substr(0, 8),
            "\x89PNG\r\n\x1a\n");
}


}  // namespace
