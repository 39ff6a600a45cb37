// Mouse input of the base control: clicks and the drag threshold, capture
// over several buttons, argument errors, the drag modes (move over drop
// targets, resize, edge scrolling, content scrolling with momentum) and the
// wheel's route past a drop-down list. Time is the test application's tick
// count.

#include "ControlFixture.h"
#include "KitLooks.h"

namespace {

using namespace VN;
using namespace VN::Testing;

using Log = std::vector<std::string>;

// Keeps the ids of notifications, and the points of mouse moves, in a log
// it shares with the controls.
class LogClient : public LNotificationClient {
 public:
  // The client keeps a reference to the log, so the log must outlive it; the fixture declares its
  // log before its client, so the log is built first and destroyed last.
  explicit LogClient(Log &log) : m_log(log) {}
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    std::string entry = GetNotificationIDText(notification->GetID()).ToNarrow().GetChars();
    // Only mouse moves get their point added, so a test can tell which coordinates each move
    // reported, including the move the control makes back to the press point when a drag starts.
    if (auto *move = dynamic_cast<LPointWithModifiersParam *>(notification->GetParameter().Get()))
      if (entry == "NID_MOUSE_MOVE") entry += " " + std::to_string(move->point.x) + "," + std::to_string(move->point.y);
    m_log.push_back(entry);
    return S_OK;
  }

 private:
  Log &m_log;
};

// Arms a drag mode at each left press, as the framework's controls do, and
// logs its drag, drop and click hooks.
class InputControl : public LControl {
 public:
  using LControl::LControl;
  // Left null, the hooks log nothing; MakeInput points it at the fixture's log.
  Log *log = nullptr;
  // Zero arms nothing. Any other value is passed unchanged to SetDragMode, together with armFlags.
  LONG armMode = 0;
  DWORD armFlags = 0;
  bool acceptsDrops = false;
  // The result OnMouseWheel returns. With the default 1, the wheel test sees the wheel offered to
  // the next control; with S_OK it goes no further.
  HRESULT wheelAnswer = 1;

  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override {
    constexpr DWORD left = ControlCondition::LeftPressed | ControlCondition::LeftDrag;
    // The mode is armed only on the change into a left-button state: previous conditions held
    // neither left bit and new ones hold one. A later change from LeftPressed to LeftDrag keeps
    // both inside the mask, so it does not arm the mode again.
    if (armMode && (param->newConditions & left) && !(param->previousConditions & left)) SetDragMode(armMode, armFlags);
    return S_OK;
  }
  // The base call runs first, as the argument, so the entry is logged after the drag has begun and
  // the base result is returned unchanged.
  HRESULT BeginDrag(const PointT<LONG> &point) override { return Logged("BeginDrag", LControl::BeginDrag(point)); }
  HRESULT EndDrag() override {
    // Logged before the base call, because drop and leave hooks run inside it; the move-drag test
    // expects "EndDrag" ahead of "drop".
    Logged("EndDrag", S_OK);
    return LControl::EndDrag();
  }
  bool AcceptsDrop(const RCPtr<LControl> &) override { return acceptsDrops; }
  HRESULT OnDragEnter(const RCPtr<LControl> &) override { return Logged("enter", S_OK); }
  HRESULT OnDragLeave(const RCPtr<LControl> &) override { return Logged("leave", S_OK); }
  HRESULT OnDrop(const RCPtr<LControl> &) override { return Logged("drop", S_OK); }
  // The label records whether the capture was still held when the click came; the capture test
  // expects it to be gone.
  HRESULT LeftClicked() override { return Logged(IsCaptured() ? "left click captured" : "left click", S_OK); }
  HRESULT RightClicked() override { return Logged(IsCaptured() ? "right click captured" : "right click", S_OK); }
  HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam> &) override { return Logged("wheel", wheelAnswer); }

 private:
  // Each entry is prefixed with the control's name, so entries from nested controls in one log can
  // be told apart.
  HRESULT Logged(const std::string &what, HRESULT result) {
    if (log) log->push_back(std::string(GetName().ToNarrow().GetChars()) + " " + what);
    return result;
  }
};

class ControlMouseTest : public ControlFixture {
 protected:
  ControlMouseTest() {
    services.active = true;
    top = MakeTop();
    AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
    root->SetRootControl(top);
  }
  ~ControlMouseTest() override {
    client->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // Each input control gets a gray solid look and writes to the fixture's shared log.
  RCPtr<LControl> MakeInput(const RCPtr<LControl> &parent, const char16_t *name, const Configure &configure) {
    RCPtr<LControl> control = LControl::Create<InputControl>(parent, Descriptor(name, configure));
    AddSolidLook(*control, SolidLook(0xFF808080), 1.0f);
    Input(control).log = &log;
    return control;
  }
  // Valid only for controls made by MakeInput, which are InputControl objects.
  static InputControl &Input(const RCPtr<LControl> &c) { return static_cast<InputControl &>(*c); }
  void Listen(const RCPtr<LControl> &control, std::initializer_list<const char16_t *> ids) {
    for (const char16_t *id : ids) client->RegisterNotification(RCPtr<LNotificationDistributor>(control), id);
  }

  // Through the control's input interface, as the root window calls it; the
  // buttons held after the call are `held`.
  HRESULT Press(const RCPtr<LControl> &c, DWORD button, LONG x, LONG y, DWORD held) {
    // The window services report `held` as the buttons down, matching the parameter. For example,
    // left alone is 1, and left with button 4 held too is 5.
    services.mouseButtons = static_cast<int>(held);
    return static_cast<UITarget &>(*c).MouseDown(LMouseButtonParam::Create(button, PointT<LONG>(x, y), 0, false, held));
  }
  HRESULT Release(const RCPtr<LControl> &c, DWORD button, LONG x, LONG y, DWORD held) {
    services.mouseButtons = static_cast<int>(held);
    return static_cast<UITarget &>(*c).MouseUp(LMouseButtonParam::Create(button, PointT<LONG>(x, y), 0, false, held));
  }
  void Move(const RCPtr<LControl> &c, LONG x, LONG y) {
    // Only the control's local point is sent; services.mousePosition is left as it was.
    static_cast<UITarget &>(*c).MouseMove(LPointWithModifiersParam::Create(PointT<LONG>(x, y), 0));
  }
  // A move to a window point, given in the moving control's coordinates.
  void MoveInWindow(const RCPtr<LControl> &c, LONG x, LONG y) {
    // For example, a control at (120, 20) in the root that moves to window point (400, 300) gets
    // the local point (280, 280).
    const PointT<LONG> origin = c->GetOriginInRoot().Round();
    services.mousePosition = PointT<LONG>(x, y);
    Move(c, x - origin.x, y - origin.y);
  }

  Log log;
  RCPtr<LogClient> client{new LogClient(log)};
  RCPtr<LControl> top;
};

TEST_F(ControlMouseTest, APressClicksUnlessAnArmedDragMovedIt) {
  struct Case {
    const char *name;
    LONG moveBy;  // -1: no move
    LONG mode;
    bool clicks;
  };
  // A press with no move, or a one-pixel move and no drag mode, gives one click. With a drag mode
  // armed, the same one-pixel move suppresses the click.
  const Case cases[] = {
      {"still", -1, 0, true},
      {"one pixel, no drag mode", 1, 0, true},
      {"one pixel, drag mode set", 1, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh button, then unregisters, detaches it and clears the log at the
    // end, so no case sees another's state.
    RCPtr<LControl> button = MakeInput(top, u"button", At(10, 10, 50, 20));
    Input(button).armMode = c.mode;
    Input(button).armFlags = 0x3;
    Listen(button, {u"NID_LEFT_CLICK"});
    static_cast<UITarget &>(*button).MouseEnter();
    EXPECT_EQ(Press(button, 1, 5, 5, 1), S_OK);
    // The press captures the mouse: the root reports the button as its drag control until the
    // release.
    EXPECT_EQ(root->GetDragControl().Get(), button.Get());
    if (c.moveBy >= 0) Move(button, 5 + c.moveBy, 5);
    // Released where the last move left it; max maps the no-move case (-1) to the press point (5,
    // 5).
    EXPECT_EQ(Release(button, 1, 5 + std::max<LONG>(c.moveBy, 0), 5, 0), S_OK);
    EXPECT_FALSE(root->GetDragControl());
    EXPECT_EQ(std::count(log.begin(), log.end(), "NID_LEFT_CLICK"), c.clicks ? 1 : 0);
    client->UnregisterFromAll();
    button->Detach();
    log.clear();
  }
}

TEST_F(ControlMouseTest, CrossingTheThresholdFirstMovesToThePressPoint) {
  RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 50, 50));
  Listen(c, {u"NID_MOUSE_MOVE", u"NID_LEFT_DRAG_CONDITION_CHANGE"});
  EXPECT_EQ(c->SetDragThreshold(3), S_OK);
  Press(c, 1, 5, 5, 1);
  // (6, 7) is 1 and 2 pixels from the press at (5, 5), below the threshold of 3. (8, 5) is 3 away
  // and crosses it.
  Move(c, 6, 7);  // 2 pixels: still pressed
  Move(c, 8, 5);
  // The first condition change comes from the press. When the threshold is crossed, a move back to
  // (5, 5) comes before the drag condition change, and the real move to (8, 5) follows it.
  EXPECT_EQ(log, (Log{"NID_LEFT_DRAG_CONDITION_CHANGE", "NID_MOUSE_MOVE 6,7", "NID_MOUSE_MOVE 5,5", "NID_LEFT_DRAG_CONDITION_CHANGE", "NID_MOUSE_MOVE 8,5"}));
  EXPECT_TRUE(c->GetConditions() & ControlCondition::LeftDrag);
  // A negative threshold is rejected.
  EXPECT_EQ(c->SetDragThreshold(-1), E_INVALIDARG);
}

TEST_F(ControlMouseTest, WithThresholdZeroTheDragStartsAtThePressAndAPressStopsScrolling) {
  RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 50, 50));
  Input(c).armMode = 2;
  Input(c).armFlags = 0x1;
  c->SetDragThreshold(0);
  // Axis 1 is already in motion before the press.
  c->StartAxisMotion(1, 100, 1000, 0, RCPtr<LControl>());
  Press(c, 1, 5, 5, 1);
  // The press stopped the motion on axis 1.
  EXPECT_FALSE(c->IsAxisMotionActive(1));
  EXPECT_TRUE(c->GetConditions() & ControlCondition::LeftDrag);
  // With threshold 0, BeginDrag runs at the press itself, without any move.
  EXPECT_EQ(log, Log{"c BeginDrag"});
  Release(c, 1, 5, 5, 0);
  EXPECT_EQ(log, (Log{"c BeginDrag", "c EndDrag"}));
}

TEST_F(ControlMouseTest, TheCaptureEndsWithTheLastButtonBeforeTheClick) {
  RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 50, 50));
  static_cast<UITarget &>(*c).MouseEnter();
  Press(c, 1, 5, 5, 1);
  // Button 4 is pressed while the left button stays down, so both are held (1 | 4 = 5).
  Press(c, 4, 5, 5, 5);
  Release(c, 4, 5, 5, 1);
  // Releasing one of two held buttons keeps the capture and the drag control.
  EXPECT_TRUE(c->IsCaptured());
  EXPECT_EQ(root->GetDragControl().Get(), c.Get());
  Release(c, 1, 5, 5, 0);
  EXPECT_FALSE(c->IsCaptured());
  // Only the left release logged a click, and the capture had ended before it ran. Button 4's
  // release added no entry.
  EXPECT_EQ(log, Log{"c left click"});
}

TEST_F(ControlMouseTest, BadArgumentsAndUnacceptedInput) {
  RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 50, 50));
  UITarget &target = *c;
  EXPECT_EQ(target.MouseDown(RCPtr<LMouseButtonParam>()), E_INVALIDARG);
  EXPECT_EQ(target.MouseUp(RCPtr<LMouseButtonParam>()), E_INVALIDARG);
  // A button value with two bits (3), and the value 8, are rejected.
  EXPECT_EQ(Press(c, 3, 1, 1, 3), E_INVALIDARG);
  EXPECT_EQ(Press(c, 8, 1, 1, 8), E_INVALIDARG);
  EXPECT_EQ(target.MouseWheel(RCPtr<LMouseWheelParam>()), -1);
  EXPECT_EQ(c->OnClick(3), E_INVALIDARG);
  // A capture for a button no longer held.
  services.mouseButtons = 0;
  // With services.mouseButtons at 0, capturing for button 1 is refused with 1 and nothing is
  // captured.
  EXPECT_EQ(target.BeginMouseCapture(1, 1, 1), 1);
  EXPECT_FALSE(c->IsCaptured());
  c->SetEnabled(false);
  // A disabled control, and below an invisible one, refuse the press with 1 and take no capture.
  EXPECT_EQ(Press(c, 1, 1, 1, 1), 1);
  c->SetEnabled(true);
  c->SetVisible(false);
  EXPECT_EQ(Press(c, 1, 1, 1, 1), 1);
  EXPECT_FALSE(root->GetDragControl());
}

TEST_F(ControlMouseTest, AMoveDragFindsTheNearestAcceptingAncestorAndShowsNoDropElsewhere) {
  // Distinct handle values per cursor name let each expectation show which named cursor was set.
  app->cursors = {{"UI_CURSOR_DROP_MOVE", reinterpret_cast<HCURSOR>(0x11)},
                  {"UI_CURSOR_NO_DROP", reinterpret_cast<HCURSOR>(0x12)},
                  {"UI_CURSOR_ARROW", reinterpret_cast<HCURSOR>(0x13)}};
  RCPtr<LControl> acceptor = MakeInput(top, u"acceptor", At(100, 0, 150, 150));
  Input(acceptor).acceptsDrops = true;
  MakeInput(acceptor, u"refuser", At(10, 10, 50, 50));
  RCPtr<LControl> dragged = MakeInput(top, u"dragged", At(0, 0, 20, 20));
  Input(dragged).armMode = 1;
  Input(dragged).armFlags = 0x3;
  Listen(dragged, {u"NID_LEFT_DRAG_CONDITION_CHANGE"});

  Press(dragged, 1, 5, 5, 1);
  // Window point (125, 25) lies inside the refuser's window rect (110, 10, 50, 50). The refuser
  // declines drops, so the target is its parent, the acceptor.
  MoveInWindow(dragged, 125, 25);  // over the refuser, inside the acceptor
  EXPECT_EQ(dragged->GetDropTarget().Get(), acceptor.Get());
  EXPECT_EQ(services.cursor, reinterpret_cast<HCURSOR>(0x11));
  // While dragged, the control stops clipping to its parent.
  EXPECT_FALSE(dragged->ClipsToParent());
  // The press at local (5, 5) moved to window (125, 25): the control shifted by (120, 20).
  EXPECT_EQ(dragged->GetRect(), RectT<double>(120, 20, 20, 20));
  MoveInWindow(dragged, 400, 300);  // over the top control, which takes no drops
  EXPECT_FALSE(dragged->GetDropTarget());
  EXPECT_EQ(services.cursor, reinterpret_cast<HCURSOR>(0x12));
  MoveInWindow(dragged, 145, 45);
  Release(dragged, 1, 5, 5, 0);
  // Two condition changes come before BeginDrag: the press and the crossing. The move to (400,
  // 300) leaves the acceptor and the move to (145, 45) enters it again. The release ends the drag,
  // drops, leaves, then changes the condition once more.
  EXPECT_EQ(log, (Log{"NID_LEFT_DRAG_CONDITION_CHANGE", "NID_LEFT_DRAG_CONDITION_CHANGE", "dragged BeginDrag", "acceptor enter", "acceptor leave",
                      "acceptor enter", "dragged EndDrag", "acceptor drop", "acceptor leave",
                      "NID_LEFT_DRAG_CONDITION_CHANGE"}));
  EXPECT_EQ(services.cursor, reinterpret_cast<HCURSOR>(0x13));
  // The release restores the arrow cursor and clipping, and the control is no longer docked on x.
  EXPECT_TRUE(dragged->ClipsToParent());
  EXPECT_FALSE(dragged->GetPlacementRecord()->xIsDocked);
  // It stays where the drop left it: (145 - 5, 45 - 5) = (140, 40).
  EXPECT_EQ(dragged->GetRect(), RectT<double>(140, 40, 20, 20));
}

TEST_F(ControlMouseTest, ResizingFromTheTopEdgeKeepsAtLeastOnePixel) {
  RCPtr<LControl> parent = Make(top, u"parent", At(0, 0, 200, 100));
  RCPtr<LControl> c = MakeInput(parent, u"c", At(10, 20, 20, 30));
  Input(c).armMode = 4;
  Input(c).armFlags = 0x10;
  // The press is at local y 0, on the top edge.
  Press(c, 1, 5, 0, 1);
  Move(c, 5, 10);
  // Moving the top edge down by 10 keeps the bottom at 50: y becomes 30 and the height becomes 20.
  EXPECT_EQ(c->GetRect(), RectT<double>(10, 30, 20, 20));
  Move(c, 5, 60);
  // Pulled to y 80, past the bottom at 50, the top stops at 49 and the height stays at 1.
  EXPECT_EQ(c->GetRect(), RectT<double>(10, 49, 20, 1));
  Release(c, 1, 5, 60, 0);
}

TEST_F(ControlMouseTest, AMoveNearTheParentsEdgeScrollsTheParent) {
  RCPtr<LControl> parent = Make(top, u"parent", At(0, 0, 200, 100));
  RCPtr<LControl> c = MakeInput(parent, u"c", At(10, 10, 20, 20));
  Input(c).armMode = 3;
  Input(c).armFlags = 0x1;
  Press(c, 1, 5, 5, 1);
  // The press point is (15, 15); 160 to the right is 5 pixels into the
  // 30-pixel margin before the right end at 200.
  Move(c, 165, 5);
  EXPECT_TRUE(parent->IsAxisMotionActive(0));
  // The control is 5 pixels into the margin: (5 + 1) * 15 = 90 on axis 0 only.
  EXPECT_EQ(parent->GetAxisMotionSpeed(0), (5 + 1) * 15);
  EXPECT_FALSE(parent->IsAxisMotionActive(1));
  // The control itself followed the move: 10 + 160 = 170.
  EXPECT_EQ(c->GetRect().x, 170);
  Release(c, 1, 165, 5, 0);
  // The release stops the parent's scrolling.
  EXPECT_FALSE(parent->IsAxisMotionActive(0));
}

TEST_F(ControlMouseTest, AContentDragReleasedWhileMovingGoesOnScrolling) {
  struct Case {
    DWORD releaseTick;
    bool continues;
  };
  // The last move is at tick 1020. Releasing 50 ms later keeps the motion going; releasing 100 ms
  // later stops it.
  for (const Case &k : {Case{1070, true}, Case{1120, false}}) {
    SCOPED_TRACE(k.releaseTick);
    RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 100, 100));
    Input(c).armMode = 6;
    Input(c).armFlags = 0x2;
    app->tickCount = 1000;
    Press(c, 1, 5, 50, 1);
    // The move that crosses the threshold first moves to the press point at
    // the same time, so the scroll starts with the next move.
    app->tickCount = 1010;
    Move(c, 5, 50 - 1);
    EXPECT_EQ(c->GetScrollOffset(), PointT<double>(0, 0));
    app->tickCount = 1020;
    Move(c, 5, 25);  // 25 pixels up in 10 ms: 2500 pixels per second
    // The offset counts from the press point: 50 - 25 = 25.
    EXPECT_EQ(c->GetScrollOffset(), PointT<double>(0, 25));
    app->tickCount = k.releaseTick;
    Release(c, 1, 5, 25, 0);
    EXPECT_EQ(c->IsAxisMotionActive(1), k.continues);
    if (k.continues) {
      // The speed carried on is the last move's: 25 pixels per 10 ms, or 2500 per second.
      EXPECT_EQ(c->GetAxisMotionSpeed(1), 2500);
    }
    // Detached so the next case starts with an empty top.
    c->Detach();
  }
}

TEST_F(ControlMouseTest, TheWheelOverADropDownListGoesToWhatLiesBeneathIt) {
  RCPtr<LControl> panel = MakeInput(top, u"panel", At(0, 0, 200, 200));
  RCPtr<LControl> beneath = MakeInput(panel, u"beneath", At(10, 40, 100, 50));
  Input(beneath).wheelAnswer = S_OK;
  RCPtr<LControl> combo = MakeInput(panel, u"combo", At(10, 10, 100, 20));
  RCPtr<LControl> list = MakeInput(combo, u"list", At(0, 20, 100, 80, false));
  const RCPtr<LMouseWheelParam> wheel = LMouseWheelParam::Create(PointT<LONG>(30, 50), 0, 0);
  // The list returns its default of 1, so the wheel goes to `beneath`. Its S_OK becomes the
  // result.
  EXPECT_EQ(static_cast<UITarget &>(*list).MouseWheel(wheel), S_OK);
  EXPECT_EQ(log, (Log{"list wheel", "beneath wheel"}));
  // When the wheel call is over, the list is not excluded from hit tests.
  EXPECT_FALSE(list->IsHitTestExcluded());
  // A clipped control hands the wheel to its parents.
  log.clear();
  EXPECT_EQ(static_cast<UITarget &>(*combo).MouseWheel(wheel), 1);
  // From the combo, the wheel goes to panel; beneath is not asked, and the panel's 1 is returned.
  EXPECT_EQ(log, (Log{"combo wheel", "panel wheel"}));
}

TEST_F(ControlMouseTest, AControlsOwnCursorShowsWhileTheMouseIsOverItOrItHoldsTheCapture) {
  const auto cursor = [](UINT_PTR value) { return reinterpret_cast<HCURSOR>(value); };
  app->cursors = {{"UI_CURSOR_ARROW", cursor(0x13)}};
  services.cursor = cursor(0x30);
  RCPtr<LControl> c = MakeInput(top, u"c", At(10, 10, 50, 50));
  UITarget &target = *c;
  c->SetCursor(cursor(0x21));
  // Setting a cursor while the mouse is not over the control leaves the window's cursor alone.
  EXPECT_EQ(services.cursor, cursor(0x30));  // the mouse is elsewhere
  target.MouseEnter();
  EXPECT_EQ(services.cursor, cursor(0x21));
  target.MouseLeave();
  EXPECT_EQ(services.cursor, cursor(0x30));

  target.MouseEnter();
  Press(c, 1, 5, 5, 1);
  target.MouseLeave();
  // Holding the capture keeps the control's cursor after the mouse leaves.
  EXPECT_EQ(services.cursor, cursor(0x21));  // still captured
  Release(c, 1, 80, 80, 0);
  // Releasing outside the 50 x 50 control ends the capture and brings back the cursor shown before
  // it.
  EXPECT_EQ(services.cursor, cursor(0x30));

  target.MouseEnter();
  c->SetCursor(cursor(0x22));
  // A cursor set while the mouse is over the control shows at once.
  EXPECT_EQ(services.cursor, cursor(0x22));
  target.MouseLeave();
  EXPECT_EQ(services.cursor, cursor(0x30));  // the window's, not the first own cursor
  target.MouseEnter();
  c->SetCursor(nullptr);
  // With its own cursor cleared, a hovered control shows the application's arrow cursor.
  EXPECT_EQ(services.cursor, cursor(0x13));
}

}  // namespace
