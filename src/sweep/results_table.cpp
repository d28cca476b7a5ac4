// The results table of a sweep: CSV rows written and read, and files replaced whole.
#include "results_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "atomic_file.h"
#include "run_files.h"
#include "sweep_text.h"

using orvantis::files::replaceFile;
using orvantis::settings::boundaryName;

namespace orvantis::sweep {

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The fields of one CSV record (RFC 4180), from text[at], which is moved past the record.
std::vector<std::string> csvRecord(const std::string& text, std::size_t& at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; at < text.size(); at++) {
    char c = text[at];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (at + 1 < text.size() && text[at + 1] == '"') {
        fields.back() += '"';
        at++;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      at++;
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

const char* const kTableHeader =
    "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds";
// The columns that follow when the points write summaries; tables of earlier versions end
// before warnings.
const char* const kSummaryHeader =
    ",seed,equilibration steps,T stderr,P stderr,Z stderr,independent samples,"
    "first wall hit step,Z virial B2,Z virial B3,warnings";
// The last column of a sweep in the periodic box; a table without it is of the walled box.
const char* const kBoundaryHeader = ",boundary";

// The columns of the table that are read back, in every table, and where the summary columns
// begin.
enum TableColumn {
  kGasColumn = 0,
  kTemperatureColumn = 1,
  kDensityColumn = 2,
  kStepsColumn = 3,
  kStatusColumn = 9,
  kWallSecondsColumn = 10,
  kTableColumns = 11,
  kSeedColumn = 11,
};

// The columns a table's header names, and where the seed and the boundary stand: -1 where the
// table has no such column (no summaries; the walled box).
struct TableLayout {
  std::size_t columns = 0;
  int seed = -1, boundary = -1;
};

TableLayout layoutOf(const std::vector<std::string>& header) {
  TableLayout layout;
  layout.columns = header.size();
  for (std::size_t c = 0; c < header.size(); c++) {
    if (header[c] == "seed" && c == kSeedColumn) layout.seed = int(c);
    if (header[c] == kBoundaryHeader + 1 && c + 1 == header.size()) layout.boundary = int(c);
  }
  return layout;
}

// The field of column c of a row, "" when the table has no such column.
std::string fieldAt(const std::vector<std::string>& row, int c) {
  return c >= 0 ? row[std::size_t(c)] : "";
}

// A point of the table: gas, temperature, density, step count and seed as the table gives them.
using PointKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// The fields of a point's row.
std::vector<std::string> rowFields(const SweepGrid& grid, const StatePoint& point,
                                   const PointResult& result) {
  bool complete = result.status == PointStatus::Complete;
  bool summaries = writesSummaries(grid);
  const AveragesRow& avg = result.averages;
  const SummaryFields& sum = result.summary;
  std::string steps = summaries && complete ? sum.measuredSteps
                                            : std::to_string(pointSteps(grid, point));
  std::vector<std::string> fields = {point.gas, point.temperature, point.density, steps};
  for (const std::string* value : {&avg.T, &avg.P, &avg.gc, &avg.Z, &avg.V})
    fields.push_back(complete ? *value : "");
  fields.push_back(statusText(result));
  fields.push_back(result.wallSeconds >= 0 ? formatted("%.3f", result.wallSeconds) : "");
  if (summaries) {
    fields.push_back(std::to_string(point.seed > 0 ? point.seed : 1));
    fields.push_back(std::to_string(grid.settings.equilibrate));
    for (const std::string* value :
         {&sum.Tstderr, &sum.Pstderr, &sum.Zstderr, &sum.independentSamples,
          &sum.firstWallHitStep, &sum.zVirialB2, &sum.zVirialB3, &sum.warnings})
      fields.push_back(complete ? *value : "");
  }
  if (grid.settings.boundary != Boundary::Walls)
    fields.push_back(boundaryName(grid.settings.boundary));
  return fields;
}

}  // namespace

std::string statusText(const PointResult& result) {
  switch (result.status) {
    case PointStatus::Pending:
      return "pending";
    case PointStatus::Running:
      return "running";
    case PointStatus::Complete:
      return "complete";
    case PointStatus::Refused:
      return "refused: " + result.reason;
    case PointStatus::Failed:
      return "failed: " + result.reason;
    case PointStatus::Interrupted:
      return "interrupted";
  }
  return "";
}

std::string resultsCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                       const std::vector<PointResult>& results) {
  std::string csv = std::string(kTableHeader) + (writesSummaries(grid) ? kSummaryHeader : "") +
                    (grid.settings.boundary != Boundary::Walls ? kBoundaryHeader : "") + "\n";
  for (std::size_t k = 0; k < points.size(); k++) {
    std::vector<std::string> fields = rowFields(grid, points[k], results[k]);
    for (std::size_t f = 0; f < fields.size(); f++) csv += (f > 0 ? "," : "") + csvField(fields[f]);
    csv += "\n";
  }
  return csv;
}

std::vector<CompleteRow> completeRows(const std::string& csvText) {
  std::vector<CompleteRow> rows;
  std::size_t at = 0;
  const TableLayout layout = layoutOf(csvRecord(csvText, at));
  if (layout.columns < kTableColumns) return rows;
  const std::string complete = statusText({PointStatus::Complete, "", {}, -1});
  while (at < csvText.size()) {
    std::vector<std::string> row = csvRecord(csvText, at);
    if (row.size() != layout.columns || row[kStatusColumn] != complete) continue;
    std::string box = fieldAt(row, layout.boundary);
    rows.push_back({row[kGasColumn], row[kTemperatureColumn], row[kDensityColumn],
                    row[kStepsColumn], fieldAt(row, layout.seed), row[kWallSecondsColumn],
                    box.empty() ? boundaryName(Boundary::Walls) : box});
  }
  return rows;
}

void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results) {
  std::map<PointKey, double> seconds;
  for (const CompleteRow& row : completeRows(csvText))
    if (isDecimalNumber(row.wallSeconds))
      seconds[{row.gas, row.temperature, row.density, row.steps, row.seed}] =
          strtod(row.wallSeconds.c_str(), nullptr);
  for (std::size_t k = 0; k < points.size(); k++) {
    if (results[k].status != PointStatus::Complete) continue;
    std::vector<std::string> fields = rowFields(grid, points[k], results[k]);
    const std::string seed = writesSummaries(grid) ? fields[kSeedColumn] : "";
    auto found = seconds.find({fields[kGasColumn], fields[kTemperatureColumn],
                               fields[kDensityColumn], fields[kStepsColumn], seed});
    if (found != seconds.end()) results[k].wallSeconds = found->second;
  }
}

void replaceTextFile(const std::string& path, const std::string& text) {
  const std::string failure = replaceFile(path, text);
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace orvantis::sweep
