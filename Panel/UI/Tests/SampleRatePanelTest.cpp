// The sample rate panel: the rate list in the combo box and in rate
// buttons, the refused lists, the error box for a rate whose button the
// skin lacks, the rate value shown with an external clock, and the user's
// choice sent as "NID_SAMPLE_RATE_CHANGE" while the panel's own selections
// send nothing.
#include "Common/SampleRatePanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeardValues.h"
#include "PanelUiStage.h"
#include "StandardPropertiesSkin.h"

namespace {

using namespace PanelUiTesting;
using VN::LSampleRatePanel;
using VN::RCPtr;

// The views with a sample rate panel of the given parts.
struct SampleRateStage {
  explicit SampleRateStage(const std::string &panelXml = SampleRatePanelXml())
      : stage(PanelUiStage::Skin(StandardPropertiesViewsXml(StandardPropertiesPanelXml(panelXml))),
              StandardPropertiesStrings()) {
    stage.Open();
    stage.DiscardQueued();
    panel = stage.Find<LSampleRatePanel>({u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate"});
    EXPECT_TRUE(panel);
    listener->RegisterNotification(RCPtr<VN::LNotificationDistributor>(panel), u"NID_SAMPLE_RATE_CHANGE");
  }
  ~SampleRateStage() { listener->UnregisterFromAll(); }

  RCPtr<VN::LComboBox> Combo() const {
    return RCPtr<VN::LComboBox>(
        dynamic_cast<VN::LComboBox *>(panel->FindChildControl(String(u"comboBoxSampleRate")).Get()));
  }
  RCPtr<VN::LButton> RateButton(const char16_t *name) const {
    return RCPtr<VN::LButton>(dynamic_cast<VN::LButton *>(panel->FindChildControl(String(name)).Get()));
  }
  std::vector<std::string> ComboItems() const {
    const RCPtr<VN::LListBox> list = Combo()->GetListBox();
    std::vector<std::string> items;
    for (LONG k = 0; k < list->GetItemCount(); ++k) items.push_back(list->GetItemText(k).ToNarrow().GetChars());
    return items;
  }

  PanelUiStage stage;
  RCPtr<LSampleRatePanel> panel;
  RCPtr<HeardValues<double>> listener{new HeardValues<double>};
};

const std::string kNotSupported96000 =
    "The Sample Rate 96000.000000 is not supported by this control panel, but the driver reports that it is "
    "available.  Please download and install the latest driver package for your device.";

TEST(SampleRatePanel, TheComboBoxShowsTheListAndFollowsTheChangeableFlag) {
  SampleRateStage s;
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, true), S_OK);
  EXPECT_EQ(s.ComboItems(), (std::vector<std::string>{"44100", "48000"}));
  EXPECT_EQ(s.Combo()->GetSelectedIndex(), 1);
  EXPECT_EQ(TextOf(*s.Combo()), "48000");
  EXPECT_TRUE(s.Combo()->IsEnabled(false));
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, true), 1);
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, false), 1);
  EXPECT_FALSE(s.Combo()->IsEnabled(false));
  // The panel's own selections sent nothing.
  EXPECT_TRUE(s.listener->values.empty());
  EXPECT_TRUE(s.stage.app->messageBoxes.empty());
}

TEST(SampleRatePanel, MalformedListsAreRefusedAndChangeNothing) {
  SampleRateStage s;
  ASSERT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 0, true), S_OK);
  EXPECT_EQ(s.panel->SetSampleRates({}, 0, true), E_INVALIDARG);
  EXPECT_EQ(s.panel->SetSampleRates({96000.0}, 1, true), E_INVALIDARG);
  EXPECT_EQ(s.panel->SetSampleRates({96000.0}, -1, true), E_INVALIDARG);
  EXPECT_EQ(s.ComboItems(), (std::vector<std::string>{"44100", "48000"}));
  EXPECT_EQ(s.Combo()->GetSelectedIndex(), 0);

  SampleRateStage bare(SampleRatePanelXml(false));
  EXPECT_EQ(bare.panel->SetSampleRates({44100.0}, 0, true), E_NOTIMPL);
  EXPECT_EQ(bare.panel->SelectSampleRate(44100.0), E_NOTIMPL);
}

TEST(SampleRatePanel, RateButtonsShowTheListAndReportRatesTheSkinHasNoButtonFor) {
  SampleRateStage s(SampleRatePanelXml(false, {"button44100", "button48000"}));
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0, 96000.0}, 1, true), S_OK);
  EXPECT_TRUE(s.RateButton(u"button44100")->IsEnabled(false));
  EXPECT_TRUE(s.RateButton(u"button48000")->IsEnabled(false));
  EXPECT_EQ(s.RateButton(u"button48000")->GetValue(), 1.0);
  EXPECT_EQ(s.RateButton(u"button44100")->GetValue(), 0.0);
  ASSERT_EQ(s.stage.app->messageBoxes.size(), 1u);
  EXPECT_EQ(s.stage.app->messageBoxes[0].caption, "Control Panel Error");
  EXPECT_EQ(s.stage.app->messageBoxes[0].text, kNotSupported96000);
  EXPECT_EQ(s.stage.app->messageBoxes[0].flags, static_cast<UINT>(MB_ICONERROR));

  // Locked: only the current rate's button stays enabled. A rate no button
  // stands for is left out without a box.
  s.stage.app->messageBoxes.clear();
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 32000.0}, 0, false), S_OK);
  EXPECT_TRUE(s.stage.app->messageBoxes.empty());
  EXPECT_TRUE(s.RateButton(u"button44100")->IsEnabled(false));
  EXPECT_EQ(s.RateButton(u"button44100")->GetValue(), 1.0);
  EXPECT_EQ(s.RateButton(u"button48000")->GetValue(), 0.0);
  EXPECT_FALSE(s.RateButton(u"button48000")->IsEnabled(false));

  // A button click sends its rate.
  s.panel->SetSampleRates({44100.0, 48000.0}, 0, true);
  s.stage.Click(RCPtr<VN::LControl>(s.RateButton(u"button48000")));
  EXPECT_EQ(s.listener->values, std::vector<double>{48000.0});
}

TEST(SampleRatePanel, WithAnExternalClockTheRateValueIsShown) {
  SampleRateStage s;
  ASSERT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 0, true), S_OK);
  EXPECT_EQ(s.panel->SelectSampleRate(47999.5), S_OK);
  EXPECT_EQ(TextOf(*s.Combo()), "48000");
  EXPECT_EQ(s.Combo()->GetSelectedIndex(), 1);
  ASSERT_EQ(s.panel->SetSampleRates({44100.0, 96000.0}, 0, true), S_OK);
  s.panel->SelectSampleRate(47999.5);
  EXPECT_EQ(TextOf(*s.Combo()), "48000");
  EXPECT_EQ(s.Combo()->GetSelectedIndex(), -1);
  // An internal clock shows the list's current rate instead.
  s.panel->SetExternalClock(false);
  EXPECT_FALSE(s.panel->IsExternalClock());
  EXPECT_EQ(TextOf(*s.Combo()), "44100");
  EXPECT_EQ(s.panel->SelectSampleRate(96000.0), S_OK);
  EXPECT_EQ(TextOf(*s.Combo()), "44100");
  EXPECT_TRUE(s.listener->values.empty());
}

// The choice is shown until the next rate list confirms or replaces it,
// also when that list is the one the panel has (the device kept its rate).
TEST(SampleRatePanel, TheUsersChoiceIsSentAndNoItemSendsNothing) {
  SampleRateStage s;
  s.panel->SetExternalClock(false);
  ASSERT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, true), S_OK);
  s.Combo()->SetSelectedIndex(0);
  EXPECT_EQ(s.listener->values, std::vector<double>{44100.0});
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, false), S_OK);
  EXPECT_EQ(s.Combo()->GetSelectedIndex(), 1);
  EXPECT_EQ(TextOf(*s.Combo()), "48000");
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 1, true), 1);
  s.Combo()->SetSelectedIndex(0);
  EXPECT_EQ(s.panel->SetSampleRates({44100.0, 48000.0}, 0, true), S_OK);
  EXPECT_EQ(TextOf(*s.Combo()), "44100");
  EXPECT_EQ(s.listener->values, (std::vector<double>{44100.0, 44100.0}));
  s.Combo()->SetSelectedIndex(-1);
  s.panel->ReceiveNotification(RCPtr<VN::LNotificationDistributor>(s.Combo()),
                               VN::LNotification::Create(u"NID_SELECTION_CHANGE", RCPtr<VN::LRefCountedObject>()));
  EXPECT_EQ(s.listener->values, (std::vector<double>{44100.0, 44100.0}));
}

}  // namespace
