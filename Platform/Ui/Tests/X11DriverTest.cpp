// The X11 display driver on an Xvfb server: a top-level window is an X
// window at its place with its title; what GDI+ draws in it is on the
// display exactly as in its surface (what the Null driver shows); X
// pointer and key events reach the window procedure as Windows messages.
#include "WindowTesting.h"
#include "XvfbFixture.h"

#include <gdiplus.h>
#include <machine/MachineTest.h>
#include <ui/X11Driver.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace uitest {
namespace {

using namespace Gdiplus;

::testing::Environment *const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Every test's machine draws on the test program's Xvfb display. A process
// reads its display settings once: every machine here has the same ones.
class X11DriverTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(XvfbEnvironment::DrawOn(machine()));
  }
};

// The panel's way of drawing a frame: GDI+ on the window, high-speed modes.
void PaintWithGdiplus(HWND hwnd, HDC, const RECT &) {
  Graphics graphics(hwnd);
  graphics.SetSmoothingMode(SmoothingModeHighSpeed);
  graphics.SetPixelOffsetMode(PixelOffsetModeHighSpeed);
  graphics.SetInterpolationMode(InterpolationModeNearestNeighbor);
  SolidBrush background{Color(0xFF203040)};
  graphics.FillRectangle(&background, 0, 0, 200, 150);
  Pen pen{Color(0xFFFFC000), 2.0f};
  graphics.DrawLine(&pen, PointF(10, 10), PointF(190, 140));
  SolidBrush half{Color(0x8000FF00)};
  graphics.FillRectangle(&half, 20, 30, 50, 40);
  Gdiplus::Font font(FontFamily::GenericSansSerif(), 12.0f, FontStyleBold, UnitPixel);
  SolidBrush white{Color(0xFFFFFFFF)};
  graphics.DrawString(u"Tavra", -1, &font, RectF(100, 20, 0, 0), nullptr, &white);
}

TEST_F(X11DriverTest, AWindowIsAnXWindowShowingItsSurfacePixelForPixel) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP, {50, 60, 250, 210});
    SetWindowTextW(hwnd, u"Tavra Panel");
    SetPainter(hwnd, PaintWithGdiplus);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    unsigned long xWindow = ui::x11::XWindowOf(hwnd);
    ASSERT_NE(xWindow, 0u);

    ui::null::Pixels surface, display;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &surface));
    ASSERT_TRUE(ui::x11::ReadBack(hwnd, &display));
    ASSERT_EQ(display.width, 200);
    ASSERT_EQ(display.height, 150);
    EXPECT_EQ(display.rgb, surface.rgb);  // both 0x00RRGGBB
    EXPECT_EQ(display.At(0, 0), RGB(0x20, 0x30, 0x40));

    Display *x = XOpenDisplay(XvfbEnvironment::Display().c_str());
    ASSERT_NE(x, nullptr);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, xWindow, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    ::Window child;
    int left = 0, top = 0;
    XTranslateCoordinates(x, xWindow, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    EXPECT_EQ(left, 50);
    EXPECT_EQ(top, 60);
    XTextProperty title{};
    ASSERT_TRUE(XGetWMName(x, xWindow, &title));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(title.value)), "Tavra Panel");
    XFree(title.value);

    DestroyWindow(hwnd);
    // The driver lets the X window go with the window.
    EXPECT_TRUE(machine::WaitUntil([&] { return ui::x11::XWindowOf(hwnd) == 0; }));
    XCloseDisplay(x);
  });
}

// A protocol error (the X window destroyed by another client under the
// driver's next show) is logged with the call that met it, and the
// program goes on: its windows still reach the display.
TEST_F(X11DriverTest, AProtocolErrorIsLoggedAndTheProgramGoesOn) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP, {50, 60, 250, 210});
    SetPainter(hwnd, PaintWithGdiplus);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    const unsigned long xWindow = ui::x11::XWindowOf(hwnd);
    ASSERT_NE(xWindow, 0u);
    Display *x = XOpenDisplay(XvfbEnvironment::Display().c_str());
    ASSERT_NE(x, nullptr);
    XDestroyWindow(x, xWindow);
    XSync(x, False);
    XCloseDisplay(x);

    ::testing::internal::CaptureStderr();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("x11: Show: X error 3 (BadWindow"), std::string::npos) << log;

    HWND next = MakeWindow(WS_POPUP, {300, 60, 500, 210});
    SetPainter(next, PaintWithGdiplus);
    ShowWindow(next, SW_SHOW);
    UpdateWindow(next);
    ui::null::Pixels surface, display;
    ASSERT_TRUE(ui::null::ReadPixels(next, &surface));
    ASSERT_TRUE(ui::x11::ReadBack(next, &display));
    EXPECT_EQ(display.rgb, surface.rgb);
    DestroyWindow(next);
    DestroyWindow(hwnd);
  });
}

// Sends an input event to the window as the server would deliver it.
void Send(Display *x, ::Window window, int type, unsigned detail, int px, int py) {
  XEvent event{};
  event.type = type;
  event.xany.display = x;
  event.xany.window = window;
  if (type == MotionNotify) {
    event.xmotion.x = px;
    event.xmotion.y = py;
  } else if (type == ButtonPress || type == ButtonRelease) {
    event.xbutton.button = detail;
    event.xbutton.x = px;
    event.xbutton.y = py;
  } else {
    event.xkey.keycode = detail;
  }
  long mask = type == MotionNotify    ? PointerMotionMask
              : type == ButtonPress   ? ButtonPressMask
              : type == ButtonRelease ? ButtonReleaseMask
              : type == KeyPress      ? KeyPressMask
                                      : KeyReleaseMask;
  XSendEvent(x, window, False, mask, &event);
}

TEST_F(X11DriverTest, PointerAndKeyEventsReachTheWindowProcedure) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP, {300, 200, 460, 320});
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    ::Window xWindow = ui::x11::XWindowOf(hwnd);
    ASSERT_NE(xWindow, 0u);
    Drain();
    Journal::Clear();

    Display *x = XOpenDisplay(XvfbEnvironment::Display().c_str());
    ASSERT_NE(x, nullptr);
    Send(x, xWindow, MotionNotify, 0, 15, 25);
    Send(x, xWindow, ButtonPress, Button1, 15, 25);
    Send(x, xWindow, ButtonRelease, Button1, 15, 25);
    Send(x, xWindow, KeyPress, XKeysymToKeycode(x, XK_Shift_L), 0, 0);
    Send(x, xWindow, KeyPress, XKeysymToKeycode(x, XK_a), 0, 0);
    XFlush(x);
    ASSERT_TRUE(WaitFor(WM_KEYDOWN)) << "no key reached the queue";
    std::vector<Seen> seen;
    ASSERT_TRUE(machine::WaitUntil([&] {
      Drain();
      std::vector<Seen> more = Journal::Take();
      seen.insert(seen.end(), more.begin(), more.end());
      return std::count_if(seen.begin(), seen.end(), [](const Seen &s) { return s.message == WM_KEYDOWN; }) >= 2;
    }));
    std::vector<std::pair<UINT, WPARAM>> inputs;
    for (const Seen &s : seen)
      if (s.message == WM_MOUSEMOVE || s.message == WM_LBUTTONDOWN || s.message == WM_LBUTTONUP ||
          s.message == WM_KEYDOWN) {
        inputs.emplace_back(s.message, s.message == WM_KEYDOWN ? s.wParam : static_cast<WPARAM>(s.lParam));
      }
    const LPARAM at = MAKELPARAM(15, 25);
    std::vector<std::pair<UINT, WPARAM>> expected = {{WM_MOUSEMOVE, static_cast<WPARAM>(at)},
                                                     {WM_LBUTTONDOWN, static_cast<WPARAM>(at)},
                                                     {WM_LBUTTONUP, static_cast<WPARAM>(at)},
                                                     {WM_KEYDOWN, VK_SHIFT},
                                                     {WM_KEYDOWN, 'A'}};
    EXPECT_EQ(inputs, expected);
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetKeyState(VK_LSHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_RSHIFT) & 0x8000);
    XCloseDisplay(x);
    DestroyWindow(hwnd);
  });
}

// Under the machine's "show" plan a waiting box is an X window showing its
// caption bar and buttons; an X click on a button answers it.
TEST_F(X11DriverTest, AShownMessageBoxIsAnXWindowAnsweredByAClickOnItsButton) {
  machine::MessageBoxPlan plan;
  plan.mode = machine::MessageBoxMode::Show;
  plan.waitBound = machine::kWaitBound;
  ASSERT_EQ(machine().SetMessageBoxPlan(plan), 0u);
  std::atomic<int> answer{0};
  std::thread box([&] { answer = MessageBoxW(nullptr, u"Overwrite it?", u"Question", MB_YESNO); });
  HWND hwnd = nullptr;
  ui::null::Pixels display;
  EXPECT_TRUE(machine::WaitUntil([&] {
    hwnd = FindWindowW(u"#32770", u"Question");
    return hwnd && ui::x11::ReadBack(hwnd, &display) && display.width > 2 && display.At(1, 1) == RGB(0x1F, 0x4E, 0x9A);
  }));
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  int noX = (rect.right - rect.left) - 12 - 75 / 2, noY = (rect.bottom - rect.top) - 12 - 23 / 2;  // the No button's centre
  EXPECT_EQ(display.At(noX - 30, noY - 8), RGB(0xE1, 0xE1, 0xE1));
  Display *x = XOpenDisplay(XvfbEnvironment::Display().c_str());
  ASSERT_NE(x, nullptr);
  ::Window xWindow = ui::x11::XWindowOf(hwnd);
  Send(x, xWindow, ButtonPress, Button1, noX, noY);
  Send(x, xWindow, ButtonRelease, Button1, noX, noY);
  XFlush(x);
  box.join();
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_TRUE(machine::WaitUntil([&] { return ui::x11::XWindowOf(hwnd) == 0; }));  // the box's window went
  XCloseDisplay(x);
}

}  // namespace
}  // namespace uitest
