/*
 * Tests LPopupMenu on the shared control fixture: the popup keeps a deep copy of its menu, opens
 * at the pointer inside the root window, accepts a single target queue, fills missing shortcut
 * texts from the hot key tables, and reports, sends and closes when an item is chosen. The fixture
 * makes one 100 x 80 popup under a top control. The last test covers the free function
 * SubmenuPosition on its own, with no controls.
 */
#include "Controls/PopupMenu.h"

#include <gtest/gtest.h>

#include "ControlBase/InputParams.h"
#include "ControlFixture.h"
#include "Controls/RootPlacement.h"
#include "HeardIds.h"
#include "NarrowText.h"

namespace {

using namespace VN;
using VN::Testing::HeardIds;
using VN::Testing::Narrow;

class PopupMenuTest : public VN::Testing::ControlFixture {
 protected:
  PopupMenuTest() {
    top = MakeTop();
    popup = LControl::Create<LPopupMenu>(top, Descriptor(u"contextMenu", At(0, 0, 100, 80)));
    services.active = true;
  }
  // Detaches the root window from top before the fixture's objects are torn down.
  ~PopupMenuTest() override { top->SetRootWindow(RCPtr<LRootWindow>()); }
  // The cast holds because the constructor created popup as an LPopupMenu.
  LPopupMenu &Popup() { return static_cast<LPopupMenu &>(*popup); }

  RCPtr<LControl> top;
  RCPtr<LControl> popup;
};

TEST_F(PopupMenuTest, KeepsACopyOfTheMenu) {
  // A null menu is refused and leaves the popup without one.
  EXPECT_EQ(Popup().SetMenu(RCPtr<LMenuDescriptor>()), E_INVALIDARG);
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromStrings(
      {{StringW(u"0.A"), StringW(u"a")}, {StringW(u"1.SUB."), StringW(u"Sub")}, {StringW(u"SUB.0.B"), StringW(u"b")}});
  ASSERT_EQ(Popup().SetMenu(menu), S_OK);
  // Edits the caller's tree after SetMenu; the checks below show the kept tree is a separate copy
  // whose children point to the copied parents.
  menu->GetItem(1)->GetItem(0)->label = StringW(u"changed");
  const RCPtr<LMenuDescriptor> &kept = Popup().GetMenu();
  ASSERT_EQ(kept->GetItemCount(), 2);
  EXPECT_NE(kept.Get(), menu.Get());
  EXPECT_TRUE(kept->GetItem(1)->GetItem(0)->label.EqualsChars(u"b"));
  EXPECT_EQ(kept->GetItem(1)->GetItem(0)->GetParent(), kept->GetItem(1).Get());
}

TEST_F(PopupMenuTest, OpensAtThePointerInsideTheRootWindow) {
  const struct {
    LONG x, y;
    RectT<double> rect;
  } cases[] = {{20, 30, {20, 30, 100, 80}}, {600, 450, {540, 400, 100, 80}}};
  for (const auto &c : cases) {
    // Hidden first so that each case shows placement making the popup visible again.
    popup->SetVisible(false);
    services.mousePosition = PointT<LONG>(c.x, c.y);
    EXPECT_EQ(Popup().PlaceInRootWindow(), S_OK);
    EXPECT_EQ(popup->GetRect(), c.rect) << c.x;
    EXPECT_TRUE(popup->IsVisible());
  }
}

TEST_F(PopupMenuTest, TakesOneTargetQueue) {
  RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  // Without a queue, the target is the popup's parent control.
  EXPECT_EQ(Popup().GetTarget().Get(), static_cast<LNotificationReceiver *>(top.Get()));
  EXPECT_EQ(Popup().SetTarget(RCPtr<LNotificationQueue>()), E_INVALIDARG);
  EXPECT_EQ(Popup().SetTarget(queue), S_OK);
  // Once a queue is set, a second one fails with E_FAIL and the first one stays.
  EXPECT_EQ(Popup().SetTarget(RCPtr<LNotificationQueue>(root)), E_FAIL);
  EXPECT_EQ(Popup().GetTarget().Get(), queue->GetPostingReceiver().Get());
  RCPtr<LControl> lone = LControl::Create<LPopupMenu>(RCPtr<LControl>(), Descriptor(u"lone"));
  // With no parent there are no tables to read, so resolving fails.
  EXPECT_EQ(static_cast<LPopupMenu &>(*lone).ResolveShortcuts(), E_FAIL);
}

// The shortcut of an item without one comes from the first table that knows
// its command id: the owning control's local hot keys, its window's, the
// application's; a target queue narrows the tables.
TEST_F(PopupMenuTest, FillsEmptyShortcutTextsFromTheHotKeyTables) {
  const auto bind = [](const RCPtr<LGlobalHotKeyManager> &table, const char16_t *key, const char16_t *name) {
    table->AddHotKey(KeyCode::ParseShortcut(StringW(key)), StringW(name));
  };
  bind(top->GetLocalHotKeys(), u"Ctrl+VKEY_F1", u"Save");
  bind(root->GetHotKeyManager(), u"Ctrl+VKEY_F2", u"Save");
  bind(root->GetHotKeyManager(), u"Ctrl+VKEY_F3", u"Load");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F4", u"Save");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F5", u"Load");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F6", u"Quit");
  const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromStrings({{StringW(u"0.Save"), StringW(u"Save")},
                                                                         {StringW(u"1.Load"), StringW(u"Load")},
                                                                         {StringW(u"2.Quit"), StringW(u"Quit")},
                                                                         {StringW(u"3.Mine"), StringW(u"Mine")},
                                                                         {StringW(u"4.SUB."), StringW(u"Sub")},
                                                                         {StringW(u"SUB.0.Quit"), StringW(u"Quit")}});
  menu->GetItem(3)->shortcutText = StringW(u"Own");
  const auto shortcuts = [](const LPopupMenu &popup) {
    const LMenuDescriptor &kept = *popup.GetMenu();
    std::string texts;
    for (LONG k = 0; k < kept.GetItemCount(); ++k) texts += Narrow(kept.GetItem(k)->shortcutText) + ",";
    return texts + Narrow(kept.GetItem(4)->GetItem(0)->shortcutText);
  };
  ASSERT_EQ(Popup().SetMenu(menu), S_OK);
  // Save is found in top's local table (F1), Load first in the window's (F3), Quit only in the
  // application's (F6). Mine keeps "Own", the group Sub gets none, and the submenu's Quit is
  // filled too.
  EXPECT_EQ(shortcuts(Popup()), "Ctrl+F1,Ctrl+F3,Ctrl+F6,Own,,Ctrl+F6");
  EXPECT_TRUE(menu->GetItem(0)->shortcutText.IsEmpty());  // the caller's tree is untouched

  RCPtr<LControl> windowQueued = LControl::Create<LPopupMenu>(top, Descriptor(u"windowQueued"));
  static_cast<LPopupMenu &>(*windowQueued).SetTarget(RCPtr<LNotificationQueue>(root));
  static_cast<LPopupMenu &>(*windowQueued).SetMenu(menu);
  // With the root window as target, top's local table is skipped, so Save comes from the window
  // (F2).
  EXPECT_EQ(shortcuts(static_cast<LPopupMenu &>(*windowQueued)), "Ctrl+F2,Ctrl+F3,Ctrl+F6,Own,,Ctrl+F6");

  RCPtr<LControl> otherQueued = LControl::Create<LPopupMenu>(top, Descriptor(u"otherQueued"));
  RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  static_cast<LPopupMenu &>(*otherQueued).SetTarget(queue);
  static_cast<LPopupMenu &>(*otherQueued).SetMenu(menu);
  // A queue of another window skips both the local and the window table, so Save and Load come
  // from the application (F4, F5).
  EXPECT_EQ(shortcuts(static_cast<LPopupMenu &>(*otherQueued)), "Ctrl+F4,Ctrl+F5,Ctrl+F6,Own,,Ctrl+F6");
}

// A control that logs the commands it receives with their row and level.
class CommandTarget : public LControl {
 public:
  using LControl::LControl;
  // Anything other than a menu activation goes to the base class; an activation is logged as its
  // id, row, whether it came from the expected level, and whether it had a sender.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    RCPtr<LMenuActivationParam> param(notification->GetParameter());
    if (!param) return LControl::ReceiveNotification(sender, notification);
    log->ids.push_back(Narrow(StringW(notification->GetID())) + " row " + std::to_string(param->value) +
                       (param->menu.Get() == level ? " of the level" : " of another level") +
                       (sender ? " from a sender" : ""));
    return S_OK;
  }
  RCPtr<HeardIds> log;
  // The level the test expects the activation to come from; compared by address.
  const LMenuDescriptor *level = nullptr;
};

TEST_F(PopupMenuTest, ChoosingAnItemReportsItThenSendsTheCommandThenCloses) {
  RCPtr<LControl> owner = LControl::Create<CommandTarget>(top, Descriptor(u"owner", At(0, 0, 50, 50)));
  RCPtr<LControl> menuControl = LControl::Create<LPopupMenu>(owner, Descriptor(u"menu", At(0, 0, 100, 80)));
  LPopupMenu &menu = static_cast<LPopupMenu &>(*menuControl);
  CommandTarget &target = static_cast<CommandTarget &>(*owner);
  target.log = RCPtr<HeardIds>(new HeardIds);
  // The log also hears the popup's own NID_ITEM_ACTIVATED, which is how the order of the two
  // notifications can be checked.
  target.log->RegisterNotification(RCPtr<LNotificationDistributor>(menuControl), u"NID_ITEM_ACTIVATED");
  menu.SetMenu(LMenuDescriptor::BuildFromStrings(
      {{StringW(u"0.NID_OPEN"), StringW(u"Open")}, {StringW(u"1.NID_SAVE"), StringW(u"Save")}}));
  target.level = menu.GetMenu().Get();

  EXPECT_EQ(menu.Activate(menu.GetMenu()->GetItem(1)), S_OK);
  // The item notification comes first, then the command id reaches the owner with row 1 of the top
  // level and no sender.
  EXPECT_EQ(target.log->ids, (std::vector<std::string>{"NID_ITEM_ACTIVATED", "NID_SAVE row 1 of the level"}));
  EXPECT_FALSE(menu.IsMarkedVisible());
  EXPECT_TRUE(menu.IsDismissing());
  // Closing hides the popup and queues it for removal from its owner instead of destroying it at
  // once.
  EXPECT_EQ(owner->GetPendingRemovalCount(), 1);
  target.log->UnregisterFromAll();
}

TEST_F(PopupMenuTest, EscapeDismissesOnlyWithAutoDismiss) {
  const RCPtr<LKeyParam> escape = LKeyParam::Create(KeyCode::ParseShortcut(StringW(u"VKEY_ESCAPE")), 1);
  Popup().SetAutoDismiss(false);
  // Escape is handled (S_OK) in both cases; only the auto-dismiss setting decides whether it
  // closes.
  EXPECT_EQ(popup->OnKeyDown(escape), S_OK);
  EXPECT_FALSE(Popup().IsDismissing());
  EXPECT_EQ(top->GetPendingRemovalCount(), 0);
  Popup().SetAutoDismiss(true);
  EXPECT_EQ(popup->OnKeyDown(escape), S_OK);
  EXPECT_TRUE(Popup().IsDismissing());
  EXPECT_EQ(top->GetPendingRemovalCount(), 1);
}

// A 640 x 480 root window; the popup's top-left in it, the row beside which
// the submenu of 100 x 120 opens, and where it opens.
TEST(SubmenuPosition, StaysInsideTheRootWindow) {
  const struct {
    LONG popupX, popupY;
    RectT<double> row;
    LONG x, y;
  } cases[] = {
      {100, 100, {0, 28, 150.6, 14}, 150, 28},   // right of the row
      {450, 100, {0, 28, 150, 14}, -100, 28},    // crosses the right edge: left of the popup
      {50, 100, {0, 28, 560, 14}, 560, 28},      // left would cross the left edge too
      {100, 400, {0, 28, 150, 14}, 150, -40},    // crosses the bottom: moved up to meet it
      {100, 20, {0, 28, 150, 14}, 150, 28},      // fits
      {100, 10, {0, 400, 150, 14}, 150, 350},    // moved up to 480 - 10 - 120
  };
  for (const auto &c : cases) {
    // Arguments: the row's rect, the popup's top-left, the submenu's size and the root window's
    // size.
    const PointT<LONG> at =
        SubmenuPosition(c.row, PointT<LONG>(c.popupX, c.popupY), PointT<LONG>(100, 120), PointT<LONG>(640, 480));
    EXPECT_EQ(at.x, c.x) << c.popupX << "," << c.popupY;
    EXPECT_EQ(at.y, c.y) << c.popupX << "," << c.popupY;
  }
  // Taller than the window: the top stays at the popup's top.
  EXPECT_EQ(SubmenuPosition(RectT<double>(0, 50, 100, 14), PointT<LONG>(0, 30), PointT<LONG>(100, 500),
                            PointT<LONG>(640, 480)).y,
            0);
}

}  // namespace
