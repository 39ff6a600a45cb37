// The scroll bar: its defaults, line steps from its buttons, paging with
// repeat and overlay, the thumb drag with values set meanwhile, keys by
// orientation, range changes, and bars whose channel gives the thumb no room
// or that have no channel at all. Time is the test application's clock; idle
// passes are driven by the test.

#include <gtest/gtest.h>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/SiblingKeyParam.h"
#include "HeardIds.h"
#include "PointerSteps.h"
#include "ScrollBarSkin.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class ScrollBarTest : public ControlFixture {
 protected:
  ScrollBarTest() {
    RegisterScrollBar(*factory);
    services.active = true;
    top = MakeTop();
  }
  ~ScrollBarTest() override {
    heard->UnregisterFromAll();
    top->SetRootWindow(RCPtr<LRootWindow>());
  }

  // A bar at (10, 10) in the top-level control; the channel gets a normal
  // look and a hidden paging look.
  LScrollbar &MakeBar(const ScrollBarShape &shape = ScrollBarShape()) {
    const double across = shape.vertical ? shape.length : shape.thickness;
    const double wide = shape.vertical ? shape.thickness : shape.length;
    barControl = LControl::Create<LScrollbar>(top, ScrollBarDescriptor(u"bar", shape, At(10, 10, wide, across)));
    if (const RCPtr<LControl> &channel = barControl->FindChildControl(u"channel")) {
      AddSolidLook(*channel, SolidLook(0xFF404040), 1.0f);
      AddSolidLook(*channel, SolidLook(0xFF0000FF), 0.0f);
    }
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(barControl), u"NID_VALUE_CHANGE");
    return static_cast<LScrollbar &>(*barControl);
  }
  RCPtr<LControl> Part(const char16_t *name) const {
    if (name == std::u16string(u"thumb")) return Part(u"channel")->FindChildControl(u"thumb");
    return barControl->FindChildControl(name);
  }
  double ThumbAt(bool vertical = true) const {
    const RectT<double> &r = Part(u"thumb")->GetRect();
    return vertical ? r.y : r.x;
  }
  void IdleAt(double seconds) { pointer.IdleAt(seconds); }
  void PressAt(const RCPtr<LControl> &c, LONG x, LONG y) { pointer.PressAt(c, PointT<LONG>(x, y)); }
  void MoveTo(const RCPtr<LControl> &c, LONG x, LONG y) { pointer.MoveTo(c, PointT<LONG>(x, y)); }
  void Release(const RCPtr<LControl> &c) { pointer.Release(c); }
  // A key the bar's parent passes on to its children; true when taken.
  bool SiblingKey(DWORD code) {
    KeyCode key;
    key.code = code;
    RCPtr<LSiblingKeyParam> param = LSiblingKeyParam::Create(key, RCPtr<LControl>());
    top->SendNotification(LNotification::Create(u"NID_SIBLING_KEY", param));
    return param->result == 0;
  }

  RCPtr<LControl> top;
  RCPtr<LControl> barControl;
  RCPtr<HeardIds> heard{new HeardIds};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(ScrollBarTest, ANewBarRangesOverAHundredWithItsThumbAtTheChannelStart) {
  LScrollbar &bar = MakeBar();
  EXPECT_TRUE(bar.IsVertical());
  EXPECT_EQ(bar.GetValue(), 0);
  EXPECT_EQ(bar.ValueFromNormalized(1), 100);
  EXPECT_EQ(bar.ValueFromNormalized(0), 0);
  EXPECT_EQ(ThumbAt(), 0);
  // A tenth of the 160-pixel channel, above the skin's 12.
  EXPECT_EQ(bar.GetThumbLength(), 16);
  EXPECT_EQ(Part(u"thumb")->GetRect().height, 16);
  EXPECT_EQ(bar.GetKeyMask(), 0xFF);
  for (const char16_t *part : {u"dec", u"inc", u"channel", u"thumb"}) EXPECT_FALSE(Part(part)->IsFocusable());
  EXPECT_FALSE(bar.IsFocusable());
  bar.SetValue(1);
  EXPECT_EQ(ThumbAt(), 144);
}

TEST_F(ScrollBarTest, HoldingIncStepsALineAtThePressAfterAThirdOfASecondThenEveryTenthUpToTheEnd) {
  LScrollbar &bar = MakeBar();
  const RCPtr<LControl> inc = Part(u"inc"), dec = Part(u"dec");
  PressAt(inc, 15, 200);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.02);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_VALUE_CHANGE"});
  IdleAt(0.29);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.02);
  IdleAt(0.3);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.04);
  IdleAt(0.39);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.04);
  IdleAt(0.405);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.06);
  for (int k = 1; k <= 60; ++k) IdleAt(0.405 + 0.11 * k);
  EXPECT_EQ(bar.GetValue(), 1);
  EXPECT_EQ(ThumbAt(), 144);
  Release(inc);
  PressAt(dec, 15, 15);
  Release(dec);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.98);
}

TEST_F(ScrollBarTest, HoldingTheChannelAfterTheThumbPagesAtOnceThenRepeatsWhileThePointerStaysThere) {
  LScrollbar &bar = MakeBar();
  const RCPtr<LControl> channel = Part(u"channel");
  // The channel starts at window y 30; 150 lies after the thumb.
  PressAt(channel, 15, 30 + 150);
  EXPECT_EQ(bar.GetPagingState(), 2);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.2);
  EXPECT_EQ(ThumbAt(), 29);  // 144 x 0.2 = 28.8

  // The overlay covers the channel from the thumb's end to the channel's.
  EXPECT_EQ(channel->GetLookOpacityAt(1), 1.0f);
  EdgeRect overlay;
  ASSERT_TRUE(channel->GetLook(1)->drawRegion.GetBounds(overlay));
  EXPECT_EQ(overlay, (EdgeRect{0, 45, 20, 160}));
  EdgeRect normal;
  ASSERT_TRUE(channel->GetLook(0)->drawRegion.GetBounds(normal));
  EXPECT_EQ(normal, (EdgeRect{0, 0, 20, 45}));

  IdleAt(0.39);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.2);
  IdleAt(0.4);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.4);
  EXPECT_EQ(ThumbAt(), 58);

  // On the thumb the repeat pauses, and the time there does not count.
  services.mousePosition = PointT<LONG>(15, 30 + 60);
  IdleAt(0.7);
  IdleAt(1.5);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.4);
  services.mousePosition = PointT<LONG>(15, 30 + 150);
  IdleAt(1.69);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.4);
  IdleAt(1.705);  // 0.2 s in the zone since the last step, rounding aside
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.6);
  IdleAt(1.9);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.6);
  IdleAt(1.91);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.8);

  Release(channel);
  EXPECT_EQ(bar.GetPagingState(), 0);
  EXPECT_EQ(bar.GetIdleRequestCount(), 0);
  EXPECT_EQ(channel->GetLookOpacityAt(1), 0.0f);
  EXPECT_EQ(channel->GetLook(1)->drawRegion.GetCount(), 0);
  IdleAt(3);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.8);
}

TEST_F(ScrollBarTest, ValuesSetDuringAThumbDragWaitForItsEndAndTheLastOneApplies) {
  LScrollbar &bar = MakeBar();
  const RCPtr<LControl> thumb = Part(u"thumb");
  // Grab the thumb 5 pixels into it (window y 35) and drag 10 pixels down.
  PressAt(thumb, 15, 35);
  MoveTo(thumb, 15, 45);
  EXPECT_TRUE(bar.IsDragging());
  EXPECT_EQ(ThumbAt(), 10);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 10.0 / 144);

  heard->ids.clear();
  EXPECT_DOUBLE_EQ(bar.SetValue(0.5), 10.0 / 144);
  bar.SetValue(0.75);
  EXPECT_EQ(ThumbAt(), 10);
  EXPECT_TRUE(heard->ids.empty());
  // Dragging past the channel's end holds the thumb at its last place.
  MoveTo(thumb, 15, 400);
  EXPECT_EQ(ThumbAt(), 144);
  EXPECT_EQ(bar.GetValue(), 1);

  Release(thumb);
  EXPECT_FALSE(bar.IsDragging());
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.75);
  EXPECT_EQ(ThumbAt(), 108);
}

TEST_F(ScrollBarTest, KeysFollowTheOrientationAndIgnoreModifiers) {
  struct Case {
    const char *name;
    DWORD code;
    double vertical;    // the value after the key from 0.5; -1: not taken
    double horizontal;
  };
  const Case cases[] = {
      {"Up", 0x20260000, 0.48, -1},      {"Down", 0x20280000, 0.52, -1},     {"Left", 0x20250000, -1, 0.48},
      {"Right", 0x20270000, -1, 0.52},   {"Page Up", 0x20210000, 0.3, -1},   {"Page Down", 0x20220000, 0.7, -1},
      {"Home", 0x20240000, 0, 0},        {"End", 0x20230000, 1, 1},          {"Ctrl+Up", 0x21260000, -1, -1},
      {"Up released", 0x00260000, -1, -1},
  };
  for (bool vertical : {true, false}) {
    ScrollBarShape shape;
    shape.vertical = vertical;
    LScrollbar &bar = MakeBar(shape);
    EXPECT_EQ(bar.IsVertical(), vertical);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (vertical ? " vertical" : " horizontal"));
      bar.SetValue(0.5);
      const double expected = vertical ? c.vertical : c.horizontal;
      EXPECT_EQ(SiblingKey(c.code), expected >= 0);
      EXPECT_DOUBLE_EQ(bar.GetValue(), expected >= 0 ? expected : 0.5);
    }
    barControl->Detach();
  }
}

TEST_F(ScrollBarTest, KeysSentToTheBarItselfAndTheMaskDecideToo) {
  LScrollbar &bar = MakeBar();
  KeyCode end;
  end.code = 0x20230000;
  RCPtr<LSiblingKeyParam> param = LSiblingKeyParam::Create(end, RCPtr<LControl>());
  bar.ReceiveNotification(RCPtr<LNotificationDistributor>(), LNotification::Create(u"NID_SIBLING_KEY", param));
  EXPECT_EQ(param->result, 0);
  EXPECT_EQ(bar.GetValue(), 1);

  EXPECT_EQ(bar.SetKeyMask(LScrollbar::kKeyUp), S_OK);
  EXPECT_FALSE(SiblingKey(0x20240000));  // Home is masked out
  EXPECT_TRUE(SiblingKey(0x20260000));
  EXPECT_EQ(bar.SetKeyMask(0x140), E_INVALIDARG);
  EXPECT_EQ(bar.GetKeyMask(), 0x40);

  bar.SetVisible(false);
  EXPECT_FALSE(SiblingKey(0x20240000));
}

TEST_F(ScrollBarTest, ARangeChangeKeepsTheMappedValue) {
  LScrollbar &bar = MakeBar();
  bar.SetValue(0.3);
  EXPECT_EQ(bar.SetValueRange(0, 50, 0), S_OK);
  EXPECT_DOUBLE_EQ(bar.ValueFromNormalized(bar.GetValue()), 30);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.6);
  EXPECT_EQ(ThumbAt(), 86);  // 144 x 0.6 = 86.4
  EXPECT_EQ(bar.SetValueRange(0, 50, 1), E_INVALIDARG);
  EXPECT_DOUBLE_EQ(bar.ValueFromNormalized(1), 50);
}

TEST_F(ScrollBarTest, AChannelShorterThanTheThumbKeepsItsMinimumAndTheValueInRange) {
  ScrollBarShape shape;
  shape.length = 48;  // an 8-pixel channel, a 12-pixel thumb
  LScrollbar &bar = MakeBar(shape);
  EXPECT_EQ(bar.GetThumbLength(), 12);
  EXPECT_EQ(Part(u"thumb")->GetRect().height, 12);
  bar.SetValue(0.7);
  EXPECT_EQ(ThumbAt(), 0);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.7);
  // A drag cannot move the thumb, so it leaves the value as it was.
  const RCPtr<LControl> thumb = Part(u"thumb");
  PressAt(thumb, 15, 35);
  MoveTo(thumb, 15, 60);
  MoveTo(thumb, 15, -60);
  Release(thumb);
  EXPECT_EQ(ThumbAt(), 0);
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.7);
  PressAt(Part(u"inc"), 15, 45);
  Release(Part(u"inc"));
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.72);
}

TEST_F(ScrollBarTest, ABarWithoutChannelWorksByItsButtonsAndKeys) {
  ScrollBarShape shape;
  shape.channel = false;
  LScrollbar &bar = MakeBar(shape);
  EXPECT_FALSE(bar.GetThumb());
  PressAt(Part(u"inc"), 15, 200);
  Release(Part(u"inc"));
  EXPECT_DOUBLE_EQ(bar.GetValue(), 0.02);
  EXPECT_TRUE(SiblingKey(0x20230000));
  EXPECT_EQ(bar.GetValue(), 1);
  IdleAt(1);
  EXPECT_EQ(bar.GetIdleRequestCount(), 0);
}

}  // namespace
