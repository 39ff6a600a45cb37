// Context menus of the base control: menus from a string table in the order
// of their names, the popup a right click opens from the skin's
// "contextMenu" layout, menu items that stand for hot keys, and the release
// of a control that keeps a menu's items answered.

#include "Controls/Menus/PopupMenu.h"
#include "ControlFixture.h"
#include "ControlBase/Input/InputParams.h"
#include "Notification/NotificationCenterManager.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A control with a string table of the test's and a context-menu hook that
// records what the popup looks like before it is placed.
class MenuControl : public LControl {
 public:
  using LControl::LControl;
  // Returned by GetStringTable; tests replace it per case and may reset it to empty.
  RCPtr<LStringTable> table;
  // One line per PrepareContextMenu call: popup name, item count (-1 without a menu), whether
  // marked visible yet, and whether it is a focus boundary.
  std::vector<std::string> prepared;

  const RCPtr<LStringTable> &GetStringTable() const override { return table; }
  HRESULT PrepareContextMenu(const RCPtr<LPopupMenu> &popup) override {
    const RCPtr<LMenuDescriptor> &menu = popup->GetMenu();
    prepared.push_back(std::string(popup->GetName().ToNarrow().GetChars()) + " items " +
                       std::to_string(menu ? menu->GetItemCount() : -1) +
                       (popup->IsMarkedVisible() ? " shown" : " hidden") +
                       (popup->IsFocusBoundary() ? " boundary" : ""));
    return S_OK;
  }
};

// Keeps each notification's id and whether it carried `expected`.
class ParamLog : public LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    // The parameter is compared by pointer, so "with param" means the very object `expected`
    // points to.
    heard.push_back(std::string(GetNotificationIDText(notification->GetID()).ToNarrow().GetChars()) +
                    (notification->GetParameter().Get() == expected ? " with param" : " without"));
    return S_OK;
  }
  const LRefCountedObject *expected = nullptr;
  std::vector<std::string> heard;
};

std::string ItemIds(const LMenuDescriptor &menu) {
  std::string ids;
  // Command ids joined by single spaces; an empty menu gives an empty string.
  for (LONG k = 0; k < menu.GetItemCount(); ++k) ids += (k ? " " : "") + std::string(menu.GetItem(k)->commandId.ToNarrow().GetChars());
  return ids;
}

class ControlMenuTest : public ControlFixture {
 protected:
  ControlMenuTest() {
    services.active = true;
    // Registering the PopupMenu class lets skin S's "contextMenu" be created as a real popup.
    factory->RegisterControlCreateFunction(String(u"PopupMenu"), &LControl::Create<LPopupMenu>);
    // Skin 1 makes its "contextMenu" a plain control.
    const char xml[] = R"(<Root><Application Name="Test Product"><Skins>
<Skin Name="S"><SubControl Class="PopupMenu" Name="contextMenu" XSizeAbs="100" YSizeAbs="80" TabStop="0" ClipToParent="false"/></Skin>
<Skin Name="T"><SubControl Class="Control" Name="contextMenu" XSizeAbs="100" YSizeAbs="80"/></Skin>
</Skins></Application></Root>)";
    // sizeof xml - 1 leaves out the literal's terminating null.
    factory->Parse(xml, sizeof xml - 1);
    // Index 0 is skin S, whose contextMenu is a PopupMenu.
    factory->SetCurrentSkinIndex(0);
    top = MakeTop();
    AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
    root->SetRootControl(top);
  }
  ~ControlMenuTest() override { root->SetRootControl(RCPtr<LControl>()); }

  RCPtr<LControl> MakeMenuControl(const RCPtr<LControl> &parent, const char16_t *name, LONG tabStop) {
    RCPtr<LControl> c = LControl::Create<MenuControl>(parent, Descriptor(name, [=](LLayoutDescriptor &l) {
                                                        At(10, 10, 50, 50)(l);
                                                        l.tabStop = tabStop;
                                                      }));
    AddSolidLook(*c, SolidLook(0xFF808080), 1.0f);
    return c;
  }
  // The cast is valid only for controls made by MakeMenuControl.
  static MenuControl &Menu(const RCPtr<LControl> &c) { return static_cast<MenuControl &>(*c); }
  static RCPtr<LMenuDescriptor> Build(std::initializer_list<std::pair<const char16_t *, const char16_t *>> list) {
    LMenuDescriptor::Pairs pairs;
    for (const auto &[id, text] : list) pairs.emplace_back(StringW(id), StringW(text));
    return LMenuDescriptor::BuildFromStrings(pairs);
  }
  // services.mousePosition (40, 30) is where the popup opens; the local point (5, 5) only has to
  // fall inside the control.
  void RightClick(const RCPtr<LControl> &c, LONG x, LONG y) {
    UITarget &target = *c;
    target.MouseEnter();
    services.mousePosition = PointT<LONG>(x, y);
    services.mouseButtons = 4;
    // The buttons value is set during MouseDown and cleared before MouseUp, matching the press and
    // release.
    target.MouseDown(LMouseButtonParam::Create(4, PointT<LONG>(5, 5), 0, false, 4));
    services.mouseButtons = 0;
    target.MouseUp(LMouseButtonParam::Create(4, PointT<LONG>(5, 5), 0, false, 0));
  }

  RCPtr<LControl> top;
};

TEST_F(ControlMenuTest, StringTableMenusComeInTheOrderOfTheirNames) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char16_t *, const char16_t *>> entries;
    std::vector<std::string> menus;
  };
  // Menu names compare ordinally, so suffix 10 sorts between 1 and 2; names without a dot and
  // other keys are ignored; an unsuffixed CONTEXT_MENU replaces the numbered ones.
  const Case cases[] = {
      {"one menu per name, ordinal order",
       {{u"CONTEXT_MENU1.0.A", u"a"}, {u"CONTEXT_MENU2.0.B", u"b"}, {u"CONTEXT_MENU10.0.C", u"c"},
        {u"CONTEXT_MENUX", u"no dot"}, {u"LABEL", u"other"}},
       {"A", "C", "B"}},
      {"the unsuffixed menu alone",
       {{u"CONTEXT_MENU1.0.A", u"a"}, {u"CONTEXT_MENU.0.X", u"x"}, {u"CONTEXT_MENU2.0.B", u"b"}},
       {"X"}},
      {"none", {{u"LABEL", u"other"}}, {}},
  };
  RCPtr<LControl> c = MakeMenuControl(top, u"c", 0);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Menu(c).table = LStringTable::Create();
    for (const auto &[id, text] : k.entries) Menu(c).table->SetString(String(id), String(text));
    RCPtrArray<LMenuDescriptor, 1, 0> menus;
    EXPECT_EQ(c->LoadMenusFromStringTable(menus), S_OK);
    std::vector<std::string> got;
    for (LONG m = 0; m < menus.GetCount(); ++m) got.push_back(ItemIds(**menus.GetAt(m)));
    EXPECT_EQ(got, k.menus);
  }
  // With no string table at all, loading still succeeds and yields no menus.
  Menu(c).table.Reset();
  RCPtrArray<LMenuDescriptor, 1, 0> none;
  EXPECT_EQ(c->LoadMenusFromStringTable(none), S_OK);
  EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(ControlMenuTest, ARightClickOpensTheContextMenuFocusedInsideAnUnfocusableControl) {
  RCPtr<LControl> panel = Make(top, u"panel", [](LLayoutDescriptor &l) {
    At(0, 0, 200, 150)(l);
    l.tabStop = -1;
  });
  // Both the panel and c are unfocusable (-1), yet the opened popup still takes the focus.
  RCPtr<LControl> c = MakeMenuControl(panel, u"c", -1);
  RightClick(c, 40, 30);
  // Without a menu descriptor the right click creates no child.
  EXPECT_EQ(c->GetChildren().GetCount(), 0);  // no menu: nothing opens

  c->SetContextMenuDescriptor(Build({{u"0.NID_OPEN", u"Open"}, {u"1.NID_CLOSE", u"Close"}}));
  RightClick(c, 40, 30);
  // The hook runs once, before the popup is shown, with both items loaded and the popup marked as
  // a focus boundary.
  EXPECT_EQ(Menu(c).prepared, std::vector<std::string>{"contextMenu items 2 hidden boundary"});
  const RCPtr<LControl> &popup = c->FindChildControl(String(u"contextMenu"));
  ASSERT_TRUE(dynamic_cast<LPopupMenu *>(popup.Get()));
  EXPECT_TRUE(popup->IsVisible());
  // Placed at the mouse position, 100 wide from the skin, but 28 high for two rows instead of the
  // skin's 80.
  EXPECT_EQ(popup->GetRootWindowRect(), RectT<double>(40, 30, 100, 28));  // two rows high
  EXPECT_EQ(root->GetFocusControl().Get(), popup.Get());
}

TEST_F(ControlMenuTest, AContextMenuNeedsAPopupMenuLayout) {
  RCPtr<LControl> c = MakeMenuControl(top, u"c", 0);
  // A null descriptor is rejected with E_INVALIDARG before anything is built.
  EXPECT_EQ(c->ShowContextMenu(RCPtr<LMenuDescriptor>()), E_INVALIDARG);
  factory->SetCurrentSkinIndex(1);
  // Under skin T the contextMenu is not a PopupMenu: E_FAIL, no child kept, and the hook is never
  // called.
  EXPECT_EQ(c->ShowContextMenu(Build({{u"0.NID_OPEN", u"Open"}})), E_FAIL);
  EXPECT_EQ(c->GetChildren().GetCount(), 0);
  EXPECT_TRUE(Menu(c).prepared.empty());
}

TEST_F(ControlMenuTest, AnItemNamingAHotKeyProducesThatKeysNotificationTheSameWay) {
  root->GetHotKeyManager()->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F5")), StringW(u"NID_WINDOW_F5"));
  app->GetHotKeyManager()->AddHotKey(KeyCode::ParseShortcut(StringW(u"VKEY_F6")), StringW(u"NID_APP_F6"));
  RCPtr<ParamLog> log(new ParamLog);
  log->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_WINDOW_F5");
  log->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                            u"NID_APP_F6");
  RCPtr<LControl> c = MakeMenuControl(top, u"c", 0);
  // "NID_APP_F6" sits in the "MORE" submenu and still maps to its hot key; "NID_PLAIN" matches no
  // hot key.
  c->SetContextMenuDescriptor(Build({{u"0.NID_WINDOW_F5", u"Refresh"},
                                     {u"1.MORE.", u"More"},
                                     {u"MORE.0.NID_APP_F6", u"Settings"},
                                     {u"2.NID_PLAIN", u"Plain"}}));
  const RCPtr<LMenuActivationParam> chosen = LMenuActivationParam::Create(ConstRCPtr<LMenuDescriptor>(), 0);
  log->expected = chosen.Get();
  const auto choose = [&](const char16_t *id) {
    return c->ReceiveNotification(RCPtr<LNotificationDistributor>(), LNotification::Create(id, chosen));
  };

  // A chosen item naming a hot key's notification returns 1 and posts that notification, carrying
  // the activation parameter.
  EXPECT_EQ(choose(u"NID_WINDOW_F5"), 1);
  EXPECT_EQ(choose(u"NID_APP_F6"), 1);
  EXPECT_EQ(choose(u"NID_PLAIN"), 0);  // no hot key: the control's own business
  // Nothing arrives before the queues are processed: the notifications are posted, not sent.
  EXPECT_TRUE(log->heard.empty());     // posted, as a key's
  app->ProcessNotificationQueues(false);
  std::sort(log->heard.begin(), log->heard.end());
  EXPECT_EQ(log->heard, (std::vector<std::string>{"NID_APP_F6 with param", "NID_WINDOW_F5 with param"}));

  // The key itself arrives the same way.
  log->heard.clear();
  static_cast<UITarget &>(*c).KeyDown(LKeyParam::Create(KeyCode::ParseShortcut(StringW(u"VKEY_F5")), 1));
  EXPECT_TRUE(log->heard.empty());
  app->ProcessNotificationQueues(false);
  // A real F5 key posts the same notification but without the menu's parameter.
  EXPECT_EQ(log->heard, std::vector<std::string>{"NID_WINDOW_F5 without"});

  c->SetContextMenuDescriptor(RCPtr<LMenuDescriptor>());
  // Once the menu is removed, the same choices are no longer mapped and return 0.
  EXPECT_EQ(choose(u"NID_WINDOW_F5"), 0);
  EXPECT_EQ(choose(u"NID_APP_F6"), 0);
  log->UnregisterFromAll();
}

// The updater outlives the control: after the last reference to "lone" is reset, GetOwner returns
// empty instead of pointing at the released control.
TEST_F(ControlMenuTest, AReleasedControlLetsGoOfItsMenuItemUpdater) {
  RCPtr<LControl> lone = Make(RCPtr<LControl>(), u"lone");
  lone->SetContextMenuDescriptor(Build({{u"0.NID_OPEN", u"Open"}}));
  const RCPtr<LMenuItemUpdater> updater = lone->GetMenuItemUpdater();
  EXPECT_EQ(updater->GetOwner().Get(), lone.Get());
  lone.Reset();
  EXPECT_FALSE(updater->GetOwner());
}

}  // namespace
