/*
 * Checks the tooltip control against a 640 x 480 window and a tick clock the test sets: after
 * ShowAtCursor it waits (state 1) until more than 500 ticks have passed, then shows (state 2) 20
 * pixels below the pointer, moved inside the window, and hides (state 0) after more than 5000
 * ticks, after which it leaves its parent. A tooltip started within 50 ticks of the last hide
 * shows at once. Placement near the edges, the width limit for wrapping, and the tooltip's refusal
 * of hit tests and focus are checked too.
 */
#include "Controls/Text/ToolTip.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"

namespace {

using namespace VN;

class ToolTipTest : public VN::Testing::ControlFixture {
 protected:
  ToolTipTest() { top = MakeTop(); }
  ~ToolTipTest() override { top->SetRootWindow(RCPtr<LRootWindow>()); }

  // Each call replaces tip, so only the latest tooltip is kept alive by the fixture.
  LToolTip &Make() {
    tip = LControl::Create<LToolTip>(top, Descriptor(u"toolTip", At(0, 0, 120, 24)));
    return static_cast<LToolTip &>(*tip);
  }
  // Sets the clock before the idle pass so the tooltip's timers read that tick.
  void IdleAt(DWORD tick) {
    app->tickCount = tick;
    root->ProcessNotifications(true);
  }

  RCPtr<LControl> top;
  RCPtr<LControl> tip;
};

TEST_F(ToolTipTest, WaitsHalfASecondShowsBelowThePointerInsideTheWindowAndGoesAfterFive) {
  LToolTip &toolTip = Make();
  EXPECT_FALSE(toolTip.IsVisible());
  services.active = true;
  services.mousePosition = PointT<LONG>(600, 30);  // 120 pixels wide, it would leave the window
  app->tickCount = 1000;
  toolTip.ShowAtCursor();
  EXPECT_EQ(toolTip.GetState(), 1);
  // 1500 is exactly 500 ticks after the start, still waiting; 1501 is the first tick past it.
  IdleAt(1500);
  EXPECT_EQ(toolTip.GetState(), 1);
  IdleAt(1501);
  EXPECT_EQ(toolTip.GetState(), 2);
  EXPECT_TRUE(toolTip.IsVisible());
  // The pointer at x 600 plus a 120-pixel width would reach 720, so x is pulled in to 640 - 120 =
  // 520; y is 30 + 20 below the pointer.
  EXPECT_EQ(toolTip.GetRect(), RectT<double>(640 - 120, 50, 120, 24));
  IdleAt(6501);
  EXPECT_TRUE(toolTip.IsVisible());
  // Shown at 1501, it is still visible at 6501 (5000 ticks) and hidden at 6502.
  IdleAt(6502);
  EXPECT_EQ(toolTip.GetState(), 0);
  EXPECT_FALSE(toolTip.IsVisible());
  IdleAt(6510);
  EXPECT_EQ(top->GetChildren().GetCount(), 0);

  // The next tooltip, within 50 ms of that hide, shows at once.
  LToolTip &next = Make();
  // 49 ticks after the hide at 6502, inside the 50-tick window.
  app->tickCount = 6551;
  next.ShowAtCursor();
  EXPECT_EQ(next.GetState(), 2);
  EXPECT_TRUE(next.IsVisible());
  next.Dismiss();
}

TEST_F(ToolTipTest, NearTheEdgesItMovesInsideButNeverBeyondTheTopLeftAndWrapsAtTheWindowWidth) {
  services.active = true;
  struct Case {
    const char *name;
    PointT<LONG> mouse;
    double width, height;
    RectT<double> placed;
  };
  const Case cases[] = {
      {"bottom edge", PointT<LONG>(10, 470), 120, 24, RectT<double>(10, 480 - 24, 120, 24)},
      {"wider than the window", PointT<LONG>(300, 30), 700, 24, RectT<double>(0, 50, 700, 24)},
      {"taller than the window", PointT<LONG>(300, 30), 120, 500, RectT<double>(300, 0, 120, 500)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tip = LControl::Create<LToolTip>(top, Descriptor(u"toolTip", At(0, 0, c.width, c.height)));
    services.mousePosition = c.mouse;
    // Moves the clock far past any earlier tooltip's hide before each placement.
    app->tickCount += 10000;
    static_cast<LToolTip &>(*tip).PlaceAtCursor();
    EXPECT_EQ(tip->GetRect(), c.placed);
    tip->Detach();
  }

  // Long texts wrap inside the window: the width is limited to its width
  // less 8 pixels.
  LToolTip &toolTip = Make();
  toolTip.ShowAtCursor();
  AxisLimit minimum, maximum;
  toolTip.GetPlacementRecord()->GetSizeLimits(0, minimum, maximum);
  // 640 - 8 = 632, the widest the tooltip may grow before its text wraps.
  EXPECT_EQ(maximum.abs, 640 - 8);
  toolTip.Dismiss();
}

TEST_F(ToolTipTest, NeverTakesTheMouseOrTheFocus) {
  LToolTip &toolTip = Make();
  EXPECT_FALSE(toolTip.HitTestLooks(PointT<LONG>(5, 5)));
  EXPECT_FALSE(toolTip.IsFocusable());
}

}  // namespace
