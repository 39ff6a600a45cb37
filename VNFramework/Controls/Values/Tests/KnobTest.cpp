// The knob: the linear drag's steps with and without Ctrl (the test
// application's key state), the radial drag with its dead zone, the
// diagonal tie-break, a value set during a drag, its keys, and a knob
// without frames.
#include "Controls/Values/Knob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ControlBase/Input/InputParams.h"
#include "ControlFixture.h"
#include "HeardIds.h"
#include "KitImages.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

using Params = std::initializer_list<std::pair<const char16_t *, const char16_t *>>;

class KnobTest : public ControlFixture {
 protected:
  KnobTest() {
    services.active = true;
    top = MakeTop();
    root->SetRootControl(top);
  }
  ~KnobTest() override {
    heard->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // A 100 x 100 knob at (10, 10) with `frames` frame looks and the
  // `overlays` after the empty entry, made as LControl::Create makes it.
  LKnob &MakeKnob(LONG frames, Params params = {}, std::initializer_list<RCPtr<LLookDescriptor>> overlays = {}) {
    RCPtr<LControlDescriptor> descriptor = Descriptor(u"knob", At(10, 10, 100, 100));
    RCPtr<LStringTable> table = LStringTable::Create();
    for (const auto &[key, value] : params) table->SetString(String(key), String(value));
    descriptor->SetCreateParams(table);
    knob = RCPtr<LControl>(new LKnob(top, String(u"knob")));
    knob->ApplyDescriptor(descriptor);
    for (LONG k = 0; k < frames; ++k) AddSolidLook(*knob, SolidLook(0xFF000000 + static_cast<DWORD>(k)), 0.0f);
    knob->AddLook(RCPtr<LLook>());
    for (const RCPtr<LLookDescriptor> &overlay : overlays) AddSolidLook(*knob, overlay, 0.0f);
    knob->Initialize();
    knob->OnInitialized();
    for (const char16_t *id : {u"NID_VALUE_CHANGE_CAPTURE", u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP"})
      heard->RegisterNotification(RCPtr<LNotificationDistributor>(knob), id);
    return static_cast<LKnob &>(*knob);
  }
  PointT<LONG> InWindow(LONG x, LONG y) const {
    const PointT<LONG> origin = knob->GetOriginInRoot().Round();
    return PointT<LONG>(origin.x + x, origin.y + y);
  }
  void Press(LONG x, LONG y) { pointer.PressAt(knob, InWindow(x, y)); }
  void Move(LONG x, LONG y) { pointer.MoveTo(knob, InWindow(x, y)); }
  void Release() { pointer.Release(knob); }
  // Values after each 1-pixel step of a drag from (x, y) along (dx, dy).
  std::vector<double> Drag(LONG x, LONG y, LONG dx, LONG dy, int steps) {
    std::vector<double> values;
    Press(x, y);
    for (int k = 1; k <= steps; ++k) {
      Move(x + dx * k, y + dy * k);
      values.push_back(knob->GetValue());
    }
    Release();
    return values;
  }
  HRESULT Key(DWORD code) {
    KeyCode key;
    key.code = code;
    return static_cast<UITarget &>(*knob).KeyDown(LKeyParam::Create(key, 1));
  }
  static bool AllMultiplesOf(const std::vector<double> &values, double steps) {
    for (double v : values)
      if (std::abs(v * steps - std::round(v * steps)) > 1e-9) return false;
    return true;
  }

  RCPtr<LControl> top;
  RCPtr<LControl> knob;
  RCPtr<HeardIds> heard{new HeardIds};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(KnobTest, ALinearDragOfTheFullRangeCoversTheValuesInWholeSteps) {
  for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, -1}}) {
    SCOPED_TRACE(dx ? "right" : "up");
    LKnob &k = MakeKnob(64);
    EXPECT_EQ(k.GetLinearFullRange(), 128);
    EXPECT_FALSE(k.IsRadial());
    EXPECT_EQ(k.ValueFromNormalized(1), 127);
    const std::vector<double> values = Drag(20, 80, dx, dy, 127);
    EXPECT_TRUE(AllMultiplesOf(values, 127));
    EXPECT_DOUBLE_EQ(values[0], 1.0 / 127);
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
    EXPECT_EQ(k.GetFirstVisibleLookIndex(), 63);
    EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE_CAPTURE"}));
    heard->ids.clear();
    top->GetChildren().Remove(knob.Get());
  }
}

TEST_F(KnobTest, CtrlSlowsTheDragByTheFineMultiplierAndRefinesTheSteps) {
  struct Case {
    const char16_t *multiplier;  // null: the default
    double steps;
  };
  for (const Case &c : {Case{nullptr, 511}, Case{u"0.5", 255}}) {
    SCOPED_TRACE(c.steps);
    app->keys[VK_CONTROL].down = true;
    LKnob &k = c.multiplier ? MakeKnob(64, {{u"FINE_ADJUST_MULTIPLIER", c.multiplier}}) : MakeKnob(64);
    EXPECT_FALSE(k.IsRadial());
    const std::vector<double> values = Drag(20, 80, 1, 0, 127);
    EXPECT_TRUE(AllMultiplesOf(values, c.steps));
    EXPECT_DOUBLE_EQ(values.back(), 127 / c.steps);
    app->keys[VK_CONTROL].down = false;  // Ctrl is read at every step
    Drag(20, 80, 1, 0, 1);
    EXPECT_DOUBLE_EQ(k.GetValue(), std::round(127 * (127 / c.steps + 1.0 / 127)) / 127);
    top->GetChildren().Remove(knob.Get());
  }
}

TEST_F(KnobTest, ARadialDragSetsTheValueByTheAngleAndSnapsInTheDeadZone) {
  for (const char16_t *start : {u"225", u"-135"}) {
    SCOPED_TRACE(testing::Message() << "start " << String(start).ToNarrow().GetChars());
    LKnob &k = MakeKnob(64, {{u"RADIAL_GESTURE_START_ANGLE", start}, {u"RADIAL_GESTURE_END_ANGLE", u"135"}});
    ASSERT_TRUE(k.IsRadial());
    EXPECT_EQ(k.GetRadialStartAngle(), 225);
    Press(50, 10);  // straight up from the centre (50, 50)
    Move(50, 5);
    EXPECT_DOUBLE_EQ(k.GetValue(), 0.5);
    Move(51, 95);  // below, slightly right: nearer the end
    EXPECT_EQ(k.GetValue(), 1.0);
    Move(49, 95);  // slightly left: nearer the start
    EXPECT_EQ(k.GetValue(), 0.0);
    Move(95, 50);  // three o'clock: 225 + 135 of 270 degrees
    EXPECT_DOUBLE_EQ(k.GetValue(), 1.0 - 45.0 / 270);
    Release();
    top->GetChildren().Remove(knob.Get());
  }
}

TEST_F(KnobTest, AStepMostlyAcrossTheMovementKeepsOnlyItsPartAlongIt) {
  LKnob &k = MakeKnob(64);
  Press(20, 50);
  Move(25, 50);
  EXPECT_DOUBLE_EQ(k.GetValue(), 5.0 / 127);
  Move(28, 55);  // (3, 5): counts as 3 to the right, not 2 down
  EXPECT_DOUBLE_EQ(k.GetValue(), 8.0 / 127);
  Move(33, 60);  // (5, 5) exactly diagonal: no turn
  EXPECT_DOUBLE_EQ(k.GetValue(), 8.0 / 127);
  Release();
}

TEST_F(KnobTest, AValueSetDuringADragAppliesWhenItEnds) {
  LKnob &k = MakeKnob(64);
  Press(20, 50);
  Move(30, 50);
  k.SetValue(0.75);
  EXPECT_DOUBLE_EQ(k.GetValue(), 10.0 / 127);
  Move(31, 50);
  EXPECT_DOUBLE_EQ(k.GetValue(), 11.0 / 127);
  Release();
  EXPECT_EQ(k.GetValue(), 0.75);
  EXPECT_EQ(k.GetFirstVisibleLookIndex(), 47);  // round(63 x 0.75)
  EXPECT_EQ(k.SetValue(0.25), 0.25);
}

TEST_F(KnobTest, ArrowKeysAndTheWheelStepOneUnitWithAKeyPhase) {
  LKnob &k = MakeKnob(64);
  k.SetValue(k.NormalizedFromValue(10));
  EXPECT_EQ(Key(0x20260000), S_OK);  // Up
  EXPECT_EQ(Key(0x20270000), S_OK);  // Right
  EXPECT_DOUBLE_EQ(k.ValueFromNormalized(k.GetValue()), 12);
  EXPECT_EQ(Key(0x00270000), S_OK);  // released
  EXPECT_EQ(Key(0x20250000), S_OK);  // Left
  EXPECT_DOUBLE_EQ(k.ValueFromNormalized(k.GetValue()), 11);
  EXPECT_EQ(heard->ids, (std::vector<std::string>{"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP",
                                                  "NID_VALUE_CHANGE_KEY_DOWN"}));
  EXPECT_EQ(Key(0x21260000), 1);  // Ctrl+Up is not the knob's
  EXPECT_DOUBLE_EQ(k.ValueFromNormalized(k.GetValue()), 11);

  static_cast<UITarget &>(k).MouseWheel(LMouseWheelParam::Create(PointT<LONG>(), 0, LMouseWheelParam::kAwayFromUser));
  EXPECT_DOUBLE_EQ(k.ValueFromNormalized(k.GetValue()), 12);

  // The focus leaving during the hold ends the key phase.
  const RCPtr<LControl> other = Make(top, u"other", At(150, 10, 20, 20));
  k.SetFocus(true);
  ASSERT_TRUE(k.HasFocus());
  heard->ids.clear();
  other->SetFocus(true);
  EXPECT_EQ(heard->ids, std::vector<std::string>{"NID_VALUE_CHANGE_KEY_UP"});
}

TEST_F(KnobTest, AKnobWithoutFramesTakesTheDefaultFullRangeAndKeepsItsValueInRange) {
  for (Params params : {Params{}, Params{{u"LINEAR_GESTURE_FULL_RANGE", u"1"}}}) {
    LKnob &k = MakeKnob(0, params);
    EXPECT_EQ(k.GetFrameCount(), 0u);
    EXPECT_EQ(k.GetLinearFullRange(), 128);
    const std::vector<double> values = Drag(20, 80, 1, 0, 200);
    EXPECT_TRUE(AllMultiplesOf(values, 127));
    EXPECT_EQ(values.back(), 1.0);
    Drag(20, 80, -1, 0, 300);
    EXPECT_EQ(k.GetValue(), 0.0);
    top->GetChildren().Remove(knob.Get());
  }
}

// Past 256 frames half a pixel per frame rounds to none: the computed full
// range keeps at least one pixel per frame, so a drag to the right still
// turns the knob up, one frame per pixel.
TEST_F(KnobTest, AFilmStripOfMoreThan256FramesTakesAPixelPerFrame) {
  for (LONG frames : {256, 257, 1000}) {
    SCOPED_TRACE(frames);
    LKnob &k = MakeKnob(frames);
    EXPECT_EQ(k.GetLinearFullRange(), frames);
    const std::vector<double> values = Drag(20, 80, 1, 0, 10);
    EXPECT_TRUE(AllMultiplesOf(values, frames - 1.0));
    EXPECT_DOUBLE_EQ(values.back(), 10 / (frames - 1.0));
    EXPECT_EQ(k.GetFirstVisibleLookIndex(), 10);
    top->GetChildren().Remove(knob.Get());
  }
}

// A look whose client part is one of the kit's images.
RCPtr<LLookDescriptor> ImageLook(const char16_t *file, LONG size) {
  PartImageRef image;
  image.file = LControl::String(file);
  image.width = image.height = size;
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"overlay");
  look->SetClientPart(LDockedPart::Create(
      LVisualPartDescriptor::CreateWithImage(u"image", image, 0, RCPtr<LColorizer>(), 1.0f, PartImageRef()),
      LDockedPart::kAllOffsets, 0, 0, 0, 0, false, 0, false, 0));
  return look;
}

TEST_F(KnobTest, TheFocusAndDisabledOverlaysLieOverEveryFrameWhileTheyApply) {
  LKnob &k = MakeKnob(3, {}, {ImageLook(u"::Tavra1.png", 4), ImageLook(u"::Tile3.png", 3)});
  const RCPtr<LControl> other = Make(top, u"other", At(150, 10, 20, 20));
  // The colour of every frame at its top left pixel.
  auto frames = [&] {
    std::vector<DWORD> colours;
    for (LONG frame = 0; frame < 3; ++frame) colours.push_back(k.GetLook(frame)->GetColorAtPoint(PointT<LONG>(0, 0)));
    return colours;
  };
  const std::vector<DWORD> plain{0xFF000000, 0xFF000001, 0xFF000002};
  ASSERT_EQ(frames(), plain);
  k.SetFocus(true);
  EXPECT_EQ(frames(), std::vector<DWORD>(3, Tavra1Pixel(0, 0)));
  other->SetFocus(true);
  EXPECT_EQ(frames(), plain);
  k.SetEnabled(false);
  EXPECT_EQ(frames(), std::vector<DWORD>(3, Tile3Pixel(0, 0)));
  k.SetEnabled(true);
  EXPECT_EQ(frames(), plain);
}

}  // namespace
