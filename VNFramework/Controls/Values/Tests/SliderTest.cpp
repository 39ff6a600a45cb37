// The slider: its default range and arrow keys with their key-down and
// key-up notifications, the drag on a slanted track with its capture pair
// and values set meanwhile, paging by holding and clicking the track, the
// wheel, and a track whose markers coincide. Time is the test application's
// clock; idle passes are driven by the test.

#include <gtest/gtest.h>

#include "Controls/FrameworkControls.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlFixture.h"
#include "ObjectBase/Holder.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Keeps what the slider sends: the id, with a capture's flag.
class SliderLog : public LNotificationClient {
 public:
  // Builds one entry per notification: the id's text, then " true" or " false" when the parameter
  // is a bool holder, which is how the capture notifications carry their flag.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    std::string entry = GetNotificationIDText(notification->GetID()).ToNarrow().GetChars();
    if (auto *flag = dynamic_cast<LHolder<bool> *>(notification->GetParameter().Get()))
      entry += flag->GetValue() ? " true" : " false";
    // A key-up sent without a parameter is the one the slider sends when the focus leaves during a
    // hold; the suffix tells it apart from a key-up sent at a release.
    if (entry == "NID_VALUE_CHANGE_KEY_UP" && !notification->GetParameter()) entry += " (focus)";
    entries.push_back(entry);
    return S_OK;
  }
  // Every notification in arrival order; tests clear it just before the steps whose notifications
  // they check.
  std::vector<std::string> entries;
};

class SliderTest : public ControlFixture {
 protected:
  SliderTest() {
    // The markers' descriptors name this class, so it must be registered before any slider is
    // made.
    factory->RegisterControlCreateFunction(String(u"Framework.Button"), &LControl::Create<LButton>);
    services.active = true;
    top = MakeTop();
  }
  // The log stops listening before the controls are detached from the root window.
  ~SliderTest() override {
    log->UnregisterFromAll();
    top->SetRootWindow(RCPtr<LRootWindow>());
  }

  // A 200 x 120 slider at (10, 10) with 10 x 10 markers at `start` and `end`.
  LSlider &MakeSlider(PointT<double> start, PointT<double> end) {
    // Marker rects are in the slider's content coordinates, as are all the points the tests pass
    // to PressAt and MoveTo.
    RCPtr<LControlDescriptor> descriptor = Descriptor(u"slider", At(10, 10, 200, 120));
    for (auto [name, at] : {std::pair{u"thumbStart", start}, std::pair{u"thumbEnd", end}}) {
      RCPtr<LControlDescriptor> marker = Descriptor(name, At(at.x, at.y, 10, 10));
      marker->className = u"Framework.Button";
      descriptor->AddChild(marker);
    }
    // Create applies the descriptor and initialises the slider, which hides the markers and clones
    // "thumbStart" into the thumb.
    sliderControl = LControl::Create<LSlider>(top, descriptor);
    // Listening starts after creation, so nothing sent during initialisation reaches the log.
    for (const char16_t *id : {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE", u"NID_VALUE_CHANGE_KEY_DOWN",
                               u"NID_VALUE_CHANGE_KEY_UP"})
      log->RegisterNotification(RCPtr<LNotificationDistributor>(sliderControl), id);
    return static_cast<LSlider &>(*sliderControl);
  }
  LSlider &Slider() { return static_cast<LSlider &>(*sliderControl); }
  // The thumb's top left, in the slider's coordinates: at value 0 it sits exactly on "thumbStart".
  PointT<double> ThumbAt() { return PointT<double>(Slider().GetThumb()->GetRect().x, Slider().GetThumb()->GetRect().y); }
  double Mapped() { return Slider().ValueFromNormalized(Slider().GetValue()); }

  // `repeat` sets previousDown as an auto-repeated key-down has it; only a key-down with it false
  // starts a key phase and sends NID_VALUE_CHANGE_KEY_DOWN.
  HRESULT Key(DWORD code, bool repeat = false) {
    KeyCode key;
    key.code = code;
    key.previousDown = repeat;
    return static_cast<UITarget &>(Slider()).KeyDown(LKeyParam::Create(key, 1));
  }
  // The pointer steps take root-window points, so content points are shifted by the slider's
  // rounded origin.
  PointT<LONG> InWindow(LONG x, LONG y) const {
    const PointT<LONG> origin = sliderControl->GetOriginInRoot().Round();
    return PointT<LONG>(origin.x + x, origin.y + y);
  }
  // The pointer at a point of the slider's content.
  void PressAt(const RCPtr<LControl> &c, LONG x, LONG y) { pointer.PressAt(c, InWindow(x, y)); }
  void MoveTo(const RCPtr<LControl> &c, LONG x, LONG y) { pointer.MoveTo(c, InWindow(x, y)); }
  void Release(const RCPtr<LControl> &c) { pointer.Release(c); }
  void IdleAt(double seconds) { pointer.IdleAt(seconds); }

  RCPtr<LControl> top;
  RCPtr<LControl> sliderControl;
  RCPtr<SliderLog> log{new SliderLog};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(SliderTest, ArrowKeysStepOneMappedUnitWithOneKeyDownPerHoldAndAKeyUpAtTheRelease) {
  // Markers 127 pixels apart over the default range 0 to 127 make one mapped unit one pixel: value
  // 10 puts the thumb at x 10.
  LSlider &slider = MakeSlider(PointT<double>(0, 0), PointT<double>(127, 0));
  EXPECT_EQ(slider.ValueFromNormalized(0), 0);
  EXPECT_EQ(slider.ValueFromNormalized(1), 127);
  EXPECT_TRUE(slider.GetThumb());
  EXPECT_FALSE(slider.FindChildControl(u"thumbStart")->IsMarkedVisible());
  EXPECT_FALSE(slider.FindChildControl(u"thumbEnd")->IsMarkedVisible());
  slider.SetValue(slider.NormalizedFromValue(10));
  EXPECT_EQ(ThumbAt(), PointT<double>(10, 0));
  log->entries.clear();

  // The first press sends KEY_DOWN before its change; the two repeats add only changes; the
  // release sends KEY_UP, so one hold yields exactly one pair.
  EXPECT_EQ(Key(0x20270000), S_OK);  // Right
  EXPECT_DOUBLE_EQ(Mapped(), 11);
  EXPECT_EQ(Key(0x20270000, true), S_OK);
  EXPECT_EQ(Key(0x20270000, true), S_OK);
  EXPECT_DOUBLE_EQ(Mapped(), 13);
  EXPECT_EQ(Key(0x00270000, true), S_OK);
  EXPECT_EQ(log->entries, (std::vector<std::string>{"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE",
                                                    "NID_VALUE_CHANGE", "NID_VALUE_CHANGE",
                                                    "NID_VALUE_CHANGE_KEY_UP"}));
  Key(0x20280000);  // Down
  EXPECT_DOUBLE_EQ(Mapped(), 12);
  Key(0x00280000, true);
  log->entries.clear();
  // Ctrl+Right is refused whole: neither the value moves nor a key phase starts.
  Key(0x21270000);  // Ctrl+Right is not the slider's
  EXPECT_DOUBLE_EQ(Mapped(), 12);
  EXPECT_TRUE(log->entries.empty());

  // As the values show, a wheel parameter of 1 steps one unit up and 2 one unit down.
  static_cast<UITarget &>(slider).MouseWheel(LMouseWheelParam::Create(PointT<LONG>(), 0, 1));
  EXPECT_DOUBLE_EQ(Mapped(), 13);
  static_cast<UITarget &>(slider).MouseWheel(LMouseWheelParam::Create(PointT<LONG>(), 0, 2));
  EXPECT_DOUBLE_EQ(Mapped(), 12);
}

TEST_F(SliderTest, LosingTheFocusWithAKeyHeldEndsTheKeyPhase) {
  LSlider &slider = MakeSlider(PointT<double>(0, 0), PointT<double>(127, 0));
  const RCPtr<LControl> other = Make(top, u"other", At(0, 150, 20, 20));
  slider.SetFocus(true);
  ASSERT_TRUE(slider.GetConditions() & ControlCondition::ContainsFocus);
  Key(0x20270000);
  log->entries.clear();
  other->SetFocus(true);
  // Focus moving to another control sends a key-up without parameter for the key still held.
  EXPECT_EQ(log->entries, std::vector<std::string>{"NID_VALUE_CHANGE_KEY_UP (focus)"});
}

// Worked: pointer (80, 80) is (80, -20) from the start; along the direction (100, -100) that gives
// (8000 + 2000) / 20000 = 0.5 of the track, so the thumb lands at (50, 50).
TEST_F(SliderTest, ADragOnASlantedTrackFollowsTheFootOfThePerpendicular) {
  LSlider &slider = MakeSlider(PointT<double>(0, 100), PointT<double>(100, 0));
  EXPECT_EQ(ThumbAt(), PointT<double>(0, 100));
  const RCPtr<LControl> thumb = slider.GetThumb();
  // Pressing the thumb at its own position makes the grab offset zero, so the projection alone
  // places it.
  PressAt(thumb, 0, 100);  // grabbed at its own position
  MoveTo(thumb, 80, 80);
  EXPECT_TRUE(slider.IsDragging());
  EXPECT_EQ(ThumbAt(), PointT<double>(50, 50));
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.5);
  Release(thumb);
  // One move gives one change between the capture pair.
  EXPECT_EQ(log->entries, (std::vector<std::string>{"NID_VALUE_CHANGE_CAPTURE true", "NID_VALUE_CHANGE",
                                                    "NID_VALUE_CHANGE_CAPTURE false"}));
}

TEST_F(SliderTest, AValueSetDuringADragAppliesAtTheReleaseAndIsAnnouncedEvenWhenUnchanged) {
  LSlider &slider = MakeSlider(PointT<double>(0, 0), PointT<double>(100, 0));
  slider.notifyUnchangedOnRelease = true;
  const RCPtr<LControl> thumb = slider.GetThumb();
  PressAt(thumb, 0, 0);
  MoveTo(thumb, 50, 0);
  // During the drag SetValue returns the value the drag holds and leaves the thumb where the drag
  // put it.
  EXPECT_DOUBLE_EQ(slider.SetValue(0.9), 0.5);
  EXPECT_EQ(ThumbAt(), PointT<double>(50, 0));
  // The pending value equals the current one, so only notifyUnchangedOnRelease makes the release
  // announce it.
  slider.SetValue(0.5);  // the value the drag left
  log->entries.clear();
  Release(thumb);
  EXPECT_EQ(log->entries,
            (std::vector<std::string>{"NID_VALUE_CHANGE", "NID_VALUE_CHANGE_CAPTURE false"}));

  // Without the option nothing is sent for it; a changed value is applied.
  slider.notifyUnchangedOnRelease = false;
  // Grabbed at its own position and moved to 60 the value is 0.6; the pending 0.25 differs, so the
  // release applies it and moves the thumb to x 25.
  PressAt(thumb, 50, 0);
  MoveTo(thumb, 60, 0);
  slider.SetValue(0.25);
  log->entries.clear();
  Release(thumb);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.25);
  EXPECT_EQ(ThumbAt(), PointT<double>(25, 0));
  EXPECT_EQ(log->entries,
            (std::vector<std::string>{"NID_VALUE_CHANGE", "NID_VALUE_CHANGE_CAPTURE false"}));
}

TEST_F(SliderTest, HoldingTheTrackPagesTowardsThePointerAndStopsOnIt) {
  LSlider &slider = MakeSlider(PointT<double>(0, 0), PointT<double>(100, 0));
  slider.pageStep = 0.25;
  // The thumb is 10 wide, so centring it on x 95 puts its left at 90: value 90 / 100 = 0.9.
  PressAt(sliderControl, 95, 5);  // the thumb's centre would be at 0.9
  EXPECT_TRUE(slider.IsPaging());
  // Before the 0.3 s delay no page is taken.
  IdleAt(0.29);
  EXPECT_EQ(slider.GetValue(), 0);
  // Pages follow at 0.3 s and then each 0.1 s (0.41, 0.52, 0.63); the last step, 0.75 to 0.9, is
  // shorter than a page and lands on the pointer.
  IdleAt(0.3);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.25);
  IdleAt(0.41);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.5);
  IdleAt(0.52);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.75);
  IdleAt(0.63);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.9);
  IdleAt(0.74);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.9);
  Release(sliderControl);
  EXPECT_FALSE(slider.IsPaging());
  // The release stops paging and leaves no idle request behind.
  EXPECT_EQ(slider.GetIdleRequestCount(), 0);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.9);  // the click lands on the pointer too

  // Clicks before the thumb: a page each, the last onto the point.
  for (double expected : {0.65, 0.4, 0.15, 0.15}) {
    PressAt(sliderControl, 20, 5);
    Release(sliderControl);
    EXPECT_DOUBLE_EQ(slider.GetValue(), expected);
  }
}

TEST_F(SliderTest, CoincidingMarkersLeaveTheValueAsItWas) {
  // Coinciding markers give a track of length 0: SetValue still stores 0.7, but the thumb stays on
  // the markers and neither a drag nor holding the track changes the value.
  LSlider &slider = MakeSlider(PointT<double>(30, 30), PointT<double>(30, 30));
  slider.SetValue(0.7);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.7);
  EXPECT_EQ(ThumbAt(), PointT<double>(30, 30));
  const RCPtr<LControl> thumb = slider.GetThumb();
  PressAt(thumb, 30, 30);
  MoveTo(thumb, 90, 10);
  Release(thumb);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.7);
  PressAt(sliderControl, 150, 100);
  IdleAt(1);
  Release(sliderControl);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0.7);
  EXPECT_EQ(ThumbAt(), PointT<double>(30, 30));
}

TEST_F(SliderTest, OnlyAThumbMayComeWithoutADescriptor) {
  LSlider &slider = MakeSlider(PointT<double>(0, 0), PointT<double>(100, 0));
  // A control made without a parent and named other than "thumb"; a refused AddChild must leave it
  // parentless.
  RCPtr<LControl> stray(new LControl(RCPtr<LControl>(), u"stray"));
  EXPECT_EQ(slider.AddChild(stray, RCPtr<LControlDescriptor>()), E_FAIL);
  EXPECT_FALSE(stray->GetParent());
}

}  // namespace
