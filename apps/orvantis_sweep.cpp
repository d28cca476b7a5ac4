// Entry point of orvantis-sweep: a grid of orvantis-md runs on one machine or on MPI ranks.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "grid.h"
#include "point_process.h"
#include "run_files.h"
#include "scheduler.h"
#include "session.h"
#include "sweep_options.h"
#include "stop_signals.h"
#ifdef ORVANTIS_MPI
#include "sweep_mpi.h"
#endif

using orvantis::files::kExitFailure;
using orvantis::sweep::chooseConcurrency;
using orvantis::sweep::Concurrency;
using orvantis::sweep::finishSession;
using orvantis::sweep::flushConsole;
using orvantis::sweep::keepTableCurrent;
using orvantis::sweep::parseSweepOptions;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointRunner;
using orvantis::sweep::pointTitle;
using orvantis::sweep::recordStart;
using orvantis::sweep::schedulePoints;
using orvantis::sweep::startSession;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SweepOptions;
using orvantis::sweep::SweepSession;
using orvantis::sweep::usableCpus;
using orvantis::system::catchStopSignals;
using orvantis::system::SecondStop;
#ifdef ORVANTIS_MPI
using orvantis::sweep::runWithMpi;
#endif

namespace {

// The orvantis-md that sits beside this executable.
std::string besideSelf(const char* program) {
  // The link resolves to the real executable, so the directory is right even when the program was
  // found through PATH or a symbolic link. readlink writes no terminator, hence the byte held back
  // here and the '\0' set below.
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return program;
  path[n] = '\0';
  std::string self = path;
  // Keeps everything up to and including the last slash: /opt/bin/orvantis-sweep gives /opt/bin/
  // plus the program name.
  return self.substr(0, self.rfind('/') + 1) + program;
}

// True when this process was started by mpirun or srun as a rank of a parallel job.
bool launchedByMpi() {
  // Presence alone decides: a job of one rank counts too, and so does a variable set to an empty
  // value.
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
  return kExitFailure;
}
#endif

int runOnOneMachine(const SweepOptions& options) {
  SweepSession session{options};
  std::vector<std::size_t> todo = startSession(session);
  // Split only after startSession, because the division into jobs and threads depends on how many
  // points are left to run, not on the size of the grid.
  Concurrency split = chooseConcurrency(usableCpus(), options.jobs, todo.size());
  if (!todo.empty())
    printf("orvantis-sweep: points to run: %zu, %d at once with %d threads each\n", todo.size(),
           split.jobs, split.threads);
  flushConsole(session);
  const std::string md = besideSelf("orvantis-md");
  PointRunner runLocally = [&](std::size_t k) {
    const StatePoint& point = session.points[k];
    return runPoint(md, pointTitle(options.name, point), point, options.grid, split.threads,
                    !options.restart);
  };
  schedulePoints(
      todo, std::vector<PointRunner>(split.jobs, runLocally),
      [&](std::size_t k) { recordStart(session, k); },
      [&](std::size_t k, const PointResult& result) { recordResult(session, k, result); },
      [&] { keepTableCurrent(session); });
  return finishSession(session);
}

}  // namespace

int main(int argc, char** argv) {
  catchStopSignals(SecondStop::Recorded);
  // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of killing the sweep.
  signal(SIGPIPE, SIG_IGN);
  SweepOptions options;
  int status = parseSweepOptions(argc, argv, options);
  // A negative status means carry on; zero or above is the exit code, so 0 ends the program here
  // successfully.
  if (status >= 0) return status;
  try {
#ifdef ORVANTIS_MPI
    // Tested at run time, so a build with MPI that is started without a launcher falls through to
    // the single-machine path.
    if (launchedByMpi()) return runWithMpi(options, besideSelf("orvantis-md"));
#else
    if (launchedByMpi()) return runWithoutMpi();
#endif
    return runOnOneMachine(options);
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    return kExitFailure;
  }
}
