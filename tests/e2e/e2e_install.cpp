// End-to-end tests of the installed tree that cmake --install makes from this build: the
// programs, the plot scripts and their helpers where each belongs, the installed programs
// running from there, and every manual page rendered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gnuplot_stand_in.h"
#include "run_files.h"

using orvantis::files::kAveragesSuffix;

namespace fs = std::filesystem;

namespace {

// The tree installed into a temporary prefix; made on first use.
struct Installation {
  e2e::TempDir prefix;
  e2e::RunResult result;
  Installation()
      : result(e2e::run({ORVANTIS_CMAKE, "--install", ORVANTIS_BUILD_DIR, "--prefix",
                         prefix.path()},
                        "", prefix.path())) {}
  std::string file(const std::string& name) const { return prefix.file(name); }
};

const Installation& installation() {
  static const Installation made;
  return made;
}

#define ASSERT_INSTALLED()                                                   \
  ASSERT_EQ(installation().result.status, 0) << installation().result.out \
                                             << installation().result.err

TEST(Install, PutsEveryFileWhereItBelongsUnderThePrefix) {
  ASSERT_INSTALLED();
  for (const char* program : {"bin/orvantis-md", "bin/orvantis-sweep", "bin/orvantis-plot",
                              "bin/orvantis-plot-sweep"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::is_regular_file(installation().file(program)));
    EXPECT_NE(fs::status(installation().file(program)).permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
  // The helpers the plot scripts share are a library of scripts, not a program.
  EXPECT_TRUE(fs::is_regular_file(installation().file("share/orvantis/orvantis-plot-lib.sh")));
  EXPECT_FALSE(fs::exists(installation().file("bin/orvantis-plot-lib.sh")));
  for (const char* page : {"orvantis-md.1", "orvantis-sweep.1", "orvantis-plot.1",
                           "orvantis-plot-sweep.1"})
    EXPECT_TRUE(fs::is_regular_file(installation().file(std::string("share/man/man1/") + page)))
        << page;
}

// The installed orvantis-md answers as the built one; the installed sweep runs its points with
// the orvantis-md beside it; the installed plot scripts find their helpers and read the facts of
// the installed orvantis-md.
TEST(Install, InstalledProgramsRunFromThePrefix) {
  ASSERT_INSTALLED();
  e2e::TempDir dir;
  e2e::RunResult refused =
      e2e::run({installation().file("bin/orvantis-md")}, "t\nAr\n-5\n40\n", dir.path());
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.out.find("ENTER A TITLE FOR YOUR CALCULATION!"), std::string::npos);
  EXPECT_NE(refused.out.find("\n\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  "
                             "PLEASE TRY AGAIN WITH A POSITIVE TEMPERATURE!!!\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.err, "");
  EXPECT_TRUE(e2e::entries(dir.path()).empty()) << "a refused run left files behind";

  e2e::RunResult usage = e2e::run({installation().file("bin/orvantis-plot")}, "", dir.path());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: orvantis-plot TITLE"), std::string::npos) << usage.err;

  e2e::RunResult swept =
      e2e::run({installation().file("bin/orvantis-sweep"), "--name", "S", "--gas", "Ar",
                "--temperature", "300", "--density", "40", "--steps", "2"},
               "", dir.path());
  EXPECT_EQ(swept.status, 0) << swept.out << swept.err;
  EXPECT_TRUE(fs::is_regular_file(dir.file(std::string("S/Ar_300K_40") + kAveragesSuffix)));

  // Both plot scripts, each with a gnuplot that records what it is handed; the title line of
  // the run's picture names the gas, which the facts of the installed orvantis-md give.
  auto plotted = [&](const std::string& script, const std::string& what) {
    e2e::TempDir standIn;
    const std::string path =
        "PATH=" + gnuplot_stand_in::install(standIn.path()) + ":" + std::getenv("PATH");
    e2e::RunResult plot =
        e2e::run({"/usr/bin/env", path, installation().file("bin/" + script), what}, "",
                 dir.path());
    EXPECT_EQ(plot.status, 0) << script << ": " << plot.err;
    return gnuplot_stand_in::recorded(standIn.path());
  };
  gnuplot_stand_in::Call run = plotted("orvantis-plot", "S/Ar_300K_40");
  ASSERT_GT(run.args.size(), 2u);
  EXPECT_EQ(run.args[2].rfind("S/Ar_300K_40: argon at ", 0), 0u) << run.args[2];
  gnuplot_stand_in::Call sweep = plotted("orvantis-plot-sweep", "S");
  ASSERT_GT(sweep.args.size(), 1u);
  EXPECT_EQ(sweep.args[1], "argon, 300 K|");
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
  E2E_SKIP_WITHOUT("man");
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
      {"orvantis-sweep.1",
       {{"NAME", {"orvantis-sweep - run orvantis-md over a grid"}},
        {"SYNOPSIS", {"--density list"}},
        {"DESCRIPTION", {}},
        {"OPTIONS", {"--density list", "from:to:count"}},
        {"MPI", {"MPI"}},
        {"SIGNALS", {}},
        {"FILES", {"results.csv"}},
        {"EXIT STATUS", {}},
        {"EXAMPLES", {}}}},
      {"orvantis-plot.1",
       {{"NAME", {"orvantis-plot - draw the step log of an orvantis-md run"}},
        {"SYNOPSIS", {"orvantis-plot [--] title"}},
        {"DESCRIPTION", {"title_output.txt", "title_plot.png", "title_summary.json",
                         "title_equilibration.txt", "block means", "standard error",
                         "ideal-gas pressure", "asked temperature", "before t = 0", "twice",
                         "epsilon", "gas", "jq"}},
        {"OPTIONS", {"-h, --help", "--sweep sweep [other]", "orvantis-plot-sweep(1)"}},
        {"EXIT STATUS", {"0      The", "1      No", "2      Wrong"}},
        {"EXAMPLES", {"orvantis-plot long"}},
        {"SEE ALSO", {"orvantis-md(1)", "orvantis-plot-sweep(1)"}}}},
      {"orvantis-plot-sweep.1",
       {{"NAME", {"orvantis-plot-sweep - draw the compressibility factor of an orvantis-sweep"}},
        {"SYNOPSIS", {"orvantis-plot-sweep sweep [other]", "orvantis-plot --sweep sweep [other]"}},
        {"DESCRIPTION", {"sweep/results.csv", "sweep/sweep_plot.png", "Z stderr", "Z virial B2",
                         "2 %", "no wall hit", "periodic", "sweep_plot_with_o.png"}},
        {"EXIT STATUS", {"0      The", "1      No", "2      Wrong"}},
        {"EXAMPLES", {"orvantis-plot-sweep S", "orvantis-plot-sweep W B"}},
        {"SEE ALSO", {"orvantis-sweep(1)", "orvantis-plot(1)"}}}},
  };
  for (const ManualPage& manual : pages) {
    SCOPED_TRACE(manual.file);
    const std::string page = installation().file(std::string("share/man/man1/") + manual.file);
    e2e::TempDir dir;
    // Lines wide enough for every paragraph, so that no word is hyphenated or spaced out.
    e2e::RunResult man = e2e::run({"/usr/bin/env", "MANWIDTH=400", "MANPAGER=cat", "PAGER=cat",
                                   "man", "-l", page},
                                  "", dir.path());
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
    if (e2e::onPath("groff")) {
      e2e::RunResult groff =
          e2e::run({"/usr/bin/env", "groff", "-man", "-Tutf8", "-ww", "-z", page}, "", dir.path());
      EXPECT_EQ(groff.status, 0);
      EXPECT_EQ(groff.err, "");
    }
  }
}

}  // namespace
