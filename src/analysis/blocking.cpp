// Block averaging of a correlated series: the blocking levels fed online, and the error read off
// their plateau.
#include "blocking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "bits_text.h"

namespace {

// Each pushed value enters level 0, and every second value of a level sends the mean of its pair
// one level up. result() climbs the levels without changing them and stops at the first that meets
// the block size criterion. The state text carries waiting halves of pairs too, so a restored
// accumulator pairs later values as the saved one would. largestBlockingVariance uses none of
// these levels: it halves its own copy of the series.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The first line of a state: its name, its layout's version and the count of level lines.
constexpr const char* kStateName = "blocking";
constexpr int kStateVersion = 1;

}  // namespace

void BlockAverage::push(double x) {
  for (int k = 0; k < kLevels; k++) {
    Level& level = levels_[k];
    level.count++;
    double delta = x - level.mean;
    level.mean += delta / level.count;
    // One factor is taken before the mean moves and one after: with 1 held, pushing 3 gives delta
    // 2, mean 2 and M2 2 * 1 = 2.
    level.M2 += delta * (x - level.mean);
    // The first of a pair ends the push here. Pushing 1, 3, 5, 7 gives level 1 the means 2 and 6,
    // and level 2 the mean 4.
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
  // tooShort starts true, and only a level that meets the criterion with at least kMinBlocks
  // blocks clears it.
  BlockingResult out{n, n > 0 ? values.mean : NaN, NaN, NaN, NaN, NaN, 1, n, true};
  if (n < 2) return out;
  out.variance = values.M2 / (n - 1);
  double g = 1;
  for (int k = 0; k < kLevels && levels_[k].count >= 2; k++) {
    const Level& level = levels_[k];
    double s2 = level.M2 / (level.count * (level.count - 1.0));
    // Equal values would give 0 / 0 here, so g is set to 1.
    g = out.variance > 0 ? n * s2 / out.variance : 1;
    out.standardError = std::sqrt(s2);
    out.blockSize = 1LL << k;
    out.blocks = level.count;
    // The left side is the block size cubed. With n = 1000 and g = 1 the bound is 2000: k = 3
    // gives 512, k = 4 gives 4096 and is chosen, with 62 blocks.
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
    text += std::to_string(level.count) + " " + hexBitsOf(level.mean) + " " +
            hexBitsOf(level.M2) + " " + (level.holding ? "1" : "0") + " " +
            hexBitsOf(level.held) + "\n";
  }
  return text;
}

bool BlockAverage::restoreState(const std::string& text) {
  std::istringstream in(text);
  std::string name, version, count;
  in >> name >> version >> count;
  unsigned long long used = 0;
  if (name != kStateName || version != std::to_string(kStateVersion) || !readCount(count, used) ||
      used > kLevels)
    return false;
  // Parsed into a local array, so that a bad line further down leaves levels_ untouched.
  std::array<Level, kLevels> levels{};
  for (unsigned k = 0; k < used; k++) {
    std::string words[5];
    for (std::string& word : words) in >> word;
    Level& level = levels[k];
    unsigned long long count = 0;
    if (!readCount(words[0], count) || count < 1 || !readHexBits(words[1], level.mean) ||
        !readHexBits(words[2], level.M2) || (words[3] != "0" && words[3] != "1") ||
        !readHexBits(words[4], level.held))
      return false;
    level.count = static_cast<long long>(count);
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
  // minBlocks of at least 2 keeps count - 1 above zero and makes the loop end as the series
  // shrinks.
  while (static_cast<long long>(x.size()) >= minBlocks) {
    const double count = double(x.size());
    double mean = 0, squares = 0;
    for (double value : x) mean += value;
    mean /= count;
    for (double value : x) squares += (value - mean) * (value - mean);
    largest = std::max(largest, squares / (count * (count - 1)));
    std::vector<double> halved(x.size() / 2);
    // An odd last value has no partner and is dropped: 5 values leave 2 means.
    for (size_t i = 0; i < halved.size(); i++) halved[i] = 0.5 * (x[2 * i] + x[2 * i + 1]);
    x = std::move(halved);
  }
  return largest;
}
