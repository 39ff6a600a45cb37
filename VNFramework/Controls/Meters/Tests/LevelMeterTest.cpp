// The level meter: the bar's length on either axis, the peak marker, and
// the clip light with and without latching, clicked through its button.
#include "Controls/Meters/LevelMeter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "ControlFixture.h"
#include "Controls/Buttons/Button.h"
#include "HeardIds.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class LevelMeterTest : public ControlFixture {
 protected:
  LevelMeterTest() {
    services.active = true;
    top = MakeTop();
    root->SetRootControl(top);
  }
  ~LevelMeterTest() override {
    heard->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // A meter of that size with a bar, a clip button and, when asked, the
  // peak markers 80 pixels apart on its axis; made as LControl::Create
  // makes it, with its parts.
  LLevelMeter &MakeMeter(double width, double height, bool peak = true, bool clip = true) {
    meter = RCPtr<LControl>(new LLevelMeter(top, String(u"meter")));
    meter->ApplyDescriptor(Descriptor(u"meter", At(10, 10, width, height)));
    Make(meter, u"activeOverlay", At(0, 0, width, height));
    if (peak) {
      Make(meter, u"peakLo", At(0, 0, 2, 2));
      const bool vertical = height > width;
      Make(meter, u"peakHi", At(vertical ? 0 : 80, vertical ? 80 : 0, 2, 2));
    }
    if (clip) LControl::Create<LButton>(meter, Descriptor(u"clipButton", At(0, 0, 10, 10)));
    meter->Initialize();
    meter->OnInitialized();
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(meter), u"NID_CLIPLIGHT_UNLATCHED");
    return static_cast<LLevelMeter &>(*meter);
  }
  const RCPtr<LControl> &Part(const char16_t *name) const { return meter->FindChildControl(String(name)); }
  void ClickClipButton() { pointer.Click(Part(u"clipButton")); }

  RCPtr<LControl> top;
  RCPtr<LControl> meter;
  RCPtr<HeardIds> heard{new HeardIds};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(LevelMeterTest, TheBarCoversTheLevelHorizontallyAndTheRestAboveItVertically) {
  struct Case {
    bool vertical;
    double level;
    bool shown;
    double length;
  };
  const Case cases[] = {{false, 0.505, true, 51}, {false, 0.004, false, 0}, {false, 1.0, true, 100},
                        {true, 1.0, false, 0},    {true, 0.25, true, 75},   {true, 0.0, true, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.level);
    LLevelMeter &m = c.vertical ? MakeMeter(20, 100) : MakeMeter(100, 20);
    EXPECT_EQ(m.IsVertical(), c.vertical);
    EXPECT_EQ(m.SetLevel(c.level, 0, 0), S_OK);
    EXPECT_EQ(m.GetValue(), c.level);
    EXPECT_EQ(Part(u"activeOverlay")->IsMarkedVisible(), c.shown);
    if (c.shown) {
      const RectT<double> &bar = Part(u"activeOverlay")->GetRect();
      EXPECT_EQ(c.vertical ? bar.height : bar.width, c.length);
      EXPECT_EQ(c.vertical ? bar.width : bar.height, 20);  // the other axis is left alone
    }
    top->GetChildren().Remove(meter.Get());
  }
}

// Levels and peaks are fractions of the meter: no number counts as 0 and
// infinity as the nearer end, so neither the bar nor the marker leaves it.
TEST_F(LevelMeterTest, NotANumberCountsAsZeroAndInfinityAsTheNearerEnd) {
  struct Case {
    double given;
    double level;
    bool shown;
    double bar, marker;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{nan, 0, false, 0, 0},   {-nan, 0, false, 0, 0},      {inf, 1, true, 100, 80},
                        {-inf, 0, false, 0, 0}, {std::strtod("1e999", nullptr), 1, true, 100, 80}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    LLevelMeter &m = MakeMeter(100, 20);
    m.SetLevel(0.5, 0.5, 0);
    EXPECT_EQ(m.SetLevel(c.given, c.given, 0), S_OK);
    EXPECT_EQ(m.GetValue(), c.level);
    EXPECT_EQ(Part(u"activeOverlay")->IsMarkedVisible(), c.shown);
    EXPECT_EQ(Part(u"peakLo")->IsMarkedVisible(), c.shown);
    if (c.shown) {
      EXPECT_EQ(Part(u"activeOverlay")->GetRect().width, c.bar);
      EXPECT_EQ(Part(u"peakLo")->GetRect().x, c.marker);
    }
    top->GetChildren().Remove(meter.Get());
  }
}

TEST_F(LevelMeterTest, TheClipLightFollowsChangesOfTheClipStateUnlessLatched) {
  LLevelMeter &m = MakeMeter(100, 20);
  std::vector<bool> lit;
  for (LONG state : {0, 0, 1, 1, 1}) {
    m.SetLevel(0.5, 0, state);
    lit.push_back(m.IsClipLit());
  }
  EXPECT_EQ(lit, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(m.GetClipState(), 1);

  // A value from outside keeps the clip state, so the light goes off.
  m.SetLevel(0.5, 0, 0);
  ASSERT_TRUE(m.IsClipLit());
  m.SetValue(0.25);
  EXPECT_FALSE(m.IsClipLit());
  EXPECT_EQ(m.GetClipState(), 0);
  EXPECT_TRUE(heard->ids.empty());
}

TEST_F(LevelMeterTest, ALatchedClipLightStaysLitUntilClickedAndAnnouncesTheClickOnce) {
  LLevelMeter &m = MakeMeter(100, 20);
  ASSERT_EQ(m.SetClipLatch(true), S_OK);
  ClickClipButton();  // unlit: nothing to announce
  EXPECT_TRUE(heard->ids.empty());
  std::vector<bool> lit;
  for (LONG state : {0, 0, 1, 1, 1}) {
    m.SetLevel(0.5, 0, state);
    lit.push_back(m.IsClipLit());
  }
  EXPECT_EQ(lit, (std::vector<bool>{false, false, true, true, true}));
  ClickClipButton();
  EXPECT_FALSE(m.IsClipLit());
  ClickClipButton();
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_CLIPLIGHT_UNLATCHED"});

  // Switching latching off turns the light off and stops listening to it.
  m.SetLevel(0.5, 0, 2);
  ASSERT_TRUE(m.IsClipLit());
  EXPECT_EQ(m.SetClipLatch(false), S_OK);
  EXPECT_FALSE(m.IsClipLit());
  m.SetLevel(0.5, 0, 3);
  ClickClipButton();
  EXPECT_TRUE(m.IsClipLit());
  EXPECT_EQ(heard->ids.size(), 1u);
  EXPECT_EQ(m.SetClipLatch(false), S_OK);  // unchanged: only the light goes off
  EXPECT_FALSE(m.IsClipLit());
}

TEST_F(LevelMeterTest, ThePeakMarkerMovesUpToTheOffsetOfItsTwoMarkersAndPeakZeroHidesIt) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    LLevelMeter &m = vertical ? MakeMeter(20, 100) : MakeMeter(100, 20);
    EXPECT_FALSE(Part(u"peakHi")->IsMarkedVisible());
    EXPECT_FALSE(Part(u"peakLo")->IsMarkedVisible());
    for (auto [peak, at] : {std::pair{1.0, 80.0}, std::pair{0.5, 40.0}, std::pair{0.506, 40.0}}) {
      m.SetLevelKeepClip(0.5, peak);
      EXPECT_TRUE(Part(u"peakLo")->IsMarkedVisible());
      const RectT<double> &marker = Part(u"peakLo")->GetRect();
      EXPECT_EQ(vertical ? marker.y : marker.x, at);
    }
    m.SetLevelKeepClip(0.5, 0);
    EXPECT_FALSE(Part(u"peakLo")->IsMarkedVisible());
    m.SetLevelKeepClip(0.5, 1);
    m.SetValue(0.75);  // a value from outside shows no peak
    EXPECT_FALSE(Part(u"peakLo")->IsMarkedVisible());
    top->GetChildren().Remove(meter.Get());
  }
}

TEST_F(LevelMeterTest, AMeterWithoutItsOptionalPartsStillShowsTheLevel) {
  LLevelMeter &m = MakeMeter(100, 20, false, false);
  EXPECT_EQ(m.SetClipLatch(true), E_FAIL);
  EXPECT_EQ(m.SetLevel(0.3, 1, 1), S_OK);
  EXPECT_FALSE(m.IsClipLit());
  EXPECT_EQ(Part(u"activeOverlay")->GetRect().width, 30);
  EXPECT_FALSE(m.IsFocusable());

  // Only "peakLo", without "peakHi": no marker.
  meter = RCPtr<LControl>(new LLevelMeter(top, String(u"lone")));
  meter->ApplyDescriptor(Descriptor(u"lone", At(10, 40, 100, 20)));
  Make(meter, u"peakLo", At(0, 0, 2, 2));
  meter->Initialize();
  meter->OnInitialized();
  static_cast<LLevelMeter &>(*meter).SetLevelKeepClip(0.5, 1);
  EXPECT_FALSE(Part(u"peakLo")->IsMarkedVisible());
}

}  // namespace
