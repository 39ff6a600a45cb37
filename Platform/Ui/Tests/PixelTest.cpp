// The Null driver's pixels: what a window paints with FillRect is in the
// driver's read-back and in the PNG it writes, and GetPixel agrees.
#include "WindowTesting.h"

#include <ui/NullDriver.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>

namespace uitest {
namespace {

// Both fill colours differ from each other and from the white that every probe outside the two
// rectangles expects.
constexpr COLORREF kRed = RGB(220, 20, 30);
constexpr COLORREF kBlue = RGB(10, 40, 200);

TEST(NullDriver, FilledRectanglesAppearInReadBackAndPng) {
  OnFreshThread([] {
    // A WS_POPUP window has no frame, so its pixels are its full rectangle: 532 - 100 = 432 wide
    // and 520 - 100 = 420 high, the sizes checked after the read-back.
    HWND hwnd = MakeWindow(WS_POPUP, {100, 100, 532, 520});
    // The painter draws through the DC it is handed; both brushes are made and deleted within each
    // call, so none outlives a paint.
    SetPainter(hwnd, [](HWND, HDC dc, const RECT &) {
      HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
      // RECTs exclude their right and bottom edges: a covers x and y from 10 to 49, and b covers x
      // from 60 to 99 and y from 20 to 79.
      RECT a{10, 10, 50, 50}, b{60, 20, 100, 80};
      FillRect(dc, &a, red);
      FillRect(dc, &b, blue);
      DeleteObject(red);
      DeleteObject(blue);
    });
    ShowWindow(hwnd, SW_SHOW);
    // UpdateWindow paints at once, so the fills are already in the surface when ReadPixels runs,
    // without the queue being pumped first.
    UpdateWindow(hwnd);
    ui::null::Pixels pixels;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    EXPECT_EQ(pixels.width, 432);
    EXPECT_EQ(pixels.height, 420);
    // Probes come in pairs for each rectangle: its first pixel, its last pixel, and the first
    // pixel past its bottom-right corner. One more probe, at (5, 5), lies outside both rectangles.
    struct Probe {
      LONG x, y;
      COLORREF color;
    } probes[] = {{10, 10, kRed}, {49, 49, kRed}, {50, 50, RGB(255, 255, 255)}, {60, 20, kBlue},
                  {99, 79, kBlue}, {100, 80, RGB(255, 255, 255)}, {5, 5, RGB(255, 255, 255)}};
    HDC dc = GetDC(hwnd);
    for (const Probe &probe : probes) {
      EXPECT_EQ(pixels.At(probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
      // GetPixel through a fresh DC must agree with the read-back at every probe; the streamed
      // coordinates name the probe that failed.
      EXPECT_EQ(GetPixel(dc, probe.x, probe.y), probe.color) << probe.x << "," << probe.y;
    }
    ReleaseDC(hwnd, dc);
    std::string path = (std::filesystem::temp_directory_path() / "ui-null-driver-test.png").string();
    ASSERT_TRUE(ui::null::WritePng(hwnd, path.c_str()));
    // Cairo reads the written PNG on its own, so the check does not rely on the driver reading its
    // own file.
    cairo_surface_t *png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 432);
    // Rows are reached by stride, which may be more than width * 4.
    int stride = cairo_image_surface_get_stride(png);
    const unsigned char *data = cairo_image_surface_get_data(png);
    for (const Probe &probe : probes) {
      // A cairo image pixel is one native-endian 32-bit word with red in bits 16 to 23. The mask
      // drops the top byte, and RGB rebuilds a COLORREF, whose red sits in the low byte, so it can
      // be compared with the probe.
      uint32_t pixel = *reinterpret_cast<const uint32_t *>(data + probe.y * stride + probe.x * 4) & 0xFFFFFF;
      EXPECT_EQ(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF), probe.color);
    }
    cairo_surface_destroy(png);
    std::remove(path.c_str());
    // A null handle has nothing to read back, so ReadPixels returns false.
    EXPECT_FALSE(ui::null::ReadPixels(nullptr, &pixels));
    DestroyWindow(hwnd);
  });
}

TEST(NullDriver, AClickAtAScreenPointReachesTheWindowUnderIt) {
  OnFreshThread([] {
    // front is made after back, and clicks in their overlap must reach front. child's rectangle is
    // relative to front's client area, which starts at (200, 200) because a popup has no frame, so
    // child covers the screen square from 250 to 299.
    HWND back = MakeWindow(WS_POPUP | WS_VISIBLE, {0, 0, 600, 600});
    HWND front = MakeWindow(WS_POPUP | WS_VISIBLE, {200, 200, 400, 400});
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, {50, 50, 100, 100}, 0, CS_DBLCLKS, front);
    // Messages left over from making and showing the windows are removed, so the peek below can
    // only find the click.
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
      // The filter admits only WM_LBUTTONDOWN, so the button-up and any other input queued by the
      // click are passed over.
      ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
      EXPECT_EQ(msg.hwnd, c.hwnd);
      // The low and high words of lParam carry the client coordinates of the press.
      EXPECT_EQ(LOWORD(msg.lParam), c.client.x);
      EXPECT_EQ(HIWORD(msg.lParam), c.client.y);
      // The button-up and anything else left behind are cleared before the next case clicks.
      Drain();
    }
    // child is not destroyed on its own; it goes with its parent, front.
    DestroyWindow(front);
    DestroyWindow(back);
  });
}

// DefWindowProcW paints the frame the style asks for: the caption band in
// the active or inactive colour, the close box's cross where hit testing
// answers HTCLOSE, maximise and minimise glyphs, borders; never black.
TEST(NullDriver, TheFrameShowsItsCaptionButtonsAndBordersActiveAndInactive) {
  OnFreshThread([] {
    const COLORREF active = GetSysColor(COLOR_ACTIVECAPTION), inactive = GetSysColor(COLOR_INACTIVECAPTION);
    const COLORREF ink = GetSysColor(COLOR_CAPTIONTEXT);
    struct Case {
      DWORD style;
      // minMax says whether the style has maximise and minimise boxes: WS_OVERLAPPEDWINDOW has
      // them, and a popup with only a caption and a system menu does not.
      bool minMax;
    } cases[] = {{WS_OVERLAPPEDWINDOW, true}, {WS_POPUP | WS_CAPTION | WS_SYSMENU, false}};
    for (const Case &c : cases) {
      HWND hwnd = MakeWindow(c.style, {100, 100, 500, 400});
      ShowWindow(hwnd, SW_SHOW);
      SetActiveWindow(hwnd);
      Drain();
      RECT window, client;
      GetWindowRect(hwnd, &window);
      GetClientRect(hwnd, &client);
      POINT origin{0, 0};
      ClientToScreen(hwnd, &origin);
      // The client origin, taken relative to the window's corner, gives the side border's width
      // (its x) and the depth of the border plus caption (its y). The caption band is the rows
      // from border up to, but not including, top.
      const LONG width = window.right - window.left, border = origin.x - window.left, top = origin.y - window.top;
      // The close box spans the SM_CXSIZE columns that end at the right border.
      const LONG closeLeft = width - border - GetSystemMetrics(SM_CXSIZE);
      ui::null::Pixels pixels;
      ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
      // countIn counts the pixels of the given colour in the caption band's rows, over the columns
      // from left up to, but not including, right.
      auto countIn = [&](LONG left, LONG right, COLORREF colour) {
        int count = 0;
        for (LONG y = border; y < top; ++y)
          for (LONG x = left; x < right; ++x) count += pixels.At(x, y) == colour;
        return count;
      };
      EXPECT_EQ(pixels.At(border + 2, border + 1), active);
      // The caption's last row, one column left of the close box, must still be plain caption
      // colour.
      EXPECT_EQ(pixels.At(closeLeft - 1, top - 1), active);
      EXPECT_GT(countIn(closeLeft, width - border, ink), 8) << "the close box's cross";
      const LONG wide = GetSystemMetrics(SM_CXSIZE);
      // This looks at the two box widths left of the close box. Glyphs there leave fewer than all
      // 2 * wide * (top - border) pixels in caption colour, and that is expected only when minMax
      // is true. Without the boxes, every pixel there is caption colour.
      EXPECT_EQ(countIn(closeLeft - 2 * wide, closeLeft, active) < 2 * wide * (top - border), c.minMax)
          << "maximise and minimise boxes";
      // A point two pixels inside the close box's top-left corner, in screen coordinates, must
      // hit-test as HTCLOSE, so the painted box and the hit test agree.
      EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(window.left + closeLeft + 2, window.top + border + 2)),
                HTCLOSE);
      // The points are the left and right outer columns, the bottom row, and one column in from
      // the left, all in window coordinates. None may be left black.
      for (POINT edge : {POINT{0, 50}, POINT{width - 1, 50}, POINT{50, window.bottom - window.top - 1}, POINT{1, 50}})
        EXPECT_NE(pixels.At(edge.x, edge.y), RGB(0, 0, 0)) << edge.x << "," << edge.y;

      // Another window activated: the caption takes the inactive colour.
      HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, {600, 100, 700, 200});
      SetActiveWindow(other);
      Drain();
      ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
      // The band is read again after the other window took activation, and its first pixel now has
      // the inactive colour.
      EXPECT_EQ(pixels.At(border + 2, border + 1), inactive);
      // A larger window paints its frame again at the new size.
      SetActiveWindow(hwnd);
      MoveWindow(hwnd, 100, 100, 600, 450, TRUE);
      Drain();
      ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
      // At the new width of 600, this column is the one just left of the close box. Finding the
      // active colour there shows the whole wider band was painted again.
      EXPECT_EQ(pixels.At(600 - border - GetSystemMetrics(SM_CXSIZE) - 1, border + 1), active);
      // (599, 449) is the bottom-right corner of the resized 600 x 450 window, so it is only
      // painted if the frame followed the move.
      EXPECT_NE(pixels.At(599, 449), RGB(0, 0, 0));
      DestroyWindow(other);
      DestroyWindow(hwnd);
    }
  });
}

}  // namespace
}  // namespace uitest
