// Placing a control that floats over its root window (tooltips, popup
// menus) at a point, kept inside the root window's client area.
#pragma once

#include "ControlBase/Control.h"

namespace VN {

enum class FloatingAnchor {
  // Anchor and relative part 0: the tooltip's placement.
  kReset,
  // The anchor kept and the docked flag set: the popup menu's placement.
  kKeepAndDock,
};

// The control's top-left corner at `wanted` (root-window coordinates),
// moved left and up as far as needed to keep it inside `rootSize` but never
// below 0, written per axis as the absolute position relative to `origin`
// (the parent's origin in root-window coordinates); its size settings stay.
void PlaceInsideRootWindow(LControl &control, const PointT<LONG> &wanted, const PointT<LONG> &origin,
                           const PointT<LONG> &rootSize, FloatingAnchor anchor);

}  // namespace VN
