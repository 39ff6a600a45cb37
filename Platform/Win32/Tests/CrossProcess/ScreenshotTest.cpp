// Screenshots through the machine: PaintProbe programs paint known pixels,
// and the daemon photographs their windows, and the desktop composed of
// them, from the surfaces they handed it, without their help.
#include "ProgramFixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <machine/SurfaceMessages.h>
#include <machine/Text.h>
#include <platform/MachineCall.h>

namespace {

constexpr const char16_t *kPaintProbe = u"C:\\Tools\\PaintProbe.exe";
constexpr const char16_t *kWindowProbe = u"C:\\Tools\\WindowProbe.exe";
constexpr uint32_t kMarker = 0x10E070;  // the probe's marker, (20,30)-(70,80) in its window

class ScreenshotTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("PaintProbe", kPaintProbe);
    InstallProgram("WindowProbe", kWindowProbe);
  }

  // Starts a probe and waits until its window's picture holds its marker.
  PROCESS_INFORMATION StartProbe(int x, int y, const char16_t *colour, bool wait, uint64_t *hwnd) {
    std::u16string at = machine::ToUtf16(" " + std::to_string(x) + " " + std::to_string(y) + " ");
    PROCESS_INFORMATION probe = Start(u"\"" + std::u16string(kPaintProbe) + u"\"" + at + colour + (wait ? u" wait" : u""));
    *hwnd = 0;
    EXPECT_TRUE(machine::WaitUntil([&] {
      for (const machine::WindowEntry &entry : machine().Windows())
        if (entry.processId == probe.dwProcessId) *hwnd = entry.hwnd;
      std::optional<machine::Screenshot> shot = *hwnd ? machine().TakeScreenshot(*hwnd) : std::nullopt;
      return shot && shot->width >= 70 && shot->height >= 80 && shot->At(20, 30) == kMarker;
    }));
    return probe;
  }
  void End(PROCESS_INFORMATION &probe) {
    TerminateProcess(probe.hProcess, 0);
    Finish(probe);
  }
};

struct Point {
  uint32_t x, y, rgb;
};

TEST_F(ScreenshotTest, AWindowIsPhotographedWhileItsProgramSleepsInAWait) {
  uint64_t hwnd;
  PROCESS_INFORMATION probe = StartProbe(40, 60, u"c02040", true, &hwnd);
  uint32_t error = 1;
  std::optional<machine::Screenshot> shot = machine().TakeScreenshot(hwnd, &error);
  ASSERT_TRUE(shot);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(shot->height, 150u);
  // The marker's edges exactly: FillRect leaves its right and bottom edge.
  for (const Point &p : {Point{0, 0, 0xC02040}, Point{199, 149, 0xC02040}, Point{20, 30, kMarker},
                         Point{69, 79, kMarker}, Point{70, 79, 0xC02040}, Point{69, 80, 0xC02040},
                         Point{19, 30, 0xC02040}, Point{20, 29, 0xC02040}})
    EXPECT_EQ(shot->At(p.x, p.y), p.rgb) << p.x << "," << p.y;

  // The PNG file holds exactly those pixels.
  std::string path = root() + "/window.png";
  ASSERT_TRUE(machine::WriteScreenshotPng(*shot, path));
  std::optional<machine::Screenshot> read = machine::ReadScreenshotPng(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, shot->width);
  EXPECT_EQ(read->height, shot->height);
  EXPECT_EQ(read->pixels, shot->pixels);

  EXPECT_FALSE(machine().TakeScreenshot(hwnd + 0x10000, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  End(probe);
  EXPECT_TRUE(machine::WaitUntil([&] { return !machine().TakeScreenshot(hwnd, &error); }));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ScreenshotTest, TheDesktopComposesTwoProcessesWindowsInZOrderAndFollowsAResize) {
  uint64_t first, second;
  PROCESS_INFORMATION lower = StartProbe(40, 60, u"aa0000", false, &first);
  PROCESS_INFORMATION upper = StartProbe(140, 110, u"0000bb", false, &second);
  // (150,120) and (160,140) lie in both windows; the latter is the upper one's marker.
  auto expect = [&](std::initializer_list<Point> points, const char *when) {
    std::optional<machine::Screenshot> desktop = machine().TakeScreenshot(0);
    ASSERT_TRUE(desktop) << when;
    EXPECT_EQ(desktop->width, 1280u);
    EXPECT_EQ(desktop->height, 1024u);
    for (const Point &p : points) EXPECT_EQ(desktop->At(p.x, p.y), p.rgb) << when << " " << p.x << "," << p.y;
  };
  expect({{10, 10, 0}, {45, 65, 0xAA0000}, {60, 90, kMarker}, {150, 120, 0x0000BB}, {160, 140, kMarker},
          {300, 200, 0x0000BB}, {340, 260, 0}},
         "upper on top");

  BringWindowToTop(reinterpret_cast<HWND>(static_cast<uintptr_t>(first)));
  expect({{150, 120, 0xAA0000}, {160, 140, 0xAA0000}, {300, 200, 0x0000BB}}, "lower raised");

  // A resize makes a new surface; the daemon gets it before the call returns.
  COPYDATASTRUCT resize{(80 << 16) | 50, 0, nullptr};
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(second)), WM_COPYDATA, 0,
                         reinterpret_cast<LPARAM>(&resize)),
            1);
  std::optional<machine::Screenshot> resized = machine().TakeScreenshot(second);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width, 80u);
  EXPECT_EQ(resized->height, 50u);
  expect({{300, 200, 0}, {250, 130, 0}}, "upper resized");
  End(upper);
  End(lower);
}

// Only tools take screenshots; a process hands over only its own windows'
// surfaces, as sealed memory files that hold the stated pixels.
TEST_F(ScreenshotTest, TheDaemonRefusesScreenshotsToProgramsAndSurfacesItCannotTrust) {
  machine::ScreenshotRequest shoot{machine::HeaderFor<machine::ScreenshotRequest>(machine::Op::Screenshot), 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  ASSERT_TRUE(platform::CallMachine(&shoot, sizeof(shoot), reply, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"ScreenshotTestWindow";
  ASSERT_TRUE(RegisterClassW(&windowClass));
  HWND own = CreateWindowExW(0, u"ScreenshotTestWindow", u"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  uint64_t foreign;
  PROCESS_INFORMATION probe = StartProbe(0, 0, u"ffffff", false, &foreign);

  auto memoryFile = [](size_t bytes, bool sealed) {
    int fd = memfd_create("screenshot-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    if (sealed) {
      EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    }
    return fd;
  };
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  struct Case {
    const char *what;
    uint64_t hwnd;
    uint32_t width, height;
    int fd;
    uint32_t error;
  } cases[] = {
      {"sealed and large enough", reinterpret_cast<uintptr_t>(own), 16, 16, memoryFile(16 * 16 * 4, true), 0},
      {"not sealed", reinterpret_cast<uintptr_t>(own), 16, 16, memoryFile(16 * 16 * 4, false), ERROR_INVALID_PARAMETER},
      {"smaller than stated", reinterpret_cast<uintptr_t>(own), 16, 17, memoryFile(16 * 16 * 4, true),
       ERROR_INVALID_PARAMETER},
      {"a pipe", reinterpret_cast<uintptr_t>(own), 1, 1, pipeEnds[0], ERROR_INVALID_PARAMETER},
      {"no descriptor", reinterpret_cast<uintptr_t>(own), 1, 1, -1, ERROR_INVALID_PARAMETER},
      {"too wide", reinterpret_cast<uintptr_t>(own), machine::kMaxSurfaceSide + 1, 1, memoryFile(4096, true),
       ERROR_INVALID_PARAMETER},
      {"another process's window", foreign, 16, 16, memoryFile(16 * 16 * 4, true), ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case &c : cases) {
    machine::ShareSurfaceRequest share{};
    share.header = machine::HeaderFor<machine::ShareSurfaceRequest>(machine::Op::ShareSurface);
    share.hwnd = c.hwnd;
    share.width = c.width;
    share.height = c.height;
    ASSERT_TRUE(platform::CallMachine(&share, sizeof(share), reply, &error, nullptr, c.fd)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (c.fd >= 0) close(c.fd);
  }
  close(pipeEnds[1]);
  // The program's own surface is still the one photographed.
  std::optional<machine::Screenshot> shot = machine().TakeScreenshot(foreign);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->At(20, 30), kMarker);
  DestroyWindow(own);
  End(probe);
}

// Under the "show" plan a waiting box is a window: photographed with its
// caption bar, text and buttons, and answered by an injected click.
TEST_F(ScreenshotTest, AShownMessageBoxIsPhotographedAndAnsweredByAClickOnItsButton) {
  machine::MessageBoxPlan plan;
  plan.mode = machine::MessageBoxMode::Show;
  plan.waitBound = machine::kWaitBound;
  ASSERT_EQ(machine().SetMessageBoxPlan(plan), 0u);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"BoxShownReady");
  ASSERT_NE(ready, nullptr);
  // MB_YESNO | MB_ICONQUESTION; WindowProbe exits with the answer + 0x100 when its window is enabled again.
  PROCESS_INFORMATION probe = Start(u"\"" + std::u16string(kWindowProbe) + u"\" box BoxShownReady 24 Question Overwrite_it");
  HWND box = nullptr;
  ASSERT_TRUE(machine::WaitUntil([&] { return (box = FindWindowW(u"#32770", u"Question")) != nullptr; }));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(box, &rect));
  uint32_t width = static_cast<uint32_t>(rect.right - rect.left), height = static_cast<uint32_t>(rect.bottom - rect.top);
  constexpr uint32_t kBar = 0x1F4E9A, kBody = 0xF0F0F0, kFace = 0xE1E1E1;
  constexpr uint32_t kMargin = 12, kButtonWidth = 75, kButtonHeight = 23, kGap = 8, kCaptionHeight = 24;
  uint32_t noLeft = width - kMargin - kButtonWidth, yesLeft = noLeft - kGap - kButtonWidth;
  uint32_t buttonTop = height - kMargin - kButtonHeight;
  std::optional<machine::Screenshot> shot;
  // The caption in light text on the bar, the text and the labels in dark text.
  auto count = [&](uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, bool light) {
    int found = 0;
    for (uint32_t y = top; y < bottom; ++y)
      for (uint32_t x = left; x < right; ++x) found += light ? (shot->At(x, y) & 0xFF) > 0xD0 : (shot->At(x, y) & 0xFF) < 0x60;
    return found;
  };
  const Point points[] = {{1, 1, kBar},
                          {width - 2, 2, kBar},
                          {2, kCaptionHeight + 2, kBody},
                          {yesLeft + 3, buttonTop + 3, kFace},
                          {noLeft + 3, buttonTop + 3, kFace},
                          {noLeft - 2, buttonTop + 3, kBody}};
  auto whole = [&] {
    for (const Point &p : points)
      if (shot->At(p.x, p.y) != p.rgb) return false;
    return count(0, 0, width, kCaptionHeight, true) > 20 && count(0, kCaptionHeight, width, buttonTop, false) > 20 &&
           count(noLeft + 2, buttonTop + 2, noLeft + kButtonWidth - 2, buttonTop + kButtonHeight - 2, false) > 5;
  };
  // The daemon copies the surface row by row while the program may be
  // painting it, so one picture can hold the top from before a paint and
  // the bottom from after it: what was drawn last says nothing of the rest.
  // The wait is for the whole box; a part it never draws fails below.
  EXPECT_TRUE(machine::WaitUntil([&] {
    shot = machine().TakeScreenshot(reinterpret_cast<uintptr_t>(box));
    return shot && shot->width == width && shot->height == height && whole();
  }));
  ASSERT_TRUE(shot && shot->width == width && shot->height == height);
  for (const Point &p : points) EXPECT_EQ(shot->At(p.x, p.y), p.rgb) << p.x << "," << p.y;
  EXPECT_GT(count(0, 0, width, kCaptionHeight, true), 20);
  EXPECT_GT(count(0, kCaptionHeight, width, buttonTop, false), 20);
  EXPECT_GT(count(noLeft + 2, buttonTop + 2, noLeft + kButtonWidth - 2, buttonTop + kButtonHeight - 2, false), 5);
  std::optional<machine::Screenshot> desktop = machine().TakeScreenshot(0);
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->At(static_cast<uint32_t>(rect.left) + 1, static_cast<uint32_t>(rect.top) + 1), kBar);

  int x = rect.left + static_cast<int>(noLeft + kButtonWidth / 2), y = rect.top + static_cast<int>(buttonTop + kButtonHeight / 2);
  EXPECT_EQ(machine().MouseButton(1, true, x, y), 0u);
  EXPECT_EQ(machine().MouseButton(1, false, x, y), 0u);
  EXPECT_EQ(Finish(probe), static_cast<DWORD>(IDNO + 0x100));
  std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().result, IDNO);
  CloseHandle(ready);
}

}  // namespace
