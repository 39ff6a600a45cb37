// The placement and text settings of one control, as a skin's SubControl
// gives them. Reference kinds of positions: 0 parent or screen, 1 client or
// active window, 2 a named control; of sizes: 0 parent or screen, 1 client or
// active window, 2 the control itself, 3 a named control. Minimum and maximum
// sizes refer to the control itself unless a name is given.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

// The position setting of one axis.
struct AxisPosition {
  float anchor = 0;
  LONG kind = 0;
  StringT<WCHAR, char> control;
  float rel = 0;
  double abs = 0;
  bool docked = false;
  bool operator==(const AxisPosition &) const = default;
};

// The size setting of one axis.
struct AxisSize {
  LONG kind = 0;
  StringT<WCHAR, char> control;
  float rel = 0;
  double abs = 0;
  bool operator==(const AxisSize &) const = default;
};

// The minimum or maximum size setting of one axis: the control itself
// (toNamed false) or a named child, or "Children" for all of them.
struct AxisLimit {
  bool toNamed = false;
  StringT<WCHAR, char> control;
  float rel = 0;
  double abs = 0;
  bool operator==(const AxisLimit &) const = default;
};

class LLayoutDescriptor : public virtual LRefCountedObject {
 public:
  static constexpr LONG kToParent = 0;
  static constexpr LONG kToClient = 1;
  static constexpr LONG kPositionToNamed = 2;
  static constexpr LONG kSizeToSelf = 2;
  static constexpr LONG kSizeToNamed = 3;

  static RCPtr<LLayoutDescriptor> Create() { return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor()); }
  // A new descriptor with every field copied.
  RCPtr<LLayoutDescriptor> Clone() const;
  // axis 0 is X, 1 is Y; E_INVALIDARG for any other axis.
  HRESULT GetPlacement(LONG axis, AxisPosition &position, AxisSize &size) const;
  // Writes both records of the axis; the position's docked flag is the
  // axis' docked flag.
  HRESULT SetAxisPlacement(LONG axis, const AxisPosition &position, const AxisSize &size);
  HRESULT GetSizeLimits(LONG axis, AxisLimit &minimum, AxisLimit &maximum) const;
  HRESULT SetSizeLimits(LONG axis, const AxisLimit &minimum, const AxisLimit &maximum);

  bool clipToParent = true;
  LONG zOrder = 0;
  LONG tabStop = 0;
  bool isVisible = true;
  bool isEnabled = true;
  bool xIsDocked = false;
  bool yIsDocked = false;
  float xPlacementAnchor = 0;
  LONG xPositionToKind = kToClient;
  StringT<WCHAR, char> xPositionToControl;
  float xPositionRel = 0;
  double xPositionAbs = 0;
  float yPlacementAnchor = 0;
  LONG yPositionToKind = kToClient;
  StringT<WCHAR, char> yPositionToControl;
  float yPositionRel = 0;
  double yPositionAbs = 0;
  LONG xSizeToKind = kSizeToSelf;
  StringT<WCHAR, char> xSizeToControl;
  float xSizeRel = 0;
  double xSizeAbs = 16.0;
  LONG ySizeToKind = kSizeToSelf;
  StringT<WCHAR, char> ySizeToControl;
  float ySizeRel = 0;
  double ySizeAbs = 40.0;
  bool xMinSizeToNamed = false;
  StringT<WCHAR, char> xMinSizeToControl;
  float xMinSizeRel = 0;
  double xMinSizeAbs = 0;
  bool yMinSizeToNamed = false;
  StringT<WCHAR, char> yMinSizeToControl;
  float yMinSizeRel = 0;
  double yMinSizeAbs = 0;
  bool xMaxSizeToNamed = false;
  StringT<WCHAR, char> xMaxSizeToControl;
  float xMaxSizeRel = 0;
  double xMaxSizeAbs = 0;
  bool yMaxSizeToNamed = false;
  StringT<WCHAR, char> yMaxSizeToControl;
  float yMaxSizeRel = 0;
  double yMaxSizeAbs = 0;
  StringT<WCHAR, char> textDecoration;
  LONG textOverflowX = 0;  // 0 "Clip", 1 "Expand", 2 "Wrap"
  LONG textOverflowY = 0;  // 0 "Clip", 1 "Expand"
  LONG layoutOrder = 0;

 private:
  LLayoutDescriptor() = default;
  LLayoutDescriptor(const LLayoutDescriptor &) = default;
};

}  // namespace VN
