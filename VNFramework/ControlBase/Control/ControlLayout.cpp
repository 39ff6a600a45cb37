// Placement: the rectangle a control's placement record asks for, its
// minimum and maximum sizes, the rounding, and SetRect's propagation to the
// children, the later siblings, the parent and the root window.

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"

namespace VN {

namespace {

// The difference below which two sizes count as equal, 10 x 2^-52.
constexpr double kSizeTolerance = 2.220446049250313e-15;
// Equal to DBL_EPSILON, 2^-52; ApplyMaxSize skips a reference smaller than this on either axis.
constexpr double kEpsilon = 2.220446049250313e-16;
// The text client width and height are limited to +-2^23.
constexpr double kTextLimit = 8388608.0;
// The name that LimitReference takes as the union of all children when no child is actually called
// so.
const StringT<WCHAR, char> kChildren(u"Children");

// Halves away from zero, judged by the sign bit; truncated as a 64-bit
// integer.
double Nearest(double v) {
  // For example 1.4 gives 1.9, then 1; -1.6 gives -2.1, then -2; 2.5 gives 3 and -2.5 gives -3.
  return static_cast<double>(static_cast<LONGLONG>(std::signbit(v) ? v - 0.5 : v + 0.5));
}

// Returns a writable reference; axis 0 selects x and any other value selects y.
double &Axis(PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }
double AxisOf(const PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }
double PosOf(const RectT<double> &r, LONG axis) { return axis == 0 ? r.x : r.y; }
double SizeOf(const RectT<double> &r, LONG axis) { return axis == 0 ? r.width : r.height; }

float AnchorOf(const LLayoutDescriptor *record, LONG axis) {
  return axis == 0 ? record->xPlacementAnchor : record->yPlacementAnchor;
}

// A null record counts as not docked.
bool DockedOn(const LLayoutDescriptor *record, LONG axis) {
  return record && (axis == 0 ? record->xIsDocked : record->yIsDocked);
}

}  // namespace

// Works in three frames: p is the reference rect (the screen rect, or the parent's whole rect with
// the parent's client origin at 0), c is the client area at the origin, and s is the parent's
// scroll offset. Each axis first finds the anchor point "at", then an extent, then moves "at" back
// to the leading edge.
HRESULT LControl::ComputePlacement(const LLayoutDescriptor *record, const LControl *parent,
                                   const RectT<double> &screenRect, const PointT<double> &clientSize,
                                   const PointT<double> &cursor, RectT<double> &out) const {
  // Without a record nothing is computed and out is left untouched.
  if (!record) return E_INVALIDARG;
  RectT<double> p = screenRect;
  RectT<double> c(0, 0, clientSize.x, clientSize.y);
  PointT<double> s;
  if (parent) {
    const RectT<double> client = parent->GetClientArea();
    // Negating the client origin expresses the parent's whole rect in its client coordinates, so
    // its borders lie at negative positions.
    p = RectT<double>(-client.x, -client.y, parent->m_rect.width, parent->m_rect.height);
    c = RectT<double>(0, 0, client.width, client.height);
    s = parent->m_scrollOffset;
  }
  PointT<double> pos, size;
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition position;
    AxisSize sizeRecord;
    record->GetPlacement(axis, position, sizeRecord);
    // A named sibling: its position (less the scroll offset when it is
    // docked on the axis) and size; without parent the cursor, size 0.
    auto named = [&](const String &name, double &refPos, double &refSize) {
      // A sibling that is not found, or a top-level control's size reference, contributes 0. A
      // docked sibling had the scroll offset added to its rect, so it is taken off again here.
      refPos = refSize = 0;
      if (!parent) {
        refPos = AxisOf(cursor, axis);
        return;
      }
      const RCPtr<LControl> &sibling = parent->FindChildControl(name);
      if (!sibling) return;
      refPos = PosOf(sibling->m_rect, axis);
      refSize = SizeOf(sibling->m_rect, axis);
      if (DockedOn(sibling->m_placement.Get(), axis)) refPos -= AxisOf(s, axis);
    };
    const double a = position.anchor;
    double at = 0;
    double refPos = 0, refSize = 0;
    if (position.kind == LLayoutDescriptor::kToParent) {
      // For example rel 0.5 of a 301-wide parent with client x 0 gives Nearest(150.5) = 151, plus
      // abs.
      at = Nearest(position.rel * SizeOf(p, axis)) + position.abs + PosOf(p, axis);
    } else if (position.kind == LLayoutDescriptor::kToClient) {
      at = Nearest(position.rel * SizeOf(c, axis)) + position.abs;
    } else {
      // With no parent the "named" reference is the cursor position, which places a top-level
      // control at the pointer.
      named(position.control, refPos, refSize);
      at = Nearest(position.rel * refSize) + refPos + position.abs;
    }
    double extent = 0;
    if (sizeRecord.kind == LLayoutDescriptor::kSizeToSelf) {
      // A "Self" size ignores the reference and is abs, never negative.
      extent = sizeRecord.abs < 0 ? 0 : sizeRecord.abs;
    } else {
      if (sizeRecord.kind == LLayoutDescriptor::kToParent) {
        refPos = PosOf(p, axis);
        refSize = SizeOf(p, axis);
      } else if (sizeRecord.kind == LLayoutDescriptor::kToClient) {
        refPos = 0;
        refSize = SizeOf(c, axis);
      } else {
        named(sizeRecord.control, refPos, refSize);
      }
      const double edge = Nearest(sizeRecord.rel * refSize) + refPos + sizeRecord.abs;
      const double d = edge - at;
      // The anchor a is the fraction of the extent that lies before the anchor point. For example
      // at 100, edge 200 and a 0.5 give d 100 and extent 200, so the rect spans 0..200 with 100 in
      // the middle. If the edge lies before the anchor point, it becomes the near side instead. An
      // anchor of 1 with d > 0, or 0 with d < 0, leaves the extent at 0.
      if (d > 0 && a >= 0 && a < 1)
        extent = d / (1 - a);
      else if (d < 0 && a > 0 && a <= 1)
        extent = d / -a;
    }
    at -= a * extent;
    // A docked control gets the parent's scroll offset added back, which cancels the scroll on
    // that axis.
    if (position.docked) at += AxisOf(s, axis);
    Axis(pos, axis) = at;
    Axis(size, axis) = extent;
  }
  // The far edges are rounded on their own rather than the size. For example x 10.4 and width 20.4
  // round to x 10 and right 31, so the width is 21.
  const double right = Nearest(pos.x + size.x);
  const double bottom = Nearest(pos.y + size.y);
  out.x = Nearest(pos.x);
  out.y = Nearest(pos.y);
  out.width = right - out.x;
  out.height = bottom - out.y;
  return S_OK;
}

// Finds the reference rect for a size limit among this control's own children, mapped into the
// parent's frame at the proposed position pos. It returns false when there are no children or the
// name matches no child and is not kChildren. For kChildren it returns the union of the children.
// Only the requested axis of refPos is written.
bool LControl::LimitReference(LONG axis, const String &name, bool minimum, const PointT<double> &pos, float anchor,
                              PointT<double> &refPos, PointT<double> &refSize) const {
  if (m_children.GetCount() == 0) return false;
  // A child's rectangle in this control's parent coordinates.
  auto moved = [&](const LControl &child) {
    RectT<double> r = child.m_rect;
    const RectT<double> client = GetClientArea();
    // The child's rect is shifted by the client origin and the proposed position, less the scroll
    // offset. A docked child also loses the offset that ComputePlacement added to it.
    r.x += -m_scrollOffset.x + client.x + pos.x;
    r.y += -m_scrollOffset.y + client.y + pos.y;
    if (DockedOn(child.m_placement.Get(), 0)) r.x -= m_scrollOffset.x;
    if (DockedOn(child.m_placement.Get(), 1)) r.y -= m_scrollOffset.y;
    return r;
  };
  if (const RCPtr<LControl> &child = FindChildControl(name)) {
    const RectT<double> r = moved(*child);
    refPos = PointT<double>(r.x, r.y);
    refSize = PointT<double>(r.width, r.height);
    return true;
  }
  if (name != kChildren) return false;
  const LControl &first = *m_children.GetAt(0, kInsertionOrder);
  // A maximum taken from the children is not used when the first child is docked on both axes.
  if (!minimum && first.m_placement && first.m_placement->xIsDocked && first.m_placement->yIsDocked) return false;
  RectT<double> box = moved(first);
  for (LONG k = 1; k < m_children.GetCount(); ++k) {
    const LControl &child = *m_children.GetAt(k, kInsertionOrder);
    // For a minimum, children after the first count only when they clip to the parent; for a
    // maximum, every child counts.
    if (!minimum || child.ClipsToParent()) box = RectT<double>::Union(box, moved(child));
  }
  refSize = PointT<double>(box.width, box.height);
  Axis(refPos, axis) = AxisOf(pos, axis) - anchor * AxisOf(refSize, axis);
  return true;
}

// Measures the room outside the first visible look's client rect on one axis, for example 100 wide
// with a client 90 wide gives 10. Without a look it is 0.
double LControl::NonClientRoom(LONG axis) const {
  const RCPtr<LLook> look = GetLook(GetFirstVisibleLookIndex());
  if (!look) return 0;
  const RectT<LONG> &client = look->GetClientRect();
  return axis == 0 ? m_rect.width - client.width : m_rect.height - client.height;
}

// Raises minimum so the text fits, but only when the first visible look has non-empty text, the
// descriptor has text properties and the axis overflow mode is 1. It relies on m_placement being
// non-null, which ApplyMinSize checks first.
double LControl::TextMinimum(LONG axis, double extent, double minimum) {
  const RCPtr<LLook> look = GetLook(GetFirstVisibleLookIndex());
  if (!look || !look->GetFontText() || look->GetFontText()->GetText().IsEmpty()) return minimum;
  const RCPtr<LLookDescriptor> &descriptor = look->GetDescriptor();
  if (!descriptor || !descriptor->hasTextProperties) return minimum;
  const LookTextProperties &t = descriptor->text;
  LFontText &text = *look->GetFontText();
  if (axis == 0 && m_placement->textOverflowX == 1) {
    // Grown so that the text fits on one line, unless that passes a "Self"
    // maximum: then the widest allowed and wrapped.
    text.SetWrap(false);
    // The text area edges are linear in the extent, so factor is how much text width each unit of
    // extent adds. For example rel 0..1 with abs 4 and -4 at extent 100 gives a width of 92. Text
    // 120.3 wide then needs d = 29, so the minimum becomes 129.
    const double factor = t.textRightRel - t.textLeftRel;
    const double clientWidth = std::clamp((t.textRightRel * extent + t.textRightAbs) -
                                              (t.textLeftRel * extent + t.textLeftAbs),
                                          -kTextLimit, kTextLimit);
    const double d = std::ceil(text.GetNaturalWidth() - clientWidth);
    if (d > 0 && factor > 0) minimum = std::max(minimum, extent + std::ceil(d / factor));
    if (!m_placement->xMaxSizeToNamed && m_placement->xMaxSizeAbs > 0 && minimum > m_placement->xMaxSizeAbs) {
      minimum = m_placement->xMaxSizeAbs;
      text.SetWrap(true);
    }
  } else if (axis == 1 && m_placement->textOverflowY == 1) {
    const double factor = t.textBottomRel - t.textTopRel;
    const double clientHeight = std::clamp((t.textBottomRel * extent + t.textBottomAbs) -
                                               (t.textTopRel * extent + t.textTopAbs),
                                           -kTextLimit, kTextLimit);
    // The height is measured for the current width, truncated to a whole number.
    const double d = std::ceil(text.GetHeightForWidth(static_cast<LONG>(m_rect.width)) - clientHeight);
    if (d > 0 && factor > 0) minimum = std::max(minimum, extent + std::ceil(d / factor));
  }
  return minimum;
}

// Grows the proposed rect to meet each axis's minimum around its anchor. It returns 1 if anything
// changed and S_OK if nothing did. It returns E_FAIL if the anchor could not make room on some
// axis, though the other axis is still adjusted.
HRESULT LControl::ApplyMinSize(PointT<double> &pos, PointT<double> &size) {
  if (!m_placement) return S_OK;
  HRESULT result = S_OK;
  bool changed = false;
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisLimit minimum, maximum;
    m_placement->GetSizeLimits(axis, minimum, maximum);
    const double a = AnchorOf(m_placement.Get(), axis);
    double &at = Axis(pos, axis);
    double &extent = Axis(size, axis);
    if (!minimum.toNamed) {
      const double least = TextMinimum(axis, extent, minimum.abs);
      if (extent < least) {
        // Growth is split by the anchor: with a 0.5, growing from 80 to 100 moves at back by 10.
        at -= Nearest(a * (least - extent));
        extent = least;
        changed = true;
      }
      continue;
    }
    PointT<double> refPos, refSize;
    if (!LimitReference(axis, minimum.control, true, pos, a, refPos, refSize)) continue;
    if (AxisOf(refSize, axis) <= 0) continue;
    const double edge = minimum.rel * AxisOf(refSize, axis) + AxisOf(refPos, axis) + minimum.abs;
    if (at <= edge && at + extent < edge) {
      if (a < 0 || a >= 1) {
        result = E_FAIL;
        continue;
      }
      // This pushes the far edge out to edge while the anchor point stays put. For example at 0,
      // extent 50, edge 100 and a 0.5 give at -50 and extent 150, and the anchor point stays at
      // 25.
      at -= Nearest(a * (edge - (at + extent)) / (1 - a));
      extent = Nearest(edge) - at;
      changed = true;
    } else if (at > edge) {
      if (a <= 0 || a > 1) {
        result = E_FAIL;
        continue;
      }
      // This pulls the near side back to edge. For example at 100, extent 50, edge 80 and a 0.5
      // give at 80 and extent 90, and the anchor point stays at 125.
      const double d = at - edge;
      at = edge;
      extent += Nearest(d / a);
      changed = true;
    }
    // When the reference was the union of the children, the non-client room is added so borders
    // around the client area fit too.
    if (minimum.control == kChildren && !FindChildControl(minimum.control)) extent += NonClientRoom(axis);
  }
  if (FAILED(result)) return result;
  return changed ? 1 : S_OK;
}

// Shrinks the proposed rect to each axis's maximum. An absolute maximum of 0 means no limit. It
// returns 1 if anything changed and S_OK otherwise.
HRESULT LControl::ApplyMaxSize(PointT<double> &pos, PointT<double> &size) {
  if (!m_placement) return S_OK;
  bool changed = false;
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisLimit minimum, maximum;
    m_placement->GetSizeLimits(axis, minimum, maximum);
    const double a = AnchorOf(m_placement.Get(), axis);
    double &at = Axis(pos, axis);
    double &extent = Axis(size, axis);
    if (!maximum.toNamed) {
      if (maximum.abs != 0 && extent > maximum.abs) {
        // The excess is taken off around the anchor: with a 1, extent 120 and max 100, at moves
        // forward by 20 and the far edge stays at 120.
        at -= Nearest(a * (maximum.abs - extent));
        extent = maximum.abs;
        changed = true;
      }
      continue;
    }
    PointT<double> refPos, refSize;
    if (!LimitReference(axis, maximum.control, false, pos, a, refPos, refSize)) continue;
    // Unlike the minimum, both axes of the reference size must be non-empty here.
    if (refSize.x <= kEpsilon || refSize.y <= kEpsilon) continue;
    const double edge = maximum.rel * AxisOf(refSize, axis) + AxisOf(refPos, axis) + maximum.abs;
    // Acts only when the limit edge falls strictly inside the current span, and sets the far edge
    // to Nearest(edge).
    if (at < edge && edge < at + extent) {
      at -= Nearest(a * (edge - (at + extent)));
      extent = Nearest(edge) - at;
      changed = true;
    }
    if (maximum.control == kChildren && !FindChildControl(maximum.control)) extent += NonClientRoom(axis);
  }
  return changed ? 1 : S_OK;
}

HRESULT LControl::LayoutTopLevel(RectT<double> &rect) {
  // A control that was created but has no root window cannot be placed at top level. Otherwise the
  // root is its own, then the active one, then the first.
  if (m_created && !m_rootWindow) return E_FAIL;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app) return E_FAIL;
  RCPtr<LRootWindow> root = m_rootWindow;
  if (!root) root = app->GetActiveRootWindow();
  if (!root) root = app->GetRootWindow(0);
  if (!root) return E_FAIL;
  return ComputeTopLevelPlacement(*root, root->GetClientSize(), rect);
}

HRESULT LControl::ComputeTopLevelPlacement(LRootWindow &root, const PointT<LONG> &clientSize,
                                           RectT<double> &rect) const {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app) return E_FAIL;
  PointT<LONG> origin(root.GetScreenRect().x, root.GetScreenRect().y);
  // Origin is the client top-left in screen coordinates when OS services are available, otherwise
  // the root's screen rect origin.
  if (IWindowOSServices *services = root.GetOSServices()) origin = services->ClientToScreen(PointT<LONG>());
  const RectT<LONG> work = app->GetWorkArea();
  const PointT<LONG> cursor = app->GetCursorScreenPos();
  // The work area size, the client size and the cursor are all expressed relative to the root's
  // client origin.
  const RectT<double> screen = RectT<LONG>(-origin.x, -origin.y, work.width, work.height).ToDouble();
  const RectT<double> client = RectT<LONG>(0, 0, clientSize.x, clientSize.y).ToDouble();
  const RectT<double> pointer = RectT<LONG>(cursor.x - origin.x, cursor.y - origin.y, 0, 0).ToDouble();
  return ComputePlacement(m_placement.Get(), nullptr, screen, PointT<double>(client.width, client.height),
                          PointT<double>(pointer.x, pointer.y), rect);
}

// Places the control, applies minimums and then maximums, so a maximum wins over a conflicting
// minimum. It then snaps to pixels and commits with SetRect. Failure codes from the limits do not
// stop the layout.
HRESULT LControl::Layout() {
  if (!m_placement) return E_FAIL;
  RectT<double> rect;
  if (m_parent) {
    ComputePlacement(m_placement.Get(), m_parent.Get(), RectT<double>(), PointT<double>(), PointT<double>(), rect);
  } else if (const HRESULT result = LayoutTopLevel(rect); FAILED(result)) {
    return result;
  }
  PointT<double> pos(rect.x, rect.y), size(rect.width, rect.height);
  ApplyMinSize(pos, size);
  ApplyMaxSize(pos, size);
  const RectT<double> snapped = RectT<double>(pos.x, pos.y, size.x, size.y).SnapToPixels();
  return SetRect(PointT<double>(snapped.x, snapped.y), PointT<double>(snapped.width, snapped.height));
}

// Returns 1 when the rect is exactly unchanged and S_OK after a change. Invalidating both before
// and after the change repaints both the old and the new area.
HRESULT LControl::SetRect(const PointT<double> &pos, const PointT<double> &size) {
  const RectT<double> rect(pos.x, pos.y, size.x, size.y);
  if (rect == m_rect) return 1;
  BeginExtentChange();
  const bool sizeSame =
      std::fabs(size.x - m_rect.width) < kSizeTolerance && std::fabs(size.y - m_rect.height) < kSizeTolerance;
  InvalidateWithOutsideDescendants();
  const bool hadArea = m_rect.width > 0 && m_rect.height > 0;
  m_rect = rect;
  for (LONG k = 0; k < m_looks.GetCount(); ++k)
    if (const RCPtr<LLook> &look = *m_looks.GetAt(k))
      look->SetSize(PointT<LONG>(RoundToPixel(size.x), RoundToPixel(size.y)));
  // m_inChildLayout keeps the nested Layout, and the children reporting back through
  // OnChildPlacementChanged, from re-entering this block.
  if (!sizeSame && !m_inChildLayout) {
    m_inChildLayout = true;
    for (LONG k = 0; k < m_children.GetCount(); ++k) m_children.GetAt(k, kInsertionOrder)->OnSize();
    Layout();
    m_inChildLayout = false;
  }
  if (m_parent) {
    RCPtr<LControl> parent = m_parent;
    const LONG index = parent->m_children.IndexOf(this, kInsertionOrder);
    // Later siblings are laid out in insertion order. The walk stops at the first one whose Layout
    // does not return 1, because that sibling's own SetRect already lays out the siblings after
    // it. A negative index runs no loop.
    for (LONG k = index + 1; index >= 0 && k < parent->m_children.GetCount(); ++k)
      if (parent->m_children.GetAt(k, kInsertionOrder)->Layout() != 1) break;
    parent->OnChildPlacementChanged(RCPtr<LControl>(this));
  } else if (m_rootWindow) {
    const RectT<LONG> screen = m_rootWindow->GetScreenRect();
    // A top-level control resizes its root window to its rounded size while keeping the window's
    // screen position.
    m_rootWindow->SetBounds(RectT<LONG>(screen.x, screen.y, RoundToPixel(m_rect.width), RoundToPixel(m_rect.height)));
  }
  InvalidateWithOutsideDescendants();
  // An empty control is not visible: the Visible condition follows the size.
  if (hadArea != (m_rect.width > 0 && m_rect.height > 0)) {
    UpdateConditions();
    // An emptied control can hold no focus: its parent takes it over.
    if (hadArea && (m_hasFocus || m_containsFocus) && m_parent) m_parent->SetFocus(true);
  }
  EndExtentChange();
  return S_OK;
}

HRESULT LControl::OnChildPlacementChanged(const RCPtr<LControl> &child) {
  // While the parent lays out its children it runs its own Layout afterwards anyway, so it is
  // skipped here.
  if (!m_inChildLayout) Layout();
  OnChildLayoutChanged(child);
  return S_OK;
}

// Returns S_OK when the record kept what was asked and 1 when it stored something else, or
// E_INVALIDARG when the axis cannot be read. A docking change marks the parent's child list
// changed.
HRESULT LControl::SetAxisPlacement(LONG axis, const AxisPosition &position, const AxisSize &size) {
  if (!m_placement) return E_FAIL;
  AxisPosition oldPosition;
  AxisSize oldSize;
  if (FAILED(m_placement->GetPlacement(axis, oldPosition, oldSize))) return E_INVALIDARG;
  m_placement->SetAxisPlacement(axis, position, size);
  if (oldPosition.docked != position.docked && m_parent) m_parent->m_children.MarkChanged();
  Layout();
  AxisPosition storedPosition;
  AxisSize storedSize;
  m_placement->GetPlacement(axis, storedPosition, storedSize);
  return storedPosition == position && storedSize == size ? S_OK : 1;
}

// Sets both axes before a single Layout, so no intermediate mixed placement is laid out.
HRESULT LControl::SetPlacement(const AxisPosition &xPosition, const AxisSize &xSize, const AxisPosition &yPosition,
                               const AxisSize &ySize) {
  if (!m_placement) return E_FAIL;
  const bool dockChanged = m_placement->xIsDocked != xPosition.docked || m_placement->yIsDocked != yPosition.docked;
  m_placement->SetAxisPlacement(0, xPosition, xSize);
  m_placement->SetAxisPlacement(1, yPosition, ySize);
  if (dockChanged && m_parent) m_parent->m_children.MarkChanged();
  Layout();
  AxisPosition xp, yp;
  AxisSize xs, ys;
  m_placement->GetPlacement(0, xp, xs);
  m_placement->GetPlacement(1, yp, ys);
  return xp == xPosition && xs == xSize && yp == yPosition && ys == ySize ? S_OK : 1;
}

HRESULT LControl::SetAxisSizeLimits(LONG axis, const AxisLimit &minimum, const AxisLimit &maximum) {
  if (!m_placement) return E_FAIL;
  if (FAILED(m_placement->SetSizeLimits(axis, minimum, maximum))) return E_INVALIDARG;
  Layout();
  AxisLimit storedMinimum, storedMaximum;
  m_placement->GetSizeLimits(axis, storedMinimum, storedMaximum);
  return storedMinimum == minimum && storedMaximum == maximum ? S_OK : 1;
}

// An axis whose maximum refers to a named control reports 0, as does an unlimited one.
PointT<double> LControl::GetMaximumSize() const {
  if (!m_placement) return PointT<double>();
  return PointT<double>(m_placement->xMaxSizeToNamed ? 0 : m_placement->xMaxSizeAbs,
                        m_placement->yMaxSizeToNamed ? 0 : m_placement->yMaxSizeAbs);
}

// Measures each axis by temporarily switching it to a "Self" size of 0, so only the minimum limits
// give it size. It then restores the old size record. Each axis runs two full layouts, with their
// invalidations and notifications.
PointT<double> LControl::GetMinimumSize() {
  PointT<double> result;
  if (!m_placement) return result;
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition position;
    AxisSize size;
    m_placement->GetPlacement(axis, position, size);
    SetAxisPlacement(axis, position, AxisSize{LLayoutDescriptor::kSizeToSelf, size.control, 0, 0});
    Axis(result, axis) = SizeOf(m_rect, axis);
    SetAxisPlacement(axis, position, size);
  }
  return result;
}

}  // namespace VN
