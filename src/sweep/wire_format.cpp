// The messages between the ranks of the MPI form, fields joined by the ASCII unit separator.
#include "wire_format.h"

#include <cstdlib>
#include <vector>

#include "sweep_text.h"

namespace orvantis::sweep {

namespace {

// Turns points and results into single strings and back by joining fields with one separator, so
// both directions must keep the same field order and count: 5 for a point, 20 for a result.
// Nothing escapes the separator; a field that held it would raise the count, and the decoder would
// refuse the message.
const char kFieldSeparator = '\x1f';  // no text of a point or of its result is expected to hold it

}  // namespace

std::string encodePoint(const StatePoint& point, int steps) {
  return point.gas + kFieldSeparator + point.temperature + kFieldSeparator + point.density +
         kFieldSeparator + std::to_string(point.seed) + kFieldSeparator + std::to_string(steps);
}

bool decodePoint(const std::string& text, StatePoint& point, int& steps) {
  std::vector<std::string> fields = splitOn(text, kFieldSeparator);
  // Empty text splits into one empty field, so the stop message is turned away here, before
  // std::stoi, which throws on text that is no number.
  if (fields.size() != 5) return false;
  point = {fields[0], fields[1], fields[2], std::stoi(fields[3])};
  steps = std::stoi(fields[4]);
  return true;
}

std::string encodeResult(const PointResult& result) {
  const AveragesRow& avg = result.averages;
  const SummaryFields& sum = result.summary;
  std::string text = std::to_string(static_cast<int>(result.status));
  // The 17 significant digits of %.17g let strtod give back the same finite double.
  for (const std::string& field :
       {formatted("%.17g", result.wallSeconds), result.reason, avg.totalTime, avg.T, avg.P,
        avg.gc, avg.Z, avg.V, avg.N, sum.measuredSteps, sum.Tstderr, sum.Pstderr, sum.Zstderr,
        sum.independentSamples, sum.firstWallHitStep, sum.zVirialB2, sum.zVirialB3,
        sum.warnings, std::string(result.continued ? "1" : "0")})
    text += kFieldSeparator + field;
  return text;
}

PointResult decodeResult(const std::string& text) {
  std::vector<std::string> fields = splitOn(text, kFieldSeparator);
  if (fields.size() != 20) return {PointStatus::Failed, "a garbled result came back", {}, -1};
  PointResult result;
  result.status = static_cast<PointStatus>(std::stoi(fields[0]));
  result.wallSeconds = strtod(fields[1].c_str(), nullptr);
  result.reason = fields[2];
  // The braces fill members by position, so fields 3 to 9 and 10 to 18 must follow both
  // encodeResult and the members' declared order.
  result.averages = {fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], fields[9]};
  result.summary = {fields[10], fields[11], fields[12], fields[13], fields[14],
                    fields[15], fields[16], fields[17], fields[18]};
  result.continued = fields[19] == "1";
  return result;
}

}  // namespace orvantis::sweep
