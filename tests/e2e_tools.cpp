// End-to-end tests of the tools around the program: orvantis-plot on a real argon run, its
// refusals, and the installed program, plot script and manual page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
      {"every column constant", {3, [](int i) { return std::vector<double>{i * 5e-15, 7, 7, 7, 7}; }}},
      {"zero pressure, potential energy far from zero",
       {201, [](int i) { return std::vector<double>{i * 5e-15, 120 - i * 1e-3, 0, 1824, -3.5}; }}},
      {"one row", {1, [](int) { return std::vector<double>{0, 299.86, 0, 6828.3, -21159.0}; }}},
      {"huge values",
       {4, [](int i) { return std::vector<double>{i * 5e-15, 1e300, 1e300 * (1 + i), 1e299, -1e300}; }}},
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
