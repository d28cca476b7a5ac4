// End-to-end tests of orvantis-sweep: a small argon sweep with one refused point against solo
// runs of orvantis-md, its results table, resuming after lost files and after a failed point,
// SIGINT, a point stopped from outside, the sweep's lock, standard output that cannot be
// written, the MPI form against the one-machine form and its ranks stopped by signals, the
// picture of the sweep and what its script hands gnuplot, and the installed program with its
// manual page; the settings a sweep remembers, the options passed to every point, and replicas
// of equilibrated points with their summaries in the table.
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
#include "gnuplot_stand_in.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Three argon points that run and one (50000 mol/m^3) that orvantis-md refuses as too dense.
const Args kGrid = {"--gas",   "Ar", "--temperature", "300", "--density", "40,20000,35000,50000",
                    "--steps", "10"};
const std::vector<std::string> kRunTitles = {"Ar_300K_40", "Ar_300K_20000", "Ar_300K_35000"};
const char* const kRefusedTitle = "Ar_300K_50000";
const char* const kSuffixes[] = {"_traj.xyz", "_output.txt", "_average.txt"};
const char* const kHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds";

e2e::RunResult sweep(const std::string& dir, const Args& args) {
  Args argv = {ORVANTIS_SWEEP};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::run(argv, "", dir);
}

Args gridArgs(const std::string& name, const Args& extra = {}) {
  Args args = {"--name", name};
  args.insert(args.end(), kGrid.begin(), kGrid.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The fields of a CSV line whose fields hold no line break.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); k++) {
    char c = line[k];
    if (c == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"') {
      fields.back() += '"';
      k++;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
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
  for (const std::string& title : kRunTitles)
    for (const char* suffix : kSuffixes) expected.insert(title + suffix);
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

// A point stopped by SIGINT keeps its checkpoint, and the next run of the sweep continues it
// from there to the files of a run never stopped; the point that had not started runs afresh.
// The step log first reaches its file half a second into the run, so the point is long enough
// to be still running then on a fast machine.
TEST(Sweep, ResumeContinuesAnInterruptedPointFromItsCheckpoint) {
  e2e::TempDir dir;
  const Args args = {"--name", "S", "--gas", "Ar", "--temperature", "300", "--density",
                     "30000,35000", "--steps", "2000", "--jobs", "1"};
  pid_t pid = startSweep(dir.path(), args);
  ASSERT_TRUE(awaitLines(dir.file("S/Ar_300K_30000_output.txt"), 3));
  kill(pid, SIGINT);
  EXPECT_EQ(awaitExit(pid), 130);
  ASSERT_TRUE(fs::exists(dir.file("S/Ar_300K_30000_checkpoint")));
  EXPECT_LT(e2e::lines(e2e::readFile(dir.file("S/Ar_300K_30000_output.txt"))).size(), 2002u);

  e2e::RunResult resumed = sweep(dir.path(), args);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_NE(resumed.out.find("[1/2] S/Ar_300K_30000: complete (continued) ("), std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find("[2/2] S/Ar_300K_35000: complete ("), std::string::npos)
      << resumed.out;
  EXPECT_EQ(statusCounts(pointStatuses("S", dir.file("S/results.csv"))),
            (std::map<std::string, int>{{"complete", 2}}));
  EXPECT_FALSE(fs::exists(dir.file("S/Ar_300K_30000_checkpoint")));
  fs::create_directories(dir.file("solo/S"));
  e2e::RunResult solo = e2e::run({ORVANTIS_MD, "--title", "S/Ar_300K_30000", "--gas", "Ar",
                                  "--temperature", "300", "--density", "30000", "--steps", "2000"},
                                 "", dir.file("solo"));
  ASSERT_EQ(solo.status, 0) << solo.err;
  for (const char* suffix : kSuffixes)
    EXPECT_EQ(e2e::readFile(dir.file(std::string("S/Ar_300K_30000") + suffix)),
              e2e::readFile(dir.file(std::string("solo/S/Ar_300K_30000") + suffix)))
        << suffix;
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

TEST(Sweep, PlotDrawsTheSweep) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed here (Debian package gnuplot-nox)";
  e2e::TempDir dir;
  fs::copy(shared().dir.file("S"), dir.file("S"));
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
  EXPECT_EQ(call.args[kDrawnArg], "2 1 1 1 0 asked");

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
  EXPECT_EQ(call.args[kDrawnArg], "2 0 1 1 1 measured");
  EXPECT_EQ(dataBlocks(data.at("points.dat")),
            (DataBlocks{{{"40", "0.9985", "0.03", "0"},
                         {"4000", "0.975", "0.011", "1"},
                         {"35000", "2.37", "0.07", "0"}},
                        {{"1000", "0.99", "0.015", "0"}}}));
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
  EXPECT_EQ(call.args[kDrawnArg], "2 1 1 1 0 asked");
  EXPECT_EQ(dataBlocks(data.at("points.dat")),
            (DataBlocks{{{"4000", "0.83959", "0", "1"}}, {}}));
  EXPECT_EQ(dataBlocks(data.at("zero.dat")), (DataBlocks{{{"40", "0", "1"}, {"40", "0", "2"}}}));
}

// The real gnuplot, replaying what the script handed it with its plots as a table, draws the
// error bars of Z, lists in the key each series and each kind of line and mark that is drawn
// and no other, and shifts the points of zero pressure of the two series apart.
TEST(Sweep, PlotKeyListsWhatIsDrawn) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed here (Debian package gnuplot-nox)";
  struct Case {
    const char* table;
    const char* virial;
    std::set<std::string> key;
  };
  const std::string b2Measured = "Z = 1 + B2 rho at each point's <T>, where it holds";
  const std::string b3Measured = "Z = 1 + B2 rho + B3 rho^2 at each point's <T>, where it holds";
  const std::string off = "open: <T> more than 2 % from the asked T";
  const std::string zero = "at Z = 0: no wall hit (P = 0), shifted per series";
  const Case cases[] = {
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

    if (c.table == kTableWithErrors) {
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
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed here (Debian package gnuplot-nox)";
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

TEST(Sweep, InstallsWithThePlotScriptAndAManualPage) {
  e2e::TempDir prefix;
  e2e::RunResult install =
      e2e::run({ORVANTIS_CMAKE, "--install", ORVANTIS_BUILD_DIR, "--prefix", prefix.path()}, "",
               prefix.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"bin/orvantis-sweep", "bin/orvantis-md", "bin/orvantis-plot-sweep"})
    EXPECT_TRUE(fs::is_regular_file(prefix.file(file))) << file;
  // The installed sweep finds the installed orvantis-md beside it.
  e2e::TempDir dir;
  e2e::RunResult run = e2e::run({prefix.file("bin/orvantis-sweep"), "--name", "S", "--gas", "Ar",
                                 "--temperature", "300", "--density", "40", "--steps", "2"},
                                "", dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::is_regular_file(dir.file("S/Ar_300K_40_average.txt")));

  std::string page = prefix.file("share/man/man1/orvantis-sweep.1");
  ASSERT_TRUE(fs::is_regular_file(page));
  if (std::system("command -v man >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "man is not installed here (Debian package man-db)";
  e2e::RunResult man = e2e::run(
      {"/bin/sh", "-c", "MANWIDTH=400 MANPAGER=cat PAGER=cat man -l \"$0\"", page}, "", dir.path());
  EXPECT_EQ(man.status, 0) << man.err;
  for (const char* text : {"NAME", "orvantis-sweep - run orvantis-md over a grid", "SYNOPSIS",
                           "OPTIONS", "--density list", "from:to:count", "MPI", "SIGNALS",
                           "results.csv", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(man.out.find(text), std::string::npos) << text;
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

// The name and the bytes of every file in dir.
std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::entries(dir)) files[name] = e2e::readFile(dir + "/" + name);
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
      {{"--equilibrate", "-1"}, "the equilibration step count '-1' is not a whole number"},
      {{"--equilibrate", "10", "--coupling-time", "0"},
       "the coupling time '0' is not a number greater than 0"},
      {{"--until-error", "1%"}, "the relative error '1%' is not a number between 0 and 1"},
      // What orvantis-md refuses, the sweep refuses before it writes anything.
      {{"--equilibrate", "0"}, "the equilibration step count '0' is not a whole number"},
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
                                           "Z virial B3"));
  for (int k : {1, 2}) {
    std::vector<std::string> row = csvFields(rows[k]);
    ASSERT_EQ(row.size(), 20u);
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

TEST(Sweep, ReplicasOfEquilibratedPointsRunEndToEnd) {
  SKIP_WITHOUT_EQUILIBRATION();
  e2e::TempDir dir;
  Args args = kReplicaGrid;
  args.insert(args.end(), {"--jobs", "2"});
  e2e::RunResult made = sweep(dir.path(), args);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("4 complete, 0 refused, 0 failed, 0 not run"), std::string::npos)
      << made.out;
  std::set<std::string> expected = {"results.csv", "second_virial.csv", "sweep.lock",
                                     "sweep_settings"};
  for (const std::string& title : kReplicaTitles)
    for (const char* suffix : {"_traj.xyz", "_output.txt", "_average.txt", "_summary.json",
                               "_equilibration.txt"})
      expected.insert(title + suffix);
  EXPECT_EQ(e2e::entries(dir.file("R")), expected);

  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("R/results.csv")));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], kHeader + std::string(",seed,equilibration steps,T stderr,P stderr,Z stderr,"
                                           "independent samples,first wall hit step,Z virial B2,"
                                           "Z virial B3"));
  for (std::size_t k = 0; k < kReplicaTitles.size(); k++) {
    const std::string& title = kReplicaTitles[k];
    SCOPED_TRACE(title);
    std::vector<std::string> row = csvFields(rows[k + 1]);
    ASSERT_EQ(row.size(), 20u);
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
  }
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
  ASSERT_EQ(row.size(), 20u);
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

// A point equilibrated, seeded and measured with an error target, stopped by SIGINT in its
// measured run, is continued by the next run of the sweep to the files and summary of a run
// never stopped. The step log first reaches its file half a second into the run, so the point
// is long enough to be still running then.
TEST(Sweep, ResumeContinuesAnInterruptedMeasuredPointFromItsCheckpoint) {
  SKIP_WITHOUT_EQUILIBRATION();
  e2e::TempDir dir;
  const Args args = {"--name", "S", "--gas", "Ar", "--temperature", "120", "--density",
                     "35000", "--equilibrate", "100", "--seed", "3", "--until-error",
                     "0.5", "--steps", "600", "--jobs", "1"};
  const std::string title = "S/Ar_120K_35000_s3";
  pid_t pid = startSweep(dir.path(), args);
  ASSERT_TRUE(awaitLines(dir.file(title + "_output.txt"), 3));
  kill(pid, SIGINT);
  EXPECT_EQ(awaitExit(pid), 130);
  ASSERT_TRUE(fs::exists(dir.file(title + "_checkpoint")));
  EXPECT_FALSE(fs::exists(dir.file(title + "_summary.json")));

  e2e::RunResult resumed = sweep(dir.path(), args);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("[1/1] " + title + ": complete (continued) ("), std::string::npos)
      << resumed.out;
  EXPECT_FALSE(fs::exists(dir.file(title + "_checkpoint")));
  fs::create_directories(dir.file("solo/S"));
  e2e::RunResult solo = e2e::run({ORVANTIS_MD, "--title", title, "--gas", "Ar", "--temperature",
                                  "120", "--density", "35000", "--steps", "600",
                                  "--equilibrate", "100", "--seed", "3", "--until-error", "0.5"},
                                 "", dir.file("solo"));
  ASSERT_EQ(solo.status, 0) << solo.err;
  for (const char* suffix :
       {"_traj.xyz", "_output.txt", "_average.txt", "_equilibration.txt", "_summary.json"})
    EXPECT_EQ(e2e::readFile(dir.file(title + suffix)),
              e2e::readFile(dir.file("solo/" + title + suffix)))
        << suffix;
}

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

// The picture of the walls' effect: a walled and a periodic sweep of one grid drawn over each
// other into the first one's directory. Each series is named with its box and its sweep, the
// two series of argon at 300 K share a colour, the periodic one is marked so, and its points
// are the periodic table's; the walled points of zero pressure are drawn apart. The periodic
// sweep alone is named so. The real gnuplot writes the picture.
TEST(Sweep, PlotDrawsAWalledAndAPeriodicSweepOfOneGridOverEachOther) {
  e2e::TempDir dir;
  ASSERT_EQ(sweep(dir.path(), periodicArgs("W", {})).status, 0);
  ASSERT_EQ(sweep(dir.path(), periodicArgs("B", {"--boundary", "periodic"})).status, 0);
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
  EXPECT_EQ(call.args[kDrawnArg], "2 1 0 1 0 asked 1 0 1 1");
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
  EXPECT_EQ(alone.args[kDrawnArg], "1 0 0 1 0 asked");

  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed here (Debian package gnuplot-nox)";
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
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed here (Debian package gnuplot-nox)";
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
