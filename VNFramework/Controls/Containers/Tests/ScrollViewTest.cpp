// The scroll view: which bars show for which extent, the bars' ranges and
// steps in pixel and step mode, bar values and scroll offsets in step both
// ways without a loop, the extent's tolerance, the wheel (line, page,
// horizontal, and on to the parent), and the extent taken from children.

#include <gtest/gtest.h>

#include "Controls/Containers/ScrollView.h"
#include "HeardIds.h"
#include "ScrollBarSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A bar docked along the view's right (vertical) or bottom (horizontal)
// edge, the view's full length.
Configure DockedBar(bool vertical) {
  return [vertical](LLayoutDescriptor &l) {
    l.xIsDocked = l.yIsDocked = true;
    if (vertical) {
      l.xPositionRel = 1;
      l.xPlacementAnchor = 1;
      l.xSizeAbs = 20;
      l.ySizeToKind = LLayoutDescriptor::kToClient;
      l.ySizeRel = 1;
    } else {
      l.yPositionRel = 1;
      l.yPlacementAnchor = 1;
      l.ySizeAbs = 20;
      l.xSizeToKind = LLayoutDescriptor::kToClient;
      l.xSizeRel = 1;
    }
  };
}

class ScrollViewTest : public ControlFixture {
 protected:
  ScrollViewTest() {
    RegisterScrollBar(*factory);
    top = MakeTop([](LLayoutDescriptor &l) {
      l.xSizeAbs = 600;
      l.ySizeAbs = 400;
    });
  }
  ~ScrollViewTest() override {
    heard->UnregisterFromAll();
    top->SetRootWindow(RCPtr<LRootWindow>());
  }

  // A view of that size under `parent` with both bars (or none).
  LScrollView &MakeView(double width, double height, bool bars = true,
                        const RCPtr<LControl> &parent = RCPtr<LControl>()) {
    RCPtr<LControlDescriptor> descriptor = Descriptor(u"view", At(0, 0, width, height));
    if (bars) {
      ScrollBarShape vertical;
      vertical.length = height;
      descriptor->AddChild(ScrollBarDescriptor(u"vBar", vertical, DockedBar(true)));
      ScrollBarShape horizontal;
      horizontal.vertical = false;
      horizontal.length = width;
      descriptor->AddChild(ScrollBarDescriptor(u"hBar", horizontal, DockedBar(false)));
    }
    viewControl = LControl::Create<LScrollView>(parent ? parent : top, descriptor);
    return static_cast<LScrollView &>(*viewControl);
  }
  static bool Shown(const RCPtr<LScrollbar> &bar) { return LScrollView::IsBarShown(bar); }
  HRESULT Wheel(LControl &target, DWORD direction, DWORD modifiers) {
    return static_cast<UITarget &>(target).MouseWheel(
        LMouseWheelParam::Create(PointT<LONG>(10, 10), modifiers, direction));
  }

  RCPtr<LControl> top;
  RCPtr<LControl> viewControl;
  RCPtr<HeardIds> heard{new HeardIds};
};

TEST_F(ScrollViewTest, BarsShowOnlyForContentThatDoesNotFit) {
  struct Case {
    const char *name;
    double width, height;
    bool vertical, horizontal;
  };
  // A 200 x 100 view with 20-pixel bars.
  const Case cases[] = {
      {"fits exactly", 200, 100, false, false},
      {"one pixel taller", 150, 101, true, false},
      {"taller, and too wide beside the vertical bar", 200, 101, true, true},
      {"one pixel wider: the horizontal bar leaves too little height", 201, 100, true, true},
      {"wider only", 201, 70, false, true},
  };
  LScrollView &view = MakeView(200, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    view.SetClientExtent(c.width, c.height);
    EXPECT_EQ(Shown(view.GetVerticalBar()), c.vertical);
    EXPECT_EQ(Shown(view.GetHorizontalBar()), c.horizontal);
    const RectT<double> viewport = view.GetContentExtent();
    EXPECT_EQ(viewport.width, c.vertical ? 180 : 200);
    EXPECT_EQ(viewport.height, c.horizontal ? 80 : 100);
    view.SetClientExtent(0, 0);
  }
}

TEST_F(ScrollViewTest, PixelModeMapsTheBarOntoTheScrollablePixels) {
  LScrollView &view = MakeView(100, 250);
  view.SetClientExtent(80, 1000);
  const RCPtr<LScrollbar> &bar = view.GetVerticalBar();
  ASSERT_TRUE(Shown(bar));
  EXPECT_FALSE(Shown(view.GetHorizontalBar()));
  EXPECT_EQ(bar->ValueFromNormalized(0), 0);
  EXPECT_EQ(bar->ValueFromNormalized(1), 750);
  EXPECT_DOUBLE_EQ(bar->GetThumbFraction(), 0.25);
  EXPECT_FLOAT_EQ(bar->GetPageStep(), 1.0f / 3);
  EXPECT_FLOAT_EQ(bar->GetLineStep(), 1.0f / 30);
  EXPECT_EQ(view.GetScrollRange(), RectT<double>(0, 0, 0, 750));
  bar->SetValue(0.5);
  EXPECT_EQ(view.GetScrollOffset(), PointT<double>(0, 375));
}

TEST_F(ScrollViewTest, StepModeScrollsInWholeSteps) {
  LScrollView &view = MakeView(100, 100);
  view.SetVerticalStepMode(true, 20);
  view.SetClientExtent(80, 400);
  const RCPtr<LScrollbar> &bar = view.GetVerticalBar();
  ASSERT_TRUE(Shown(bar));
  EXPECT_EQ(bar->ValueFromNormalized(1), 15);
  EXPECT_DOUBLE_EQ(bar->GetLineStep(), 1.0 / 15);
  EXPECT_DOUBLE_EQ(bar->GetPageStep(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(bar->GetThumbFraction(), 0.25);
  bar->SetValue(bar->NormalizedFromValue(7.6));
  EXPECT_EQ(view.GetScrollOffset(), PointT<double>(0, 140));
}

TEST_F(ScrollViewTest, ScrollingByCodeMovesTheBarsWithoutALoopWhileOthersHearThem) {
  LScrollView &view = MakeView(100, 250);
  view.SetClientExtent(80, 1000);
  const RCPtr<LScrollbar> &bar = view.GetVerticalBar();
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(bar), u"NID_VALUE_CHANGE");
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(viewControl), u"NID_SCROLL_OFFSET_CHANGE");
  view.SetScrollOffset(PointT<double>(0, 501));
  EXPECT_DOUBLE_EQ(bar->GetValue(), 501.0 / 750);
  EXPECT_EQ(view.GetScrollOffset(), PointT<double>(0, 501));
  EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_VALUE_CHANGE", "NID_SCROLL_OFFSET_CHANGE"}));
  // The view still answers its bar afterwards.
  heard->ids.clear();
  bar->SetValue(0);
  EXPECT_EQ(view.GetScrollOffset(), PointT<double>(0, 0));
  EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_SCROLL_OFFSET_CHANGE", "NID_VALUE_CHANGE"}));
}

TEST_F(ScrollViewTest, TheSameExtentAgainSendsNothing) {
  LScrollView &view = MakeView(100, 100);
  heard->RegisterNotification(RCPtr<LNotificationDistributor>(viewControl), u"NID_CLIENT_EXTENT_CHANGE");
  EXPECT_EQ(view.SetClientExtent(300, 300), S_OK);
  EXPECT_EQ(view.SetClientExtent(300, 300 + 1e-15), 1);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_CLIENT_EXTENT_CHANGE"});
}

TEST_F(ScrollViewTest, TheWheelStepsALineAPageWithShiftSidewaysWithAltAndOnToTheParentWithoutBars) {
  LScrollView &outer = MakeView(200, 250);
  outer.SetClientExtent(1000, 1000);
  // A 180 x 230 viewport over 1000 x 1000: a line is a tenth of a page.
  const auto offset = [&] { return outer.GetScrollOffset(); };
  EXPECT_EQ(Wheel(outer, 0, 0), S_OK);
  EXPECT_EQ(offset(), PointT<double>(0, 23));
  EXPECT_EQ(Wheel(outer, 1, 0), S_OK);
  EXPECT_EQ(offset(), PointT<double>(0, 0));
  Wheel(outer, 0, LRootWindow::kShift);
  EXPECT_EQ(offset(), PointT<double>(0, 230));
  Wheel(outer, 0, LRootWindow::kAlt);
  EXPECT_EQ(offset(), PointT<double>(18, 230));
  Wheel(outer, 3, 0);  // the horizontal wheel's code 2 adds, any other subtracts
  EXPECT_EQ(offset(), PointT<double>(0, 230));
  Wheel(outer, 2, 0);
  EXPECT_EQ(offset(), PointT<double>(18, 230));

  // A view inside it without bars passes the wheel on.
  const RCPtr<LControl> outerControl = viewControl;
  LScrollView &inner = MakeView(50, 50, false, outerControl);
  EXPECT_EQ(inner.OnMouseWheel(LMouseWheelParam::Create(PointT<LONG>(), 0, 0)), 1);
  Wheel(inner, 0, LRootWindow::kShift);
  EXPECT_EQ(offset(), PointT<double>(18, 460));
}

TEST_F(ScrollViewTest, AutomaticExtentFollowsTheUndockedChildren) {
  LScrollView &view = MakeView(100, 100);
  Make(viewControl, u"a", At(0, 0, 50, 30));
  Make(viewControl, u"b", At(100, 200, 40, 40));
  EXPECT_EQ(view.SetAutoClientExtent(3, 5, 6), S_OK);
  EXPECT_EQ(view.GetClientExtent(), PointT<double>(145, 246));
  EXPECT_TRUE(Shown(view.GetVerticalBar()));
  Make(viewControl, u"c", At(0, 300, 10, 10));
  EXPECT_EQ(view.GetClientExtent(), PointT<double>(145, 316));
  view.SetAutoClientExtent(0, 0, 0);
  EXPECT_EQ(view.ComputeAutoExtent(), 1);
}

}  // namespace
