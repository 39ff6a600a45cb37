// The popup menu: its copy of the menu, targets and shortcut texts, rows
// (separators, looks, keys), submenus by hover and keys and where they
// open, the choice's notifications and the chain's dismissal, and item
// states asked of the owner each time it is shown.

#include <gtest/gtest.h>

#include "Controls/Layout/RootPlacement.h"
#include "PopupMenuFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr DWORD kDownKey = 0x20280000, kUpKey = 0x20260000, kReturn = 0x200D0000;
constexpr DWORD kLeft = 0x20250000, kRight = 0x20270000, kEscape = 0x201B0000;

class PopupMenuTest : public PopupMenuFixture {};

TEST_F(PopupMenuTest, KeepsACopyOfTheMenu) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}}));
  EXPECT_EQ(popup.SetMenu(RCPtr<LMenuDescriptor>()), E_INVALIDARG);
  RCPtr<LMenuDescriptor> menu = Menu({{u"0.A", u"a"}, {u"1.SUB.", u"Sub"}, {u"SUB.0.B", u"b"}});
  ASSERT_EQ(popup.SetMenu(menu), S_OK);
  menu->GetItem(1)->GetItem(0)->label = StringW(u"changed");
  const RCPtr<LMenuDescriptor> &kept = popup.GetMenu();
  ASSERT_EQ(kept->GetItemCount(), 2);
  EXPECT_NE(kept.Get(), menu.Get());
  EXPECT_TRUE(kept->GetItem(1)->GetItem(0)->label.EqualsChars(u"b"));
  EXPECT_EQ(kept->GetItem(1)->GetItem(0)->GetParent(), kept->GetItem(1).Get());
  EXPECT_EQ(Texts(popup), (std::vector<std::string>{"a", "Sub"}));
  EXPECT_EQ(popup.SwapItemRecords(0, 1), E_NOTIMPL);
}

TEST_F(PopupMenuTest, OpensAtThePointerInsideTheRootWindow) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}, {u"1.B", u"b"}}));
  const PointT<double> size(popup.GetRect().width, popup.GetRect().height);
  EXPECT_EQ(size, PointT<double>(120, 28));  // the skin's width, two rows
  const struct {
    LONG x, y;
    PointT<double> at;
  } cases[] = {{20, 30, {20, 30}}, {600, 470, {640 - 120, 480 - 28}}};
  for (const auto &c : cases) {
    popup.SetVisible(false);
    services.mousePosition = PointT<LONG>(c.x, c.y);
    EXPECT_EQ(popup.PlaceInRootWindow(), S_OK);
    const RectT<double> r = popup.GetRootWindowRect();
    EXPECT_EQ(PointT<double>(r.x, r.y), c.at) << c.x;
    EXPECT_TRUE(popup.IsVisible());
    EXPECT_EQ(root->GetFocusControl().Get(), &popup);
  }
}

TEST_F(PopupMenuTest, TakesOneTargetQueue) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}}));
  RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  EXPECT_EQ(popup.GetTarget().Get(), static_cast<LNotificationReceiver *>(owner.Get()));
  EXPECT_EQ(popup.SetTarget(RCPtr<LNotificationQueue>()), E_INVALIDARG);
  EXPECT_EQ(popup.SetTarget(queue), S_OK);
  EXPECT_EQ(popup.SetTarget(RCPtr<LNotificationQueue>(root)), E_FAIL);
  EXPECT_EQ(popup.GetTarget().Get(), queue->GetPostingReceiver().Get());
  RCPtr<LControl> lone = LControl::Create<LPopupMenu>(RCPtr<LControl>(), Descriptor(u"lone"));
  EXPECT_EQ(static_cast<LPopupMenu &>(*lone).ResolveShortcuts(), E_FAIL);
}

// The shortcut of an item without one comes from the first table that knows
// its command id: the owning control's local hot keys, its window's, the
// application's; a target queue narrows the tables.
TEST_F(PopupMenuTest, FillsEmptyShortcutTextsFromTheHotKeyTables) {
  const auto bind = [](const RCPtr<LGlobalHotKeyManager> &table, const char16_t *key, const char16_t *name) {
    table->AddHotKey(KeyCode::ParseShortcut(StringW(key)), StringW(name));
  };
  bind(owner->GetLocalHotKeys(), u"Ctrl+VKEY_F1", u"Save");
  bind(root->GetHotKeyManager(), u"Ctrl+VKEY_F2", u"Save");
  bind(root->GetHotKeyManager(), u"Ctrl+VKEY_F3", u"Load");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F4", u"Save");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F5", u"Load");
  bind(app->GetHotKeyManager(), u"Ctrl+VKEY_F6", u"Quit");
  const RCPtr<LMenuDescriptor> menu = Menu({{u"0.Save", u"Save"},
                                           {u"1.Load", u"Load"},
                                           {u"2.Quit", u"Quit"},
                                           {u"3.Mine", u"Mine"},
                                           {u"4.SUB.", u"Sub"},
                                           {u"SUB.0.Quit", u"Quit"}});
  menu->GetItem(3)->shortcutText = StringW(u"Own");
  const auto shortcuts = [](const LPopupMenu &popup) {
    const LMenuDescriptor &kept = *popup.GetMenu();
    std::string texts;
    for (LONG k = 0; k < kept.GetItemCount(); ++k) texts += Narrow(kept.GetItem(k)->shortcutText) + ",";
    return texts + Narrow(kept.GetItem(4)->GetItem(0)->shortcutText);
  };
  LPopupMenu &popup = MakePopup(menu);
  EXPECT_EQ(shortcuts(popup), "Ctrl+F1,Ctrl+F3,Ctrl+F6,Own,,Ctrl+F6");
  EXPECT_EQ(Narrow(Row(popup, 0).FindChildControl(String(u"hotKeyLabel"))->GetText()), "Ctrl+F1");
  EXPECT_TRUE(menu->GetItem(0)->shortcutText.IsEmpty());  // the caller's tree is untouched

  RCPtr<LControl> windowQueued = factory->CreateControlFromDescriptor(PopupDescriptor(u"windowQueued"), owner);
  ASSERT_TRUE(windowQueued && windowQueued->GetParent());
  static_cast<LPopupMenu &>(*windowQueued).SetTarget(RCPtr<LNotificationQueue>(root));
  static_cast<LPopupMenu &>(*windowQueued).SetMenu(menu);
  EXPECT_EQ(shortcuts(static_cast<LPopupMenu &>(*windowQueued)), "Ctrl+F2,Ctrl+F3,Ctrl+F6,Own,,Ctrl+F6");

  RCPtr<LControl> otherQueued = factory->CreateControlFromDescriptor(PopupDescriptor(u"otherQueued"), owner);
  ASSERT_TRUE(otherQueued && otherQueued->GetParent());
  RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  static_cast<LPopupMenu &>(*otherQueued).SetTarget(queue);
  static_cast<LPopupMenu &>(*otherQueued).SetMenu(menu);
  EXPECT_EQ(shortcuts(static_cast<LPopupMenu &>(*otherQueued)), "Ctrl+F4,Ctrl+F5,Ctrl+F6,Own,,Ctrl+F6");
}

TEST_F(PopupMenuTest, ARowAnswersOneForAnyLookAndASeparatorShowsTheBlankLook) {
  RCPtr<LMenuDescriptor> menu = Menu({{u"0.A", u"a"}, {u"1.-", u"-"}, {u"2.B", u"b"}});
  menu->GetItem(1)->checked = true;
  LPopupMenu &popup = MakePopup(menu);
  LMenuListBoxItem &row = Row(popup, 0);
  EXPECT_EQ(row.ShowItemLook(20, true), 1);
  EXPECT_EQ(row.LCheckedListBoxItem::ShowItemLook(20, true), 0);
  LMenuListBoxItem &separator = Row(popup, 1);
  EXPECT_TRUE(separator.GetText().IsEmpty());
  EXPECT_EQ(separator.GetFirstVisibleLookIndex(), 13);
  EXPECT_TRUE(popup.IsItemChecked(1));
  // Rows past the end: disabled, no text, no shortcut.
  LMenuListBoxItem &past = Row(popup, 3);
  EXPECT_FALSE(past.IsEnabled(false));
  EXPECT_TRUE(past.FindChildControl(String(u"hotKeyLabel"))->GetText().IsEmpty());
}

TEST_F(PopupMenuTest, AHoveredRowsHelpTextGoesToTheStatusBarAtOnce) {
  RCPtr<LStatusBar> bar(new LStatusBar(top, String(u"status")));
  bar->ApplyDescriptor(Descriptor(u"status", At(0, 280, 300, 20)));
  LControl::Create<LLabel>(RCPtr<LControl>(bar), Descriptor(u"label1", At(0, 0, 300, 20)));
  bar->Initialize();
  bar->OnInitialized();
  app->statusBar = bar;
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a|Runs A"}, {u"1.B", u"b"}}));
  static_cast<UITarget &>(Row(popup, 1)).MouseEnter();
  EXPECT_TRUE(bar->GetStatusText().IsEmpty());  // no help text
  static_cast<UITarget &>(Row(popup, 1)).MouseLeave();
  static_cast<UITarget &>(Row(popup, 0)).MouseEnter();
  EXPECT_EQ(Narrow(bar->GetStatusText()), "Runs A");
  app->statusBar = RCPtr<LStatusBar>();
}

TEST_F(PopupMenuTest, KeysAndClicksPassOverSeparatorsAndDisabledItems) {
  RCPtr<LMenuDescriptor> menu = Menu({{u"0.A", u"a"}, {u"1.-", u"-"}, {u"2.Off", u"off"}, {u"3.B", u"b"}});
  menu->GetItem(2)->enabled = false;
  LPopupMenu &popup = MakePopup(menu);
  Key(popup, kDownKey);
  EXPECT_EQ(popup.GetCaretIndex(), 0);
  Key(popup, kDownKey);
  EXPECT_EQ(popup.GetCaretIndex(), 3);
  Key(popup, kUpKey);
  EXPECT_EQ(popup.GetCaretIndex(), 0);
  // A separator the caller selects is never chosen, by key or by click.
  popup.SelectRange(1, -1, true);
  Key(popup, kReturn);
  Click(popup.GetItemControl(1));
  Click(popup.GetItemControl(2));
  EXPECT_TRUE(Owner().log->ids.empty());
  EXPECT_FALSE(popup.IsDismissing());
}

TEST_F(PopupMenuTest, ChoosingAnItemReportsItOnceThenSendsTheCommandThenClosesTheChain) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.NID_OPEN", u"Open"},
                                      {u"1.NID_SAVE", u"Save"},
                                      {u"2.MORE.", u"More"},
                                      {u"MORE.0.NID_A", u"A"},
                                      {u"MORE.1.NID_B", u"B"}}));
  popup.SelectRange(1, -1, true);
  Key(popup, kReturn);
  EXPECT_EQ(Owner().log->ids, (std::vector<std::string>{"NID_ITEM_ACTIVATED", "NID_SAVE row 1 of the level"}));
  EXPECT_FALSE(popup.IsMarkedVisible());
  EXPECT_TRUE(popup.IsDismissing());
  EXPECT_EQ(owner->GetPendingRemovalCount(), 1);

  // From a submenu: its own level and row; the whole chain closes.
  Owner().log->ids.clear();
  LPopupMenu &top2 = MakePopup(Menu({{u"0.NID_OPEN", u"Open"}, {u"1.MORE.", u"More"}, {u"MORE.0.NID_A", u"A"},
                                     {u"MORE.1.NID_B", u"B"}}),
                                0, 0, u"second");
  top2.SelectRange(1, -1, true);
  Key(top2, kReturn);  // a row with a submenu opens it and stays
  ASSERT_TRUE(top2.GetSubmenu());
  EXPECT_TRUE(top2.IsMarkedVisible());
  LPopupMenu &sub = *top2.GetSubmenu();
  Owner().level = sub.GetMenu().Get();
  EXPECT_EQ(sub.GetCaretIndex(), 0);
  Key(sub, kDownKey);
  Key(sub, kReturn);
  EXPECT_EQ(Owner().log->ids, (std::vector<std::string>{"NID_B row 1 of the level"}));
  EXPECT_TRUE(top2.IsDismissing());
  EXPECT_FALSE(top2.GetSubmenu());
  EXPECT_FALSE(top2.IsMarkedVisible());
  EXPECT_EQ(owner->GetPendingRemovalCount(), 1);
}

TEST_F(PopupMenuTest, EscapeDismissesOnlyWithAutoDismiss) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}}));
  popup.SetAutoDismiss(false);
  EXPECT_EQ(Key(popup, kEscape), S_OK);
  EXPECT_FALSE(popup.IsDismissing());
  EXPECT_EQ(owner->GetPendingRemovalCount(), 0);
  popup.SetAutoDismiss(true);
  EXPECT_EQ(Key(popup, kEscape), S_OK);
  EXPECT_TRUE(popup.IsDismissing());
  EXPECT_EQ(owner->GetPendingRemovalCount(), 1);
}

TEST_F(PopupMenuTest, ASubmenuOpensAfterTheHoverDelayAndClosesAfterItOnAPlainRow) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}, {u"1.SUB.", u"Sub"}, {u"SUB.0.B", u"b"}}));
  app->tickCount = 1000;
  UITarget &subRow = Row(popup, 1);
  subRow.MouseEnter();
  EXPECT_EQ(popup.GetCaretIndex(), 1);
  EXPECT_TRUE(popup.IsHoverTimerRunning());
  IdleAt(1250);
  EXPECT_FALSE(popup.GetSubmenu());
  IdleAt(1251);
  ASSERT_TRUE(popup.GetSubmenu());
  EXPECT_TRUE(popup.GetSubmenu()->IsVisible());
  EXPECT_EQ(Texts(*popup.GetSubmenu()), std::vector<std::string>{"b"});
  EXPECT_FALSE(popup.IsHoverTimerRunning());

  subRow.MouseLeave();
  UITarget &plainRow = Row(popup, 0);
  plainRow.MouseEnter();
  EXPECT_EQ(popup.GetCaretIndex(), 0);
  IdleAt(1501);
  EXPECT_TRUE(popup.GetSubmenu());
  IdleAt(1502);
  EXPECT_FALSE(popup.GetSubmenu());
  EXPECT_FALSE(popup.IsHoverTimerRunning());
}

TEST_F(PopupMenuTest, RightOpensTheSubmenuAtOnceAndLeftInItClosesIt) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.SUB.", u"Sub"}, {u"SUB.0.B", u"b"}, {u"SUB.1.C", u"c"}}));
  popup.SetFocus(true);
  popup.SelectRange(0, -1, true);
  Key(popup, kRight);
  ASSERT_TRUE(popup.GetSubmenu());
  LPopupMenu &sub = *popup.GetSubmenu();
  EXPECT_EQ(sub.GetCaretIndex(), 0);
  EXPECT_TRUE(sub.IsItemSelected(0) >= 0.5);
  EXPECT_EQ(root->GetFocusControl().Get(), &sub);
  // The submenu opens right of its row, which fills the popup's width.
  const RectT<double> row = popup.GetItemRect(0);
  EXPECT_EQ(sub.GetRect().x, row.x + row.width);
  EXPECT_EQ(row.x + row.width, popup.GetRect().width);
  EXPECT_EQ(sub.GetRect().y, 0);
  Key(sub, kLeft);
  EXPECT_FALSE(popup.GetSubmenu());
  EXPECT_FALSE(popup.IsDismissing());
  EXPECT_EQ(root->GetFocusControl().Get(), &popup);
}

// Where the popup sits against the window's right and bottom edges decides
// where its submenu opens.
TEST_F(PopupMenuTest, ASubmenuStaysInsideTheWindow) {
  LPopupMenu &popup =
      MakePopup(Menu({{u"0.A", u"a"}, {u"1.B", u"b"}, {u"2.SUB.", u"Sub"}, {u"SUB.0.X", u"x"}, {u"SUB.1.Y", u"y"},
                      {u"SUB.2.Z", u"z"}, {u"SUB.3.W", u"w"}}),
                500, 440);
  EXPECT_EQ(popup.OpenSubmenu(0), E_INVALIDARG);
  ASSERT_EQ(popup.OpenSubmenu(2), S_OK);
  const RectT<double> r = popup.GetSubmenu()->GetRect();
  EXPECT_EQ(r.x, -r.width);               // left of the popup
  EXPECT_EQ(r.y, 480 - 440 - r.height);   // its bottom on the window's
}

// A left drag from a row out over the open submenu hands the submenu the
// mouse, so that the drag goes on choosing there; over a stranger nothing
// changes hands.
TEST_F(PopupMenuTest, DraggingOntoItsSubmenuHandsItTheMouse) {
  LPopupMenu &popup = MakePopup(Menu({{u"0.A", u"a"}, {u"1.SUB.", u"Sub"}, {u"SUB.0.B", u"b"}, {u"SUB.1.C", u"c"}}));
  ASSERT_EQ(popup.OpenSubmenu(1), S_OK);
  const RCPtr<LControl> sub(popup.GetSubmenu());
  PointerSteps pointer(services, *app, *root);
  pointer.PressAt(popup.GetItemControl(0), PointT<LONG>(5, 5));
  ASSERT_TRUE(popup.IsCaptured());
  pointer.MoveTo(popupControl, PointT<LONG>(300, 200));  // over no popup
  EXPECT_TRUE(popup.IsCaptured());
  const PointT<LONG> overSub = sub->GetOriginInRoot().Round();
  pointer.MoveTo(popupControl, PointT<LONG>(overSub.x + 5, overSub.y + 5));
  EXPECT_TRUE(sub->IsCaptured());
  EXPECT_EQ(root->GetDragControl().Get(), sub.Get());
  pointer.Release(sub);
}

// A 640 x 480 root window; the popup's top-left in it, the row beside which
// the submenu of 100 x 120 opens, and where it opens.
TEST(SubmenuPosition, StaysInsideTheRootWindow) {
  const struct {
    LONG popupX, popupY;
    RectT<double> row;
    LONG x, y;
  } cases[] = {
      {100, 100, {0, 28, 150.6, 14}, 150, 28},  // right of the row
      {450, 100, {0, 28, 150, 14}, -100, 28},   // crosses the right edge: left of the popup
      {50, 100, {0, 28, 560, 14}, 560, 28},     // left would cross the left edge too
      {100, 400, {0, 28, 150, 14}, 150, -40},   // crosses the bottom: moved up to meet it
      {100, 20, {0, 28, 150, 14}, 150, 28},     // fits
      {100, 10, {0, 400, 150, 14}, 150, 350},   // moved up to 480 - 10 - 120
  };
  for (const auto &c : cases) {
    const PointT<LONG> at =
        SubmenuPosition(c.row, PointT<LONG>(c.popupX, c.popupY), PointT<LONG>(100, 120), PointT<LONG>(640, 480));
    EXPECT_EQ(at.x, c.x) << c.popupX << "," << c.popupY;
    EXPECT_EQ(at.y, c.y) << c.popupX << "," << c.popupY;
  }
  // Taller than the window: the top stays at the popup's top.
  EXPECT_EQ(SubmenuPosition(RectT<double>(0, 50, 100, 14), PointT<LONG>(0, 30), PointT<LONG>(100, 500),
                            PointT<LONG>(640, 480))
                .y,
            0);
}

// Each time the popup is shown the owner may change enabled, checked and
// label of every plain item; an item with items keeps its check mark.
TEST_F(PopupMenuTest, TheOwnerUpdatesItemStatesWhenThePopupIsShown) {
  RCPtr<LMenuDescriptor> menu =
      Menu({{u"0.NID_A", u"A"}, {u"1.NID_B", u"B"}, {u"2.SUB.", u"Sub"}, {u"SUB.0.NID_C", u"C"}});
  menu->GetItem(2)->checked = true;
  Owner().answers = {{u"NID_A", MenuItemInfo{false, true, StringW(u"A")}}};
  LPopupMenu &popup = MakePopup(menu);
  EXPECT_FALSE(popup.GetMenu()->GetItem(0)->enabled);
  EXPECT_TRUE(popup.IsItemChecked(0));
  EXPECT_FALSE(Row(popup, 0).IsEnabled(false));
  EXPECT_FALSE(popup.IsItemSelectable(0));
  EXPECT_EQ(popup.ApplyItemInfo(9, MenuItemInfo()), E_INVALIDARG);
  EXPECT_EQ(popup.ApplyItemInfo(1, MenuItemInfo{true, false, StringW(u"B")}), 1);

  // An item with items is never unchecked; a new label rebuilds rows and width.
  EXPECT_EQ(popup.ApplyItemInfo(2, MenuItemInfo{false, false, StringW(u"Sub")}), S_OK);
  EXPECT_FALSE(popup.GetMenu()->GetItem(2)->enabled);
  EXPECT_TRUE(popup.GetMenu()->GetItem(2)->checked);
  EXPECT_TRUE(popup.IsItemChecked(2));
  EXPECT_EQ(popup.GetRect().width, 120);
  Owner().answers = {{u"NID_B", MenuItemInfo{true, false, StringW(u"A much longer label, thirty-six wide")}}};
  popup.SetVisible(false);
  popup.SetVisible(true);
  EXPECT_EQ(Texts(popup)[1], "A much longer label, thirty-six wide");
  EXPECT_GT(popup.GetRect().width, 36 * 6);
  EXPECT_TRUE(menu->GetItem(1)->label.EqualsChars(u"B"));  // the caller's tree is untouched
}

}  // namespace
