/*
 * Copies layout descriptors whole and hands out one axis's placement at a time, packing that
 * axis's x or y fields into the position and size records callers read.
 */
#include "ControlBase/LayoutDescriptor.h"

namespace VN {

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Clone() const {
  return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this));
}

// Axis 0 reads the x fields and axis 1 the y fields; any other axis returns E_INVALIDARG and
// leaves both outputs untouched.
HRESULT LLayoutDescriptor::GetPlacement(LONG axis, AxisPosition &position, AxisSize &size) const {
  if (axis == 0) {
    position = AxisPosition{xPlacementAnchor, xPositionToKind, xPositionToControl, xPositionRel, xPositionAbs, xIsDocked};
    size = AxisSize{xSizeToKind, xSizeToControl, xSizeRel, xSizeAbs};
  } else if (axis == 1) {
    position = AxisPosition{yPlacementAnchor, yPositionToKind, yPositionToControl, yPositionRel, yPositionAbs, yIsDocked};
    size = AxisSize{ySizeToKind, ySizeToControl, ySizeRel, ySizeAbs};
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace VN
