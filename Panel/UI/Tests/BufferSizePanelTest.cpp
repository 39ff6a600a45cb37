// The buffer size panel: the range shown as fixed steps or doublings, the
// chosen size kept across range changes, the refused ranges, the step
// buttons with their auto-repeat on the application clock, and every change
// ending in one "NID_BUFFER_SIZE_CHANGE" with its size.
#include "Common/BufferSizePanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlBase/Input/InputParams.h"
#include "HeardValues.h"
#include "PanelUiStage.h"
#include "PointerSteps.h"
#include "Protocol/ParamValues.h"
#include "StandardPropertiesSkin.h"

namespace {

using namespace PanelUiTesting;
using VN::LBufferSizePanel;
using VN::RCPtr;

// Packs minimum, maximum and step into the value SetBufferSizes takes. In these cases a step of -1
// selects doubling mode, and any other negative step is refused.
VN::Variant BufferRange(int32_t minimum, int32_t maximum, int32_t step) {
  return MakeBufferSizeRange(BufferSizeRange{minimum, maximum, step});
}

// The views with the buffer size panel, and a listener on the panel.
struct BufferSizeStage {
  // Discards what opening the views queued, so the listener registered below hears only what each
  // test itself causes.
  BufferSizeStage() {
    stage.Open();
    stage.DiscardQueued();
    panel = stage.Find<LBufferSizePanel>({u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize"});
    EXPECT_TRUE(panel);
    listener->RegisterNotification(RCPtr<VN::LNotificationDistributor>(panel), u"NID_BUFFER_SIZE_CHANGE");
  }
  // Ends every registration the listener made before the stage and its views are destroyed.
  ~BufferSizeStage() { listener->UnregisterFromAll(); }

  template <class T>
  RCPtr<T> Part(const char16_t *name) const {
    // Null when the panel has no child of that name or the child is not a T.
    return RCPtr<T>(dynamic_cast<T *>(panel->FindChildControl(String(name)).Get()));
  }
  std::vector<std::string> ComboItems() const {
    // The combo box's item texts in list order, as narrow strings, for comparing with a case's
    // expected items.
    const RCPtr<VN::LListBox> list = Part<VN::LComboBox>(u"comboBoxBuffer")->GetListBox();
    std::vector<std::string> items;
    for (LONG k = 0; k < list->GetItemCount(); ++k) items.push_back(list->GetItemText(k).ToNarrow().GetChars());
    return items;
  }
  // Input straight to a button, as the window hands it over.
  void Press(const char16_t *name) {
    // Marks the first mouse button as held in the stage's services before the button sees the
    // press. MouseEnter comes before MouseDown so the button has the pointer over it, as when the
    // window delivers real input.
    stage.services.mouseButtons = 1;
    VN::UITarget &button = *Part<VN::LButton>(name);
    button.MouseEnter();
    button.MouseDown(VN::LMouseButtonParam::Create(1, VN::PointT<LONG>(5, 5), 0, false, 1));
  }
  void Release(const char16_t *name) {
    // Clears the held button in the services before the button receives the release, as it would
    // be on real input.
    stage.services.mouseButtons = 0;
    static_cast<VN::UITarget &>(*Part<VN::LButton>(name))
        .MouseUp(VN::LMouseButtonParam::Create(1, VN::PointT<LONG>(5, 5), 0, false, 0));
  }
  void Click(const char16_t *name) {
    Press(name);
    Release(name);
  }
  // Sets the application clock to an absolute time and runs one idle pass. The held-button repeat
  // below advances only through these calls.
  void IdleAt(double seconds) {
    stage.app->elapsedSeconds = seconds;
    stage.root->ProcessNotifications(true);
  }

  // Built on the standard properties views skin and strings, so the buffer size panel sits at
  // viewDevice / panelDriverStandardProperties / panelBufferSize.
  PanelUiStage stage{PanelUiStage::Skin(StandardPropertiesViewsXml()), StandardPropertiesStrings()};
  RCPtr<LBufferSizePanel> panel;
  // Records each size carried by NID_BUFFER_SIZE_CHANGE in arrival order. Tests clear it just
  // before the action they check.
  RCPtr<HeardValues<long>> listener{new HeardValues<long>};
};

class BufferSizePanelTest : public testing::Test, public BufferSizeStage {};

struct RangeCase {
  const char *name;
  int32_t minimum, maximum, step;
  // The size passed to SelectBufferSize after the range is set.
  int32_t size;
  HRESULT selected;  // SelectBufferSize's result
  bool fixedStep;
  // PositionCount's answer. It is 64-bit because a full 32-bit range has 2^32 positions.
  uint64_t positions;
  // GetPosition's answer, which in doubling mode is also the combo box's selected index.
  uint32_t position;
  const char *label;               // "labelValue"
  std::vector<std::string> items;  // the combo box's, in doubling mode
  long lastSize;                   // the size sent last
};

// Worked cases. Fixed step 64..4096 by 32 has (4096-64)/32+1 = 127 positions, and 256 is at
// (256-64)/32 = 6. A size of 100 lies between positions 1 and 2, so it goes up to 128 at position
// 2. Doubling 64..4096 gives 7 sizes with 256 at index 2. When capped at 1000, the fifth
// position's size is the maximum itself. A single size of 256 is shown as a one-item combo even
// with step 32, and selecting 1000 there returns 1 and sends nothing.
TEST(BufferSizePanelRanges, ShowAsFixedStepsOrDoublings) {
  const RangeCase cases[] = {
      {"fixed step", 64, 4096, 32, 256, S_OK, true, 127, 6, "256", {}, 256},
      {"between two positions", 64, 4096, 32, 100, S_OK, true, 127, 2, "128", {}, 128},
      {"doubling",
       64,
       4096,
       -1,
       256,
       S_OK,
       false,
       7,
       2,
       "256",
       {"64", "128", "256", "512", "1024", "2048", "4096"},
       256},
      {"doubling capped", 64, 1000, -1, 1000, S_OK, false, 5, 4, "1000", {"64", "128", "256", "512", "1024"}, 1000},
      {"one position", 256, 256, 32, 1000, 1, false, 1, 0, "256", {"256"}, 0},
  };
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stage for each case, so no range, selection or heard value carries over from the
    // previous case.
    BufferSizeStage fresh;
    LBufferSizePanel &p = *fresh.panel;
    ASSERT_EQ(p.SetBufferSizes(BufferRange(c.minimum, c.maximum, c.step)), S_OK);
    // Cleared after the range is set, so only what the selection itself sends is checked.
    fresh.listener->values.clear();
    EXPECT_EQ(p.SelectBufferSize(c.size), c.selected);
    EXPECT_EQ(p.IsFixedStep(), c.fixedStep);
    EXPECT_EQ(p.PositionCount(), c.positions);
    EXPECT_EQ(p.GetPosition(), c.position);
    EXPECT_EQ(TextOf(*fresh.Part<VN::LLabel>(u"labelValue")), c.label);
    const RCPtr<VN::LSlider> slider = fresh.Part<VN::LSlider>(u"slider");
    const RCPtr<VN::LComboBox> combo = fresh.Part<VN::LComboBox>(u"comboBoxBuffer");
    EXPECT_EQ(slider->IsMarkedVisible(), c.fixedStep);
    EXPECT_EQ(fresh.Part<VN::LButton>(u"buttonInc")->IsMarkedVisible(), c.fixedStep);
    EXPECT_EQ(fresh.Part<VN::LLabel>(u"labelBufferSizePow2")->IsMarkedVisible(), c.fixedStep);
    EXPECT_EQ(combo->IsMarkedVisible(), !c.fixedStep);
    EXPECT_EQ(fresh.Part<VN::LLabel>(u"labelBufferSize")->IsMarkedVisible(), !c.fixedStep);
    if (c.fixedStep) {
      // The slider's full scale maps to the last position index, for example 126 when there are
      // 127 positions, and its current value lands exactly on the chosen position.
      EXPECT_EQ(slider->ValueFromNormalized(1.0), static_cast<double>(c.positions - 1));
      EXPECT_DOUBLE_EQ(slider->ValueFromNormalized(slider->GetValue()), c.position);
    } else {
      EXPECT_EQ(fresh.ComboItems(), c.items);
      EXPECT_EQ(combo->GetSelectedIndex(), static_cast<LONG>(c.position));
    }
    if (c.selected == S_OK) {
      ASSERT_FALSE(fresh.listener->values.empty());
      EXPECT_EQ(fresh.listener->values.back(), c.lastSize);
    }
    // The size at the shown position is the number the label shows, for example 128 for the case
    // that asked for 100.
    EXPECT_EQ(p.IndexToSize(c.position), static_cast<uint32_t>(std::stoul(c.label)));
    // The size shown again: nothing to do, nothing sent.
    fresh.listener->values.clear();
    // Selecting the size already shown answers 1 and sends nothing, also in the one-position case,
    // where the size differs but no position can change.
    EXPECT_EQ(p.SelectBufferSize(c.size), 1);
    EXPECT_TRUE(fresh.listener->values.empty());
  }
}

// A range change sends the kept size once when it moved a control, and
// only that: refilled combo items whose text an old item below them still
// has must not move the selection item by item, each move a size sent.
TEST(BufferSizePanelRangeChanges, KeepTheChosenSizeAsTheNextAllowedOne) {
  // Worked cases. From fixed step, 96 becomes doubling's next allowed size, 128 at index 1, and is
  // sent. With the minimum raised from 32 to 64, size 64 moves from index 1 to index 0 and is
  // sent. 256 keeps index 2 under both doubling ranges, so nothing is sent. Under fixed step the
  // position stays 6 while the count falls from 127 to 63, and 256 is sent once.
  const struct {
    const char *name;
    BufferSizeRange from;
    int32_t size;
    BufferSizeRange to;
    bool fixedStep;
    uint32_t position;
    std::vector<long> sent;
  } cases[] = {
      {"fixed step to doubling", {64, 4096, 32}, 96, {64, 4096, -1}, false, 1, {128}},
      {"doubling from a larger minimum", {32, 4096, -1}, 64, {64, 4096, -1}, false, 0, {64}},
      {"doubling, same position", {64, 4096, -1}, 256, {64, 2048, -1}, false, 2, {}},
      {"fixed step, shorter range", {64, 4096, 32}, 256, {64, 2048, 32}, true, 6, {256}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BufferSizeStage fresh;
    LBufferSizePanel &p = *fresh.panel;
    ASSERT_EQ(p.SetBufferSizes(MakeBufferSizeRange(c.from)), S_OK);
    ASSERT_EQ(p.SelectBufferSize(c.size), S_OK);
    // Cleared after the first selection, so only what the range change sends is compared.
    fresh.listener->values.clear();
    ASSERT_EQ(p.SetBufferSizes(MakeBufferSizeRange(c.to)), S_OK);
    EXPECT_EQ(p.IsFixedStep(), c.fixedStep);
    EXPECT_EQ(p.GetPosition(), c.position);
    if (!c.fixedStep) {
      EXPECT_EQ(fresh.Part<VN::LComboBox>(u"comboBoxBuffer")->GetSelectedIndex(), static_cast<LONG>(c.position));
    }
    // Comparing whole vectors checks the number of sends as well as the sizes: none or exactly
    // one.
    EXPECT_EQ(fresh.listener->values, c.sent);
  }
}

// Every case is refused, or answers 1 for the unchanged range. In each case the panel stays in
// fixed step with 127 positions at position 6, and nothing is sent.
TEST_F(BufferSizePanelTest, MalformedAndEndlessRangesAreRefusedAndChangeNothing) {
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, 32)), S_OK);
  ASSERT_EQ(panel->SelectBufferSize(256), S_OK);
  listener->values.clear();
  VN::Variant twoItems;
  // A list of two ranges, which is refused even though each item is a valid range.
  const VN::Variant items[2] = {BufferRange(64, 4096, 32), BufferRange(64, 4096, 32)};
  twoItems.SetList(items, 2);
  VN::Variant number;
  number.SetInt32(64);
  const struct {
    const char *name;
    VN::Variant value;
    HRESULT result;
  } cases[] = {
      {"the same range", BufferRange(64, 4096, 32), 1},
      {"a negative step other than -1", BufferRange(64, 4096, -2), E_INVALIDARG},
      {"minimum above maximum", BufferRange(512, 64, 32), E_INVALIDARG},
      {"step 0 below the maximum", BufferRange(64, 4096, 0), E_INVALIDARG},
      {"doubling from 0", BufferRange(0, 4096, -1), E_INVALIDARG},
      {"not a list", number, E_INVALIDARG},
      {"a list of two", twoItems, E_INVALIDARG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel->SetBufferSizes(c.value), c.result);
    EXPECT_TRUE(panel->IsFixedStep());
    EXPECT_EQ(panel->PositionCount(), 127u);
    EXPECT_EQ(panel->GetPosition(), 6u);
  }
  EXPECT_TRUE(listener->values.empty());
  // Step 0 on a single size is no endless range: one position.
  EXPECT_EQ(panel->SetBufferSizes(BufferRange(128, 128, 0)), S_OK);
  EXPECT_EQ(panel->PositionCount(), 1u);
}

TEST_F(BufferSizePanelTest, RangesAtTheEndsOfTheIntegersNeitherLoopNorWrap) {
  // Sizes are unsigned: -1 is the largest.
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(3, -1, -1)), S_OK);
  // Doubling from 3 gives 3·2^0 up to 3·2^30 = 3221225472, which is 31 sizes. The next doubling
  // passes the maximum, so the maximum becomes the 32nd position.
  EXPECT_EQ(panel->PositionCount(), 32u);
  EXPECT_EQ(panel->IndexToSize(31), 0xFFFFFFFFu);
  // An index past the last position gives the last size rather than wrapping around.
  EXPECT_EQ(panel->IndexToSize(0xFFFFFFFFu), 0xFFFFFFFFu);
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(0, -1, 1)), S_OK);
  // Every 32-bit value is a position, one more than uint32 can count, which is why PositionCount
  // is compared as 64-bit.
  EXPECT_EQ(panel->PositionCount(), 0x100000000u);
  EXPECT_EQ(panel->SizeToIndex(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(panel->IndexToSize(0xFFFFFFFFu), 0xFFFFFFFFu);
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(-16, -1, 0x7FFFFFFF)), S_OK);
  // -16 as unsigned is 0xFFFFFFF0, and adding the step overflows, so only the minimum and the
  // maximum remain as positions.
  EXPECT_EQ(panel->PositionCount(), 2u);
  EXPECT_EQ(panel->IndexToSize(1), 0xFFFFFFFFu);
}

TEST_F(BufferSizePanelTest, TheStepButtonsMoveOnePositionAndStopAtTheEnds) {
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, 32)), S_OK);
  ASSERT_EQ(panel->SelectBufferSize(4096), S_OK);
  listener->values.clear();
  Click(u"buttonInc");
  EXPECT_EQ(listener->values, std::vector<long>{4096});
  // The top position, (4096-64)/32 = 126, is kept.
  EXPECT_EQ(panel->GetPosition(), 126u);
  Click(u"buttonDec");
  EXPECT_EQ(panel->GetPosition(), 125u);
  // Position 125 is 64 + 125 × 32 = 4064.
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelValue")), "4064");

  ASSERT_EQ(panel->SelectBufferSize(64), S_OK);
  listener->values.clear();
  Click(u"buttonDec");
  EXPECT_TRUE(listener->values.empty());
  // At position 0 the decrement button moves nothing and sends nothing.
  EXPECT_EQ(panel->GetPosition(), 0u);

  // In doubling mode the buttons are hidden and ignored.
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, -1)), S_OK);
  listener->values.clear();
  Click(u"buttonInc");
  EXPECT_TRUE(listener->values.empty());
}

TEST_F(BufferSizePanelTest, AHeldButtonRepeatsAfterAThirdOfASecondThenEveryQuarter) {
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, 32)), S_OK);
  listener->values.clear();
  std::vector<double> stepsAt;
  stage.app->elapsedSeconds = 0;
  Press(u"buttonInc");
  // The press itself takes the first step, 64 to 96, before any idle time passes.
  ASSERT_EQ(listener->values.size(), 1u);
  // Idles in 0.01 s ticks up to 1.10 s. Steps fall due at 0.30 s and then every 0.25 s, at 0.55,
  // 0.80 and 1.05, so four repeats come before the release.
  for (int k = 1; k <= 110; ++k) {
    const size_t before = listener->values.size();
    IdleAt(k / 100.0);
    if (listener->values.size() != before) stepsAt.push_back(k / 100.0);
  }
  Release(u"buttonInc");
  // Each step at the first idle call once it is due.
  ASSERT_EQ(stepsAt.size(), 4u);
  const double waited[4] = {stepsAt[0], stepsAt[1] - stepsAt[0], stepsAt[2] - stepsAt[1], stepsAt[3] - stepsAt[2]};
  const double due[4] = {0.3, 0.25, 0.25, 0.25};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_GE(waited[k], due[k] - 1e-9) << k;
    // The upper bound lets a step arrive up to one 0.01 s tick after it fell due.
    EXPECT_LE(waited[k], due[k] + 0.0101) << k;
  }
  EXPECT_EQ(listener->values, (std::vector<long>{96, 128, 160, 192, 224}));
  // The press and four repeats make five steps from 64: (224-64)/32 = 5.
  EXPECT_EQ(panel->GetPosition(), 5u);
}

TEST_F(BufferSizePanelTest, TheSliderSnapsToTheNearestPositionAndSendsItsSize) {
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, 32)), S_OK);
  listener->values.clear();
  const RCPtr<VN::LSlider> slider = Part<VN::LSlider>(u"slider");
  // 10.4 positions snaps to the nearest one, 10, whose size is 64 + 10 × 32 = 384.
  slider->SetValue(slider->NormalizedFromValue(10.4));
  EXPECT_EQ(panel->GetPosition(), 10u);
  EXPECT_DOUBLE_EQ(slider->ValueFromNormalized(slider->GetValue()), 10.0);
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelValue")), "384");
  ASSERT_FALSE(listener->values.empty());
  EXPECT_EQ(listener->values.back(), 384);
}

TEST_F(BufferSizePanelTest, ADragSnapsToPositionsAndSendsOnceAtItsEnd) {
  ASSERT_EQ(panel->SetBufferSizes(BufferRange(64, 4096, 32)), S_OK);
  listener->values.clear();
  const RCPtr<VN::LSlider> slider = Part<VN::LSlider>(u"slider");
  const RCPtr<VN::LControl> thumb = slider->GetThumb();
  ASSERT_TRUE(thumb);
  // Drives the pointer through the stage's services, clock and root, so the slider sees the press,
  // move and release as from the window.
  VN::Testing::PointerSteps pointer(stage.services, *stage.app, *stage.root);
  const VN::PointT<LONG> grab = thumb->GetOriginInRoot().Round();
  pointer.PressAt(thumb, grab);
  // Half the track: position 63 of 0..126.
  pointer.MoveTo(thumb, VN::PointT<LONG>(grab.x + 95, grab.y));
  ASSERT_TRUE(slider->IsDragging());
  EXPECT_EQ(panel->GetPosition(), 63u);
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelValue")), "2080");
  EXPECT_TRUE(listener->values.empty());
  pointer.Release(thumb);
  EXPECT_FALSE(slider->IsDragging());
  // The release sends exactly one size, the one where the drag ended.
  EXPECT_EQ(listener->values, std::vector<long>{2080});
  EXPECT_DOUBLE_EQ(slider->ValueFromNormalized(slider->GetValue()), 63.0);
}

}  // namespace
