// Rectangle tests shared by the control's drawing, invalidation and hit
// testing, and by the root window's painting.
#pragma once

#include "Utilities/Graphics/RectT.h"

namespace VN {

// 2^-52: two rectangles of doubles meet when both sizes of their
// intersection exceed it.
inline constexpr double kRectEpsilon = 2.220446049250313e-16;

inline bool HasArea(const RectT<double> &r) { return r.width > kRectEpsilon && r.height > kRectEpsilon; }

}  // namespace VN
