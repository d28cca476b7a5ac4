// Where a refusal of the dialogue stands in its console output.
#include "refusals.h"

#include <sstream>
#include <vector>

namespace orvantis::files {

namespace {

// The early return for blank text is needed: substr starting at npos would throw. Past it, the
// second search must find a character.
std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string refusalReason(const std::string& console) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t first = lines.size();
  // lines.size() stands for "not found", so the loop ends at the first match. The mark need only
  // begin a line; the density line must match whole.
  for (std::size_t k = 0; k < lines.size() && first == lines.size(); k++)
    if (lines[k].rfind(kRefusalMark, 0) == 0 || lines[k] == kDensityTooHighLine) first = k;
  // With lines "a", "b", "" first goes 3, 2, then 1, the index of "b"; wholly blank output leaves
  // 0 and yields "".
  if (first == lines.size()) {  // no message of the dialogue: its last line
    while (first > 0 && trimmed(lines[first - 1]).empty()) first--;
    if (first > 0) first--;
  }
  std::string reason;
  for (std::size_t k = first; k < lines.size(); k++) {
    std::string text = trimmed(lines[k]);
    if (text.empty()) continue;
    reason += (reason.empty() ? "" : " ") + text;
  }
  return reason;
}

}  // namespace orvantis::files
