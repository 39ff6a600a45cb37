// The main menu: menus added from its string table's titles and context
// menus, menus inserted between others, the added menus kept across a
// re-application of the skin, and the refusals that change nothing.
#include "Controls/Menus/MainMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComboMenuSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// The main menu's string table.
RCPtr<LStringTable> mainMenuTable;

// The bar reads its titles and context menus from the shared test table, so a test can fill
// entries before the bar is made.
class TableMainMenu : public LMainMenu {
 public:
  using LMainMenu::LMainMenu;
  const RCPtr<LStringTable> &GetStringTable() const override { return mainMenuTable; }
};

class MainMenuTest : public PopupMenuFixture {
 protected:
  MainMenuTest() {
    // Plain combo menus serve as the bar's children here. Each test gets a fresh table, and the
    // destructor releases it.
    factory->RegisterControlCreateFunction(String(u"Framework.ComboMenu"), &LControl::Create<LComboMenu>);
    factory->RegisterControlCreateFunction(String(u"Framework.MainMenu"), &LControl::Create<TableMainMenu>);
    mainMenuTable = LStringTable::Create();
  }
  ~MainMenuTest() override { mainMenuTable.Reset(); }

  // A bar with the skin's one menu "app" at x 0.
  // With `templateAt` >= 0 also a "templateMenu" at that x.
  static RCPtr<LControlDescriptor> BarDescriptor(double templateAt = -1) {
    // The bar is 400 x 20 at the top-left corner. The skin's "app" combo menu at x 0 is its only
    // fixed menu.
    RCPtr<LControlDescriptor> bar = Descriptor(u"mainMenu", At(0, 0, 400, 20, false));
    bar->className = u"Framework.MainMenu";
    bar->AddChild(ComboMenuSkin(u"app", 0));
    if (templateAt >= 0) bar->AddChild(ComboMenuSkin(u"templateMenu", templateAt));
    return bar;
  }
  static void AddEntries(std::initializer_list<std::pair<const char16_t *, const char16_t *>> entries) {
    for (const auto &[id, text] : entries) mainMenuTable->SetString(StringW(id), StringW(text));
  }
  LMainMenu &MakeBar(double templateAt = -1) {
    // barControl holds the bar for the test's length, which keeps the returned reference valid.
    barControl = factory->CreateControlFromDescriptor(BarDescriptor(templateAt), top);
    EXPECT_TRUE(barControl);
    return static_cast<LMainMenu &>(*barControl);
  }
  // The names, texts and first item labels of the bar's menus, in order.
  static std::vector<std::string> Menus(LMainMenu &bar) {
    std::vector<std::string> shown;
    for (LONG i = 0; i < bar.CountComboMenus(); ++i) {
      const RCPtr<LComboMenu> combo = bar.GetComboMenu(i);
      MenuItemInfo first;
      // Without a menu, `first` stays default and its label empty, so the fixed menu shows as
      // "app//".
      if (const RCPtr<LMenuDescriptor> menu = LMainMenu::GetComboMenuMenu(combo)) menu->GetItemInfo(0, first);
      shown.push_back(Narrow(StringW(combo->GetName())) + "/" + Narrow(StringW(combo->GetText())) + "/" +
                      Narrow(first.label));
    }
    return shown;
  }

  RCPtr<LControl> barControl;
};

TEST_F(MainMenuTest, TitlesAndContextMenusOfEqualCountAddOneMenuEachAfterTheSkinsMenus) {
  // Two titles and two context menus pair up in order: File takes A's Open, and Edit takes B's
  // Copy.
  AddEntries({{u"MENU_LABEL.0", u"File"},
              {u"MENU_LABEL.1", u"Edit"},
              {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"},
              {u"CONTEXT_MENU_B.0.ID_COPY", u"Copy"}});
  LMainMenu &bar = MakeBar();
  EXPECT_EQ(bar.GetFixedMenuCount(), 1);
  EXPECT_EQ(Menus(bar), (std::vector<std::string>{"app//", "File/File/Open", "Edit/Edit/Copy"}));
  // Labels and IndexOfMenu count only the added menus: File is 0 and Edit is 1, and index 2 gives
  // an empty label. IndexOfMenu matches case-sensitively, so "edit" gives -1.
  EXPECT_EQ(bar.GetMenuLabel(1), String(u"Edit"));
  EXPECT_EQ(bar.GetMenuLabel(2), String());
  EXPECT_EQ(bar.IndexOfMenu(String(u"Edit")), 1);
  EXPECT_EQ(bar.IndexOfMenu(String(u"edit")), -1);
  // Each added menu follows the one before it.
  EXPECT_EQ(bar.GetComboMenu(1)->GetRootWindowRect().x, 40);
  EXPECT_EQ(bar.GetComboMenu(2)->GetRootWindowRect().x, 80);
  EXPECT_TRUE(bar.GetComboMenu(2)->IsFocusBoundary());
}

TEST_F(MainMenuTest, ATemplateMenuIsTakenOutAndTheFirstAddedMenuKeepsItsPlace) {
  AddEntries({{u"MENU_LABEL.0", u"File"},
              {u"MENU_LABEL.1", u"Edit"},
              {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"},
              {u"CONTEXT_MENU_B.0.ID_COPY", u"Copy"}});
  // The template at x 200 is removed, and the first added menu takes its place: File is at 200 and
  // Edit at 240.
  LMainMenu &bar = MakeBar(200);
  EXPECT_EQ(bar.GetFixedMenuCount(), 1);
  EXPECT_FALSE(bar.FindChildControl(String(u"templateMenu")));
  EXPECT_EQ(Menus(bar), (std::vector<std::string>{"app//", "File/File/Open", "Edit/Edit/Copy"}));
  EXPECT_EQ(bar.GetComboMenu(1)->GetRootWindowRect().x, 200);
  EXPECT_EQ(bar.GetComboMenu(2)->GetRootWindowRect().x, 240);
}

TEST_F(MainMenuTest, ThreeContextMenusForTwoTitlesAddNone) {
  AddEntries({{u"MENU_LABEL.0", u"File"},
              {u"MENU_LABEL.1", u"Edit"},
              {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"},
              {u"CONTEXT_MENU_B.0.ID_COPY", u"Copy"},
              {u"CONTEXT_MENU_C.0.ID_ZOOM", u"Zoom"}});
  LMainMenu &bar = MakeBar();
  // Three context menus for two titles do not pair up, so only the skin's menu remains.
  EXPECT_EQ(Menus(bar), std::vector<std::string>{"app//"});
}

TEST_F(MainMenuTest, AMenuInsertedBeforeAnotherMovesTheLaterMenusAlongWithTheirContents) {
  AddEntries({{u"MENU_LABEL.0", u"File"},
              {u"MENU_LABEL.1", u"Edit"},
              {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"},
              {u"CONTEXT_MENU_B.0.ID_COPY", u"Copy"}});
  LMainMenu &bar = MakeBar();
  // Inserting before Edit returns View's index among the added menus, 1. Edit and its Copy item
  // move to index 2.
  EXPECT_EQ(bar.InsertMenuBefore(String(u"Edit"), String(u"View"), String(u"View"), Menu({{u"0.ID_ZOOM", u"Zoom"}})),
            1);
  EXPECT_EQ(Menus(bar), (std::vector<std::string>{"app//", "File/File/Open", "View/View/Zoom", "Edit/Edit/Copy"}));
  // With three added menus, index 3 is the end, so Tools is appended there.
  EXPECT_EQ(bar.InsertMenu(3, String(u"Tools"), String(u"Tools"), Menu({{u"0.ID_RUN", u"Run"}})), 3);
  EXPECT_EQ(bar.GetMenuLabel(3), String(u"Tools"));
}

TEST_F(MainMenuTest, RefusedInsertionsChangeNothing) {
  AddEntries({{u"MENU_LABEL.0", u"File"}, {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"}});
  LMainMenu &bar = MakeBar();
  const RCPtr<LMenuDescriptor> menu = Menu({{u"0.ID_ZOOM", u"Zoom"}});
  // The refused cases are: an unknown name, a fixed menu's name ("app" is not an added menu),
  // index 2 when one menu is added, and a second "File". Each returns E_INVALIDARG, and the menu
  // list is left as it was.
  EXPECT_EQ(bar.InsertMenuBefore(String(u"Nope"), String(u"View"), String(u"View"), menu), E_INVALIDARG);
  EXPECT_EQ(bar.InsertMenuBefore(String(u"app"), String(u"View"), String(u"View"), menu), E_INVALIDARG);
  EXPECT_EQ(bar.InsertMenu(2, String(u"View"), String(u"View"), menu), E_INVALIDARG);
  EXPECT_EQ(bar.AddMenuControl(String(u"File")), E_INVALIDARG);
  EXPECT_EQ(Menus(bar), (std::vector<std::string>{"app//", "File/File/Open"}));
}

TEST_F(MainMenuTest, AfterTheSkinIsAppliedAgainTheAddedMenusExistWithTheirTextsAndMenus) {
  AddEntries({{u"MENU_LABEL.0", u"File"},
              {u"MENU_LABEL.1", u"Edit"},
              {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"},
              {u"CONTEXT_MENU_B.0.ID_COPY", u"Copy"}});
  LMainMenu &bar = MakeBar();
  // Applying the skin again rebuilds the bar's children. The added menus are expected back with
  // their texts and items.
  ASSERT_GE(bar.ApplyDescriptor(BarDescriptor()), 0);
  EXPECT_EQ(Menus(bar), (std::vector<std::string>{"app//", "File/File/Open", "Edit/Edit/Copy"}));
}

TEST_F(MainMenuTest, TheMenusCommandsGoToTheRootWindowsQueue) {
  AddEntries({{u"MENU_LABEL.0", u"File"}, {u"CONTEXT_MENU_A.0.ID_OPEN", u"Open"}});
  LMainMenu &bar = MakeBar();
  // The popups of both added and fixed menus target the root window's posting queue. This still
  // holds after the root control is removed and set again.
  const RCPtr<LNotificationReceiver> queue = root->GetPostingReceiver();
  EXPECT_EQ(bar.GetComboMenu(1)->GetPopupMenu()->GetTarget().Get(), queue.Get());
  root->SetRootControl(RCPtr<LControl>());
  root->SetRootControl(top);
  EXPECT_EQ(bar.GetComboMenu(0)->GetPopupMenu()->GetTarget().Get(), queue.Get());
}

// A focusable control that edit commands act on.
class EditableControl : public LControl {
 public:
  using LControl::LControl;
  // Claims to be a target for edit commands.
  bool IsEditTarget() override { return true; }
};

TEST_F(MainMenuTest, WhileTheBarHoldsTheFocusEditCommandsActOnTheControlThatHadIt) {
  LMainMenu &bar = MakeBar();
  const RCPtr<LControl> editable = LControl::Create<EditableControl>(top, Descriptor(u"editable", At(0, 100, 50, 20)));
  // The argument is left as it stands, and the test goes on to give the control the focus.
  editable->SetFocusable(false);  // the flag says "not focusable"
  editable->SetFocus(true);
  ASSERT_TRUE(editable->HasFocus());
  // Before the bar has the focus it reports no edit target. Once one of its combo menus takes the
  // focus, the target is the control that held the focus before.
  EXPECT_FALSE(bar.GetEditTarget());
  bar.GetComboMenu(0)->SetFocus(true);
  ASSERT_TRUE(bar.ContainsFocus());
  EXPECT_EQ(bar.GetEditTarget().Get(), editable.Get());
}

}  // namespace
