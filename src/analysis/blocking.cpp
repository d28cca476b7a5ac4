// Block averaging of a correlated series: the blocking levels fed online, and the error read off
// their plateau.
#include "blocking.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// The first line of a state: its name, its layout's version and the count of level lines.
constexpr const char* kStateName = "blocking";
constexpr int kStateVersion = 1;

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// A count of at most 18 decimal digits.
bool decimal(const std::string& word, long long& x) {
  if (word.empty() || word.size() > 18) return false;
  for (unsigned char c : word)
    if (!isdigit(c)) return false;
  x = std::stoll(word);
  return true;
}

// A double as exactly 16 hexadecimal digits of its bits.
bool hexBits(const std::string& word, double& x) {
  if (word.size() != 16) return false;
  for (unsigned char c : word)
    if (!isxdigit(c)) return false;
  std::uint64_t bits = std::stoull(word, nullptr, 16);
  std::memcpy(&x, &bits, sizeof x);
  return true;
}

}  // namespace

void BlockAverage::push(double x) {
  for (int k = 0; k < kLevels; k++) {
    Level& level = levels_[k];
    level.count++;
    double delta = x - level.mean;
    level.mean += delta / level.count;
    level.M2 += delta * (x - level.mean);
    if (!level.holding) {
      level.held = x;
      level.holding = true;
      return;
    }
    level.holding = false;
    x = (level.held + x) / 2;
  }
}

BlockingResult BlockAverage::result() const {
  const Level& values = levels_[0];
  const long long n = values.count;
  BlockingResult out{n, n > 0 ? values.mean : NaN, NaN, NaN, NaN, NaN, 1, n, true};
  if (n < 2) return out;
  out.variance = values.M2 / (n - 1);
  double g = 1;
  for (int k = 0; k < kLevels && levels_[k].count >= 2; k++) {
    const Level& level = levels_[k];
    double s2 = level.M2 / (level.count * (level.count - 1.0));
    g = out.variance > 0 ? n * s2 / out.variance : 1;
    out.standardError = std::sqrt(s2);
    out.blockSize = 1LL << k;
    out.blocks = level.count;
    if (std::ldexp(1.0, 3 * k) > 2.0 * n * g * g) {
      out.tooShort = level.count < kMinBlocks;
      break;
    }
  }
  out.correlationTime = g / 2;
  out.independentSamples = n / g;
  return out;
}

// One line per level in use (the levels with values are the first ones): count, mean, M2,
// holding and held, the doubles as 16 hexadecimal digits of their bits.
std::string BlockAverage::state() const {
  int used = 0;
  while (used < kLevels && levels_[used].count > 0) used++;
  std::string text = std::string(kStateName) + " " + std::to_string(kStateVersion) + " " +
                     std::to_string(used) + "\n";
  for (int k = 0; k < used; k++) {
    const Level& level = levels_[k];
    char line[100];
    snprintf(line, sizeof line, "%lld %016" PRIx64 " %016" PRIx64 " %d %016" PRIx64 "\n",
             level.count, bitsOf(level.mean), bitsOf(level.M2), level.holding ? 1 : 0,
             bitsOf(level.held));
    text += line;
  }
  return text;
}

bool BlockAverage::restoreState(const std::string& text) {
  std::istringstream in(text);
  std::string name, version, count;
  in >> name >> version >> count;
  long long used = -1;
  if (name != kStateName || version != std::to_string(kStateVersion) || !decimal(count, used) ||
      used > kLevels)
    return false;
  std::array<Level, kLevels> levels{};
  for (int k = 0; k < used; k++) {
    std::string words[5];
    for (std::string& word : words) in >> word;
    Level& level = levels[k];
    if (!decimal(words[0], level.count) || level.count < 1 || !hexBits(words[1], level.mean) ||
        !hexBits(words[2], level.M2) || (words[3] != "0" && words[3] != "1") ||
        !hexBits(words[4], level.held))
      return false;
    level.holding = words[3] == "1";
  }
  if (!(in >> std::ws).eof()) return false;
  levels_ = levels;
  return true;
}

BlockingResult blockAverage(const std::vector<double>& series) {
  BlockAverage blocking;
  for (double x : series) blocking.push(x);
  return blocking.result();
}

double largestBlockingVariance(std::vector<double> x, long long minBlocks) {
  double largest = 0;
  while (static_cast<long long>(x.size()) >= minBlocks) {
    const double count = double(x.size());
    double mean = 0, squares = 0;
    for (double value : x) mean += value;
    mean /= count;
    for (double value : x) squares += (value - mean) * (value - mean);
    largest = std::max(largest, squares / (count * (count - 1)));
    std::vector<double> halved(x.size() / 2);
    for (size_t i = 0; i < halved.size(); i++) halved[i] = 0.5 * (x[2 * i] + x[2 * i + 1]);
    x = std::move(halved);
  }
  return largest;
}
