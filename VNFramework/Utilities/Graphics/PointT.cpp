#include "Utilities/Graphics/PointT.h"

namespace VN {

LONG RoundToPixel(double v) {
  if (!(v >= -2147483648.0)) return -2147483647 - 1;
  if (v > 2147483647.0) return 2147483647;
  // In range, the sum truncates to a value that fits.
  return static_cast<LONG>(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace VN
