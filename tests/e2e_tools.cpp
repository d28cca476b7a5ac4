// End-to-end tests of the tools around the program: orvantis-plot on a real argon run, its
// refusals, what it hands gnuplot for real runs of every gas, and the installed program, plot
// script and manual page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gnuplot_stand_in.h"

namespace fs = std::filesystem;

namespace {

const char* const kStepLogHeader =
    "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
    "Potential En. (n.u.) Total En. (n.u.)\n";
const char* const kAveragesHeader =
    "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z           "
    "V (m^3)              N\n";
const int kPlotWidth = 1200;
const int kPlotHeight = 900;

// The directory that holds everything these tests write; removed when the binary ends.
struct ScratchRoot {
  fs::path path;
  ScratchRoot() {
    std::string name = (fs::temp_directory_path() / "orvantis-tools-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~ScratchRoot() { fs::remove_all(path); }
};

// A new empty directory of its own for one use.
fs::path scratchDir(const std::string& name) {
  static ScratchRoot root;
  fs::path dir = root.path / name;
  fs::create_directories(dir);
  return dir;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The text as one shell word, safe whatever characters it holds.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

struct Result {
  int status;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs a shell command line in dir with input on its standard input. The standard streams go
// through files beside dir, so that dir holds only what the command itself writes.
Result runIn(const fs::path& dir, const std::string& command, const std::string& input = "") {
  const std::string io = dir.string();
  writeFile(io + ".in", input);
  std::string line = "cd " + quoted(io) + " && " + command + " <" + quoted(io + ".in") + " >" +
                     quoted(io + ".out") + " 2>" + quoted(io + ".err");
  int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(io + ".out"),
          readFile(io + ".err")};
}

bool onPath(const std::string& program) {
  return runIn(scratchDir("which"), "command -v " + quoted(program)).status == 0;
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// A command run in a new directory of its own, and what it left there.
struct DirRun {
  fs::path dir;
  Result result;
};

DirRun runInNewDir(const std::string& name, const std::string& command,
                   const std::string& input = "") {
  fs::path dir = scratchDir(name);
  return {dir, runIn(dir, command, input)};
}

// The one real run of this binary, made on first use: argon at 300 K and 40 mol/m^3 under the
// title run1.
const DirRun& argonRun() {
  static const DirRun run = runInNewDir("argon", quoted(ORVANTIS_MD), "run1\nAr\n300\n40\n");
  return run;
}

// Copies the files of the argon run whose names end in the given suffixes into dir, under the
// given title.
void copyArgonRun(const fs::path& dir, const std::string& title,
                  const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes)
    fs::copy_file(argonRun().dir / ("run1" + suffix), dir / (title + suffix));
}

#define SKIP_WITHOUT(program)                                                           \
  if (!onPath(program)) GTEST_SKIP() << program " is not installed here (Debian package " \
                                        "for it: see .ci/run), so this is not checked"

#define ASSERT_ARGON_RUN_COMPLETE()                                                    \
  ASSERT_EQ(argonRun().result.status, 0) << argonRun().result.err;                     \
  ASSERT_EQ(readFile(argonRun().dir / "run1_output.txt").rfind(kStepLogHeader, 0), 0u) \
      << "the argon run left no step log"

std::uint32_t bigEndian32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t k = 0; k < 4; k++) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// Checks that the file is a PNG image of kPlotWidth x kPlotHeight pixels: the PNG signature,
// then the IHDR chunk, which a PNG must start with, holding width and height.
void expectPlotPicture(const fs::path& png) {
  ASSERT_TRUE(fs::is_regular_file(png)) << png << " was not written";
  std::string bytes = readFile(png);
  ASSERT_GE(bytes.size(), 24u) << png << " is too short for a PNG";
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian32(bytes, 16), static_cast<std::uint32_t>(kPlotWidth));
  EXPECT_EQ(bigEndian32(bytes, 20), static_cast<std::uint32_t>(kPlotHeight));
}

std::string plotCommand(const std::string& arguments) {
  return quoted(ORVANTIS_PLOT) + " " + arguments;
}

TEST(Plot, DrawsTheArgonRunWithItsAverages) {
  SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  Result plot = runIn(argonRun().dir, plotCommand("run1"));
  EXPECT_EQ(plot.status, 0);
  // A warning would mean that the averages were not found or that a panel had no data range.
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(argonRun().dir / "run1_plot.png");
}

TEST(Plot, DrawsTheStepLogAloneWhenTheAveragesAreMissing) {
  SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("no-averages");
  copyArgonRun(dir, "run1", {"_output.txt"});
  Result plot = runIn(dir, plotCommand("run1"));
  EXPECT_EQ(plot.status, 0);
  EXPECT_NE(plot.err.find("no averages in run1_average.txt"), std::string::npos) << plot.err;
  expectPlotPicture(dir / "run1_plot.png");
}

// gnuplot runs a file name that starts with '<' or '|' as a command; the shell expands $( )
// and backquotes. A title full of these must name plain files and run nothing.
TEST(Plot, TitleIsOnlyEverAFileName) {
  SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("hostile-title");
  const std::string title = "<touch injected;'\"$(touch injected)`touch injected`\";print 1;'|x";
  copyArgonRun(dir, title, {"_output.txt", "_average.txt"});
  Result plot = runIn(dir, plotCommand(quoted(title)));
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  expectPlotPicture(dir / (title + "_plot.png"));
  EXPECT_FALSE(fs::exists(dir / "injected"));
}

TEST(Plot, SaysSoWhenGnuplotIsMissing) {
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("no-gnuplot");
  fs::path emptyBin = scratchDir("empty-bin");
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  // bash is found first; the script then runs with a PATH on which no gnuplot can be found.
  Result plot = runIn(dir, "bash=$(command -v bash) && PATH=" + quoted(emptyBin.string()) +
                               " \"$bash\" " + plotCommand("run1"));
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
  const std::string header = kStepLogHeader;
  const std::string averages = kAveragesHeader;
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
    if (refusal.stepLog != nullptr) writeFile(dir / "run1_output.txt", refusal.stepLog);
    Result plot = runIn(dir, plotCommand(refusal.arguments));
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
  std::string text = kStepLogHeader;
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
// Each draws a picture, with nothing on standard error but the note that no averages are there.
TEST(Plot, DrawsEveryStepLogARunCanWrite) {
  SKIP_WITHOUT("gnuplot");
  const PlotCase cases[] = {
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
  for (const PlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = scratchDir(std::string("draws-") + c.what);
    writeFile(dir / "run1_output.txt", stepLog(c.rows));
    Result plot = runIn(dir, plotCommand("run1"));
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
  SKIP_WITHOUT("gnuplot");
  for (const char* answers : {"first\nAr\n120\n1000\n", "first\nAr\n87\n500\n"}) {
    SCOPED_TRACE(answers);
    DirRun run = runInNewDir(std::string("zero-pressure-") + answers[9], quoted(ORVANTIS_MD),
                             answers);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // Every row: pressure 0, potential energy below -1.
    std::istringstream rows(readFile(run.dir / "first_output.txt"));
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
    Result plot = runIn(run.dir, plotCommand("first"));
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    expectPlotPicture(run.dir / "first_plot.png");
  }
}

TEST(Plot, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    Result help = runIn(scratchDir("help"), plotCommand(option));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: orvantis-plot TITLE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("See orvantis-plot(1)."), std::string::npos) << help.out;
  }
}

// A title that starts with '-' follows --.
TEST(Plot, TitleAfterDoubleDash) {
  SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path dir = scratchDir("dash-title");
  copyArgonRun(dir, "-r", {"_output.txt", "_average.txt"});
  Result plot = runIn(dir, plotCommand("-- -r"));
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
  writeFile(failingBin / "gnuplot", "#!/bin/sh\nprintf '\\211PNG' >\"$4\"\nexit 1\n");
  fs::permissions(failingBin / "gnuplot", fs::perms::owner_all);
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  Result plot = runIn(dir, "PATH=" + quoted(failingBin.string()) + ":\"$PATH\" " +
                               plotCommand("run1"));
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("gnuplot could not draw run1_output.txt into run1_plot.png"),
            std::string::npos)
      << plot.err;
  EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
}

TEST(Plot, NamesAStepLogThatCannotBeRead) {
  fs::path dir = scratchDir("unreadable");
  fs::create_directory(dir / "run1_output.txt");
  Result plot = runIn(dir, plotCommand("run1"));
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
  std::string path = quoted(gnuplot_stand_in::install(standIn)) + ":" + pathTail;
  Result plot = runIn(dir, "PATH=" + path + " " + quoted(script) + " -- " + quoted(title));
  EXPECT_EQ(plot.status, 0) << plot.err;
  return gnuplot_stand_in::recorded(standIn);
}

// The lines of the program's facts (orvantis-md --facts), each split at its tabs.
std::vector<std::vector<std::string>> programFacts() {
  Result facts = runIn(scratchDir("facts"), quoted(ORVANTIS_MD) + " --facts");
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
    made = runs.emplace(symbol, runInNewDir("gas-" + symbol, quoted(ORVANTIS_MD) + " --steps 20",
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

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The fields of the averages row (the third line) of an averages file.
std::vector<std::string> averagesRow(const fs::path& file) {
  std::istringstream text(readFile(file));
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
  std::istringstream rows(readFile(stepLog));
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
  SKIP_WITHOUT("gnuplot");
  ASSERT_ARGON_RUN_COMPLETE();
  std::vector<double> times = stepTimesInPs(argonRun().dir / "run1_output.txt");
  fs::path dir = scratchDir("replayed");
  copyArgonRun(dir, "run1", {"_output.txt", "_average.txt"});
  gnuplot_stand_in::Call call = plotInput(dir, "run1");
  writeFile(dir / "commands.gp", call.commands);
  std::string replay = "gnuplot -e \"set table 'table.txt'\" -c commands.gp";
  for (const std::string& arg : gnuplot_stand_in::replayArgs(call, dir))
    replay += " " + quoted(arg);
  Result replayed = runIn(dir, replay);
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  std::vector<std::vector<double>> curves = tableCurvesX(readFile(dir / "table.txt"));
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
    EXPECT_TRUE(endsWith(call.args[kCountAndUnitArg],
                         std::string("|epsilon = ") + gas->epsilon + " J"))
        << call.args[kCountAndUnitArg];
  }
  EXPECT_EQ(gases, static_cast<int>(std::size(kGasesInPicture)));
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
      plotInput(dir, "run1", script, quoted(buildDir) + ":\"$PATH\"");
  ASSERT_GT(onPath.args.size(), kTitleArg);
  EXPECT_TRUE(startsWith(onPath.args[kTitleArg], "run1: argon at ")) << onPath.args[kTitleArg];

  fs::path emptyBin = scratchDir("empty-bin");
  Result nowhere = runIn(dir, "bash=$(command -v bash) && PATH=" + quoted(emptyBin.string()) +
                                  " \"$bash\" " + quoted(script) + " run1");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("orvantis-md, which gives the plot the program's facts, is neither "
                             "in " + lone.string() + " beside this script nor on the PATH"),
            std::string::npos)
      << nowhere.err;
  EXPECT_EQ(nowhere.out, "");
  EXPECT_FALSE(fs::exists(dir / "run1_plot.png"));
}

// The tree that cmake --install makes from this build, with a new directory of its own as the
// prefix; made on first use.
const DirRun& installation() {
  static const DirRun made = runInNewDir(
      "prefix", quoted(ORVANTIS_CMAKE) + " --install " + quoted(ORVANTIS_BUILD_DIR) +
                    " --prefix \"$PWD\"");
  return made;
}

#define ASSERT_INSTALLED()                                                   \
  ASSERT_EQ(installation().result.status, 0) << installation().result.out \
                                             << installation().result.err

TEST(Install, PutsTheProgramsAndTheManualPageUnderThePrefix) {
  ASSERT_INSTALLED();
  const fs::path& prefix = installation().dir;
  for (const char* program : {"bin/orvantis-md", "bin/orvantis-plot"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::is_regular_file(prefix / program));
    EXPECT_NE(fs::status(prefix / program).permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
  // The helpers the plot scripts share, beside them.
  EXPECT_TRUE(fs::is_regular_file(prefix / "bin/orvantis-plot-lib.sh"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man1/orvantis-md.1"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man1/orvantis-plot.1"));
}

TEST(Install, InstalledProgramsRunFromThePrefix) {
  ASSERT_INSTALLED();
  fs::path dir = scratchDir("installed-run");
  Result refused = runIn(dir, quoted((installation().dir / "bin/orvantis-md").string()),
                         "t\nAr\n-5\n40\n");
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.out.find("ENTER A TITLE FOR YOUR CALCULATION!"), std::string::npos);
  EXPECT_NE(refused.out.find("\n\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  "
                             "PLEASE TRY AGAIN WITH A POSITIVE TEMPERATURE!!!\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.err, "");
  EXPECT_TRUE(filesIn(dir).empty()) << "a refused run left files behind";

  Result usage = runIn(dir, quoted((installation().dir / "bin/orvantis-plot").string()));
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: orvantis-plot TITLE"), std::string::npos) << usage.err;

  // The installed plot script reads the facts of the installed orvantis-md beside it.
  ASSERT_ARGON_RUN_COMPLETE();
  fs::path plotted = scratchDir("installed-plot");
  copyArgonRun(plotted, "run1", {"_output.txt", "_average.txt"});
  gnuplot_stand_in::Call call =
      plotInput(plotted, "run1", (installation().dir / "bin/orvantis-plot").string());
  ASSERT_GT(call.args.size(), kTitleArg);
  EXPECT_TRUE(startsWith(call.args[kTitleArg], "run1: argon at ")) << call.args[kTitleArg];
}

struct ManSection {
  const char* heading;
  std::vector<const char*> texts;  // what the section must say
};

struct ManualPage {
  const char* file;
  std::vector<ManSection> sections;  // in this order, each up to the next heading
};

TEST(Install, ManualPagesRenderWithEverySection) {
  ASSERT_INSTALLED();
  SKIP_WITHOUT("man");
  const ManualPage pages[] = {
      {"orvantis-md.1",
       {{"NAME", {"orvantis-md - simulate a noble gas"}},
        {"SYNOPSIS", {"orvantis-md [-t title] [-g gas] [-T temperature] [-d density] [-n steps]"}},
        {"DESCRIPTION", {"title", "gas", "temperature", "kelvin", "density", "moles per cubic"}},
        {"OPTIONS", {"-t, --title title", "-n, --steps N", "--frames k", "--threads n",
                     "-h, --help", "-V, --version"}},
        {"FILES", {"title_traj.xyz", "title_output.txt", "title_average.txt",
                   "title_frames.xyz", "temperature (K)", "wall pressure (Pa)",
                   "twice", "slash", "Ar     3.3605"}},
        {"EXIT STATUS", {"0      The run is complete", "1      An output file cannot be",
                         "2      A", "usage", "130, 143"}},
        {"EXAMPLES", {"printf 'run1\\nAr\\n300\\n40\\n' | orvantis-md", "orvantis-plot run1",
                      "--steps 4000 --frames 100"}},
        {"SEE ALSO", {"orvantis-plot(1)"}}}},
      {"orvantis-plot.1",
       {{"NAME", {"orvantis-plot - draw the step log of an orvantis-md run"}},
        {"SYNOPSIS", {"orvantis-plot [--] title"}},
        {"DESCRIPTION", {"title_output.txt", "title_plot.png", "running", "twice", "epsilon",
                         "gas"}},
        {"OPTIONS", {"-h, --help"}},
        {"EXIT STATUS", {"0      The", "1      No", "2      Wrong"}},
        {"EXAMPLES", {"orvantis-plot long"}},
        {"SEE ALSO", {"orvantis-md(1)"}}}},
  };
  for (const ManualPage& manual : pages) {
    SCOPED_TRACE(manual.file);
    const std::string page = (installation().dir / "share/man/man1" / manual.file).string();
    fs::path dir = scratchDir("man");
    // Lines wide enough for every paragraph, so that no word is hyphenated or spaced out.
    Result man = runIn(dir, "MANWIDTH=400 MANPAGER=cat PAGER=cat man -l " + quoted(page));
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");

    const std::vector<ManSection>& sections = manual.sections;
    size_t at = 0;
    for (size_t k = 0; k < sections.size(); k++) {
      SCOPED_TRACE(sections[k].heading);
      at = man.out.find(std::string("\n") + sections[k].heading + "\n", at);
      ASSERT_NE(at, std::string::npos) << "missing or out of order in:\n" << man.out;
      size_t end = k + 1 < sections.size()
                       ? man.out.find(std::string("\n") + sections[k + 1].heading + "\n", at)
                       : std::string::npos;
      std::string body = man.out.substr(at, end == std::string::npos ? end : end - at);
      for (const char* text : sections[k].texts)
        EXPECT_NE(body.find(text), std::string::npos) << text << " not in:" << body;
    }

    // groff with every warning enabled finds no fault in the page source.
    if (onPath("groff")) {
      Result groff = runIn(dir, "groff -man -Tutf8 -ww -z " + quoted(page));
      EXPECT_EQ(groff.status, 0);
      EXPECT_EQ(groff.err, "");
    }
  }
}

}  // namespace
