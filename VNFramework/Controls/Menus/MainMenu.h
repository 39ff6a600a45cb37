// The main menu: a menu bar whose combo-menu children are its menus, one
// per title. Type name "Framework.MainMenu".
//
// Contracts:
// - The skin's combo menus are the fixed menus; a child "templateMenu" (or
//   else the first skin menu) is the descriptor added menus are cloned
//   from. Added menus follow the fixed ones; every index a caller passes or
//   gets counts among the added menus only.
// - At Initialize the string table's "MENU_LABEL.<n>" titles and the
//   control's context menus add one menu each (title as name and text),
//   only when the two counts are equal.
// - Added menus (name, text, menu) are made again after a re-application
//   of the descriptor (a skin change).
// - The menus' commands go to the root window's notification queue; edit
//   commands act on the control that had the focus before the bar took it.
// - UI thread only.
#pragma once

#include "Controls/Menus/ComboMenu.h"

namespace VN {

class LMainMenu : public LControl {
 public:
  LMainMenu(const RCPtr<LControl> &parent, const String &name) : LControl(parent, name) {}

  RCPtr<LControl> GetEditTarget() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnRootWindowChanged() override;
  // 1: the bar answers no item state.
  HRESULT QueryCommandState(const RCPtr<LMenuDescriptor> &, LONG, const StringW &, MenuItemInfo &) override {
    return 1;
  }
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;
  HRESULT Initialize() override;
  HRESULT AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) override;

  // Appends a combo menu cloned from the template; E_INVALIDARG when a
  // child has the name, E_FAIL without a template or a factory.
  HRESULT AddMenuControl(const String &name);
  // The new menu's index; E_INVALIDARG past the added menus.
  HRESULT InsertMenu(LONG index, const String &name, const String &label, const RCPtr<LMenuDescriptor> &menu);
  // An empty label appends; E_INVALIDARG for a label of no added menu.
  HRESULT InsertMenuBefore(const String &before, const String &name, const String &label,
                           const RCPtr<LMenuDescriptor> &menu);
  // Empty past the added menus.
  String GetMenuLabel(LONG index);
  // -1 for no added menu of that exact text.
  LONG IndexOfMenu(const String &label);
  // Among every combo-menu child, in child order; null past the end.
  RCPtr<LComboMenu> GetComboMenu(LONG i) const;
  LONG CountComboMenus() const;
  static RCPtr<LMenuDescriptor> GetComboMenuMenu(const RCPtr<LComboMenu> &combo);
  LONG GetFixedMenuCount() const { return m_fixedMenuCount; }

 private:
  // Focus boundary and the bar's item updater.
  void AdoptMenu(LComboMenu &combo);
  void AddMenusFromStringTable();

  RCPtr<LControl> m_focusToRestore;
  RCPtr<LControlDescriptor> m_template;
  LONG m_fixedMenuCount = 0;
  bool m_hasTemplate = false;
};

}  // namespace VN
