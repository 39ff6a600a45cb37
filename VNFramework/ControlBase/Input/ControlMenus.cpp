// The base control's context menus: the menu a right click shows in a popup
// made from the skin's "contextMenu" layout, menus read from the string
// table, and menu items that stand for hot keys.

#include <set>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "Controls/Menus/PopupMenu.h"

namespace VN {

namespace {

// Ids "CONTEXT_MENU.<item>" form a single menu. Otherwise an id like "CONTEXT_MENU_EDIT.Copy" adds
// "Copy" to a menu named "CONTEXT_MENU_EDIT".
constexpr const WCHAR *kContextMenuPrefix = u"CONTEXT_MENU";

// The entries under "<prefix>." with that prefix cut from their ids.
LMenuDescriptor::Pairs MenuPairs(const LStringTable &table, const StringW &name) {
  const StringW prefix = name + StringW(u".");
  Array<StringTableEntry> entries;
  table.GetEntriesWithPrefix(prefix, entries);
  LMenuDescriptor::Pairs pairs;
  for (LONG k = 0; k < entries.GetCount(); ++k) {
    const StringTableEntry &entry = *entries.GetAt(k);
    // Example: id "CONTEXT_MENU.Open" under name "CONTEXT_MENU" yields the pair ("Open", its
    // text).
    pairs.emplace_back(entry.id.MidToEnd(prefix.GetLength()), entry.text);
  }
  LMenuDescriptor::OrderByPosition(pairs);
  return pairs;
}

}  // namespace

// OnRightClick shows this menu whenever it is non-null.
RCPtr<LMenuDescriptor> LControl::GetContextMenuDescriptor() { return m_contextMenu; }

// Hook called by ShowContextMenu after the menu is set and before placement; here it does nothing.
HRESULT LControl::PrepareContextMenu(const RCPtr<LPopupMenu> &) { return S_OK; }

void LControl::SetContextMenuDescriptor(const RCPtr<LMenuDescriptor> &menu) {
  m_contextMenu = menu;
  // Keeps the updater on the same menu; GetMenuItemUpdater creates the updater on first use.
  GetMenuItemUpdater()->SetMenu(menu);
}

HRESULT LControl::ShowContextMenu(const RCPtr<LMenuDescriptor> &menu) {
  if (!menu) return E_INVALIDARG;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app || !app->GetControlFactory()) return E_FAIL;
  const RCPtr<LControlFactory> &factory = app->GetControlFactory();
  const RCPtr<LControlDescriptor> &layout = factory->FindLayout(String(u"contextMenu"));
  if (!layout) return E_FAIL;
  // The popup is created as a child of this control. If the layout yields something that is not a
  // popup and it was attached here, it is detached again before failing.
  RCPtr<LControl> created = factory->CreateControlFromDescriptor(layout, RCPtr<LControl>(this));
  RCPtr<LPopupMenu> popup(dynamic_cast<LPopupMenu *>(created.Get()));
  if (!popup) {
    if (created && created->GetParent().Get() == this) created->Detach();
    return E_FAIL;
  }
  // Kept hidden until PlaceInRootWindow positions it.
  popup->SetVisible(false);
  popup->SetMenu(menu);
  // The popup takes the focus even inside controls that may not.
  popup->SetFocusBoundary(true);
  PrepareContextMenu(popup);
  popup->PlaceInRootWindow();
  return S_OK;
}

HRESULT LControl::LoadMenusFromStringTable(RCPtrArray<LMenuDescriptor, 1, 0> &menus) {
  const RCPtr<LStringTable> &table = GetStringTable();
  if (!table) return S_OK;
  const StringW prefix(kContextMenuPrefix);
  // A menu named exactly by the prefix wins, and the table yields only that one.
  LMenuDescriptor::Pairs single = MenuPairs(*table, prefix);
  if (!single.empty()) {
    menus.Add(LMenuDescriptor::BuildFromStrings(single));
    return S_OK;
  }
  // The prefix search also matches longer names. Each distinct text before the first dot becomes
  // one menu, so two ids under "CONTEXT_MENU_EDIT." add a single menu.
  Array<StringTableEntry> entries;
  table->GetEntriesWithPrefix(prefix, entries);
  // Ordered by UTF-16 code units, as the table's ids.
  std::set<StringW> names;
  for (LONG k = 0; k < entries.GetCount(); ++k) {
    const StringW &id = entries.GetAt(k)->id;
    const int dot = id.Find(u".");
    if (dot >= 0) names.insert(id.Left(dot));
  }
  for (const StringW &name : names) menus.Add(LMenuDescriptor::BuildFromStrings(MenuPairs(*table, name)));
  return S_OK;
}

const RCPtr<LMenuItemUpdater> &LControl::GetMenuItemUpdater() {
  // Built once, on demand, with a back pointer to this control; the internal reference is added
  // only at that moment.
  if (!m_menuItemUpdater) {
    m_menuItemUpdater = RCPtr<LMenuItemUpdater>(new LMenuItemUpdater(RCPtr<LControl>(this)));
    AddInternalReferences(1);
  }
  return m_menuItemUpdater;
}

void LControl::BindMenuHotKey(const StringW &id, bool bind) {
  // Unbinding unregisters the id with a null distributor.
  if (bind) m_handler->AddCallback(&LControl::OnMenuHotKey, id.GetChars());
  else m_handler->Unregister(RCPtr<LNotificationDistributor>(), id.GetChars());
}

HRESULT LControl::OnMenuHotKey(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  const StringW id(notification->GetID());
  RCPtr<LRootWindow> root = FindRootWindow();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  RCPtr<LNotificationReceiver> receiver;
  // The window's hot-key manager gets the notification when it knows the id, otherwise the
  // application's. With neither, the receiver stays null and nothing is sent.
  if (root && root->GetHotKeyManager() && root->GetHotKeyManager()->HasName(id))
    receiver = root->GetHotKeyManager()->GetReceiver();
  else if (app && app->GetHotKeyManager())
    receiver = app->GetHotKeyManager()->GetReceiver();
  SendNotificationTo(receiver, notification->GetID(), notification->GetParameter());
  return 1;
}

HRESULT LControl::SendNotificationTo(const RCPtr<LNotificationReceiver> &receiver, const WCHAR *id,
                                     const RCPtr<LRefCountedObject> &param) {
  // A null receiver is not an error: S_OK, nothing sent.
  if (!receiver) return S_OK;
  return receiver->ReceiveNotification(RCPtr<LNotificationDistributor>(), LNotification::Create(id, param));
}

}  // namespace VN
