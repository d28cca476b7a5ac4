// End-to-end tests of orvantis-sweep: a small argon sweep with one refused point against solo
// runs of orvantis-md, its results table, resuming after lost files and after a failed point,
// SIGINT, a point stopped from outside, the sweep's lock, standard output that cannot be
// written, the MPI form against the one-machine form and its ranks stopped by signals; the
// settings a sweep remembers, the options passed to every point, and replicas of equilibrated
// points with their summaries in the table. The picture of a sweep and the installed sweep have
// tests of their own (e2e_plot_sweep.cpp, e2e_install.cpp).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "e2e_support.h"
#include "program_version.h"
#include "run_files.h"
#include "sweep_files.h"
#include "sweep_runs.h"

using orvantis::files::kAveragesSuffix;
using orvantis::files::kCheckpointSuffix;
using orvantis::files::kEquilibrationSuffix;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kSummarySuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::kWallSecondsSuffix;

namespace fs = std::filesystem;

namespace {

using e2e::Args;
using e2e::csvFields;
using e2e::sweep;

// Three argon points that run and one (50000 mol/m^3) that orvantis-md refuses as too dense.
const Args kGrid = {"--gas",   "Ar", "--temperature", "300", "--density", "40,20000,35000,50000",
                    "--steps", "10"};
const std::vector<std::string> kRunTitles = {"Ar_300K_40", "Ar_300K_20000", "Ar_300K_35000"};
const char* const kRefusedTitle = "Ar_300K_50000";
const char* const kSuffixes[] = {kTrajectorySuffix, kStepLogSuffix, kAveragesSuffix};
const char* const kWallSeconds = kWallSecondsSuffix;  // beside a complete point's files
const char* const kHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds";

Args gridArgs(const std::string& name, const Args& extra = {}) {
  Args args = {"--name", name};
  args.insert(args.end(), kGrid.begin(), kGrid.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The table without its last column, the wall seconds, which differ from run to run.
std::string withoutWallSeconds(const std::string& table) {
  std::string result;
  for (const std::string& line : e2e::lines(table))
    result += line.substr(0, line.rfind(',')) + "\n";
  return result;
}

// The sweep that most tests look at, made once in a directory of its own.
struct SharedSweep {
  e2e::TempDir dir;
  e2e::RunResult result;
  SharedSweep() : result(sweep(dir.path(), gridArgs("S", {"--jobs", "2"}))) {}
};

const SharedSweep& shared() {
  static SharedSweep made;
  return made;
}

std::string sharedFile(const std::string& name) {
  return e2e::readFile(shared().dir.file("S/" + name));
}

TEST(Sweep, RunsEveryPointAndEndsWithStatusZero) {
  EXPECT_EQ(shared().result.status, 0) << shared().result.out << shared().result.err;
  EXPECT_EQ(shared().result.err, "");
  EXPECT_NE(shared().result.out.find("3 complete, 1 refused, 0 failed, 0 not run"),
            std::string::npos)
      << shared().result.out;
}

TEST(Sweep, EveryPointsFilesAreThoseOfASoloRun) {
  e2e::TempDir solo;
  fs::create_directory(solo.file("S"));
  for (const std::string& title : kRunTitles) {
    SCOPED_TRACE(title);
    std::string density = title.substr(title.rfind('_') + 1);
    e2e::RunResult run = e2e::run({ORVANTIS_MD, "--title", "S/" + title, "--gas", "Ar",
                                   "--temperature", "300", "--density", density, "--steps", "10"},
                                  "", solo.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* suffix : kSuffixes)
      EXPECT_EQ(sharedFile(title + suffix), e2e::readFile(solo.file("S/" + title + suffix)))
          << suffix;
  }
}

TEST(Sweep, RefusedPointLeavesNoFiles) {
  std::set<std::string> names = e2e::entries(shared().dir.file("S"));
  for (const char* suffix : kSuffixes)
    EXPECT_EQ(names.count(kRefusedTitle + std::string(suffix)), 0u);
  std::set<std::string> expected = {"results.csv", "second_virial.csv", "sweep.lock",
                                     "sweep_settings"};
  for (const std::string& title : kRunTitles) {
    for (const char* suffix : kSuffixes) expected.insert(title + suffix);
    expected.insert(title + kWallSeconds);
  }
  EXPECT_EQ(names, expected) << "nothing else, no partial table";
}

TEST(Sweep, ResultsTableHoldsEveryPointInGridOrder) {
  std::vector<std::string> rows = e2e::lines(sharedFile("results.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], kHeader);
  for (std::size_t k = 0; k < kRunTitles.size(); k++) {
    SCOPED_TRACE(kRunTitles[k]);
    std::vector<std::string> row = csvFields(rows[k + 1]);
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0] + "_" + row[1] + "K_" + row[2], kRunTitles[k]);
    EXPECT_EQ(row[3], "10");
    // average T, P, PV/nT, Z and volume as the averages file prints them.
    std::vector<std::string> averages = e2e::lines(sharedFile(kRunTitles[k] + "_average.txt"));
    ASSERT_EQ(averages.size(), 3u);
    std::istringstream words(averages[2]);
    std::vector<std::string> numbers(std::istream_iterator<std::string>(words), {});
    ASSERT_EQ(numbers.size(), 7u);
    EXPECT_EQ(Args(row.begin() + 4, row.begin() + 9),
              Args(numbers.begin() + 1, numbers.begin() + 6));
    EXPECT_EQ(row[9], "complete");
    EXPECT_GT(std::stod(row[10]), 0);
  }
  std::vector<std::string> refused = csvFields(rows[4]);
  ASSERT_EQ(refused.size(), 11u);
  EXPECT_EQ(Args(refused.begin(), refused.begin() + 9),
            (Args{"Ar", "300", "50000", "10", "", "", "", "", ""}));
  EXPECT_EQ(refused[9].rfind("refused: YOUR DENSITY IS VERY HIGH! THE NUMBER OF PARTICLES IS 2160 "
                             "AND THE AVAILABLE VOLUME IS 1890.",
                             0),
            0u)
      << refused[9];
}

TEST(Sweep, SecondVirialTableHasTheGridsTemperature) {
  std::vector<std::string> rows = e2e::lines(sharedFile("second_virial.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "gas,T,B2");
  std::vector<std::string> row = csvFields(rows[1]);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0] + " " + row[1], "Ar 300");
  EXPECT_LT(std::stod(row[2]), 0) << "argon at 300 K is below its Boyle temperature";
}

TEST(Sweep, GridFileGivesTheSameSweepAndCompletePointsAreNotRunAgain) {
  e2e::TempDir dir;
  fs::copy(shared().dir.file("S"), dir.file("S"));
  e2e::writeFile(dir.file("grid.txt"),
                 "# the shared sweep\ngas = Ar\ntemperature = 300\ndensity = 40, 20000\n"
                 "density = 35000,50000\nsteps = 10\n");
  struct stat before;
  ASSERT_EQ(stat(dir.file("S/Ar_300K_40_output.txt").c_str(), &before), 0);
  e2e::RunResult again = sweep(dir.path(), {"--name", "S", "--grid", "grid.txt"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("3 of 4 points already complete"), std::string::npos) << again.out;
  EXPECT_EQ(withoutWallSeconds(e2e::readFile(dir.file("S/results.csv"))),
            withoutWallSeconds(sharedFile("results.csv")));
  // Wall seconds of the complete points are kept from the earlier table.
  std::vector<std::string> now = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  std::vector<std::string> then = e2e::lines(sharedFile("results.csv"));
  for (std::size_t k = 1; k <= kRunTitles.size(); k++) EXPECT_EQ(now[k], then[k]);
  struct stat after;
  ASSERT_EQ(stat(dir.file("S/Ar_300K_40_output.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(Sweep, ResumeRunsOnlyPointsWhoseFilesAreMissingOrIncomplete) {
  e2e::TempDir dir;
  fs::copy(shared().dir.file("S"), dir.file("S"));
  fs::remove(dir.file("S/Ar_300K_40_traj.xyz"));
  std::string log = e2e::readFile(dir.file("S/Ar_300K_35000_output.txt"));
  e2e::writeFile(dir.file("S/Ar_300K_35000_output.txt"), log.substr(0, log.size() - 40));
  e2e::RunResult resumed = sweep(dir.path(), gridArgs("S"));
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("1 of 4 points already complete in S; running the other 3"),
            std::string::npos)
      << resumed.out;
  for (const std::string& title : kRunTitles)
    for (const char* suffix : kSuffixes)
      EXPECT_EQ(e2e::readFile(dir.file("S/" + title + suffix)), sharedFile(title + suffix))
          << title << suffix;
  EXPECT_EQ(withoutWallSeconds(e2e::readFile(dir.file("S/results.csv"))),
            withoutWallSeconds(sharedFile("results.csv")));
}

TEST(Sweep, PointWhoseFileCannotBeWrittenFailsAndTheOthersGoOn) {
  e2e::TempDir dir;
  fs::create_directories(dir.file("S/Ar_300K_20000_output.txt"));
  e2e::RunResult failed = sweep(dir.path(), gridArgs("S"));
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> row = csvFields(rows[2]);
  ASSERT_EQ(row.size(), 11u);
  EXPECT_EQ(row[9].rfind("failed: ", 0), 0u) << row[9];
  EXPECT_NE(row[9].find("Ar_300K_20000_output.txt"), std::string::npos) << row[9];
  EXPECT_NE(row[9].find("Is a directory"), std::string::npos) << row[9];
  EXPECT_EQ(csvFields(rows[1])[9], "complete");
  EXPECT_EQ(csvFields(rows[3])[9], "complete");
  EXPECT_EQ(csvFields(rows[4])[9].rfind("refused: ", 0), 0u);

  // Once the obstacle is gone, the next run of the sweep runs that point only.
  fs::remove(dir.file("S/Ar_300K_20000_output.txt"));
  e2e::RunResult resumed = sweep(dir.path(), gridArgs("S"));
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("2 of 4 points already complete"), std::string::npos) << resumed.out;
  for (const char* suffix : kSuffixes)
    EXPECT_EQ(e2e::readFile(dir.file(std::string("S/Ar_300K_20000") + suffix)),
              sharedFile(std::string("Ar_300K_20000") + suffix));
  EXPECT_EQ(withoutWallSeconds(e2e::readFile(dir.file("S/results.csv"))),
            withoutWallSeconds(sharedFile("results.csv")));
}

const char* const kShortUsage =
    "usage: orvantis-sweep -o SWEEP [-f FILE] [-g LIST] [-T LIST] [-d LIST] [-n N] [-j K]\n"
    "Try 'orvantis-sweep --help' for more information.\n";

struct UsageCase {
  Args args;
  const char* message;
};

// A usage error: one line that starts with the message, then the short usage, status 2.
TEST(Sweep, WrongUsageIsRefusedWithStatusTwoAndNothingWritten) {
  const UsageCase cases[] = {
      {{"--gas", "Ar", "--temperature", "300", "--density", "40"}, "no sweep name given"},
      {{"--name", "S", "--gas", "argon", "--temperature", "300", "--density", "40"},
       "the gas 'argon' is not one of the gases He, Ne, Ar, Kr and Xe"},
      {{"--name", "S", "--gas", "Ar", "--temperature", "300"}, "no density given"},
      {{"--name", "S", "--gas", "Ar", "--temperature", "300", "--density", "40:1:0"},
       "the density range '40:1:0' needs a COUNT of at least 1"},
      {{"--name", "S", "--gas", "Ar", "--temperature", "300", "--density", "40", "--jobs", "0"},
       "the job count '0'"},
      {{"--name", "S", "--grid", "missing.txt"}, "cannot read the grid file 'missing.txt'"},
      {{"--name", "S", "--colour", "red"},
       "The following arguments were not expected: red --colour"},
      {{"--name", "S", "extra"}, "The following argument was not expected: extra"},
      {{"-V", "-x"}, "The following argument was not expected: -x"},
      {{"--gas", "Ar", "--name"}, "--name: 1 required SWEEP missing"},
      {{"--name="}, "--name: 1 required SWEEP missing"},
      {{"--name", "my sweep", "--gas", "Ar", "--temperature", "300", "--density", "40"},
       "the sweep name 'my sweep' holds white space"},
      {{"--name", "a\x01z", "--gas", "Ar", "--temperature", "300", "--density", "40"},
       "the sweep name holds the control character 0x01"},
      {{"--name", "S\x7f", "--gas", "Ar", "--temperature", "300", "--density", "40"},
       "the sweep name holds the control character 0x7f"},
      {{"--name", "S", "--grid", "."}, "cannot read the grid file '.': Is a directory"},
      {{"--name", "S", "--grid", ".", "--gas", "Ar", "--temperature", "300", "--density", "40"},
       "cannot read the grid file '.': Is a directory"},
      {{"--name", "S", "--jobs", "0", "--jobs", "2", "-g", "Ar", "-T", "300", "-d", "40",
        "--steps", "1", "--steps=0"},
       "the step count '0'"},
  };
  for (const UsageCase& c : cases) {
    e2e::TempDir dir;
    e2e::RunResult refused = sweep(dir.path(), c.args);
    EXPECT_EQ(refused.status, 2) << c.message;
    EXPECT_EQ(refused.out, "") << c.message;
    EXPECT_EQ(refused.err.rfind(std::string("orvantis-sweep: ") + c.message, 0), 0u)
        << refused.err;
    EXPECT_TRUE(e2e::endsWith(refused.err, kShortUsage)) << refused.err;
    EXPECT_EQ(e2e::lines(refused.err).size(), 3u) << refused.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty()) << c.message;
  }
}

TEST(Sweep, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--name", "S", "-h", "--colour"}}) {
    e2e::TempDir dir;
    e2e::RunResult help = sweep(dir.path(), args);
    EXPECT_EQ(help.status, 0) << args[0];
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Runs orvantis-md once for every gas, temperature (K) and density", 0),
              0u)
        << help.out;
    for (const char* option : {"  -o,--name SWEEP ", "  -f,--grid FILE ", "  -g,--gas LIST ",
                               "  -T,--temperature LIST ", "  -d,--density LIST ",
                               "  -n,--steps N ", "  -j,--jobs K ", "  -h,--help ",
                               "  -V,--version ", "SWEEP/GAS_TK_DENSITY{_traj.xyz,_output.txt,"
                                                  "_average.txt}", "130 or 143"})
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(e2e::endsWith(help.out, "See orvantis-sweep(1).\n")) << help.out;
    EXPECT_TRUE(e2e::entries(dir.path()).empty());
  }
  for (const char* version : {"--version", "-V"}) {
    e2e::TempDir dir;
    e2e::RunResult shown = sweep(dir.path(), {version});
    EXPECT_EQ(shown.status, 0) << version;
    EXPECT_EQ(shown.out, "orvantis-sweep " ORVANTIS_VERSION "\n");
    EXPECT_EQ(shown.err, "");
    EXPECT_TRUE(e2e::entries(dir.path()).empty());
  }
}

// The last of an option given twice counts, --option=VALUE is --option VALUE, and the options
// win over the grid file's lists.
TEST(Sweep, LastOptionAndCommandLineWinOverEarlierAndGridFile) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("grid.txt"), "gas = Ne\ntemperature = 100\ndensity = 40\nsteps = 3\n");
  e2e::RunResult run =
      sweep(dir.path(), {"-o", "X", "--name=S", "--grid", "grid.txt", "--density", "41",
                         "-d", "50000", "--gas=Ar", "-n", "2", "--steps=1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"S", "grid.txt"}));
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> row = csvFields(rows[1]);
  ASSERT_EQ(row.size(), 11u);
  EXPECT_EQ(Args(row.begin(), row.begin() + 4), (Args{"Ar", "100", "50000", "1"}));
  EXPECT_EQ(row[9].rfind("refused: YOUR DENSITY IS VERY HIGH!", 0), 0u) << row[9];
}

// Starts the sweep in dir without waiting for it, with SIGINT's default action even where the
// tests run in the background of a shell, which ignores it there.
pid_t startSweep(const std::string& dir, const Args& args) {
  Args command = {ORVANTIS_SWEEP};
  command.insert(command.end(), args.begin(), args.end());
  const std::vector<char*> argv = e2e::execArguments(command);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    e2e::execIn(argv, dir);
  }
  return pid;
}

int awaitExit(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Waits until the table has a row whose status starts with status; false after a minute.
bool awaitStatus(const std::string& table, const std::string& status) {
  for (int k = 0; k < 6000; k++) {
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);)
      if (csvFields(line).size() == 11 && csvFields(line)[9].rfind(status, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The process ids of the running processes of the executable exe for which keep holds.
std::vector<pid_t> processesOf(const std::string& exe, const std::function<bool(pid_t)>& keep) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != fs::path(exe)) continue;
    if (keep(std::stoi(name))) pids.push_back(std::stoi(name));
  }
  return pids;
}

// The processes of exe that run in the directory dir.
std::vector<pid_t> processesIn(const std::string& exe, const std::string& dir) {
  return processesOf(exe, [canonical = fs::canonical(dir)](pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error) == canonical;
  });
}

// The parent of process pid; 0 once it is gone.
pid_t parentOf(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The running orvantis-md processes started by the process parent.
std::vector<pid_t> pointsOf(pid_t parent) {
  return processesOf(ORVANTIS_MD, [parent](pid_t pid) { return parentOf(pid) == parent; });
}

// The --title of the running orvantis-md process pid, or "" once it is gone.
std::string titleOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');)
    if (arg == "--title" && std::getline(in, arg, '\0')) return arg;
  return "";
}

// The orvantis-md processes running a point in dir: those whose --title shows, which it does
// not yet in the moment a process has taken the program's image and not set up its arguments.
std::vector<pid_t> pointsIn(const std::string& dir) {
  std::vector<pid_t> points = processesIn(ORVANTIS_MD, dir);
  points.erase(std::remove_if(points.begin(), points.end(),
                              [](pid_t pid) { return titleOf(pid).empty(); }),
               points.end());
  return points;
}

// Whether the mask of the line field ("SigCgt: ", "ShdPnd: ") of /proc/PID/status holds sig.
bool statusMaskHolds(pid_t pid, const std::string& field, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0)
      return (std::stoull(line.substr(field.size()), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Waits until found gives a process and returns the first; 0 after a minute.
pid_t awaitProcess(const std::function<std::vector<pid_t>()>& found) {
  for (int k = 0; k < 60000; k++) {
    std::vector<pid_t> pids = found();
    if (!pids.empty()) return pids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// The status of every point of the table, by the title of its run (SWEEP/GAS_TK_DENSITY).
std::map<std::string, std::string> pointStatuses(const std::string& sweepName,
                                                 const std::string& table) {
  std::map<std::string, std::string> statuses;
  for (const std::string& line : e2e::lines(e2e::readFile(table))) {
    std::vector<std::string> row = csvFields(line);
    if (row.size() == 11 && row[0] != "gas")
      statuses[sweepName + "/" + row[0] + "_" + row[1] + "K_" + row[2]] = row[9];
  }
  return statuses;
}

// How many points of the statuses have each status.
std::map<std::string, int> statusCounts(const std::map<std::string, std::string>& statuses) {
  std::map<std::string, int> counts;
  for (const auto& point : statuses) counts[point.second]++;
  return counts;
}

// The table lags behind the points by at most a quarter of a second, so each point runs long
// enough for the signal to come while later points wait.
TEST(Sweep, SigintStopsAfterTheRunningPointsKeepingCompleteOnes) {
  e2e::TempDir dir;
  pid_t pid =
      startSweep(dir.path(), {"--name", "S", "--gas", "Ar", "--temperature", "300", "--density",
                              "40,41,42,43,44", "--steps", "200", "--jobs", "1"});
  ASSERT_TRUE(awaitStatus(dir.file("S/results.csv"), "complete"));
  ASSERT_TRUE(awaitStatus(dir.file("S/results.csv"), "running"));
  kill(pid, SIGINT);
  EXPECT_EQ(awaitExit(pid), 130);
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, int> count;
  for (std::size_t k = 1; k < rows.size(); k++) count[csvFields(rows[k])[9]]++;
  EXPECT_GE(count["complete"], 1);
  EXPECT_EQ(count["interrupted"] + count["complete"] + count["pending"], 5);
  EXPECT_LE(count["interrupted"], 1);
  EXPECT_GE(count["pending"], 1) << "no point is started after SIGINT";

  // The next run completes the sweep, every point as a solo run would have it.
  e2e::RunResult resumed = sweep(dir.path(), {"--name", "S", "--gas", "Ar", "--temperature", "300",
                                              "--density", "40,41,42,43,44", "--steps", "200"});
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  fs::create_directory(dir.file("solo"));
  fs::create_directory(dir.file("solo/S"));
  e2e::RunResult solo = e2e::run({ORVANTIS_MD, "--title", "S/Ar_300K_44", "--gas", "Ar",
                                  "--temperature", "300", "--density", "44", "--steps", "200"},
                                 "", dir.file("solo"));
  ASSERT_EQ(solo.status, 0) << solo.err;
  for (const char* suffix : kSuffixes)
    EXPECT_EQ(e2e::readFile(dir.file(std::string("S/Ar_300K_44") + suffix)),
              e2e::readFile(dir.file(std::string("solo/S/Ar_300K_44") + suffix)));
}

// Waits until the file holds at least count lines; false after a minute.
bool awaitLines(const std::string& path, std::size_t count) {
  for (int k = 0; k < 6000; k++) {
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) lines++;
    if (lines >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A checkpoint that orvantis-md refuses to continue from leaves the point to run afresh, and
// the refusal is no error of the sweep.
TEST(Sweep, PointWhoseCheckpointIsRefusedRunsAfresh) {
  e2e::TempDir dir;
  fs::create_directories(dir.file("S"));
  e2e::writeFile(dir.file("S/Ar_300K_40_checkpoint"), "not a checkpoint\n");
  const Args args = {"--name", "S", "--gas", "Ar", "--temperature", "300", "--density", "40",
                     "--steps", "10"};
  e2e::RunResult result = sweep(dir.path(), args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("[1/1] S/Ar_300K_40: complete ("), std::string::npos) << result.out;
  for (const char* suffix : kSuffixes)
    EXPECT_EQ(e2e::readFile(dir.file(std::string("S/Ar_300K_40") + suffix)),
              sharedFile(std::string("Ar_300K_40") + suffix))
        << suffix;
}

// A point stopped from outside the sweep (SIGTERM to its orvantis-md) is interrupted while
// the others run: the sweep ends with status 3, and its next run runs that point only.
TEST(Sweep, PointStoppedFromOutsideEndsTheSweepWithStatusThree) {
  e2e::TempDir dir;
  const Args args = {"--name",    "S",        "--gas",   "Ar",  "--temperature", "300",
                     "--density", "40,41,42", "--steps", "300", "--jobs",        "1"};
  e2e::RunResult stopped;
  std::thread launcher([&] { stopped = sweep(dir.path(), args); });
  pid_t point = awaitProcess([&] { return pointsIn(dir.path()); });
  std::string title = titleOf(point);
  if (point > 0) kill(point, SIGTERM);
  launcher.join();
  ASSERT_NE(title, "") << "no point was seen running";
  EXPECT_EQ(stopped.status, 3) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.err, "");
  EXPECT_TRUE(e2e::endsWith(stopped.out, "orvantis-sweep: 2 complete, 0 refused, 0 failed, "
                                         "1 not run; results in S/results.csv\n"))
      << stopped.out;
  std::map<std::string, std::string> statuses = pointStatuses("S", dir.file("S/results.csv"));
  EXPECT_EQ(statuses[title], "interrupted");
  EXPECT_EQ(statusCounts(statuses)["complete"], 2);

  e2e::RunResult resumed = sweep(dir.path(), args);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("2 of 3 points already complete in S; running the other 1"),
            std::string::npos)
      << resumed.out;
}

// The names and bytes of the files in dir.
std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir)) files[name] = e2e::readFile(dir + "/" + name);
  return files;
}

// A sweep holds its directory's lock while it runs: another sweep of that name is refused at
// once, naming the holder, with status 1, and changes nothing. The lock is held by the test
// first, as another sweep would hold it, then by a running sweep.
TEST(Sweep, SecondSweepOfTheSameNameIsRefusedAndChangesNothing) {
  e2e::TempDir dir;
  fs::copy(shared().dir.file("S"), dir.file("S"));
  std::map<std::string, std::string> before = filesIn(dir.file("S"));
  int lock = open(dir.file("S/sweep.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  fs::remove(dir.file("S/Ar_300K_40_traj.xyz"));  // a point the refused sweep would run
  before.erase("Ar_300K_40_traj.xyz");
  e2e::RunResult refused = sweep(dir.path(), gridArgs("S"));
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "orvantis-sweep: another sweep is running in 'S' (process " +
                             std::to_string(getpid()) +
                             "); try again when it has ended, or choose another name\n");
  EXPECT_EQ(filesIn(dir.file("S")), before);
  close(lock);

  e2e::TempDir other;
  const Args args = {"--name",    "T",        "--gas",   "Ar",  "--temperature", "300",
                     "--density", "40,41,42", "--steps", "300", "--jobs",        "1"};
  e2e::RunResult first;
  std::thread launcher([&] { first = sweep(other.path(), args); });
  pid_t point = awaitProcess([&] { return processesIn(ORVANTIS_MD, other.path()); });
  std::vector<pid_t> running = processesIn(ORVANTIS_SWEEP, other.path());
  int taken = open(other.file("T/sweep.lock").c_str(), O_RDWR | O_CLOEXEC);
  bool locked = flock(taken, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(taken);
  e2e::RunResult second = sweep(other.path(), args);
  for (pid_t pid : running) kill(pid, SIGTERM);
  launcher.join();
  ASSERT_GT(point, 0) << "the first sweep ran no point";
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(locked) << "a running sweep holds its lock";
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("another sweep is running in 'T' (process " +
                            std::to_string(running[0]) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(first.status, 143) << first.out << first.err;
}

// The second virial coefficients, slow for many temperatures (milliseconds each), are worked
// out beside the points, not before them; a stop signal while they are ends the sweep without
// waiting for them.
TEST(Sweep, FirstPointRunsBeforeTheSecondVirialTableAndSigintEndsItsWork) {
  e2e::TempDir dir;
  pid_t pid = startSweep(dir.path(), {"--name", "S", "--gas", "He,Ne,Ar,Kr,Xe", "--temperature",
                                      "1:1000:1000", "--density", "40", "--steps", "1"});
  bool ran = awaitStatus(dir.file("S/results.csv"), "complete");
  bool virialLater = !fs::exists(dir.file("S/second_virial.csv"));
  kill(pid, SIGINT);
  EXPECT_EQ(awaitExit(pid), 130);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(virialLater) << "the points waited for the second virial coefficients";
  EXPECT_FALSE(fs::exists(dir.file("S/second_virial.csv")));
  EXPECT_FALSE(fs::exists(dir.file("S/second_virial.csv.partial")));
  EXPECT_GE(statusCounts(pointStatuses("S", dir.file("S/results.csv")))["complete"], 1);
}

// Standard output that cannot be written (a full device, a pipe whose reader has gone) is said
// on standard error, the points still run, and the status is 1; so for the help and version.
TEST(Sweep, StandardOutputThatCannotBeWrittenEndsWithStatusOne) {
  struct Target {
    const char* what;
    std::function<void()> redirect;  // in the child, onto standard output
    const char* reason;
  } targets[] = {
      {"a full device",
       [] { dup2(open("/dev/full", O_WRONLY), 1); }, "No space left on device"},
      {"a pipe without reader",
       [] {
         int ends[2];
         if (pipe(ends) != 0) _exit(127);
         close(ends[0]);
         dup2(ends[1], 1);
       },
       "Broken pipe"},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.what);
    std::string message =
        std::string("orvantis-sweep: cannot write to standard output: ") + target.reason + "\n";
    e2e::TempDir dir;
    e2e::RunResult run = e2e::run(
        {ORVANTIS_SWEEP, "--name", "S", "-g", "Ar", "-T", "300", "-d", "40,50000", "-n", "2"}, "",
        dir.path(), target.redirect);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message);
    std::map<std::string, std::string> statuses = pointStatuses("S", dir.file("S/results.csv"));
    EXPECT_EQ(statuses["S/Ar_300K_40"], "complete");
    EXPECT_EQ(statuses["S/Ar_300K_50000"].rfind("refused: ", 0), 0u);
    for (const char* option : {"--help", "--version"}) {
      e2e::RunResult shown = e2e::run({ORVANTIS_SWEEP, option}, "", dir.path(), target.redirect);
      EXPECT_EQ(shown.status, 1) << option;
      EXPECT_EQ(shown.err, message) << option;
    }
  }
}

bool runningAsRoot() { return geteuid() == 0; }

Args mpirunArgs(int ranks) {
  Args args = {ORVANTIS_MPIEXEC, "-np", std::to_string(ranks), "--oversubscribe"};
  if (runningAsRoot()) args.push_back("--allow-run-as-root");
  args.push_back(ORVANTIS_SWEEP);
  return args;
}

// Runs mpirun with args in dir. Open MPI keeps memory to the end of the process in modules it
// has unloaded by then, which LeakSanitizer would report from the ranks of a checked build;
// every other check of the sanitizers stays on.
e2e::RunResult mpirun(const Args& args, const std::string& dir) {
  return e2e::run(args, "", dir, [] {
    const char* options = getenv("ASAN_OPTIONS");
    std::string quiet = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", quiet.c_str(), 1);
  });
}

#define SKIP_WITHOUT_MPI()                                                               \
  if (!ORVANTIS_SWEEP_MPI)                                                               \
  GTEST_SKIP() << "orvantis-sweep was built without MPI (CMake found no MPI; on Debian " \
                  "install libopenmpi-dev and openmpi-bin): its MPI form is not tested"

TEST(SweepMpi, ThreeRanksGiveTheFilesAndTableOfTheOneMachineSweep) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir dir;
  Args argv = mpirunArgs(3);
  for (const std::string& arg : gridArgs("S")) argv.push_back(arg);
  e2e::RunResult mpi = mpirun(argv, dir.path());
  ASSERT_EQ(mpi.status, 0) << mpi.out << mpi.err;
  EXPECT_EQ(e2e::entries(dir.file("S")), e2e::entries(shared().dir.file("S")));
  for (const std::string& title : kRunTitles)
    for (const char* suffix : kSuffixes)
      EXPECT_EQ(e2e::readFile(dir.file("S/" + title + suffix)), sharedFile(title + suffix))
          << title << suffix;
  EXPECT_EQ(e2e::readFile(dir.file("S/second_virial.csv")), sharedFile("second_virial.csv"));
  EXPECT_EQ(withoutWallSeconds(e2e::readFile(dir.file("S/results.csv"))),
            withoutWallSeconds(sharedFile("results.csv")));
}

// The process ids of the running orvantis-sweep ranks with the given rank number.
std::vector<pid_t> ranksNumbered(int rank) {
  std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  return processesOf(ORVANTIS_SWEEP, [&wanted](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string variable; std::getline(in, variable, '\0');)
      if (variable == wanted) return true;
    return false;
  });
}

TEST(SweepMpi, ADeadRankFailsTheJobWithAMessageAndTheNextRunResumes) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir dir;
  Args sweepArgs = {"--name", "S",         "--gas",          "Ar",      "--temperature",
                    "300",    "--density", "40,41,42,43,44", "--steps", "100"};
  Args argv = mpirunArgs(3);
  argv.insert(argv.end(), sweepArgs.begin(), sweepArgs.end());
  e2e::RunResult job;
  std::thread launcher([&] { job = mpirun(argv, dir.path()); });
  bool killed = false;
  if (awaitStatus(dir.file("S/results.csv"), "running")) {
    for (int k = 0; k < 500 && !killed; k++) {
      for (pid_t pid : ranksNumbered(1)) killed = kill(pid, SIGKILL) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  launcher.join();
  ASSERT_TRUE(killed) << "rank 1 was not found";
  EXPECT_NE(job.status, 0);
  EXPECT_NE((job.out + job.err).find("rank 1"), std::string::npos) << job.out << job.err;
  // The launcher stopped the other ranks: no point is left recorded as running, the dead
  // rank's neither.
  const std::string table = e2e::readFile(dir.file("S/results.csv"));
  EXPECT_EQ(table.find(",running,"), std::string::npos) << table;
  EXPECT_NE(table.find(",interrupted,"), std::string::npos) << table;

  Args again = mpirunArgs(3);
  again.insert(again.end(), sweepArgs.begin(), sweepArgs.end());
  e2e::RunResult resumed = mpirun(again, dir.path());
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("5 complete, 0 refused, 0 failed, 0 not run"), std::string::npos)
      << resumed.out;
}

// The rank of that number, once it runs a point: its pid and the title of its point's run.
struct BusyRank {
  pid_t pid = 0;
  std::string title;
};

BusyRank awaitBusyRank(int rank) {
  BusyRank busy;
  awaitProcess([&] {
    for (pid_t pid : ranksNumbered(rank))
      for (pid_t point : pointsOf(pid)) busy = {pid, titleOf(point)};
    return busy.title.empty() ? std::vector<pid_t>() : std::vector<pid_t>{busy.pid};
  });
  return busy;
}

// The job of args started by mpirun with three ranks in dir, on a thread of its own.
struct MpiJob {
  MpiJob(const Args& args, const std::string& dir) {
    Args argv = mpirunArgs(3);
    argv.insert(argv.end(), args.begin(), args.end());
    launcher = std::thread([this, argv, dir] { result = mpirun(argv, dir); });
  }
  // Waits for the job to end and returns what it printed and its status.
  const e2e::RunResult& end() {
    if (launcher.joinable()) launcher.join();
    return result;
  }
  ~MpiJob() { end(); }
  std::thread launcher;
  e2e::RunResult result;
};

const char* const kStoppedRank2 =
    "orvantis-sweep: rank 2 was stopped by SIGTERM; it is handed no more points\n";

// SIGTERM to one rank while it runs a point stops that point, and the rank is handed no more:
// the other ranks run the rest, and the job ends with a status other than 0.
TEST(SweepMpi, RankStoppedWhileRunningIsHandedNoMorePointsAndTheJobFails) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir dir;
  const Args args = {"--name",    "S",           "--gas",   "Ar", "--temperature", "300",
                     "--density", "40,41,42,43", "--steps", "300"};
  MpiJob job(args, dir.path());
  BusyRank rank2 = awaitBusyRank(2);
  if (rank2.pid > 0) kill(rank2.pid, SIGTERM);
  const e2e::RunResult& stopped = job.end();
  ASSERT_NE(rank2.title, "") << "rank 2 was not seen running a point";
  EXPECT_NE(stopped.status, 0);
  EXPECT_NE(stopped.err.find(kStoppedRank2), std::string::npos) << stopped.err;
  std::map<std::string, std::string> statuses = pointStatuses("S", dir.file("S/results.csv"));
  EXPECT_EQ(statuses[rank2.title], "interrupted");
  EXPECT_EQ(statusCounts(statuses)["complete"], 3) << stopped.out;

  MpiJob again(args, dir.path());
  const e2e::RunResult& resumed = again.end();
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("3 of 4 points already complete"), std::string::npos) << resumed.out;
}

// A rank stopped before it was handed a point (here while the job starts) answers the one point
// handed to it before rank 0 learnt of the stop as interrupted, without running it; the other
// ranks run the rest.
TEST(SweepMpi, RankStoppedBeforeItsFirstPointAnswersItInterrupted) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir dir;
  MpiJob job({"--name", "S", "--gas", "Ar", "--temperature", "300", "--density", "40,41,42,43",
              "--steps", "10"},
             dir.path());
  pid_t rank2 = awaitProcess([] {
    std::vector<pid_t> ready;
    for (pid_t pid : ranksNumbered(2))
      if (statusMaskHolds(pid, "SigCgt:", SIGTERM)) ready.push_back(pid);
    return ready;
  });
  if (rank2 > 0) kill(rank2, SIGTERM);
  bool delivered = awaitProcess([rank2] {
    return statusMaskHolds(rank2, "ShdPnd:", SIGTERM) ? std::vector<pid_t>() : std::vector{rank2};
  }) > 0;
  bool beforeAnyPoint = !fs::exists(dir.file("S/results.csv"));  // written before points go out
  const e2e::RunResult& stopped = job.end();
  ASSERT_GT(rank2, 0) << "rank 2 was not seen";
  ASSERT_TRUE(delivered && beforeAnyPoint) << "rank 2 was not stopped before the points went out";
  EXPECT_NE(stopped.status, 0);
  EXPECT_NE(stopped.err.find(kStoppedRank2), std::string::npos) << stopped.err;
  std::map<std::string, int> counts =
      statusCounts(pointStatuses("S", dir.file("S/results.csv")));
  EXPECT_EQ(counts["interrupted"], 1) << stopped.out;
  EXPECT_EQ(counts["complete"], 3) << stopped.out;
}

// SIGTERM to rank 0 alone stops every rank's running point, not only its own; the points that
// were complete before keep their files, and every rank that was stopped ends with 143.
TEST(SweepMpi, RankZeroStoppedStopsThePointsOfEveryRank) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir dir;
  auto sweepOf = [](const std::string& densities) {
    return Args{"--name",    "S",       "--gas",   "Ar", "--temperature", "300",
                "--density", densities, "--steps", "300"};
  };
  const Args args = sweepOf("40,41,42,43,44");
  e2e::RunResult made = sweep(dir.path(), sweepOf("40"));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::map<std::string, std::string> before = filesIn(dir.file("S"));

  MpiJob job(args, dir.path());
  std::vector<BusyRank> busy;
  for (int rank = 0; rank < 3; rank++) busy.push_back(awaitBusyRank(rank));
  if (busy[0].pid > 0) kill(busy[0].pid, SIGTERM);
  const e2e::RunResult& stopped = job.end();
  for (const BusyRank& rank : busy) ASSERT_NE(rank.title, "") << "a rank ran no point";
  EXPECT_EQ(stopped.status, 143) << stopped.out << stopped.err;
  std::map<std::string, std::string> statuses = pointStatuses("S", dir.file("S/results.csv"));
  for (const BusyRank& rank : busy) EXPECT_EQ(statuses[rank.title], "interrupted") << rank.title;
  EXPECT_EQ(statuses["S/Ar_300K_40"], "complete");
  EXPECT_EQ(statusCounts(statuses)["pending"], 1);
  for (const char* suffix : kSuffixes) {
    std::string name = std::string("Ar_300K_40") + suffix;
    EXPECT_EQ(e2e::readFile(dir.file("S/" + name)), before[name]) << name;
  }
}

// The table byte for byte as its 11 columns give it: the header, then for each run its point,
// step count and the five numbers of its averages file, "complete" and its wall seconds with
// three decimals, and the refused point with the program's message.
TEST(Sweep, TableWithoutSummarySettingsIsItsElevenColumnsByteForByte) {
  std::string expected = std::string(kHeader) + "\n";
  for (const std::string& title : kRunTitles) {
    std::vector<std::string> averages = e2e::lines(sharedFile(title + "_average.txt"));
    ASSERT_EQ(averages.size(), 3u);
    std::istringstream words(averages[2]);
    std::vector<std::string> numbers(std::istream_iterator<std::string>(words), {});
    ASSERT_EQ(numbers.size(), 7u);
    expected += "Ar,300," + title.substr(title.rfind('_') + 1) + ",10";
    for (int k = 1; k <= 5; k++) expected += "," + numbers[k];
    expected += ",complete,SECONDS\n";
  }
  std::vector<std::string> rows = e2e::lines(sharedFile("results.csv"));
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> refused = csvFields(rows[4]);
  ASSERT_EQ(refused.size(), 11u);
  ASSERT_EQ(refused[9].rfind("refused: YOUR DENSITY IS VERY HIGH!", 0), 0u);
  expected += "Ar,300,50000,10,,,,,," + refused[9] + ",SECONDS\n";
  EXPECT_EQ(withoutWallSeconds(sharedFile("results.csv")), withoutWallSeconds(expected));
  EXPECT_EQ(rows[0], kHeader);
  for (std::size_t k = 1; k < rows.size(); k++) {
    std::string seconds = rows[k].substr(rows[k].rfind(',') + 1);
    EXPECT_EQ(seconds.find_first_not_of("0123456789."), std::string::npos) << rows[k];
    EXPECT_EQ(seconds.size() - seconds.find('.'), 4u) << "three decimals: " << rows[k];
  }
  EXPECT_EQ(e2e::lines(sharedFile("second_virial.csv"))[0], "gas,T,B2");
  EXPECT_NE(sharedFile("sweep_settings").find("\nsteps = 10\n"), std::string::npos)
      << sharedFile("sweep_settings");
}

// The name and the bytes of every file in dir; a point's wall seconds, which differ from run to
// run, only as one number or not.
std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir)) {
    const std::string bytes = e2e::readFile(dir + "/" + name);
    const bool seconds = e2e::endsWith(name, kWallSeconds) && e2e::numbers(bytes).size() == 1;
    files[name] = seconds ? "(seconds)" : bytes;
  }
  return files;
}

TEST(Sweep, RerunWithOtherStepsIsRefusedAndEveryFileStays) {
  e2e::TempDir dir;
  Args grid = {"--name", "L", "--gas", "Ar", "--temperature", "300", "--density", "40,20000"};
  auto withSteps = [&grid](const std::string& steps, const Args& extra = {}) {
    Args args = grid;
    args.insert(args.end(), {"--steps", steps});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  e2e::RunResult first = sweep(dir.path(), withSteps("500"));
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  std::map<std::string, std::string> before = filesOf(dir.file("L"));
  for (const char* title : {"Ar_300K_40", "Ar_300K_20000"})
    ASSERT_EQ(e2e::lines(before[title + std::string("_output.txt")]).size(), 502u) << title;

  e2e::RunResult refused = sweep(dir.path(), withSteps("5"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("orvantis-sweep: the sweep L was run with --steps 500, not "
                              "--steps 5 (L/sweep_settings): to resume the sweep give those, or "
                              "add --restart to run it with the new ones",
                              0),
            0u)
      << refused.err;
  EXPECT_TRUE(e2e::endsWith(refused.err, kShortUsage)) << refused.err;
  EXPECT_EQ(filesOf(dir.file("L")), before) << "nothing is changed";

  e2e::RunResult same = sweep(dir.path(), withSteps("500", {"--density", "20000,40"}));
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("2 of 2 points already complete in L; running the other 0"),
            std::string::npos)
      << same.out;

  e2e::RunResult restarted = sweep(dir.path(), withSteps("5", {"--restart"}));
  EXPECT_EQ(restarted.status, 0) << restarted.out << restarted.err;
  EXPECT_EQ(restarted.out.rfind("orvantis-sweep: L/sweep_settings now holds this run's settings "
                                "(--restart)\n",
                                0),
            0u)
      << restarted.out;
  for (const char* title : {"Ar_300K_40", "Ar_300K_20000"})
    EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("L/" + std::string(title) + "_output.txt"))).size(),
              7u)
        << title;
  e2e::RunResult resumed = sweep(dir.path(), withSteps("5"));
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("2 of 2 points already complete"), std::string::npos) << resumed.out;
}

// A sweep directory without sweep_settings keeps working when its complete points agree with
// the run's settings, and says that it now remembers them.
TEST(Sweep, SweepWithoutSettingsIsTakenOnWhenItsPointsAgree) {
  e2e::TempDir dir;
  fs::copy(shared().dir.file("S"), dir.file("S"));
  fs::remove(dir.file("S/sweep_settings"));
  e2e::RunResult other = sweep(dir.path(), gridArgs("S", {"--steps", "11"}));
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err.rfind("orvantis-sweep: the sweep S has no sweep_settings, and the complete "
                            "points of S/results.csv were run with --steps 10, not --steps 11",
                            0),
            0u)
      << other.err;
  EXPECT_FALSE(fs::exists(dir.file("S/sweep_settings")));
  e2e::RunResult same = sweep(dir.path(), gridArgs("S"));
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out.rfind("orvantis-sweep: the 3 complete points of S/results.csv were run with "
                           "this run's settings, which S/sweep_settings now keeps\n",
                           0),
            0u)
      << same.out;
  EXPECT_EQ(e2e::readFile(dir.file("S/sweep_settings")), sharedFile("sweep_settings"));
  EXPECT_EQ(withoutWallSeconds(e2e::readFile(dir.file("S/results.csv"))),
            withoutWallSeconds(sharedFile("results.csv")));
}

TEST(Sweep, WrongSettingsAreRefusedWithStatusTwoAndNothingWritten) {
  const Args grid = {"--name", "S", "-g", "Ar", "-T", "300", "-d", "40"};
  const UsageCase cases[] = {
      {{"--seed", "0"}, "the seed '0' is not a whole number from 1 to 2147483647"},
      {{"--seed", "1.5"}, "the seed '1.5' is not a whole number"},
      {{"--replicas", "0"}, "the replica count '0' is not a whole number from 1 to 100000"},
      {{"--equilibrate", "-1"},
       "the equilibration step count '-1' is neither auto nor a whole number"},
      {{"--equilibrate", "10", "--coupling-time", "0"},
       "the coupling time '0' is not a number greater than 0"},
      {{"--until-error", "1%"}, "the relative error '1%' is not a number between 0 and 1"},
      // What orvantis-md refuses, the sweep refuses before it writes anything.
      {{"--equilibrate", "0"},
       "the equilibration step count '0' is neither auto nor a whole number"},
      {{"--until-error", "1"}, "the relative error '1' is not a number between 0 and 1"},
      {{"--until-error", "5"}, "the relative error '5' is not a number between 0 and 1"},
      {{"--steps", "2147483647"}, "the step count '2147483647' is not a whole number"},
      {{"--seed", "2", "--replicas", "2"}, "--seed and --replicas given together"},
      {{"--coupling-time", "0.5"}, "a coupling time without an equilibration"},
      {{"--restart", "x"}, "The following argument was not expected: x"},
      {{"--boundary", "bulk"}, "the boundary 'bulk' is neither walls nor periodic"},
      {{"--boundary", "Walls"}, "the boundary 'Walls' is neither walls nor periodic"},
      {{"--boundary"}, "--boundary: 1 required BOX missing"},
  };
  for (const UsageCase& c : cases) {
    e2e::TempDir dir;
    Args args = grid;
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::RunResult refused = sweep(dir.path(), args);
    EXPECT_EQ(refused.status, 2) << c.message;
    EXPECT_EQ(refused.out, "") << c.message;
    EXPECT_EQ(refused.err.rfind(std::string("orvantis-sweep: ") + c.message, 0), 0u)
        << refused.err;
    EXPECT_TRUE(e2e::endsWith(refused.err, kShortUsage)) << refused.err;
    EXPECT_TRUE(e2e::entries(dir.path()).empty()) << c.message;
  }
}

// A copy of orvantis-sweep beside a stand-in orvantis-md that writes its arguments, one a line,
// to TITLE.args and fails: what every point is asked to run, whatever orvantis-md can do.
TEST(Sweep, EveryPointIsRunWithTheSettingsGiven) {
  e2e::TempDir bin, dir;
  fs::copy_file(ORVANTIS_SWEEP, bin.file("orvantis-sweep"));
  e2e::writeFile(bin.file("orvantis-md"),
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$2.args\"\n"
                 "echo 'stand-in: no run' >&2\nexit 1\n");
  fs::permissions(bin.file("orvantis-md"), fs::perms::owner_all);
  e2e::writeFile(dir.file("grid.txt"), "equilibrate = 400\ncoupling_time = 0.25\nseed = 9\n");
  e2e::RunResult run = e2e::run(
      {bin.file("orvantis-sweep"), "--name", "S", "--grid", "grid.txt", "-g", "Ar", "-T", "300",
       "-d", "40", "--steps", "30", "--replicas", "2", "--until-error", "0.05", "--jobs", "1"},
      "", dir.path());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  for (const char* seed : {"1", "2"}) {
    std::string title = std::string("S/Ar_300K_40_s") + seed;
    std::vector<std::string> args = e2e::lines(e2e::readFile(dir.file(title + ".args")));
    ASSERT_EQ(args.size(), 21u) << seed;
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 2),
              (std::vector<std::string>{"--title", title, "--gas", "Ar", "--temperature", "300",
                                        "--density", "40", "--steps", "30", "--equilibrate",
                                        "400", "--coupling-time", "0.25", "--seed", seed,
                                        "--until-error", "0.05", "--json"}))
        << seed;
    EXPECT_EQ(args[19], "--threads");
    EXPECT_GE(std::stoi(args[20]), 1);
  }
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], kHeader + std::string(",seed,equilibration steps,T stderr,P stderr,Z stderr,"
                                           "independent samples,first wall hit step,Z virial B2,"
                                           "Z virial B3,warnings"));
  for (int k : {1, 2}) {
    std::vector<std::string> row = csvFields(rows[k]);
    ASSERT_EQ(row.size(), 21u);
    EXPECT_EQ(row[9], "failed: stand-in: no run");
    EXPECT_EQ(row[11], std::to_string(k)) << "the seed";
    EXPECT_EQ(row[12], "400") << "the equilibration steps";
  }
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("S/second_virial.csv")))[0], "gas,T,B2,B3");
}

// True when the orvantis-md beside the sweep runs equilibrated points with summaries.
bool mdEquilibrates() {
  e2e::TempDir dir;
  return e2e::run({ORVANTIS_MD, "--help"}, "", dir.path()).out.find("--equilibrate") !=
         std::string::npos;
}

#define SKIP_WITHOUT_EQUILIBRATION()                                                    \
  if (!mdEquilibrates())                                                                \
  GTEST_SKIP() << "this orvantis-md has no --equilibrate (its --help does not list it): " \
                  "sweeps of equilibrated points are not tested"

nlohmann::json summaryOf(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);  // throws on anything that is not JSON
}

// A statistic of a summary as the table writes it: printf's format, "" for null.
std::string tableNumber(const nlohmann::json& value, const char* format) {
  if (value.is_null()) return "";
  char text[64];
  snprintf(text, sizeof text, format, value.get<double>());
  return text;
}

const std::vector<std::string> kReplicaTitles = {"Ar_300K_40_s1", "Ar_300K_40_s2",
                                                 "Ar_300K_20000_s1", "Ar_300K_20000_s2"};
const Args kReplicaGrid = {"--name",    "R",        "--gas",   "Ar", "--temperature",
                           "300",       "--density", "40,20000", "--steps", "20",
                           "--equilibrate", "30",   "--replicas", "2"};

// The table of the replicas combined, against the rows of the results table of two replicas of
// each point, one after the other: their mean, the spread error of two, |x1 - x2| / 2, and the
// run error, sqrt(e1^2 + e2^2) / 2; and the last line of the console, the points that warned.
void expectReplicasCombined(const std::string& console, const std::vector<std::string>& rows,
                            const std::string& replicas) {
  std::vector<std::string> combined = e2e::lines(replicas);
  ASSERT_EQ(combined.size(), 1 + (rows.size() - 1) / 2);
  EXPECT_EQ(combined[0], "gas,T,density,replicas,average T,T spread error,T run error,average P,"
                         "P spread error,P run error,Z,Z spread error,Z run error,"
                         "warned replicas");
  int warned = 0;
  for (std::size_t k = 1; k < combined.size(); k++) {
    SCOPED_TRACE(combined[k]);
    std::vector<std::string> point = csvFields(combined[k]);
    std::vector<std::string> a = csvFields(rows[2 * k - 1]), b = csvFields(rows[2 * k]);
    ASSERT_EQ(point.size(), 14u);
    EXPECT_EQ((std::vector<std::string>{point[0], point[1], point[2], point[3]}),
              (std::vector<std::string>{a[0], a[1], a[2], "2"}));
    // Columns of the means and their errors in the results table: T, P and Z.
    const int means[] = {4, 5, 7}, errors[] = {13, 14, 15};
    for (int q = 0; q < 3; q++) {
      const double x1 = std::stod(a[means[q]]), x2 = std::stod(b[means[q]]);
      const double tolerance = 1e-5 * std::max(1.0, std::fabs(x1));
      EXPECT_NEAR(std::stod(point[4 + 3 * q]), (x1 + x2) / 2, tolerance);
      EXPECT_NEAR(std::stod(point[5 + 3 * q]), std::fabs(x1 - x2) / 2, tolerance);
      if (a[errors[q]].empty() || b[errors[q]].empty()) {
        EXPECT_EQ(point[6 + 3 * q], "");
        continue;
      }
      const double e1 = std::stod(a[errors[q]]), e2 = std::stod(b[errors[q]]);
      EXPECT_NEAR(std::stod(point[6 + 3 * q]), std::sqrt(e1 * e1 + e2 * e2) / 2, tolerance);
    }
    const int pointWarned = (a[20] != "0") + (b[20] != "0");
    EXPECT_EQ(point[13], std::to_string(pointWarned));
    warned += pointWarned;
  }
  const std::string last = e2e::lines(console).back();
  EXPECT_EQ(last, warned == 0 ? "orvantis-sweep: no complete point warned"
                              : "orvantis-sweep: " + std::to_string(warned) + " of the " +
                                    std::to_string(rows.size() - 1) +
                                    " complete points warned; their warnings are in their "
                                    "summaries, counted in the column warnings of R/results.csv");
}

TEST(Sweep, ReplicasOfEquilibratedPointsRunEndToEnd) {
  SKIP_WITHOUT_EQUILIBRATION();
  e2e::TempDir dir;
  Args args = kReplicaGrid;
  args.insert(args.end(), {"--jobs", "2"});
  e2e::RunResult made = sweep(dir.path(), args);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("4 complete, 0 refused, 0 failed, 0 not run"), std::string::npos)
      << made.out;
  std::set<std::string> expected = {"results.csv", "replicas.csv", "second_virial.csv",
                                     "sweep.lock", "sweep_settings"};
  for (const std::string& title : kReplicaTitles)
    for (const char* suffix : {"_traj.xyz", "_output.txt", "_average.txt", "_summary.json",
                               "_equilibration.txt", kWallSeconds})
      expected.insert(title + suffix);
  EXPECT_EQ(e2e::entries(dir.file("R")), expected);

  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("R/results.csv")));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], kHeader + std::string(",seed,equilibration steps,T stderr,P stderr,Z stderr,"
                                           "independent samples,first wall hit step,Z virial B2,"
                                           "Z virial B3,warnings"));
  for (std::size_t k = 0; k < kReplicaTitles.size(); k++) {
    const std::string& title = kReplicaTitles[k];
    SCOPED_TRACE(title);
    std::vector<std::string> row = csvFields(rows[k + 1]);
    ASSERT_EQ(row.size(), 21u);
    nlohmann::json summary = summaryOf(dir.file("R/" + title + "_summary.json"));
    EXPECT_EQ(row[0] + "_" + row[1] + "K_" + row[2] + "_s" + row[11], title);
    EXPECT_EQ(row[3], "20");
    EXPECT_EQ(row[9], "complete");
    EXPECT_EQ(row[11], std::to_string(summary["seed"].get<int>()));
    EXPECT_EQ(row[12], "30");
    EXPECT_EQ(summary["equilibration_steps"], 30);
    EXPECT_EQ(summary["measured_steps"], 20);
    EXPECT_EQ(row[13], tableNumber(summary["temperature_K"]["stderr"], "%.5f"));
    EXPECT_EQ(row[14], tableNumber(summary["pressure_Pa"]["stderr"], "%.5f"));
    EXPECT_EQ(row[15], tableNumber(summary["Z"]["stderr"], "%.5f"));
    EXPECT_EQ(row[16], tableNumber(summary["Z"]["independent_samples"], "%.1f"));
    const nlohmann::json& hit = summary["first_wall_hit_step"];
    EXPECT_EQ(row[17], hit.is_null() ? "" : std::to_string(hit.get<long long>()));
    bool dilute = row[2] == "40";
    EXPECT_EQ(row[18].empty(), !dilute) << "the B2 line holds at 40 mol/m^3, not at 20000";
    EXPECT_EQ(row[19].empty(), !dilute);
    if (dilute) {
      EXPECT_NEAR(std::stod(row[18]), 1, 0.01);
      EXPECT_NEAR(std::stod(row[19]), std::stod(row[18]), 1e-4);
    }
    EXPECT_EQ(row[20], std::to_string(summary["warnings"].size()));
  }
  expectReplicasCombined(made.out, rows, e2e::readFile(dir.file("R/replicas.csv")));
  EXPECT_NE(e2e::readFile(dir.file("R/Ar_300K_40_s1_output.txt")),
            e2e::readFile(dir.file("R/Ar_300K_40_s2_output.txt")))
      << "two seeds, two replicas";
  std::vector<std::string> virial = e2e::lines(e2e::readFile(dir.file("R/second_virial.csv")));
  ASSERT_EQ(virial.size(), 2u);
  EXPECT_EQ(virial[0], "gas,T,B2,B3");
  EXPECT_EQ(csvFields(virial[1]).size(), 4u);

  // A replica's files are those of the same run typed by hand.
  e2e::TempDir solo;
  fs::create_directory(solo.file("R"));
  e2e::RunResult run = e2e::run({ORVANTIS_MD, "--title", "R/Ar_300K_40_s2", "--gas", "Ar",
                                 "--temperature", "300", "--density", "40", "--steps", "20",
                                 "--equilibrate", "30", "--seed", "2", "--json"},
                                "", solo.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& name : e2e::entries(solo.file("R")))
    EXPECT_EQ(e2e::readFile(dir.file("R/" + name)), e2e::readFile(solo.file("R/" + name)))
        << name;

  // The same command again finds every replica complete and leaves the table as it was.
  std::string table = e2e::readFile(dir.file("R/results.csv"));
  e2e::RunResult again = sweep(dir.path(), kReplicaGrid);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("4 of 4 points already complete in R; running the other 0"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(e2e::readFile(dir.file("R/results.csv")), table);
}

TEST(Sweep, PointsMeasuredToAnErrorMayStopEarlyAndResume) {
  SKIP_WITHOUT_EQUILIBRATION();
  e2e::TempDir dir;
  const Args args = {"--name", "U", "--gas", "Ar", "--temperature", "300", "--density", "20000",
                     "--steps", "400", "--equilibrate", "20", "--until-error", "0.5"};
  e2e::RunResult made = sweep(dir.path(), args);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("U/results.csv")));
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> row = csvFields(rows[1]);
  ASSERT_EQ(row.size(), 21u);
  nlohmann::json summary = summaryOf(dir.file("U/Ar_300K_20000_summary.json"));
  EXPECT_EQ(summary["until_relative_error"], 0.5);
  long long measured = summary["measured_steps"].get<long long>();
  EXPECT_LE(measured, 400);
  EXPECT_EQ(row[3], std::to_string(measured)) << "the steps it took";
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("U/Ar_300K_20000_output.txt"))).size(),
            static_cast<std::size_t>(measured) + 2);
  e2e::RunResult again = sweep(dir.path(), args);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("1 of 1 points already complete"), std::string::npos) << again.out;
}

// A point stopped by SIGINT keeps its checkpoint, and the next run of the sweep continues it
// from there to the files (and summary) of a run never stopped; a point that had not started
// runs afresh. The step log first reaches its file half a second into the run, so each point is
// long enough to be still running then on a fast machine.
struct InterruptedPoint {
  const char* name;
  Args grid;                // of the sweep S, run one point at a time
  std::string title;        // of the point stopped
  Args solo;                // the options of orvantis-md for that point, beside its title
  int steps;                // its measured steps, as --steps gives them
  std::vector<std::string> lines;     // that the resumed sweep prints
  std::vector<const char*> suffixes;  // of the files compared with the solo run's
  bool equilibrates;
};

void PrintTo(const InterruptedPoint& c, std::ostream* os) { *os << c.name; }

class InterruptedPointResumed : public testing::TestWithParam<InterruptedPoint> {};

TEST_P(InterruptedPointResumed, ContinuesFromItsCheckpointToTheFilesOfARunNeverStopped) {
  const InterruptedPoint& c = GetParam();
  if (c.equilibrates) SKIP_WITHOUT_EQUILIBRATION();
  e2e::TempDir dir;
  Args args = {"--name", "S"};
  args.insert(args.end(), c.grid.begin(), c.grid.end());
  args.insert(args.end(), {"--jobs", "1"});
  pid_t pid = startSweep(dir.path(), args);
  ASSERT_TRUE(awaitLines(dir.file(c.title + kStepLogSuffix), 3));
  kill(pid, SIGINT);
  EXPECT_EQ(awaitExit(pid), 130);
  ASSERT_TRUE(fs::exists(dir.file(c.title + kCheckpointSuffix)));
  EXPECT_LT(e2e::lines(e2e::readFile(dir.file(c.title + kStepLogSuffix))).size(),
            std::size_t(c.steps) + 2);
  EXPECT_FALSE(fs::exists(dir.file(c.title + kSummarySuffix)));

  e2e::RunResult resumed = sweep(dir.path(), args);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.err, "");
  for (const std::string& line : c.lines)
    EXPECT_NE(resumed.out.find(line), std::string::npos) << line << " not in " << resumed.out;
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("S/results.csv")));
  ASSERT_EQ(rows.size(), c.lines.size() + 1);
  for (std::size_t k = 1; k < rows.size(); k++)
    EXPECT_EQ(csvFields(rows[k]).at(9), "complete") << rows[k];
  EXPECT_FALSE(fs::exists(dir.file(c.title + kCheckpointSuffix)));
  fs::create_directories(dir.file("solo/S"));
  Args solo = {ORVANTIS_MD, "--title", c.title, "--steps", std::to_string(c.steps)};
  solo.insert(solo.end(), c.solo.begin(), c.solo.end());
  e2e::RunResult never = e2e::run(solo, "", dir.file("solo"));
  ASSERT_EQ(never.status, 0) << never.err;
  for (const char* suffix : c.suffixes)
    EXPECT_EQ(e2e::readFile(dir.file(c.title + suffix)),
              e2e::readFile(dir.file("solo/" + c.title + suffix)))
        << suffix;
}

INSTANTIATE_TEST_SUITE_P(
    Points, InterruptedPointResumed,
    testing::Values(
        InterruptedPoint{"Plain",
                         {"--gas", "Ar", "--temperature", "300", "--density", "30000,35000",
                          "--steps", "2000"},
                         "S/Ar_300K_30000",
                         {"--gas", "Ar", "--temperature", "300", "--density", "30000"},
                         2000,
                         {"[1/2] S/Ar_300K_30000: complete (continued) (",
                          "[2/2] S/Ar_300K_35000: complete ("},
                         {kTrajectorySuffix, kStepLogSuffix, kAveragesSuffix},
                         false},
        // Equilibrated, seeded and measured with an error target, stopped in its measured run.
        InterruptedPoint{"EquilibratedAndMeasured",
                         {"--gas", "Ar", "--temperature", "120", "--density", "35000",
                          "--equilibrate", "100", "--seed", "3", "--until-error", "0.5",
                          "--steps", "600"},
                         "S/Ar_120K_35000_s3",
                         {"--gas", "Ar", "--temperature", "120", "--density", "35000",
                          "--equilibrate", "100", "--seed", "3", "--until-error", "0.5"},
                         600,
                         {"[1/1] S/Ar_120K_35000_s3: complete (continued)"},
                         {kTrajectorySuffix, kStepLogSuffix, kAveragesSuffix,
                          kEquilibrationSuffix, kSummarySuffix},
                         true}),
    [](const testing::TestParamInfo<InterruptedPoint>& info) {
      return std::string(info.param.name);
    });

// The console of a sweep without the times of its points and the counts "[k/n] " of its lines,
// which are sorted: points that run at once end in either order.
std::multiset<std::string> consoleLines(const std::string& out) {
  std::multiset<std::string> lines;
  for (std::string line : e2e::lines(out)) {
    std::size_t time = line.rfind(" (");
    if (e2e::endsWith(line, " s)") && time != std::string::npos) line.erase(time);
    if (line.rfind('[', 0) == 0) line.erase(0, line.find("] ") + 2);
    lines.insert(line);
  }
  return lines;
}

// Asking for the walled box is asking for nothing: the same files, byte for byte, the same
// table but for the wall seconds, and the same console.
TEST(Sweep, WalledBoxAskedIsTheSweepWithoutTheOption) {
  e2e::TempDir dir;
  e2e::RunResult walls = sweep(dir.path(), gridArgs("S", {"--jobs", "2", "--boundary", "walls"}));
  EXPECT_EQ(walls.status, 0) << walls.out << walls.err;
  EXPECT_EQ(walls.err, "");
  EXPECT_EQ(consoleLines(walls.out), consoleLines(shared().result.out));
  std::map<std::string, std::string> files = filesOf(dir.file("S"));
  std::map<std::string, std::string> plain = filesOf(shared().dir.file("S"));
  for (auto* table : {&files, &plain})
    (*table)["results.csv"] = withoutWallSeconds((*table)["results.csv"]);
  EXPECT_EQ(files, plain);
}

// Two tiny dilute points, quick in either box.
const Args kPeriodicGrid = {"--gas", "Ar", "--temperature", "300", "--density", "40,100",
                            "--steps", "5"};
const std::vector<std::string> kPeriodicTitles = {"Ar_300K_40", "Ar_300K_100"};

Args periodicArgs(const std::string& name, const Args& extra) {
  Args args = {"--name", name};
  args.insert(args.end(), kPeriodicGrid.begin(), kPeriodicGrid.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The first line of a file.
std::string firstLine(const std::string& path) { return e2e::lines(e2e::readFile(path)).at(0); }

// The fixed line of the files that orvantis-md --facts gives by this name.
std::string factLine(const std::string& name) {
  e2e::RunResult facts = e2e::run({ORVANTIS_MD, "--facts"}, "", ".");
  for (const std::string& line : e2e::lines(facts.out))
    if (line.rfind("line\t" + name + "\t", 0) == 0) return line.substr(name.size() + 6);
  ADD_FAILURE() << "no fact line " << name << " in " << facts.out;
  return "";
}

// Every point of a periodic sweep runs in the periodic box (its step log and averages file have
// the periodic box's headers), the settings remember the box, the table says it in its last
// column, and the sweep resumes. A rerun with the walled box is refused and changes nothing;
// with --restart it runs every point again, since files of the periodic box are no complete
// points of the walled one.
TEST(Sweep, PeriodicSweepRunsEveryPointInThePeriodicBoxAndRemembersIt) {
  e2e::TempDir dir;
  ASSERT_EQ(sweep(dir.path(), periodicArgs("W", {})).status, 0);
  std::string wallsHeader = firstLine(dir.file("W/Ar_300K_40_output.txt"));
  ASSERT_EQ(wallsHeader, factLine("step_log_header"));
  std::string periodicHeader = factLine("periodic_step_log_header");
  ASSERT_NE(periodicHeader, wallsHeader);
  e2e::RunResult made = sweep(dir.path(), periodicArgs("B", {"--boundary", "periodic"}));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("2 complete, 0 refused, 0 failed, 0 not run"), std::string::npos)
      << made.out;
  for (const std::string& title : kPeriodicTitles) {
    SCOPED_TRACE(title);
    EXPECT_EQ(firstLine(dir.file("B/" + title + "_output.txt")), periodicHeader);
    EXPECT_EQ(firstLine(dir.file("B/" + title + "_average.txt")),
              factLine("periodic_averages_header"));
  }
  EXPECT_TRUE(e2e::endsWith(e2e::readFile(dir.file("B/sweep_settings")),
                            "\nsteps = 5\nboundary = periodic\n"));
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("B/results.csv")));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::string(kHeader) + ",boundary");
  for (std::size_t k = 1; k < rows.size(); k++) {
    std::vector<std::string> row = csvFields(rows[k]);
    ASSERT_EQ(row.size(), 12u) << rows[k];
    EXPECT_EQ(row[9], "complete");
    EXPECT_EQ(row[11], "periodic");
    EXPECT_GT(std::stod(row[5]), 0) << "the virial pressure of a gas: no wall to wait for";
  }

  e2e::RunResult resumed = sweep(dir.path(), periodicArgs("B", {"--boundary", "periodic"}));
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("2 of 2 points already complete in B; running the other 0"),
            std::string::npos)
      << resumed.out;

  std::map<std::string, std::string> before = filesOf(dir.file("B"));
  for (const Args& walls : {Args{}, Args{"--boundary", "walls"}}) {
    e2e::RunResult refused = sweep(dir.path(), periodicArgs("B", walls));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("orvantis-sweep: the sweep B was run with --boundary periodic, "
                                "not --boundary walls (B/sweep_settings)",
                                0),
              0u)
        << refused.err;
    EXPECT_EQ(filesOf(dir.file("B")), before) << "nothing is changed";
  }

  e2e::RunResult restarted = sweep(dir.path(), periodicArgs("B", {"--restart"}));
  EXPECT_EQ(restarted.status, 0) << restarted.out << restarted.err;
  EXPECT_EQ(restarted.out.find("already complete"), std::string::npos) << restarted.out;
  EXPECT_NE(restarted.out.find("2 complete, 0 refused, 0 failed, 0 not run"), std::string::npos)
      << restarted.out;
  for (const std::string& title : kPeriodicTitles)
    EXPECT_EQ(firstLine(dir.file("B/" + title + "_output.txt")), wallsHeader) << title;
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("B/results.csv")))[0], kHeader);
}

// The ranks of the MPI form run their points in the periodic box too: the files and table of
// the one-machine periodic sweep.
TEST(SweepMpi, TwoRanksRunThePeriodicSweepOfTheOneMachine) {
  SKIP_WITHOUT_MPI();
  e2e::TempDir one, dir;
  ASSERT_EQ(sweep(one.path(), periodicArgs("B", {"--boundary", "periodic"})).status, 0);
  Args argv = mpirunArgs(2);
  for (const std::string& arg : periodicArgs("B", {"--boundary", "periodic"})) argv.push_back(arg);
  e2e::RunResult mpi = mpirun(argv, dir.path());
  ASSERT_EQ(mpi.status, 0) << mpi.out << mpi.err;
  std::map<std::string, std::string> ranks = filesOf(dir.file("B")), alone = filesOf(one.file("B"));
  for (auto* files : {&ranks, &alone}) {
    // The wall seconds, which differ from run to run, are the eleventh of twelve columns.
    std::string table;
    for (const std::string& line : e2e::lines((*files)["results.csv"])) {
      std::vector<std::string> row = csvFields(line);
      ASSERT_EQ(row.size(), 12u) << line;
      row.erase(row.begin() + 10);
      for (const std::string& field : row) table += field + "|";
      table += "\n";
    }
    (*files)["results.csv"] = table;
  }
  EXPECT_EQ(ranks, alone);
}

}  // namespace
