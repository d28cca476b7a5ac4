// A sweep in progress: its directory and tables, its console lines and its exit status.
#include "session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "point_summary.h"
#include "results_table.h"
#include "run_files.h"
#include "stop_signals.h"
#include "sweep_settings.h"
#include "sweep_text.h"
#include "virial.h"

namespace {

std::string tablePath(const SweepSession& session) {
  return session.options.name + "/" + kResultsTable;
}

void writeTable(SweepSession& session) {
  try {
    replaceTextFile(tablePath(session),
                resultsCsv(session.options.grid, session.points, session.results));
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    session.tableFailed = true;
  }
}

// B2 at every gas and temperature of the grid, for the sweep's picture, and B3 beside it when
// the points write summaries.
std::string secondVirialCsv(const SweepGrid& grid) {
  bool third = writesSummaries(grid);
  std::string csv = third ? "gas,T,B2,B3\n" : "gas,T,B2\n";
  for (const std::string& gas : grid.gases)
    for (const std::string& T : grid.temperatures) {
      double kelvin = strtod(T.c_str(), nullptr);
      if (kelvin > 0 && !std::isinf(kelvin))
        csv += gas + "," + T + "," + formatted("%.6e", secondVirial(gas.c_str(), kelvin)) +
               (third ? "," + formatted("%.6e", thirdVirial(gas.c_str(), kelvin)) : "") + "\n";
    }
  return csv;
}

std::string earlierTable(const std::string& path) {
  std::string text;
  return readRegularFile(path, text) ? text : "";
}

}  // namespace

std::vector<std::size_t> startSession(SweepSession& session) {
  const SweepOptions& options = session.options;
  std::error_code error;
  std::filesystem::create_directories(options.name, error);
  if (!std::filesystem::is_directory(options.name))
    throw std::runtime_error("cannot create the sweep directory '" + options.name +
                             "': " + (error ? error.message() : "it is not a directory"));
  std::string remembered = rememberSettings(options.name, options.grid, options.restart);
  if (!remembered.empty()) printf("%s\n", remembered.c_str());
  session.points = gridPoints(options.grid);
  session.results.assign(session.points.size(), PointResult());
  std::vector<std::size_t> todo;
  for (std::size_t k = 0; k < session.points.size(); k++) {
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
  try {
    replaceTextFile(options.name + "/second_virial.csv", secondVirialCsv(options.grid));
  } catch (const std::runtime_error& failure) {
    fprintf(stderr, "orvantis-sweep: %s\n", failure.what());
    session.tableFailed = true;
  }
  writeTable(session);
  std::size_t done = session.points.size() - todo.size();
  if (done > 0)
    printf("orvantis-sweep: %zu of %zu points already complete in %s; running the other %zu\n",
           done, session.points.size(), options.name.c_str(), todo.size());
  fflush(stdout);
  return todo;
}

void recordStart(SweepSession& session, std::size_t index) {
  session.results[index].status = PointStatus::Running;
  writeTable(session);
}

void recordResult(SweepSession& session, std::size_t index, const PointResult& result) {
  session.results[index] = result;
  writeTable(session);
  std::size_t finished = 0;
  for (const PointResult& each : session.results)
    if (each.status != PointStatus::Pending && each.status != PointStatus::Running) finished++;
  printf("[%zu/%zu] %s: %s (%.1f s)\n", finished, session.results.size(),
         pointTitle(session.options.name, session.points[index]).c_str(),
         statusText(result).c_str(), result.wallSeconds);
  fflush(stdout);
}

int finishSession(const SweepSession& session) {
  std::map<PointStatus, int> count;
  for (const PointResult& each : session.results) count[each.status]++;
  int notRun =
      count[PointStatus::Pending] + count[PointStatus::Running] + count[PointStatus::Interrupted];
  printf("orvantis-sweep: %d complete, %d refused, %d failed, %d not run; results in %s\n",
         count[PointStatus::Complete], count[PointStatus::Refused], count[PointStatus::Failed],
         notRun, tablePath(session).c_str());
  fflush(stdout);
  if (stopSignal() != 0) return kExitSignalBase + stopSignal();
  if (count[PointStatus::Failed] > 0 || session.tableFailed) return kExitFailure;
  return kExitOk;
}
