// The Panel program in a machine with a Tavra plugged: the package's
// programs under its software folder, the instance attached to the Tavra's
// control filter. The panel starts, connects (the client library starts the
// broker), opens its fixed-size window titled with the company name and
// paints its skin; a second start hands over and ends with -1; the close box
// ends the panel with 1 and saves its placement, which the next start
// restores, moved back onto the desktop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ControlFilterFixture.h"
#include "Support/BrokerFixture.h"
#include <fstream>
#include <machine/WaitUntil.h>
#include <machine/WindowedProgram.h>

namespace {

constexpr char16_t kPanelFolder[] = u"C:\\Tavra";
constexpr char16_t kPanel[] = u"C:\\Tavra\\Panel.exe";
constexpr char16_t kMainWindowClass[] = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel";
// The profile section of the main window's placement.
constexpr char16_t kPlacementKey[] = u"Software\\Zarn\\Panel\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel";
// What the panel's skins show at the window's centre: the face of the
// sample-rate combo box (Resources/make_skins.py, "field").
constexpr uint32_t kSkinFace = 0x17212C;

class PanelProgramTest : public ControlFilterFixture, public BrokerTesting::InstanceRegistry {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    WriteDriverKey();
    const std::u16string folder = kPanelFolder;
    InstallProgram("Panel", kPanel);
    InstallProgram("IniFileManager.dll", folder + u"\\IniFileManager.dll");
    InstallProgram("Parmlink.dll", folder + u"\\Parmlink.dll");
    InstallProgram("Brokerd", folder + u"\\Brokerd.exe");
    WriteInstance(true, true, PlugAndFind(1));
  }

  // The panel's main window once its picture passes `painted`; a failure
  // says why.
  std::optional<machine::PaintedWindow> MainWindowOf(DWORD processId, const machine::PaintCheck &painted) {
    std::string why;
    std::optional<machine::PaintedWindow> shown =
        machine::WaitUntilPainted(machine(), processId, painted, kMainWindowClass, &why);
    EXPECT_TRUE(shown) << why;
    return shown;
  }
  static bool AnyPicture(const machine::Screenshot &) { return true; }

  bool BrokerRunning() {
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.running && process.commandLine.find(u"Brokerd.exe") != std::u16string::npos) return true;
    return false;
  }
};

TEST_F(PanelProgramTest, StartsConnectedPaintsItsSkinAndASecondStartHandsOver) {
  PROCESS_INFORMATION panel = Start(u"\"" + std::u16string(kPanel) + u"\"");
  const std::optional<machine::PaintedWindow> shown = MainWindowOf(panel.dwProcessId, machine::CentreIs(kSkinFace));
  ASSERT_TRUE(shown) << "the skin was never painted";
  const machine::WindowEntry &window = shown->window;
  EXPECT_EQ(std::u16string(window.title), u"Zarn");
  EXPECT_EQ(window.right - window.left, 432);
  EXPECT_EQ(window.bottom - window.top, 420);
  EXPECT_TRUE(machine::WriteScreenshotPng(shown->picture, root() + "/panel.png"));
  const HWND hwnd = reinterpret_cast<HWND>(window.hwnd);
  EXPECT_TRUE(machine::WaitUntil([&] { return BrokerRunning(); })) << "the engine did not connect";

  // A second start while the first is minimised: the first comes back, the
  // second ends with -1 and no second window opens.
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(machine::WaitUntil([&] { return IsIconic(hwnd) != FALSE; }));
  PROCESS_INFORMATION second = Start(u"\"" + std::u16string(kPanel) + u"\" -renderer_gdi");
  EXPECT_EQ(Finish(second), 0xFFFFFFFFu);
  EXPECT_FALSE(IsIconic(hwnd));
  const std::vector<machine::WindowEntry> windows = machine().Windows();
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                          [](const machine::WindowEntry &e) { return std::u16string(e.className) == kMainWindowClass; }),
            1);

  const std::optional<machine::PaintedWindow> back = MainWindowOf(panel.dwProcessId, AnyPicture);
  ASSERT_TRUE(back);
  ASSERT_EQ(machine::ClickCloseBox(machine(), back->window), 0u);
  EXPECT_EQ(Finish(panel), 1u);
}

TEST_F(PanelProgramTest, TheSavedPlacementIsRestoredOnTheDesktop) {
  PROCESS_INFORMATION first = Start(u"\"" + std::u16string(kPanel) + u"\"");
  const std::optional<machine::PaintedWindow> shown = MainWindowOf(first.dwProcessId, machine::CentreIs(kSkinFace));
  ASSERT_TRUE(shown);
  ASSERT_EQ(machine::ClickCloseBox(machine(), shown->window), 0u);
  EXPECT_EQ(Finish(first), 1u);

  // The placement saved at close, moved off the desktop's bottom right and
  // minimised.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_READ | KEY_WRITE, &key), ERROR_SUCCESS);
  WINDOWPLACEMENT placement{};
  DWORD size = sizeof placement, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"WP", nullptr, &type, reinterpret_cast<BYTE *>(&placement), &size), ERROR_SUCCESS);
  ASSERT_EQ(size, sizeof placement);
  RECT desktop{};
  GetClientRect(GetDesktopWindow(), &desktop);
  placement.rcNormalPosition = RECT{desktop.right - 100, desktop.bottom - 50, desktop.right + 332, desktop.bottom + 370};
  placement.showCmd = SW_SHOWMINIMIZED;
  ASSERT_EQ(RegSetValueExW(key, u"WP", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&placement), sizeof placement),
            ERROR_SUCCESS);
  RegCloseKey(key);

  PROCESS_INFORMATION next = Start(u"\"" + std::u16string(kPanel) + u"\"");
  const std::optional<machine::PaintedWindow> restored = MainWindowOf(next.dwProcessId, machine::CentreIs(kSkinFace));
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->window.flags & machine::kWindowIconic);
  EXPECT_EQ(restored->window.right, desktop.right);
  EXPECT_EQ(restored->window.bottom, desktop.bottom);
  EXPECT_EQ(restored->window.right - restored->window.left, 432);
  ASSERT_EQ(machine::ClickCloseBox(machine(), restored->window), 0u);
  EXPECT_EQ(Finish(next), 1u);
}

// Renderer type 2 (Direct3D 9, which the machine does not draw with): the
// window opens and nothing is drawn into it, without an error.
TEST_F(PanelProgramTest, RendererTypeTwoOpensTheWindowAndDrawsNothing) {
  const std::string folder = root() + "/drive_c/ProgramData/Zarn/{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
  ASSERT_EQ(machine::CommandOutput("mkdir -p '" + folder + "'"), "");
  std::ofstream(folder + "/AppSettings.ini") << "RendererType=2\n";

  PROCESS_INFORMATION panel = Start(u"\"" + std::u16string(kPanel) + u"\"");
  const std::optional<machine::PaintedWindow> shown = MainWindowOf(panel.dwProcessId, AnyPicture);
  ASSERT_TRUE(shown);
  // Once the engine has connected, the window has long had its first paint.
  EXPECT_TRUE(machine::WaitUntil([&] { return BrokerRunning(); }));
  const std::optional<machine::Screenshot> shot = machine().TakeScreenshot(shown->window.hwnd);
  ASSERT_TRUE(shot);
  EXPECT_NE(shot->At(shot->width / 2, shot->height / 2), kSkinFace);
  EXPECT_TRUE(machine().MessageBoxes().empty());
  ASSERT_EQ(machine::ClickCloseBox(machine(), shown->window), 0u);
  EXPECT_EQ(Finish(panel), 1u);
}

}  // namespace
