// Keeps the items of one menu answered by the control that owns the menu:
// an item whose command id names a hot key of the control's window or of
// the application is bound in the control, so that choosing the item
// produces the notification the key would, delivered the same way.
//
// Contracts:
// - SetMenu unbinds the previous menu's items (whether or not the hot keys
//   still know them) before it binds the new menu's; submenus are walked.
// - The owner counts its link as an internal reference: the owner's
//   release cuts it (ClearOwner), so the pair never keeps itself alive.
// - UI thread only.
#pragma once

#include <windows.h>

#include "Controls/Menus/MenuDescriptor.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LControl;

class LMenuItemUpdater : public virtual LRefCountedObject {
 public:
  explicit LMenuItemUpdater(const RCPtr<LControl> &owner);
  ~LMenuItemUpdater() override;
  LMenuItemUpdater(const LMenuItemUpdater &) = delete;
  LMenuItemUpdater &operator=(const LMenuItemUpdater &) = delete;

  // `menu` may be null. 0.
  HRESULT SetMenu(const RCPtr<LMenuDescriptor> &menu);
  const RCPtr<LMenuDescriptor> &GetMenu() const { return m_menu; }
  const RCPtr<LControl> &GetOwner() const { return m_owner; }
  void ClearOwner();

 private:
  void BindItems(const LMenuDescriptor &node, bool bind);

  RCPtr<LControl> m_owner;
  RCPtr<LMenuDescriptor> m_menu;
};

}  // namespace VN
