// The panel: Tab through nested panels without wrapping inside them, past a
// child hidden or disabled while it had the focus, and Ctrl+Tab left to the
// parent; keys one child did not handle offered to scroll bars beside and
// inside sibling panels, and keys nobody handles reaching the application's
// hot keys.
#include "Controls/Containers/Panel.h"

#include <gtest/gtest.h>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "Controls/Buttons/Button.h"
#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"
#include "ScrollBarSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

KeyCode KeyOf(DWORD code) {
  KeyCode key;
  key.code = code;
  return key;
}

constexpr DWORD kTab = KeyCode::kKeyDown | (VK_TAB << KeyCode::kVirtualKeyShift);
constexpr DWORD kDownArrow = 0x20280000;

class PanelTest : public ControlFixture {
 protected:
  PanelTest() {
    RegisterScrollBar(*factory);
    top = LControl::Create<LPanel>(RCPtr<LControl>(), Descriptor(u"top", At(0, 0, 600, 400)));
    top->SetRootWindow(root);
    root->SetRootControl(top);
  }
  ~PanelTest() override { root->SetRootControl(RCPtr<LControl>()); }

  static RCPtr<LControl> MakePanel(const RCPtr<LControl> &parent, const char16_t *name, double x) {
    return LControl::Create<LPanel>(parent, Descriptor(name, At(x, 0, 150, 300)));
  }
  static RCPtr<LControl> MakeButton(const RCPtr<LControl> &parent, const char16_t *name, double y) {
    return LControl::Create<LButton>(parent, Descriptor(name, At(10, y, 40, 20)));
  }
  RCPtr<LControl> MakeBar(const RCPtr<LControl> &parent, const char16_t *name) {
    return factory->CreateControlFromDescriptor(ScrollBarDescriptor(name, ScrollBarShape{}, At(100, 0, 20, 200)),
                                                parent);
  }
  static HRESULT Press(const RCPtr<LControl> &c, DWORD code) {
    return static_cast<UITarget &>(*c).KeyDown(LKeyParam::Create(KeyOf(code), 1));
  }

  RCPtr<LControl> top;
};

TEST_F(PanelTest, TabLeavesANestedPanelForTheNextControlAfterItAndBack) {
  RCPtr<LControl> first = MakeButton(top, u"first", 10);
  RCPtr<LControl> nested = LControl::Create<LPanel>(top, Descriptor(u"nested", At(100, 0, 150, 300)));
  RCPtr<LControl> inner[2] = {MakeButton(nested, u"inner0", 10), MakeButton(nested, u"inner1", 40)};
  RCPtr<LControl> last = MakeButton(top, u"last", 80);

  inner[1]->SetFocus(true);
  Press(inner[1], kTab);
  EXPECT_TRUE(last->HasFocus());
  inner[0]->SetFocus(true);
  Press(inner[0], kTab | KeyCode::kShift);
  EXPECT_TRUE(first->HasFocus());
  // Forward from the first control enters the panel at its first child.
  Press(first, kTab);
  EXPECT_TRUE(inner[0]->HasFocus());
  // Ctrl+Tab is not searched inside the panel.
  Press(inner[0], kTab | KeyCode::kCtrl);
  EXPECT_FALSE(inner[1]->HasFocus());
}

TEST_F(PanelTest, AChildHiddenOrDisabledWithTheFocusDoesNotStopTab) {
  RCPtr<LControl> nested = MakePanel(top, u"nested", 0);
  RCPtr<LControl> a = MakeButton(nested, u"a", 10);
  RCPtr<LControl> b = MakeButton(nested, u"b", 40);
  RCPtr<LControl> c = MakeButton(nested, u"c", 70);
  RCPtr<LControl> after = MakeButton(top, u"after", 350);
  struct Case {
    const char *name;
    RCPtr<LControl> from;
    bool hide;
    RCPtr<LControl> expected;
  };
  const Case cases[] = {{"hidden", a, true, b}, {"disabled", b, false, c}, {"hidden last", c, true, after}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    k.from->SetFocus(true);
    if (k.hide)
      k.from->SetVisible(false);
    else
      k.from->SetEnabled(false);
    // The window hands the Tab of a control that no longer takes keys to
    // its parent.
    RCPtr<LKeyParam> key = LKeyParam::Create(KeyOf(kTab), 1);
    key->seenBy.Add(k.from);
    nested->OnTabKey(key);
    EXPECT_TRUE(k.expected->HasFocus());
  }
}

TEST_F(PanelTest, AnArrowKeyOfAButtonReachesScrollBarsBesideAndInsideSiblingPanels) {
  RCPtr<LControl> panelA = MakePanel(top, u"panelA", 0);
  RCPtr<LControl> button = MakeButton(panelA, u"button", 10);
  RCPtr<LControl> beside = MakeBar(top, u"beside");
  ASSERT_TRUE(beside);
  button->SetFocus(true);
  EXPECT_EQ(Press(button, kDownArrow), S_OK);
  EXPECT_GT(beside->GetValue(), 0.0);
  beside->Detach();

  RCPtr<LControl> panelB = MakePanel(top, u"panelB", 200);
  RCPtr<LControl> inside = MakeBar(panelB, u"inside");
  EXPECT_EQ(Press(button, kDownArrow), S_OK);
  EXPECT_GT(inside->GetValue(), 0.0);
}

// One arrow key moves one bar: the first listener that takes the key ends
// its delivery, whether it listens beside the key's source or inside a
// sibling panel.
TEST_F(PanelTest, AnArrowKeyMovesOnlyOneOfTwoScrollBarsThatCouldTakeIt) {
  RCPtr<LControl> panelA = MakePanel(top, u"panelA", 0);
  RCPtr<LControl> button = MakeButton(panelA, u"button", 10);
  RCPtr<LControl> bars[] = {MakeBar(top, u"first"), MakeBar(top, u"second")};
  ASSERT_TRUE(bars[0] && bars[1]);
  EXPECT_EQ(Press(button, kDownArrow), S_OK);
  EXPECT_EQ((bars[0]->GetValue() > 0) + (bars[1]->GetValue() > 0), 1);
  for (const RCPtr<LControl> &bar : bars) bar->Detach();

  RCPtr<LControl> panelB = MakePanel(top, u"panelB", 200);
  RCPtr<LControl> inside[] = {MakeBar(panelB, u"insideFirst"), MakeBar(panelB, u"insideSecond")};
  ASSERT_TRUE(inside[0] && inside[1]);
  EXPECT_EQ(Press(button, kDownArrow), S_OK);
  EXPECT_EQ((inside[0]->GetValue() > 0) + (inside[1]->GetValue() > 0), 1);
}

// The key's chain names who saw it: a listener in it is not offered the key
// again, so a key only it could take goes on up, untaken.
TEST_F(PanelTest, AKeyIsNotOfferedBackToTheListenerItCameFrom) {
  RCPtr<LControl> panel = MakePanel(top, u"panel", 0);
  RCPtr<LControl> source = MakeBar(panel, u"source");
  ASSERT_TRUE(source);
  RCPtr<LKeyParam> key = LKeyParam::Create(KeyOf(kDownArrow), 1);
  key->seenBy.Add(source);
  EXPECT_EQ(panel->RouteKey(key), 1);
  EXPECT_EQ(source->GetValue(), 0.0);
}

TEST_F(PanelTest, AKeyNobodyHandlesReachesTheApplicationsHotKeysUnchanged) {
  RCPtr<LControl> panel = MakePanel(top, u"panel", 0);
  RCPtr<LControl> nested = MakePanel(panel, u"nested", 0);
  RCPtr<LControl> button = MakeButton(nested, u"button", 10);
  KeyCode f5 = KeyOf(KeyCode::kKeyDown | KeyCode::kCtrl | (VK_F5 << KeyCode::kVirtualKeyShift));
  ASSERT_EQ(app->GetHotKeyManager()->AddHotKey(f5, StringW(u"NID_TEST_HOT_KEY")), S_OK);
  RCPtr<HeardIds> heard(new HeardIds);
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                              u"NID_TEST_HOT_KEY");
  f5.sides = KeyCode::kRightCtrl;
  f5.previousDown = true;
  RCPtr<LKeyParam> key = LKeyParam::Create(f5, 1);
  EXPECT_EQ(static_cast<UITarget &>(*button).KeyDown(key), S_OK);
  EXPECT_EQ(key->keyCode.code, f5.code);
  EXPECT_EQ(key->keyCode.sides, KeyCode::kRightCtrl);
  EXPECT_TRUE(key->keyCode.previousDown);
  app->ProcessNotificationQueues(false);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_TEST_HOT_KEY"});
  EXPECT_EQ(Press(button, KeyCode::kKeyDown | (VK_F6 << KeyCode::kVirtualKeyShift)), 1);
  heard->UnregisterFromAll();
  app->GetHotKeyManager()->RemoveAll();
}

}  // namespace
