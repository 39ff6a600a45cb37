/*
 * Checks PointT<double>::Round. Each coordinate becomes a LONG, halves go away from zero, values
 * beyond the LONG range saturate, and NaN gives the LONG minimum. Round returns a new pair and
 * leaves the source unchanged.
 */
#include "Utilities/Graphics/PointT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using VN::PointT;

TEST(PointT, RoundsHalvesAwayFromZeroWithinTheLongRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v;
    LONG expected;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {1.5, 2},
      {-1.5, -2},
      {0.4, 0},
      {-0.4, 0},
      {0.0, 0},
      {-0.0, 0},
      {nan, -2147483647 - 1},
      {3e9, 2147483647},
      {-3e9, -2147483647 - 1},
      {2147483647.4, 2147483647},
      {2147483646.6, 2147483647},
      {-2147483648.4, -2147483647 - 1},
      {-2147483647.6, -2147483647 - 1},
      {std::nextafter(0.5, 0.0), 1},  // the sum is exactly 1.0 in double precision
  };
  for (const auto &c : cases) {
    // Each value is tried as x and as y, so both coordinates follow one rule.
    EXPECT_EQ(PointT<double>(c.v, 0.0).Round(), PointT<LONG>(c.expected, 0)) << c.v;
    EXPECT_EQ(PointT<double>(0.0, c.v).Round(), PointT<LONG>(0, c.expected)) << c.v;
  }
}

TEST(PointT, RoundLeavesThePairUnchanged) {
  const PointT<double> size(10.5, -3.25);
  const PointT<LONG> pixels = size.Round();
  EXPECT_EQ(pixels.x, 11);
  EXPECT_EQ(pixels.y, -3);
  EXPECT_EQ(size, PointT<double>(10.5, -3.25));
}

}  // namespace
