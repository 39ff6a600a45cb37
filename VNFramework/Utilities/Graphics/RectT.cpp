/*
 * Floors a coordinate to a pixel edge, but a value within a relative 2^-52 below the next integer
 * gives that integer.
 */
#include "Utilities/Graphics/RectT.h"

#include <cmath>

namespace VN {

double FloorToPixelEdge(double v) {
  constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52
  const double floor = std::floor(v);
  const double next = floor + 1.0;
  return next - v <= std::fabs(v) * kTolerance ? next : floor;
}

}  // namespace VN
