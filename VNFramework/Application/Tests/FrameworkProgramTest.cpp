// The framework test program in a machine: its first paint shows its skin
// (photographed by the daemon), a second start hands its command line to
// the running window across processes, the window's placement is kept from
// one start to the next, restored within the desktop, and so is the skin
// chosen, in the user settings file of IniFileManager.dll beside it.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <machine/MachineTest.h>
#include <machine/WindowedProgram.h>

#include "FrameworkTestProgram.h"

namespace {

using namespace frameworkprogram;

constexpr const char16_t *kPlacementKey = u"Software\\Tavra Tests\\FrameworkTestProgram\\Demo_TestWindow";
constexpr const char16_t *kSettingsLibrary = u"C:\\Tools\\IniFileManager.dll";
constexpr const char16_t *kUserSettings = u"C:\\Tools\\UserSettings.ini";

// The whole file; empty when there is none.
std::string FileText(const char16_t *path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Points of the client area, from its top left corner, that the standard
// skin's main control paints blue, around the green panel and far from it.
constexpr std::pair<uint32_t, uint32_t> kBluePoints[] = {{0, 0}, {19, 30}, {20, 29}, {70, 79}, {20, 80}, {200, 120}};

// The first paint, whole where this test looks: a picture read while the
// program paints can pass FirstPaintIsWhole with a corner still unpainted.
bool FirstPaintShowsTheBluePoints(const machine::Screenshot &picture) {
  if (!FirstPaintIsWhole(picture)) return false;
  const std::optional<Box> marker = BoxOf(picture, kGreen);
  if (marker->left < 20 || marker->top <= 30) return false;
  for (auto [x, y] : kBluePoints) {
    const uint32_t px = marker->left - 20 + x, py = marker->top - 30 + y;
    if (px >= picture.width || py >= picture.height || picture.At(px, py) != kBlue) return false;
  }
  return true;
}

class FrameworkProgramTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("FrameworkTestProgram", kProgram);
    InstallProgram("IniFileManager.dll", kSettingsLibrary);
  }

  std::u16string CommandLine(const std::u16string &arguments) const {
    return u"\"" + std::u16string(kProgram) + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
  }
  // The first instance, up to its first paint.
  std::optional<machine::PaintedWindow> StartFirst() {
    std::string why;
    std::optional<machine::PaintedWindow> shown =
        machine::StartUntilPainted(machine(), CommandLine(u""), FirstPaintShowsTheBluePoints, kWindowClass, &why);
    EXPECT_TRUE(shown) << why;
    return shown;
  }
  std::optional<machine::WindowEntry> Entry(uint64_t hwnd) {
    for (const machine::WindowEntry &entry : machine().Windows())
      if (entry.hwnd == hwnd) return entry;
    return std::nullopt;
  }
  // The close box of the first, clicked; its exit code.
  std::optional<uint32_t> EndFirst(const machine::PaintedWindow &first) {
    std::optional<machine::WindowEntry> now = Entry(first.window.hwnd);
    EXPECT_TRUE(now);
    EXPECT_EQ(machine::ClickCloseBox(machine(), now ? *now : first.window), 0u);
    return machine().WaitForExit(first.processId, machine::kWaitBound);
  }

  std::optional<WINDOWPLACEMENT> SavedPlacement() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    WINDOWPLACEMENT placement{};
    DWORD type = 0, size = sizeof placement;
    LSTATUS status = RegQueryValueExW(key, u"WP", nullptr, &type, reinterpret_cast<LPBYTE>(&placement), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != 44) return std::nullopt;
    return placement;
  }
  void SavePlacement(const WINDOWPLACEMENT &placement) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"WP", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&placement), sizeof placement),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(FrameworkProgramTest, TheFirstPaintShowsTheSkinAndTheCloseBoxKeepsThePlacement) {
  std::optional<machine::PaintedWindow> first = StartFirst();
  ASSERT_TRUE(first);
  const machine::WindowEntry &window = first->window;
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 30);
  EXPECT_EQ(window.right - window.left, 320);
  EXPECT_EQ(window.bottom - window.top, 200);
  const machine::Screenshot &picture = first->picture;
  EXPECT_TRUE(machine::WriteScreenshotPng(picture, machine::ProgramFolder() + "/FrameworkTestProgram-first-paint.png"));
  // The green panel lies at (20, 30) of the client area, below the caption.
  std::optional<Box> marker = BoxOf(picture, kGreen);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->right - marker->left, 50u);
  EXPECT_EQ(marker->bottom - marker->top, 50u);
  ASSERT_GE(marker->left, 20u);
  ASSERT_GT(marker->top, 30u);
  const uint32_t clientLeft = marker->left - 20, clientTop = marker->top - 30;
  for (auto [x, y] : kBluePoints) EXPECT_EQ(picture.At(clientLeft + x, clientTop + y), kBlue) << x << "," << y;

  // The close box: the exit request closes the window, which keeps its
  // placement.
  EXPECT_EQ(EndFirst(*first), std::optional<uint32_t>(0));
  std::optional<WINDOWPLACEMENT> saved = SavedPlacement();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->length, 44u);
  EXPECT_EQ(saved->showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(saved->rcNormalPosition.left, 40);
  EXPECT_EQ(saved->rcNormalPosition.top, 30);
  EXPECT_EQ(saved->rcNormalPosition.right, 360);
  EXPECT_EQ(saved->rcNormalPosition.bottom, 230);
}

TEST_F(FrameworkProgramTest, ASecondStartRestoresTheFirstWindowAndHandsItItsCommandLine) {
  std::optional<machine::PaintedWindow> first = StartFirst();
  ASSERT_TRUE(first);
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(first->window.hwnd));
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(machine::WaitUntil([&] {
    std::optional<machine::WindowEntry> entry = Entry(first->window.hwnd);
    return entry && (entry->flags & machine::kWindowIconic);
  }));

  EXPECT_EQ(RunToExit(CommandLine(u"-renderer_gdi Grüße")), kHandedOver);
  std::optional<machine::WindowEntry> after = Entry(first->window.hwnd);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->flags & machine::kWindowIconic);
  EXPECT_TRUE(after->flags & machine::kWindowForeground);
  EXPECT_EQ(machine().DebugOutput(first->processId), "instance command line: -renderer_gdi Grüße\n");
  // Still one program: the second start never opened a window of its own.
  int windows = 0;
  for (const machine::WindowEntry &entry : machine().Windows())
    windows += std::u16string(entry.className) == kWindowClass ? 1 : 0;
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(EndFirst(*first), std::optional<uint32_t>(0));
}

// The skin switched to while running (here through a second start's command
// line) is written to the user settings file at once and is the skin of
// the next start.
TEST_F(FrameworkProgramTest, TheSkinSwitchedToIsKeptInTheUserSettingsFileForTheNextStart) {
  std::optional<machine::PaintedWindow> first = StartFirst();
  ASSERT_TRUE(first);
  std::optional<Box> standard = BoxOf(first->picture, kGreen);
  ASSERT_TRUE(standard);
  EXPECT_NE(FileText(kUserSettings).find("CurrentSkinIndex=0"), std::string::npos)
      << "start-up stores the skin it applied";

  // The second skin moves the green panel 180 pixels to the right.
  const auto moved = [&](const machine::Screenshot &picture) {
    std::optional<Box> marker = BoxOf(picture, kGreen);
    return FirstPaintIsWhole(picture) && marker->left == standard->left + 180 && marker->top == standard->top;
  };
  EXPECT_EQ(RunToExit(CommandLine(u"skin 1")), kHandedOver);
  std::string why;
  EXPECT_TRUE(machine::WaitUntilPainted(machine(), first->processId, moved, kWindowClass, &why)) << why;
  EXPECT_NE(FileText(kUserSettings).find("CurrentSkinIndex=1"), std::string::npos) << FileText(kUserSettings);
  EXPECT_EQ(EndFirst(*first), std::optional<uint32_t>(0));

  std::optional<machine::PaintedWindow> next =
      machine::StartUntilPainted(machine(), CommandLine(u""), moved, kWindowClass, &why);
  ASSERT_TRUE(next) << why;
  EXPECT_EQ(EndFirst(*next), std::optional<uint32_t>(0));
  EXPECT_NE(FileText(kUserSettings).find("CurrentSkinIndex=1"), std::string::npos) << FileText(kUserSettings);
}

// A placement saved elsewhere (another desktop, minimised) opens the window
// normal and wholly on this 1280 x 1024 desktop.
TEST_F(FrameworkProgramTest, AKeptPlacementIsRestoredNormalAndWithinTheDesktop) {
  struct Case {
    const char *what;
    RECT saved;
    UINT showCmd;
    RECT expected;
  } cases[] = {
      {"as saved", {100, 120, 420, 320}, SW_SHOWNORMAL, {100, 120, 420, 320}},
      {"minimised", {100, 120, 420, 320}, SW_SHOWMINIMIZED, {100, 120, 420, 320}},
      {"above and left of the desktop", {-50, -40, 270, 160}, SW_SHOWNORMAL, {0, 0, 320, 200}},
      {"past the right and bottom edges", {1200, 900, 1520, 1100}, SW_SHOWNORMAL, {960, 824, 1280, 1024}},
      {"larger than the desktop", {-10, 5, 1500, 1205}, SW_SHOWNORMAL, {0, 0, 1280, 1024}},
  };
  for (const Case &c : cases) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = c.showCmd;
    placement.rcNormalPosition = c.saved;
    SavePlacement(placement);
    std::optional<machine::PaintedWindow> first = StartFirst();
    ASSERT_TRUE(first) << c.what;
    const machine::WindowEntry &window = first->window;
    EXPECT_FALSE(window.flags & machine::kWindowIconic) << c.what;
    EXPECT_EQ(window.left, c.expected.left) << c.what;
    EXPECT_EQ(window.top, c.expected.top) << c.what;
    EXPECT_EQ(window.right, c.expected.right) << c.what;
    EXPECT_EQ(window.bottom, c.expected.bottom) << c.what;
    EXPECT_EQ(EndFirst(*first), std::optional<uint32_t>(0)) << c.what;
  }
}

}  // namespace
