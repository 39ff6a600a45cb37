// The whole panel against the real broker: three processes in one machine.
// The tests' build of the panel program (PanelWithTreeDump, installed as
// Panel.exe) started with Machine::Run; Brokerd.exe, which the panel's client
// library starts from the folder the registry names; and as the broker's
// device the broker tests' control filter, the kernel module
// BrokerFilterDevice, behind the instance's LastPath. The test scripts the
// filter (RemoteFilter), plays the device monitor service
// (BrokerFixture::SetAttached) and another client of the broker
// (BrokerPipeClient), and sees the panel only from outside: screenshots,
// input through the machine and the control-tree dump, which it waits on.
// Each screenshot and its dump are kept under PanelBrokerTest.shots/ in the
// test's working folder.
#include <gtest/gtest.h>

#include "ApprovedPicture.h"
#include "PanelBrokerFixture.h"

namespace {

using PanelTesting::ControlRecord;
using PanelTesting::ControlTree;
using PanelTesting::kPanel;

class PanelBrokerTest : public PanelTesting::PanelBrokerFixture {};

TEST_F(PanelBrokerTest, StartsOnTheBrokerItsLibraryStartedAndDumpsItsTree) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  EXPECT_TRUE(machine::WaitUntil([&] { return BrokerStartedFromThePackageFolder(); }));
  const std::optional<ControlTree> tree = WaitForTree("start", [](const ControlTree &t) { return t.Find("mainControl"); });
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->skinName, "Skin1");
  EXPECT_EQ(tree->lcid & 0x3FF, 0x09u) << "English";
  ASSERT_EQ(tree->windows.size(), 1u);
  // Inside the dialog frame and below the caption.
  EXPECT_EQ(tree->windows[0].left, m_window.left + 3);
  EXPECT_EQ(tree->windows[0].top, m_window.top + 26);
  const ControlRecord *main = tree->Find("mainControl");
  EXPECT_EQ(main->className, "LumoMini.MainControl");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->enabled);
  ASSERT_EQ(machine::ClickCloseBox(machine(), m_window), 0u);
  EXPECT_EQ(machine().WaitForExit(m_panel, machine::kWaitBound), 1u);
}

// After start-up the panel shows the device as the broker reports it, in
// the built-in English skin; the picture is the approved one.
TEST_F(PanelBrokerTest, ShowsTheConnectedDeviceAsApproved) {
  const std::optional<ControlTree> tree = StartConnected("start");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->skinName, "Skin1");
  EXPECT_EQ(Text(*tree, "labelStreamingStatus"), "Not Streaming");
  EXPECT_TRUE(Enabled(*tree, "comboBoxSampleRate"));
  EXPECT_TRUE(Enabled(*tree, "comboBoxClockSource"));
  for (const char *hidden : {"labelClockExternalAbsent", "labelClockRateMismatch", "labelInputLatencyLabel",
                             "labelInputLatency", "labelOutputLatencyLabel", "labelOutputLatency",
                             "labelRoundTripLatencyLabel", "labelRoundTripLatency", "labelLLMEnabledDisabled",
                             "labelSeparator", "labelLLMOnOff", "labelDriver", "labelDriverVersion", "labelVersions"})
    EXPECT_FALSE(Shown(*tree, hidden)) << hidden;
  // Parameter 11 false: no check mark.
  ASSERT_TRUE(tree->Find("buttonASIOMonitor"));
  EXPECT_EQ(tree->Find("buttonASIOMonitor")->value, 0);
  for (const char *shown : {"buttonManual", "buttonFAQ", "buttonSupport", "buttonUpdates", "buttonRegister",
                            "labelPanelVersion", "labelFirmwareVersion"})
    EXPECT_TRUE(Shown(*tree, shown)) << shown;
  EXPECT_EQ(Text(*tree, "labelPanelVersion"), "1.1.0");

  // Painting follows the values: wait until the picture matches.
  std::string difference;
  std::optional<machine::Screenshot> shot;
  const bool approved = machine::WaitUntil([&] {
    shot = machine().TakeScreenshot(m_window.hwnd);
    if (!shot) return false;
    difference = PanelTesting::CompareWithApproved(*shot, "PanelConnected", *tree, tree->windows[0].left - m_window.left,
                                                   tree->windows[0].top - m_window.top);
    return difference.empty();
  });
  EXPECT_TRUE(approved) << difference << "; the picture is " << (m_shots / "PanelConnected.png").string();
  if (shot) machine::WriteScreenshotPng(*shot, (m_shots / "PanelConnected.png").string());
}

// A host taking low-latency monitoring over (another client of the broker,
// as an ASIO host would) shows the monitoring labels.
TEST_F(PanelBrokerTest, AHostTakingMonitoringOverShowsTheMonitoringLabels) {
  ASSERT_TRUE(StartConnected("start"));
  BrokerTesting::BrokerPipeClient host;
  ASSERT_TRUE(host.Connect(VN::StringW(BrokerTesting::kDeviceIdText)));
  VN::Variant on;
  on.SetBool(true);
  ASSERT_TRUE(host.Set(ParamIdHostLLMEnable, on));
  ASSERT_TRUE(host.Set(ParamIdHostLLMOn, on));
  EXPECT_TRUE(WaitForTree("host", [](const ControlTree &t) {
    return Shown(t, "labelLLMEnabledDisabled") && Shown(t, "labelSeparator") && Shown(t, "labelLLMOnOff") &&
           Text(t, "labelLLMEnabledDisabled") == "Host Control Enabled" && Text(t, "labelLLMOnOff") == "LLM On";
  }));
}

// "44100" chosen in the rate combo box with clicks through the machine is
// written to the device once, and the combo box shows it.
TEST_F(PanelBrokerTest, ARateChosenWithClicksIsWrittenOnce) {
  const std::optional<ControlTree> start = StartConnected("start");
  ASSERT_TRUE(start);
  ASSERT_TRUE(m_remote.ClearWrites());
  ASSERT_TRUE(ChooseRateWithClicks(*start, "44100"));
  ExpectSingleWrite(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 44100);
}

// The keyboard through the machine, as a person without a mouse: Tab
// moves the focus to the rate combo box, Down opens its list, Down again
// highlights the next rate, Enter chooses it; the broker writes it to the
// device once.
TEST_F(PanelBrokerTest, TabArrowKeysAndEnterChooseARate) {
  const std::optional<ControlTree> start = StartConnected("start");
  ASSERT_TRUE(start);
  ASSERT_TRUE(m_remote.ClearWrites());
  auto type = [&](BYTE key) {
    EXPECT_EQ(machine().Key(key, true), 0u);
    EXPECT_EQ(machine().Key(key, false), 0u);
  };
  auto focused = [](const ControlTree &t) {
    for (const ControlRecord &c : t.controls)
      if (c.visible && c.lookName.size() > 7 && c.lookName.ends_with("Focused")) return c.path;
    return std::string();
  };
  auto item = [](const ControlTree &t, const std::string &text) -> const ControlRecord * {
    for (const ControlRecord &c : t.controls)
      if (c.visible && c.text == text && c.path.find("comboBoxSampleRate/") != std::string::npos) return &c;
    return nullptr;
  };
  // Tab by Tab until the combo box has the focus (each Tab seen to move it).
  std::string at = focused(*start);
  for (int tabs = 0; at.find("comboBoxSampleRate") == std::string::npos; ++tabs) {
    ASSERT_LT(tabs, 12) << "Tab never reached the rate combo box";
    type(VK_TAB);
    std::optional<ControlTree> next = WaitForTree("tab", [&](const ControlTree &t) { return focused(t) != at; });
    ASSERT_TRUE(next) << "Tab did not move the focus from " << at;
    at = focused(*next);
  }
  type(VK_DOWN);
  ASSERT_TRUE(WaitForTree("open", [&](const ControlTree &t) { return item(t, "88200") != nullptr; }));
  type(VK_DOWN);
  ASSERT_TRUE(WaitForTree("next", [&](const ControlTree &t) {
    const ControlRecord *c = item(t, "88200");
    return c && c->lookName == "itemSelected";
  }));
  type(VK_RETURN);
  EXPECT_TRUE(WaitForTree("chosen", [](const ControlTree &t) { return Text(t, "comboBoxSampleRate") == "88200"; }));
  ExpectSingleWrite(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 88200);
}

// The pointer resting on a support button: after its wait, with no further
// input, the button's tooltip shows its text and later goes again. Only the
// window's timer drives the panel's idle calls that time it.
TEST_F(PanelBrokerTest, ThePointerRestingOnASupportButtonShowsItsToolTip) {
  constexpr uint32_t kToolTipFace = 0xF4F1DC;
  const std::optional<ControlTree> start = StartConnected("start");
  ASSERT_TRUE(start);
  const ControlRecord *manual = start->Find("buttonManual");
  ASSERT_TRUE(manual);
  const std::string tipPath = manual->path + "/toolTip";
  const auto [x, y] = start->CentreOnScreen(*manual);
  ASSERT_EQ(machine().MouseMove(x, y), 0u);
  // The screen point of the tooltip's face inside its one-pixel edge, left
  // of the text.
  std::pair<int32_t, int32_t> face{-1, -1};
  auto screenAtFace = [&]() -> std::optional<uint32_t> {
    const std::optional<machine::Screenshot> desktop = machine().TakeScreenshot(0);
    if (!desktop || face.first < 0 || face.second < 0 || static_cast<uint32_t>(face.first) >= desktop->width ||
        static_cast<uint32_t>(face.second) >= desktop->height)
      return std::nullopt;
    return desktop->At(static_cast<uint32_t>(face.first), static_cast<uint32_t>(face.second));
  };
  const std::optional<ControlTree> tip = WaitForTree("tooltip", [&](const ControlTree &t) {
    const ControlRecord *c = t.Find(tipPath);
    if (!c || !c->visible) return false;
    const auto [cx, cy] = t.CentreOnScreen(*c);
    face = {cx - static_cast<int32_t>(c->width / 2) + 2, cy};
    return screenAtFace() == kToolTipFace;
  });
  ASSERT_TRUE(tip);
  EXPECT_EQ(Text(*tip, tipPath), "Get the latest Manual");
  // After its five seconds it goes by itself, the pointer still resting.
  EXPECT_TRUE(WaitForTree("tooltip-gone", [&](const ControlTree &t) {
    const std::optional<uint32_t> pixel = screenAtFace();
    return !t.Find(tipPath) && pixel && *pixel != kToolTipFace;
  }));
}

// The service marking the instance detached: the panel shows the device
// gone, with the clock and rate choices disabled and the values kept; the
// attach brings them back.
TEST_F(PanelBrokerTest, DetachAndAttachFollowTheService) {
  const std::optional<ControlTree> start = StartConnected("start");
  ASSERT_TRUE(start);
  const std::string bufferSize = Text(*start, "panelBufferSize/labelValue");
  SetAttached(false);
  const std::optional<ControlTree> gone = WaitForTree("detached", [](const ControlTree &t) {
    return Text(t, "labelAttachedState") == "Hardware Not Connected" && Text(t, "labelFirmwareVersion").empty();
  });
  ASSERT_TRUE(gone);
  EXPECT_FALSE(Enabled(*gone, "comboBoxClockSource"));
  EXPECT_FALSE(Enabled(*gone, "panelSampleRate"));
  EXPECT_EQ(Text(*gone, "comboBoxSampleRate"), "48000");
  EXPECT_EQ(Text(*gone, "panelBufferSize/labelValue"), bufferSize);

  SetAttached(true);
  const std::optional<ControlTree> back = WaitForTree("attached", [](const ControlTree &t) {
    return Text(t, "labelAttachedState") == "Hardware Connected" && Text(t, "labelFirmwareVersion") == "1.2.3";
  });
  ASSERT_TRUE(back);
  EXPECT_TRUE(Enabled(*back, "comboBoxClockSource"));
  EXPECT_TRUE(Enabled(*back, "panelSampleRate"));
}

// Without the broker's program the client library starts nothing: the
// panel says so in its error box and exits.
TEST_F(PanelBrokerTest, WithoutTheBrokersProgramTheErrorBoxEndsThePanel) {
  ASSERT_EQ(machine::CommandOutput("rm '" + root() + "/drive_c/Tavra/Brokerd.exe'"), "");
  uint32_t error = 0;
  const std::optional<uint32_t> panel = machine().Run(u"\"" + std::u16string(kPanel) + u"\"", &error);
  ASSERT_TRUE(panel) << "error " << error;
  EXPECT_TRUE(machine().WaitForExit(*panel, machine::kWaitBound).has_value()) << "the panel did not exit";
  const std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].processId, *panel);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].text, u"This control panel must exit because the Brokerd process was not found. If this error "
                           u"persists, you may need to reinstall the driver package.");
  EXPECT_EQ(boxes[0].flags, 0x10u);
}

}  // namespace
