// Named series of doubles written as, and read from, lines of hexadecimal bit patterns.
#include "series_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

std::string seriesText(const NamedSeries& series) {
  std::string text;
  for (const auto& [name, values] : series) {
    text += name + " " + std::to_string(values.size());
    for (double x : values) {
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      char word[20];
      snprintf(word, sizeof word, " %016" PRIx64, bits);
      text += word;
    }
    text += "\n";
  }
  return text;
}

bool readSeriesText(const std::string& text, NamedSeries& out) {
  out.clear();
  std::istringstream in(text);
  std::string name, count;
  while (in >> name) {
    if (!(in >> count) || count.size() > 12 || out.count(name) > 0) return false;
    for (unsigned char c : count)
      if (!isdigit(c)) return false;
    std::vector<double>& values = out[name];
    values.resize(std::stoull(count));
    for (double& x : values) {
      std::string word;
      in >> word;
      if (word.size() != 16) return false;
      for (unsigned char c : word)
        if (!isxdigit(c)) return false;
      std::uint64_t bits = std::stoull(word, nullptr, 16);
      std::memcpy(&x, &bits, sizeof x);
    }
  }
  return in.eof();
}
