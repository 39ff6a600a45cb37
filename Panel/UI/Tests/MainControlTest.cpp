// The main control and the device view: the attach state, the dispatch of
// the engine's values to the modules that own them, the echo rule, and the
// skins that lack a view or a panel.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/HostControlPanel.h"
#include "Common/VersionsPanel.h"
#include "DeviceView.h"
#include "MainControl.h"
#include "PanelUiStage.h"
#include "Protocol/ParamIds.h"
#include "StatusView.h"
#include "ViewsSkin.h"

namespace PanelUiTesting {
namespace {

using VN::LButton;
using VN::LLabel;

constexpr char kBrokerMissing[] =
    "This control panel must exit because the Brokerd process was not found. If this error persists, you may "
    "need to reinstall the driver package.";

std::string AttachLabel(const PanelUiStage &stage) {
  const RCPtr<LLabel> label = stage.Find<LLabel>({u"viewStatus", u"labelAttachedState"});
  return label ? TextOf(*label) : "(none)";
}

TEST(MainControlTest, AttachStateShowsConnectedOrNot) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  EXPECT_EQ(AttachLabel(stage), "NOT_SET");
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  EXPECT_EQ(AttachLabel(stage), "Hardware Connected");
  stage.Deliver(ParamIdAttachedState, BoolValue(false));
  EXPECT_EQ(AttachLabel(stage), "Hardware Not Connected");
  EXPECT_TRUE(stage.app->messageBoxes.empty());
  EXPECT_FALSE(stage.app->IsExiting());
}

// The offline engine answers the start-up request of -2 with an empty value,
// as when no broker can be reached.
TEST(MainControlTest, NoBrokerShowsTheErrorBoxThenEndsTheProgram) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  ASSERT_EQ(stage.app->requests, (std::vector<std::pair<int, int>>{{-2, 1}, {0, 14}}));
  stage.Drain();
  EXPECT_EQ(AttachLabel(stage), "Hardware Not Connected");
  ASSERT_EQ(stage.app->messageBoxes.size(), 1u);
  EXPECT_EQ(stage.app->messageBoxes[0].caption, "Error");
  EXPECT_EQ(stage.app->messageBoxes[0].text, kBrokerMissing);
  EXPECT_EQ(stage.app->messageBoxes[0].flags, 0x10u);
  EXPECT_TRUE(stage.app->IsExiting());
}

TEST(MainControlTest, EachIdReachesTheModuleThatOwnsItAndOthersChangeNothing) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  stage.Deliver(ParamIdFirmwareVersion, TextValue("2.0.5"));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewDevice", u"panelVersions", u"labelFirmwareVersion"})), "2.0.5");
  stage.Deliver(ParamIdStreaming, BoolValue(true));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"audioStatus", u"labelStreamingStatus"})), "Streaming");
  // 11 to 13 pass the host control module and the device view.
  stage.Deliver(ParamIdASIOMonitor, BoolValue(true));
  EXPECT_EQ(stage.Find<LButton>({u"viewDevice", u"panelHostControl", u"buttonASIOMonitor"})->GetValue(), 1.0);
  stage.Deliver(ParamIdLLMOn, BoolValue(true));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"panelLLMStatus", u"labelLLMOnOff"})), "LLM On");
  stage.Deliver(ParamIdLLMEnabled, BoolValue(true));
  EXPECT_TRUE(stage.Find<LLabel>({u"viewStatus", u"panelLLMStatus", u"labelSeparator"})->IsMarkedVisible());

  // Outside 0..13 and -2, and empty values: dropped.
  for (int id : {14, -3, -248}) stage.Deliver(id, TextValue("9.9"));
  stage.Deliver(ParamIdFirmwareVersion, VN::Variant());
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewDevice", u"panelVersions", u"labelFirmwareVersion"})), "2.0.5");
  EXPECT_EQ(AttachLabel(stage), "NOT_SET");
  EXPECT_TRUE(stage.app->sent.empty());
  EXPECT_TRUE(stage.app->messageBoxes.empty());
}

// A standard properties panel that, shown a value, writes it back (as a
// combo box reports the selection it was just set to) and writes another
// id too.
class EchoingStandardPropertiesPanel : public VN::LDriverStandardPropertiesPanel {
 public:
  using LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel;
  int SetParamValueLocal(int id, const VN::Variant &value) override {
    IRootModule *root = PanelUi::RootModuleOf(*this);
    root->NotifyParamValue(id, value);
    root->NotifyParamValue(ParamIdBufferSize, value);
    return LDriverStandardPropertiesPanel::SetParamValueLocal(id, value);
  }
};

TEST(MainControlTest, TheEchoOfTheValueBeingDeliveredIsNotSent) {
  constexpr char kPanelClass[] = "ControlPanel.Panel.DriverStandardProperties";
  std::string xml = ViewsXml();
  xml.replace(xml.find(kPanelClass), std::strlen(kPanelClass), "Test.Echoing");
  PanelUiStage stage(PanelUiStage::Skin(xml));
  stage.factory->RegisterControlCreateFunction(String(u"Test.Echoing"),
                                               &VN::LControl::Create<EchoingStandardPropertiesPanel>);
  auto *mainControl = dynamic_cast<VN::LMainControl *>(stage.Open().Get());
  ASSERT_TRUE(mainControl);
  stage.DiscardQueued();

  VN::Variant rate;
  rate.SetDouble(48000.0);
  stage.Deliver(ParamIdSampleRate, rate);
  ASSERT_EQ(stage.app->sent.size(), 1u);
  EXPECT_EQ(stage.app->sent[0].id, ParamIdBufferSize);
  EXPECT_EQ(mainControl->GetDispatchId(), -1);

  rate.SetDouble(44100.0);
  mainControl->NotifyParamValue(ParamIdSampleRate, rate);
  ASSERT_EQ(stage.app->sent.size(), 2u);
  EXPECT_EQ(stage.app->sent[1].id, ParamIdSampleRate);
  EXPECT_EQ(stage.app->sent[1].value.GetDouble(), 44100.0);
}

// A skin change asks the root control for the window's bounds: the device
// view answers the base's 0 and leaves the rectangle, with or without it.
TEST(MainControlTest, TheWindowKeepsItsRectangleWhenTheSkinChanges) {
  for (const std::string &xml : {ViewsXml(), WithoutPart(ViewsXml(), "viewDevice")}) {
    PanelUiStage stage(PanelUiStage::Skin(xml));
    RCPtr<VN::LControl> opened = stage.Open();
    ASSERT_TRUE(opened);
    VN::RectT<LONG> bounds(10, 20, 432, 420);
    EXPECT_EQ(opened->AdjustRootBounds(bounds), 0);
    EXPECT_EQ(bounds, VN::RectT<LONG>(10, 20, 432, 420));
  }
}

// The modules answer only their own ids; the main control's dispatch never
// hands them another, so any other is a programming error.
TEST(MainControlTest, AnIdOutsideAViewsModuleIsALogicError) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  const RCPtr<VN::LDeviceView> device = stage.Find<VN::LDeviceView>({u"viewDevice"});
  const struct {
    LParameterizedModule *module;
    bool child;
    int id;
    const char *message;
  } cases[] = {
      {device.Get(), true, ParamIdStreaming,
       "Logic Error : VN::LDeviceView::SetParamValueChild : UI\\DeviceView : Line "},
      {device->GetVersions().Get(), false, ParamIdBufferSizeRange,
       "Logic Error : VN::LVersionsPanel::SetParamValueLocal : UI\\Common\\VersionsPanel : Line "},
      {device->GetAudioStatus().Get(), false, ParamIdASIOMonitor,
       "Logic Error : VN::LAudioStatusPanel::SetParamValueLocal : UI\\Common\\AudioStatusPanel : Line "},
  };
  for (const auto &c : cases) {
    try {
      c.child ? c.module->SetParamValueChild(c.id, BoolValue(true)) : c.module->SetParamValueLocal(c.id, BoolValue(true));
      ADD_FAILURE() << c.message;
    } catch (const VN::Exception<std::logic_error> &error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

TEST(MainControlTest, ASkinWithoutTheVersionsPanelStillInitialises) {
  PanelUiStage stage(PanelUiStage::Skin(WithoutPart(ViewsXml(), "panelVersions")));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  const RCPtr<VN::LDeviceView> device = stage.Find<VN::LDeviceView>({u"viewDevice"});
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->GetVersionsPanel());
  EXPECT_FALSE(device->GetStandardPropertiesPanel());
  EXPECT_FALSE(device->GetHostControlPanel());
  EXPECT_TRUE(device->GetHostControl());
  stage.Deliver(ParamIdFirmwareVersion, TextValue("2.0.5"));
  stage.Deliver(ParamIdASIOMonitor, BoolValue(true));
  EXPECT_EQ(stage.Find<LButton>({u"viewDevice", u"panelHostControl", u"buttonASIOMonitor"})->GetValue(), 0.0);
  // The status view, beside it, still follows.
  stage.Deliver(ParamIdLLMOn, BoolValue(true));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"panelLLMStatus", u"labelLLMOnOff"})), "LLM On");
}

TEST(MainControlTest, ASkinWithoutTheDeviceViewFailsInitializeYetSubscribesAndAsks) {
  PanelUiStage stage(PanelUiStage::Skin(WithoutPart(ViewsXml(), "viewDevice")));
  RCPtr<VN::LControl> opened = stage.Open();
  auto *mainControl = dynamic_cast<VN::LMainControl *>(opened.Get());
  ASSERT_TRUE(mainControl);
  EXPECT_EQ(mainControl->Initialize(), E_FAIL);
  EXPECT_FALSE(mainControl->GetDevice());
  EXPECT_EQ(stage.app->requests.size(), 4u);  // twice: at creation and again here
  stage.DiscardQueued();
  // Still subscribed: the attach state reaches no device view, and -2 empty
  // still ends the program.
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  EXPECT_EQ(AttachLabel(stage), "NOT_SET");
  stage.Deliver(ParamIdStreaming, BoolValue(true));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"audioStatus", u"labelStreamingStatus"})), "");
  stage.Deliver(ParamIdAttachedState, VN::Variant());
  EXPECT_EQ(stage.app->messageBoxes.size(), 1u);
}

}  // namespace
}  // namespace PanelUiTesting
