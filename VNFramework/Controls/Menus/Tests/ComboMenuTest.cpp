// The combo menu: opening and closing by press, moving the open menu along
// a row of combo menus, where the menu opens at the window's right edge,
// choosing an item in one press-drag-release gesture, and the missing
// popup part.
#include "Controls/Menus/ComboMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComboMenuSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// The commands the combo menus' popups send (to the combo menu, their
// nearest ancestor that is not a popup), with their rows.
std::vector<std::string> comboMenuCommands;

// Logs each notification that carries a menu activation as "<command id> row <row>" and handles it
// here. Any other notification goes on to the combo menu. The popups send their commands here
// because, per the popup's contract, the combo menu is their nearest ancestor that is not a popup.
class CommandLoggingComboMenu : public LComboMenu {
 public:
  using LComboMenu::LComboMenu;
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    RCPtr<LMenuActivationParam> param(notification->GetParameter());
    // An empty param means the notification is not a chosen item, so the combo menu handles it as
    // usual.
    if (!param) return LComboMenu::ReceiveNotification(sender, notification);
    // For the item keyed "1.ID_SAVE", this logs "ID_SAVE row 1".
    comboMenuCommands.push_back(Narrow(StringW(notification->GetID())) + " row " + std::to_string(param->value));
    return S_OK;
  }
};

class ComboMenuTest : public PopupMenuFixture {
 protected:
  // The log is a global that outlives each fixture, so it is cleared here. Registering the class
  // makes every "Framework.ComboMenu" descriptor yield the logging combo menu.
  ComboMenuTest() {
    comboMenuCommands.clear();
    factory->RegisterControlCreateFunction(String(u"Framework.ComboMenu"),
                                           &LControl::Create<CommandLoggingComboMenu>);
  }

  static RCPtr<LControlDescriptor> ComboMenuDescriptor(const char16_t *name, double x, bool withPopup = true,
                                                       double popupWidth = 120) {
    return ComboMenuSkin(name, x, withPopup, popupWidth);
  }

  // Creates the combo menu under the top-level control and gives its popup two items, Open at row
  // 0 and Save at row 1. The static_cast relies on the factory having made a combo menu.
  LComboMenu &MakeComboMenu(const char16_t *name, double x, double popupWidth = 120) {
    RCPtr<LControl> made = factory->CreateControlFromDescriptor(ComboMenuDescriptor(name, x, true, popupWidth), top);
    EXPECT_TRUE(made);
    LComboMenu &combo = static_cast<LComboMenu &>(*made);
    EXPECT_EQ(combo.GetPopupMenu()->SetMenu(Menu({{u"0.ID_OPEN", u"Open"}, {u"1.ID_SAVE", u"Save"}})), S_OK);
    return combo;
  }

  // Pointer steps through the window, as the user makes them.
  void MovePointer(const PointT<LONG> &p, DWORD buttons = 0) {
    // The services' pointer is set before the event is dispatched, so code that asks for the
    // pointer sees the same point the event carries.
    services.mousePosition = p;
    root->OnMouseMove(p, buttons);
  }
  void PressComboMenu(LComboMenu &combo) {
    // The point is 5 pixels into the combo menu, which is inside its 40 x 20 rect. The button
    // state is 1 during the press and 0 before the release.
    const RectT<double> r = combo.GetRootWindowRect();
    const PointT<LONG> p(RoundToPixel(r.x + 5), RoundToPixel(r.y + 5));
    MovePointer(p);
    services.mouseButtons = 1;
    root->OnMouseButton(0, 1, 0, p);
    services.mouseButtons = 0;
    root->OnMouseButton(1, 1, 0, p);
  }
};

TEST_F(ComboMenuTest, TheOpenMenuFollowsThePointerAlongTheRowAndAPressOnTheOpenOneClosesIt) {
  LComboMenu &file = MakeComboMenu(u"file", 0);
  LComboMenu &edit = MakeComboMenu(u"edit", 40);
  EXPECT_FALSE(file.IsDropDownVisible());
  EXPECT_EQ(file.GetFirstVisibleLookIndex(), 0);

  // A press opens the menu and shows look 2. The popup takes the focus, and the open combo menu
  // finds itself as the open sibling.
  PressComboMenu(file);
  ASSERT_TRUE(file.IsDropDownVisible());
  EXPECT_EQ(file.GetFirstVisibleLookIndex(), 2);
  EXPECT_TRUE(file.GetPopupMenu()->HasFocus());
  EXPECT_EQ(file.FindOpenSibling().Get(), &file);

  // x 45 is inside "edit", which spans 40 to 80. While a menu is open, passing over a sibling
  // moves the open menu to it.
  MovePointer(PointT<LONG>(45, 5));
  EXPECT_FALSE(file.IsDropDownVisible());
  EXPECT_EQ(file.GetFirstVisibleLookIndex(), 0);
  ASSERT_TRUE(edit.IsDropDownVisible());
  EXPECT_EQ(edit.GetFirstVisibleLookIndex(), 2);

  PressComboMenu(edit);
  EXPECT_FALSE(edit.IsDropDownVisible());
  // Closed by a second press, and shown in its hover look because the pointer is still over it.
  EXPECT_EQ(edit.GetFirstVisibleLookIndex(), 1);  // the pointer rests on it
  EXPECT_FALSE(file.IsDropDownVisible());
  EXPECT_FALSE(edit.FindOpenSibling());
}

TEST_F(ComboMenuTest, MovingOntoASiblingWhileNoMenuIsOpenOpensNothing) {
  MakeComboMenu(u"file", 0);
  LComboMenu &edit = MakeComboMenu(u"edit", 40);
  MovePointer(PointT<LONG>(5, 5));
  // With no menu open, passing over a sibling only gives it the hover look, 1.
  MovePointer(PointT<LONG>(45, 5));
  EXPECT_FALSE(edit.IsDropDownVisible());
  EXPECT_EQ(edit.GetFirstVisibleLookIndex(), 1);
}

TEST_F(ComboMenuTest, NearTheRightEdgeTheMenuEndsAtTheTopLevelControlsRightEdge) {
  const double topWidth = top->GetRect().width;
  // A 120-wide popup under a combo menu 50 from the right edge would overflow. It is expected to
  // be shifted left so that it ends exactly at that edge. It still sits at y 20, just below the
  // 20-high combo menu.
  LComboMenu &near = MakeComboMenu(u"near", topWidth - 50);
  ASSERT_EQ(near.ShowDropDown(true), S_OK);
  const RectT<double> popup = near.GetPopupMenu()->GetRootWindowRect();
  ASSERT_GT(popup.width, 0);
  EXPECT_EQ(popup.x + popup.width, topWidth);
  EXPECT_EQ(popup.y, 20);

  LComboMenu &far = MakeComboMenu(u"far", 0);
  ASSERT_EQ(far.ShowDropDown(true), S_OK);
  // The shift is not kept: a combo menu at x 0 opens its popup at its own offset.
  EXPECT_EQ(far.GetPopupMenu()->GetRootWindowRect().x, 0);  // its own offset again
}

TEST_F(ComboMenuTest, AMenuWiderThanTheTopLevelControlOpensAtItsLeftEdge) {
  const double topWidth = top->GetRect().width;
  // A popup 60 wider than the top-level control cannot fit, so it is expected at x 0.
  LComboMenu &combo = MakeComboMenu(u"combo", 50, topWidth + 60);
  ASSERT_EQ(combo.ShowDropDown(true), S_OK);
  ASSERT_GT(combo.GetPopupMenu()->GetRect().width, topWidth);
  EXPECT_EQ(combo.GetPopupMenu()->GetRootWindowRect().x, 0);
}

TEST_F(ComboMenuTest, APressDraggedOntoAnItemAndReleasedChoosesIt) {
  LComboMenu &combo = MakeComboMenu(u"file", 0);
  PointT<LONG> p(5, 5);
  MovePointer(p);
  services.mouseButtons = 1;
  root->OnMouseButton(0, 1, 0, p);
  ASSERT_TRUE(combo.IsDropDownVisible());
  const RectT<double> menu = combo.GetPopupMenu()->GetRootWindowRect();
  // 14 + 5 below the popup's top is taken as a point in row 1, the Save item. The pointer moves
  // with button 1 still held.
  p = PointT<LONG>(RoundToPixel(menu.x + 10), RoundToPixel(menu.y + 14 + 5));  // row 1
  MovePointer(p, 1);
  services.mouseButtons = 0;
  root->OnMouseButton(1, 1, 0, p);
  // Releasing over the row chooses it once, then the menu closes and the combo menu returns to
  // look 0.
  EXPECT_EQ(comboMenuCommands, std::vector<std::string>{"ID_SAVE row 1"});
  EXPECT_FALSE(combo.IsDropDownVisible());
  EXPECT_EQ(combo.GetFirstVisibleLookIndex(), 0);
}

TEST_F(ComboMenuTest, DisabledItShowsLookThree) {
  LComboMenu &combo = MakeComboMenu(u"file", 0);
  combo.SetEnabled(false);
  EXPECT_EQ(combo.GetFirstVisibleLookIndex(), 3);
}

TEST_F(ComboMenuTest, WithoutItsPopupMenuTheComboMenuFailsInitializeAndEveryMenuOperation) {
  // Built directly from a descriptor without the popup child, so the combo menu has no popup.
  // Initialize, OnInitialized and ShowDropDown all fail with E_FAIL.
  RCPtr<LControl> combo(new LComboMenu(top, String(u"bare")));
  combo->ApplyDescriptor(ComboMenuDescriptor(u"bare", 0, false));
  EXPECT_EQ(combo->Initialize(), E_FAIL);
  EXPECT_EQ(combo->OnInitialized(), E_FAIL);
  LComboMenu &bare = static_cast<LComboMenu &>(*combo);
  EXPECT_FALSE(bare.GetPopupMenu());
  EXPECT_FALSE(bare.IsDropDownVisible());
  EXPECT_EQ(bare.ShowDropDown(true), E_FAIL);
}

}  // namespace
