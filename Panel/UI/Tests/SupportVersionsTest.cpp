// The support links, each opening its own key's address, and the version
// rows from the engine's parameters 0 and 1.
#include <gtest/gtest.h>
#include <platform/DebugOutput.h>

#include <stdlib.h>

#include <string>

#include "PanelUiStage.h"
#include "Protocol/ParamIds.h"
#include "ViewsSkin.h"

namespace PanelUiTesting {
namespace {

using VN::LButton;
using VN::LLabel;

// The shell's record of an "open" of that address (the platform's
// ShellExecuteW writes one line per request to the debugger output).
std::string OpenRecord(const std::string &address) {
  return "ShellExecuteW \"open\" \"" + address + "\" parameters null directory null show 1 -> 42\n";
}

// The built-in skin's order and a reversed one: each button opens its own
// key's address.
TEST(SupportPanelTest, EachButtonOpensItsOwnKeysAddressWhateverTheOrder) {
  unsetenv("TAVRA_SHELL_OPEN_URLS");
  const struct {
    const char16_t *button;
    const char *address;
  } links[] = {
      {u"buttonManual", "https://manual.example/"},   {u"buttonUpdates", "https://updates.example/"},
      {u"buttonSupport", "https://support.example/"}, {u"buttonFAQ", "https://faq.example/"},
      {u"buttonRegister", "https://register.example/"},
  };
  const std::string reversed =
      Control("ControlPanel.Panel.Support", "panelSupport", 0, 0,
              Button("buttonRegister", 0) + Button("buttonFAQ", 100) + Button("buttonSupport", 200) +
                  Button("buttonUpdates", 300) + Button("buttonManual", 400),
              640, 20);
  for (const std::string &skin : {SupportPanelXml(), reversed}) {
    PanelUiStage stage(PanelUiStage::Skin(skin));
    ASSERT_TRUE(stage.Open(u"panelSupport"));
    for (const auto &link : links) {
      platform::TakeDebugOutput();
      stage.Click(stage.Find<LButton>({link.button}));
      EXPECT_EQ(platform::TakeDebugOutput(), OpenRecord(link.address));
    }
  }
}

TEST(SupportPanelTest, AMissingButtonLeavesTheOthersUnheard) {
  unsetenv("TAVRA_SHELL_OPEN_URLS");
  PanelUiStage stage(PanelUiStage::Skin(WithoutPart(SupportPanelXml(), "buttonRegister")));
  ASSERT_TRUE(stage.Open(u"panelSupport"));
  platform::TakeDebugOutput();
  stage.Click(stage.Find<LButton>({u"buttonManual"}));
  EXPECT_EQ(platform::TakeDebugOutput(), "");
}

TEST(VersionsPanelTest, Parameters0And1SetTheDriverAndFirmwareRows) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  auto row = [&](const char16_t *name) {
    return TextOf(*stage.Find<LLabel>({u"viewDevice", u"panelVersions", name}));
  };
  // Outside a machine no registry answers: the package row keeps its text.
  EXPECT_EQ(row(u"labelPanelVersion"), "N/A");
  stage.Deliver(ParamIdDriverVersion, TextValue("1.0.2.7"));
  stage.Deliver(ParamIdFirmwareVersion, TextValue("2.0.5"));
  EXPECT_EQ(row(u"labelDriverVersion"), "1.0.2.7");
  EXPECT_EQ(row(u"labelFirmwareVersion"), "2.0.5");
  EXPECT_EQ(row(u"labelPanelVersion"), "N/A");
  // A value that is not a text shows an empty text.
  stage.Deliver(ParamIdFirmwareVersion, BoolValue(true));
  EXPECT_EQ(row(u"labelFirmwareVersion"), "");
  // As the broker reports a gone device: an empty string.
  stage.Deliver(ParamIdDriverVersion, TextValue("\xC3\xA9"));
  EXPECT_EQ(row(u"labelDriverVersion"), "\xC3\xA9");
}

}  // namespace
}  // namespace PanelUiTesting
