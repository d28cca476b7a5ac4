// Doubles as the hexadecimal digits of their bits, and counts, in the text of a state.
#include "bits_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

std::string hexBitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  char text[17];
  snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

bool readHexBits(const std::string& word, double& x) {
  if (word.size() != 16 || word.find_first_not_of("0123456789abcdef") != word.npos)
    return false;
  const std::uint64_t bits = std::stoull(word, nullptr, 16);
  std::memcpy(&x, &bits, sizeof x);
  return true;
}

bool readCount(const std::string& word, unsigned long long& x) {
  if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != word.npos)
    return false;
  x = std::stoull(word);
  return true;
}
