// Unit tests of the sweep: the messages between the ranks of the MPI form.
#include <gtest/gtest.h>

#include "point_files.h"
#include "point_summary.h"
#include "sweep_test_support.h"
#include "wire_format.h"

using orvantis::sweep::AveragesRow;
using orvantis::sweep::decodePoint;
using orvantis::sweep::decodeResult;
using orvantis::sweep::encodePoint;
using orvantis::sweep::encodeResult;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointStatus;
using orvantis::sweep::StatePoint;
using orvantis::sweep::SummaryFields;

namespace {

using namespace sweep_tests;

TEST(Sweep, ResultsSurviveTheirEncoding) {
  PointResult r = complete(12.625);
  // The values are filled in by position and read back below by name, so the list must follow the
  // field order of the summary. The empty eighth value tests that an empty field in the middle
  // does not shift the "2" after it.
  r.summary = {"180", "0.21000", "3700.00000", "0.03700", "410.5", "459", "0.99896", "", "2"};
  PointResult back = decodeResult(encodeResult(r));
  const SummaryFields& s = back.summary;
  EXPECT_EQ((Values{s.measuredSteps, s.Tstderr, s.Pstderr, s.Zstderr, s.independentSamples,
                    s.firstWallHitStep, s.zVirialB2, s.zVirialB3, s.warnings}),
            (Values{"180", "0.21000", "3700.00000", "0.03700", "410.5", "459", "0.99896", "",
                    "2"}));
  EXPECT_EQ(back.status, r.status);
  // Exact equality, so the encoding may not round this number.
  EXPECT_EQ(back.wallSeconds, r.wallSeconds);
  const AveragesRow& a = back.averages;
  EXPECT_EQ((Values{a.totalTime, a.T, a.P, a.gc, a.Z, a.V, a.N}),
            (Values{r.averages.totalTime, r.averages.T, r.averages.P, r.averages.gc, r.averages.Z,
                    r.averages.V, r.averages.N}));
  // These statuses are sent with an empty reason and default averages, so a message with hardly
  // any content must still decode to its own status.
  for (PointStatus status : {PointStatus::Pending, PointStatus::Running, PointStatus::Failed,
                             PointStatus::Interrupted})
    EXPECT_EQ(decodeResult(encodeResult({status, "", {}, -1})).status, status);
  // Commas and quotes in a reason must come back unchanged.
  PointResult refused{PointStatus::Refused, "too, \"dense\"", {}, 0.25};
  EXPECT_EQ(decodeResult(encodeResult(refused)).reason, refused.reason);
  EXPECT_FALSE(back.continued);
  r.continued = true;
  EXPECT_TRUE(decodeResult(encodeResult(r)).continued);
  // Text that is no result gives a failed point instead of an exception.
  EXPECT_EQ(decodeResult("nonsense").status, PointStatus::Failed);
}

TEST(Sweep, PointsSurviveTheirEncodingAndTheStopMessageIsNoPoint) {
  struct Message {
    int seed, steps;
  };
  // The seeds run from 0 to 2147483647, the largest 32-bit int.
  for (Message m : {Message{0, 0}, Message{2147483647, 1}, Message{3, 50000}}) {
    // Temperature and density travel as text: "2.5e2" must not return as "250", and the negative
    // density is carried without being judged.
    StatePoint point{"Xe", "2.5e2", "-0.5", m.seed};
    StatePoint back;
    // Starts at -1, which no message here carries, so a count left unset would show.
    int backSteps = -1;
    ASSERT_TRUE(decodePoint(encodePoint(point, m.steps), back, backSteps)) << m.steps;
    EXPECT_EQ(back.gas, point.gas);
    EXPECT_EQ(back.temperature, point.temperature);
    EXPECT_EQ(back.density, point.density);
    EXPECT_EQ(back.seed, point.seed);
    EXPECT_EQ(backSteps, m.steps);
  }
  StatePoint untouched{"Ar", "300", "40"};
  int steps = 7;
  // The fields are separated by the character 0x1f. The literals are split after each \x1f because
  // a hex escape takes in every hex digit that follows, and would swallow the 300. The longest
  // entry has four fields, one short of the five values of a point: gas, temperature, density,
  // seed and steps.
  const char* const notPoints[] = {"", "Ar", "Ar\x1f" "300\x1f" "40",
                                   "Ar\x1f" "300\x1f" "40\x1f" "7"};
  for (const char* notAPoint : notPoints) {
    // On false, the caller's point and steps are expected to keep the values they had.
    EXPECT_FALSE(decodePoint(notAPoint, untouched, steps)) << notAPoint;
    EXPECT_EQ(untouched.gas, "Ar");
    EXPECT_EQ(steps, 7);
  }
}

}  // namespace
