// Scrolling of a control's content, the extent-change bracket, the bounds of
// the undocked children and the timed per-axis motion stepped from idle.

#include <algorithm>
#include <climits>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"

namespace VN {

namespace {

// Without a running application the time is 0.
double ElapsedSeconds() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  return app ? app->GetElapsedSeconds() : 0;
}

bool IsDockedOnEitherAxis(const LControl &control) {
  const RCPtr<LLayoutDescriptor> &placement = control.GetPlacementRecord();
  return placement && (placement->xIsDocked || placement->yIsDocked);
}

}  // namespace

// m_scrolling is set for the whole call and restored on every return. The offset is rounded to
// whole pixels, so 10.4 and 10.2 count as the same offset and return early.
HRESULT LControl::SetScrollOffset(const PointT<double> &offset) {
  const bool wasScrolling = m_scrolling;
  m_scrolling = true;
  const PointT<double> rounded(std::round(offset.x), std::round(offset.y));
  if (rounded == m_scrollOffset) {
    m_scrolling = wasScrolling;
    return S_OK;
  }
  // Holds a reference to this control across the child, notification and hit-test calls that
  // follow.
  RCPtr<LControl> keepAlive(this);
  // Invalidating before the change covers the old places of descendants that draw outside, or of
  // this unclipped control.
  if (m_unclippedDescendants > 0)
    InvalidateOutsideDescendants();
  else if (!ClipsToParent())
    InvalidateWhole();
  const PointT<double> old = m_scrollOffset;
  m_scrollOffset = rounded;
  for (LONG k = 0; k < m_children.GetCount(); ++k) {
    RCPtr<LControl> child = m_children.GetAt(k, kInsertionOrder);
    // Children get the old and new offsets; the docked ones lay themselves out again to cancel the
    // scroll.
    child->OnParentScrolled(old, rounded);
  }
  InvalidateWhole();
  // The new place of what draws outside too, which the control's own
  // clipped area does not cover.
  if (m_unclippedDescendants > 0) InvalidateOutsideDescendants();
  ScrollTo(old, rounded);
  SendNotification(LNotification::Create(u"NID_SCROLL_OFFSET_CHANGE", RCPtr<LRefCountedObject>()));
  if (RCPtr<LRootWindow> root = FindRootWindow()) {
    const PointT<double> origin = GetOriginInRoot();
    const PointT<LONG> mouse = root->GetMousePosition();
    // The mouse is mapped into this control's coordinates, and the hit test only runs when the
    // pointer is inside it.
    const LONG x = mouse.x - RoundToPixel(origin.x), y = mouse.y - RoundToPixel(origin.y);
    if (x >= 0 && y >= 0 && x < m_rect.width && y < m_rect.height) {
      PointT<LONG> local;
      root->HitTest(mouse, local, true);
    }
  }
  m_scrolling = wasScrolling;
  return S_OK;
}

HRESULT LControl::ScrollTo(const PointT<double> &, const PointT<double> &) { return S_OK; }

HRESULT LControl::OnParentScrolled(const PointT<double> &, const PointT<double> &) {
  if (IsDockedOnEitherAxis(*this)) Layout();
  return S_OK;
}

HRESULT LControl::BeginExtentChange() {
  // Records the client area at the start, and the flag lets OnChildLayoutChanged tell extent
  // changes apart.
  m_extentChangeArea = GetClientArea();
  m_extentChanging = true;
  return S_OK;
}

HRESULT LControl::EndExtentChange() {
  m_extentChanging = false;
  return S_OK;
}

HRESULT LControl::OnChildLayoutChanged(const RCPtr<LControl> &child) {
  // Returns S_OK for an undocked child while scrolling or changing extent, and 1 in every other
  // case, including a null child.
  if ((m_scrolling || m_extentChanging) && child && !IsDockedOnEitherAxis(*child)) return S_OK;
  return 1;
}

// Takes the rounded edges of the undocked children. For example (10,5,20,20) and (40,0,10,10) give
// (10,0,40,25).
RectT<double> LControl::GetChildrenBounds() const {
  LONG left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (LONG k = 0; k < m_children.GetCount(); ++k) {
    const LControl &child = *m_children.GetAt(k, kInsertionOrder);
    if (IsDockedOnEitherAxis(child)) continue;
    const RectT<double> &r = child.m_rect;
    const LONG x = RoundToPixel(r.x), y = RoundToPixel(r.y);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, RoundToPixel(r.x + r.width));
    bottom = std::max(bottom, RoundToPixel(r.y + r.height));
  }
  // No undocked child: an empty box at the content origin.
  if (left > right || top > bottom) return RectT<double>();
  return RectT<double>(left, top, static_cast<double>(right) - left, static_cast<double>(bottom) - top);
}

HRESULT LControl::StartAxisMotion(LONG axis, double speed, double upperLimit, double lowerLimit,
                                  const RCPtr<LControl> &target) {
  if (axis < 0 || axis > 1) return E_INVALIDARG;
  AxisMotion &motion = m_axisMotion[axis];
  motion.speed = speed;
  motion.upperLimit = upperLimit;
  motion.lowerLimit = lowerLimit;
  motion.target = target;
  // Repeated calls only update speed, limits and target. Only the first activation stamps the time
  // and registers for idle, so the registrations stay balanced with StopAxisMotion.
  if (!motion.active) {
    motion.active = true;
    motion.lastStepTime = ElapsedSeconds();
    RegisterForIdle();
  }
  return S_OK;
}

HRESULT LControl::StopAxisMotion(LONG axis) {
  if (axis < 0 || axis > 1) return E_INVALIDARG;
  AxisMotion &motion = m_axisMotion[axis];
  // The target is dropped even when the motion was already stopped, which returns 1.
  motion.target.Reset();
  if (!motion.active) return 1;
  motion.active = false;
  UnregisterForIdle();
  return S_OK;
}

void LControl::StopAxisMotions() {
  StopAxisMotion(0);
  StopAxisMotion(1);
}

void LControl::StepAxisMotions() {
  RCPtr<LControl> keepAlive(this);
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisMotion &motion = m_axisMotion[axis];
    if (!motion.active) continue;
    const double now = ElapsedSeconds();
    // The step is speed times the seconds since the last step, rounded. For example 300 per second
    // over 0.05 s gives 15, and the result is then clamped to the limits.
    const double step = std::round(motion.speed * (now - motion.lastStepTime));
    motion.lastStepTime = now;
    if (step != 0) {
      double value = (axis == 0 ? m_scrollOffset.x : m_scrollOffset.y) + step;
      if (value < motion.lowerLimit)
        value = motion.lowerLimit;
      else if (value > motion.upperLimit)
        value = motion.upperLimit;
      SetScrollOffset(axis == 0 ? PointT<double>(value, m_scrollOffset.y) : PointT<double>(m_scrollOffset.x, value));
    }
    // The target is dragged to the current mouse position in its own coordinates on every step,
    // even when no scroll happened. Without a root window that position is taken as (0,0).
    if (RCPtr<LControl> target = motion.target) {
      RCPtr<LRootWindow> root = FindRootWindow();
      const PointT<LONG> mouse = root ? root->GetMousePosition() : PointT<LONG>();
      const PointT<double> origin = target->GetOriginInRoot();
      target->DragTo(PointT<LONG>(mouse.x - RoundToPixel(origin.x), mouse.y - RoundToPixel(origin.y)));
    }
  }
}

}  // namespace VN
