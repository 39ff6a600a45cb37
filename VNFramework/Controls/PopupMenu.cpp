/*
 * Holds a private deep copy of one menu level and sends the chosen item's command id to a target.
 * The target is the queue receiver given to SetTarget, or else the nearest ancestor that is not a
 * popup. SetMenu and SetTarget both call ResolveShortcuts, so shortcut texts are filled once both
 * a menu and a target exist. Closing walks up through parent popups, marking each as dismissing;
 * the top-level one asks its parent to remove it later. The m_dismissing flag keeps Activate and
 * the Escape key from starting a second dismissal.
 */
#include "Controls/PopupMenu.h"

#include <vector>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/InputParams.h"
#include "Controls/RootPlacement.h"

namespace VN {

namespace {

constexpr DWORD kEscapeKey = 0x201B0000;

// Recurses into submenus and fills only leaf items that have a command id but no text yet. The
// first table naming the id wins, so the order of the tables sets their priority.
void FillShortcutTexts(LMenuDescriptor &node, const std::vector<const LGlobalHotKeyManager *> &tables) {
  for (LONG k = 0; k < node.GetItemCount(); ++k) {
    const RCPtr<LMenuItemDescriptor> item = node.GetItem(k);
    if (item->HasItems()) {
      FillShortcutTexts(*item, tables);
      continue;
    }
    if (!item->shortcutText.IsEmpty() || item->commandId.IsEmpty()) continue;
    for (const LGlobalHotKeyManager *table : tables) {
      if (!table->HasName(item->commandId)) continue;
      item->shortcutText = KeyCode::GetShortcutText(table->FindFirstKeyCode(item->commandId).code);
      break;
    }
  }
}

}  // namespace

HRESULT LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor> &menu) {
  if (!menu) return E_INVALIDARG;
  m_menu = menu->CreateMenuCopy();
  ResolveShortcuts();
  return S_OK;
}

HRESULT LPopupMenu::SetTarget(const RCPtr<LNotificationQueue> &queue) {
  if (!queue) return E_INVALIDARG;
  // The first target stays; a second call changes nothing.
  if (m_target) return E_FAIL;
  m_target = queue->GetPostingReceiver();
  // Texts already filled are skipped, so only items left empty while there was no target get
  // filled now.
  if (m_menu) ResolveShortcuts();
  return S_OK;
}

LPopupMenu *LPopupMenu::GetParentPopup() const { return dynamic_cast<LPopupMenu *>(GetParent().Get()); }

RCPtr<LNotificationReceiver> LPopupMenu::GetTarget() const {
  if (m_target) return m_target;
  // Skips popup ancestors, so a submenu's commands reach the control that opened the whole chain.
  for (LControl *ancestor = GetParent().Get(); ancestor; ancestor = ancestor->GetParent().Get())
    if (!dynamic_cast<LPopupMenu *>(ancestor)) return RCPtr<LNotificationReceiver>(ancestor);
  return RCPtr<LNotificationReceiver>();
}

const RCPtr<LMenuItemUpdater> &LPopupMenu::GetMenuItemUpdater() {
  if (!m_updater) {
    // When the target is not a control, owner comes out null and m_updater stays empty; the lookup
    // is then tried again on the next call.
    RCPtr<LControl> owner(GetTarget());
    if (owner) m_updater = owner->GetMenuItemUpdater();
  }
  return m_updater;
}

HRESULT LPopupMenu::ResolveShortcuts() {
  const RCPtr<LNotificationReceiver> target = GetTarget();
  if (!target) return E_FAIL;
  if (!m_menu) return S_OK;
  const RCPtr<LControl> owner(target);
  const RCPtr<LRootWindow> root = owner ? owner->FindRootWindow() : FindRootWindow();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  std::vector<const LGlobalHotKeyManager *> tables;
  if (owner && owner->GetLocalHotKeys()) tables.push_back(owner->GetLocalHotKeys().Get());
  // True only when the target is the root window's own posting receiver rather than some other
  // queue.
  const bool windowQueue = root && root->GetPostingReceiver().Get() == target.Get();
  // The window's hot keys apply only to an ancestor target or the window's own queue. A target on
  // any other queue gets only the application's table.
  if ((owner || windowQueue) && root && root->GetHotKeyManager()) tables.push_back(root->GetHotKeyManager().Get());
  if (app && app->GetHotKeyManager()) tables.push_back(app->GetHotKeyManager().Get());
  FillShortcutTexts(*m_menu, tables);
  return S_OK;
}

LONG LPopupMenu::CaretIndex(const RCPtr<LMenuItemDescriptor> &item) const {
  // Gives -1 without a menu; otherwise it is the item's position in this level's copy.
  return m_menu ? m_menu->IndexOfItem(item.Get()) : -1;
}

HRESULT LPopupMenu::Activate(const RCPtr<LMenuItemDescriptor> &item) {
  if (!item) return E_INVALIDARG;
  // Held: the notifications may dismiss and remove this popup.
  RCPtr<LPopupMenu> self(this);
  // Hides the popup before the command is sent. The flag check skips this when a parent's Dismiss
  // already ran.
  if (m_autoDismiss && !m_dismissing) SetVisible(false);
  const RCPtr<LNotificationReceiver> target = GetTarget();
  if (target) {
    SendNotification(LNotification::Create(u"NID_ITEM_ACTIVATED"));
    const RCPtr<LMenuActivationParam> param =
        LMenuActivationParam::Create(ConstRCPtr<LMenuDescriptor>(m_menu.Get()), CaretIndex(item));
    SendNotificationTo(target, item->commandId.GetChars(), RCPtr<LRefCountedObject>(param));
  }
  // The command just sent may itself have dismissed the chain; the flag then keeps Dismiss from
  // running a second time.
  if (m_autoDismiss && !m_dismissing) Dismiss();
  return S_OK;
}

HRESULT LPopupMenu::Dismiss() {
  m_dismissing = true;
  // Each popup on the way up is marked, so a later Activate or Escape on any of them does nothing
  // more.
  if (LPopupMenu *parent = GetParentPopup()) return parent->Dismiss();
  const RCPtr<LControl> &parent = GetParent();
  if (!parent) return E_FAIL;
  // Removal is deferred, so the popup object outlives the call. Activate also holds its own
  // reference.
  return parent->DeferChildRemoval(RCPtr<LControl>(this));
}

HRESULT LPopupMenu::OnKeyDown(const RCPtr<LKeyParam> &param) {
  if (param && param->keyCode.code == kEscapeKey) {
    // Escape is consumed even when auto dismiss is off or a dismissal is already under way.
    if (m_autoDismiss && !m_dismissing) Dismiss();
    return S_OK;
  }
  return LControl::OnKeyDown(param);
}

HRESULT LPopupMenu::PlaceInRootWindow() {
  RCPtr<LRootWindow> root = FindRootWindow();
  const RCPtr<LControl> &parent = GetParent();
  if (!root || !parent || !GetPlacementRecord()) return E_FAIL;
  const PointT<LONG> mouse = root->GetMousePosition();
  const RectT<double> parentRect = parent->GetRootWindowRect();
  const RectT<double> client = parent->GetClientArea();
  const PointT<double> &scroll = parent->GetScrollOffset();
  // This is the parent's scrolled client origin in root-window coordinates, truncated to whole
  // pixels. Example: parent x 100, client x 4, scroll x 20 gives 84.
  const PointT<LONG> origin(static_cast<LONG>(parentRect.x + client.x - scroll.x),
                            static_cast<LONG>(parentRect.y + client.y - scroll.y));
  PlaceInsideRootWindow(*this, mouse, origin, root->GetClientSize(), FloatingAnchor::kKeepAndDock);
  SetVisible(true);
  // Focus is set only when it is elsewhere, so an already focused popup gets no second focus
  // change.
  if (root->GetFocusControl().Get() != this) SetFocus(true);
  return S_OK;
}

}  // namespace VN
