// Keyboard focus and keys of the base control: focusability from the create
// parameters, Tab and Ctrl+Tab in tab order, clicks on unfocusable
// children, refusal to lose the focus, the focus flags along a randomised
// sequence, and the route of a key through local, window and application
// hot keys.

#include <algorithm>
#include <random>

#include "ControlBase/Input/SiblingKeyParam.h"
#include "ControlFixture.h"
#include "ExceptionText.h"
#include "HeardIds.h"
#include "KitLooks.h"
#include "Notification/NotificationCenterManager.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A focus holder that may refuse to give the focus up, as a text box whose
// content does not validate; it keeps the ids it receives but the keys
// passing by.
class RefusingControl : public LControl {
 public:
  using LControl::LControl;
  // When set, CanLoseFocus answers false, so a request from another control to take the focus
  // fails and this control keeps it, as the refusal test expects with E_FAIL.
  bool refuse = false;
  // Ids of the notifications this control receives, in order of arrival; the tests read the last
  // one to see which local hot key fired.
  std::vector<std::string> received;
  bool CanLoseFocus() override { return !refuse; }
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    const std::string id = GetNotificationIDText(notification->GetID()).ToNarrow().GetChars();
    // Sibling-key offers are left out, so the list holds only the notification names that local
    // hot keys hand to the control.
    if (id != "NID_SIBLING_KEY") received.push_back(id);
    // Every notification, sibling keys included, still goes on to the base control, so this class
    // only observes and never changes the routing.
    return LControl::ReceiveNotification(sender, notification);
  }
};

class ControlFocusTest : public ControlFixture {
 protected:
  // Sets the fixture services' active and focused flags before building the top control, which
  // each test fills with groups and focusable children.
  ControlFocusTest() {
    services.active = true;
    services.focused = true;
    top = MakeTop();
    AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
  }
  // Clearing the root control at teardown takes the tree out of the window before the fixture's
  // own members go.
  ~ControlFocusTest() override { root->SetRootControl(RCPtr<LControl>()); }

  // A 20 by 20 layout at x with the given tab stop; a negative tab stop makes the control
  // unfocusable, as the first case of the create-parameter test shows.
  static Configure Tab(double x, LONG tabStop) {
    return [=](LLayoutDescriptor &l) {
      At(x, 0, 20, 20)(l);
      l.tabStop = tabStop;
    };
  }
  // Builds a plain LControl, always at x 0, whose descriptor carries a fresh string table of
  // create parameters such as NOT_FOCUSABLE or WANTS_TAB.
  static RCPtr<LControl> MakeWithParams(const RCPtr<LControl> &parent, const char16_t *name, LONG tabStop,
                                        std::initializer_list<std::pair<const char16_t *, const char16_t *>> params) {
    RCPtr<LControlDescriptor> descriptor = Descriptor(name, Tab(0, tabStop));
    descriptor->createParams = LStringTable::Create();
    for (const auto &[id, text] : params) descriptor->createParams->SetString(String(id), String(text));
    return LControl::Create<LControl>(parent, descriptor);
  }
  // Makes a RefusingControl, so tests may cast back to set `refuse` or read `received`.
  RCPtr<LControl> Focusable(const RCPtr<LControl> &parent, const char16_t *name, LONG tabStop, double x = 0) {
    return LControl::Create<RefusingControl>(parent, Descriptor(name, [=](LLayoutDescriptor &l) {
                                               At(x, 0, 20, 20)(l);
                                               l.tabStop = tabStop;
                                             }));
  }
  // A 100 by 100 container below the focusables' row (y 30), at x with its own tab stop; groups
  // order among themselves by that stop.
  RCPtr<LControl> Group(const RCPtr<LControl> &parent, const char16_t *name, LONG tabStop, double x) {
    return Make(parent, name, [=](LLayoutDescriptor &l) {
      At(x, 30, 100, 100)(l);
      l.tabStop = tabStop;
    });
  }
  static RCPtr<LKeyParam> TabKey(bool shift, bool ctrl = false) {
    const DWORD flags = (shift ? KeyCode::kFlagShift : 0) | (ctrl ? KeyCode::kFlagCtrl : 0);
    return LKeyParam::Create(KeyCode::FromKey(VK_TAB, true, false, flags), 1);
  }
  // ASSERT_TRUE leaves only this helper on a null control; the cast reaches KeyDown through the
  // UITarget interface.
  static void Press(const RCPtr<LControl> &c, const RCPtr<LKeyParam> &key) {
    ASSERT_TRUE(c);
    static_cast<UITarget &>(*c).KeyDown(key);
  }
  // Reports "none" when no control holds the focus, so every expectation compares plain names.
  std::string FocusName() {
    const RCPtr<LControl> &focus = root->GetFocusControl();
    return focus ? focus->GetName().ToNarrow().GetChars() : "none";
  }

  RCPtr<LControl> top;
};

TEST_F(ControlFocusTest, CreateParametersDecideFocusability) {
  struct Case {
    const char *name;
    LONG tabStop;
    const char16_t *notFocusable;  // null: not given
    bool focusable;
    LONG tabStopAfter;
  };
  // The "padded true" case shows that NOT_FOCUSABLE is matched after trimming and regardless of
  // case, and that a focusable tab stop is stored negated (3 becomes -3); "yes" is not taken as
  // true, so the control stays focusable and its -1 is flipped to 1.
  const Case cases[] = {
      {"negative TabStop", -1, nullptr, false, -1},
      {"TabStop 0", 0, nullptr, true, 0},
      {"padded true", 3, u" TRUE ", false, -3},
      {"yes is not true", -1, u"yes", true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RCPtr<LControl> control =
        c.notFocusable ? MakeWithParams(top, u"c", c.tabStop, {{u"NOT_FOCUSABLE", c.notFocusable}})
                       : MakeWithParams(top, u"c", c.tabStop, {});
    EXPECT_EQ(control->IsFocusable(), c.focusable);
    EXPECT_EQ(control->GetPlacementRecord()->tabStop, c.tabStopAfter);
    // Each case's control is detached so the next one is judged alone under the top control.
    control->Detach();
  }
}

// Children are created in the order two, zero, one but visited by tab stop; "skipped" (-1) never
// appears.
TEST_F(ControlFocusTest, TabCyclesInsideThePanelInTabOrder) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  Focusable(panel, u"two", 2, 0);
  RCPtr<LControl> zero = Focusable(panel, u"zero", 0, 30);
  Focusable(panel, u"one", 1, 60);
  MakeWithParams(panel, u"skipped", -1, {});
  root->SetRootControl(top);
  // The initial focus lands on the lowest tab stop, not on the first child created.
  EXPECT_EQ(FocusName(), "zero");
  std::vector<std::string> seen;
  for (int k = 0; k < 3; ++k) {
    Press(root->GetFocusControl(), TabKey(false));
    seen.push_back(FocusName());
  }
  for (int k = 0; k < 3; ++k) {
    Press(root->GetFocusControl(), TabKey(true));
    seen.push_back(FocusName());
  }
  // Tab goes 0, 1, 2 and wraps to 0; Shift+Tab goes 2, 1, 0, wrapping from "zero" back to "two".
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "zero", "two", "one", "zero"}));
}

TEST_F(ControlFocusTest, CtrlTabMovesBetweenGroupsAndPastTheTopToTheWindow) {
  RCPtr<LControl> a = Group(top, u"A", 0, 0);
  RCPtr<LControl> b = Group(top, u"B", 1, 110);
  Focusable(a, u"a1", 0);
  Focusable(a, u"a2", 1, 30);
  Focusable(b, u"b1", 0);
  root->SetRootControl(top);
  // Ctrl+Tab moves from group A (stop 0) to the first child of group B (stop 1), even when sent to
  // a2, which does not hold the focus.
  Press(a->FindChildControl(String(u"a2")), TabKey(false, true));  // not focused: still routed as sent
  ASSERT_EQ(FocusName(), "b1");
  // B is last: the key leaves the top-level control for the window's
  // cycling, which with one window starts again at the first control.
  Press(root->GetFocusControl(), TabKey(false, true));
  EXPECT_EQ(FocusName(), "a1");
  // Shift+Ctrl+Tab from A also wraps, backward, to B's first child.
  Press(root->GetFocusControl(), TabKey(true, true));
  EXPECT_EQ(FocusName(), "b1");
}

// With "label" unfocusable, "only" is the panel's one focus target, so Tab has nowhere to go
// inside the panel and stays put; WANTS_TAB set to true keeps Tab at "wants" though "next" follows
// it in tab order.
TEST_F(ControlFocusTest, TabWithOneFocusableChildAndWantsTabKeepTheFocus) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> only = Focusable(panel, u"only", 0);
  MakeWithParams(panel, u"label", -1, {});
  RCPtr<LControl> other = Group(top, u"other", 1, 110);
  RCPtr<LControl> wants = MakeWithParams(other, u"wants", 0, {{u"WANTS_TAB", u"true"}});
  Focusable(other, u"next", 1, 30);
  root->SetRootControl(top);
  ASSERT_EQ(FocusName(), "only");
  Press(only, TabKey(false));
  EXPECT_EQ(FocusName(), "only");
  wants->SetFocus(true);
  ASSERT_EQ(FocusName(), "wants");
  Press(wants, TabKey(false));
  EXPECT_EQ(FocusName(), "wants");
}

TEST_F(ControlFocusTest, AClickOnAnUnfocusableChildFocusesTheNearestAncestorThatMay) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> skipped = LControl::Create<LControl>(panel, Descriptor(u"skipped", Tab(0, -1)));
  AddSolidLook(*skipped, SolidLook(0xFF808080), 1.0f);
  Focusable(top, u"elsewhere", 1, 200);
  root->SetRootControl(top);
  // The panel takes the initial focus itself: its only child has tab stop -1.
  ASSERT_EQ(FocusName(), "panel");
  // The focus is moved away to "elsewhere" first, so the click has to bring it back.
  root->GetFocusControl()->KillFocus();
  top->FindChildControl(String(u"elsewhere"))->SetFocus(true);
  ASSERT_EQ(FocusName(), "elsewhere");
  services.mouseButtons = 1;
  // The click lands on the unfocusable child; the focus goes to its nearest focusable ancestor,
  // the panel, while the child itself still captures the mouse.
  EXPECT_EQ(static_cast<UITarget &>(*skipped).MouseDown(LMouseButtonParam::Create(1, PointT<LONG>(2, 2), 0, false, 1)),
            S_OK);
  EXPECT_EQ(FocusName(), "panel");
  EXPECT_TRUE(skipped->IsCaptured());
}

TEST_F(ControlFocusTest, DisablingOrRefusalDecidesWhereTheFocusGoes) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> first = Focusable(panel, u"first", 0);
  RCPtr<LControl> second = Focusable(panel, u"second", 1, 30);
  root->SetRootControl(top);
  second->SetFocus(true);
  ASSERT_EQ(FocusName(), "second");
  // Disabling the holder moves the focus to its focusable sibling.
  second->SetEnabled(false);
  EXPECT_EQ(FocusName(), "first");
  second->SetEnabled(true);

  static_cast<RefusingControl &>(*first).refuse = true;
  // With "first" refusing, the request fails with E_FAIL and neither control's focus flag changes.
  EXPECT_EQ(second->SetFocus(true), E_FAIL);
  EXPECT_EQ(FocusName(), "first");
  EXPECT_TRUE(first->HasFocus());
  EXPECT_FALSE(second->HasFocus());
  static_cast<RefusingControl &>(*first).refuse = false;
  // Any non-negative result counts as success once the refusal is lifted.
  EXPECT_GE(second->SetFocus(true), 0);
  EXPECT_EQ(FocusName(), "second");
}

TEST_F(ControlFocusTest, AnEmptiedOrHiddenHolderHandsTheFocusToItsParent) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> first = Focusable(panel, u"first", 0);
  RCPtr<LControl> second = Focusable(panel, u"second", 1, 30);
  root->SetRootControl(top);
  second->SetFocus(true);
  // A zero absolute width, applied by Layout, empties the holder's rect; that hands the focus on
  // just as hiding it does.
  second->GetPlacementRecord()->xSizeAbs = 0;
  second->Layout();
  ASSERT_EQ(second->GetRect().width, 0);
  EXPECT_EQ(FocusName(), "first");
  first->SetVisible(false);
  // With no focusable child left, the panel holds the focus itself; ContainsFocus is false for it
  // because that flag marks only ancestors of the holder.
  EXPECT_EQ(FocusName(), "panel");
  EXPECT_FALSE(first->HasFocus());
  EXPECT_FALSE(panel->ContainsFocus());
}

// Shown inside a parent that holds the focus itself, a focusable control,
// or a group holding one, takes it; hidden again, it hands it back. A
// parent that only contains the focus keeps it where it is.
TEST_F(ControlFocusTest, AControlShownWhereItsParentHoldsTheFocusTakesIt) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> only = Focusable(panel, u"only", 0);
  RCPtr<LControl> inner = Group(panel, u"inner", 1, 30);
  RCPtr<LControl> nested = Focusable(inner, u"nested", 0);
  // "inner" starts hidden, so "nested" cannot take the initial focus.
  inner->SetVisible(false);
  root->SetRootControl(top);
  only->SetFocus(true);
  only->SetVisible(false);
  ASSERT_EQ(FocusName(), "panel");
  only->SetVisible(true);
  EXPECT_EQ(FocusName(), "only");
  EXPECT_TRUE(panel->ContainsFocus());
  EXPECT_FALSE(panel->HasFocus());
  only->SetVisible(false);
  ASSERT_EQ(FocusName(), "panel");
  // Shown while the panel itself holds the focus, the group passes it down to its own focusable
  // child.
  inner->SetVisible(true);
  EXPECT_EQ(FocusName(), "nested");
  EXPECT_TRUE(inner->ContainsFocus());
  // The panel now only contains the focus, so showing "only" leaves it at "nested".
  only->SetVisible(true);
  EXPECT_EQ(FocusName(), "nested");
  // Hiding the group that contains the focus sends it to the visible sibling "only", not to the
  // panel.
  inner->SetVisible(false);
  EXPECT_EQ(FocusName(), "only");
}

// A fixed seed (4242) makes every run take the same 300 steps, so a failing step can be reproduced
// by its number.
TEST_F(ControlFocusTest, OneFocusHolderWithItsAncestorsMarkedAlongARandomSequence) {
  std::vector<RCPtr<LControl>> all{top};
  for (int g = 0; g < 3; ++g) {
    RCPtr<LControl> group = Group(top, g == 0 ? u"g0" : g == 1 ? u"g1" : u"g2", g, 110.0 * g);
    all.push_back(group);
    for (int k = 0; k < 3; ++k)
      all.push_back(Focusable(group, k == 0 ? u"c0" : k == 1 ? u"c1" : u"c2", k, 30.0 * k));
  }
  root->SetRootControl(top);
  std::mt19937 random(4242);
  for (int step = 0; step < 300; ++step) {
    RCPtr<LControl> target = all[random() % all.size()];
    // Actions: 0 sets or kills the focus on a random control; 1 presses Tab, with Shift half the
    // time and Ctrl a third of the time; 2 toggles enabled; 3 re-enables, which keeps the tree
    // from drifting to all controls disabled.
    switch (random() % 4) {
      case 0: target->SetFocus(random() % 2 == 0); break;
      case 1:
        if (root->GetFocusControl()) Press(root->GetFocusControl(), TabKey(random() % 2 == 0, random() % 3 == 0));
        break;
      case 2: target->SetEnabled(!target->IsEnabled(false)); break;
      default: target->SetEnabled(true); break;
    }
    // The trace is set after the action, so an assertion below names the step that broke the rule.
    SCOPED_TRACE(step);
    // At most one control may report holding the focus; zero holders is allowed.
    const LControl *holder = nullptr;
    for (const RCPtr<LControl> &c : all)
      if (c->HasFocus()) {
        ASSERT_EQ(holder, nullptr) << "two focus holders";
        holder = c.Get();
      }
    for (const RCPtr<LControl> &c : all) {
      bool ancestorOfHolder = false;
      // The walk starts at the holder's parent, so the holder itself must not report
      // ContainsFocus; with no holder, no control may report it.
      for (const LControl *h = holder ? holder->GetParent().Get() : nullptr; h; h = h->GetParent().Get())
        ancestorOfHolder |= h == c.Get();
      ASSERT_EQ(c->ContainsFocus(), ancestorOfHolder) << c->GetName().ToNarrow().GetChars();
    }
  }
}

// saver and the window both bind Ctrl+S; F5 belongs to the window, F6 to the application.
TEST_F(ControlFocusTest, KeysPassLocalThenWindowThenApplicationHotKeys) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> saver = Focusable(panel, u"saver", 0);
  RCPtr<LControl> neighbour = Focusable(panel, u"neighbour", 1, 30);
  const KeyCode ctrlS = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S"));
  const KeyCode f5 = KeyCode::ParseShortcut(StringW(u"VKEY_F5"));
  const KeyCode f6 = KeyCode::ParseShortcut(StringW(u"VKEY_F6"));
  saver->GetLocalHotKeys()->AddHotKey(ctrlS, StringW(u"NID_LOCAL_SAVE"));
  // Listening for sibling keys lets saver take keys that neighbour leaves unhandled; that is how
  // neighbour's Ctrl+S also ends at saver's local key.
  saver->ListenForSiblingKeys();
  root->GetHotKeyManager()->AddHotKey(ctrlS, StringW(u"NID_WINDOW_SAVE"));
  root->GetHotKeyManager()->AddHotKey(f5, StringW(u"NID_WINDOW_F5"));
  app->GetHotKeyManager()->AddHotKey(f6, StringW(u"NID_APP_F6"));
  root->SetRootControl(top);
  RCPtr<HeardIds> window(new HeardIds);
  window->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_WINDOW_SAVE");
  window->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_WINDOW_F5");
  window->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                               u"NID_APP_F6");

  EXPECT_EQ(static_cast<UITarget &>(*saver).KeyDown(LKeyParam::Create(ctrlS, 1)), S_OK);
  EXPECT_EQ(static_cast<UITarget &>(*neighbour).KeyDown(LKeyParam::Create(ctrlS, 1)), S_OK);
  static_cast<UITarget &>(*neighbour).KeyDown(LKeyParam::Create(f5, 1));
  static_cast<UITarget &>(*neighbour).KeyDown(LKeyParam::Create(f6, 1));
  // Disabled, neighbour drops the next F5, so the window hears F5 only once.
  neighbour->SetEnabled(false);
  static_cast<UITarget &>(*neighbour).KeyDown(LKeyParam::Create(f5, 1));
  app->ProcessNotificationQueues(false);
  // The local key stopped Ctrl+S twice before the window's; the disabled
  // control's F5 was dropped. (The two queues are drained in their own order.)
  // The local key's name is handed to the control itself.
  EXPECT_EQ(static_cast<RefusingControl &>(*saver).received,
            (std::vector<std::string>{"NID_LOCAL_SAVE", "NID_LOCAL_SAVE"}));
  // Sorting removes the dependence on which of the window's and application's queues drains first.
  std::sort(window->ids.begin(), window->ids.end());
  EXPECT_EQ(window->ids, (std::vector<std::string>{"NID_APP_F6", "NID_WINDOW_F5"}));
  window->UnregisterFromAll();
}

TEST_F(ControlFocusTest, ASiblingKeyGoesToTheNearestSiblingBackwardInTabOrder) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  const KeyCode ctrlS = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_S"));
  // Tab stops 0, 1 and 2 give the backward order used below; all three bind Ctrl+S locally.
  RCPtr<LControl> siblings[] = {Focusable(panel, u"a", 0, 0), Focusable(panel, u"b", 1, 30),
                                Focusable(panel, u"c", 2, 60)};
  RCPtr<LControl> plain = Focusable(panel, u"plain", 3, 90);  // no local hot keys
  siblings[0]->GetLocalHotKeys()->AddHotKey(ctrlS, StringW(u"NID_A_SAVE"));
  siblings[1]->GetLocalHotKeys()->AddHotKey(ctrlS, StringW(u"NID_B_SAVE"));
  siblings[2]->GetLocalHotKeys()->AddHotKey(ctrlS, StringW(u"NID_C_SAVE"));
  for (const auto &s : siblings) s->ListenForSiblingKeys();
  const auto lastHeard = [&](const RCPtr<LControl> &c) {
    const auto &received = static_cast<RefusingControl &>(*c).received;
    return received.empty() ? std::string("none") : received.back();
  };
  const struct {
    LONG from;  // index into siblings; 3: plain
    const char *heard;
    LONG by;
  } cases[] = {{1, "NID_A_SAVE", 0}, {0, "NID_C_SAVE", 2}, {2, "NID_B_SAVE", 1}, {3, "NID_C_SAVE", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from);
    for (const auto &s : siblings) static_cast<RefusingControl &>(*s).received.clear();
    const RCPtr<LControl> &source = c.from == 3 ? plain : siblings[c.from];
    RCPtr<LKeyParam> key = LKeyParam::Create(ctrlS, 1);
    // Recording the source in the key's chain makes the panel route the key as one that child
    // left.
    key->seenBy.Add(source);
    EXPECT_EQ(panel->RouteKey(key), S_OK);
    EXPECT_EQ(lastHeard(siblings[c.by]), c.heard);
    for (LONG k = 0; k < 3; ++k) {
      if (k == c.by) continue;
      EXPECT_EQ(lastHeard(siblings[k]), "none") << k;
    }
  }
}

// Takes every sibling key it is offered, as a control listening at its
// parent does, and keeps the names of their sources.
class SiblingKeyTaker : public LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    // Notifications whose parameter is not a sibling key are declined with 0.
    auto *key = dynamic_cast<LSiblingKeyParam *>(notification->GetParameter().Get());
    if (!key) return 0;
    sources.push_back(key->source ? key->source->GetName().ToNarrow().GetChars() : "none");
    // result 0 marks the key taken; returning 1 reports it handled.
    key->result = 0;
    return 1;
  }
  std::vector<std::string> sources;
};

TEST_F(ControlFocusTest, AListenerAtTheParentTakesTheKeysItsChildrenLeave) {
  RCPtr<LControl> panel = Group(top, u"panel", 0, 0);
  RCPtr<LControl> a = Focusable(panel, u"a", 0);
  const KeyCode f5 = KeyCode::ParseShortcut(StringW(u"VKEY_F5"));
  root->GetHotKeyManager()->AddHotKey(f5, StringW(u"NID_WINDOW_F5"));
  root->SetRootControl(top);
  RCPtr<HeardIds> window(new HeardIds);
  window->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_WINDOW_F5");
  RCPtr<SiblingKeyTaker> taker(new SiblingKeyTaker);
  taker->RegisterNotification(RCPtr<LNotificationDistributor>(panel), u"NID_SIBLING_KEY");

  // "a" binds nothing, so F5 is offered at the panel; the taker there takes it, and the window's
  // hot key never fires.
  EXPECT_EQ(static_cast<UITarget &>(*a).KeyDown(LKeyParam::Create(f5, 1)), S_OK);
  app->ProcessNotificationQueues(false);
  EXPECT_EQ(taker->sources, std::vector<std::string>{"a"});
  EXPECT_TRUE(window->ids.empty());

  taker->UnregisterFromAll();
  // With no taker at the panel, the same key falls through to the window's F5.
  static_cast<UITarget &>(*a).KeyDown(LKeyParam::Create(f5, 1));
  app->ProcessNotificationQueues(false);
  EXPECT_EQ(window->ids, std::vector<std::string>{"NID_WINDOW_F5"});
  window->UnregisterFromAll();
}

// An edit target, as a text box.
class EditControl : public LControl {
 public:
  using LControl::LControl;
  // Answering true makes GetEditTarget return this control for itself and each of its descendants.
  bool IsEditTarget() override { return true; }
};

TEST_F(ControlFocusTest, EditCommandsGoToTheNearestEditTargetUpTheTree) {
  RCPtr<LControl> box = LControl::Create<EditControl>(top, Descriptor(u"box", At(0, 0, 100, 20)));
  RCPtr<LControl> inner = Make(box, u"inner");
  // The search walks up from "inner" to the nearest edit target; from the top control, which has
  // none above it, it finds nothing.
  EXPECT_EQ(inner->GetEditTarget().Get(), box.Get());
  EXPECT_EQ(box->GetEditTarget().Get(), box.Get());
  EXPECT_FALSE(top->GetEditTarget());
}

TEST_F(ControlFocusTest, PerformEditMustBeOverridden) {
  // The base PerformEdit throws std::logic_error with this exact text rather than doing nothing.
  EXPECT_EQ(ExceptionText<std::logic_error>([&] { top->PerformEdit(0); }),
            "Logic Error : LControl::PerformEdit must be overridden : VN::LControl::PerformEdit : "
            "ControlBase\\Control : Line 577");
}

}  // namespace
