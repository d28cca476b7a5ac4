// The random source's rejection rule and the order in which it uses the rand() values, with
// rand() replaced in this test program by a script of chosen values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "initial.h"

namespace {

std::vector<int> script;
std::size_t drawn = 0;

constexpr int kRandMax = 2147483647;
constexpr int kNearHalf = 1073741823;  // gives -1/2147483647, as near 0 as rand() can come

double coordinate(int u) { return 2.0 * u / 2147483647.0 - 1.0; }

}  // namespace

// Links in place of the C library's rand() for this test program only.
extern "C" int rand() noexcept {
  if (drawn < script.size()) return script[drawn++];
  ADD_FAILURE() << "gaussdist drew more values than the script holds";
  return kNearHalf;  // a point next to the origin is accepted, so a run-away loop ends
}

namespace {

// Each trial takes two values, the first as v1 and the second as v2. The point is rejected when
// rsq >= 1, also at exactly 1: a coordinate of exactly -1 or +1 (rand() values 0 and the largest)
// together with the other coordinate as near 0 as rand() allows gives rsq == 1.0.
TEST(GaussdistScripted, RejectsPointsOnOrOutsideTheCircleTwoValuesPerTrial) {
  const int u1 = 1500000000, u2 = 600000000;  // an accepted point
  script = {0,         kNearHalf,  // (-1, ~0): rsq == 1.0
            kNearHalf, kRandMax,   // (~0, +1): rsq == 1.0
            kRandMax,  kRandMax,   // (+1, +1): rsq == 2
            0,         0,          // (-1, -1)
            u1,        u2};
  ASSERT_EQ(coordinate(0) * coordinate(0) + coordinate(kNearHalf) * coordinate(kNearHalf), 1.0);
  double first = gaussdist();
  EXPECT_EQ(drawn, script.size());
  double second = gaussdist();
  EXPECT_EQ(drawn, script.size());  // the stored deviate needs no new values

  double v1 = coordinate(u1), v2 = coordinate(u2), rsq = v1 * v1 + v2 * v2;
  EXPECT_DOUBLE_EQ(first / second, v2 / v1);  // v2 first, v1 from the store
  EXPECT_DOUBLE_EQ(first * first + second * second, -2.0 * log(rsq));
}

TEST(GaussdistScripted, GeneratesOnEveryOtherCall) {
  script = {1500000000, 600000000, 700000000, 1400000000, 1200000000, 900000000};
  std::vector<std::size_t> drawnAfter;
  for (int call = 0; call < 5; call++) {
    gaussdist();
    drawnAfter.push_back(drawn);
  }
  EXPECT_EQ(drawnAfter, (std::vector<std::size_t>{2, 2, 4, 4, 6}));
}

}  // namespace
