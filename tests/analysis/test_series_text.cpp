// Series kept as text for a checkpoint: back bit for bit, and damaged text refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "series_text.h"

namespace {

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(SeriesText, ReadsBackBitForBit) {
  const NamedSeries kept = {{"T", {300.125, -0.0, 5e-324, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()}},
                            {"empty", {}},
                            {"U", {-4115.389496666055}}};
  NamedSeries back;
  ASSERT_TRUE(readSeriesText(seriesText(kept), back));
  ASSERT_EQ(back.size(), kept.size());
  for (const auto& [name, values] : kept) {
    ASSERT_EQ(back[name].size(), values.size()) << name;
    for (size_t i = 0; i < values.size(); i++)
      EXPECT_TRUE(sameBits(back[name][i], values[i])) << name << " " << i;
  }
}

TEST(SeriesText, RefusesDamagedText) {
  const std::string good = seriesText({{"P", {1.0, 2.0}}});
  NamedSeries out;
  for (const std::string& bad :
       {good.substr(0, good.size() - 5),                      // a value cut short
        std::string("P 3 3ff0000000000000 4000000000000000\n"),  // fewer values than counted
        std::string("P\n"),                                   // a name without its count
        std::string("P x1 3ff0000000000000\n"),               // a count that is no number
        std::string("P 1 3ff000000000000g\n"),                // a value that is not hexadecimal
        std::string("P 999999999999 3ff0000000000000\n"),     // more values than the text holds
        good + good})                                         // the same series twice
    EXPECT_FALSE(readSeriesText(bad, out)) << bad;
}

}  // namespace
