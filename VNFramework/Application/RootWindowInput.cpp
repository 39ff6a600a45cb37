// The root window's input routing: mouse buttons, moves and the wheel to the
// capture, hit-tested or focus control, keys to the focus control, hover and
// tooltips, the window's focus, and focus cycling between windows.

#include <climits>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"

namespace VN {

namespace {

// Action codes OnMouseButton accepts. Any other value is dropped: it is not a release, and the
// press path returns unless the value is kPress or kDoubleClick.
constexpr LONG kPress = 0;
constexpr LONG kRelease = 1;
constexpr LONG kDoubleClick = 2;

}  // namespace

// Subtracts the root control's rounded origin, so ControlAtPoint gets root-control coordinates.
// For example, with the root at (10, 20), window point (50, 50) is searched as (40, 30). `local`
// is zeroed first, so a miss leaves it at (0, 0). The search starts at layer INT32_MIN.
RCPtr<LControl> LRootWindow::HitTest(const PointT<LONG> &point, PointT<LONG> &local, bool updateHover) {
  RCPtr<LControl> found;
  local = PointT<LONG>();
  if (m_rootControl) {
    const PointT<LONG> origin = PointT<double>(m_rootControl->GetRect().x, m_rootControl->GetRect().y).Round();
    LONG layer = INT32_MIN;
    found = m_rootControl->ControlAtPoint(PointT<LONG>(point.x - origin.x, point.y - origin.y), true, local, layer);
  }
  if (updateHover) SetHoverControl(found);
  return found;
}

// While a control holds the capture, only that control can be the hover control; any other request
// becomes null. A tooltip owner is found only for a hover control that is not the capture. The
// search climbs parents while the text is empty and the control defers to its parent. When the
// owner changes, the old owner's tooltip is hidden before the new one is shown.
HRESULT LRootWindow::SetHoverControl(const RCPtr<LControl> &control) {
  RCPtr<LControl> next = control;
  if (m_captureControl && !(next == m_captureControl)) next.Reset();
  if (next == m_hoverControl) return S_OK;
  RCPtr<LControl> candidate;
  if (next && !(next == m_captureControl)) {
    LControl *owner = next.Get();
    while (owner->GetToolTipText().IsEmpty() && owner->UsesParentToolTip() && owner->GetParent())
      owner = owner->GetParent().Get();
    if (!owner->GetToolTipText().IsEmpty()) candidate = RCPtr<LControl>(owner);
  }
  if (!(candidate == m_toolTipControl)) {
    if (RCPtr<LControl> old = m_toolTipControl) old->ShowToolTip(false);
    m_toolTipControl = candidate;
    if (candidate) candidate->ShowToolTip(true);
  }
  // The field changes before the calls, so that a hit test they cause sees
  // the new hover control.
  RCPtr<LControl> old = std::exchange(m_hoverControl, next);
  // MouseLeave goes only to a control still attached to a parent or a root window.
  if (old && (old->GetParent() || old->GetRootWindow())) old->MouseLeave();
  if (next) next->MouseEnter();
  return S_OK;
}

void LRootWindow::HideToolTip() {
  if (RCPtr<LControl> tip = m_toolTipControl) tip->ShowToolTip(false);
}

// Needs a capture control. The point is made relative to the capture's rectangle in window
// coordinates, even when the pointer is outside it.
PointT<LONG> LRootWindow::CaptureLocal(const PointT<LONG> &point) const {
  const RectT<double> rect = m_captureControl->GetRootWindowRect();
  const PointT<LONG> origin = PointT<double>(rect.x, rect.y).Round();
  return PointT<LONG>(point.x - origin.x, point.y - origin.y);
}

void LRootWindow::OnMouseButton(LONG action, LONG button, LONG modifiers, const PointT<LONG> &point) {
  if (!IsActive()) return;
  // A synthesized move first brings hover and capture up to date, so the button goes to the
  // control now under the pointer.
  if (!(point == GetMousePosition())) OnMouseMove(point, modifiers);
  HideToolTip();
  if (action == kRelease) {
    RCPtr<LControl> capture = m_captureControl;
    // Without a capture control, a release reaches no control.
    if (!capture) return;
    // m_doubleClickBits holds one bit per button whose last press was a double click. The release
    // reports that bit and clears it. For example, a double click on button 1 sets bit 1, and its
    // release reports doubleClick true and leaves the bit 0.
    const bool doubleClick = (m_doubleClickBits & button) != 0;
    m_doubleClickBits &= ~button;
    capture->MouseUp(LMouseButtonParam::Create(button, CaptureLocal(point), modifiers, doubleClick, GetMouseButtons()));
    return;
  }
  if (action != kPress && action != kDoubleClick) return;
  RCPtr<LControl> target = m_captureControl;
  PointT<LONG> local;
  if (target)
    local = CaptureLocal(point);
  else
    target = HitTest(point, local, true);
  if (!target) return;
  const bool doubleClick = action == kDoubleClick;
  const RCPtr<LMouseButtonParam> param =
      LMouseButtonParam::Create(button, local, modifiers, doubleClick, GetMouseButtons());
  if (doubleClick)
    m_doubleClickBits |= button;
  else
    m_doubleClickBits &= ~button;
  target->MouseDown(param);
}

void LRootWindow::OnMouseMove(const PointT<LONG> &point, LONG modifiers) {
  if (!IsActive()) return;
  PointT<LONG> local;
  // Hover is updated even during a capture, but the capture still gets every move, in its own
  // coordinates.
  RCPtr<LControl> found = HitTest(point, local, true);
  if (RCPtr<LControl> capture = m_captureControl) {
    capture->MouseMove(LPointWithModifiersParam::Create(CaptureLocal(point), modifiers));
  } else if (found) {
    found->MouseMove(LPointWithModifiersParam::Create(local, modifiers));
  }
}

void LRootWindow::OnMouseWheel(const PointT<LONG> &point, LONG modifiers, LONG direction) {
  if (!IsActive()) return;
  HideToolTip();
  RCPtr<LControl> target = m_captureControl;
  PointT<LONG> local;
  if (!target) target = HitTest(point, local, true);
  if (!target) return;
  // The wheel's point stays in window coordinates.
  const RCPtr<LMouseWheelParam> param = LMouseWheelParam::Create(point, modifiers, direction);
  // Directions 0 and 1 go to MouseWheel; any larger value goes to MouseHWheel.
  auto offer = [&](LControl &control) { return direction < 2 ? control.MouseWheel(param) : control.MouseHWheel(param); };
  // When the target answers 1, the same event is offered to the focus control, whose answer is
  // ignored.
  if (offer(*target) == 1)
    if (RCPtr<LControl> focus = m_focusControl) offer(*focus);
}

void LRootWindow::OnKey(const RCPtr<LKeyParam> &key) {
  HideToolTip();
  // Keys reach only the focus control; with none, they are dropped after the tooltip is hidden.
  if (RCPtr<LControl> focus = m_focusControl) focus->KeyDown(key);
}

void LRootWindow::OnActivate() {
  RCPtr<LControl> previous = m_previousFocusControl;
  // The previous focus is restored only when nothing has focus and that control still belongs to
  // this window; otherwise the root control takes focus.
  if (!m_focusControl && previous && previous->FindRootWindow().Get() == this)
    previous->SetFocus(true);
  else if (RCPtr<LControl> root = m_rootControl)
    root->SetFocus(true);
}

void LRootWindow::OnKillFocus() {
  // Clearing hover also hides any tooltip and sends MouseLeave. Focus is then set on the root
  // control, which is told right after that it lost focus.
  SetHoverControl(RCPtr<LControl>());
  if (RCPtr<LControl> root = m_rootControl) {
    root->SetFocus(true);
    root->KillFocus();
  }
}

void LRootWindow::OnCaptureChanged() {
  if (RCPtr<LControl> capture = m_captureControl) capture->CaptureLost();
}

// Nothing happens while the window is inactive or modal. A null key or an unshifted key code moves
// forward; Shift moves backward.
HRESULT LRootWindow::CycleFocus(const RCPtr<LKeyParam> &key) {
  if (!IsActive() || m_services->IsModal()) return S_OK;
  const bool forward = !key || (key->keyCode.code & KeyCode::kShift) == 0;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  const LONG count = app ? app->GetRootWindowCount() : 0;
  // With fewer than two root windows, focus cycles inside this window's root control instead.
  if (count < 2) {
    if (RCPtr<LControl> root = m_rootControl) {
      root->KillFocus();
      root->SetFocus(forward);
    }
    return S_OK;
  }
  LONG index = count - 1;
  while (index >= 0 && app->GetRootWindow(index).Get() != this) --index;
  if (index < 0) return S_OK;
  // Wraps around the list. For example, with 3 windows, index 2 forward gives 0, and index 0
  // backward gives (0 + 2) % 3 = 2.
  const LONG next = forward ? (index + 1) % count : (index + count - 1) % count;
  RCPtr<LRootWindow> target = app->GetRootWindow(next);
  // Asks the OS for focus only when the target window is not already active.
  if (IWindowOSServices *services = target->GetOSServices(); services && !services->IsActive()) services->SetFocus();
  return S_OK;
}

}  // namespace VN
