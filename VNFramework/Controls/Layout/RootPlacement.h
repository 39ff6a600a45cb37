// Placing a control that floats over its root window (tooltips, popup
// menus, submenus) at a point, kept inside the root window's client area.
#pragma once

#include "ControlBase/Control/Control.h"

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

// Where a submenu opens beside row `row` of its parent popup (the popup's
// coordinates; the popup's top-left at `popupInRoot`): right of the row, or
// left of the popup when it would cross the root window's right edge (back
// right when that crosses the left edge); at the row's top, moved up to
// meet the bottom edge when it would cross it, but never above the popup's
// top.
PointT<LONG> SubmenuPosition(const RectT<double> &row, const PointT<LONG> &popupInRoot,
                             const PointT<LONG> &submenuSize, const PointT<LONG> &rootSize);

// The control at `offset` from its parent's reference on both axes: relative
// part 0, anchor, reference and size kept.
void PlaceAtOffset(LControl &control, const PointT<LONG> &offset);

}  // namespace VN
