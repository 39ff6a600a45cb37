// The popup menu: one level of a menu tree (Controls/Menus/MenuDescriptor.h) shown
// as a checked list box in menu mode, one row (LMenuListBoxItem) per item.
// It is a child control of the control that opens it; a submenu is a
// further popup created under it as "submenu".
//
// Contracts:
// - SetMenu keeps a deep copy of the tree (E_INVALIDARG for none), so the
//   caller's tree can change or go while the popup is open; a submenu
//   shows its parent popup's copy of its level. Empty shortcut texts are
//   filled from the hot keys named by the command ids (ResolveShortcuts).
// - Target: the queue given to SetTarget (its posting receiver: commands
//   arrive at that queue's next pass); without one the nearest ancestor that
//   is not a popup, which receives them at once.
// - Rows: separators and disabled items are never selected by keys or
//   hover and never chosen. A row with a submenu opens it after the pointer
//   rested on it more than 250 ms of the application's tick count (idle
//   ticks), at once on Right or a click; moving to a plain row closes an
//   open submenu after the same time; Left in a submenu closes it. A
//   submenu opens right of its row, or left of the popup at the window's
//   right edge, moved up at the bottom edge but never above the popup.
// - A left drag out of the popup hands the mouse to the combo menu or to
//   the popup of the same chain under the pointer.
// - Choosing an item sends "NID_ITEM_ACTIVATED" from the popup once, then
//   the command (parameter LMenuActivationParam: this level and the row) to
//   the target with no sender, then dismisses the whole chain (auto dismiss
//   set). Choosing a row with a submenu only opens it: the popup stays.
// - Dismiss runs once per chain: the top-level popup hides, closes its
//   submenu and is removed from its parent at the next idle. It happens on
//   a choice, on Escape and when the top-level popup loses the focus, never
//   with auto dismiss cleared.
// - Each time the popup is shown the owner of the menu item updater may
//   change every plain item's state (LControl::QueryCommandState): enabled,
//   checked (never of an item with items) and label (the rows and width are
//   rebuilt).
// - PlaceInRootWindow puts the popup's top-left corner at the pointer,
//   moved left and up as far as needed to keep it inside the root window's
//   client area (never above or left of it), docked at that place relative
//   to its parent's client origin; then shows it and gives it the focus.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Lists/CheckedListBox.h"
#include "Controls/Menus/MenuDescriptor.h"
#include "Controls/Menus/MenuListBoxItem.h"
#include "Notification/NotificationQueue.h"

namespace VN {

class LPopupMenu : public LControlWithHandler<LPopupMenu, LCheckedListBox> {
 public:
  LPopupMenu(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT SetFocus(bool forward) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;
  HRESULT TakeFocus() override { return S_OK; }
  HRESULT OnLeftButtonUp(const RCPtr<LMouseButtonParam> &param) override;
  // A left drag leaving the popup hands the mouse to the popup of the same
  // chain (or the combo menu) under the pointer.
  HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT OnIdle() override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;
  HRESULT OnSelectionChanged() override;
  HRESULT OnItemActivated() override;
  HRESULT AddItemControl() override;
  HRESULT UpdateItemControl(LONG i) override;
  LONG GetItemsHeight() override;
  bool IsItemSelectable(LONG i) override;
  // E_NOTIMPL: a menu keeps its order.
  HRESULT SwapItemRecords(LONG i, LONG j) override;
  // The row's label and shortcut texts measured in the row's fonts plus the
  // row's other parts; 0 without a menu or past its end.
  virtual LONG GetMenuItemWidth(LONG i);

  HRESULT SetMenu(const RCPtr<LMenuDescriptor> &menu);
  // On a new submenu: shows item `index` of the parent popup's level.
  // E_INVALIDARG unless the parent is a popup with such an item that has
  // items.
  HRESULT SetMenuFromParentItem(LONG index);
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
  // Fills the rows from the menu and fits the width: 0; 1 without a row.
  HRESULT Rebuild();
  // Asks the updater's control for every plain item's state. 0.
  HRESULT RefreshItemStates();
  // E_INVALIDARG past the end; 1 when the state is the item's already.
  HRESULT ApplyItemInfo(LONG i, const MenuItemInfo &info);
  // E_INVALIDARG when item i has no items; E_FAIL when no popup could be
  // made from this popup's descriptor.
  HRESULT OpenSubmenu(LONG i);
  HRESULT CloseSubmenu();
  const RCPtr<LPopupMenu> &GetSubmenu() const { return m_submenu; }
  void SetAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
  bool IsAutoDismiss() const { return m_autoDismiss; }
  bool IsDismissing() const { return m_dismissing; }
  bool IsHoverTimerRunning() const { return m_hoverTimerRunning; }
  // Chooses the item (see the contracts).
  HRESULT Activate(const RCPtr<LMenuItemDescriptor> &item);
  // The result of the top-level popup's removal request.
  HRESULT Dismiss();
  // 0; E_FAIL without a parent or a root window.
  HRESULT PlaceInRootWindow();

 private:
  LPopupMenu *GetParentPopup() const;
  // This popup, one of its popup ancestors, or a submenu below it.
  bool IsInChain(const LPopupMenu &popup) const;
  RCPtr<LMenuItemDescriptor> GetMenuItem(LONG i) const;
  // Keeps the skin's size limits, or the current width and one row.
  void FitMenuSize();
  void MeasureRowChrome(LControl &row);
  void StartHoverTimer();
  void StopHoverTimer();
  // A row's hover: its help text in the status bar, or the bar's own back.
  HRESULT OnRowHover(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  RCPtr<LMenuDescriptor> m_menu;
  RCPtr<LPopupMenu> m_submenu;
  RCPtr<LMenuItemDescriptor> m_openItem;
  RCPtr<LNotificationReceiver> m_target;
  RCPtr<LMenuItemUpdater> m_updater;
  bool m_hoverTimerRunning = false;
  DWORD m_hoverStart = 0;
  bool m_returningFromSubmenu = false;
  bool m_autoDismiss = true;
  bool m_dismissing = false;
  LONG m_separatorHeight = 0;
  LONG m_separatorCount = 0;
  // The width of a row not taken by its two texts; -1 until measured.
  LONG m_rowChromeWidth = -1;
};

}  // namespace VN
