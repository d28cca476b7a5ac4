// Named series of doubles written as, and read from, lines of hexadecimal bit patterns.
#include "series_text.h"

#include <sstream>

#include "bits_text.h"

std::string seriesText(const NamedSeries& series) {
  std::string text;
  for (const auto& [name, values] : series) {
    text += name + " " + std::to_string(values.size());
    for (double x : values) text += " " + hexBitsOf(x);
    text += "\n";
  }
  return text;
}

bool readSeriesText(const std::string& text, NamedSeries& out) {
  out.clear();
  std::istringstream in(text);
  std::string name, count;
  unsigned long long values = 0;
  while (in >> name) {
    // Each value takes 17 bytes of the text: a count beyond that is refused before any room is
    // made for it.
    if (!(in >> count) || !readCount(count, values) || values > text.size() / 17 ||
        out.count(name) > 0)
      return false;
    std::vector<double>& series = out[name];
    series.resize(values);
    for (double& x : series) {
      std::string word;
      in >> word;
      if (!readHexBits(word, x)) return false;
    }
  }
  return in.eof();
}
