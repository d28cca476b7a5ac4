// The head line and the joined parts of a many-part accumulator's state.
#include "accumulator_states.h"

#include "bits_text.h"

// Packs the states of many parts into one text and takes them apart again. Each part follows a
// line with its length in bytes, so a part may itself hold newlines: the reader steps over it by
// length and never searches inside it.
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
      !readCount(text.substr(head.size(), end - head.size()), number))
    return false;
  samples = static_cast<long long>(number);
  states.clear();
  // When a part is done, end is the newline of its length line, so the next begins at end + 1 +
  // number: for "3\nabc" at 0, end is 1 and at becomes 5.
  for (size_t at = end + 1; at < text.size(); at = end + 1 + number) {
    end = text.find('\n', at);
    if (end == std::string::npos || !readCount(text.substr(at, end - at), number) ||
        number > text.size() - end - 1)
      return false;
    states.push_back(text.substr(end + 1, number));
  }
  return states.size() == count;
}
