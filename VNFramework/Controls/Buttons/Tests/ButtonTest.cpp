// The button: toggle and radio values, auto-repeat on the application
// clock, the simulated click of Enter and "NID_SIMULATE_CLICK", and the look
// chosen from its state. Time is the test application's clock; idle calls
// are driven by the test.
#include "Controls/Buttons/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlFixture.h"
#include "HeardIds.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Each test starts with an active services object and a solid-looked top control as the root
// control. The destructor unregisters the listener and clears the root.
class ButtonTest : public ControlFixture {
 protected:
  ButtonTest() {
    services.active = true;
    top = MakeTop();
    AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
    root->SetRootControl(top);
  }
  ~ButtonTest() override {
    heard->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // A button with `looks` looks of distinct colours and the create
  // parameters given as "name=value" pairs.
  RCPtr<LControl> MakeButton(const RCPtr<LControl> &parent, const char16_t *name,
                             std::initializer_list<std::pair<const char16_t *, const char16_t *>> params = {},
                             LONG looks = 14, double x = 10) {
    RCPtr<LControlDescriptor> descriptor = Descriptor(name, At(x, 10, 40, 20));
    RCPtr<LStringTable> table = LStringTable::Create();
    for (const auto &[key, value] : params) table->SetString(String(key), String(value));
    descriptor->SetCreateParams(table);
    RCPtr<LControl> button = LControl::Create<LButton>(parent, descriptor);
    // Each look gets its own colour, and only look 0 starts visible, so GetFirstVisibleLookIndex
    // tells which look the button shows.
    for (LONG k = 0; k < looks; ++k) AddSolidLook(*button, SolidLook(0xFF000000 + static_cast<DWORD>(k)), k == 0 ? 1.0f : 0.0f);
    return button;
  }
  // Views the same control as a button or as an input target for calls the LControl handle does
  // not offer.
  static LButton &B(const RCPtr<LControl> &c) { return static_cast<LButton &>(*c); }
  static UITarget &Input(const RCPtr<LControl> &c) { return static_cast<UITarget &>(*c); }

  void Listen(const RCPtr<LControl> &c, std::initializer_list<const char16_t *> ids) {
    for (const char16_t *id : ids) heard->RegisterNotification(RCPtr<LNotificationDistributor>(c), id);
  }
  // Counts every notification id the shared listener heard from all controls it listens to.
  long Count(const char *id) const { return std::count(heard->ids.begin(), heard->ids.end(), id); }

  void Press(const RCPtr<LControl> &c, LONG x = 5, LONG y = 5) {
    // The services report the left button held, so the press takes the pressed and captured path.
    services.mouseButtons = 1;
    Input(c).MouseDown(LMouseButtonParam::Create(1, PointT<LONG>(x, y), 0, false, 1));
  }
  void Release(const RCPtr<LControl> &c, LONG x = 5, LONG y = 5) {
    services.mouseButtons = 0;
    Input(c).MouseUp(LMouseButtonParam::Create(1, PointT<LONG>(x, y), 0, false, 0));
  }
  void Click(const RCPtr<LControl> &c) {
    Input(c).MouseEnter();
    Press(c);
    Release(c);
  }
  // Sets the clock before processing notifications, so idle handlers read this time from Now().
  void IdleAt(double seconds) {
    app->elapsedSeconds = seconds;
    root->ProcessNotifications(true);
  }
  void Enter(const RCPtr<LControl> &c) {
    KeyCode key;
    key.code = 0x200D0000;
    Input(c).KeyDown(LKeyParam::Create(key, 1));
  }

  RCPtr<LControl> top;
  RCPtr<HeardIds> heard{new HeardIds};
};

TEST_F(ButtonTest, AToggleAlternatesAndARadioStaysOn) {
  // The uppercase "TRUE" still enables toggling because the flag is compared in lower case.
  RCPtr<LControl> toggle = MakeButton(top, u"toggle", {{u"AUTO_VALUE_SET", u"TRUE"}});
  Listen(toggle, {u"NID_VALUE_CHANGE"});
  std::vector<double> values;
  for (int k = 0; k < 3; ++k) {
    Click(toggle);
    values.push_back(toggle->GetValue());
  }
  EXPECT_EQ(values, (std::vector<double>{1, 0, 1}));
  // Each of the three clicks changes the value, so three value-change notifications arrive.
  EXPECT_EQ(Count("NID_VALUE_CHANGE"), 3);

  // Placed at x 60 so it does not overlap the 40-wide toggle at x 10.
  RCPtr<LControl> radio = MakeButton(top, u"radio", {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"true"}}, 14, 60);
  Click(radio);
  Click(radio);
  // Clicking an on radio button sets it to 1 again rather than flipping it.
  EXPECT_EQ(radio->GetValue(), 1.0);

  // Without the option a click never changes the value.
  RCPtr<LControl> push = MakeButton(top, u"push", {}, 14, 110);
  Click(push);
  EXPECT_EQ(push->GetValue(), 0.0);
}

TEST_F(ButtonTest, ARadioTurnedOnTurnsOffTheOthersOfItsParentOnly) {
  RCPtr<LControl> groupA = Make(top, u"groupA", At(0, 0, 300, 40));
  RCPtr<LControl> groupB = Make(top, u"groupB", At(0, 50, 300, 40));
  const std::initializer_list<std::pair<const char16_t *, const char16_t *>> radio = {{u"IS_RADIO", u"true"}};
  RCPtr<LControl> a[3] = {MakeButton(groupA, u"a0", radio, 14, 0), MakeButton(groupA, u"a1", radio, 14, 50),
                          MakeButton(groupA, u"a2", radio, 14, 100)};
  RCPtr<LControl> other = MakeButton(groupB, u"b0", radio);
  other->SetValue(1.0);
  // Turning a[2] on turns a[0] off, but the radio button in groupB keeps its value because it has
  // a different parent.
  a[0]->SetValue(1.0);
  a[2]->SetValue(1.0);
  EXPECT_EQ(a[0]->GetValue(), 0.0);
  EXPECT_EQ(a[1]->GetValue(), 0.0);
  EXPECT_EQ(a[2]->GetValue(), 1.0);
  EXPECT_EQ(other->GetValue(), 1.0);
  // Look 7 is on, not hovered, not focused.
  EXPECT_EQ(a[2]->GetFirstVisibleLookIndex(), 7);
}

TEST_F(ButtonTest, AutoRepeatRunsOnTheClockOnlyWhileThePointerIsOver) {
  RCPtr<LControl> arrow = MakeButton(top, u"arrow");
  B(arrow).SetAutoRepeat(true);
  Listen(arrow, {u"NID_BUTTON_AUTOREPEAT"});
  std::vector<double> repeats;
  // Records each idle time at which any notification was heard. With calls 0.01 s apart, a repeat
  // can land one step after it is due.
  auto runUntil = [&](int fromCentis, int toCentis) {
    for (int k = fromCentis; k <= toCentis; ++k) {
      const size_t before = heard->ids.size();
      IdleAt(k / 100.0);
      if (heard->ids.size() != before) repeats.push_back(k / 100.0);
    }
  };
  Input(arrow).MouseEnter();
  Press(arrow);
  // The press alone sends the first repeat.
  EXPECT_EQ(Count("NID_BUTTON_AUTOREPEAT"), 1);
  EXPECT_TRUE(B(arrow).IsRepeating());
  // Repeats fall at about 0.30, 0.40 and 0.50. The pointer leaves at 0.55 with about 0.05 s of the
  // countdown left.
  runUntil(1, 55);
  // The pointer is outside for a second: the schedule stands still.
  Input(arrow).MouseLeave();
  runUntil(56, 155);
  Input(arrow).MouseEnter();
  // Re-entering resets the last time at 1.55, so the remaining 0.05 s runs out at 1.60 and the
  // next repeat falls at 1.70.
  runUntil(156, 175);
  // The first repeat 0.3 s after the press, then one every 0.1 s of time
  // over the button, each at the first idle call once it is due.
  ASSERT_EQ(repeats.size(), 5u);
  const double over[5] = {repeats[0], repeats[1] - repeats[0], repeats[2] - repeats[1],
                          repeats[3] - repeats[2] - 1.0, repeats[4] - repeats[3]};
  const double due[5] = {0.3, 0.1, 0.1, 0.1, 0.1};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_GE(over[k], due[k] - 1e-9) << k;
    EXPECT_LE(over[k], due[k] + 0.0101) << k;
  }
  Release(arrow);
  EXPECT_FALSE(B(arrow).IsRepeating());
  // Releasing ends the capture, which stops repeating and drops the idle registration.
  EXPECT_EQ(arrow->GetIdleRequestCount(), 0);
}

TEST_F(ButtonTest, EnterShowsThePressedLookThenClicksOnceAndTwiceQuicklyClicksTwice) {
  RCPtr<LControl> button = MakeButton(top, u"button");
  Listen(button, {u"NID_LEFT_CLICK"});
  button->SetFocus(true);
  // Look 3 is off, normal and focused.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 3);
  app->elapsedSeconds = 1.0;
  Enter(button);
  // The pressed look is 2, not 5, because SimulateClick shows it without the focus offset.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 2);
  IdleAt(1.149);
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 2);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 0);
  IdleAt(1.151);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 1);
  // After the click, UpdateLook restores the focused look.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 3);
  IdleAt(2.0);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 1);
  EXPECT_EQ(button->GetIdleRequestCount(), 0);

  // On: look 9 while pressed.
  button->SetValue(1.0);
  Enter(button);
  // The clock is still 2.0, so this click started at 2.0.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 9);
  app->elapsedSeconds = 2.05;
  Enter(button);
  // The second Enter at 2.05 completes the first click at once and restarts the timer at 2.05.
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 2);
  IdleAt(2.1);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 2);
  IdleAt(2.2);
  // At 2.2, 0.15 s has passed since 2.05, so the restarted click completes.
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 3);
  EXPECT_EQ(button->GetIdleRequestCount(), 0);
}

TEST_F(ButtonTest, ADisabledButtonShowsItsDisabledLooksAndIgnoresSimulatedClicks) {
  RCPtr<LControl> button = MakeButton(top, u"button");
  Listen(button, {u"NID_LEFT_CLICK"});
  const RCPtr<LNotification> simulate = LNotification::Create(u"NID_SIMULATE_CLICK");
  button->SetEnabled(false);
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 6);
  button->SetValue(1.0);
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 13);
  // The notification handler answers 1 even when it ignores the click.
  EXPECT_EQ(button->ReceiveNotification(RCPtr<LNotificationDistributor>(), simulate), 1);
  EXPECT_FALSE(B(button).IsClickPending());
  IdleAt(1.0);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 0);

  button->SetEnabled(true);
  // Look 7 is on and unfocused; the button never took focus.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 7);
  button->ReceiveNotification(RCPtr<LNotificationDistributor>(), simulate);
  EXPECT_TRUE(B(button).IsClickPending());
  // The click started at the clock's 1.0, so by 2.0 the 0.15 s have passed.
  IdleAt(2.0);
  EXPECT_EQ(Count("NID_LEFT_CLICK"), 1);
}

TEST_F(ButtonTest, AClickThroughButtonIsNeverHitAndKeepsItsOwnersLook) {
  RCPtr<LControl> button = MakeButton(top, u"button");
  B(button).SetClickThrough(true);
  button->ShowLook(5);
  PointT<LONG> local;
  LONG layer = std::numeric_limits<LONG>::min();
  // The point (15, 15) lies inside the button's rectangle (x 10 to 50, y 10 to 30), yet the search
  // returns the top control.
  EXPECT_EQ(top->ControlAtPoint(PointT<LONG>(15, 15), true, local, layer).Get(), top.Get());
  Input(button).MouseEnter();
  button->SetValue(1.0);
  button->SetEnabled(false);
  // Entering, the value change and disabling all leave the owner's look 5, because UpdateLook
  // returns early.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 5);
}

TEST_F(ButtonTest, DraggedOutsideAKeptThumbStaysPressedAndAPlainButtonShowsHovered) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept pressed" : "plain");
    RCPtr<LControl> button = MakeButton(top, keep ? u"thumb" : u"plain");
    B(button).SetKeepPressedWhileDragged(keep);
    Input(button).MouseEnter();
    Press(button);
    EXPECT_EQ(button->GetFirstVisibleLookIndex(), 5);  // pressed, focused by the press
    button->KillFocus();
    EXPECT_EQ(button->GetFirstVisibleLookIndex(), 2);
    // x 80 lies outside the 40-wide button, so the pointer leaves while the button stays captured
    // and held.
    Input(button).MouseMove(LPointWithModifiersParam::Create(PointT<LONG>(80, 5), 0));
    Input(button).MouseLeave();
    EXPECT_EQ(button->GetFirstVisibleLookIndex(), keep ? 2 : 1);
    Release(button, 80, 5);
    // Releasing ends the capture; the pointer is outside, so the look is plain normal.
    EXPECT_EQ(button->GetFirstVisibleLookIndex(), 0);
    // Detaching leaves the next round's button alone at the same place.
    button->Detach();
  }
}

TEST_F(ButtonTest, ALookBeyondTheListKeepsTheCurrentLook) {
  // Only looks 0 to 6 exist.
  RCPtr<LControl> button = MakeButton(top, u"button", {}, 7);
  Input(button).MouseEnter();
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 1);
  button->SetValue(1.0);  // look 8 does not exist
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 1);
}

}  // namespace
