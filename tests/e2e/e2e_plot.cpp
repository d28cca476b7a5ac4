// End-to-end tests of orvantis-plot: a real argon run drawn, its refusals, what it hands gnuplot
// for real runs of every gas and for small runs written by hand, and where it finds the program
// whose facts it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gnuplot_stand_in.h"
#include "run_files.h"

using orvantis::files::kAveragesHeader;
using orvantis::files::kProfileSuffix;
using orvantis::files::kStepLogHeader;

namespace fs = std::filesystem;

namespace {

// The step log's header line and the averages file's, as a run writes them, with line feeds.
const std::string kStepLogLine = std::string(kStepLogHeader) + "\n";
const std::string kAveragesLine = std::string(kAveragesHeader) + "\n";
const int kPlotWidth = 1200;
const int kPlotHeight = 900;

// A new empty directory of its own for one use, under one temporary directory that goes with
// the test program.
fs::path scratchDir(const std::string& name) {
  static const e2e::TempDir root;
  fs::path dir = fs::path(root.path()) / name;
  fs::create_directories(dir);
  return dir;
}

// A command line run by the shell in a new directory of its own, and what it left there.
struct DirRun {
  fs::path dir;
  e2e::RunResult result;
};

DirRun runInNewDir(const std::string& name, const std::string& command,
                   const std::string& input = "") {
  fs::path dir = scratchDir(name);
  return {dir, e2e::runShell(command, input, dir)};
}

// The one real run of this binary, made on first use: argon at 300 K and 40 mol/m^3 under the
// title run1.
const DirRun& argonRun() {
  static const DirRun run =
      runInNewDir("argon", e2e::shellWord(ORVANTIS_MD), "run1\nAr\n300\n40\n");
  return run;
}

// Copies the files of the argon run whose names end in the given suffixes into dir, under the
// given title.
void copyArgonRun(const fs::path& dir, const std::string& title,
                  const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes)
    fs::copy_file(argonRun().dir / ("run1" + suffix), dir / (title + suffix));
}

#define ASSERT_ARGON_RUN_COMPLETE()                                                    \
  ASSERT_EQ(argonRun().result.status, 0) << argonRun().result.err;                     \
  ASSERT_EQ(e2e::readFile(argonRun().dir / "run1_output.txt").rfind(kStepLogLine, 0), 0u) \
      << "the argon run left no step log"

std::uint32_t bigEndian32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t k = 0; k < 4; k++) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// Checks that the file is a PNG image of width x height pixels, by default those of the run's
// picture: the PNG signature, then the IHDR chunk, which a PNG must start with, holding width
// and height.
void expectPlotPicture(const fs::path& png, int width = kPlotWidth, int height = kPlotHeight) {
  ASSERT_TRUE(fs::is_regular_file(png)) << png << " was not written";
  std::string bytes = e2e::readFile(png);
  ASSERT_GE(bytes.size(), 24u) << png << " is too short for a PNG";
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian32(bytes, 16), static_cast<std::uint32_t>(width));
  EXPECT_EQ(bigEndian32(bytes, 20), static_cast<std::uint32_t>(height));
}

std::string plotCommand(const std::string& arguments) {
  return e2e::shellWord(ORVANTIS_PLOT) + " " + arguments;
}

TEST(Plot, DrawsTheArgonRunWithItsAverages) {
  E2E_SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  e2e::RunResult plot = e2e::runShell(plotCommand("run1"), "", argonRun().dir);
  EXPECT_EQ(plot.status, 0);
  // A warning would mean that the averages were not found or that a panel had no data range.
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(argonRun().dir / "run1_plot.png");
}

TEST(Plot, DrawsTheStepLogAloneWhenTheAveragesAreMissing) {
  E2E_SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("no-averages");
  copyArgonRun(dir, "run1", {"_output.txt"});
  e2e::RunResult plot = e2e::runShell(plotCommand("run1"), "", dir);
  EXPECT_EQ(plot.status, 0);
  EXPECT_NE(plot.err.find("no averages in run1_average.txt"), std::string::npos) << plot.err;
  expectPlotPicture(dir / "run1_plot.png");
}

// gnuplot runs a file name that starts with '<' or '|' as a command; the shell expands $( )
// and backquotes. A title full of these must name plain files and run nothing.
TEST(Plot, TitleIsOnlyEverAFileName) {
  E2E_SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("hostile-title");
  const std::string title = "<touch injected;'\"$(touch injected)`touch injected`\";print 1;'|x";
  copyArgonRun(dir, title, {"_output.txt", "_average.txt"});
  e2e::RunResult plot = e2e::runShell(plotCommand(e2e::shellWord(title)), "", dir);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(dir / (title + "_plot.png"));
  EXPECT_FALSE(fs::exists(dir / "injected"));
}

// A run that sampled g(r) and the density profile also gets the picture of its structure,
// 1200 x 500 pixels; a structure file that is not one of orvantis-md's is named and left out.
TEST(Plot, DrawsTheStructureOfARunThatSampledIt) {
  E2E_SKIP_WITHOUT("gnuplot");
  const DirRun run = runInNewDir("structure", e2e::shellWord(ORVANTIS_MD) +
                                                  " -t s -g Ar -T 284.19 -d 13126.8 -n 20 --rdf "
                                                  "--profile --sample-every 5");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  e2e::RunResult plot = e2e::runShell(plotCommand("s"), "", run.dir);
  EXPECT_EQ(plot.status, 0);
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(run.dir / "s_plot.png");
  expectPlotPicture(run.dir / "s_structure.png", 1200, 500);
  fs::remove(run.dir / "s_structure.png");
  e2e::writeFile(run.dir / (std::string("s") + kProfileSuffix), "# not a profile\n  1 2 3 4 0\n");
  plot = e2e::runShell(plotCommand("s"), "", run.dir);
  EXPECT_EQ(plot.status, 0);
  EXPECT_NE(plot.err.find(std::string("s") + kProfileSuffix +
                          " is not a file of orvantis-md's structure"),
            std::string::npos)
      << plot.err;
  expectPlotPicture(run.dir / "s_structure.png", 1200, 500);
}

TEST(Plot, SaysSoWhenGnuplotIsMissing) {
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("no-gnuplot");
  fs::path emptyBin = scratchDir("empty-bin");
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  // bash is found first; the script then runs with a PATH on which no gnuplot can be found.
  e2e::RunResult plot =
      e2e::runShell("bash=$(command -v bash) && PATH=" + e2e::shellWord(emptyBin.string()) +
                        " \"$bash\" " + plotCommand("run1"),
                    "", dir);
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("gnuplot is not installed"), std::string::npos) << plot.err;
  EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
}

struct Refusal {
  const char* what;
  const char* arguments;
  const char* stepLog;  // content of run1_output.txt, or nullptr for no such file
  int status;
  const char* message;
};

TEST(Plot, RefusesWhatItCannotDraw) {
  const std::string& header = kStepLogLine;
  const std::string& averages = kAveragesLine;
  const Refusal refusals[] = {
      {"no title", "", nullptr, 2, "usage: orvantis-plot TITLE"},
      {"an empty title", "''", nullptr, 2, "usage: orvantis-plot TITLE"},
      {"two titles", "run1 run2", header.c_str(), 2, "usage: orvantis-plot TITLE"},
      {"an unknown option", "-x", header.c_str(), 2, "unknown option -x"},
      {"help with a title", "--help run1", header.c_str(), 2, "usage: orvantis-plot TITLE"},
      {"no step log", "run1", nullptr, 1, "no step log run1_output.txt"},
      {"the averages file given as the step log", "run1", averages.c_str(), 1,
       "run1_output.txt is not a step log"},
      {"a header line without the leading spaces", "run1", header.c_str() + 2, 1,
       "run1_output.txt is not a step log"},
      {"a step log without rows", "run1", header.c_str(), 1,
       "the step log run1_output.txt has no step rows"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    fs::path dir = scratchDir(std::string("refusal-") + refusal.what);
    if (refusal.stepLog != nullptr) e2e::writeFile(dir / "run1_output.txt", refusal.stepLog);
    e2e::RunResult plot = e2e::runShell(plotCommand(refusal.arguments), "", dir);
    EXPECT_EQ(plot.status, refusal.status);
    EXPECT_NE(plot.err.find(refusal.message), std::string::npos) << plot.err;
    EXPECT_EQ(plot.out, "");
    EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
  }
}

// A step log of rows printed with the step row format: time (s), T, P, KE, PE, KE + PE.
struct StepRows {
  int count;
  std::function<std::vector<double>(int)> row;  // the values of row i
};

std::string stepLog(const StepRows& rows) {
  std::string text = kStepLogLine;
  char line[2048];
  for (int i = 0; i < rows.count; i++) {
    std::vector<double> x = rows.row(i);
    snprintf(line, sizeof line, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n", x[0],
             x[1], x[2], x[3], x[4], x[3] + x[4]);
    text += line;
  }
  return text;
}

struct PlotCase {
  const char* what;
  StepRows rows;
};

// Step logs that a run can write and that gnuplot's own ranges cannot draw: every column
// constant, zero pressure beside a large potential energy, a single row, values near the
// largest and smallest that the row format prints, and as many rows as a helium run writes.
const std::vector<PlotCase>& stepLogCases() {
  static const std::vector<PlotCase> cases = {
      {"every column constant",
       {3, [](int i) { return std::vector<double>{i * 5e-15, 7, 7, 7, 7}; }}},
      {"zero pressure, potential energy far from zero",
       {201, [](int i) { return std::vector<double>{i * 5e-15, 120 - i * 1e-3, 0, 1824, -3.5}; }}},
      {"one row", {1, [](int) { return std::vector<double>{0, 299.86, 0, 6828.3, -21159.0}; }}},
      {"huge values",
       {4, [](int i) {
          return std::vector<double>{i * 5e-15, 1e300, 1e300 * (1 + i), 1e299, -1e300};
        }}},
      {"tiny values",
       {4, [](int i) { return std::vector<double>{i * 5e-15, 1e-12, i * 1e-12, 1e-12, -1e-12}; }}},
      {"50001 rows of a helium run",
       {50001, [](int i) {
          return std::vector<double>{i * 2e-15, 299.8 + sin(i / 300.0), i % 97 == 0 ? 2.5e4 : 0,
                                     89424.6 + sin(i / 300.0), -0.013};
        }}},
  };
  return cases;
}

// Each step log a run can write draws a picture, with nothing on standard error but the note
// that no averages are there.
TEST(Plot, DrawsEveryStepLogARunCanWrite) {
  E2E_SKIP_WITHOUT("gnuplot");
  for (const PlotCase& c : stepLogCases()) {
    SCOPED_TRACE(c.what);
    fs::path dir = scratchDir(std::string("draws-") + c.what);
    e2e::writeFile(dir / "run1_output.txt", stepLog(c.rows));
    e2e::RunResult plot = e2e::runShell(plotCommand("run1"), "", dir);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err,
              "orvantis-plot: no averages in run1_average.txt; the title line shows the step log "
              "only\n");
    expectPlotPicture(dir / "run1_plot.png");
  }
}

// The runs of the report that failed to draw: argon at 120 K and 1000 mol/m^3, and at 87 K and
// 500 mol/m^3, whose wall pressure stays 0 while the potential energy is far from it.
TEST(Plot, DrawsGasDensityArgonRunsWithZeroPressure) {
  E2E_SKIP_WITHOUT("gnuplot");
  for (const char* answers : {"first\nAr\n120\n1000\n", "first\nAr\n87\n500\n"}) {
    SCOPED_TRACE(answers);
    DirRun run = runInNewDir(std::string("zero-pressure-") + answers[9],
                             e2e::shellWord(ORVANTIS_MD), answers);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // Every row: pressure 0, potential energy below -1.
    std::istringstream rows(e2e::readFile(run.dir / "first_output.txt"));
    std::string line;
    std::getline(rows, line);
    int count = 0;
    for (double x[6]; std::getline(rows, line); count++) {
      ASSERT_EQ(sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &x[0], &x[1], &x[2], &x[3], &x[4],
                       &x[5]),
                6);
      EXPECT_EQ(x[2], 0.0);
      EXPECT_LT(x[4], -1.0);
    }
    EXPECT_EQ(count, 201);
    e2e::RunResult plot = e2e::runShell(plotCommand("first"), "", run.dir);
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    expectPlotPicture(run.dir / "first_plot.png");
  }
}

TEST(Plot, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    e2e::RunResult help = e2e::runShell(plotCommand(option), "", scratchDir("help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: orvantis-plot TITLE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("See orvantis-plot(1)."), std::string::npos) << help.out;
  }
}

// A title that starts with '-' follows --.
TEST(Plot, TitleAfterDoubleDash) {
  E2E_SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("dash-title");
  copyArgonRun(dir, "-r", {"_output.txt", "_average.txt"});
  e2e::RunResult plot = e2e::runShell(plotCommand("-- -r"), "", dir);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(dir / "-r_plot.png");
}

// The script draws every step log, so a gnuplot that fails is stood in for: one that writes
// part of the picture (its fourth argument) and exits with status 1, as when the disk fills.
TEST(Plot, LeavesNoPictureWhenGnuplotFails) {
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("gnuplot-fails");
  fs::path failingBin = scratchDir("failing-gnuplot-bin");
  e2e::writeFile(failingBin / "gnuplot", "#!/bin/sh\nprintf '\\211PNG' >\"$4\"\nexit 1\n");
  fs::permissions(failingBin / "gnuplot", fs::perms::owner_all);
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  e2e::RunResult plot = e2e::runShell(
      "PATH=" + e2e::shellWord(failingBin.string()) + ":\"$PATH\" " + plotCommand("run1"), "", dir);
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("gnuplot could not draw run1_output.txt into run1_plot.png"),
            std::string::npos)
      << plot.err;
  EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
}

TEST(Plot, NamesAStepLogThatCannotBeRead) {
  fs::path dir = scratchDir("unreadable");
  fs::create_directory(dir / "run1_output.txt");
  e2e::RunResult plot = e2e::runShell(plotCommand("run1"), "", dir);
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("cannot read the step log run1_output.txt"), std::string::npos)
      << plot.err;
}

// The order of the call arguments that orvantis-plot hands gnuplot: ARG3 the title line, ARG4
// the time range "lo:hi" (in ps), ARG9 "ROWS|ENERGY UNIT".
const size_t kTitleArg = 2;
const size_t kTimeRangeArg = 3;
const size_t kCountAndUnitArg = 8;

// What the plot script handed gnuplot for the run title in dir, with a gnuplot that records
// its call (see gnuplot_stand_in.h) first on the PATH, and pathTail (a shell word) after it.
gnuplot_stand_in::Call plotInput(const fs::path& dir, const std::string& title,
                                 const std::string& script = ORVANTIS_PLOT,
                                 const std::string& pathTail = "\"$PATH\"") {
  static int calls = 0;
  fs::path standIn = scratchDir("gnuplot-stand-in-" + std::to_string(++calls));
  std::string path = e2e::shellWord(gnuplot_stand_in::install(standIn)) + ":" + pathTail;
  e2e::RunResult plot = e2e::runShell(
      "PATH=" + path + " " + e2e::shellWord(script) + " -- " + e2e::shellWord(title), "", dir);
  EXPECT_EQ(plot.status, 0) << plot.err;
  return gnuplot_stand_in::recorded(standIn);
}

// The lines of the program's facts (orvantis-md --facts), each split at its tabs.
std::vector<std::vector<std::string>> programFacts() {
  e2e::RunResult facts =
      e2e::runShell(e2e::shellWord(ORVANTIS_MD) + " --facts", "", scratchDir("facts"));
  EXPECT_EQ(facts.status, 0) << facts.err;
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(facts.out);
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t') fields.emplace_back();
      else fields.back() += c;
    }
    lines.push_back(fields);
  }
  return lines;
}

// A short run of the gas with this symbol under the title g: 300 K, 10000 mol/m^3, 20 steps;
// made once for each gas.
const DirRun& gasRun(const std::string& symbol) {
  static std::map<std::string, DirRun> runs;
  auto made = runs.find(symbol);
  if (made == runs.end())
    made = runs.emplace(symbol,
                        runInNewDir("gas-" + symbol, e2e::shellWord(ORVANTIS_MD) + " --steps 20",
                                    "g\n" + symbol + "\n300\n10000\n"))
               .first;
  return made->second;
}

#define ASSERT_GAS_RUN_COMPLETE(symbol)                                             \
  ASSERT_EQ(gasRun(symbol).result.status, 0) << gasRun(symbol).result.err;          \
  ASSERT_TRUE(fs::is_regular_file(gasRun(symbol).dir / "g_average.txt"))            \
      << "the " << symbol << " run left no averages"

// How the picture names each gas and the gas's Lennard-Jones energy epsilon, its energy unit.
struct GasInPicture {
  const char* symbol;
  const char* name;
  const char* epsilon;  // in J, as the axes print it
};

const GasInPicture kGasesInPicture[] = {
    {"He", "helium", "1.5e-22"},   {"Ne", "neon", "5.6e-22"},   {"Ar", "argon", "1.962e-21"},
    {"Kr", "krypton", "2.75e-21"}, {"Xe", "xenon", "3.87e-21"},
};

const GasInPicture* gasInPicture(const std::string& symbol) {
  for (const GasInPicture& gas : kGasesInPicture)
    if (symbol == gas.symbol) return &gas;
  return nullptr;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// The fields of the averages row (the third line) of an averages file.
std::vector<std::string> averagesRow(const fs::path& file) {
  std::istringstream text(e2e::readFile(file));
  std::string line;
  for (int k = 0; k < 3; k++) std::getline(text, line);
  std::istringstream row(line);
  return {std::istream_iterator<std::string>(row), std::istream_iterator<std::string>()};
}

// The title line names the title, the gas, the mean temperature of the averages file (to 7
// digits) and the density the run was asked for.
TEST(PlotInput, TitleLineNamesTheGasTheTemperatureAndTheDensity) {
  for (const char* symbol : {"He", "Xe"}) {
    SCOPED_TRACE(symbol);
    ASSERT_GAS_RUN_COMPLETE(symbol);
    std::vector<std::string> averages = averagesRow(gasRun(symbol).dir / "g_average.txt");
    ASSERT_EQ(averages.size(), 7u);
    char temperature[32];
    snprintf(temperature, sizeof temperature, "%.7g", std::strtod(averages[1].c_str(), nullptr));
    gnuplot_stand_in::Call call = plotInput(gasRun(symbol).dir, "g");
    ASSERT_GT(call.args.size(), kTitleArg);
    std::string expected = std::string("g: ") + gasInPicture(symbol)->name + " at <T> = " +
                           temperature + " K and 10000 mol/m^3   <P> = ";
    EXPECT_TRUE(startsWith(call.args[kTitleArg], expected))
        << call.args[kTitleArg] << "\ndoes not start with\n" << expected;
  }
}

// The times of the step rows of a step log, in ps.
std::vector<double> stepTimesInPs(const fs::path& stepLog) {
  std::istringstream rows(e2e::readFile(stepLog));
  std::string line;
  std::getline(rows, line);
  std::vector<double> times;
  while (std::getline(rows, line)) times.push_back(std::strtod(line.c_str(), nullptr) * 1e12);
  return times;
}

// The time axis runs over the times of the step log, in ps, with a margin of at most a tenth
// of the run's span on either side.
TEST(PlotInput, TimeAxisSpansTheRunInPicoseconds) {
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<double> times = stepTimesInPs(argonRun().dir / "run1_output.txt");
  ASSERT_EQ(times.size(), 201u);
  const double first = times.front(), last = times.back(), span = last - first;
  ASSERT_GT(span, 0.0);
  gnuplot_stand_in::Call call = plotInput(argonRun().dir, "run1");
  ASSERT_GT(call.args.size(), kTimeRangeArg);
  const std::string& range = call.args[kTimeRangeArg];
  size_t colon = range.find(':');
  ASSERT_NE(colon, std::string::npos) << range;
  double lo = std::strtod(range.c_str(), nullptr);
  double hi = std::strtod(range.c_str() + colon + 1, nullptr);
  EXPECT_LE(lo, first) << range;
  EXPECT_GE(lo, first - span / 10) << range;
  EXPECT_GE(hi, last) << range;
  EXPECT_LE(hi, last + span / 10) << range;
}

// The curves of a gnuplot table ("set table"), each opened by a line "# Curve K of N, M points":
// for each curve, the x of its points in order.
std::vector<std::vector<double>> tableCurvesX(const std::string& table) {
  std::vector<std::vector<double>> curves;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (startsWith(line, "# Curve ") && std::isdigit(static_cast<unsigned char>(line[8])))
      curves.emplace_back();
    else if (!curves.empty() && !line.empty() && line[0] != '#')
      curves.back().push_back(std::strtod(line.c_str(), nullptr));
  }
  return curves;
}

// The commands the script hands gnuplot, run by the real gnuplot with its plots written as a
// table of points: every curve of every panel has one point for each step row, at that row's
// time in ps.
TEST(PlotInput, EveryCurveIsDrawnAtTheStepTimesInPicoseconds) {
  E2E_SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<double> times = stepTimesInPs(argonRun().dir / "run1_output.txt");
  fs::path dir = scratchDir("replayed");
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  gnuplot_stand_in::Call call = plotInput(dir, "run1");
  e2e::writeFile(dir / "commands.gp", call.commands);
  std::string replay = "gnuplot -e \"set table 'table.txt'\" -c commands.gp";
  for (const std::string& arg : gnuplot_stand_in::replayArgs(call, dir))
    replay += " " + e2e::shellWord(arg);
  e2e::RunResult replayed = e2e::runShell(replay, "", dir);
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  std::vector<std::vector<double>> curves = tableCurvesX(e2e::readFile(dir / "table.txt"));
  ASSERT_FALSE(curves.empty());
  for (size_t c = 0; c < curves.size(); c++) {
    SCOPED_TRACE("curve " + std::to_string(c));
    ASSERT_EQ(curves[c].size(), times.size());
    for (size_t k = 0; k < times.size(); k++)
      ASSERT_NEAR(curves[c][k], times[k], 1e-5 * std::fabs(times[k]) + 1e-9) << "row " << k;
  }
}

// The script knows every gas that the program knows (orvantis-md --facts): a short run of each
// is named in the title line, and its energies are in units of that gas's epsilon. A gas the
// script does not recognise is drawn as "unknown gas" in units of "epsilon of the gas".
TEST(PlotInput, RecognisesEveryGasOfTheProgramWithItsEnergyUnit) {
  int gases = 0;
  for (const std::vector<std::string>& fact : programFacts()) {
    if (fact[0] != "gas") continue;
    gases++;
    const std::string& symbol = fact.at(1);
    SCOPED_TRACE(symbol);
    const GasInPicture* gas = gasInPicture(symbol);
    ASSERT_NE(gas, nullptr) << "a gas of the program that this test does not know";
    ASSERT_GAS_RUN_COMPLETE(symbol);
    gnuplot_stand_in::Call call = plotInput(gasRun(symbol).dir, "g");
    ASSERT_GT(call.args.size(), kCountAndUnitArg);
    EXPECT_TRUE(startsWith(call.args[kTitleArg], std::string("g: ") + gas->name + " at "))
        << call.args[kTitleArg];
    EXPECT_TRUE(e2e::endsWith(call.args[kCountAndUnitArg],
                         std::string("|epsilon = ") + gas->epsilon + " J"))
        << call.args[kCountAndUnitArg];
  }
  EXPECT_EQ(gases, static_cast<int>(std::size(kGasesInPicture)));
}

// The words of a text, split at white space.
std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream words(text);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The numbers that orvantis-plot hands gnuplot in ARG9 before its "|": ROWS, EQUILIBRATION-ROWS,
// ASKED-T, IDEAL-P, MEAN-P, STDERR-P, BLOCKS, BLOCK-SIZE, STDERR-FROM ("-" where not known).
enum RunNumber { kRows, kEquilibrationRows, kAskedT, kIdealP, kMeanP, kStderrP, kBlocks,
                 kBlockSize, kStderrFrom };

std::vector<std::string> runNumbers(const gnuplot_stand_in::Call& call) {
  const std::string& arg = call.args.at(kCountAndUnitArg);
  return wordsOf(arg.substr(0, arg.find('|')));
}

double number(const std::string& text) {
  size_t used = 0;
  double x = std::stod(text, &used);
  EXPECT_EQ(used, text.size()) << text << " is not a number";
  return x;
}

// An axis that orvantis-plot or orvantis-plot-sweep hands gnuplot, "LO:HI:STEP:FORMAT".
struct Axis {
  double lo, hi, step;
  std::string format;
};

Axis axisOf(const std::string& arg) {
  std::vector<std::string> parts(1);
  for (char c : arg) {
    if (c == ':' && parts.size() < 4) parts.emplace_back();
    else parts.back() += c;
  }
  EXPECT_EQ(parts.size(), 4u) << arg;
  parts.resize(4, "0");
  return {number(parts[0]), number(parts[1]), number(parts[2]), parts[3]};
}

// The data blocks of a file handed to gnuplot (blocks parted by two blank lines), each a list
// of rows of fields.
std::vector<std::vector<std::vector<std::string>>> dataBlocks(const std::string& file) {
  std::vector<std::vector<std::vector<std::string>>> blocks(1);
  std::istringstream lines(file);
  int blanks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (++blanks == 2) blocks.emplace_back();
      continue;
    }
    blanks = 0;
    blocks.back().push_back(wordsOf(line));
  }
  return blocks;
}

// A curve of a gnuplot table ("set table"): its title and its points, each the numbers of its
// line (x, y and, for error bars and bands, the two bounds).
struct TableCurve {
  std::string title;
  std::vector<std::vector<double>> points;
};

std::vector<TableCurve> tableCurves(const std::string& table) {
  std::vector<TableCurve> curves;
  std::istringstream lines(table);
  const std::string titled = "# Curve title: \"";
  for (std::string line; std::getline(lines, line);) {
    if (startsWith(line, "# Curve ") && std::isdigit(static_cast<unsigned char>(line[8]))) {
      curves.emplace_back();
    } else if (!curves.empty() && startsWith(line, titled)) {
      curves.back().title = line.substr(titled.size(), line.size() - titled.size() - 1);
    } else if (!curves.empty() && !line.empty() && line[0] != '#') {
      std::vector<double> point;
      for (const std::string& word : wordsOf(line))
        if (std::isalpha(static_cast<unsigned char>(word[0])) == 0 || word == "nan")
          point.push_back(std::strtod(word.c_str(), nullptr));
      curves.back().points.push_back(point);
    }
  }
  return curves;
}

// The curves that the real gnuplot draws from the commands and arguments that the call handed
// it, replayed in dir with its plots written as a table.
std::vector<TableCurve> replayedCurves(const gnuplot_stand_in::Call& call, const fs::path& dir) {
  e2e::writeFile(dir / "commands.gp", call.commands);
  std::string replay = "gnuplot -e \"set table 'table.txt'\" -c commands.gp";
  for (const std::string& arg : gnuplot_stand_in::replayArgs(call, dir))
    replay += " " + e2e::shellWord(arg);
  e2e::RunResult replayed = e2e::runShell(replay, "", dir);
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.err, "");
  return tableCurves(e2e::readFile(dir / "table.txt"));
}

const TableCurve* curveTitled(const std::vector<TableCurve>& curves, const std::string& title) {
  for (const TableCurve& curve : curves)
    if (curve.title == title) return &curve;
  return nullptr;
}

// A small argon run written by hand under the title m: 40 step rows 5 fs apart whose pressure
// is a train of spikes over a slow rise, its averages file and, where asked for, a summary and
// five equilibration rows.
const int kFixtureRows = 40;
const double kFixtureTempFac = 142.095;  // argon's, from which the plot knows the gas

std::vector<double> fixtureRow(int i) {
  double T = 300 + i % 3;
  double P = (i % 5 == 0 ? 1e6 : 0) + 1000.0 * i;
  return {i * 5e-15, T, P, 1.5 * 2160 * T / kFixtureTempFac, -10.0 - i};
}

std::vector<double> fixtureEquilibrationRow(int j) {
  double T = 280 + j;
  return {j * 5e-15, T, j == 2 ? 5e5 : 0, 1.5 * 2160 * T / kFixtureTempFac, -3.0};
}

const char* const kFixtureAverages =
    "  2.0000e-13        301.00000          123456.00000        8.50000          1.01000"
    "        8.96691e-23         2160\n";

const char* const kFixtureSummary = R"({
  "summary_format": 1, "title": "m", "temperature_asked_K": 287.5,
  "temperature_K": {"mean": 305.0, "stderr": 0.25, "independent_samples": 12},
  "pressure_Pa": {"mean": 120000.0, "stderr": 2345.0, "independent_samples": 12},
  "PV_over_nT": {"mean": 8.5, "stderr": null},
  "Z": {"mean": 1.01, "stderr": 0.02, "independent_samples": 12},
  "box_volume_m3": 8.96691e-23, "particles": 2160, "equilibration_steps": 5, "seed": 7,
  "warnings": ["too few independent samples for Z"]
})";

struct Fixture {
  bool summary = false;
  bool equilibration = false;
  bool averages = true;
};

fs::path writeFixture(const std::string& name, const Fixture& fixture) {
  fs::path dir = scratchDir("fixture-" + name);
  e2e::writeFile(dir / "m_output.txt", stepLog({kFixtureRows, fixtureRow}));
  if (fixture.averages)
    e2e::writeFile(dir / "m_average.txt", kAveragesLine + " ---\n" + kFixtureAverages);
  if (fixture.summary) e2e::writeFile(dir / "m_summary.json", kFixtureSummary);
  if (fixture.equilibration)
    e2e::writeFile(dir / "m_equilibration.txt", stepLog({5, fixtureEquilibrationRow}));
  return dir;
}

// Block 0 of the data that orvantis-plot hands gnuplot holds every step row with the mean
// pressure of its block: 20 blocks of 2 rows for the 40 rows of the fixture, each block's mean
// of its own rows. Without a summary the error band is the standard error of those 20 means,
// and the pressure axis shows the block means and the band but clips the spikes.
TEST(PlotInput, PressureIsDrawnAsBlockMeansWithTheirError) {
  gnuplot_stand_in::Call call = plotInput(writeFixture("blocks", {}), "m");
  ASSERT_GT(call.args.size(), kCountAndUnitArg);
  std::vector<std::vector<std::vector<std::string>>> data = dataBlocks(call.files[0]);
  ASSERT_GE(data.size(), 1u);
  ASSERT_EQ(data[0].size(), static_cast<size_t>(kFixtureRows));
  std::vector<double> means;
  for (int b = 0; b < 20; b++)
    means.push_back((fixtureRow(2 * b)[2] + fixtureRow(2 * b + 1)[2]) / 2);
  for (int i = 0; i < kFixtureRows; i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(data[0][i].size(), 7u);
    EXPECT_NEAR(number(data[0][i][6]), means[i / 2], 1e-9 * means[i / 2]);
  }

  double sum = 0, square = 0;
  for (double m : means) sum += m;
  for (double m : means) square += (m - sum / 20) * (m - sum / 20);
  const double stderrOfMeans = std::sqrt(square / 19 / 20);
  std::vector<std::string> numbers = runNumbers(call);
  ASSERT_EQ(numbers.size(), 9u) << call.args[kCountAndUnitArg];
  EXPECT_EQ(numbers[kBlocks] + " " + numbers[kBlockSize], "20 2");
  EXPECT_NEAR(number(numbers[kStderrP]), stderrOfMeans, 1e-8 * stderrOfMeans);
  EXPECT_EQ(numbers[kStderrFrom], "blocks");
  const double mean = number(numbers[kMeanP]);
  EXPECT_EQ(mean, 123456.0) << "the mean is the averages file's";

  Axis pressure = axisOf(call.args[5]);
  EXPECT_LE(pressure.lo, std::min(*std::min_element(means.begin(), means.end()),
                                  mean - stderrOfMeans));
  EXPECT_GE(pressure.hi, std::max(*std::max_element(means.begin(), means.end()),
                                  mean + stderrOfMeans));
  EXPECT_LT(pressure.hi, 1e6) << "the spikes of 10^6 Pa set the pressure axis";
}

// The k of the gas with this symbol, epsilon / TempFac = PressFac VolFac / TempFac, from the
// program's facts.
double boltzmannOf(const std::string& symbol) {
  for (const std::vector<std::string>& fact : programFacts())
    if (fact[0] == "gas" && fact.at(1) == symbol)
      return std::stod(fact.at(3)) * std::stod(fact.at(5)) / std::stod(fact.at(4));
  ADD_FAILURE() << "no gas " << symbol << " in the program's facts";
  return 0;
}

// The ideal-gas pressure is N k <T> / V of the averages file of the real argon run (whose
// measured pressure is 0: no atom reached a wall), and with a summary N k <T> / V at the
// summary's mean temperature; the real gnuplot draws it as a line of that value over the run.
TEST(PlotInput, IdealGasPressureIsNkTOverVAtTheMeanTemperature) {
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<std::string> averages = averagesRow(argonRun().dir / "run1_average.txt");
  ASSERT_EQ(averages.size(), 7u);
  const double k = boltzmannOf("Ar");
  const double expected =
      std::stod(averages[6]) * k * std::stod(averages[1]) / std::stod(averages[5]);
  gnuplot_stand_in::Call call = plotInput(argonRun().dir, "run1");
  ASSERT_GT(call.args.size(), kCountAndUnitArg);
  ASSERT_EQ(runNumbers(call).size(), 9u);
  EXPECT_NEAR(number(runNumbers(call)[kIdealP]), expected, 1e-8 * expected);

  fs::path dir = writeFixture("ideal", {true, false});
  gnuplot_stand_in::Call withSummary = plotInput(dir, "m");
  ASSERT_GT(withSummary.args.size(), kCountAndUnitArg);
  const double atSummaryT = 2160 * k * 305.0 / 8.96691e-23;
  const double ideal = number(runNumbers(withSummary).at(kIdealP));
  EXPECT_NEAR(ideal, atSummaryT, 1e-8 * atSummaryT);

  if (!e2e::onPath("gnuplot")) return;
  std::vector<TableCurve> curves = replayedCurves(withSummary, scratchDir("ideal-replayed"));
  const TableCurve* line = curveTitled(curves, "ideal gas, N k <T> / V");
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->points.size(), static_cast<size_t>(kFixtureRows));
  // The table gives 6 digits.
  for (const std::vector<double>& point : line->points)
    ASSERT_NEAR(point.at(1), ideal, 1e-5 * ideal);
}

// With a summary, the asked temperature is drawn as a line at its value, which the temperature
// axis shows; the pressure's band is the summary's mean and standard error; the title line
// gives the errors rounded to them, the asked temperature, the seed and the warnings.
TEST(PlotInput, SummaryGivesTheAskedTemperatureAndTheErrors) {
  E2E_SKIP_WITHOUT("jq");
  gnuplot_stand_in::Call call = plotInput(writeFixture("summary", {true, false}), "m");
  ASSERT_GT(call.args.size(), kCountAndUnitArg);
  std::vector<std::string> numbers = runNumbers(call);
  ASSERT_EQ(numbers.size(), 9u);
  EXPECT_EQ(numbers[kAskedT], "287.5");
  EXPECT_LE(axisOf(call.args[4]).lo, 287.5) << "the temperature axis hides the asked T";
  EXPECT_EQ(numbers[kMeanP] + " " + numbers[kStderrP] + " " + numbers[kStderrFrom],
            "120000 2345 summary");
  const std::string& title = call.args[kTitleArg];
  for (const char* text : {"<T> = 301.00 ± 0.25 K", "<P> = 123500 ± 2300 Pa", "PV/nT = 8.5 J",
                           "Z = 1.010 ± 0.020", "\nV = 8.96691e-23 m^3   0.2 ps measured   "
                           "asked T = 287.5 K   seed 7",
                           "\nwarnings: too few independent samples for Z"})
    EXPECT_NE(title.find(text), std::string::npos) << text << " not in\n" << title;

  if (!e2e::onPath("gnuplot")) return;
  std::vector<TableCurve> curves = replayedCurves(call, scratchDir("summary-replayed"));
  const TableCurve* asked = curveTitled(curves, "asked T = 287.5 K");
  ASSERT_NE(asked, nullptr);
  ASSERT_FALSE(asked->points.empty());
  for (const std::vector<double>& point : asked->points) ASSERT_EQ(point.at(1), 287.5);
  const TableCurve* band = curveTitled(curves, "mean ± standard error (summary)");
  ASSERT_NE(band, nullptr);
  ASSERT_EQ(band->points.size(), static_cast<size_t>(kFixtureRows));
  for (const std::vector<double>& point : band->points) {
    ASSERT_EQ(point.size(), 3u);
    ASSERT_NEAR(point[1], 120000 - 2345, 1);  // the table gives 6 digits
    ASSERT_NEAR(point[2], 120000 + 2345, 1);
  }
}

// The equilibration rows are block 1 of the data, at negative times: the last one step before
// the first step row at t = 0, each with its own values; the time axis shows them, the title
// line and the key say what they are. Without the file, block 1 is empty of numbers, and
// nothing is drawn before t = 0; a file that is no step log is left out with a note.
TEST(PlotInput, EquilibrationIsDrawnBeforeTimeZero) {
  gnuplot_stand_in::Call call = plotInput(writeFixture("equilibration", {false, true}), "m");
  ASSERT_GT(call.args.size(), kCountAndUnitArg);
  std::vector<std::vector<std::vector<std::string>>> data = dataBlocks(call.files[0]);
  ASSERT_GE(data.size(), 2u);
  ASSERT_EQ(data[1].size(), 5u);
  for (int j = 0; j < 5; j++) {
    SCOPED_TRACE("equilibration row " + std::to_string(j));
    ASSERT_EQ(data[1][j].size(), 7u);
    EXPECT_NEAR(number(data[1][j][0]), (j - 5) * 5e-3, 1e-12);
    EXPECT_EQ(number(data[1][j][1]), fixtureEquilibrationRow(j)[1]);
    EXPECT_EQ(number(data[1][j][2]), fixtureEquilibrationRow(j)[2]);
  }
  EXPECT_EQ(runNumbers(call).at(kEquilibrationRows), "5");
  EXPECT_LE(axisOf(call.args[kTimeRangeArg]).lo, -0.025);
  EXPECT_NE(call.args[kTitleArg].find("t < 0: 5 equilibration steps, thermostat on"),
            std::string::npos)
      << call.args[kTitleArg];

  gnuplot_stand_in::Call without = plotInput(writeFixture("no-equilibration", {}), "m");
  ASSERT_GT(without.args.size(), kCountAndUnitArg);
  data = dataBlocks(without.files[0]);
  ASSERT_GE(data.size(), 2u);
  for (const std::vector<std::string>& row : data[1])
    for (const std::string& field : row) EXPECT_EQ(field, "nan");
  EXPECT_EQ(runNumbers(without).at(kEquilibrationRows), "0");
  EXPECT_GE(axisOf(without.args[kTimeRangeArg]).lo, -0.2 * 0.195);

  fs::path wrong = writeFixture("wrong-equilibration", {});
  e2e::writeFile(wrong / "m_equilibration.txt", kFixtureAverages);
  e2e::RunResult noted =
      e2e::runShell("PATH=" + e2e::shellWord(gnuplot_stand_in::install(wrong / "stand-in")) +
                        ":\"$PATH\" " + plotCommand("m"),
                    "", wrong);
  EXPECT_EQ(noted.status, 0);
  EXPECT_NE(noted.err.find("m_equilibration.txt is not a step log of orvantis-md; the picture "
                           "leaves it out"),
            std::string::npos)
      << noted.err;

  if (!e2e::onPath("gnuplot")) return;
  for (bool equilibrated : {true, false}) {
    SCOPED_TRACE(equilibrated ? "with the equilibration" : "without");
    std::vector<TableCurve> curves = replayedCurves(
        equilibrated ? call : without, scratchDir(equilibrated ? "eq-replayed" : "no-eq-replayed"));
    EXPECT_EQ(curveTitled(curves, "t < 0: equilibration, thermostat on") != nullptr, equilibrated);
    size_t before = 0;
    for (const TableCurve& curve : curves)
      for (const std::vector<double>& point : curve.points)
        before += !point.empty() && point[0] < 0;
    // Temperature, pressure, potential energy, kinetic and total energy: five rows each.
    EXPECT_EQ(before, equilibrated ? 25u : 0u);
  }
}

// The title line gives the measured time in ps, the unit of the time axis.
TEST(PlotInput, TitleLineGivesTheTimeInPicoseconds) {
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<std::string> averages = averagesRow(argonRun().dir / "run1_average.txt");
  ASSERT_EQ(averages.size(), 7u);
  char picoseconds[32];
  snprintf(picoseconds, sizeof picoseconds, "%.6g ps measured",
           std::strtod(averages[0].c_str(), nullptr) * 1e12);
  gnuplot_stand_in::Call call = plotInput(argonRun().dir, "run1");
  ASSERT_GT(call.args.size(), kTitleArg);
  EXPECT_NE(call.args[kTitleArg].find(picoseconds), std::string::npos) << call.args[kTitleArg];
  EXPECT_EQ(call.args[kTitleArg].find(averages[0]), std::string::npos)
      << "the time in seconds in " << call.args[kTitleArg];
}

// A run in the periodic box: its step log and averages, under the headers of the virial
// pressure, are drawn with the averages in the title line; the energy panel's conserved energy is
// the logged total (its potential energy counts each pair once), where the walled box's is
// KE + PE/2.
TEST(PlotInput, PeriodicRunDrawsTheLoggedTotalAsTheConservedEnergy) {
  const DirRun periodic = runInNewDir("periodic", e2e::shellWord(ORVANTIS_MD) +
                                      " --steps 20 --boundary periodic", "p\nAr\n87\n35000\n");
  ASSERT_EQ(periodic.result.status, 0) << periodic.result.err;
  std::vector<std::string> averages = averagesRow(periodic.dir / "p_average.txt");
  ASSERT_EQ(averages.size(), 7u);
  gnuplot_stand_in::Call call = plotInput(periodic.dir, "p");
  ASSERT_GT(call.args.size(), kTitleArg);
  char Z[32];
  snprintf(Z, sizeof Z, "Z = %.7g", std::strtod(averages[4].c_str(), nullptr));
  EXPECT_NE(call.args[kTitleArg].find(Z), std::string::npos) << call.args[kTitleArg];

  E2E_SKIP_WITHOUT("gnuplot");
  std::vector<double> totals;
  std::istringstream log(e2e::readFile(periodic.dir / "p_output.txt"));
  std::string line;
  std::getline(log, line);
  while (std::getline(log, line)) totals.push_back(number(wordsOf(line).at(5)));
  std::vector<TableCurve> curves = replayedCurves(call, scratchDir("periodic-replayed"));
  EXPECT_EQ(curveTitled(curves, "Conserved: KE + PE/2"), nullptr);
  const TableCurve* conserved = curveTitled(curves, "Conserved: total as logged (KE + PE)");
  ASSERT_NE(conserved, nullptr);
  ASSERT_EQ(conserved->points.size(), totals.size());
  for (size_t k = 0; k < totals.size(); k++)  // the table's 6 digits
    EXPECT_NEAR(conserved->points[k].at(1), totals[k], 1e-5 * std::fabs(totals[k])) << k;
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<TableCurve> walled =
      replayedCurves(plotInput(argonRun().dir, "run1"), scratchDir("walled-replayed"));
  EXPECT_NE(curveTitled(walled, "Conserved: KE + PE/2"), nullptr);
  EXPECT_EQ(curveTitled(walled, "Conserved: total as logged (KE + PE)"), nullptr);
}

// Every axis labels its ticks with one printf format, fixed decimals or exponent form, that
// tells every tick from the next: 3 to 12 ticks in the axis, at the multiples of its step.
TEST(PlotInput, EveryAxisLabelsItsTicksInOneFormat) {
  std::vector<std::pair<std::string, fs::path>> runs = {
      {"the argon run", argonRun().dir}, {"the fixture", writeFixture("ticks", {false, true})}};
  for (const PlotCase& c : stepLogCases()) {
    fs::path dir = scratchDir(std::string("ticks-") + c.what);
    e2e::writeFile(dir / "m_output.txt", stepLog(c.rows));
    runs.emplace_back(c.what, dir);
  }
  for (const auto& [what, dir] : runs) {
    SCOPED_TRACE(what);
    gnuplot_stand_in::Call call = plotInput(dir, dir == argonRun().dir ? "run1" : "m");
    ASSERT_GT(call.args.size(), kCountAndUnitArg);
    for (size_t arg = kTimeRangeArg; arg < kCountAndUnitArg; arg++) {
      SCOPED_TRACE("ARG" + std::to_string(arg + 1) + " " + call.args[arg]);
      Axis axis = axisOf(call.args[arg]);
      ASSERT_LT(axis.lo, axis.hi);
      ASSERT_GT(axis.step, 0);
      const std::string& format = axis.format;
      ASSERT_TRUE(format.size() == 4 && format.rfind("%.", 0) == 0 &&
                  std::isdigit(static_cast<unsigned char>(format[2])) &&
                  (format[3] == 'f' || format[3] == 'e'))
          << "not one fixed form: " << format;
      std::vector<std::string> labels;
      for (double k = std::ceil(axis.lo / axis.step); k <= std::floor(axis.hi / axis.step); k++) {
        char label[64];
        snprintf(label, sizeof label, format.c_str(), k * axis.step + 0.0);
        if (!labels.empty()) {
          EXPECT_NE(label, labels.back()) << "two ticks with one label";
        }
        labels.push_back(label);
      }
      EXPECT_GE(labels.size(), 3u);
      EXPECT_LE(labels.size(), 12u);
    }
  }
}

// Without jq, a summary is left out with a note, and the picture is drawn all the same.
TEST(Plot, DrawsWithoutTheSummaryWhereJqIsMissing) {
  fs::path dir = writeFixture("no-jq", {true, false});
  // A PATH with the tools the script and the stand-in use, and no jq.
  fs::path bin = scratchDir("no-jq-bin");
  for (const char* tool : {"awk", "mktemp", "rm", "cat", "mkdir", "cp", "sh"}) {
    e2e::RunResult found =
        e2e::runShell(std::string("command -v ") + tool, "", scratchDir("which"));
    ASSERT_EQ(found.status, 0) << tool;
    fs::create_symlink(found.out.substr(0, found.out.size() - 1), bin / tool);
  }
  fs::path standIn = scratchDir("no-jq-stand-in");
  e2e::RunResult plot = e2e::runShell(
      "bash=$(command -v bash) && PATH=" + e2e::shellWord(gnuplot_stand_in::install(standIn)) +
          ":" + e2e::shellWord(bin.string()) + " \"$bash\" " + plotCommand("m"),
      "", dir);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(plot.err.find("jq, which reads m_summary.json, is not installed"), std::string::npos)
      << plot.err;
  gnuplot_stand_in::Call call = gnuplot_stand_in::recorded(standIn);
  ASSERT_GT(call.args.size(), kCountAndUnitArg);
  EXPECT_EQ(runNumbers(call).at(kAskedT), "-");
}

// The script reads the program's facts from the orvantis-md beside it, or else from the first
// on the PATH; with neither it says so and draws nothing.
TEST(Plot, FindsTheProgramOnThePathWhenNoneIsBesideIt) {
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path lone = scratchDir("lone-script");
  for (const char* file : {"orvantis-plot", "orvantis-plot-lib.sh"})
    fs::copy_file(fs::path(ORVANTIS_PLOT).parent_path() / file, lone / file);
  const std::string script = (lone / "orvantis-plot").string();

  fs::path dir = scratchDir("lone-script-run");
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  const std::string buildDir = fs::path(ORVANTIS_MD).parent_path().string();
  gnuplot_stand_in::Call onPath =
      plotInput(dir, "run1", script, e2e::shellWord(buildDir) + ":\"$PATH\"");
  ASSERT_GT(onPath.args.size(), kTitleArg);
  EXPECT_TRUE(startsWith(onPath.args[kTitleArg], "run1: argon at ")) << onPath.args[kTitleArg];

  fs::path emptyBin = scratchDir("empty-bin");
  e2e::RunResult nowhere =
      e2e::runShell("bash=$(command -v bash) && PATH=" + e2e::shellWord(emptyBin.string()) +
                        " \"$bash\" " + e2e::shellWord(script) + " run1",
                    "", dir);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("orvantis-md, which gives the plot the program's facts, is neither "
                             "in " + lone.string() + " beside this script nor on the PATH"),
            std::string::npos)
      << nowhere.err;
  EXPECT_EQ(nowhere.out, "");
  EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
}

}  // namespace
