// The framework test program drawing on an X server (the X11 display
// driver on the test's own Xvfb): its first paint on the display is,
// pixel for pixel, the picture it paints under the Null driver.
#include <machine/MachineTest.h>
#include <machine/WindowedProgram.h>

#include <optional>

#include "FrameworkTestProgram.h"
#include "XvfbFixture.h"

// After GoogleTest's headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

::testing::Environment *const kXvfb = ::testing::AddGlobalTestEnvironment(new uitest::XvfbEnvironment);

using namespace frameworkprogram;

class FrameworkProgramXvfbTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("FrameworkTestProgram", kProgram);
  }

  // The program's first paint under the machine's display settings; End
  // clicks its close box.
  std::optional<machine::PaintedWindow> FirstPaint() {
    std::string why;
    std::optional<machine::PaintedWindow> shown = machine::StartUntilPainted(
        machine(), u"\"" + std::u16string(kProgram) + u"\"", FirstPaintIsWhole, kWindowClass, &why);
    EXPECT_TRUE(shown) << why;
    return shown;
  }
  void End(const machine::PaintedWindow &shown) {
    EXPECT_EQ(machine::ClickCloseBox(machine(), shown.window), 0u);
    EXPECT_EQ(machine().WaitForExit(shown.processId, machine::kWaitBound), std::optional<uint32_t>(0));
  }
};

// The display's pixels (0xRRGGBB) in a rectangle of the root window.
std::optional<machine::Screenshot> DisplayPixels(const machine::WindowEntry &window) {
  Display *x = XOpenDisplay(uitest::XvfbEnvironment::Display().c_str());
  if (!x) return std::nullopt;
  const unsigned width = static_cast<unsigned>(window.right - window.left);
  const unsigned height = static_cast<unsigned>(window.bottom - window.top);
  XImage *image = XGetImage(x, DefaultRootWindow(x), window.left, window.top, width, height, AllPlanes, ZPixmap);
  std::optional<machine::Screenshot> pixels;
  if (image) {
    pixels = machine::Screenshot{width, height, {}};
    for (unsigned y = 0; y < height; ++y)
      for (unsigned column = 0; column < width; ++column)
        pixels->pixels.push_back(static_cast<uint32_t>(XGetPixel(image, static_cast<int>(column), static_cast<int>(y)) &
                                                       0xFFFFFF));
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return pixels;
}

// The window's picture once two in a row are the same: a picture read
// while the program paints can pass FirstPaintIsWhole and still hold
// unpainted rows.
std::optional<machine::Screenshot> Settled(machine::Machine &machine, const machine::WindowEntry &window) {
  std::optional<machine::Screenshot> settled;
  machine::WaitUntil([&] {
    std::optional<machine::Screenshot> first = machine.TakeScreenshot(window.hwnd);
    std::optional<machine::Screenshot> second = machine.TakeScreenshot(window.hwnd);
    if (!first || !second || first->pixels != second->pixels || !FirstPaintIsWhole(*second)) return false;
    settled = second;
    return true;
  });
  return settled;
}

TEST_F(FrameworkProgramXvfbTest, TheFirstPaintOnTheDisplayIsTheNullDriversPicture) {
  std::optional<machine::PaintedWindow> null = FirstPaint();
  ASSERT_TRUE(null);
  std::optional<machine::Screenshot> picture = Settled(machine(), null->window);
  ASSERT_TRUE(picture);
  null->picture = *picture;
  End(*null);

  machine::MachineConfig config;
  config.display.driver = "x11";
  config.display.x11Display = uitest::XvfbEnvironment::Display();
  ASSERT_TRUE(machine().Configure(config));
  std::optional<machine::PaintedWindow> shown = FirstPaint();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->window.left, null->window.left);
  EXPECT_EQ(shown->window.top, null->window.top);
  // What reaches the display can lag the surface by a flush: wait for it.
  std::optional<machine::Screenshot> display;
  EXPECT_TRUE(machine::WaitUntil([&] {
    display = DisplayPixels(shown->window);
    return display && display->pixels == null->picture.pixels;
  }));
  ASSERT_TRUE(display);
  EXPECT_EQ(display->width, null->picture.width);
  EXPECT_EQ(display->height, null->picture.height);
  std::optional<machine::Screenshot> surface = machine().TakeScreenshot(shown->window.hwnd);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->pixels, null->picture.pixels);
  End(*shown);
}

}  // namespace
