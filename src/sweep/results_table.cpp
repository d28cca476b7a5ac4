// The results table of a sweep: CSV rows written and read, and files replaced whole.
#include "results_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "sweep_text.h"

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

// The columns of the table that are read back, and the count of all of them.
enum TableColumn {
  kGasColumn = 0,
  kTemperatureColumn = 1,
  kDensityColumn = 2,
  kStepsColumn = 3,
  kStatusColumn = 9,
  kWallSecondsColumn = 10,
  kTableColumns = 11
};

// A point of the table: gas, temperature, density and step count as the table gives them.
using PointKey = std::tuple<std::string, std::string, std::string, std::string>;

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
  std::string csv = std::string(kTableHeader) + "\n";
  for (std::size_t k = 0; k < points.size(); k++) {
    const StatePoint& point = points[k];
    const PointResult& result = results[k];
    const Averages& avg = result.averages;
    std::vector<std::string> fields = {point.gas, point.temperature, point.density,
                                       std::to_string(pointSteps(grid, point))};
    for (const std::string* value : {&avg.T, &avg.P, &avg.gc, &avg.Z, &avg.V})
      fields.push_back(result.status == PointStatus::Complete ? *value : "");
    fields.push_back(statusText(result));
    fields.push_back(result.wallSeconds >= 0 ? formatted("%.3f", result.wallSeconds) : "");
    for (std::size_t f = 0; f < fields.size(); f++) csv += (f > 0 ? "," : "") + csvField(fields[f]);
    csv += "\n";
  }
  return csv;
}

void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results) {
  std::map<PointKey, double> seconds;
  std::size_t at = 0;
  csvRecord(csvText, at);  // the header
  while (at < csvText.size()) {
    std::vector<std::string> row = csvRecord(csvText, at);
    if (row.size() != kTableColumns || !isDecimalNumber(row[kWallSecondsColumn])) continue;
    PointResult complete{PointStatus::Complete, "", {}, -1};
    if (row[kStatusColumn] != statusText(complete)) continue;
    seconds[{row[kGasColumn], row[kTemperatureColumn], row[kDensityColumn], row[kStepsColumn]}] =
        strtod(row[kWallSecondsColumn].c_str(), nullptr);
  }
  for (std::size_t k = 0; k < points.size(); k++) {
    const StatePoint& p = points[k];
    auto found =
        seconds.find({p.gas, p.temperature, p.density, std::to_string(pointSteps(grid, p))});
    if (results[k].status == PointStatus::Complete && found != seconds.end())
      results[k].wallSeconds = found->second;
  }
}

void replaceFile(const std::string& path, const std::string& text) {
  std::string partial = path + ".partial";
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create '" + partial + "': " + strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      unlink(partial.c_str());
      throw std::runtime_error("cannot write '" + partial + "': " + strerror(err));
    }
    done += n;
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(partial.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(partial.c_str());
    throw std::runtime_error("cannot replace '" + path + "': " + strerror(err));
  }
}
