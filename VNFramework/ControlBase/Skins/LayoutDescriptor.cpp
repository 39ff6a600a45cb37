/*
 * Copies the per-axis layout fields of a descriptor into and out of AxisPosition, AxisSize and
 * AxisLimit records, so callers can handle X and Y alike by passing axis 0 or 1. Each getter and
 * its setter map the same fields to the same record members. A get followed by a set on the same
 * axis therefore leaves the descriptor unchanged. Any other axis value answers E_INVALIDARG and
 * neither reads nor writes a field.
 */
#include "ControlBase/Skins/LayoutDescriptor.h"

namespace VN {

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Clone() const {
  // This goes through the private defaulted copy constructor, which Clone can reach as a member;
  // every field is copied member by member.
  return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this));
}

HRESULT LLayoutDescriptor::GetPlacement(LONG axis, AxisPosition &position, AxisSize &size) const {
  if (axis == 0) {
    // The brace order must match AxisPosition's member order: anchor, kind, control, rel, abs,
    // docked.
    position = AxisPosition{xPlacementAnchor, xPositionToKind, xPositionToControl, xPositionRel, xPositionAbs, xIsDocked};
    size = AxisSize{xSizeToKind, xSizeToControl, xSizeRel, xSizeAbs};
  } else if (axis == 1) {
    position = AxisPosition{yPlacementAnchor, yPositionToKind, yPositionToControl, yPositionRel, yPositionAbs, yIsDocked};
    size = AxisSize{ySizeToKind, ySizeToControl, ySizeRel, ySizeAbs};
  } else {
    // On a bad axis the caller's out records keep whatever they held before the call.
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT LLayoutDescriptor::SetAxisPlacement(LONG axis, const AxisPosition &position, const AxisSize &size) {
  // A partial update needs a GetPlacement first, because all ten fields of the axis are
  // overwritten together.
  if (axis == 0) {
    xPlacementAnchor = position.anchor;
    xPositionToKind = position.kind;
    xPositionToControl = position.control;
    xPositionRel = position.rel;
    xPositionAbs = position.abs;
    xIsDocked = position.docked;
    xSizeToKind = size.kind;
    xSizeToControl = size.control;
    xSizeRel = size.rel;
    xSizeAbs = size.abs;
  } else if (axis == 1) {
    yPlacementAnchor = position.anchor;
    yPositionToKind = position.kind;
    yPositionToControl = position.control;
    yPositionRel = position.rel;
    yPositionAbs = position.abs;
    yIsDocked = position.docked;
    ySizeToKind = size.kind;
    ySizeToControl = size.control;
    ySizeRel = size.rel;
    ySizeAbs = size.abs;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT LLayoutDescriptor::GetSizeLimits(LONG axis, AxisLimit &minimum, AxisLimit &maximum) const {
  if (axis == 0) {
    // Limits carry no reference kind. toNamed alone tells the control itself (false) from the
    // named control in `control`.
    minimum = AxisLimit{xMinSizeToNamed, xMinSizeToControl, xMinSizeRel, xMinSizeAbs};
    maximum = AxisLimit{xMaxSizeToNamed, xMaxSizeToControl, xMaxSizeRel, xMaxSizeAbs};
  } else if (axis == 1) {
    minimum = AxisLimit{yMinSizeToNamed, yMinSizeToControl, yMinSizeRel, yMinSizeAbs};
    maximum = AxisLimit{yMaxSizeToNamed, yMaxSizeToControl, yMaxSizeRel, yMaxSizeAbs};
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT LLayoutDescriptor::SetSizeLimits(LONG axis, const AxisLimit &minimum, const AxisLimit &maximum) {
  if (axis == 0) {
    xMinSizeToNamed = minimum.toNamed;
    xMinSizeToControl = minimum.control;
    xMinSizeRel = minimum.rel;
    xMinSizeAbs = minimum.abs;
    xMaxSizeToNamed = maximum.toNamed;
    xMaxSizeToControl = maximum.control;
    xMaxSizeRel = maximum.rel;
    xMaxSizeAbs = maximum.abs;
  } else if (axis == 1) {
    yMinSizeToNamed = minimum.toNamed;
    yMinSizeToControl = minimum.control;
    yMinSizeRel = minimum.rel;
    yMinSizeAbs = minimum.abs;
    yMaxSizeToNamed = maximum.toNamed;
    yMaxSizeToControl = maximum.control;
    yMaxSizeRel = maximum.rel;
    yMaxSizeAbs = maximum.abs;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace VN
