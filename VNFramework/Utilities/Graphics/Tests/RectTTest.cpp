#include "Utilities/Graphics/RectT.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VN::RectT;

TEST(RectT, IntersectKeepsTheInnerEdgesAndGoesNegativeWhenApart) {
  const RectT<double> a(0, 0, 10, 10);
  EXPECT_EQ(a.Intersect(RectT<double>(5, 5, 20, 20)), RectT<double>(5, 5, 5, 5));
  // Left is max(0,20) = 20 and right is min(10,25) = 10, so the width is -10.
  EXPECT_EQ(a.Intersect(RectT<double>(20, 0, 5, 5)), RectT<double>(20, 0, -10, 5));
  // An empty result stays empty when intersected again.
  const RectT<double> apart = a.Intersect(RectT<double>(20, 0, 5, 5));
  // Intersecting again gives left max(20,-100) = 20 and right min(10,900) = 10, so the width stays
  // -10.
  EXPECT_LT(apart.Intersect(RectT<double>(-100, -100, 1000, 1000)).width, 0);
}

// The value nextafter(3.0, 0.0) lies within the tolerance and snaps to 3. The value 2.9999999 lies
// far outside it and floors to 2.
TEST(RectT, SnapToPixelsNormalisesAndFloorsEveryEdgeWithinTheTolerance) {
  const struct {
    RectT<double> in, expected;
  } cases[] = {
      {{0.5, 0.5, 2.0, 2.0}, {0, 0, 2, 2}},
      {{1.2, 2.7, 3.6, 0.2}, {1, 2, 3, 0}},
      {{20, 0, -10, 5}, {10, 0, 10, 5}},  // a missed intersection: x moves left by the width
      {{-0.5, -1.5, 1, 1}, {-1, -2, 1, 1}},
      {{std::nextafter(3.0, 0.0), 0, std::nextafter(2.0, 0.0), 1}, {3, 0, 2, 1}},
      {{2.9999999, 0, 1, 1}, {2, 0, 1, 1}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.in.SnapToPixels(), c.expected) << c.in.x << " " << c.in.width;
}

TEST(RectT, UnionSpansBothWithoutSpecialCasingEmptyOnes) {
  // The empty rectangle at the origin still pulls the left and top edges to 0.
  EXPECT_EQ(RectT<float>::Union(RectT<float>(0, 0, 0, 0), RectT<float>(5, 6, 2, 2)), RectT<float>(0, 0, 7, 8));
  EXPECT_EQ(RectT<float>::Union(RectT<float>(-2, 3, 1, 1), RectT<float>(1, -1, 1, 1)), RectT<float>(-2, -1, 4, 5));
}

TEST(RectT, ToDoubleWidensPixelRectangles) {
  EXPECT_EQ(RectT<LONG>(-3, 4, 2147483647, -2147483647 - 1).ToDouble(),
            RectT<double>(-3, 4, 2147483647.0, -2147483648.0));
}

}  // namespace
