// The means with their errors as standard error gives them: the error to two significant
// digits, the mean to the same place, and the mean alone where there is no error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "run_report.h"

using orvantis::run::meanWithError;

namespace {

struct Rounding {
  double mean, error;
  const char* shown;
};

TEST(MeanWithError, RoundsTheErrorToTwoDigitsAndTheMeanToItsPlace) {
  const Rounding cases[] = {
      {300.0912, 0.0412, "300.091 +- 0.041"},
      {27362966.15, 541234, "27360000 +- 540000"},  // pascal: the place is above the units
      {0.94512, 0.04249, "0.945 +- 0.042"},
      {2.69612, 0.09961, "2.696 +- 0.100"},  // the error rounds up into a third digit
      {-1.5, 0.25, "-1.50 +- 0.25"},
      {1e-7, 3.3e-9, "0.0000001000 +- 0.0000000033"},
      {300.5, NAN, "300.5"},  // no error: the mean as %g writes it
      {300.5, 0, "300.5"},
      {NAN, 0.1, "nan"},
  };
  for (const Rounding& c : cases)
    EXPECT_EQ(meanWithError(c.mean, c.error), c.shown) << c.mean << " +- " << c.error;
}

}  // namespace
