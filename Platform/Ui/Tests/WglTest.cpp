// WGL over GLX on an Xvfb server, as Windows answers: pixel formats chosen,
// set once per window and described; contexts made current on a window's
// device context; a swap, and the release of a context that drew into the
// front buffer, put the frame on the window; the extensions the renderers
// ask for; the switches that force the pixel-format negotiation's answers
// and the fault plan's failures.
#include "WindowTesting.h"
#include "XvfbFixture.h"

#include <machine/MachineTest.h>
#include <platform/FaultPlan.h>
#include <platform/OpenGLSwitches.h>
#include <ui/NullDriver.h>
#include <wingdi_opengl.h>

#include <GL/gl.h>

#include <cstring>
#include <string>

namespace uitest {
namespace {

::testing::Environment *const kXvfbForWgl = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The list holds attribute and value pairs, ended by a zero pair. It asks for a window-drawable,
// RGBA, double-buffered format with the swap-copy method.
constexpr int kRendererAttributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                                       WGL_DOUBLE_BUFFER_ARB, 1, WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, 0, 0};

// Only size, version, flags, RGBA type and 32 colour bits are set. Every depth, stencil and other
// count is zero, so nothing else is wished for.
PIXELFORMATDESCRIPTOR Wanted(DWORD flags) {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = flags;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 32;
  return wanted;
}

// Every test draws on the Xvfb server, and the OpenGL switches and fault plan are reset on both
// sides of it. That way, switches or faults left by a failing test cannot reach the next one.
class WglTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // ASSERT stops the test here if the machine cannot draw on the Xvfb server.
    ASSERT_TRUE(XvfbEnvironment::DrawOn(machine()));
    platform::SetOpenGLSwitches({});
    platform::ClearFaults();
  }
  void TearDown() override {
    platform::ClearFaults();
    platform::SetOpenGLSwitches({});
    // Switches and faults are cleared before the machine is torn down.
    MachineTest::TearDown();
  }
};

TEST_F(WglTest, PixelFormatsAreChosenSetOncePerWindowAndDescribed) {
  OnFreshThread([] {
    // The window's rectangle is 64 x 64.
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 74, 74});
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER);
    // Pixel format indices start at 1, and 0 means no format was chosen.
    const int format = ChoosePixelFormat(dc, &wanted);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR described{};
    // DescribePixelFormat returns the number of formats, so the chosen index must fall within that
    // number.
    const int count = DescribePixelFormat(dc, format, sizeof described, &described);
    ASSERT_GE(count, format);
    // With no buffer and size 0, the call still returns the count.
    EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), count);
    // 40 is sizeof(PIXELFORMATDESCRIPTOR).
    EXPECT_EQ(described.nSize, 40);
    EXPECT_EQ(described.nVersion, 1);
    EXPECT_EQ(described.dwFlags, DWORD{0x425});
    EXPECT_EQ(described.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(described.cRedBits, 8);
    EXPECT_EQ(described.cRedShift, 16);
    EXPECT_EQ(described.cDepthBits, 0);  // nothing beyond the wish when a format has none
    // One past the count is out of range: the call returns 0 and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(DescribePixelFormat(dc, count + 1, sizeof described, &described), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});

    // No format is set yet, so GetPixelFormat returns 0 and no context can be made.
    EXPECT_EQ(GetPixelFormat(dc), 0);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    // An index past the count is refused with ERROR_INVALID_PIXEL_FORMAT.
    EXPECT_FALSE(SetPixelFormat(dc, count + 1, &wanted));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    EXPECT_TRUE(SetPixelFormat(dc, format, &wanted));
    EXPECT_TRUE(SetPixelFormat(dc, format, &wanted));  // the same format again
    const int other = format == 1 ? 2 : 1;
    // Once a window has a format, any different index is refused.
    EXPECT_FALSE(SetPixelFormat(dc, other, &wanted));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    HDC second = GetDC(hwnd);  // the format is the window's, not the context's
    EXPECT_EQ(GetPixelFormat(second), format);
    ReleaseDC(hwnd, second);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

TEST_F(WglTest, ASwapPutsTheBackBufferOnTheWindowAndKeepsIt) {
  OnFreshThread([] {
    // The rectangle gives a 64 x 48 client area, which becomes the default viewport the first time
    // the context is made current.
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 74, 58});
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER);
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);  // the top-left quarter, in GL's bottom-up rows
    // The box starts at GL row 24 and is 24 rows high, so it covers rows 24 to 47 counted from the
    // bottom. Those are the top half of the 48 rows, over columns 0 to 31, which holds (5, 5) and
    // leaves out (40, 40).
    glScissor(0, 24, 32, 24);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ui::null::Pixels pixels;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    EXPECT_NE(pixels.At(40, 40), RGB(255, 0, 0));  // nothing shown before the swap
    // The swap copies the back buffer onto the window, after which (5, 5) is blue and (40, 40) is
    // red.
    EXPECT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));  // the swap leaves the context's state
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    EXPECT_EQ(pixels.At(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(pixels.At(40, 40), RGB(255, 0, 0));
    // Swap-copy: the back buffer is as it was.
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    // In GL's bottom-up coordinates, (40, 5) is outside the scissor box and should still be red.
    glReadPixels(40, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // Releasing when nothing is current still succeeds.
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));  // nothing current: still TRUE
    EXPECT_TRUE(wglDeleteContext(context));
    // Deleting the handle again fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

// A double-buffered format without swap-copy: the frame copied to the front
// buffer reaches the window when the context is released.
TEST_F(WglTest, AFrameCopiedToTheFrontBufferReachesTheWindowAtTheRelease) {
  OnFreshThread([] {
    // The 32 x 32 client area matches the 32 x 32 block copied below.
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glClearColor(0, 1, 0, 1);
    // The clear goes to the back buffer, the default draw buffer of a double-buffered context.
    glClear(GL_COLOR_BUFFER_BIT);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_FRONT);
    // With the default identity matrices, (-1, -1) is the bottom-left corner, so the copy lands on
    // the whole front buffer.
    glRasterPos2f(-1, -1);
    glCopyPixels(0, 0, 32, 32, GL_COLOR);
    // Flushing sends the copy before the release that puts the front buffer on the window.
    glFlush();
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ui::null::Pixels pixels;
    ASSERT_TRUE(ui::null::ReadPixels(hwnd, &pixels));
    // (16, 16) is the centre of the 32 x 32 window and shows the green that was copied.
    EXPECT_EQ(pixels.At(16, 16), RGB(0, 255, 0));
    wglDeleteContext(context);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

TEST_F(WglTest, AContextIsCurrentOnOneThreadOnlyAndOnWindowsOfItsFormat) {
  OnFreshThread([] {
    HWND first = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HWND unset = MakeWindow(WS_POPUP | WS_VISIBLE, {50, 10, 82, 42});
    HDC dc = GetDC(first);
    HDC unsetDc = GetDC(unset);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted));
    HGLRC context = wglCreateContext(dc);
    // unset has no pixel format, so the context cannot be made current on it.
    EXPECT_FALSE(wglMakeCurrent(unsetDc, context));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    // The handle value 0x1234 names no context and fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(0x1234)));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    // On another thread, the context that is current here can be neither made current nor deleted:
    // both calls fail with ERROR_BUSY.
    OnFreshThread([&] {
      EXPECT_FALSE(wglMakeCurrent(dc, context));
      EXPECT_EQ(GetLastError(), DWORD{ERROR_BUSY});
      EXPECT_FALSE(wglDeleteContext(context));
      EXPECT_EQ(GetLastError(), DWORD{ERROR_BUSY});
    });
    EXPECT_TRUE(wglDeleteContext(context));  // current here: released, then deleted
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    ReleaseDC(unset, unsetDc);
    ReleaseDC(first, dc);
    DestroyWindow(unset);
    DestroyWindow(first);
  });
}

bool HasWord(const std::string &list, const std::string &word) {
  // Padding both strings with spaces matches whole words only, including the first and last ones.
  // So "WGL_ARB_pixel_format" does not match "WGL_ARB_pixel_format_float".
  return (" " + list + " ").find(" " + word + " ") != std::string::npos;
}

// The extensions the renderer's negotiation asks for, and the switches that
// change their answers.
TEST_F(WglTest, ExtensionsAndTheSwitchesThatForceTheirAnswers) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    const int format = ChoosePixelFormat(dc, &wanted);
    ASSERT_TRUE(SetPixelFormat(dc, format, &wanted));
    HGLRC context = wglCreateContext(dc);
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);  // no context current
    ASSERT_TRUE(wglMakeCurrent(dc, context));

    // wglGetProcAddress returns a generic function pointer, which is cast through void * to the
    // extension's type.
    auto extensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void *>(wglGetProcAddress("wglGetExtensionsStringARB")));
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
        reinterpret_cast<void *>(wglGetProcAddress("wglChoosePixelFormatARB")));
    ASSERT_NE(extensions, nullptr);
    ASSERT_NE(choose, nullptr);
    EXPECT_TRUE(HasWord(extensions(dc), "WGL_ARB_pixel_format"));
    EXPECT_EQ(wglGetProcAddress("wglNoSuchFunction"), nullptr);
    // A name that is not known returns null and sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PROC_NOT_FOUND});

    int formats[64] = {};
    UINT found = 0;
    // At most 64 indices are returned, and found says how many were written.
    ASSERT_TRUE(choose(dc, kRendererAttributes, nullptr, 64, formats, &found));
    ASSERT_GT(found, 0u);
    for (UINT i = 0; i < found; ++i) {
      PIXELFORMATDESCRIPTOR d{};
      DescribePixelFormat(dc, formats[i], sizeof d, &d);
      // Every answer carries both the double-buffer and the swap-copy flags that the attributes
      // ask for.
      EXPECT_EQ(d.dwFlags & (PFD_DOUBLEBUFFER | PFD_SWAP_COPY), DWORD{PFD_DOUBLEBUFFER | PFD_SWAP_COPY});
    }
    PIXELFORMATDESCRIPTOR first{};
    DescribePixelFormat(dc, formats[0], sizeof first, &first);
    EXPECT_FALSE(first.dwFlags & PFD_GENERIC_FORMAT);  // the driver's own formats first

    machine::OpenGLConfig switches;
    switches.extendedSearch = machine::OpenGLConfig::Search::NoFormat;
    platform::SetOpenGLSwitches(switches);
    // With the NoFormat search switched on, the call still succeeds but finds nothing.
    ASSERT_TRUE(choose(dc, kRendererAttributes, nullptr, 64, formats, &found));
    EXPECT_EQ(found, 0u);

    switches.extendedSearch = machine::OpenGLConfig::Search::Format;
    switches.extendedFormat = 14;
    switches.extendedFormatFlags = 0x8465;
    switches.firstFormatFlags = 0x25;
    platform::SetOpenGLSwitches(switches);
    // With the Format search switched on, the first answer is the index given in extendedFormat,
    // and it is described with extendedFormatFlags.
    ASSERT_TRUE(choose(dc, kRendererAttributes, nullptr, 64, formats, &found));
    ASSERT_GT(found, 0u);
    EXPECT_EQ(formats[0], 14);
    PIXELFORMATDESCRIPTOR d{};
    DescribePixelFormat(dc, 14, sizeof d, &d);
    EXPECT_EQ(d.dwFlags, DWORD{0x8465});
    // ChoosePixelFormat still picks the same format as before the switches, but that format is now
    // described with firstFormatFlags.
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), format);
    DescribePixelFormat(dc, format, sizeof d, &d);
    EXPECT_EQ(d.dwFlags, DWORD{0x25});

    switches = {};
    switches.arbPixelFormat = false;
    // With the second argument true, neither ARB entry point is found any longer.
    platform::SetOpenGLSwitches(switches, true);
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PROC_NOT_FOUND});
    EXPECT_EQ(wglGetProcAddress("wglChoosePixelFormatARB"), nullptr);
    platform::SetOpenGLSwitches(switches, false);
    // With false, the function fetched earlier still answers, listing WGL_ARB_extensions_string
    // but no longer WGL_ARB_pixel_format.
    EXPECT_FALSE(HasWord(extensions(dc), "WGL_ARB_pixel_format"));
    EXPECT_TRUE(HasWord(extensions(dc), "WGL_ARB_extensions_string"));

    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

TEST_F(WglTest, NoContextCanBeMadeOnTheExtendedAnswerWhenSwitchedSo) {
  OnFreshThread([] {
    // The hidden 1 x 1 probe window exists only to carry a current context, since
    // wglGetProcAddress gives nothing while no context is current.
    HWND probe = MakeWindow(WS_POPUP, {0, 0, 1, 1});
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HDC probeDc = GetDC(probe);
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    ASSERT_TRUE(SetPixelFormat(probeDc, ChoosePixelFormat(probeDc, &wanted), &wanted));
    HGLRC context = wglCreateContext(probeDc);
    ASSERT_TRUE(wglMakeCurrent(probeDc, context));
    machine::OpenGLConfig switches;
    switches.extendedContext = false;
    platform::SetOpenGLSwitches(switches);
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
        reinterpret_cast<void *>(wglGetProcAddress("wglChoosePixelFormatARB")));
    int formats[64] = {};
    UINT found = 0;
    ASSERT_TRUE(choose(dc, kRendererAttributes, nullptr, 64, formats, &found));
    ASSERT_GT(found, 0u);
    // The extended answer can be set as the window's format, but with extendedContext off, no
    // context can be made on it.
    ASSERT_TRUE(SetPixelFormat(dc, formats[0], &wanted));
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(hwnd, dc);
    ReleaseDC(probe, probeDc);
    DestroyWindow(hwnd);
    DestroyWindow(probe);
  });
}

// The fault plan's failures, each with its error, and the calls recorded.
TEST_F(WglTest, PlannedFailuresFailTheirCalls) {
  OnFreshThread([] {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, {10, 10, 42, 42});
    HDC dc = GetDC(hwnd);
    const PIXELFORMATDESCRIPTOR wanted = Wanted(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    // The first call empties the record, so the last call returns only this test's calls.
    platform::TakeWglCalls();
    // As the next lines show, only the first ChoosePixelFormat fails, and the second returns a
    // format.
    platform::FailCall("ChoosePixelFormat", ERROR_INVALID_PARAMETER);
    platform::FailCall("SetPixelFormat", ERROR_INVALID_PIXEL_FORMAT, {}, 1, 1);  // the second call
    platform::FailCall("wglCreateContext", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    const int format = ChoosePixelFormat(dc, &wanted);
    EXPECT_TRUE(SetPixelFormat(dc, format, &wanted));
    EXPECT_FALSE(SetPixelFormat(dc, format, &wanted));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PIXEL_FORMAT});
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    HGLRC context = wglCreateContext(dc);
    EXPECT_NE(context, nullptr);
    wglDeleteContext(context);
    // This fault is keyed to the STATIC class.
    platform::FailCall("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY, u"STATIC");
    EXPECT_EQ(CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    // Failed calls are recorded as well as successful ones, and CreateWindowExW does not appear in
    // the record.
    const std::vector<std::string> expected = {"ChoosePixelFormat", "ChoosePixelFormat", "SetPixelFormat",
                                               "SetPixelFormat",    "wglCreateContext",  "wglCreateContext",
                                               "wglDeleteContext"};
    EXPECT_EQ(platform::TakeWglCalls(), expected);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
  });
}

}  // namespace
}  // namespace uitest
