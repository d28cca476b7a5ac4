// The syntax of a number given on the command line.
#include "decimal_number.h"

#include <cctype>

namespace {

// Passes over the digits at text[k] and on; returns how many there were.
size_t skipDigits(const std::string& text, size_t& k) {
  size_t from = k;
  while (k < text.size() && isdigit(static_cast<unsigned char>(text[k]))) k++;
  return k - from;
}

// Passes over one sign at text[k], if there is one.
void skipSign(const std::string& text, size_t& k) {
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) k++;
}

}  // namespace

bool isDecimalNumber(const std::string& text) {
  size_t k = 0;
  skipSign(text, k);
  size_t digits = skipDigits(text, k);
  if (k < text.size() && text[k] == '.') digits += skipDigits(text, ++k);
  if (digits == 0) return false;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    skipSign(text, ++k);
    if (skipDigits(text, k) == 0) return false;
  }
  return k == text.size();
}
