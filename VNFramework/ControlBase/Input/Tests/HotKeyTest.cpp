// Hot keys: loading from a string table, binding and matching, lookups, and
// delivery through the application's and a root window's queues.

#include <string>
#include <vector>

#include "ControlBase/Input/GlobalHotKeyManager.h"
#include "ControlFixture.h"
#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"

namespace {

using namespace VN;
using namespace VN::Testing;

RCPtr<LStringTable> Table(const StringMap &entries) { return LStringTable::CreateFromMap(entries); }

// Looks up a bare code; the other KeyCode fields keep their default values.
StringW Name(const LGlobalHotKeyManager &keys, DWORD code) {
  KeyCode key;
  key.code = code;
  return keys.FindName(key);
}

using HotKeyTest = ControlFixture;

TEST_F(HotKeyTest, EntriesUnderThePrefixBindTheLastPartOfTheirId) {
  // Built with a null receiver, so a matched key notifies no one.
  RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>());
  // A null table is rejected.
  EXPECT_EQ(keys->AddFromStringTable(RCPtr<LStringTable>(), StringW(u"GHK")), E_INVALIDARG);
  ASSERT_EQ(keys->AddFromStringTable(Table({{u"GHK.NID_A", u"Ctrl+VKEY_F5"},
                                             {u"GHK.NID_B", u"Ctrl+VKEY_F5"},
                                             {u"GHK.Panel.NID_C", u"Alt+VKEY_F6"},
                                             {u"XGHK.NID_D", u"Alt+VKEY_F7"},
                                             {u"GHK.NID_E", u""},
                                             {u"GHKNID_F", u"Alt+VKEY_F8"}}),
                                      StringW(u"GHK")),
            S_OK);
  const KeyCode f5 = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_F5"));
  // Ctrl+F5 is bound to NID_A, and NID_B, given the same code, is left unbound.
  EXPECT_EQ(keys->FindName(f5), StringW(u"NID_A"));
  EXPECT_FALSE(keys->HasName(StringW(u"NID_B")));
  // A nested id such as "GHK.Panel.NID_C" binds under its last part alone.
  EXPECT_EQ(keys->FindFirstKeyCode(StringW(u"NID_C")).code, KeyCode::ParseShortcut(StringW(u"Alt+VKEY_F6")).code);
  // Entries outside the "GHK." prefix, entries with an empty shortcut, and names other than the
  // last part are all absent.
  for (const char16_t *absent : {u"NID_D", u"NID_E", u"NID_F", u"Panel.NID_C", u""}) {
    EXPECT_FALSE(keys->IsHotKeyAssigned(StringW(absent)));
    EXPECT_EQ(keys->GetKeyCodes(StringW(absent)).GetCount(), 0);
  }
  // A name without binding: the invalid code, whose shortcut text is empty.
  const KeyCode none = keys->GetKeyCodeFor(StringW(u"NID_D"));
  // A name without a binding gives the default KeyCode, and its shortcut text is empty.
  EXPECT_EQ(none, KeyCode());
  EXPECT_EQ(KeyCode::GetShortcutText(none.code), StringW());

  // One code, one name; a name collects several codes, each once.
  EXPECT_EQ(keys->AddHotKey(f5, StringW(u"NID_Z")), E_INVALIDARG);
  EXPECT_EQ(keys->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F9")), StringW()), E_INVALIDARG);
  EXPECT_EQ(keys->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F9")), StringW(u"NID_A")), S_OK);
  // A name may collect several codes, but the same code twice is refused.
  EXPECT_EQ(keys->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F9")), StringW(u"NID_A")), E_INVALIDARG);
  EXPECT_EQ(keys->GetKeyCodes(StringW(u"NID_A")).GetCount(), 2);
  // The first code stays first after a second one is added.
  EXPECT_EQ(keys->FindFirstKeyCode(StringW(u"NID_A")), f5);
}

TEST_F(HotKeyTest, CharactersMatchWhateverTheirCtrlAndShiftKeysMatchExactly) {
  RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>());
  ASSERT_EQ(keys->AddFromStringTable(Table({{u"GHK.NID_CHAR", u"Ctrl+a"}, {u"GHK.NID_KEY", u"Ctrl+Shift+VKEY_F5"}}),
                                      StringW(u"GHK")),
            S_OK);
  struct Case {
    DWORD code;
    const char16_t *name;
  };
  // A character binding matches the same character with or without Ctrl and Shift, but not another
  // case of it or with Alt. A virtual-key binding matches only its exact Ctrl and Shift set.
  const Case cases[] = {
      {u'a', u"NID_CHAR"},
      {KeyCode::kCtrl | u'a', u"NID_CHAR"},
      {KeyCode::kCtrl | KeyCode::kShift | u'a', u"NID_CHAR"},
      {u'A', u""},
      {KeyCode::kAlt | u'a', u""},
      {KeyCode::FromKey(VK_F5, true, false, KeyCode::kFlagCtrl | KeyCode::kFlagLeftCtrl | KeyCode::kFlagShift).code,
       u"NID_KEY"},
      {KeyCode::FromKey(VK_F5, false, true, KeyCode::kFlagCtrl | KeyCode::kFlagShift).code, u""},
      {KeyCode::FromKey(VK_F5, true, false, KeyCode::kFlagCtrl).code, u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Name(*keys, c.code), StringW(c.name));
  }
  // Side bits and the repeat flag take no part.
  KeyCode repeated = KeyCode::FromKey(VK_F5, true, true, KeyCode::kFlagCtrl | KeyCode::kFlagRightCtrl |
                                                             KeyCode::kFlagShift | KeyCode::kFlagRightShift);
  EXPECT_EQ(keys->FindName(repeated), StringW(u"NID_KEY"));
}

// Posting receivers: the notification arrives at the next queue pass.
TEST_F(HotKeyTest, TheApplicationsAndTheWindowsKeysPostToTheirQueues) {
  RCPtr<LGlobalHotKeyManager> silent = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>());
  silent->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F1")), StringW(u"NID_HELP"));
  // A bound key returns S_OK, and an unbound one returns 1.
  EXPECT_EQ(silent->ProcessKey(KeyCode::ParseShortcut(StringW(u"VKEY_F1"))), S_OK);
  EXPECT_EQ(silent->ProcessKey(KeyCode::ParseShortcut(StringW(u"VKEY_F2"))), 1);

  const RCPtr<LGlobalHotKeyManager> &appKeys = app->GetHotKeyManager();
  const RCPtr<LGlobalHotKeyManager> &windowKeys = root->GetHotKeyManager();
  ASSERT_TRUE(appKeys);
  ASSERT_TRUE(windowKeys);
  appKeys->AddHotKey(KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S")), StringW(u"NID_SAVE"));
  windowKeys->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_ESCAPE")), StringW(u"NID_CLOSE"));
  RCPtr<HeardIds> heard(new HeardIds);
  // The save key is heard on the application center, and the close key on the root window.
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                              u"NID_SAVE");
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_CLOSE");

  EXPECT_EQ(appKeys->ProcessKey(KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S"))), S_OK);
  EXPECT_EQ(windowKeys->ProcessKey(KeyCode::ParseShortcut(StringW(u"VKEY_ESCAPE"))), S_OK);
  // The window's manager doesn't know Ctrl+S; only the application's does.
  EXPECT_EQ(windowKeys->ProcessKey(KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S"))), 1);
  // Nothing arrives until a queue pass.
  EXPECT_TRUE(heard->ids.empty());
  app->ProcessNotificationQueues(false);
  // The ids arrive in the order the keys were processed.
  EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_SAVE", "NID_CLOSE"}));
  heard->UnregisterFromAll();
}

}  // namespace
