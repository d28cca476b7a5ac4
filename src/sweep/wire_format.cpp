// The messages between the ranks of the sweep's MPI form: fields joined by the ASCII unit
// separator, which no text of a point or of its result is expected to hold.
#include "wire_format.h"

#include <cstdlib>
#include <vector>

#include "sweep_text.h"

namespace {

const char kFieldSeparator = '\x1f';

}  // namespace

std::string encodePoint(const StatePoint& point, int steps) {
  return point.gas + kFieldSeparator + point.temperature + kFieldSeparator + point.density +
         kFieldSeparator + std::to_string(steps);
}

bool decodePoint(const std::string& text, StatePoint& point, int& steps) {
  std::vector<std::string> fields = splitOn(text, kFieldSeparator);
  if (fields.size() != 4) return false;
  point = {fields[0], fields[1], fields[2]};
  steps = std::stoi(fields[3]);
  return true;
}

std::string encodeResult(const PointResult& result) {
  const Averages& a = result.averages;
  std::string text = std::to_string(static_cast<int>(result.status));
  for (const std::string& field : {formatted("%.17g", result.wallSeconds), result.reason,
                                   a.totalTime, a.T, a.P, a.gc, a.Z, a.V, a.N})
    text += kFieldSeparator + field;
  return text;
}

PointResult decodeResult(const std::string& text) {
  std::vector<std::string> f = splitOn(text, kFieldSeparator);
  if (f.size() != 10) return {PointStatus::Failed, "a garbled result came back", {}, -1};
  PointResult result;
  result.status = static_cast<PointStatus>(std::stoi(f[0]));
  result.wallSeconds = strtod(f[1].c_str(), nullptr);
  result.reason = f[2];
  result.averages = {f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
  return result;
}
