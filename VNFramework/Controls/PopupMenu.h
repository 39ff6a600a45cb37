// The popup menu a control opens from the layout "contextMenu": it shows
// one level of a menu tree (Controls/MenuDescriptor.h) and is placed at the
// mouse pointer inside its root window.
//
// Contracts:
// - SetMenu keeps a deep copy of the tree (E_INVALIDARG for none), so the
//   caller's tree can change or go while the popup is open.
// - PlaceInRootWindow puts the popup's top-left corner at the pointer,
//   moved left and up as far as needed to keep it inside the root window's
//   client area (never above or left of it), docked at that place relative
//   to its parent's client origin; then shows it and gives it the focus.
// - The rows, activation and submenus come with the list boxes; until then
//   the popup shows the menu's level as its own control only.
#pragma once

#include "ControlBase/Control.h"
#include "Controls/MenuDescriptor.h"

namespace VN {

class LPopupMenu : public LControl {
 public:
  using LControl::LControl;

  HRESULT SetMenu(const RCPtr<LMenuDescriptor> &menu);
  const RCPtr<LMenuDescriptor> &GetMenu() const { return m_menu; }
  // 0; E_FAIL without a parent or a root window.
  HRESULT PlaceInRootWindow();

 private:
  RCPtr<LMenuDescriptor> m_menu;
};

}  // namespace VN
