// Text helpers that the sweep's units share.
#include "sweep_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvantis::sweep {

// Splits, trims, escapes and formats text and reads whole files; the functions share no state and
// do not call one another.
std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type end = text.find(separator, start);
    // For the last piece end is npos, and npos - start still reaches past the end of the text, so
    // substr takes the rest; empty text gives one empty piece.
    items.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

std::string escapedText(const std::string& text) {
  std::string escaped;
  // As unsigned char, a byte of 0x80 or above stays positive, so %02x writes two digits and code
  // has room for "\x", both digits and the terminating null.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      escaped += static_cast<char>(c);
      continue;
    }
    char code[5];
    snprintf(code, sizeof code, "\\x%02x", c);
    escaped += code;
  }
  return escaped;
}

std::string formatted(const char* format, double value) {
  char text[64];
  // A result longer than 63 characters is cut to fit.
  snprintf(text, sizeof text, format, value);
  return text;
}

bool readRegularFile(const std::string& path, std::string& text) {
  struct stat info;
  // The type is checked before opening because opening a FIFO could block.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  text = contents.str();
  return true;
}

}  // namespace orvantis::sweep
