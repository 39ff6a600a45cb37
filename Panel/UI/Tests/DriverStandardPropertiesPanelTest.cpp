// The driver standard properties panel through the main control's dispatch:
// the clock list and index in either order, the sample rate panel switched
// by the clock and the attach state, the lock warnings, the latencies, the
// buffer size waiting for its range, the refused values, and the user's
// choices written as parameters 3, 5 and 6 (the echo of a value being shown
// is not).
#include "Common/DriverStandardPropertiesPanel.h"

#include <gtest/gtest.h>

#include <PrivatePropertySets.h>

#include <string>
#include <vector>

#include "Common/BufferSizePanel.h"
#include "Common/SampleRatePanel.h"
#include "PanelUiStage.h"
#include "Protocol/ParamIds.h"
#include "Protocol/ParamValues.h"
#include "StandardPropertiesSkin.h"

namespace {

using namespace PanelUiTesting;
using VN::LDriverStandardPropertiesPanel;
using VN::RCPtr;

// A clock code with no known name. The panel shows its entry blank and SetClockSources answers
// E_FAIL.
constexpr int32_t kUnknownClockCode = 0x78787878;  // 'xxxx'

// Builds a clock source list from code and index pairs in the order given.
VN::Variant ClockList(std::vector<ClockSourcePair> pairs) { return MakeClockSourceList(pairs); }

// The views with the full standard properties panel.
struct StandardPropertiesStage {
  StandardPropertiesStage() {
    stage.Open();
    stage.DiscardQueued();
    // The panel found by path under the device view, as the main control's dispatch reaches it.
    panel = stage.Find<LDriverStandardPropertiesPanel>({u"viewDevice", u"panelDriverStandardProperties"});
    EXPECT_TRUE(panel);
  }

  template <class T>
  RCPtr<T> Part(const char16_t *name) const {
    // Null when the panel has no child of that name or the child is not a T.
    return RCPtr<T>(dynamic_cast<T *>(panel->FindChildControl(String(name)).Get()));
  }
  RCPtr<VN::LComboBox> ClockCombo() const { return Part<VN::LComboBox>(u"comboBoxClockSource"); }
  RCPtr<VN::LSampleRatePanel> RatePanel() const { return Part<VN::LSampleRatePanel>(u"panelSampleRate"); }
  RCPtr<VN::LBufferSizePanel> SizePanel() const { return Part<VN::LBufferSizePanel>(u"panelBufferSize"); }
  std::vector<std::string> ClockItems() const {
    const RCPtr<VN::LListBox> list = ClockCombo()->GetListBox();
    std::vector<std::string> items;
    for (LONG k = 0; k < list->GetItemCount(); ++k) items.push_back(list->GetItemText(k).ToNarrow().GetChars());
    return items;
  }
  // Whether the label is marked visible, regardless of whether its parents are shown.
  bool Shown(const char16_t *label) const { return Part<VN::LLabel>(label)->IsMarkedVisible(); }
  // The writes the panel sent, as "id=value" with the value as int or double.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const auto &write : stage.app->sent) {
      // Sample rate writes carry a double, and every other id is read as int32. An empty value is
      // recognised by having the type of a default-constructed Variant.
      const std::string value = write.value.GetType() == VN::Variant().GetType() ? "empty"
                                : write.id == ParamIdSampleRate ? std::to_string(write.value.GetDouble())
                                                                : std::to_string(write.value.GetInt32());
      sent.push_back(std::to_string(write.id) + "=" + value);
    }
    return sent;
  }

  // Built on the standard properties views skin and strings, through which the stage delivers each
  // id as the engine would.
  PanelUiStage stage{PanelUiStage::Skin(StandardPropertiesViewsXml()), StandardPropertiesStrings()};
  RCPtr<LDriverStandardPropertiesPanel> panel;
};

class DriverStandardPropertiesPanelTest : public testing::Test, public StandardPropertiesStage {};

TEST_F(DriverStandardPropertiesPanelTest, AnExternalClockDisablesTheSampleRatePanel) {
  // Attached first, so only the clock source decides whether the sample rate panel is enabled.
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  stage.Deliver(ParamIdClockSourceList, ClockList({{kClockSourceInternal, 0}, {kClockSourceSpdif, 1}}));
  EXPECT_EQ(ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF"}));
  EXPECT_TRUE(panel->IsClockListKnown());
  stage.Deliver(ParamIdClockSource, Int32Value(1));
  EXPECT_EQ(ClockCombo()->GetSelectedIndex(), 1);
  // An external clock, index 1 (S/PDIF), disables the rate panel and marks it external.
  EXPECT_FALSE(RatePanel()->IsEnabled(false));
  EXPECT_TRUE(RatePanel()->IsExternalClock());
  // The selection made while showing parameter 6 is not written back.
  EXPECT_TRUE(stage.app->sent.empty());

  // Back to index 0, the internal clock: the rate panel is enabled and no longer external.
  stage.Deliver(ParamIdClockSource, Int32Value(0));
  EXPECT_TRUE(RatePanel()->IsEnabled(false));
  EXPECT_FALSE(RatePanel()->IsExternalClock());
}

TEST_F(DriverStandardPropertiesPanelTest, AnIndexBeforeTheListWaitsForItAndTheAttachEnablesTheRates) {
  stage.Deliver(ParamIdAttachedState, BoolValue(false));
  stage.Deliver(ParamIdClockSource, Int32Value(0));
  // The index 0 delivered earlier is held until this list arrives and is then selected. That
  // happens while the list's id is being delivered, not id 6, so the write is no echo and goes
  // out.
  stage.Deliver(ParamIdClockSourceList, ClockList({{kClockSourceInternal, 0}, {kClockSourceAesEbu, 1}}));
  EXPECT_EQ(ClockCombo()->GetSelectedIndex(), 0);
  // Applied while the list was shown, the index goes back to the device.
  EXPECT_EQ(Sent(), std::vector<std::string>{"6=0"});
  // Internal clock, detached: disabled until attached.
  EXPECT_FALSE(RatePanel()->IsEnabled(false));
  EXPECT_FALSE(ClockCombo()->IsEnabled(false));
  // Attach and detach switch the rate panel and the clock combo box together while the clock is
  // internal.
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  EXPECT_TRUE(RatePanel()->IsEnabled(false));
  EXPECT_TRUE(ClockCombo()->IsEnabled(false));
  stage.Deliver(ParamIdAttachedState, BoolValue(false));
  EXPECT_FALSE(RatePanel()->IsEnabled(false));
  EXPECT_FALSE(ClockCombo()->IsEnabled(false));
}

// A new list refills the entries in place; the selected entry's new text,
// which an entry further down still has, must not move the selection there
// and write that entry to the device as the clock source.
TEST_F(DriverStandardPropertiesPanelTest, ANewListKeepsTheSelectedEntryAndWritesNothing) {
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  stage.Deliver(ParamIdClockSourceList,
                ClockList({{kClockSourceInternal, 0}, {0x6164746F /* 'adto' */, 1}, {kClockSourceSpdif, 2}}));
  // Index 1 is the middle entry. The refilled list gives that entry the text S/PDIF, which entry 2
  // had before.
  stage.Deliver(ParamIdClockSource, Int32Value(1));
  stage.Deliver(ParamIdClockSourceList,
                ClockList({{kClockSourceInternal, 0}, {kClockSourceSpdif, 1}, {0x6164746F /* 'adto' */, 2}}));
  EXPECT_EQ(ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF", "ADAT"}));
  // The selection stays at index 1 and no clock source goes to the device.
  EXPECT_EQ(ClockCombo()->GetSelectedIndex(), 1);
  EXPECT_TRUE(stage.app->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, UnknownCodesAndIndicesOutsideTheListChangeNothingFurther) {
  const VN::Variant list =
      ClockList({{kClockSourceInternal, 0}, {kClockSourceSpdif, 1}, {kUnknownClockCode, 2}, {kClockSourceAesEbu, 3}});
  EXPECT_EQ(panel->SetClockSources(list), E_FAIL);
  stage.Deliver(ParamIdClockSourceList, list);
  // Entries from the unknown code onward are left blank, the known code after it too, and the list
  // does not count as known.
  EXPECT_EQ(ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF", "", ""}));
  EXPECT_FALSE(panel->IsClockListKnown());

  stage.Deliver(ParamIdClockSourceList, ClockList({{kClockSourceInternal, 0}, {kClockSourceSpdif, 1}}));
  stage.Deliver(ParamIdClockSource, Int32Value(1));
  // Index 2 is one past this two-entry list, and -1 and 20 lie outside it too. Called directly
  // they answer E_INVALIDARG; delivered, they are dropped.
  for (int32_t outside : {2, -1, 20}) {
    EXPECT_EQ(panel->SelectClockSource(outside), E_INVALIDARG);
    stage.Deliver(ParamIdClockSource, Int32Value(outside));
  }
  EXPECT_EQ(ClockCombo()->GetSelectedIndex(), 1);
  // The last valid index, 1, still stands, so the external clock state stays.
  EXPECT_TRUE(RatePanel()->IsExternalClock());

  // Not a clock list: refused, the entries stay.
  VN::Variant notPairs;
  // A list of plain numbers rather than code and index pairs.
  const VN::Variant numbers[2] = {Int32Value(0), Int32Value(1)};
  notPairs.SetList(numbers, 2);
  EXPECT_EQ(panel->SetClockSources(notPairs), E_INVALIDARG);
  EXPECT_EQ(ClockItems(), (std::vector<std::string>{"Internal", "S/PDIF"}));
  EXPECT_TRUE(stage.app->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, TheLockStateShowsOneWarningOrNone) {
  // With no broker the engine's parameter 7 is empty, read as 0 at start.
  EXPECT_TRUE(Shown(u"labelClockExternalAbsent"));
  EXPECT_FALSE(Shown(u"labelClockRateMismatch"));
  // The buffer information label is shown from the start.
  EXPECT_TRUE(Shown(u"labelBufferInfo"));
  const struct {
    int32_t state;
    bool absent, mismatch;
  } states[] = {{kClockLockedAtOtherRate, false, true},
                {3, false, true},  // unknown: the warnings stay as they were
                {kClockLocked, false, false},
                {kClockNotLocked, true, false},
                {3, true, false}};
  // Each lock state leaves at most one warning shown. The unknown state 3 keeps whichever warning
  // the previous state left.
  for (const auto &s : states) {
    stage.Deliver(ParamIdClockLock, Int32Value(s.state));
    EXPECT_EQ(Shown(u"labelClockExternalAbsent"), s.absent) << s.state;
    EXPECT_EQ(Shown(u"labelClockRateMismatch"), s.mismatch) << s.state;
  }
}

TEST_F(DriverStandardPropertiesPanelTest, LatenciesFollowTheBufferSizeAndRateWhileHidden) {
  // The latency labels start hidden; the checks below show they still take their values.
  for (const char16_t *label : {u"labelInputLatencyLabel", u"labelInputLatency", u"labelOutputLatencyLabel",
                                u"labelOutputLatency", u"labelRoundTripLatencyLabel", u"labelRoundTripLatency"})
    EXPECT_FALSE(Shown(label));
  stage.app->engineAnswers[ParamIdLatencies] = MakeLatencies(Latencies{64.4, 80.6});
  // A delivered buffer size makes the panel read the latencies from the engine. They are shown
  // rounded: 64.4 as 64, 80.6 as 81, and the round trip of 145.
  stage.Deliver(ParamIdBufferSize, Int32Value(64));
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelInputLatency")), "64");
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelOutputLatency")), "81");
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelRoundTripLatency")), "145");
  stage.app->engineAnswers[ParamIdLatencies] = MakeLatencies(Latencies{128.0, 130.0});
  VN::Variant rate;
  rate.SetDouble(48000.0);
  // A delivered sample rate reads them again: 128 + 130 gives a round trip of 258.
  stage.Deliver(ParamIdSampleRate, rate);
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelRoundTripLatency")), "258");
  // No latencies (no broker): zeros.
  stage.app->engineAnswers.clear();
  stage.Deliver(ParamIdBufferSize, Int32Value(128));
  EXPECT_EQ(TextOf(*Part<VN::LLabel>(u"labelRoundTripLatency")), "0");
}

TEST_F(DriverStandardPropertiesPanelTest, ABufferSizeBeforeTheRangeIsAppliedWithIt) {
  // No range is known yet, so the size 256 waits.
  stage.Deliver(ParamIdBufferSize, Int32Value(256));
  EXPECT_FALSE(panel->IsRangeKnown());
  stage.Deliver(ParamIdBufferSizeRange, MakeBufferSizeRange(BufferSizeRange{64, 4096, 32}));
  EXPECT_TRUE(panel->IsRangeKnown());
  // The waiting size is applied with the range at (256-64)/32 = 6. That happens during the range's
  // delivery, so it is written as parameter 3.
  EXPECT_EQ(SizePanel()->GetPosition(), 6u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"3=256"});
  // Later sizes select at once; the echo of the one being shown is not sent.
  stage.Deliver(ParamIdBufferSize, Int32Value(128));
  // 128 is at (128-64)/32 = 2. It is shown while its own id is being delivered, so its echo is not
  // written.
  EXPECT_EQ(SizePanel()->GetPosition(), 2u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"3=256"});
}

TEST(DriverStandardPropertiesPanelPending, ABufferSizeOfZeroOrBelowBeforeTheRangeIsNotApplied) {
  for (int32_t size : {0, -64}) {
    SCOPED_TRACE(size);
    StandardPropertiesStage s;
    s.stage.Deliver(ParamIdBufferSize, Int32Value(size));
    // A refused range leaves the range unknown and the size waiting.
    s.stage.Deliver(ParamIdBufferSizeRange, MakeBufferSizeRange(BufferSizeRange{64, 4096, -2}));
    EXPECT_FALSE(s.panel->IsRangeKnown());
    s.stage.Deliver(ParamIdBufferSizeRange, MakeBufferSizeRange(BufferSizeRange{64, 4096, 32}));
    EXPECT_TRUE(s.panel->IsRangeKnown());
    // A waiting size of 0 or below is dropped: the panel stays at position 0, the minimum 64, and
    // nothing is written.
    EXPECT_EQ(s.SizePanel()->GetPosition(), 0u);
    EXPECT_EQ(TextOf(*s.SizePanel()->FindChildControl(String(u"labelValue"))), "64");
    EXPECT_TRUE(s.stage.app->sent.empty());
  }
}

TEST_F(DriverStandardPropertiesPanelTest, TheRateListReachesTheRatesAndItsFlagTheClockWhileAttached) {
  stage.Deliver(ParamIdAttachedState, BoolValue(false));
  stage.Deliver(ParamIdClockSourceList, ClockList({{kClockSourceInternal, 0}}));
  stage.Deliver(ParamIdClockSource, Int32Value(0));
  // The list's first field picks the shown rate, so index 0 shows 44100.
  stage.Deliver(ParamIdSampleRateList, MakeSampleRateList(SampleRateList{0, false, {44100.0, 48000.0}}));
  const RCPtr<VN::LComboBox> rates = RCPtr<VN::LComboBox>(
      dynamic_cast<VN::LComboBox *>(RatePanel()->FindChildControl(String(u"comboBoxSampleRate")).Get()));
  EXPECT_EQ(TextOf(*rates), "44100");
  // Detached: the clock combo box follows the attach state only.
  EXPECT_FALSE(ClockCombo()->IsEnabled(false));
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  EXPECT_TRUE(ClockCombo()->IsEnabled(false));
  // While attached, the list's flag decides the clock combo box: false disables it, true enables
  // it.
  stage.Deliver(ParamIdSampleRateList, MakeSampleRateList(SampleRateList{1, false, {44100.0, 48000.0}}));
  EXPECT_FALSE(ClockCombo()->IsEnabled(false));
  stage.Deliver(ParamIdSampleRateList, MakeSampleRateList(SampleRateList{1, true, {44100.0, 48000.0}}));
  EXPECT_TRUE(ClockCombo()->IsEnabled(false));

  // Fewer than two items: refused without effect.
  VN::Variant oneItem;
  const VN::Variant index = Int32Value(0);
  oneItem.SetList(&index, 1);
  stage.Deliver(ParamIdSampleRateList, oneItem);
  EXPECT_TRUE(ClockCombo()->IsEnabled(false));
  // A one-item list is refused, so the last accepted list still stands, with index 1 showing 48000
  // and the clock combo box enabled.
  EXPECT_EQ(TextOf(*rates), "48000");
  EXPECT_TRUE(stage.app->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, TheUsersChoicesAreWrittenAsParameters) {
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  stage.Deliver(ParamIdClockSourceList, ClockList({{kClockSourceInternal, 0}, {kClockSourceSpdif, 1}}));
  stage.Deliver(ParamIdClockSource, Int32Value(0));
  stage.Deliver(ParamIdSampleRateList, MakeSampleRateList(SampleRateList{1, true, {44100.0, 48000.0}}));
  stage.Deliver(ParamIdBufferSizeRange, MakeBufferSizeRange(BufferSizeRange{64, 4096, -1}));
  stage.Deliver(ParamIdBufferSize, Int32Value(256));
  stage.app->sent.clear();

  // Each user choice is written as soon as it is made, in this order. Clock index 1 becomes 6=1,
  // rate index 0 becomes 44100 as parameter 5, and doubling index 3 from 64 gives 512 as parameter
  // 3.
  ClockCombo()->SetSelectedIndex(1);
  RCPtr<VN::LComboBox>(
      dynamic_cast<VN::LComboBox *>(RatePanel()->FindChildControl(String(u"comboBoxSampleRate")).Get()))
      ->SetSelectedIndex(0);
  RCPtr<VN::LComboBox>(dynamic_cast<VN::LComboBox *>(SizePanel()->FindChildControl(String(u"comboBoxBuffer")).Get()))
      ->SetSelectedIndex(3);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"6=1", "5=" + std::to_string(44100.0), "3=512"}));
}

TEST_F(DriverStandardPropertiesPanelTest, AnIdOutsideTheModuleIsALogicError) {
  try {
    // An id the panel does not own must throw rather than be dropped.
    panel->SetParamValueLocal(ParamIdStreaming, Int32Value(1));
    FAIL() << "no exception";
  } catch (const std::logic_error &error) {
    // rfind from position 0 checks that the message starts with the class, method and path prefix.
    EXPECT_EQ(std::string(error.what())
                  .rfind("Logic Error : VN::LDriverStandardPropertiesPanel::SetParamValueLocal : "
                         "UI\\Common\\DriverStandardPropertiesPanel",
                         0),
              0u)
        << error.what();
  }
}

}  // namespace
