// The combo menu: a button-like drop-down control whose drop-down part is
// the popup menu "popupMenu" (a direct child, required). A press opens the
// menu below it; while one combo menu of a row is open, moving the pointer
// onto a sibling combo menu moves the open menu there. Type name
// "Framework.ComboMenu".
//
// Contracts:
// - Without "popupMenu" (a part of another class counts as missing)
//   Initialize fails with E_FAIL and the menu operations fail too.
// - The popup opens at its skin X offset, moved left so that it ends at the
//   top-level control's right edge, never left of that control's x 0.
// - Opening while the left button is down gives the popup the mouse
//   capture: a press, a drag onto an item and a release choose the item.
// - The combo menu closes its popup itself (auto dismiss cleared): on a
//   choice, on losing the focus and through ShowDropDown (false).
// - Looks: 0 normal, 1 mouse over, 2 menu open, 3 disabled.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/DropDowns/DropDownControl.h"
#include "Controls/Menus/PopupMenu.h"

namespace VN {

class LComboMenu : public LControlWithHandler<LComboMenu, LDropDownControl> {
 public:
  LComboMenu(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;
  bool IsDropDownVisible() override;
  HRESULT ShowDropDown(bool show) override;

  RCPtr<LPopupMenu> GetPopupMenu() const;
  // The sibling combo menu (searched from the last) whose popup is open, or
  // null.
  RCPtr<LComboMenu> FindOpenSibling() const;

 private:
  HRESULT OnPopupVisibility(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  HRESULT OnPopupItemActivated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  // 2 open, else 1 with the mouse over, else 0.
  LONG EnabledLook();

  double m_popupOffset = 0;
  PointT<double> m_menuPressPoint{0, 0};
};

}  // namespace VN
