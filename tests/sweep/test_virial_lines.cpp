// Unit tests of the sweep: the virial lines of the table, where they hold and what they give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "summary_json.h"
#include "sweep_test_support.h"
#include "virial.h"
#include "virial_lines.h"

using orvantis::sweep::virialLines;
using orvantis::sweep::VirialLines;
using orvantis::sweep::virialLinesAt;

namespace {

using namespace sweep_tests;

// The truncated series where it holds: t1 = B2 rho, t2 = B3 rho^2; the B2 line within
// |t1| <= 0.1 and |t2| <= 0.01, the B3 line within |t1| <= 0.21544 and |t2| <= 0.046416.
struct TermsCase {
  double t1, t2;
  bool b2, b3;
};

TEST(Sweep, VirialLinesHoldWhileTheirTermsStayUnderTheBound) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const TermsCase cases[] = {
      {0, 0, true, true},
      {0.1, 0.01, true, true},          // the B2 line's edges
      {-0.1, -0.01, true, true},
      {0.1001, 0, false, true},         // B2 rho past its edge, B3 = 0
      {0, 0.0101, false, true},         // the Boyle temperature: B2 = 0
      {-0.05, 0.02, false, true},       // the B2 line's left-out term too large
      {0.2154, 0.0464, false, true},    // the B3 line's edges
      {-0.2154, -0.0464, false, true},
      {0.2155, 0, false, false},
      {0, 0.0465, false, false},
      {-0.9, 1.18, false, false},       // argon at 300 K and 35000 mol/m^3
      {NaN, 0, false, false},
      {0, NaN, false, false},
  };
  for (const TermsCase& c : cases) {
    VirialLines lines = virialLines(c.t1, c.t2);
    std::string what = std::to_string(c.t1) + ", " + std::to_string(c.t2);
    ASSERT_EQ(lines.b2.has_value(), c.b2) << what;
    ASSERT_EQ(lines.b3.has_value(), c.b3) << what;
    if (c.b2) {
      EXPECT_EQ(*lines.b2, 1 + c.t1) << what;
    }
    if (c.b3) {
      EXPECT_EQ(*lines.b3, 1 + c.t1 + c.t2) << what;
    }
  }
}

TEST(Sweep, VirialLinesOfAGasUseItsCoefficientsAtTheGivenTemperature) {
  VirialLines at2000 = virialLinesAt("Ar", 310, 2000);
  double t1 = secondVirial("Ar", 310) * 2000, t2 = thirdVirial("Ar", 310) * 2000 * 2000;
  ASSERT_TRUE(at2000.b2 && at2000.b3);
  EXPECT_EQ(*at2000.b2, 1 + t1);
  EXPECT_EQ(*at2000.b3, 1 + t1 + t2);
  EXPECT_LT(t1, -0.03) << "argon at 310 K lies below its Boyle temperature";
  VirialLines at20000 = virialLinesAt("Ar", 310, 20000);
  EXPECT_FALSE(at20000.b2 || at20000.b3) << "a dense gas";
  for (double T : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    VirialLines none = virialLinesAt("Ar", T, 40);
    EXPECT_FALSE(none.b2 || none.b3) << T;
  }
}

}  // namespace
