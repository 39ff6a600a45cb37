// The Null driver's pixels: what a window paints with FillRect is in the
// driver's read-back and in the PNG it writes, and GetPixel agrees.
#include "WindowTesting.h"

#include <ui/NullDriver.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>

namespace uitest {
namespace {

constexpr COLORREF kRed = RGB(220, 20, 30);
constexpr COLORREF kBlue = RGB(10, 40, 200);

TEST(NullDriver, FilledRectanglesAppearInReadBackAndPng) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP, {100, 100, 532, 520});
    SetPainter(hwnd, [](HWND, HDC dc, const RECT &) {
      HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
      RECT a{10, 10, 50, 50}, b{60, 20, 100, 80};
      FillRect(dc, &a, red);
      FillRect(dc, &b, blue);
      DeleteObject(red);
      DeleteObject(blue);
    });
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    ui::null::Pixels pixels;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    EXPECT_EQ(pixels.width, 432);
    EXPECT_EQ(pixels.height, 420);
    struct Probe {
      LONG x, y;
      COLORREF color;
    } probes[] = {{10, 10, kRed}, {49, 49, kRed}, {50, 50, RGB(255, 255, 255)}, {60, 20, kBlue},
                  {99, 79, kBlue}, {100, 80, RGB(255, 255, 255)}, {5, 5, RGB(255, 255, 255)}};
    HDC dc = GetDC(hwnd);
    for (const Probe &probe : probes) {
      EXPECT_EQ(pixels.At(probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
      EXPECT_EQ(GetPixel(dc, probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
    }
    ReleaseDC(hwnd, dc);
    std::string path = (std::filesystem::temp_directory_path() / "ui-null-driver-test.png").string();
    ASSERT_TRUE(ui::null::WritePng(hwnd, path.c_str()));
    cairo_surface_t *png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 432);
    int stride = cairo_image_surface_get_stride(png);
    const unsigned char *data = cairo_image_surface_get_data(png);
    for (const Probe &probe : probes) {
      uint32_t pixel = *reinterpret_cast<const uint32_t *>(data + probe.y * stride + probe.x * 4) & 0xFFFFFF;
      EXPECT_EQ(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF), probe.color);
    }
    cairo_surface_destroy(png);
    std::remove(path.c_str());
    EXPECT_FALSE(ui::null::ReadPixels(nullptr, &pixels));
    DestroyWindow(hwnd);
  });
}

TEST(NullDriver, AClickAtAScreenPointReachesTheWindowUnderIt) {
  OnFreshThread([] {
    HWND back = MakeWindow(WS_POPUP | WS_VISIBLE, {0, 0, 600, 600});
    HWND front = MakeWindow(WS_POPUP | WS_VISIBLE, {200, 200, 400, 400});
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, {50, 50, 100, 100}, 0, CS_DBLCLKS, front);
    Drain();
    struct Case {
      POINT screen;
      HWND hwnd;
      POINT client;
    } cases[] = {{{210, 220}, front, {10, 20}}, {{260, 270}, child, {10, 20}}, {{100, 100}, back, {100, 100}}};
    for (const Case &c : cases) {
      ui::null::MouseButton(VK_LBUTTON, true, c.screen, GetTickCount());
      ui::null::MouseButton(VK_LBUTTON, false, c.screen, GetTickCount());
      MSG msg;
      ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
      EXPECT_EQ(msg.hwnd, c.hwnd);
      EXPECT_EQ(LOWORD(msg.lParam), c.client.x);
      EXPECT_EQ(HIWORD(msg.lParam), c.client.y);
      Drain();
    }
    DestroyWindow(front);
    DestroyWindow(back);
  });
}

}  // namespace
}  // namespace uitest
