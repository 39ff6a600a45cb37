/*
 * Drives a drop-down control whose drop-down part is the child popup menu "popupMenu". Initialize
 * finds the popup, listens for its visibility changes and item activations, and turns off its auto
 * dismiss. OnInitialized records the popup's skin X offset, and ShowDropDown uses it to place the
 * popup, then shows and focuses it. Condition changes keep the look in step through EnabledLook.
 * They also record where a left press landed, so an opening popup can take the mouse capture
 * there, and they move an open menu over from a sibling combo menu when the pointer enters this
 * one.
 */
#include "Controls/Menus/ComboMenu.h"

#include <algorithm>

#include "Controls/ConditionChange.h"

namespace VN {

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const {
  return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu *>(FindChildControl(String(u"popupMenu")).Get()));
}

// The children include this control itself, so callers compare the result with this.
RCPtr<LComboMenu> LComboMenu::FindOpenSibling() const {
  const RCPtr<LControl> parent = GetParent();
  if (!parent) return RCPtr<LComboMenu>();
  const auto &children = parent->GetChildren();
  for (LONG i = children.GetCount() - 1; i >= 0; --i) {
    auto *sibling = dynamic_cast<LComboMenu *>(children.GetAt(i, kInsertionOrder).Get());
    if (sibling && sibling->IsDropDownVisible()) return RCPtr<LComboMenu>(sibling);
  }
  return RCPtr<LComboMenu>();
}

// Fails when the base fails or the popup part is missing, and in both cases no handler is
// registered.
HRESULT LComboMenu::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  if (!popup) return E_FAIL;
  OwnHandler &handler = CreateOwnHandler();
  const RCPtr<LNotificationDistributor> part(popup);
  handler.Register(&LComboMenu::OnPopupVisibility, part, u"NID_VISIBLITY_CONDITION_CHANGE");
  handler.Register(&LComboMenu::OnPopupItemActivated, part, u"NID_ITEM_ACTIVATED");
  popup->SetAutoDismiss(false);
  return S_OK;
}

HRESULT LComboMenu::OnInitialized() {
  LDropDownControl::OnInitialized();
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  // Returns E_FAIL only when there is no popup; without a placement record m_popupOffset stays 0.
  if (!popup || !popup->GetPlacementRecord()) return popup ? S_OK : E_FAIL;
  AxisPosition position;
  AxisSize size;
  popup->GetPlacementRecord()->GetPlacement(0, position, size);
  m_popupOffset = position.abs;
  return S_OK;
}

bool LComboMenu::IsDropDownVisible() { return IsPartDroppedDown(GetPopupMenu().Get()); }

HRESULT LComboMenu::ShowDropDown(bool show) {
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  if (!popup) return E_FAIL;
  // Holds a reference so the control stays alive while SetVisible and the focus change run other
  // code.
  RCPtr<LControl> keepAlive(this);
  if (show && popup->GetPlacementRecord()) {
    const LControl *top = GetTopLevelControl();
    const double originInTop = GetOriginInRoot().x - (top ? top->GetOriginInRoot().x : 0);
    const double topWidth = top ? top->GetRect().width : 0;
    const double popupWidth = popup->GetRect().width;
    double x = m_popupOffset;
    // Example: the combo at 250 in a top control 300 wide, offset 10, popup 100 wide: 250 + 10 +
    // 100 = 360 > 300, so x = max(0, 200) - 250 = -50 and the popup ends at 300. A popup 400 wide
    // gets x = 0 - 250, so it starts at the top control's x 0.
    if (originInTop + x + popupWidth > topWidth) x = std::max(0.0, topWidth - popupWidth) - originInTop;
    AxisPosition position;
    AxisSize size;
    popup->GetPlacementRecord()->GetPlacement(0, position, size);
    // The placement is written only when it changes.
    if (position.abs != x) {
      position.abs = x;
      popup->SetAxisPlacement(0, position, size);
    }
  }
  popup->SetVisible(show);
  if (show) {
    popup->SetFocus(true);
    ShowLook(2);
    // A press still held when the menu opens passes to the popup, at the point that
    // OnConditionsChanged recorded relative to the popup's rect.
    if (GetConditions() & ControlCondition::LeftPressed)
      static_cast<UITarget &>(*popup).BeginMouseCapture(1, RoundToPixel(m_menuPressPoint.x),
                                                        RoundToPixel(m_menuPressPoint.y));
  } else {
    ShowLook((GetConditions() & ControlCondition::MouseOver) ? 1 : 0);
  }
  return S_OK;
}

LONG LComboMenu::EnabledLook() {
  if (IsDropDownVisible()) return 2;
  return (GetConditions() & ControlCondition::MouseOver) ? 1 : 0;
}

HRESULT LComboMenu::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  RCPtr<LControl> keepAlive(this);
  const ConditionChange change = param ? ConditionChange{param->previousConditions, param->newConditions}
                                       : ConditionChange{};
  if (IsEnabled(true)) {
    ShowLook(EnabledLook());
    if (change.Became(ControlCondition::MouseOver)) {
      // Hovering opens this menu only when another sibling's menu is already open; that one is
      // closed first and its look is reset at once.
      if (const RCPtr<LComboMenu> open = FindOpenSibling(); open && open.Get() != this) {
        open->GetPopupMenu()->SetVisible(false);
        open->ShowLook(open->EnabledLook());
        ShowDropDown(true);
      }
    }
  } else {
    ShowLook(3);
  }
  if (change.Became(ControlCondition::LeftPressed)) {
    if (const RCPtr<LPopupMenu> popup = GetPopupMenu()) {
      const RectT<double> &r = popup->GetRect();
      // Stored relative to the popup's rect so that ShowDropDown can start the popup's mouse
      // capture from that point.
      m_menuPressPoint = PointT<double>(param->point.x - r.x, param->point.y - r.y);
    }
  }
  return LDropDownControl::OnConditionsChanged(param);
}

HRESULT LComboMenu::OnPopupVisibility(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  ShowLook(EnabledLook());
  return 0;
}

HRESULT LComboMenu::OnPopupItemActivated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  // Closes the popup after a choice, because auto dismiss is off.
  if (const RCPtr<LPopupMenu> popup = GetPopupMenu()) popup->SetVisible(false);
  ShowLook((GetConditions() & ControlCondition::MouseOver) ? 1 : 0);
  return 1;
}

}  // namespace VN
