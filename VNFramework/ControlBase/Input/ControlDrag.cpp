// Dragging with the left button: moving a control (freely over drop
// targets, or within limits with edge scrolling of the parent), resizing it
// by its edges, and scrolling its own content with release momentum.

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"

namespace VN {

namespace {

// This is the band width in pixels near an edge within which dragging arms edge scrolling.
constexpr double kEdgeMargin = 30;
// The scroll speed is (overshoot + 1) times this value, so an overshoot of 10 pixels scrolls at
// 165.
constexpr double kEdgeSpeedPerPixel = 15;

// Drag flags.
constexpr DWORD kMoveX = 0x1, kMoveY = 0x2, kRightEdge = 0x4, kLeftEdge = 0x8, kTopEdge = 0x10, kBottomEdge = 0x20;

// Axis 0 selects x and axis 1 selects y in these helpers.
double &Along(PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }
double Along(const PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }
double Start(const RectT<double> &r, LONG axis) { return axis == 0 ? r.x : r.y; }
double Extent(const RectT<double> &r, LONG axis) { return axis == 0 ? r.width : r.height; }

// The cursor is set only when both a root window and a running application exist.
void ShowNamedCursor(LRootWindow *root, const char16_t *name) {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (root && app) root->SetCursor(app->GetCursor(LControl::String(name)));
}

}  // namespace

// Nothing happens unless m_dragging[0] is set and a placement exists. In mode 1 (free move)
// clipping to the parent is turned off. Each undocked axis is docked at its current spot minus the
// parent's scroll so the control stays put; EndDrag undoes both steps. SaveLayoutReference runs
// last so that the reference positions already include that docking.
HRESULT LControl::BeginDrag(const PointT<LONG> &) {
  if (!m_dragging[0] || !m_placement) return S_OK;
  m_drag.startSize = PointT<double>(m_rect.width, m_rect.height);
  m_drag.startParentScroll = m_parent ? m_parent->m_scrollOffset : PointT<double>();
  if (m_drag.mode == 1) {
    m_drag.dropTarget.Reset();
    m_drag.wasUnclipped = !ClipsToParent();
    SetClipToParent(false);
    for (LONG axis = 0; axis < 2; ++axis) {
      AxisPosition position;
      AxisSize size;
      m_placement->GetPlacement(axis, position, size);
      m_drag.wasDocked[axis] = position.docked;
      if (position.docked) continue;
      position.docked = true;
      position.abs = Start(m_rect, axis) - Along(m_drag.startParentScroll, axis);
      SetAxisPlacement(axis, position, size);
    }
  }
  SaveLayoutReference();
  return S_OK;
}

// These absolute positions and sizes are the reference that PlaceDragged adds each displacement
// to.
HRESULT LControl::SaveLayoutReference() {
  if (!m_placement) return S_OK;
  m_drag.startPosition = PointT<double>(m_placement->xPositionAbs, m_placement->yPositionAbs);
  m_drag.startExtent = PointT<double>(m_placement->xSizeAbs, m_placement->ySizeAbs);
  return S_OK;
}

HRESULT LControl::DragTo(const PointT<LONG> &point) {
  // The control is held alive through the drag callbacks, which may drop other references to it.
  RCPtr<LControl> keepAlive(this);
  m_drag.inStep = true;
  const LONG mode = m_drag.mode;
  const DWORD flags = m_drag.flags;
  const PointT<double> origin = GetOriginInRoot();
  const PointT<double> mouse(point.x + origin.x, point.y + origin.y);
  // d is the offset of the pointer from its press point, expressed in the parent's coordinates.
  PointT<double> d(m_rect.x + point.x - m_drag.pressPoint.x, m_rect.y + point.y - m_drag.pressPoint.y);
  double overshoot[4] = {-1, -1, -1, -1};  // right, left, bottom, top: armed when not negative
  // The limits are the parent's content extent, shifted by its scroll and narrowed by
  // GetDragLimits. minD and maxD bound d so that the press point stays inside them.
  if (mode >= 2 && mode <= 6 && m_parent) {
    const PointT<double> scroll = m_parent->m_scrollOffset;
    RectT<double> extent = m_parent->GetContentExtent();
    extent.x += scroll.x;
    extent.y += scroll.y;
    RectT<double> limits = extent;
    GetDragLimits(limits);
    PointT<double> minD(limits.x - m_drag.pressPoint.x, limits.y - m_drag.pressPoint.y);
    PointT<double> maxD(limits.Right() - m_drag.pressPoint.x, limits.Bottom() - m_drag.pressPoint.y);
    // When resizing, the size is kept at 1 or more: with a start width of 50 and the right edge
    // dragged, a minD.x of -50 or less becomes -49.
    if (mode == 4 || mode == 5) {
      if ((flags & kRightEdge) && minD.x <= -m_drag.startSize.x) minD.x = 1 - m_drag.startSize.x;
      if ((flags & kLeftEdge) && maxD.x >= m_drag.startSize.x) maxD.x = m_drag.startSize.x - 1;
      if ((flags & kBottomEdge) && minD.y <= -m_drag.startSize.y) minD.y = 1 - m_drag.startSize.y;
      if ((flags & kTopEdge) && maxD.y >= m_drag.startSize.y) maxD.y = m_drag.startSize.y - 1;
    }
    // Edge scrolling is armed on the half of the extent that the pointer is in. With an extent end
    // e1 of 200, a press point of 10 and k of 30, the edge is 160, so d = 170 arms an overshoot of
    // 10. k shrinks toward 0 as the limits reach past the extent.
    if (mode == 3 || mode == 5) {
      const PointT<double> parentOrigin = m_parent->GetOriginInRoot();
      const RectT<double> client = m_parent->GetClientArea();
      const PointT<double> inParent(mouse.x - parentOrigin.x - client.x + scroll.x,
                                    mouse.y - parentOrigin.y - client.y + scroll.y);
      for (LONG axis = 0; axis < 2; ++axis) {
        const DWORD axisFlags = axis == 0 ? (kMoveX | kRightEdge | kLeftEdge) : (kMoveY | kTopEdge | kBottomEdge);
        if (!(flags & axisFlags)) continue;
        const double e0 = Start(extent, axis), e1 = e0 + Extent(extent, axis);
        const double r0 = Start(limits, axis), r1 = r0 + Extent(limits, axis);
        const double press = Along(m_drag.pressPoint, axis), dAxis = Along(d, axis);
        if (Along(inParent, axis) > e0 + Extent(extent, axis) / 2) {
          const double k = std::clamp(std::trunc(e1) - std::trunc(r1) + kEdgeMargin, 0.0, kEdgeMargin);
          const double edge = (e1 - press) - k;
          if (dAxis >= edge) overshoot[axis * 2] = dAxis - edge;
        } else {
          const double k = std::clamp(kEdgeMargin - std::trunc(std::trunc(e0) - r0), 0.0, kEdgeMargin);
          const double edge = k + (e0 - press);
          if (dAxis <= edge) overshoot[axis * 2 + 1] = edge - dAxis;
        }
      }
    }
    // Clamping d to the limits disarms both overshoots on that axis, so edge scrolling stops once
    // the limit is reached.
    if (mode <= 5) {
      for (LONG axis = 0; axis < 2; ++axis) {
        const double limited = std::clamp(Along(d, axis), Along(minD, axis), Along(maxD, axis));
        if (limited != Along(d, axis)) overshoot[axis * 2] = overshoot[axis * 2 + 1] = -1;
        Along(d, axis) = limited;
      }
      m_drag.displacement = d;
    }
  }
  // Placement runs before drop tracking, so hit tests see the control where it has just been
  // moved.
  if (mode >= 1 && mode <= 5) PlaceDragged(d);
  if (mode == 6) ScrollByDrag(d);
  if (mode == 1) TrackDropTarget(mouse);
  LControl *scrolled = nullptr;
  if (mode == 1 && m_drag.dropTarget) {
    if (const LONG edges = m_drag.dropTarget->GetDropScrollEdges(keepAlive)) {
      LControl &target = *m_drag.dropTarget;
      const PointT<double> targetOrigin = target.GetOriginInRoot();
      const RectT<double> client = target.GetClientArea();
      const PointT<double> at(mouse.x - targetOrigin.x - client.x, mouse.y - targetOrigin.y - client.y);
      // Room is positive only within 30 pixels of an edge of the target's client area: a width of
      // 200 with at.x 185 gives a right-edge room of 15. Only the edges the target reports are
      // armed.
      const double room[4] = {at.x - (client.width - kEdgeMargin), kEdgeMargin - at.x,
                              at.y - (client.height - kEdgeMargin), kEdgeMargin - at.y};
      const LONG bits[4] = {kRightEdge, kLeftEdge, kBottomEdge, kTopEdge};
      for (int k = 0; k < 4; ++k)
        if ((edges & bits[k]) && room[k] > 0) overshoot[k] = room[k];
      scrolled = &target;
    }
  } else if ((mode == 3 || mode == 5) && m_parent) {
    scrolled = m_parent.Get();
  }
  // With nothing armed, ScrollEdges stops all of the target's motions.
  if (scrolled) ScrollEdges(*scrolled, overshoot);
  OnDragged();
  m_drag.inStep = false;
  return S_OK;
}

// Modes 3 and below move the control, and higher modes resize it. s removes the parent's scrolling
// since the drag began from docked axes. Dragging a far edge only grows the size. Dragging a near
// edge moves the position and shrinks the size by the same amount, so the opposite edge stays: a
// start of 20 with size 50 and d of -10 gives position 10 and size 60.
void LControl::PlaceDragged(const PointT<double> &d) {
  const DWORD flags = m_drag.flags;
  const bool moving = m_drag.mode <= 3;
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition position;
    AxisSize size;
    if (FAILED(m_placement->GetPlacement(axis, position, size))) continue;
    const double s =
        position.docked && m_parent ? Along(m_parent->m_scrollOffset, axis) - Along(m_drag.startParentScroll, axis) : 0;
    const double dAxis = Along(d, axis);
    const double startPos = Along(m_drag.startPosition, axis), startSize = Along(m_drag.startSize, axis);
    const DWORD move = axis == 0 ? kMoveX : kMoveY;
    const DWORD grow = axis == 0 ? kRightEdge : kBottomEdge;
    const DWORD shrink = axis == 0 ? kLeftEdge : kTopEdge;
    if (moving) {
      if (!(flags & move)) continue;
      position.abs = startPos + dAxis - s;
    } else if (flags & grow) {
      size.abs = startSize + dAxis;
    } else if (flags & shrink) {
      position.abs = startPos + dAxis - s;
      size.abs = startSize - dAxis;
    } else {
      continue;
    }
    SetAxisPlacement(axis, position, size);
  }
}

void LControl::ScrollByDrag(const PointT<double> &d) {
  // The millisecond difference between the last two moves becomes seconds; a zero or negative gap
  // skips the step entirely.
  const double dt = static_cast<LONG>(m_drag.moveTime - m_drag.previousMoveTime) / 1000.0;
  if (!(dt > 0)) return;
  const RectT<double> range = m_parent ? m_parent->GetScrollRange() : GetScrollRange();
  for (LONG axis = 0; axis < 2; ++axis) {
    const double step = Along(m_drag.displacement, axis) - Along(d, axis);
    double &velocity = Along(m_drag.velocity, axis);
    // The first sample, or a gap of 0.2 s or more, replaces the velocity; otherwise the old and
    // new velocities are averaged. An old 100 with a new 4 / 0.02 = 200 gives 150.
    velocity = velocity == 0 || dt >= 0.2 ? step / dt : 0.5 * velocity + 0.5 * step / dt;
    // Flags of exactly 1 enable x only, 2 enable y only and 3 enable both. The velocity is still
    // updated on a disabled axis.
    const bool enabled = axis == 0 ? (m_drag.flags == 1 || m_drag.flags == 3) : (m_drag.flags == 2 || m_drag.flags == 3);
    if (!enabled || step == 0) continue;
    PointT<double> offset = m_scrollOffset;
    // The offset moves by the previous displacement minus the current one, clamped into the scroll
    // range.
    Along(offset, axis) = std::clamp(Along(offset, axis) + step, Start(range, axis),
                                     Start(range, axis) + Extent(range, axis));
    SetScrollOffset(offset);
  }
  m_drag.displacement = d;
}

void LControl::TrackDropTarget(const PointT<double> &mouse) {
  RCPtr<LControl> self(this);
  RCPtr<LRootWindow> root = FindRootWindow();
  const PointT<LONG> at(RoundToPixel(mouse.x), RoundToPixel(mouse.y));
  RCPtr<LControl> found;
  if (root) {
    // The guard re-enables hit testing on the control when the scope ends, including on an
    // exception, so the hit test below never finds the dragged control itself.
    struct Exclusion {
      RCPtr<LControl> control;
      ~Exclusion() { control->SetHitTestExcluded(false); }
    } exclusion{self};
    SetHitTestExcluded(true);
    PointT<LONG> local;
    found = root->HitTest(at, local, false);
  }
  RCPtr<LControl> candidate = found ? found->FindDropTarget(self) : RCPtr<LControl>();
  // On a change of target, the old target stops its motions and gets OnDragLeave before the new
  // one gets OnDragEnter. OnDragOver then runs on every step.
  if (candidate != m_drag.dropTarget) {
    if (RCPtr<LControl> old = m_drag.dropTarget) {
      old->StopAxisMotions();
      old->OnDragLeave(self);
    }
    m_drag.dropTarget = candidate;
    if (candidate) {
      ShowNamedCursor(root.Get(), u"UI_CURSOR_DROP_MOVE");
      candidate->OnDragEnter(self);
    }
  }
  if (m_drag.dropTarget)
    m_drag.dropTarget->OnDragOver(self, at);
  else
    ShowNamedCursor(root.Get(), u"UI_CURSOR_NO_DROP");
}

// Walks up through ancestors that clip to their parent. At a control that does not clip, that
// control and the dragged one are hidden from hit testing, and the search continues from whatever
// lies beneath the mouse. The walk ends at a control that accepts the drop, or at null, and it
// answers null when there is no root.
RCPtr<LControl> LControl::FindDropTarget(const RCPtr<LControl> &dragged) {
  RCPtr<LControl> candidate(this);
  RCPtrArray<LControl> handedOver;
  RCPtr<LRootWindow> root = FindRootWindow();
  while (candidate && !candidate->AcceptsDrop(dragged)) {
    if (candidate->ClipsToParent()) {
      candidate = candidate->m_parent;
      continue;
    }
    if (!root) return RCPtr<LControl>();
    handedOver.Add(candidate);
    if (dragged) dragged->SetHitTestExcluded(true);
    for (LONG k = 0; k < handedOver.GetCount(); ++k) (*handedOver.GetAt(k))->SetHitTestExcluded(true);
    const PointT<LONG> mouse = root->GetMousePosition();
    PointT<LONG> local;
    RCPtr<LControl> beneath = root->HitTest(mouse, local, false);
    // Hit testing is re-enabled on the passed-over controls and the dragged one straight after the
    // single hit test.
    for (LONG k = 0; k < handedOver.GetCount(); ++k) (*handedOver.GetAt(k))->SetHitTestExcluded(false);
    if (dragged) dragged->SetHitTestExcluded(false);
    candidate = beneath;
  }
  return candidate;
}

void LControl::ScrollEdges(LControl &target, const double overshoot[4]) {
  const bool armed = overshoot[0] >= 0 || overshoot[1] >= 0 || overshoot[2] >= 0 || overshoot[3] >= 0;
  if (!armed) {
    target.StopAxisMotions();
    return;
  }
  const RectT<double> range = target.GetScrollRange();
  for (LONG axis = 0; axis < 2; ++axis) {
    const double forward = overshoot[axis * 2], backward = overshoot[axis * 2 + 1];
    if (forward < 0 && backward < 0) {
      target.StopAxisMotion(axis);
      continue;
    }
    // A forward overshoot wins over a backward one: forward speeds are positive and backward
    // speeds negative, and the range's end and start are passed with them.
    const double speed = forward >= 0 ? (forward + 1) * kEdgeSpeedPerPixel : -(backward + 1) * kEdgeSpeedPerPixel;
    target.StartAxisMotion(axis, speed, Start(range, axis) + Extent(range, axis), Start(range, axis),
                           RCPtr<LControl>(this));
  }
}

HRESULT LControl::EndDrag() {
  // For modes other than free move, ending the drag only stops the parent's edge scrolling.
  if (m_drag.mode != 1) {
    if (m_parent) m_parent->StopAxisMotions();
    return S_OK;
  }
  RCPtr<LControl> self(this);
  RCPtr<LRootWindow> root = FindRootWindow();
  ShowNamedCursor(root.Get(), u"UI_CURSOR_ARROW");
  if (!m_drag.wasUnclipped) SetClipToParent(true);
  for (LONG axis = 0; axis < 2 && m_placement; ++axis) {
    if (m_drag.wasDocked[axis]) continue;
    AxisPosition position;
    AxisSize size;
    m_placement->GetPlacement(axis, position, size);
    position.docked = false;
    // This reverses BeginDrag's docking by adding back the parent's current scroll.
    position.abs += m_parent ? Along(m_parent->m_scrollOffset, axis) : 0;
    SetAxisPlacement(axis, position, size);
  }
  if (RCPtr<LControl> target = m_drag.dropTarget) {
    target->StopAxisMotions();
    // The drop target gets OnDrop and then OnDragLeave, and the target is then forgotten.
    target->OnDrop(self);
    target->OnDragLeave(self);
    m_drag.dropTarget.Reset();
  }
  return S_OK;
}

}  // namespace VN
