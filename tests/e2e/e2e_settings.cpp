// End-to-end tests of the run's settings as the two programs take them: what orvantis-md refuses
// the sweep refuses before it writes anything, a gas given by option must be one of the table's,
// the sweep's remembered settings show any bytes escaped and hold no lists, and --facts gives the
// table of settings beside the facts the scripts read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using Args = std::vector<std::string>;

e2e::RunResult md(const std::string& dir, const Args& args, const std::string& input = "") {
  Args argv = {ORVANTIS_MD};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::run(argv, input, dir);
}

e2e::RunResult sweep(const std::string& dir, const Args& args) {
  Args argv = {ORVANTIS_SWEEP};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::run(argv, "", dir);
}

const Args kPoint = {"-g", "Ar", "-T", "300", "-d", "40"};

// Settings that both programs take by the same option, with values orvantis-md refuses.
const std::vector<Args> kRefusedSettings = {
    {"--steps", "0"},         {"--steps", "2147483647"}, {"--equilibrate", "0"},
    {"--equilibrate", "1.5"}, {"--seed", "0"},           {"--seed", "2147483648"},
    {"--until-error", "1"},   {"--until-error", "5"},    {"--until-error", "0"},
    {"--boundary", "Walls"},  {"--equilibrate", "10", "--coupling-time", "0"},
};

// Each value is refused by orvantis-md as a usage error naming the option; the sweep refuses
// the same value as a usage error too, naming what it is, and leaves its directory unmade.
TEST(Settings, SweepRefusesWhatOrvantisMdRefusesBeforeWritingAnything) {
  for (const Args& setting : kRefusedSettings) {
    e2e::TempDir dir;
    Args run = {"-t", "x"};
    run.insert(run.end(), kPoint.begin(), kPoint.end());
    run.insert(run.end(), setting.begin(), setting.end());
    e2e::RunResult refused = md(dir.path(), run);
    EXPECT_EQ(refused.status, 2) << setting[0] << " " << setting.back();
    EXPECT_EQ(refused.err.rfind("orvantis-md: " + setting.end()[-2] + ": '" + setting.back() +
                                    "' is ",
                                0),
              0u)
        << refused.err;
    Args grid = {"--name", "S"};
    grid.insert(grid.end(), kPoint.begin(), kPoint.end());
    grid.insert(grid.end(), setting.begin(), setting.end());
    e2e::RunResult swept = sweep(dir.path(), grid);
    EXPECT_EQ(swept.status, 2) << setting[0] << " " << setting.back();
    EXPECT_NE(swept.err.find("'" + setting.back() + "' is "), std::string::npos) << swept.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty()) << setting[0] << " " << setting.back();
  }
}

// The same values in a grid file are refused with the file's name and line.
TEST(Settings, GridFileRefusesWhatOrvantisMdRefuses) {
  const std::map<std::string, std::string> lines = {
      {"equilibrate = 0",
       "the equilibration step count '0' is neither auto nor a whole number from 1 to"},
      {"until_error = 1", "the relative error '1' is not a number between 0 and 1"},
      {"until_error = 5", "the relative error '5' is not a number between 0 and 1"},
      {"steps = 2147483647", "the step count '2147483647' is not a whole number from 1 to"},
  };
  for (const auto& [line, message] : lines) {
    e2e::TempDir dir;
    e2e::writeFile(dir.file("grid"), "gas = Ar\ntemperature = 300\n" + line + "\n");
    e2e::RunResult refused = sweep(dir.path(), {"--name", "S", "-d", "40", "--grid", "grid"});
    EXPECT_EQ(refused.status, 2) << line;
    EXPECT_EQ(refused.err.rfind("orvantis-sweep: grid:3: " + message, 0), 0u) << refused.err;
    EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"grid"})) << line;
  }
}

// A gas given by option is one of the gas table's; typed, any other word still selects argon.
TEST(Settings, GasGivenByOptionMustBeOfTheTableWhileATypedOneFallsBackToArgon) {
  for (const char* gas : {"Q", "argon", "xe", "Xe2"}) {
    e2e::TempDir dir;
    e2e::RunResult given = md(dir.path(), {"-t", "g", "-g", gas, "-T", "300", "-d", "40"});
    EXPECT_EQ(given.status, 2) << gas;
    EXPECT_EQ(given.out, "") << gas;
    EXPECT_EQ(given.err.rfind(std::string("orvantis-md: --gas: '") + gas +
                                  "' is not one of the gases He, Ne, Ar, Kr and Xe\n",
                              0),
              0u)
        << given.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty()) << gas;
  }
  e2e::TempDir dir;
  e2e::RunResult typed = md(dir.path(), {"-t", "g", "-T", "300", "-d", "40", "-n", "1"}, "Q\n");
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_NE(typed.out.find("YOU ARE SIMULATING Ar GAS!"), std::string::npos);
}

// A sweep directory whose settings file was replaced by other bytes.
class RememberedSettings : public testing::Test {
 protected:
  e2e::RunResult resume(const std::string& settings) {
    std::filesystem::create_directory(dir.file("S"));
    e2e::writeFile(dir.file("S/sweep_settings"), settings);
    return sweep(dir.path(), {"--name", "S", "-g", "Ar", "-T", "300", "-d", "40", "-n", "5"});
  }
  e2e::TempDir dir;
};

TEST_F(RememberedSettings, BinaryBytesAreShownEscaped) {
  e2e::RunResult refused = resume(std::string("\x01\x1b[2J\xff\x7f = 1\n", 11));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("S/sweep_settings:1: unknown key '\\x01\\x1b[2J\\xff\\x7f' (gas, "
                             "temperature, density, steps, equilibrate, coupling_time, seed, "
                             "replicas, until_error, boundary or rdf)"),
            std::string::npos)
      << refused.err;
  for (char c : refused.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

// The lists are no setting of a sweep: a list in its settings file is refused, not ignored.
TEST_F(RememberedSettings, AListIsRefused) {
  e2e::RunResult refused = resume("steps = 5\ngas = Xe\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("S/sweep_settings:2: the gas list is no setting of a sweep"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--restart"), std::string::npos) << refused.err;
  EXPECT_EQ(e2e::entries(dir.file("S")), (std::set<std::string>{"sweep_settings"}));
}

// The facts the scripts and the sweep read, from their homes, and one line per setting.
TEST(Settings, FactsGiveTheCheckpointSuffixTheSweepsStatusTheConstantsAndTheSettings) {
  e2e::TempDir dir;
  e2e::RunResult facts = md(dir.path(), {"--facts"});
  ASSERT_EQ(facts.status, 0);
  std::map<std::string, std::string> line;
  std::vector<std::vector<std::string>> settings;
  for (const std::string& text : e2e::lines(facts.out)) {
    std::vector<std::string> fields(1);
    for (char c : text) {
      if (c == '\t')
        fields.emplace_back();
      else
        fields.back().push_back(c);
    }
    if (fields[0] == "setting")
      settings.push_back(fields);
    else if (fields.size() == 3)
      line[fields[0] + " " + fields[1]] = fields[2];
  }
  EXPECT_EQ(line["suffix checkpoint"], "_checkpoint");
  EXPECT_EQ(line["status points_interrupted"], "3");
  EXPECT_EQ(std::stod(line["constant avogadro"]), 6.022140857e23);
  EXPECT_EQ(std::stod(line["constant boltzmann"]), 1.38064852e-23);
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& fields : settings) {
    ASSERT_EQ(fields.size(), 7u);
    byName[fields[1]] = fields;
  }
  EXPECT_EQ(byName["steps"], (std::vector<std::string>{"setting", "steps", "-n", "N", "steps",
                                                       "measured_steps", "no"}));
  EXPECT_EQ(byName["threads"][6], "yes") << "threads may stand beside --continue";
  // Every option the facts name is one orvantis-md takes, and one that may not stand beside
  // --continue is refused there.
  for (const auto& [name, fields] : byName) {
    e2e::RunResult help = md(dir.path(), {"--help"});
    EXPECT_NE(help.out.find("--" + name), std::string::npos) << name;
    if (fields[6] == "yes") continue;
    Args args = {"--continue", "c", "--" + name};
    if (fields[3] != "-") args.push_back("1");
    e2e::RunResult beside = md(dir.path(), args);
    EXPECT_EQ(beside.status, 2) << name;
    EXPECT_NE(beside.err.find("--" + name + " cannot be given with --continue"),
              std::string::npos)
        << beside.err;
  }
}

}  // namespace
