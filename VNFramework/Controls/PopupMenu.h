// The popup menu: it shows one level of a menu tree (Controls/MenuDescriptor.h)
// as a child control of the control that opens it, sends the chosen item's
// command id to its target and closes the whole menu chain.
//
// Contracts:
// - SetMenu keeps a deep copy of the tree (E_INVALIDARG for none), so the
//   caller's tree can change or go while the popup is open; empty shortcut
//   texts are filled from the hot keys named by the command ids
//   (ResolveShortcuts).
// - Target: the queue given to SetTarget (its posting receiver: commands
//   arrive at that queue's next pass); without one the nearest ancestor that
//   is not a popup, which receives them at once.
// - Activate sends "NID_ITEM_ACTIVATED" from the popup first, then the
//   command (parameter LMenuActivationParam: this level and the row) to the
//   target with no sender, then dismisses the chain (auto dismiss set).
// - Dismiss runs once per chain: the top-level popup hides, closes its
//   submenu and is removed from its parent at the next idle.
// - PlaceInRootWindow puts the popup's top-left corner at the pointer,
//   moved left and up as far as needed to keep it inside the root window's
//   client area (never above or left of it), docked at that place relative
//   to its parent's client origin; then shows it and gives it the focus.
// - UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationQueue.h"

namespace VN {

class LPopupMenu : public LControl {
 public:
  using LControl::LControl;

  HRESULT SetMenu(const RCPtr<LMenuDescriptor> &menu);
  const RCPtr<LMenuDescriptor> &GetMenu() const { return m_menu; }
  // Commands go to the queue's posting receiver. E_INVALIDARG for null;
  // E_FAIL when a target is set already (it stays).
  HRESULT SetTarget(const RCPtr<LNotificationQueue> &queue);
  // The target set, else the nearest ancestor that is not a popup; may be
  // null.
  RCPtr<LNotificationReceiver> GetTarget() const;
  // The updater given, else the one of the control GetTarget gives (kept).
  const RCPtr<LMenuItemUpdater> &GetMenuItemUpdater();
  void SetMenuItemUpdater(const RCPtr<LMenuItemUpdater> &updater) { m_updater = updater; }
  // Fills every empty shortcut text of an item without items from the first
  // key code bound to its command id: for an ancestor target its local hot
  // keys, its root window's, the application's; for the own root window's
  // queue the window's and the application's; else the application's.
  // E_FAIL (texts stay empty) without a target.
  HRESULT ResolveShortcuts();
  void SetAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
  bool IsAutoDismiss() const { return m_autoDismiss; }
  bool IsDismissing() const { return m_dismissing; }
  // Chooses the item (see the contracts); the row sent is its position.
  HRESULT Activate(const RCPtr<LMenuItemDescriptor> &item);
  // The result of the top-level popup's removal request.
  HRESULT Dismiss();
  // 0; E_FAIL without a parent or a root window.
  HRESULT PlaceInRootWindow();

  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT TakeFocus() override { return S_OK; }

 private:
  LPopupMenu *GetParentPopup() const;
  LONG CaretIndex(const RCPtr<LMenuItemDescriptor> &item) const;

  RCPtr<LMenuDescriptor> m_menu;
  RCPtr<LNotificationReceiver> m_target;
  RCPtr<LMenuItemUpdater> m_updater;
  bool m_autoDismiss = true;
  bool m_dismissing = false;
};

}  // namespace VN
