/*
 * Binds each leaf item of a control's menu whose command id names a hot key of the root window or
 * of the application, so that the owning control answers it, and unbinds the items when the menu
 * changes. SetMenu drives the recursive BindItems walk. With the owner cleared, neither step runs.
 */
#include "ControlBase/Input/MenuItemUpdater.h"

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"

namespace VN {

LMenuItemUpdater::LMenuItemUpdater(const RCPtr<LControl> &owner) : m_owner(owner) {}

LMenuItemUpdater::~LMenuItemUpdater() = default;

void LMenuItemUpdater::ClearOwner() { m_owner.Reset(); }

HRESULT LMenuItemUpdater::SetMenu(const RCPtr<LMenuDescriptor> &menu) {
  // The old menu must be unbound before m_menu is replaced, or its items would stay bound.
  if (m_menu && m_owner) BindItems(*m_menu, false);
  m_menu = menu;
  if (m_menu && m_owner) BindItems(*m_menu, true);
  return S_OK;
}

void LMenuItemUpdater::BindItems(const LMenuDescriptor &node, bool bind) {
  RCPtr<LRootWindow> root = m_owner->FindRootWindow();
  const LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  for (LONG k = 0; k < node.GetItemCount(); ++k) {
    const RCPtr<LMenuItemDescriptor> item = node.GetItem(k);
    // Only the leaves of a submenu are bound, never the submenu item itself.
    if (item->GetItemCount() > 0) {
      BindItems(*item, bind);
      continue;
    }
    if (item->commandId.IsEmpty()) continue;
    if (!bind) {
      m_owner->BindMenuHotKey(item->commandId, false);
      continue;
    }
    // Either manager knowing the id is enough. A null root or application counts as not knowing
    // it.
    const bool windowKey = root && root->GetHotKeyManager() && root->GetHotKeyManager()->HasName(item->commandId);
    const bool applicationKey =
        app && app->GetHotKeyManager() && app->GetHotKeyManager()->HasName(item->commandId);
    if (windowKey || applicationKey) m_owner->BindMenuHotKey(item->commandId, true);
  }
}

}  // namespace VN
