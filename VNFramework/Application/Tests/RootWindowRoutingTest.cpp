// The root window's input routing over a recording OS window: buttons and
// double clicks, hover, tooltips and capture, the wheel and keys, the root
// control's installation and replacement, the window's focus and focus
// cycling, and the client size the root control allows.

#include <utility>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlFixture.h"
#include "KitLooks.h"
#include "RecordingControl.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using Lines = std::vector<std::string>;

class RootWindowRoutingTest : public ControlFixture {
 protected:
  RootWindowRoutingTest() {
    services.active = true;
    top = Recording(RCPtr<LControl>(), u"top", 0, 0, 0, 0);
    root->SetRootControl(top);
    a = Recording(top, u"a", 10, 10, 100, 100);
    b = Recording(top, u"b", 200, 10, 100, 100);
    TakeLog();
    services.calls.clear();
  }
  ~RootWindowRoutingTest() override { root->SetRootControl(RCPtr<LControl>()); }

  static RCPtr<LControl> Recording(const RCPtr<LControl> &parent, const char16_t *name, double x, double y,
                                   double w, double h, const Configure &more = nullptr) {
    return MakeRecording(parent, name, [&](LLayoutDescriptor &l) {
      At(x, y, w, h)(l);
      if (more) more(l);
    });
  }
  static RecordingControl &R(const RCPtr<LControl> &c) { return RecordingControl::Of(c); }
  static Lines TakeLog() { return std::exchange(RecordingControl::Log(), {}); }
  // The mouse moves there (client coordinates).
  void Move(LONG x, LONG y) {
    services.mousePosition = PointT<LONG>(x, y);
    root->OnMouseMove(PointT<LONG>(x, y), 0);
  }
  void Button(LONG action, LONG x, LONG y) { root->OnMouseButton(action, 1, 0, PointT<LONG>(x, y)); }

  RCPtr<LControl> top, a, b;
};

TEST_F(RootWindowRoutingTest, AReleaseAfterADoubleClickReportsItAndAPlainPressClearsIt) {
  R(a).captureOnPress = true;
  Move(20, 20);
  EXPECT_EQ(TakeLog(), (Lines{"a MouseEnter", "a MouseMove 10,10 0"}));

  Button(2, 20, 20);
  Button(1, 20, 20);
  Button(0, 20, 20);
  Button(1, 20, 20);
  EXPECT_EQ(TakeLog(), (Lines{"a MouseDown 1 10,10 double", "a MouseUp 1 10,10 double", "a MouseDown 1 10,10",
                              "a MouseUp 1 10,10"}));
  // A release nobody captured is dropped.
  Button(1, 20, 20);
  EXPECT_TRUE(TakeLog().empty());
  // A press elsewhere than the mouse moves the mouse there first.
  Button(0, 30, 40);
  EXPECT_EQ(TakeLog(), (Lines{"a MouseMove 20,30 0", "a MouseDown 1 20,30"}));
  // The capture control takes the release wherever it is; over another
  // control the hover is nobody's.
  Button(1, 250, 20);
  EXPECT_EQ(TakeLog(), (Lines{"a MouseLeave", "a MouseMove 240,10 0", "a MouseUp 1 240,10"}));
}

TEST_F(RootWindowRoutingTest, NothingArrivesWhileTheWindowIsInactiveOrMissing) {
  R(a).captureOnPress = true;
  services.active = false;
  Move(20, 20);
  Button(0, 20, 20);
  root->OnMouseWheel(PointT<LONG>(20, 20), 0, 0);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_FALSE(root->GetHoverControl());

  RCPtr<LRootWindow> windowless = LRootWindow::Create(RCPtr<LRenderer>(), nullptr);
  windowless->OnMouseButton(0, 1, 0, PointT<LONG>(1, 1));
  windowless->OnMouseMove(PointT<LONG>(1, 1), 0);
  EXPECT_EQ(windowless->CycleFocus(RCPtr<LKeyParam>()), S_OK);
  EXPECT_EQ(windowless->EndModal(3), E_FAIL);
  EXPECT_EQ(windowless->RepaintNow(), E_FAIL);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(RootWindowRoutingTest, CrossingABoundaryHidesAndShowsTooltipsBeforeLeaveAndEnter) {
  R(a).toolTip = String(u"A");
  R(b).toolTip = String(u"B");
  RCPtr<LControl> c = Recording(b, u"c", 10, 10, 20, 20);
  RCPtr<LStringTable> params = LStringTable::Create();
  params->SetString(String(u"USE_PARENT_TOOLTIP"), String(u"true"));
  c->GetDescriptor()->SetCreateParams(params);
  c->ApplyCreateParam();
  RCPtr<LControl> plain = Recording(b, u"plain", 50, 50, 20, 20);

  Move(20, 20);
  Move(215, 25);
  EXPECT_EQ(TakeLog(), (Lines{"a ShowToolTip 1", "a MouseEnter", "a MouseMove 10,10 0", "a ShowToolTip 0",
                              "b ShowToolTip 1", "a MouseLeave", "c MouseEnter", "c MouseMove 5,5 0"}));
  EXPECT_EQ(root->GetToolTipControl().Get(), b.Get());
  // Without the inherit flag the parent's tooltip is not armed.
  Move(255, 65);
  EXPECT_EQ(TakeLog(), (Lines{"b ShowToolTip 0", "c MouseLeave", "plain MouseEnter", "plain MouseMove 5,5 0"}));
  EXPECT_FALSE(root->GetToolTipControl());
}

TEST_F(RootWindowRoutingTest, WhileAControlHoldsTheCaptureNoOtherControlIsHovered) {
  R(a).captureOnPress = true;
  Move(20, 20);
  Button(0, 20, 20);
  TakeLog();
  Move(220, 20);
  EXPECT_FALSE(root->GetHoverControl());
  Move(20, 20);
  EXPECT_EQ(root->GetHoverControl().Get(), a.Get());
  EXPECT_EQ(TakeLog(), (Lines{"a MouseLeave", "a MouseMove 210,10 0", "a MouseEnter", "a MouseMove 10,10 0"}));

  // A new capture control: the old one loses the capture.
  EXPECT_EQ(root->SetDragControl(b), S_OK);
  EXPECT_EQ(TakeLog(), (Lines{"a CaptureLost"}));
  EXPECT_EQ(root->SetDragControl(RCPtr<LControl>()), E_INVALIDARG);
  EXPECT_EQ(root->GetDragControl().Get(), b.Get());
  // The OS taking the capture away tells the capture control.
  root->OnCaptureChanged();
  EXPECT_EQ(TakeLog(), (Lines{"b CaptureLost"}));
}

TEST_F(RootWindowRoutingTest, HoverLeavesControlsThatGoAway) {
  // A control taken out of every tree is dropped without MouseLeave.
  Move(20, 20);
  a->SetParent(RCPtr<LControl>());
  TakeLog();
  Move(150, 150);
  EXPECT_EQ(TakeLog(), (Lines{"top MouseEnter", "top MouseMove 150,150 0"}));

  // Hiding the hovered control hit-tests again at once: it leaves in the
  // same call, and the control beneath is entered.
  Move(220, 20);
  TakeLog();
  b->SetVisible(false);
  EXPECT_EQ(TakeLog(), (Lines{"b MouseLeave", "top MouseEnter"}));
  EXPECT_EQ(root->GetHoverControl().Get(), top.Get());
  // The window losing the focus leaves the hover too.
  root->OnKillFocus();
  EXPECT_EQ(TakeLog(), (Lines{"top MouseLeave", "top SetFocus 1", "top KillFocus"}));
  EXPECT_FALSE(root->GetHoverControl());
}

TEST_F(RootWindowRoutingTest, AnUnhandledWheelGoesToTheFocusControlWithTheSameParameter) {
  struct Case {
    const char *what;
    HRESULT answer;
    LONG direction;
    Lines expected;
  };
  const Case cases[] = {
      {"unhandled", 1, 1, {"a MouseWheel 20,25 1", "b MouseWheel 20,25 1"}},
      {"handled", 0, 0, {"a MouseWheel 20,25 0"}},
      {"horizontal", 1, 3, {"a MouseHWheel 20,25 3", "b MouseHWheel 20,25 3"}},
  };
  b->SetFocus(true);
  services.mousePosition = PointT<LONG>(20, 25);
  TakeLog();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    R(a).wheelAnswer = c.answer;
    root->OnMouseWheel(PointT<LONG>(20, 25), 8, c.direction);
    Lines log = TakeLog();
    std::erase_if(log, [](const std::string &line) { return line == "a MouseEnter"; });
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(RootWindowRoutingTest, KeysGoToTheFocusControlAndHideTheTooltip) {
  R(a).toolTip = String(u"A");
  Move(20, 20);
  b->SetFocus(true);
  TakeLog();
  const KeyCode key = KeyCode::ParseShortcut(StringW(u"Ctrl+VKEY_F2"));
  root->OnKey(LKeyParam::Create(key, 0));
  EXPECT_EQ(TakeLog(), (Lines{"a ShowToolTip 0", "b KeyDown " + std::to_string(key.code)}));
  root->KillFocusControl();
  root->OnKey(LKeyParam::Create(key, 0));
  EXPECT_EQ(TakeLog(), (Lines{"a ShowToolTip 0"}));
  // A button and a wheel hide it too.
  Button(0, 20, 20);
  root->OnMouseWheel(PointT<LONG>(20, 20), 0, 0);
  const Lines log = TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "a ShowToolTip 0"), 2);
}

TEST_F(RootWindowRoutingTest, ReplacingTheRootControlClearsTheStateAndFillsTheWindow) {
  const char strings[] = R"(<Root><Application Name="App"><StringTable ID="App|next">
    <String ID="GHK.NID_STOP"><Locale LCID="0x0009">Ctrl+VKEY_F3</Locale></String>
    <String ID="LHK.NID_PLAY"><Locale LCID="0x0009">Ctrl+VKEY_F2</Locale></String>
  </StringTable></Application></Root>)";
  ASSERT_EQ(factory->ParseStringTables(strings, sizeof strings - 1, 9), S_OK);
  root->GetHotKeyManager()->AddHotKey(KeyCode::ParseShortcut(StringW(u"Alt+VKEY_F6")), StringW(u"NID_OLD"));
  R(a).captureOnPress = true;
  Move(20, 20);
  Button(0, 20, 20);
  b->SetFocus(true);
  TakeLog();
  TakeInvalid();

  RCPtr<LControl> next = Recording(RCPtr<LControl>(), u"next", 5, 5, 40, 40, [](LLayoutDescriptor &l) {
    l.xIsDocked = true;
  });
  services.focused = true;
  EXPECT_EQ(root->SetRootControl(next), S_OK);
  // No leave, no capture loss: only the new root control takes the focus.
  EXPECT_EQ(TakeLog(), (Lines{"next SetFocus 1"}));
  EXPECT_FALSE(root->GetHoverControl());
  EXPECT_FALSE(root->GetDragControl());
  EXPECT_EQ(root->GetFocusControl().Get(), next.Get());
  EXPECT_FALSE(root->GetPreviousFocusControl());
  EXPECT_FALSE(top->GetRootWindow());
  EXPECT_EQ(next->GetRootWindow().Get(), root.Get());
  EXPECT_FALSE(root->GetHotKeyManager()->HasName(StringW(u"NID_OLD")));
  EXPECT_TRUE(root->GetHotKeyManager()->HasName(StringW(u"NID_STOP")));
  EXPECT_FALSE(root->GetHotKeyManager()->HasName(StringW(u"NID_PLAY")));
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"0 0 640 480"}));
  EXPECT_EQ(next->GetRect(), RectT<double>(0, 0, 640, 480));
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition position;
    AxisSize size;
    next->GetPlacementRecord()->GetPlacement(axis, position, size);
    EXPECT_EQ(position.anchor, 0);
    EXPECT_EQ(position.kind, 1);
    EXPECT_EQ(position.abs, 0);
    EXPECT_EQ(size.kind, 1);
    EXPECT_EQ(size.rel, 1.0f);
    EXPECT_EQ(size.abs, 0);
    EXPECT_EQ(position.docked, axis == 0);  // kept
  }
  // Without the OS window's focus the window is asked to take it.
  services.focused = false;
  services.calls.clear();
  root->SetRootControl(top);
  EXPECT_EQ(services.CallsOf("SetFocus"), (Lines{"SetFocus"}));
}

TEST_F(RootWindowRoutingTest, TheWindowsFocusComesAndGoes) {
  a->SetFocus(true);
  TakeLog();
  root->OnKillFocus();
  // The root control takes the focus and gives it up: nothing keeps it.
  EXPECT_EQ(TakeLog(), (Lines{"top SetFocus 1", "top KillFocus"}));
  EXPECT_FALSE(root->GetFocusControl());
  EXPECT_EQ(root->GetPreviousFocusControl().Get(), top.Get());

  // The previous focus control gets it back while it is still in this window.
  a->SetFocus(true);
  root->KillFocusControl();
  TakeLog();
  root->OnActivate();
  EXPECT_EQ(TakeLog(), (Lines{"a SetFocus 1"}));
  root->KillFocusControl();
  a->SetParent(RCPtr<LControl>());
  root->OnActivate();
  EXPECT_EQ(TakeLog(), (Lines{"top SetFocus 1"}));
}

TEST_F(RootWindowRoutingTest, FocusCyclingMovesBetweenWindowsOrWrapsInsideTheOnlyOne) {
  const RCPtr<LKeyParam> tab = LKeyParam::Create(KeyCode::ParseShortcut(StringW(u"VKEY_TAB")), 0);
  const RCPtr<LKeyParam> backTab = LKeyParam::Create(KeyCode::ParseShortcut(StringW(u"Shift+VKEY_TAB")), 0);
  // One window: the root control refocuses its first or last control.
  EXPECT_EQ(root->CycleFocus(backTab), S_OK);
  EXPECT_EQ(root->CycleFocus(tab), S_OK);
  EXPECT_EQ(TakeLog(), (Lines{"top KillFocus", "top SetFocus 0", "top KillFocus", "top SetFocus 1"}));

  // Two windows: Shift+Tab in the first wraps to the last, whose OS window
  // is asked to take the focus; Tab in the last wraps to the first.
  RecordingWindowServices otherServices;
  RCPtr<LRootWindow> other = LRootWindow::Create(RCPtr<LRenderer>(), &otherServices);
  app->AddRootWindow(other);
  root->CycleFocus(backTab);
  EXPECT_EQ(otherServices.CallsOf("SetFocus"), (Lines{"SetFocus"}));
  EXPECT_TRUE(services.CallsOf("SetFocus").empty());
  otherServices.active = true;
  other->CycleFocus(tab);
  EXPECT_EQ(services.CallsOf("SetFocus"), Lines{});  // the target is active already
  services.active = false;
  other->CycleFocus(tab);
  EXPECT_EQ(services.CallsOf("SetFocus"), (Lines{"SetFocus"}));
  EXPECT_TRUE(TakeLog().empty());
  app->RemoveRootWindow(other);
}

TEST_F(RootWindowRoutingTest, TheClientSizeIsLimitedByTheRootControl) {
  struct Case {
    const char *what;
    PointT<LONG> request;
    PointT<LONG> allowed;
    HRESULT expected;
  };
  const Case cases[] = {
      {"width fixed", {500, 500}, {432, 500}, 1},
      {"allowed", {432, 300}, {432, 300}, S_OK},
      {"below 1", {0, -5}, {432, 1}, 1},
  };
  AxisLimit fixed;
  fixed.abs = 432;
  top->SetAxisSizeLimits(0, fixed, fixed);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PointT<LONG> size = c.request;
    EXPECT_EQ(root->ConstrainClientSize(size), c.expected);
    EXPECT_EQ(size, c.allowed);
  }
  root->SetRootControl(RCPtr<LControl>());
  PointT<LONG> size(10, 10);
  EXPECT_EQ(root->ConstrainClientSize(size), E_FAIL);
}

TEST_F(RootWindowRoutingTest, ClosingEndsTheModalLoopAfterTheQueuePassAndRepaintingInvalidatesAll) {
  root->Close();
  EXPECT_TRUE(services.CallsOf("EndModal").empty());
  root->ProcessNotifications(false);
  EXPECT_EQ(services.CallsOf("EndModal"), (Lines{"EndModal 0"}));
  TakeInvalid();
  EXPECT_EQ(root->RepaintNow(), S_OK);
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"0 0 640 480"}));
}

TEST_F(RootWindowRoutingTest, AWindowHeldOnlyByItsOwnTreeIsFreed) {
  RecordingWindowServices soloServices;
  RCPtr<LRootWindow> window = LRootWindow::Create(RCPtr<LRenderer>(), &soloServices);
  RCPtr<LControl> control = Recording(RCPtr<LControl>(), u"solo", 0, 0, 0, 0);
  window->SetRootControl(control);
  EXPECT_EQ(control->GetRootWindow().Get(), window.Get());
  window.Reset();
  EXPECT_FALSE(control->GetRootWindow());
}

}  // namespace
