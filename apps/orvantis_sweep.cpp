// Entry point of orvantis-sweep: runs a grid of state points, each as its own orvantis-md run,
// several at once on one machine, or spread over the ranks of an MPI job.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grid.h"
#include "point_process.h"
#include "run_files.h"
#include "scheduler.h"
#include "session.h"
#include "sweep_options.h"
#include "sweep_signals.h"
#ifdef ORVANTIS_MPI
#include "sweep_mpi.h"
#endif

namespace {

const char* const kUsage =
    "usage: orvantis-sweep --name SWEEP [--grid FILE] [--gas LIST] [--temperature LIST]\n"
    "                      [--density LIST] [--steps N] [--jobs K]\n"
    "\n"
    "Runs orvantis-md once for every gas, temperature (K) and density (mol/m^3) of the grid and\n"
    "writes each point's files SWEEP/GAS_TK_DENSITY_{traj.xyz,output.txt,average.txt} and the\n"
    "table SWEEP/results.csv. Points whose files are already complete are not run again.\n"
    "\n"
    "  -o, --name SWEEP         directory of the sweep (created when missing)\n"
    "  -f, --grid FILE          grid file: lines 'gas = LIST', 'temperature = LIST',\n"
    "                           'density = LIST', 'steps = N'; options given here win\n"
    "  -g, --gas LIST           gas symbols, e.g. Ar,Ne (He, Ne, Ar, Kr, Xe)\n"
    "  -T, --temperature LIST   temperatures, e.g. 120,300 or a range FROM:TO:COUNT\n"
    "  -d, --density LIST       densities, e.g. 40,1000,35000 or 40:35000:20\n"
    "  -n, --steps N            time steps of every point (default: orvantis-md's own)\n"
    "  -j, --jobs K             points at once on one machine (default: measured best)\n"
    "  -h, --help               this text\n"
    "\n"
    "A range FROM:TO:COUNT gives COUNT values evenly spaced on a logarithmic scale.\n"
    "Under mpirun, rank 0 hands the points out one at a time to the ranks as they become free.\n";

struct CommandLine {
  SweepOptions options;
  bool help = false;
};

// The value of option at argv[k]: the rest of --option=VALUE, or the next argument.
std::string optionValue(int argc, char** argv, int& k, const std::string& option,
                        const std::string& given) {
  std::string::size_type equals = given.find('=');
  if (equals != std::string::npos) return given.substr(equals + 1);
  if (k + 1 >= argc) throw UsageError("option " + option + " needs a value");
  return argv[++k];
}

int parseJobs(const std::string& text) {
  char* end = nullptr;
  long jobs = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || jobs < 1 || jobs > 4096)
    throw UsageError("the job count '" + text + "' is not a whole number from 1 to 4096");
  return static_cast<int>(jobs);
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::string gases, temperatures, densities, steps, grid;
  bool hasGases = false, hasTemperatures = false, hasDensities = false, hasSteps = false;
  for (int k = 1; k < argc; k++) {
    std::string given = argv[k];
    std::string option = given.substr(0, given.find('='));
    auto is = [&](const char* shortName, const char* longName) {
      return option == shortName || option == longName;
    };
    if (is("-h", "--help")) {
      line.help = true;
    } else if (is("-o", "--name")) {
      line.options.name = optionValue(argc, argv, k, option, given);
    } else if (is("-f", "--grid")) {
      grid = optionValue(argc, argv, k, option, given);
    } else if (is("-g", "--gas")) {
      gases = optionValue(argc, argv, k, option, given);
      hasGases = true;
    } else if (is("-T", "--temperature")) {
      temperatures = optionValue(argc, argv, k, option, given);
      hasTemperatures = true;
    } else if (is("-d", "--density")) {
      densities = optionValue(argc, argv, k, option, given);
      hasDensities = true;
    } else if (is("-n", "--steps")) {
      steps = optionValue(argc, argv, k, option, given);
      hasSteps = true;
    } else if (is("-j", "--jobs")) {
      line.options.jobs = parseJobs(optionValue(argc, argv, k, option, given));
    } else {
      throw UsageError("unknown option '" + given + "'");
    }
  }
  if (line.help) return line;
  SweepGrid& g = line.options.grid;
  if (!grid.empty()) g = readGridFile(grid);
  if (hasGases) g.gases = parseGasList(gases);
  if (hasTemperatures) g.temperatures = parseValueList(temperatures, "temperature");
  if (hasDensities) g.densities = parseValueList(densities, "density");
  if (hasSteps) g.steps = parseSteps(steps);
  if (line.options.name.empty()) throw UsageError("no sweep name given (--name SWEEP)");
  // The name starts the title of every point, and a title is one word.
  if (line.options.name.find_first_of(" \t\n\r\v\f") != std::string::npos)
    throw UsageError("the sweep name '" + line.options.name + "' holds white space");
  checkGrid(g);
  for (const StatePoint& point : gridPoints(g))
    if (pointTitle(line.options.name, point).size() > static_cast<std::size_t>(kMaxTitle))
      throw UsageError("the sweep name is too long: the title " +
                       pointTitle(line.options.name, point) + " has more than " +
                       std::to_string(kMaxTitle) + " characters");
  return line;
}

// The orvantis-md that sits beside this executable.
std::string besideSelf(const char* program) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return program;
  path[n] = '\0';
  std::string self = path;
  return self.substr(0, self.rfind('/') + 1) + program;
}

// True when this process was started by mpirun or srun as a rank of a parallel job.
bool launchedByMpi() {
  for (const char* variable : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"})
    if (getenv(variable) != nullptr) return true;
  return false;
}

#ifndef ORVANTIS_MPI
// Every rank of a job would run the whole sweep into the same files: refused.
int runWithoutMpi() {
  fprintf(stderr,
          "orvantis-sweep: started as a rank of an MPI job, but this orvantis-sweep was built "
          "without MPI (CMake found none); run it without mpirun, or build it again with "
          "Open MPI installed (libopenmpi-dev)\n");
  return 1;
}
#endif

int runOnOneMachine(const SweepOptions& options) {
  SweepSession session{options, {}, {}, false};
  std::vector<std::size_t> todo = startSession(session);
  Concurrency c = chooseConcurrency(usableCpus(), options.jobs, todo.size());
  if (!todo.empty())
    printf("orvantis-sweep: points to run: %zu, %d at once with %d threads each\n", todo.size(),
           c.jobs, c.threads);
  fflush(stdout);
  const std::string md = besideSelf("orvantis-md");
  PointRunner runLocally = [&](std::size_t k) {
    const StatePoint& point = session.points[k];
    return runPoint(md, pointTitle(options.name, point), point, options.grid, c.threads);
  };
  schedulePoints(
      todo, std::vector<PointRunner>(c.jobs, runLocally),
      [&](std::size_t k) { recordStart(session, k); },
      [&](std::size_t k, const PointResult& r) { recordResult(session, k, r); });
  return finishSession(session);
}

}  // namespace

int main(int argc, char** argv) {
  catchStopSignals();
  CommandLine line;
  try {
    line = parseCommandLine(argc, argv);
  } catch (const UsageError& error) {
    fprintf(stderr, "orvantis-sweep: %s\n%s", error.what(), kUsage);
    return 2;
  }
  if (line.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  try {
#ifdef ORVANTIS_MPI
    if (launchedByMpi()) return runWithMpi(line.options, besideSelf("orvantis-md"));
#else
    if (launchedByMpi()) return runWithoutMpi();
#endif
    return runOnOneMachine(line.options);
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    return 1;
  }
}
