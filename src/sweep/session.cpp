// A sweep in progress: its directory, lock and tables, its console lines and its exit status.
#include "session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "atomic_file.h"
#include "file_locks.h"
#include "point_files.h"
#include "point_summary.h"
#include "replicas_table.h"
#include "results_table.h"
#include "run_files.h"
#include "stop_signals.h"
#include "sweep_files.h"
#include "sweep_settings.h"
#include "sweep_text.h"
#include "virial.h"

using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kExitPointsInterrupted;
using orvantis::files::kExitSignalBase;
using orvantis::files::kReplicasTable;
using orvantis::files::kResultsTable;
using orvantis::files::kSecondVirialTable;
using orvantis::files::kSweepLock;
using orvantis::files::kWallSecondsSuffix;
using orvantis::files::replaceFile;
using orvantis::system::flockHolder;
using orvantis::system::stopSignal;

namespace orvantis::sweep {

namespace {

using Clock = std::chrono::steady_clock;

std::string tablePath(const SweepSession& session) {
  return session.options.name + "/" + kResultsTable;
}

// The results as the table records them: once a stop signal has come, a point still running
// has been told to stop, and is recorded as interrupted until it reports back, so that a job
// that ends before it does (a rank killed, and rank 0 ended by the launcher) leaves no point
// recorded as running.
std::vector<PointResult> recordedResults(const SweepSession& session) {
  std::vector<PointResult> results = session.results;
  if (stopSignal() != 0)
    for (PointResult& result : results)
      if (result.status == PointStatus::Running) result.status = PointStatus::Interrupted;
  return results;
}

void writeTable(SweepSession& session) {
  Clock::time_point start = Clock::now();
  session.table.stopShown = stopSignal() != 0;
  try {
    replaceTextFile(tablePath(session),
                    resultsCsv(session.options.grid, session.points, recordedResults(session)));
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    session.tableFailed = true;
  }
  session.table.stale = false;
  session.table.last = Clock::now();
  session.table.cost = Clock::now() - start;
}

// Marks the table as lagging behind, and rewrites it when that is due.
void tableChanged(SweepSession& session) {
  session.table.stale = true;
  keepTableCurrent(session);
}

// Takes the lock of the sweep directory, held until this process ends (the descriptor stays
// open, and is not handed to the points' processes), so that no two sweeps write one
// directory at once. Throws std::runtime_error naming the holder when another sweep has it.
void lockSweep(const std::string& name) {
  std::string path = name + "/" + kSweepLock;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    throw std::runtime_error("cannot open '" + path + "': " + strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  int err = errno;
  int holder = err == EWOULDBLOCK ? flockHolder(st.st_dev, st.st_ino) : 0;
  close(fd);
  if (err != EWOULDBLOCK) throw std::runtime_error("cannot lock '" + path + "': " + strerror(err));
  std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
  throw std::runtime_error("another sweep is running in '" + name + "'" + who +
                           "; try again when it has ended, or choose another name");
}

// B2 at every gas and temperature of the grid, for the sweep's picture, and B3 beside it when
// the points write summaries; "" when a stop signal came first.
std::string secondVirialCsv(const SweepGrid& grid) {
  bool third = writesSummaries(grid);
  std::string csv = third ? "gas,T,B2,B3\n" : "gas,T,B2\n";
  for (const std::string& gas : grid.gases)
    for (const std::string& T : grid.temperatures) {
      if (stopSignal() != 0) return "";
      double kelvin = strtod(T.c_str(), nullptr);
      if (kelvin > 0 && !std::isinf(kelvin))
        csv += gas + "," + T + "," + formatted("%.6e", secondVirial(gas.c_str(), kelvin)) +
               (third ? "," + formatted("%.6e", thirdVirial(gas.c_str(), kelvin)) : "") + "\n";
    }
  return csv;
}

// Writes second_virial.csv of the grid into the sweep directory, unless a stop signal comes
// first. Returns why it could not be written, or "".
std::string writeSecondVirial(const std::string& name, const SweepGrid& grid) {
  std::string csv = secondVirialCsv(grid);
  if (csv.empty()) return "";
  try {
    replaceTextFile(name + "/" + kSecondVirialTable, csv);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "";
}

// The warnings a complete point's summary holds; 0 without summaries.
int warningsOf(const PointResult& result) {
  return result.summary.warnings.empty() ? 0 : atoi(result.summary.warnings.c_str());
}

// Writes the table of the replicas combined, replicas.csv, and says where it is; false, with
// the reason on standard error, when it cannot be written.
bool writeReplicasTable(const SweepSession& session) {
  const std::string path = session.options.name + "/" + kReplicasTable;
  try {
    replaceTextFile(path, replicasCsv(session.options.grid, session.points, session.results));
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    return false;
  }
  printf("orvantis-sweep: the replicas of each point combined in %s\n", path.c_str());
  return true;
}

// The last line of a sweep whose points write summaries: how many complete points warned.
void reportWarnedPoints(const SweepSession& session, int complete) {
  int warned = 0;
  for (const PointResult& each : session.results)
    warned += each.status == PointStatus::Complete && warningsOf(each) > 0;
  if (warned == 0) {
    printf("orvantis-sweep: no complete point warned\n");
    return;
  }
  printf("orvantis-sweep: %d of the %d complete points warned; their warnings are in their "
         "summaries, counted in the column warnings of %s\n",
         warned, complete, tablePath(session).c_str());
}

std::string earlierTable(const std::string& path) {
  std::string text;
  return readRegularFile(path, text) ? text : "";
}

std::string wallSecondsPath(const SweepSession& session, std::size_t index) {
  return pointTitle(session.options.name, session.points[index]) + kWallSecondsSuffix;
}

// The wall seconds of the complete points that the earlier results table does not give, from the
// file each complete run left beside its files.
void recallPointWallSeconds(SweepSession& session) {
  for (std::size_t k = 0; k < session.points.size(); k++) {
    PointResult& result = session.results[k];
    std::string text;
    if (result.status != PointStatus::Complete || result.wallSeconds >= 0 ||
        !readRegularFile(wallSecondsPath(session, k), text))
      continue;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (isDecimalNumber(text)) result.wallSeconds = strtod(text.c_str(), nullptr);
  }
}

// Keeps the wall seconds of a complete point beside its files; says on standard error when they
// cannot be written, which the exit status shows as for the tables.
void keepPointWallSeconds(SweepSession& session, std::size_t index, const PointResult& result) {
  if (result.status != PointStatus::Complete || result.wallSeconds < 0) return;
  char text[64];
  snprintf(text, sizeof text, "%.3f\n", result.wallSeconds);
  const std::string failure = replaceFile(wallSecondsPath(session, index), text);
  if (failure.empty()) return;
  fprintf(stderr, "orvantis-sweep: %s\n", failure.c_str());
  session.tableFailed = true;
}

}  // namespace

std::vector<std::size_t> startSession(SweepSession& session) {
  const SweepOptions& options = session.options;
  std::error_code error;
  std::filesystem::create_directories(options.name, error);
  if (!std::filesystem::is_directory(options.name))
    throw std::runtime_error("cannot create the sweep directory '" + options.name +
                             "': " + (error ? error.message() : "it is not a directory"));
  lockSweep(options.name);
  std::string remembered = rememberSettings(options.name, options.grid, options.restart);
  if (!remembered.empty()) printf("%s\n", remembered.c_str());
  session.points = gridPoints(options.grid);
  session.results.assign(session.points.size(), PointResult());
  std::vector<std::size_t> todo;
  for (std::size_t k = 0; k < session.points.size(); k++) {
    if (stopSignal() != 0) return {};
    const StatePoint& point = session.points[k];
    PointResult& result = session.results[k];
    if (readCompleteGridPoint(pointTitle(options.name, point), point, options.grid,
                              result.averages, result.summary))
      result.status = PointStatus::Complete;
    else
      todo.push_back(k);
  }
  recallWallSeconds(earlierTable(tablePath(session)), options.grid, session.points,
                    session.results);
  recallPointWallSeconds(session);
  writeTable(session);
  session.started = true;
  session.secondVirial =
      std::async(std::launch::async, writeSecondVirial, options.name, options.grid);
  session.finished = session.points.size() - todo.size();
  if (session.finished > 0)
    printf("orvantis-sweep: %zu of %zu points already complete in %s; running the other %zu\n",
           session.finished, session.points.size(), options.name.c_str(), todo.size());
  flushConsole(session);
  return todo;
}

void recordStart(SweepSession& session, std::size_t index) {
  const std::string wallSeconds = wallSecondsPath(session, index);
  struct stat info;
  if (lstat(wallSeconds.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    unlink(wallSeconds.c_str());  // of an earlier run of the point, which no longer stands
  session.results[index].status = PointStatus::Running;
  tableChanged(session);
}

void recordResult(SweepSession& session, std::size_t index, const PointResult& result) {
  keepPointWallSeconds(session, index, result);
  session.results[index] = result;
  session.finished++;
  tableChanged(session);
  const int warnings = result.status == PointStatus::Complete ? warningsOf(result) : 0;
  const std::string warned =
      warnings == 0 ? "" : ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  printf("[%zu/%zu] %s: %s%s%s (%.1f s)\n", session.finished, session.results.size(),
         pointTitle(session.options.name, session.points[index]).c_str(),
         statusText(result).c_str(), result.continued ? " (continued)" : "", warned.c_str(),
         result.wallSeconds);
  flushConsole(session);
}

void keepTableCurrent(SweepSession& session) {
  const Clock::duration kLeastInterval = std::chrono::milliseconds(250);
  const int kCostShare = 10;  // the interval is at least this many times a rewrite's cost
  TableWrites& table = session.table;
  const bool stopNotShown = stopSignal() != 0 && !table.stopShown;
  if (stopNotShown ||
      (table.stale && Clock::now() - table.last >= std::max(kLeastInterval, kCostShare * table.cost)))
    writeTable(session);
}

void flushConsole(SweepSession& session) {
  if (fflush(stdout) == 0 && ferror(stdout) == 0) return;
  if (!session.consoleFailed)
    fprintf(stderr, "orvantis-sweep: cannot write to standard output: %s\n", strerror(errno));
  session.consoleFailed = true;
}

int finishSession(SweepSession& session) {
  if (!session.started) {
    printf("orvantis-sweep: stopped before any point ran; %s is as it was\n",
           tablePath(session).c_str());
    flushConsole(session);
    return kExitSignalBase + stopSignal();
  }
  std::string failure = session.secondVirial.get();
  if (!failure.empty()) {
    fprintf(stderr, "orvantis-sweep: %s\n", failure.c_str());
    session.tableFailed = true;
  }
  if (session.table.stale) writeTable(session);
  std::map<PointStatus, int> count;
  for (const PointResult& each : session.results) count[each.status]++;
  int notRun =
      count[PointStatus::Pending] + count[PointStatus::Running] + count[PointStatus::Interrupted];
  printf("orvantis-sweep: %d complete, %d refused, %d failed, %d not run; results in %s\n",
         count[PointStatus::Complete], count[PointStatus::Refused], count[PointStatus::Failed],
         notRun, tablePath(session).c_str());
  if (writesSummaries(session.options.grid)) {
    if (!writeReplicasTable(session)) session.tableFailed = true;
    reportWarnedPoints(session, count[PointStatus::Complete]);
  }
  flushConsole(session);
  if (stopSignal() != 0) return kExitSignalBase + stopSignal();
  if (count[PointStatus::Failed] > 0 || session.tableFailed || session.consoleFailed)
    return kExitFailure;
  if (notRun > 0) return kExitPointsInterrupted;
  return kExitOk;
}

}  // namespace orvantis::sweep
