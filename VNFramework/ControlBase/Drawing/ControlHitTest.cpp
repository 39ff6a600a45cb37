// Hit testing through the control tree: the deepest control under a point,
// where controls drawing outside their parents win by their effective Z
// layer and transparent look pixels let the point fall through.

#include <climits>

#include "ControlBase/Control/Control.h"

namespace VN {

namespace {

// Clamps before rounding, the reverse of the drawing code's Whole.
LONG WholeCoordinate(double v) { return RoundToPixel(std::clamp(v, -kPixelLimit, kPixelLimit)); }

// Half-open: the right and bottom edges are outside.
bool Contains(const RectT<LONG> &r, const PointT<LONG> &p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

RectT<LONG> WholeRect(const RectT<double> &r) {
  return RectT<LONG>(WholeCoordinate(r.x), WholeCoordinate(r.y), WholeCoordinate(r.width), WholeCoordinate(r.height));
}

}  // namespace

// The point is in the control's local space. It is moved into parent space by the rounded origin,
// then tested against the unrounded rectangle, clamped to the pixel limit.
bool LControl::HitTest(const PointT<LONG> &point) {
  const double x = std::clamp(static_cast<double>(point.x) + RoundToPixel(m_rect.x), -kPixelLimit, kPixelLimit);
  const double y = std::clamp(static_cast<double>(point.y) + RoundToPixel(m_rect.y), -kPixelLimit, kPixelLimit);
  return x >= m_rect.x && y >= m_rect.y && x < m_rect.x + m_rect.width && y < m_rect.y + m_rect.height;
}

bool LControl::IsDockedOnBothAxes() const { return m_placement && m_placement->xIsDocked && m_placement->yIsDocked; }

// Only a clipping, non-root control that is not docked on both axes can be outside. The point is
// mapped into the parent's client space through the control's position, the parent's scroll offset
// and the client origin, then tested against that area rounded to whole pixels.
bool LControl::IsOutsideParentClientArea(const PointT<LONG> &point) const {
  if (!m_parent || !ClipsToParent() || IsDockedOnBothAxes()) return false;
  const RectT<double> client = m_parent->GetClientArea(-1);
  const PointT<LONG> inParent(point.x + RoundToPixel(m_rect.x - m_parent->m_scrollOffset.x + client.x),
                              point.y + RoundToPixel(m_rect.y - m_parent->m_scrollOffset.y + client.y));
  return !Contains(WholeRect(client), inParent);
}

// Returns the deepest control under the point, its local point and its effective Z layer. On
// entry, layer holds the layer a hit must beat.
RCPtr<LControl> LControl::ControlAtPoint(const PointT<LONG> &point, bool mayHit, PointT<LONG> &local, LONG &layer) {
  local = PointT<LONG>();
  const bool hit = HitTest(point);
  if (!IsMarkedVisible() || m_rect.width <= 0 || m_rect.height <= 0 || !(hit || m_unclippedDescendants > 0))
    return RCPtr<LControl>();
  const LONG ownLayer = GetEffectiveZLayer();
  RCPtr<LControl> best;
  LONG bestLayer = INT32_MIN;
  PointT<LONG> bestLocal;
  const PointT<LONG> scroll = m_scrollOffset.Round();
  // One child walk per shown look; a control showing no look walks once
  // over its client area.
  auto searchChildren = [&](LONG lookIndex) {
    const RectT<LONG> client = WholeRect(GetClientArea(lookIndex));
    const bool inClient = Contains(client, point);
    const PointT<LONG> q(point.x - client.x + scroll.x, point.y - client.y + scroll.y);
    for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
      const RCPtr<LControl> child = m_children.GetAt(k, kZOrder);
      // A child is searched when nothing has been found yet and this control can hit there or has
      // its own layer. A child that draws outside this control, or that has such descendants, is
      // always searched.
      const bool tried = (!best && ((mayHit && hit && (inClient || child->IsDockedOnBothAxes())) ||
                                    ownLayer > INT32_MIN)) ||
                         !child->ClipsToParent() || child->m_unclippedDescendants > 0;
      if (!tried) continue;
      PointT<LONG> childLocal;
      LONG childLayer = layer;
      const PointT<LONG> inChild(q.x - RoundToPixel(child->m_rect.x), q.y - RoundToPixel(child->m_rect.y));
      RCPtr<LControl> found = child->ControlAtPoint(inChild, mayHit && hit, childLocal, childLayer);
      // Children are walked from the top of the Z order down, so a later find replaces the best
      // only with a strictly higher layer; on a tie the topmost wins.
      if (found && (!best || childLayer > bestLayer)) {
        best = found;
        bestLayer = childLayer;
        bestLocal = childLocal;
      }
    }
  };
  if (GetFirstVisibleLookIndex() < 0) {
    searchChildren(-1);
  } else {
    for (LONG i = 0; i < m_looks.GetCount(); ++i)
      if (*m_looks.GetAt(i) && GetLookOpacityAt(i) > 0) searchChildren(i);
  }
  if (best) {
    local = bestLocal;
    layer = bestLayer;
    return best;
  }
  // The control answers only when no descendant did. Its own layer must beat the incoming one;
  // without its own layer, mayHit decides. It also needs a real hit, must not be excluded, must
  // lie inside the parent's client area, and a shown look must be opaque at the point.
  const bool beatsLayer = ownLayer > INT32_MIN ? ownLayer > layer : mayHit;
  if (!beatsLayer || !hit || m_hitTestExcluded || IsOutsideParentClientArea(point) || HitTestLooks(point))
    return RCPtr<LControl>();
  local = point;
  layer = ownLayer;
  return RCPtr<LControl>(this);
}

}  // namespace VN
