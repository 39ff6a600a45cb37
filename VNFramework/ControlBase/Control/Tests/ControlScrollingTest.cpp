// Scrolling a control's content: the rounded offset and its announcement,
// docked and unclipped children, the hover after a scroll, the bounds of the
// undocked children, and axis motion stepped from idle on the test
// application's clock.

#include "ControlFixture.h"
#include "HeardIds.h"
#include "KitLooks.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// ScrollCountingControl records each scroll and each drag point. ScrollTo still forwards to
// LControl, so the content really moves, while DragTo only records the point.
class ScrollCountingControl : public LControl {
 public:
  using LControl::LControl;
  HRESULT ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) override {
    ++scrolls;
    lastOld = oldOffset;
    lastNew = newOffset;
    return LControl::ScrollTo(oldOffset, newOffset);
  }
  HRESULT DragTo(const PointT<LONG> &point) override {
    drags.push_back(point);
    return S_OK;
  }
  int scrolls = 0;
  PointT<double> lastOld, lastNew;
  std::vector<PointT<LONG>> drags;
};

class ControlScrollingTest : public ControlFixture {
 protected:
  // MakeScroller builds a ScrollCountingControl and gives it a solid look, as the other drawn
  // controls here have.
  RCPtr<LControl> MakeScroller(const RCPtr<LControl> &parent, const char16_t *name, const Configure &configure) {
    RCPtr<LControl> control = LControl::Create<ScrollCountingControl>(parent, Descriptor(name, configure));
    AddSolidLook(*control, SolidLook(0xFF808080), 1.0f);
    return control;
  }
  // The static_cast holds only for controls made by MakeScroller.
  static ScrollCountingControl &Counting(const RCPtr<LControl> &c) { return static_cast<ScrollCountingControl &>(*c); }
  // The idle notification queues are where the axis-motion steps below run.
  void Idle() { app->ProcessNotificationQueues(true); }
};

TEST_F(ControlScrollingTest, TheOffsetIsRoundedAndAnEqualOneChangesNothing) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> view = MakeScroller(top, u"view", At(10, 10, 100, 100));
  RCPtr<HeardIds> heard(new HeardIds);
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(view), u"NID_SCROLL_OFFSET_CHANGE");

  // 10.4 rounds to 10. Both the stored offset and the values passed to ScrollTo are rounded.
  view->SetScrollOffset(PointT<double>(10.4, 0));
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(10, 0));
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_SCROLL_OFFSET_CHANGE"});
  EXPECT_EQ(Counting(view).scrolls, 1);
  EXPECT_EQ(Counting(view).lastOld, PointT<double>(0, 0));
  EXPECT_EQ(Counting(view).lastNew, PointT<double>(10, 0));

  // TakeInvalid empties the recorded invalidations, so the check below sees only what the next
  // call adds.
  TakeInvalid();
  // 9.6 rounds to the current 10. No notification, ScrollTo call or invalidation follows.
  view->SetScrollOffset(PointT<double>(9.6, 0));
  EXPECT_EQ(heard->ids.size(), 1u);
  EXPECT_EQ(Counting(view).scrolls, 1);
  EXPECT_TRUE(TakeInvalid().empty());
  // Half away from zero on the negative side too.
  view->SetScrollOffset(PointT<double>(-2.5, 3.5));
  // -2.5 becomes -3 and 3.5 becomes 4.
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(-3, 4));
  // Unregistering leaves the view with no registration from the listener.
  heard->UnregisterFromAll();
}

TEST_F(ControlScrollingTest, DockedChildrenKeepTheirPlaceAndNeighboursFollowTheirVisiblePosition) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> view = Make(top, u"view", At(10, 10, 200, 100));
  // Docked on both axes, this child stays in place on screen while the view scrolls.
  RCPtr<LControl> docked = Make(view, u"docked", [](LLayoutDescriptor &l) {
    At(5, 5, 20, 20)(l);
    l.xIsDocked = l.yIsDocked = true;
  });
  RCPtr<LControl> plain = Make(view, u"plain", At(40, 5, 20, 20));
  // Rel 1 of the docked child's right edge gives 5 + 20 = 25.
  RCPtr<LControl> beside = Make(view, u"beside", [](LLayoutDescriptor &l) {
    At(0, 5, 10, 10)(l);
    l.xPositionToKind = LLayoutDescriptor::kPositionToNamed;
    l.xPositionToControl = String(u"docked");
    l.xPositionRel = 1;
  });
  const PointT<double> dockedOnScreen = docked->GetOriginInRoot();
  const PointT<double> plainOnScreen = plain->GetOriginInRoot();
  EXPECT_EQ(beside->GetRect().x, 25);

  view->SetScrollOffset(PointT<double>(30, 7));
  EXPECT_EQ(docked->GetOriginInRoot(), dockedOnScreen);
  // To stay put on screen, the docked child's content x follows the scroll: 5 + 30 = 35.
  EXPECT_EQ(docked->GetRect().x, 35);
  // The undocked child moves on screen by the offset (30, 7).
  EXPECT_EQ(plain->GetOriginInRoot(), PointT<double>(plainOnScreen.x - 30, plainOnScreen.y - 7));
  // Placed again, the neighbour sits against the docked sibling's visible
  // position, not against its content position.
  beside->Layout();
  // The docked child's visible left edge is 35 - 30 = 5, so its right edge is still 25.
  EXPECT_EQ(beside->GetRect().x, 25);
}

TEST_F(ControlScrollingTest, AnUnclippedChildOfAScrolledPanelIsRedrawnAtItsScrolledPlaceUncut) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> panel = Make(top, u"panel", At(10, 10, 50, 50));
  // The fifth argument false makes this child unclipped, so it may draw beyond the panel.
  RCPtr<LControl> popup = Make(panel, u"popup", At(40, 0, 100, 20, false));
  AddSolidLook(*popup, SolidLook(0xFF808080), 1.0f);
  TakeInvalid();
  // An offset of 10 moves the popup up 10 in root coordinates, from y 10 to y 0.
  panel->SetScrollOffset(PointT<double>(0, 10));
  // The old place (50..150 x 10..30) and the new (50..150 x 0..20), both
  // reaching past the panel's right edge at 60, and the panel itself.
  EXPECT_EQ(TakeInvalid(), (std::vector<std::string>{"10 30 60 60", "10 10 150 30", "50 0 150 10"}));
  // x is 10 + 40 = 50 and y is 10 + 0 - 10 = 0. The full width of 100 reaches past the panel's
  // right edge at 60.
  EXPECT_EQ(popup->GetRootWindowRect(), RectT<double>(50, 0, 100, 20));
}

TEST_F(ControlScrollingTest, AScrollUnderTheMouseUpdatesTheHoveredControl) {
  services.active = true;
  RCPtr<LControl> top = MakeTop();
  AddSolidLook(*top, SolidLook(0xFF000000), 1.0f);
  // With the root control set, the root window's hover tracking covers this tree.
  root->SetRootControl(top);
  RCPtr<LControl> view = Make(top, u"view", At(0, 0, 100, 100));
  AddSolidLook(*view, SolidLook(0xFF101010), 1.0f);
  // "first" covers view y 0..50 and "second" covers 50..100.
  MakeRecording(view, u"first", At(0, 0, 100, 50));
  RCPtr<LControl> second = MakeRecording(view, u"second", At(0, 50, 100, 50));
  services.mousePosition = PointT<LONG>(20, 20);
  root->OnMouseMove(services.mousePosition, 0);
  ASSERT_EQ(root->GetHoverControl()->GetName(), String(u"first"));

  // After scrolling 50, the mouse at view y 20 is over content y 70, which belongs to "second".
  // The hover changes without any mouse move.
  view->SetScrollOffset(PointT<double>(0, 50));
  EXPECT_EQ(root->GetHoverControl().Get(), second.Get());
  // With the mouse outside the scrolled control the hover stays.
  services.mousePosition = PointT<LONG>(200, 20);
  root->OnMouseMove(services.mousePosition, 0);
  const RCPtr<LControl> before = root->GetHoverControl();
  // The scroll happens away from the mouse, so the hovered control is not looked up again.
  view->SetScrollOffset(PointT<double>(0, 0));
  EXPECT_EQ(root->GetHoverControl().Get(), before.Get());
  // The root window no longer holds the tree.
  root->SetRootControl(RCPtr<LControl>());
}

TEST_F(ControlScrollingTest, ChildrenBoundsCoverTheUndockedChildrenRounded) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> view = Make(top, u"view", At(0, 0, 200, 200));
  // With no children, the bounds are the empty rectangle at the origin.
  EXPECT_EQ(view->GetChildrenBounds(), RectT<double>(0, 0, 0, 0));
  // Docked on y only, the child is still left out of the bounds, together with its position at
  // -50.
  Make(view, u"docked", [](LLayoutDescriptor &l) {
    At(-50, -50, 10, 10)(l);
    l.yIsDocked = true;
  });
  EXPECT_EQ(view->GetChildrenBounds(), RectT<double>(0, 0, 0, 0));
  RCPtr<LControl> a = Make(view, u"a", At(10, 20, 30, 40));
  RCPtr<LControl> b = Make(view, u"b", At(-5, 100, 10, 10));
  // The edges round one by one: 10.5 becomes 11, 40.5 becomes 41, 20.4 becomes 20 and 60.4 becomes
  // 60.
  a->SetRect(PointT<double>(10.5, 20.4), PointT<double>(30, 40));
  // a: 11..41 x 20..60 (10.5 rounds away from zero, 40.5 to 41); b: -5..5 x 100..110.
  EXPECT_EQ(view->GetChildrenBounds(), RectT<double>(-5, 20, 46, 90));
}

TEST_F(ControlScrollingTest, AxisMotionStepsOnTheApplicationClock) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> view = MakeScroller(top, u"view", At(0, 0, 100, 100));
  // The motion takes its start time from the application clock.
  app->elapsedSeconds = 1.0;
  // Axis 1 is y, at 100 units per second. Starting the motion adds one idle request.
  EXPECT_EQ(view->StartAxisMotion(1, 100, 1000, 0, RCPtr<LControl>()), S_OK);
  EXPECT_EQ(view->GetIdleRequestCount(), 1);

  // 100 units per second over 4 ms round to no step; the time still moves.
  app->elapsedSeconds = 1.004;
  // 0.004 × 100 = 0.4 rounds to no step, but the step time still advances to 1.004.
  Idle();
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(0, 0));
  EXPECT_EQ(view->GetAxisMotionStepTime(1), 1.004);
  app->elapsedSeconds = 1.104;
  // 0.1 s at 100 units per second gives a step of 10.
  Idle();
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(0, 10));

  // A running motion takes the new values and keeps its time stamp.
  EXPECT_EQ(view->StartAxisMotion(1, -50, 1000, 0, RCPtr<LControl>()), S_OK);
  // Restarting a running motion adds no second idle request.
  EXPECT_EQ(view->GetIdleRequestCount(), 1);
  EXPECT_EQ(view->GetAxisMotionStepTime(1), 1.104);
  app->elapsedSeconds = 1.204;
  // 0.1 × -50 = -5, so the offset goes from 10 to 5.
  Idle();
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(0, 5));

  // Stopping drops the only idle request.
  EXPECT_EQ(view->StopAxisMotion(1), S_OK);
  EXPECT_EQ(view->GetIdleRequestCount(), 0);
  // Stopping an axis that is not moving returns 1 and changes nothing. Axis 0 never started.
  EXPECT_EQ(view->StopAxisMotion(1), 1);
  EXPECT_EQ(view->StopAxisMotion(0), 1);
  EXPECT_EQ(view->GetIdleRequestCount(), 0);
  // Axis 2 is refused.
  EXPECT_EQ(view->StartAxisMotion(2, 1, 1, 0, RCPtr<LControl>()), E_INVALIDARG);
}

TEST_F(ControlScrollingTest, AMotionHeldAtALimitKeepsRunningAndDragsItsTarget) {
  RCPtr<LControl> top = MakeTop();
  root->SetRootControl(top);
  RCPtr<LControl> view = MakeScroller(top, u"view", At(10, 10, 100, 100));
  RCPtr<LControl> dragged = MakeScroller(view, u"dragged", At(0, 0, 20, 20));
  // The offset starts 2 short of the motion's limit.
  view->SetScrollOffset(PointT<double>(48, 0));
  services.active = true;
  services.mousePosition = PointT<LONG>(30, 40);
  // The speed is 50 and the third argument is 50. The expectations below show the offset held at
  // that value.
  EXPECT_EQ(view->StartAxisMotion(0, 50, 50, 0, dragged), S_OK);
  app->elapsedSeconds = 0.1;  // a step of 5
  Idle();
  // 48 + 0.1 × 50 = 53 is held at 50.
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(50, 0));
  // The motion stays active at the limit, so idle steps continue.
  EXPECT_TRUE(view->IsAxisMotionActive(0));
  // The target is at (10 - 50, 10) in the window: the mouse in its coordinates.
  ASSERT_EQ(Counting(dragged).drags.size(), 1u);
  // The target's window origin is (10 - 50, 10) = (-40, 10). The mouse (30, 40) minus that origin
  // gives (70, 30).
  EXPECT_EQ(Counting(dragged).drags[0], PointT<LONG>(70, 30));
  app->elapsedSeconds = 0.2;
  Idle();
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(50, 0));
  // Another step leaves the offset at 50 but still calls DragTo on the target.
  EXPECT_EQ(Counting(dragged).drags.size(), 2u);
  // Stopping removes the idle request that the motion added.
  view->StopAxisMotion(0);
  root->SetRootControl(RCPtr<LControl>());
}

TEST_F(ControlScrollingTest, ADetachedControlReceivesNoMoreSteps) {
  RCPtr<LControl> top = MakeTop();
  RCPtr<LControl> view = MakeScroller(top, u"view", At(0, 0, 100, 100));
  // The result is not checked. Only the state after Detach matters here.
  view->StartAxisMotion(0, 100, 1000, 0, RCPtr<LControl>());
  view->Detach();
  // Detach ends the motion and drops its idle request.
  EXPECT_FALSE(view->IsAxisMotionActive(0));
  EXPECT_EQ(view->GetIdleRequestCount(), 0);
  app->elapsedSeconds = 1;
  Idle();
  // A later idle gives no step to the detached view.
  EXPECT_EQ(view->GetScrollOffset(), PointT<double>(0, 0));
}

}  // namespace
