// The panel's built-in skins and texts, loaded from the same resources the
// program carries: each of the three skins creates the whole window through
// the factory with the framework's and the panel's control types, every part
// the views look up is there with its skin type and class, the skins show
// the texts and visibility the views start from, and the application table
// holds every text the views read by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Application/FrameworkControlRegistration.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "ControlFixture.h"
#include "Controls/FrameworkControls.h"
#include "PanelControlTypes.h"

namespace {

using VN::RCPtr;
using VN::Testing::String;

// True for class T or any class derived from it; a part's class check uses it.
template <class T>
bool Is(const VN::LControl &control) {
  return dynamic_cast<const T *>(&control) != nullptr;
}

// One control the views find by name, with the skin type its descriptor must carry and a check of
// its C++ class.
struct SkinPart {
  std::vector<const char16_t *> path;  // names below "mainControl"
  // Compared with the descriptor's className, not with the C++ class.
  const char16_t *type;
  std::function<bool(const VN::LControl &)> isExpectedClass;
};

// Every part the views find by name, with the class they cast it to.
const std::vector<SkinPart> &Parts() {
  // Built once, on the first call, by the immediately invoked lambda, so the labels and buttons
  // appended below join the fixed entries in one static list.
  static const std::vector<SkinPart> parts = [] {
    // An empty path stands for the main control itself; there are 15 fixed entries.
    std::vector<SkinPart> list = {
        {{}, u"LumoMini.MainControl", Is<VN::LMainControl>},
        {{u"viewDevice"}, u"LumoMini.View.Device", Is<VN::LDeviceView>},
        {{u"viewStatus"}, u"ControlPanel.View.Status", Is<VN::LStatusView>},
        {{u"viewStatus", u"audioStatus"}, u"ControlPanel.AudioStatus", Is<VN::LAudioStatusPanel>},
        {{u"viewStatus", u"panelLLMStatus"}, u"ControlPanel.Panel.LLMStatus", Is<VN::LLLMStatusPanel>},
        {{u"viewDevice", u"panelVersions"}, u"ControlPanel.Panel.Versions", Is<VN::LVersionsPanel>},
        {{u"viewDevice", u"panelDriverStandardProperties"},
         u"ControlPanel.Panel.DriverStandardProperties",
         Is<VN::LDriverStandardPropertiesPanel>},
        {{u"viewDevice", u"panelHostControl"}, u"ControlPanel.Panel.HostControl", Is<VN::LHostControlPanel>},
        {{u"viewDevice", u"panelSupport"}, u"ControlPanel.Panel.Support", Is<VN::LSupportPanel>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate"},
         u"ControlPanel.Panel.SampleRate",
         Is<VN::LSampleRatePanel>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize"},
         u"ControlPanel.Panel.BufferSize",
         Is<VN::LBufferSizePanel>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"comboBoxClockSource"},
         u"Framework.ComboBox",
         Is<VN::LComboBox>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate", u"comboBoxSampleRate"},
         u"Framework.ComboBox",
         Is<VN::LComboBox>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"comboBoxBuffer"},
         u"Framework.ComboBox",
         Is<VN::LComboBox>},
        {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"slider"},
         u"Framework.Slider",
         Is<VN::LSlider>},
    };
    // Appends one Framework.Label part per name, each under its own copy of the parent path; for
    // example {viewStatus} with labelAttachedState gives {viewStatus, labelAttachedState}.
    auto labels = [&](std::vector<const char16_t *> parent, std::initializer_list<const char16_t *> names) {
      for (const char16_t *name : names) {
        std::vector<const char16_t *> path = parent;
        path.push_back(name);
        list.push_back({path, u"Framework.Label", Is<VN::LLabel>});
      }
    };
    // As labels, but each part must be a Framework.Button of class LButton.
    auto buttons = [&](std::vector<const char16_t *> parent, std::initializer_list<const char16_t *> names) {
      for (const char16_t *name : names) {
        std::vector<const char16_t *> path = parent;
        path.push_back(name);
        list.push_back({path, u"Framework.Button", Is<VN::LButton>});
      }
    };
    // These calls add 1 + 2 + 3 + 7 + 10 + 1 + 3 = 27 labels and then 2 + 2 + 5 = 9 buttons, so
    // Parts holds 15 + 27 + 9 = 51 entries.
    labels({u"viewStatus"}, {u"labelAttachedState"});
    labels({u"viewStatus", u"audioStatus"}, {u"labelStreamingStatus", u"labelAC3Status"});
    labels({u"viewStatus", u"panelLLMStatus"}, {u"labelLLMOnOff", u"labelLLMEnabledDisabled", u"labelSeparator"});
    labels({u"viewDevice", u"panelVersions"}, {u"labelDriverVersion", u"labelPanelVersion", u"labelFirmwareVersion",
                                               u"labelDriver", u"labelPanel", u"labelFirmware", u"labelVersions"});
    labels({u"viewDevice", u"panelDriverStandardProperties"},
           {u"labelBufferInfo", u"labelClockExternalAbsent", u"labelClockRateMismatch", u"labelInputLatencyLabel",
            u"labelInputLatency", u"labelOutputLatencyLabel", u"labelOutputLatency", u"labelRoundTripLatencyLabel",
            u"labelRoundTripLatency", u"labelClockSource"});
    labels({u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate"}, {u"labelSampleRate"});
    labels({u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize"},
           {u"labelValue", u"labelBufferSize", u"labelBufferSizePow2"});
    buttons({u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize"}, {u"buttonInc", u"buttonDec"});
    buttons({u"viewDevice", u"panelHostControl"}, {u"buttonASIOMonitor", u"buttonHighPerformance"});
    buttons({u"viewDevice", u"panelSupport"},
            {u"buttonManual", u"buttonUpdates", u"buttonSupport", u"buttonFAQ", u"buttonRegister"});
    return list;
  }();
  return parts;
}

// A control's starting label and visibility as the skin lays it out; every skin must match the
// same values.
struct SkinText {
  std::vector<const char16_t *> path;
  const char16_t *label;  // the "LABEL" text of the control's table
  bool visible;           // as the skin lays it out
};

// The texts the views show until a value arrives, and the parts the skin
// hides: the versions panel's driver row and heading, the other buffer-size
// mode, the warnings and latencies.
const std::vector<SkinText> &Texts() {
  // Static, so the table is built once and shared by every call.
  static const std::vector<SkinText> texts = {
      {{u"viewStatus", u"labelAttachedState"}, u"NOT_SET", true},
      {{u"viewStatus", u"audioStatus", u"labelStreamingStatus"}, u"Not Streaming", true},
      {{u"viewStatus", u"panelLLMStatus", u"labelLLMOnOff"}, u"NOT_SET", true},
      {{u"viewStatus", u"panelLLMStatus", u"labelLLMEnabledDisabled"}, u"Host Control Enabled", true},
      {{u"viewDevice", u"panelVersions", u"labelVersions"}, u"Versions", false},
      {{u"viewDevice", u"panelVersions", u"labelDriver"}, u"Driver:", false},
      {{u"viewDevice", u"panelVersions", u"labelDriverVersion"}, u"N/A", false},
      {{u"viewDevice", u"panelVersions", u"labelPanel"}, u"Package:", true},
      {{u"viewDevice", u"panelVersions", u"labelPanelVersion"}, u"N/A", true},
      {{u"viewDevice", u"panelVersions", u"labelFirmware"}, u"Firmware:", true},
      {{u"viewDevice", u"panelVersions", u"labelFirmwareVersion"}, u"N/A", true},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelClockSource"}, u"Clock Source", true},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelClockExternalAbsent"},
       u"Invalid External Clock Signal",
       false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelClockRateMismatch"}, u"Clock Rate Mismatch", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelBufferInfo"}, u"UNUSED", true},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelInputLatencyLabel"}, u"In Latency:", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelOutputLatencyLabel"}, u"Out Latency:", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelRoundTripLatencyLabel"}, u"In/Out Latency:", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelInputLatency"}, u"NOT_SET", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelOutputLatency"}, u"NOT_SET", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"labelRoundTripLatency"}, u"NOT_SET", false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate", u"labelSampleRate"}, u"Sample Rate", true},
      {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"labelBufferSize"},
       u"Preferred Buffer Size:",
       true},
      {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"labelBufferSizePow2"},
       u"Preferred Buffer Size:",
       false},
      {{u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"labelValue"}, u"NOT_SET", false},
      {{u"viewDevice", u"panelHostControl", u"buttonASIOMonitor"}, u"Disable Host Control", true},
      {{u"viewDevice", u"panelSupport", u"buttonManual"}, u"Manual", true},
      {{u"viewDevice", u"panelSupport", u"buttonUpdates"}, u"Updates", true},
      {{u"viewDevice", u"panelSupport", u"buttonSupport"}, u"Support", true},
      {{u"viewDevice", u"panelSupport", u"buttonFAQ"}, u"FAQ", true},
      {{u"viewDevice", u"panelSupport", u"buttonRegister"}, u"Register", true},
  };
  return texts;
}

// Names a path for failure messages; {viewStatus, audioStatus} gives
// "mainControl/viewStatus/audioStatus", and an empty path gives "mainControl".
std::string PathText(const std::vector<const char16_t *> &path) {
  std::string text = "mainControl";
  for (const char16_t *name : path) text += "/" + std::string(String(name).ToNarrow().GetChars());
  return text;
}

// Each test starts with the resources loaded for language 0x0409 and both the framework's and the
// panel's control types registered in the fixture's factory.
class BuiltInSkinTest : public VN::Testing::ControlFixture {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, since gtest does not run a test whose SetUp failed
    // fatally.
    ASSERT_EQ(factory->LoadResources(String(u"::"), 0x0409), S_OK);
    VN::RegisterFrameworkControls(*factory);
    PanelShell::RegisterPanelControls(*factory);
  }

  // The main window's control tree of skin `index`.
  RCPtr<VN::LControl> CreateMainControl(LONG index) {
    // The skin index is factory state and must be set before each creation; it also stays in force
    // for later lookups in the same test.
    factory->SetCurrentSkinIndex(index);
    return factory->CreateControlFromLayout(String(u"mainControl"), root);
  }

  // Walks the path one child name at a time and stops once a lookup gives null, so a part missing
  // at any depth comes back as null; an empty path returns the control unchanged.
  static RCPtr<VN::LControl> Find(RCPtr<VN::LControl> control, const std::vector<const char16_t *> &path) {
    for (const char16_t *name : path) {
      if (!control) break;
      control = control->FindChildControl(String(name));
    }
    return control;
  }

  // A text of the application table, or of the table of control `name`
  // under a parent of class `parentClass`.
  std::u16string Text(const char16_t *key, const char16_t *parentClass = nullptr, const char16_t *name = nullptr) {
    // Without a parent class the application table is used; with one, a descriptor of that class
    // is created only to key the factory's lookup of control name's table under it.
    RCPtr<VN::LStringTable> strings = factory->GetApplicationStringTable();
    if (parentClass) {
      RCPtr<VN::LControlDescriptor> parent =
          VN::LControlDescriptor::Create(String(parentClass), String(u"parent"), nullptr);
      strings = factory->GetStringTable(parent.Get(), String(name));
    }
    String text;
    // A missing table or key yields "(missing)", which then fails the caller's EXPECT_EQ with a
    // readable value.
    if (!strings || !strings->Lookup(key, text)) return u"(missing)";
    return std::u16string(text.GetChars());
  }
};

TEST_F(BuiltInSkinTest, EachSkinCreatesEveryPartTheViewsFindWithItsTypeAndClass) {
  // Entry i is the skin name expected at skin index i.
  const char16_t *const names[] = {u"AsianSkin", u"EuroSkin", u"Skin1"};
  for (LONG index = 0; index < 3; ++index) {
    // Tags every failure inside this iteration with the skin's name.
    SCOPED_TRACE(String(names[index]).ToNarrow().GetChars());
    RCPtr<VN::LControl> main = CreateMainControl(index);
    ASSERT_TRUE(main);
    // The window's layout: fixed at 432 x 420.
    const RCPtr<VN::LLayoutDescriptor> &layout = main->GetDescriptor()->layoutDescriptor;
    EXPECT_EQ(layout->xSizeAbs, 432);
    EXPECT_EQ(layout->ySizeAbs, 420);
    // Minimum equals maximum on both axes, so ApplicationBase's MainWindowStyle treats this layout
    // as fixed: caption, system menu and minimise box, with no sizing border and no maximise box.
    EXPECT_EQ(layout->xMinSizeAbs, 432);
    EXPECT_EQ(layout->xMaxSizeAbs, 432);
    EXPECT_EQ(layout->yMinSizeAbs, 420);
    EXPECT_EQ(layout->yMaxSizeAbs, 420);
    // Confirms the index actually selected the skin of that name.
    EXPECT_EQ(main->GetDescriptor()->skinDescriptor->name, String(names[index]));
    // Its font, which the application makes its default font: a point
    // larger for Asian scripts, a half point smaller for longer words.
    String family;
    float size = 0;
    // size starts at 0, so a call that leaves it unset fails the size check; style is not checked.
    LONG style = -1;
    factory->GetSkinFont(family, size, style);
    EXPECT_EQ(family, String(u"DejaVu Sans"));
    // 9, 7.5 and 8 points for indexes 0, 1 and 2; exact float comparison holds because each value
    // is exact in binary.
    EXPECT_EQ(size, (std::array<float, 3>{9, 7.5f, 8})[index]);
    for (const SkinPart &part : Parts()) {
      RCPtr<VN::LControl> control = Find(main, part.path);
      // A missing part ends the whole test, including later skins, while the type and class checks
      // below only record a failure and go on.
      ASSERT_TRUE(control) << PathText(part.path);
      EXPECT_EQ(control->GetDescriptor()->className, String(part.type)) << PathText(part.path);
      EXPECT_TRUE(part.isExpectedClass(*control)) << PathText(part.path);
    }
  }
}

// The skins' two images come from the program's resources: the combo
// boxes' arrow in their closed look, the check box's mark in its checked one.
TEST_F(BuiltInSkinTest, TheImagesOfTheLooksLoadFromTheResources) {
  // Only skin index 2 is examined here.
  RCPtr<VN::LControl> main = CreateMainControl(2);
  ASSERT_TRUE(main);
  // Finds the control, takes look number look from its skin's look list, and returns the visual
  // part of the non-client docked part named part; the result is null at any missing step.
  auto imagePart = [&](std::vector<const char16_t *> path, LONG look, const char16_t *part) {
    RCPtr<VN::LControl> control = Find(main, path);
    if (!control) return RCPtr<VN::LVisualPart>();
    const RCPtr<VN::LLookList> &looks = control->GetDescriptor()->skinDescriptor->lookList;
    // Both the entry pointer and the pointer it holds are checked before use.
    const RCPtr<VN::LLookDescriptor> *entry = looks ? looks->GetAt(look) : nullptr;
    if (!entry || !*entry) return RCPtr<VN::LVisualPart>();
    // Only non-client parts are searched, so a part docked elsewhere is never found.
    for (LONG k = 0; k < (*entry)->nonClientParts.GetCount(); ++k) {
      const RCPtr<VN::LDockedPart> &docked = *(*entry)->nonClientParts.GetAt(k);
      if (docked && docked->part && docked->part->name == String(part)) return docked->GetVisualPart();
    }
    return RCPtr<VN::LVisualPart>();
  };
  RCPtr<VN::LVisualPart> arrow =
      imagePart({u"viewDevice", u"panelDriverStandardProperties", u"comboBoxClockSource"}, 0, u"comboArrow");
  ASSERT_TRUE(arrow);
  // The arrow image is 9 wide and the mark 11, as loaded from the resources.
  EXPECT_EQ(arrow->GetWidth(), 9);
  RCPtr<VN::LVisualPart> mark = imagePart({u"viewDevice", u"panelHostControl", u"buttonASIOMonitor"}, 7, u"checkMark");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->GetWidth(), 11);
  // The same button has no checkMark in look 0, so the mark belongs to look 7 only.
  EXPECT_FALSE(imagePart({u"viewDevice", u"panelHostControl", u"buttonASIOMonitor"}, 0, u"checkMark"));
}

TEST_F(BuiltInSkinTest, EachSkinStartsWithTheTextsAndVisibilityTheViewsExpect) {
  // Texts has no per-skin column, so all three skins must give identical labels and visibility.
  for (LONG index = 0; index < 3; ++index) {
    RCPtr<VN::LControl> main = CreateMainControl(index);
    ASSERT_TRUE(main);
    for (const SkinText &text : Texts()) {
      RCPtr<VN::LControl> control = Find(main, text.path);
      ASSERT_TRUE(control) << PathText(text.path);
      const VN::LControlDescriptor &descriptor = *control->GetDescriptor();
      // The table is keyed by the control's parent descriptor and its own name, the same shape
      // Text builds by hand.
      RCPtr<VN::LStringTable> table = factory->GetStringTable(descriptor.parent, descriptor.name);
      String label;
      // A control with no table or no LABEL entry ends the test.
      ASSERT_TRUE(table && table->Lookup(u"LABEL", label)) << PathText(text.path);
      EXPECT_EQ(label, String(text.label)) << PathText(text.path);
      // Visibility comes from the layout descriptor, which is the skin's starting state.
      EXPECT_EQ(descriptor.layoutDescriptor->isVisible, text.visible) << PathText(text.path);
    }
  }
  // The support buttons' tooltips, and the clock and rate lists the device's
  // first values replace.
  const std::pair<const char16_t *, const char16_t *> tips[] = {
      {u"buttonManual", u"Get the latest Manual"},
      {u"buttonUpdates", u"Get the latest Driver"},
      {u"buttonSupport", u"Contact Zarn Technical Support"},
      {u"buttonFAQ", u"Answers to Frequently asked Questions"},
      {u"buttonRegister", u"Register your Tavra"}};
  // Checked once, after the loop, under the support panel's class, while the factory still holds
  // skin index 2.
  for (const auto &[button, tip] : tips) EXPECT_EQ(Text(u"TOOLTIP", u"ControlPanel.Panel.Support", button), tip);
  const char16_t *const clocks[] = {u"Internal", u"External (S/PDIF)", u"External (ADAT)", u"External (Word Clock)",
                                    u"External (AES/EBU)"};
  const char16_t *const rates[] = {u"44100", u"48000", u"88200", u"96000"};
  const char16_t *const items[] = {u"ITEM.0", u"ITEM.1", u"ITEM.2", u"ITEM.3", u"ITEM.4"};
  // ITEM.0 to ITEM.4 are the combo boxes' item keys; the clock list has five entries and the rate
  // list only four, so the rate loop uses the first four keys.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Text(items[i], u"ControlPanel.Panel.DriverStandardProperties", u"comboBoxClockSource"), clocks[i]);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Text(items[i], u"ControlPanel.Panel.SampleRate", u"comboBoxSampleRate"), rates[i]);
}

// Runs on the skin index the factory holds after SetUp, since no skin is selected here.
TEST_F(BuiltInSkinTest, TheApplicationTableHoldsEveryTextTheViewsReadByKey) {
  const std::pair<const char16_t *, const char16_t *> texts[] = {
      {u"ATTACHED_STATE_ATTACHED", u"Hardware Connected"},
      {u"ATTACHED_STATE_NOT_ATTACHED", u"Hardware Not Connected"},
      {u"STREAMING_STATUS_STREAMING", u"Streaming"},
      {u"STREAMING_STATUS_NOT_STREAMING", u"Not Streaming"},
      {u"LLM_ENABLED", u"Host Control Enabled"},
      {u"LLM_ON", u"LLM On"},
      {u"LLM_OFF", u"LLM Off"},
      {u"CLOCK_SOURCE_INTERNAL", u"Internal"},
      {u"CLOCK_SOURCE_SPDIF", u"S/PDIF"},
      {u"CLOCK_SOURCE_WORDCLOCK", u"Word Clock"},
      {u"CLOCK_SOURCE_ADAT", u"ADAT"},
      {u"CLOCK_SOURCE_AES", u"AES/EBU"},
      {u"HARDWARE_CONFIG_ERROR_TITLE", u"Error"},
      {u"HARDWARE_CONFIG_ERROR_MESSAGE",
       u"This control panel must exit because the Brokerd process was not found. If this error persists, you may "
       u"need to reinstall the driver package."},
      {u"PANEL_ERROR_CAPTION", u"Control Panel Error"},
      {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", u"The Sample Rate"},
      {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
       u"is not supported by this control panel, but the driver reports that it is available.  Please download and "
       u"install the latest driver package for your device."},
  };
  // Each key is looked up in the application table, with no parent class.
  for (const auto &[key, text] : texts) EXPECT_EQ(Text(key), text) << String(key).ToNarrow().GetChars();
  // The five support addresses: distinct https pages without white space,
  // the only addresses the shell opens.
  const char16_t *const urls[] = {u"URL_MANUAL", u"URL_UPDATES", u"URL_SUPPORT", u"URL_FAQ", u"URL_REGISTER"};
  // Holds the addresses already checked, so a duplicate fails at its second key.
  std::vector<std::u16string> seen;
  for (const char16_t *key : urls) {
    const std::u16string url = Text(key);
    EXPECT_EQ(url.rfind(u"https://", 0), 0u) << String(key).ToNarrow().GetChars();
    // No space, tab, carriage return or line feed may appear anywhere in the address.
    EXPECT_EQ(url.find_first_of(u" \t\r\n"), std::u16string::npos) << String(key).ToNarrow().GetChars();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), url), seen.end()) << String(key).ToNarrow().GetChars();
    // Added after the duplicate check, so an address is never compared with itself.
    seen.push_back(url);
  }
}

}  // namespace
