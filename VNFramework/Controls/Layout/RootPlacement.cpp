/*
 * Helpers that place controls floating over the root window. The two placement functions read each
 * axis's current placement from the control's placement record, change only the position part and
 * write it back with SetAxisPlacement. Both return at once when the control has no placement
 * record. SubmenuPosition computes a point in the parent popup's coordinates and changes no
 * control.
 */
#include "Controls/Layout/RootPlacement.h"

namespace VN {

void PlaceInsideRootWindow(LControl &control, const PointT<LONG> &wanted, const PointT<LONG> &origin,
                           const PointT<LONG> &rootSize, FloatingAnchor anchor) {
  if (!control.GetPlacementRecord()) return;
  const double ownSize[2] = {control.GetRect().width, control.GetRect().height};
  const LONG at[2] = {wanted.x, wanted.y}, from[2] = {origin.x, origin.y}, limit[2] = {rootSize.x, rootSize.y};
  for (LONG axis = 0; axis < 2; ++axis) {
    double p = at[axis];
    // Example: limit 800, own width 100, wanted 750 gives 850 > 800, so p becomes 700; with own
    // width 900, p becomes -100 and the next line sets it to 0.
    if (p + ownSize[axis] > limit[axis]) p = limit[axis] - ownSize[axis];
    if (p < 0) p = 0;
    AxisPosition position;
    AxisSize size;
    control.GetPlacementRecord()->GetPlacement(axis, position, size);
    // kReset clears the anchor; kKeepAndDock keeps it and sets the docked flag.
    if (anchor == FloatingAnchor::kReset) position.anchor = 0;
    else position.docked = true;
    position.rel = 0;
    // Example: p 700 and origin 200 store abs 500; rel is 0, so abs alone sets the position.
    position.abs = p - from[axis];
    control.SetAxisPlacement(axis, position, size);
  }
}

PointT<LONG> SubmenuPosition(const RectT<double> &row, const PointT<LONG> &popupInRoot,
                             const PointT<LONG> &submenuSize, const PointT<LONG> &rootSize) {
  const LONG rightOfRow = static_cast<LONG>(row.x + row.width);
  LONG x = rightOfRow;
  // Example: popup at x 600, row right edge 150, submenu 100 wide, root 800: 850 > 800, so x
  // becomes -100, left of the popup.
  if (popupInRoot.x + x + submenuSize.x > rootSize.x) x = -submenuSize.x;
  // With the popup at x 50, the left-side x of -100 gives -50 < 0, so x goes back to the row's
  // right edge.
  if (popupInRoot.x + x < 0) x = rightOfRow;
  LONG y = static_cast<LONG>(row.y);
  if (popupInRoot.y + y + submenuSize.y > rootSize.y) y = rootSize.y - popupInRoot.y - submenuSize.y;
  if (popupInRoot.y + y < 0) y = 0;
  return PointT<LONG>(x, y);
}

void PlaceAtOffset(LControl &control, const PointT<LONG> &offset) {
  if (!control.GetPlacementRecord()) return;
  const LONG at[2] = {offset.x, offset.y};
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition position;
    AxisSize size;
    control.GetPlacementRecord()->GetPlacement(axis, position, size);
    position.rel = 0;
    // rel is set to 0 so that abs alone gives the offset from the parent's reference.
    position.abs = at[axis];
    control.SetAxisPlacement(axis, position, size);
  }
}

}  // namespace VN
