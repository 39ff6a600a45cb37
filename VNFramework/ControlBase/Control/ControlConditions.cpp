// The base control's condition word and its announcements, the enabled and
// selected inputs, mouse enter and leave, and the value model.

#include <algorithm>
#include <cmath>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"

namespace VN {

namespace {

// The groups announced after "NID_CONDITION_CHANGE", in their order. The
// visibility group's id is spelled so; receivers register under it.
struct ConditionGroup {
  // Condition bits whose change sends this group's notification; each drag group also holds its
  // button's pressed bit, so a press alone announces the drag group.
  DWORD bits;
  const WCHAR *id;
};
// Scanned in this order by UpdateConditions, so the group notifications go out in this order, each
// one after the general "NID_CONDITION_CHANGE".
constexpr ConditionGroup kGroups[] = {
    {ControlCondition::HasFocus, u"NID_HAS_FOCUS_CONDITION_CHANGE"},
    {ControlCondition::ContainsFocus, u"NID_CONTAINS_FOCUS_CONDITION_CHANGE"},
    {ControlCondition::Hover, u"NID_HOVER_CONDITION_CHANGE"},
    {ControlCondition::Capture, u"NID_CAPTURE_CONDITION_CHANGE"},
    {ControlCondition::LeftPressed | ControlCondition::LeftDrag, u"NID_LEFT_DRAG_CONDITION_CHANGE"},
    {ControlCondition::MiddlePressed | ControlCondition::MiddleDrag, u"NID_MIDDLE_DRAG_CONDITION_CHANGE"},
    {ControlCondition::RightPressed | ControlCondition::RightDrag, u"NID_RIGHT_DRAG_CONDITION_CHANGE"},
    {ControlCondition::Enabled, u"NID_ENABLED_CONDITION_CHANGE"},
    {ControlCondition::Visible, u"NID_VISIBLITY_CONDITION_CHANGE"},
};

// Indexed by button 0, 1 and 2 (left, middle, right), the same index used for m_pressed and
// m_dragging in GetConditions.
constexpr DWORD kPressedBits[] = {ControlCondition::LeftPressed, ControlCondition::MiddlePressed,
                                  ControlCondition::RightPressed};
constexpr DWORD kDragBits[] = {ControlCondition::LeftDrag, ControlCondition::MiddleDrag, ControlCondition::RightDrag};

}  // namespace

// --- Conditions. ---

DWORD LControl::GetConditions() const {
  // Built from the live fields on each call; the word last announced is kept separately in
  // m_conditions.
  DWORD word = 0;
  if (m_hasFocus) word |= ControlCondition::HasFocus;
  if (m_containsFocus) word |= ControlCondition::ContainsFocus;
  if (m_mouseOver) word |= ControlCondition::MouseOver;
  if (m_captured) word |= ControlCondition::Capture;
  for (int button = 0; button < 3; ++button) {
    if (m_pressed[button]) word |= kPressedBits[button];
    if (m_dragging[button]) word |= kDragBits[button];
  }
  // Passing true makes Enabled depend on every ancestor too, so disabling a parent clears this bit
  // in its children.
  if (IsEnabled(true)) word |= ControlCondition::Enabled;
  if (IsVisible()) word |= ControlCondition::Visible;
  // Hover is set by the mouse or by selection, so a selected control reports Hover with the mouse
  // elsewhere.
  if (m_mouseOver || m_selected) word |= ControlCondition::Hover;
  return word;
}

// Compares against the word last announced, not the fields, so repeated calls without a real
// change send nothing.
void LControl::UpdateConditions() {
  const DWORD now = GetConditions();
  if (now == m_conditions->newConditions) return;
  // Kept in locals: a receiver may change an input again, and the nested
  // update then rewrites the shared parameter.
  const DWORD before = m_conditions->newConditions;
  // Holds the bits set in exactly one of the two words; each later step tests it against before or
  // now to tell a bit that went off from one that came on.
  const DWORD changed = before ^ now;
  m_conditions->previousConditions = before;
  m_conditions->newConditions = now;
  // Every notification below carries this one parameter, which holds both the previous and the new
  // word.
  const RCPtr<LConditionsParam> param = m_conditions;
  // The cursor is swapped before any receiver hears of the change.
  if (m_cursor) SwapCursor(changed, now);
  const bool dragMode = m_drag.mode != 0;
  if (dragMode && (changed & before & ControlCondition::LeftDrag)) EndDrag();
  OnConditionsChanged(param);
  SendNotification(LNotification::Create(u"NID_CONDITION_CHANGE", param));
  for (const ConditionGroup &group : kGroups)
    if (changed & group.bits) SendNotification(LNotification::Create(group.id, param));
  if (m_drag.mode != 0 && (changed & now & ControlCondition::LeftDrag)) BeginDrag(PointT<LONG>());
  RefreshHover(changed, now);
  // Enabled and Visible are passed on to children, whose own words depend on this control's; other
  // condition changes stay local.
  if (changed & (ControlCondition::Enabled | ControlCondition::Visible))
    for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
      // A child's update can remove children, so the index is checked against the current count
      // before each access.
      if (k >= m_children.GetCount()) continue;
      RCPtr<LControl> child = m_children.GetAt(k, kInsertionOrder);
      child->UpdateConditions();
    }
}

void LControl::RefreshHover(DWORD changed, DWORD now) {
  // A control under the mouse that went hidden (without the capture), or
  // one that lost the capture while the mouse is elsewhere: the root window
  // finds the hover control afresh.
  const bool hidden = m_mouseOver && (changed & ControlCondition::Visible) && !(now & ControlCondition::Visible) &&
                      !(now & ControlCondition::Capture);
  // Only a release while the mouse is already outside counts; with the mouse still over the
  // control, the hover control stays as it is.
  const bool captureLost = (changed & ControlCondition::Capture) && !(now & ControlCondition::Capture) && !m_mouseOver;
  if (!hidden && !captureLost) return;
  if (RCPtr<LRootWindow> root = FindRootWindow()) {
    PointT<LONG> local;
    // The hit test is run only for its effect on the root window's hover control; the local point
    // it fills is not used.
    root->HitTest(root->GetMousePosition(), local, true);
  }
}

// Entering without the capture saves the root's current cursor and shows this control's; leaving,
// or losing the capture while outside, puts the saved cursor back. While the capture is held,
// leaving changes nothing until the release.
void LControl::SwapCursor(DWORD changed, DWORD now) {
  const bool over = now & ControlCondition::MouseOver;
  const bool captured = now & ControlCondition::Capture;
  const bool gained = (changed & ControlCondition::MouseOver) && over && !captured;
  const bool left = (changed & ControlCondition::MouseOver) && !over && !captured;
  const bool released = (changed & ControlCondition::Capture) && !captured && !over;
  if (!gained && !left && !released) return;
  RCPtr<LRootWindow> root = FindRootWindow();
  if (!root) return;
  if (gained) m_savedCursor = root->SetCursor(m_cursor);
  else root->SetCursor(m_savedCursor);
}

// Selection feeds only the Hover bit, so selecting or deselecting announces a hover change.
void LControl::SetSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  UpdateConditions();
}

// A control without a placement record counts as enabled; with checkAncestors the walk stops at
// the first disabled control up the parent chain.
bool LControl::IsEnabled(bool checkAncestors) const {
  for (const LControl *c = this; c; c = checkAncestors ? c->m_parent.Get() : nullptr)
    if (c->m_placement && !c->m_placement->isEnabled) return false;
  return true;
}

bool LControl::HasFocusOrContainsFocus() { return m_hasFocus || m_containsFocus; }

// Fails before a descriptor has supplied the placement record, and returns 1 with no announcement
// when the state is already as asked.
HRESULT LControl::SetEnabled(bool enabled) {
  if (!m_placement) return E_FAIL;
  if (enabled == m_placement->isEnabled) return 1;
  m_placement->isEnabled = enabled;
  // Focus moves to the parent before the update, so the announced word already lacks the focus
  // bits of the disabled control.
  if (!enabled && HasFocusOrContainsFocus() && m_parent) m_parent->SetFocus(true);
  // Enabling takes the focus back only when the parent holds it directly and this control or one
  // of its descendants can take it.
  if (enabled && (IsFocusable() || ContainsFocusableControl()) && m_parent && m_parent->m_hasFocus) SetFocus(true);
  UpdateConditions();
  InvalidateWithOutsideDescendants();
  return S_OK;
}

HRESULT LControl::MouseEnter() {
  m_mouseOver = true;
  UpdateConditions();
  return S_OK;
}

HRESULT LControl::MouseLeave() {
  m_mouseOver = false;
  UpdateConditions();
  return S_OK;
}

// --- Value. ---

double LControl::SetValue(double value) {
  // Only normalized values are stored: 1.7 becomes 1 and -0.2 becomes 0; an unchanged result
  // returns at once without the hook or a notification.
  const double clamped = std::clamp(NumberOrZero(value), 0.0, 1.0);
  if (clamped == m_value) return m_value;
  m_value = clamped;
  OnValueChanged();
  // Read after the hook: a hook that stores another value changes the report.
  SendNotification(LNotification::Create(u"NID_VALUE_CHANGE", LValueParam::Create(m_value, ValueFromNormalized(m_value))));
  return m_value;
}

HRESULT LControl::SetValueRange(double minimum, double maximum, LONG mode) {
  // Mode 0 maps linearly; mode 1 maps exponentially and needs both ends positive because the
  // inverse takes the log of their ratio.
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  if (mode == 1 && !(minimum > 0 && maximum > 0)) return E_INVALIDARG;
  m_rangeMinimum = minimum;
  m_rangeMaximum = maximum;
  m_rangeMode = mode;
  return S_OK;
}

double LControl::ValueFromNormalized(double t) const {
  // Mode 1 example: minimum 20, maximum 20000, t 0.5 gives 20 * 1000^0.5, about 632.5; mode 0 with
  // 0 and 10 at t 0.3 gives 3.
  if (m_rangeMode == 1) return m_rangeMinimum * std::pow(m_rangeMaximum / m_rangeMinimum, t);
  return m_rangeMinimum + (m_rangeMaximum - m_rangeMinimum) * t;
}

double LControl::NormalizedFromValue(double x) const {
  // The ends may be given in either order, so the clamp uses the smaller and larger of them; equal
  // ends return 0 before any division by zero.
  const double low = std::min(m_rangeMinimum, m_rangeMaximum);
  const double high = std::max(m_rangeMinimum, m_rangeMaximum);
  x = std::clamp(NumberOrZero(x), low, high);
  if (m_rangeMinimum == m_rangeMaximum) return 0;
  // Inverse of ValueFromNormalized: 632.5 with ends 20 and 20000 gives log(31.62) / log(1000),
  // about 0.5.
  if (m_rangeMode == 1) return std::log(x / m_rangeMinimum) / std::log(m_rangeMaximum / m_rangeMinimum);
  return (x - m_rangeMinimum) / (m_rangeMaximum - m_rangeMinimum);
}

}  // namespace VN
