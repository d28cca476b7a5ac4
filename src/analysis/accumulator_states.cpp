// The head line and the joined parts of a many-part accumulator's state.
#include "accumulator_states.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// A count of 1 to 18 decimal digits.
bool decimal(const std::string& word, unsigned long long& x) {
  if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != word.npos)
    return false;
  x = std::stoull(word);
  return true;
}

}  // namespace

std::string hexBitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  char text[17];
  snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

std::string joinedState(const std::string& words, long long samples,
                        const std::vector<std::string>& states) {
  std::string text = words + " " + std::to_string(samples) + "\n";
  for (const std::string& state : states) text += std::to_string(state.size()) + "\n" + state;
  return text;
}

bool splitState(const std::string& text, const std::string& words, size_t count,
                long long& samples, std::vector<std::string>& states) {
  size_t end = text.find('\n');
  const std::string head = words + " ";
  unsigned long long number = 0;
  if (end == std::string::npos || text.compare(0, head.size(), head) != 0 ||
      !decimal(text.substr(head.size(), end - head.size()), number))
    return false;
  samples = static_cast<long long>(number);
  states.clear();
  for (size_t at = end + 1; at < text.size(); at = end + 1 + number) {
    end = text.find('\n', at);
    if (end == std::string::npos || !decimal(text.substr(at, end - at), number) ||
        number > text.size() - end - 1)
      return false;
    states.push_back(text.substr(end + 1, number));
  }
  return states.size() == count;
}
