// Under the Null display driver there is no OpenGL: no pixel format is
// chosen, described or set, and no context is made.
#include "WindowTesting.h"

#include <wingdi_opengl.h>

#include <gtest/gtest.h>

namespace uitest {
namespace {

TEST(WglNullDriver, ThereIsNoOpenGL) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.cColorBits = 32;
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), 0);
    EXPECT_FALSE(SetPixelFormat(dc, 1, &wanted));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

}  // namespace
}  // namespace uitest
