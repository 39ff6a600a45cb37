// Mouse input of the base control: presses, capture, the drag threshold,
// releases and clicks, and the wheel's route past popups.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"

namespace VN {

namespace {

// Button codes are 1 left, 2 middle and 4 right, matching OnClick; anything else is rejected.
bool IsMouseButton(DWORD button) { return button == 1 || button == 2 || button == 4; }

// 0 left, 1 middle, 2 right.
int ButtonIndex(DWORD button) { return button == 1 ? 0 : button == 2 ? 1 : 2; }

DWORD TickNow() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Without a running application every time reads 0.
  return app ? app->GetTickCount() : 0;
}

// Bounds an offset to plus or minus kPixelLimit before it is added to the control's position.
double LimitToPixelRange(double v) { return std::clamp(v, -kPixelLimit, kPixelLimit); }

}  // namespace

bool LControl::AcceptsInput() const { return IsVisible() && IsEnabled(true); }

HRESULT LControl::MouseDown(const RCPtr<LMouseButtonParam> &param) {
  if (!param || !IsMouseButton(param->button)) return E_INVALIDARG;
  // While captured, presses still arrive even if the control is hidden or disabled.
  if (!m_captured && !AcceptsInput()) return 1;
  RCPtr<LControl> keepAlive(this);
  if (!m_captured) {
    // A control that may not take the focus passes it to its nearest ancestor that can. Only the
    // press that starts a capture moves the focus.
    if (m_notFocusable || IsFocusBlocked()) {
      if (m_parent) m_parent->TakeFocus();
    } else {
      SetFocus(true);
    }
  }
  if (param->button == 1)
    OnLeftButtonDown(param);
  else if (param->button == 2)
    OnMiddleButtonDown(param);
  else
    OnRightButtonDown(param);
  SendNotification(LNotification::Create(u"NID_MOUSE_DOWN", param));
  if (!m_captured) static_cast<UITarget *>(this)->BeginMouseCapture(param->button, param->point.x, param->point.y);
  return S_OK;
}

// Button 0 captures without a press: no press point and no pressed or dragging state.
HRESULT LControl::BeginMouseCapture(LONG button, LONG x, LONG y) {
  if (!AcceptsInput() || m_captured) return 1;
  RCPtr<LRootWindow> root = FindRootWindow();
  if (button != 0) {
    if (!IsMouseButton(button)) return 1;
    if (!root || (root->GetMouseButtons() & button) == 0) return 1;
    // The press point is stored in parent coordinates (m_rect plus the local point), so MouseMove
    // recovers it in local terms even if the control has moved since.
    m_drag.pressPoint = PointT<double>(m_rect.x + LimitToPixelRange(x), m_rect.y + LimitToPixelRange(y));
    m_drag.displacement = PointT<double>();
  }
  RCPtr<LControl> keepAlive(this);
  StopAxisMotions();
  m_captured = true;
  m_drag.captureTime = m_drag.previousMoveTime = TickNow();
  m_drag.velocity = PointT<double>();
  if (root) root->SetDragControl(keepAlive);
  if (button != 0) {
    m_pressed[ButtonIndex(button)] = true;
    if (button == 1) m_drag.mode = 0;
  }
  UpdateConditions();
  // With a threshold of 0 the drag starts at the press itself instead of waiting for movement.
  if (m_drag.threshold == 0 && button != 0) {
    m_pressed[ButtonIndex(button)] = false;
    m_dragging[ButtonIndex(button)] = true;
    UpdateConditions();
    if (m_dragging[0] && m_drag.mode != 0) DragTo(PointT<LONG>(x, y));
  }
  return S_OK;
}

HRESULT LControl::MouseMove(const RCPtr<LPointWithModifiersParam> &param) {
  if (!param) return E_INVALIDARG;
  RCPtr<LControl> keepAlive(this);
  m_drag.moveTime = TickNow();
  if (m_pressed[0] || m_pressed[1] || m_pressed[2]) {
    const PointT<LONG> press(RoundToPixel(m_drag.pressPoint.x - m_rect.x), RoundToPixel(m_drag.pressPoint.y - m_rect.y));
    // Travel is the larger axis distance. Example: threshold 4, press at (10,10), pointer at
    // (13,15): max(3,5) = 5, so the drag starts.
    const LONG travel = std::max(std::labs(param->point.x - press.x), std::labs(param->point.y - press.y));
    if (travel >= m_drag.threshold) {
      // A move at the press point is sent first. Only the first pressed button, in left, middle,
      // right order, becomes dragging, and all pressed flags clear.
      static_cast<UITarget *>(this)->MouseMove(LPointWithModifiersParam::Create(press, param->modifiers));
      const int first = m_pressed[0] ? 0 : m_pressed[1] ? 1 : 2;
      m_dragging[first] = true;
      m_pressed[0] = m_pressed[1] = m_pressed[2] = false;
      UpdateConditions();
    }
  }
  OnMouseMove(param);
  SendNotification(LNotification::Create(u"NID_MOUSE_MOVE", param));
  // Drag-mode tracking follows only the left button, and only in a nonzero mode.
  if (m_dragging[0] && m_drag.mode != 0) DragTo(param->point);
  m_drag.previousMoveTime = m_drag.moveTime;
  return S_OK;
}

HRESULT LControl::MouseUp(const RCPtr<LMouseButtonParam> &param) {
  if (!param || !IsMouseButton(param->button)) return E_INVALIDARG;
  if (!m_captured && !AcceptsInput()) return 1;
  RCPtr<LControl> keepAlive(this);
  const int index = ButtonIndex(param->button);
  // Decided before the handlers run. A click needs the pointer still over the control and a press
  // that never became a drag, or a drag by a non-left button, or a left drag in mode 0.
  bool clickDue = m_mouseOver && (m_pressed[index] || (m_dragging[index] && (index != 0 || m_drag.mode == 0)));
  if (param->button == 1) {
    OnLeftButtonUp(param);
    if (m_dragging[0] && m_drag.mode == 6) ContinueScrollAfterRelease();
  } else if (param->button == 2) {
    OnMiddleButtonUp(param);
  } else {
    OnRightButtonUp(param);
  }
  SendNotification(LNotification::Create(u"NID_MOUSE_UP", param));
  // Capture ends only once no button remains down.
  if (m_captured && param->buttonState == 0) static_cast<UITarget *>(this)->CaptureLost();
  if (clickDue && IsEnabled(true)) OnClick(static_cast<LONG>(param->button));
  return S_OK;
}

// Called for mode 6 left drags. Flags 1, 2 and 3 pick the x axis, the y axis or both. An axis
// coasts only at a speed of at least 1000, and only if the last move came less than 100 ticks
// before release.
void LControl::ContinueScrollAfterRelease() {
  m_drag.releaseTime = TickNow();
  if (m_drag.releaseTime - m_drag.previousMoveTime >= 100) return;
  const RectT<double> range = GetScrollRange();
  const double low[2] = {range.x, range.y};
  const double high[2] = {range.x + range.width, range.y + range.height};
  const double velocity[2] = {m_drag.velocity.x, m_drag.velocity.y};
  for (LONG axis = 0; axis < 2; ++axis) {
    const bool enabled = axis == 0 ? (m_drag.flags == 1 || m_drag.flags == 3) : (m_drag.flags == 2 || m_drag.flags == 3);
    if (enabled && std::fabs(velocity[axis]) >= 1000)
      StartAxisMotion(axis, velocity[axis], high[axis], low[axis], RCPtr<LControl>());
  }
}

HRESULT LControl::CaptureLost() {
  if (!m_captured) return 1;
  RCPtr<LControl> keepAlive(this);
  m_captured = false;
  for (int k = 0; k < 3; ++k) m_pressed[k] = m_dragging[k] = false;
  HRESULT result = S_OK;
  if (RCPtr<LRootWindow> root = FindRootWindow())
    if (root->GetDragControl().Get() == this) result = root->ClearDragControl();
  UpdateConditions();
  return result;
}

// The wheel goes to this control and up through clipped ancestors until a handler answers anything
// but 1. A popup that does not clip hands it to whatever the hit test finds beneath the point.
HRESULT LControl::MouseWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return -1;
  const bool horizontal = param->direction == 2 || param->direction == 3;
  RCPtr<LControl> candidate(this);
  RCPtrArray<LControl> handedOver;
  while (candidate) {
    const HRESULT answer = horizontal ? candidate->OnMouseHWheel(param) : candidate->OnMouseWheel(param);
    if (answer != 1) return answer;
    if (candidate->ClipsToParent() && (!candidate->m_parent || candidate->m_parent->ClipsToParent())) {
      candidate = candidate->m_parent;
      continue;
    }
    // A popup or drop-down list: the wheel goes to what lies beneath it.
    RCPtr<LRootWindow> root = FindRootWindow();
    if (!root) return 1;
    handedOver.Add(candidate);
    // Every handed-over control stays excluded during the hit test, so stacked popups cannot be
    // found again, and all are re-included afterwards.
    for (LONG k = 0; k < handedOver.GetCount(); ++k) (*handedOver.GetAt(k))->SetHitTestExcluded(true);
    PointT<LONG> local;
    RCPtr<LControl> beneath = root->HitTest(param->point, local, true);
    for (LONG k = 0; k < handedOver.GetCount(); ++k) (*handedOver.GetAt(k))->SetHitTestExcluded(false);
    candidate = beneath;
  }
  return 1;
}

// The same route serves both wheels; directions 2 and 3 choose the horizontal handler.
HRESULT LControl::MouseHWheel(const RCPtr<LMouseWheelParam> &param) { return MouseWheel(param); }

HRESULT LControl::OnClick(LONG button) {
  switch (button) {
    case 1: return OnLeftClick();
    case 2: return OnMiddleClick();
    case 4: return OnRightClick();
    default: return E_INVALIDARG;
  }
}

HRESULT LControl::OnLeftClick() {
  LeftClicked();
  SendNotification(LNotification::Create(u"NID_LEFT_CLICK", RCPtr<LRefCountedObject>()));
  return S_OK;
}

HRESULT LControl::OnMiddleClick() {
  MiddleClicked();
  SendNotification(LNotification::Create(u"NID_MIDDLE_CLICK", RCPtr<LRefCountedObject>()));
  return S_OK;
}

HRESULT LControl::OnRightClick() {
  RightClicked();
  SendNotification(LNotification::Create(u"NID_RIGHT_CLICK", RCPtr<LRefCountedObject>()));
  // The context menu shows only after the click notification has gone out.
  if (RCPtr<LMenuDescriptor> menu = GetContextMenuDescriptor()) ShowContextMenu(menu);
  return S_OK;
}

HRESULT LControl::SetDragThreshold(LONG pixels) {
  // A threshold of 0 starts drags on the press; see BeginMouseCapture.
  if (pixels < 0) return E_INVALIDARG;
  m_drag.threshold = pixels;
  return S_OK;
}

void LControl::SetCursor(HCURSOR cursor) {
  if (cursor == m_cursor) return;
  const bool hadCursor = m_cursor != nullptr;
  m_cursor = cursor;
  if (!m_mouseOver) return;
  RCPtr<LRootWindow> root = FindRootWindow();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!root) return;
  // A null cursor shows the application's arrow cursor. The window changes only while the pointer
  // is over this control.
  const HCURSOR shown = cursor ? cursor : app ? app->GetCursor(String(u"UI_CURSOR_ARROW")) : nullptr;
  const HCURSOR replaced = root->SetCursor(shown);
  // The window's previous cursor is saved only when going from no custom cursor to one, so several
  // changes in a row keep the cursor from before the first.
  if (!hadCursor) m_savedCursor = replaced;
}

// Mode 0 lets a left drag still count as a click, and mode 6 coasts after release. The flags
// choose the coasting axes.
HRESULT LControl::SetDragMode(LONG mode, DWORD flags) {
  m_drag.mode = mode;
  m_drag.flags = flags;
  return S_OK;
}

}  // namespace VN
