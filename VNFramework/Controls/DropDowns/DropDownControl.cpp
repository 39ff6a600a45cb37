#include "Controls/DropDowns/DropDownControl.h"

#include "Application/RootWindow.h"
#include "Controls/ConditionChange.h"

namespace VN {

bool LDropDownControl::IsPartDroppedDown(const LControl *part) {
  return part && part->IsMarkedVisible() && part->GetRect().width > 0 && part->GetRect().height > 0;
}

LONG LDropDownControl::DropDownLook() {
  if (!IsEnabled(true)) return 6;
  const DWORD conditions = GetConditions();
  const bool over = (conditions & ControlCondition::MouseOver) != 0;
  if (IsDropDownVisible()) return over ? 5 : 4;
  const bool focused = (conditions & (ControlCondition::HasFocus | ControlCondition::ContainsFocus)) != 0;
  return (over ? 2 : 0) + (focused ? 1 : 0);
}

HRESULT LDropDownControl::Initialize() {
  const HRESULT result = LControl::Initialize();
  if (result < 0) return result;
  OwnHandler &handler = CreateOwnHandler();
  handler.Register(&LDropDownControl::OnOwnMouseDown, RCPtr<LNotificationDistributor>(this), u"NID_MOUSE_DOWN");
  return result;
}

// The mark is spent on the press it was made for.
HRESULT LDropDownControl::OnOwnMouseDown(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  if (m_closedByFocus) m_swallowNextPress = true;
  m_closedByFocus = false;
  return 0;
}

bool LDropDownControl::IsLeftPressUnderWay() {
  RCPtr<LRootWindow> root = FindRootWindow();
  return root && (root->GetMouseButtons() & 1) && (GetConditions() & ControlCondition::MouseOver);
}

HRESULT LDropDownControl::SetFocus(bool forward) {
  RCPtr<LControl> keepAlive(this);
  const HRESULT result = LControl::SetFocus(forward);
  if (IsDropDownVisible()) {
    ShowDropDown(false);
    m_closedByFocus = true;
  } else {
    m_closedByFocus = false;
  }
  return result;
}

HRESULT LDropDownControl::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  if (param && ConditionChange{param->previousConditions, param->newConditions}.Became(ControlCondition::LeftPressed)) {
    // Still open: no focus change closed it (the press took no focus), so
    // the press itself closes it.
    if (!m_swallowNextPress)
      ShowDropDown(!IsDropDownVisible());
    else
      m_swallowNextPress = false;
  }
  return LControl::OnConditionsChanged(param);
}

// A control that takes no focus hands a press's focus to its parent, which
// closes the open part here rather than in SetFocus: when a press on this
// control is what took the focus, that press must not reopen the part.
HRESULT LDropDownControl::KillFocus() {
  RCPtr<LControl> keepAlive(this);
  const bool wasOpen = IsDropDownVisible();
  ShowDropDown(false);
  if (wasOpen && IsLeftPressUnderWay()) m_closedByFocus = true;
  return LControl::KillFocus();
}

}  // namespace VN
