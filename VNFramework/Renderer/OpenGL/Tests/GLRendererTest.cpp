// The OpenGL renderer on a machine drawing on the test's Xvfb server
// through WGL over GLX: the pixel-format negotiation under each forced
// answer, its failures, the frame (scissor clipping, text, the purge), the
// primitives and their display lists, and bitmaps in textures, counted by
// the recording layer over the GL calls.
#include <gtest/gtest.h>

#include <platform/FaultPlan.h>
#include <platform/OpenGLSwitches.h>
#include <ui/NullDriver.h>
#include <wingdi_opengl.h>

#include <algorithm>
#include <stdexcept>

#include "ApplicationMachineTest.h"
#include "ExceptionText.h"
#include "GLTestContext.h"
#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/ColorRectListT.h"
#include "Utilities/Graphics/PolylineT.h"
#include "XvfbFixture.h"

namespace {

using VN::ColorRGBAf;
using VN::LGLRenderer;
using VN::LRenderer;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using String = VN::StringT<WCHAR, char>;

// This text ends every failure box below, joined to the message with no separator.
constexpr char16_t kUpdateDriver[] =
    u"Updating your video card driver, with the latest driver from the manufacturer of your video card, may solve "
    u"this issue.";

// These are the keys the renderer reads for its error boxes. The get-proc-address message is a
// format that takes an error code and that error's system text.
RCPtr<VN::LStringTable> GLStrings() {
  RCPtr<VN::LStringTable> table = VN::LStringTable::Create();
  table->SetString(String(u"GL_ERROR_CAPTION"), String(u"OpenGL Error"));
  table->SetString(String(u"GL_ERROR_UPDATE_DRIVER"), String(kUpdateDriver));
  table->SetString(String(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT"), String(u"ChoosePixelFormat failed."));
  table->SetString(String(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT"), String(u"SetPixelFormat failed."));
  table->SetString(String(u"GL_ERROR_MESSAGE_CREATE_CONTEXT"), String(u"wglCreateContext failed."));
  table->SetString(String(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS"),
                   String(u"wglGetProcAddress failed with error %d: %s."));
  return table;
}

// The function-local static registers the class once per process. If registration failed, callers
// get a null class name instead of a retry.
LPCWSTR GLWindowClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GLRendererTestWindow";
    return RegisterClassW(&wc) != 0;
  }();
  return registered ? u"GLRendererTestWindow" : nullptr;
}

// Each call makes a visible, parentless popup at (20, 20) with the given outer size.
HWND MakeWindow(LONG width, LONG height) {
  return CreateWindowExW(0, GLWindowClass(), u"gl", WS_POPUP | WS_VISIBLE, 20, 20, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// A window with an OpenGL renderer made for it and the renderer's context on it.
struct GLWindow {
  // Create and then InitRenderContextInfo run over the whole window, filling context through its
  // out-parameter. Any exception from either leaves the constructor, and the failure test depends
  // on that.
  explicit GLWindow(LONG w = 64, LONG h = 64) : width(w), height(h), hwnd(MakeWindow(w, h)) {
    renderer = LRenderer::Create(LRenderer::kOpenGL, hwnd);
    renderer->InitRenderContextInfo(RectT<LONG>(0, 0, width, height), hwnd, FALSE, context);
  }
  // The context is released first, then the renderer, and only then is the window they were made
  // for destroyed.
  ~GLWindow() {
    context = RCPtr<VN::LRenderContextInfo>();
    renderer = RCPtr<LRenderer>();
    DestroyWindow(hwnd);
  }
  // The reference dynamic_cast throws std::bad_cast if the renderer is not an LGLRenderer.
  LGLRenderer &GL() { return dynamic_cast<LGLRenderer &>(*renderer); }
  // The recording is cleared after glClear. The counts read after a Frame therefore cover only the
  // draw callback and RenderFinish.
  void Frame(const std::function<void(LRenderer &)> &draw) {
    renderer->RenderStart(context);
    glClear(GL_COLOR_BUFFER_BIT);
    gltest::Recording().Clear();
    draw(*renderer);
    renderer->RenderFinish(context);
  }
  // 0x00RRGGBB.
  DWORD Pixel(LONG x, LONG y) const {
    // Pixels are read back through the null display driver, and the result is CLR_INVALID if they
    // cannot be read. A COLORREF is 0x00BBGGRR, so the bytes are reordered to 0x00RRGGBB.
    ui::null::Pixels pixels;
    if (!ui::null::ReadPixels(hwnd, &pixels)) return CLR_INVALID;
    const COLORREF c = pixels.At(x, y);
    return static_cast<DWORD>(GetRValue(c)) << 16 | static_cast<DWORD>(GetGValue(c)) << 8 | GetBValue(c);
  }

  LONG width;
  LONG height;
  HWND hwnd;
  RCPtr<LRenderer> renderer;
  RCPtr<VN::LRenderContextInfo> context;
};

const ColorRGBAf kRed{1, 0, 0, 1};
const ColorRGBAf kBlue{0, 0, 1, 1};
// Alpha 0 is the colour the frame-rectangle test uses for a part that should not be drawn.
const ColorRGBAf kClear{0, 0, 0, 0};

class GLRendererTest : public VN::Testing::ApplicationMachineTest {
 protected:
  // Every test draws on Xvfb, uses an application with GLStrings, and starts with no forced OpenGL
  // answers and no planned faults, whatever an earlier test left.
  void SetUp() override {
    VN::Testing::ApplicationMachineTest::SetUp();
    ASSERT_TRUE(uitest::XvfbEnvironment::DrawOn(machine()));
    app = RCPtr<VN::Testing::TestApplication>();
    app = VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")), GLStrings());
    app->fontFamily = String(u"DejaVu Sans");
    platform::SetOpenGLSwitches({});
    platform::ClearFaults();
  }
  // The switches and faults are reset again so that tests run after this fixture see the defaults.
  void TearDown() override {
    platform::ClearFaults();
    platform::SetOpenGLSwitches({});
    VN::Testing::ApplicationMachineTest::TearDown();
  }

  // The format ChoosePixelFormat gives the renderer's request.
  static int FirstFormat() {
    HWND hwnd = MakeWindow(8, 8);
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER;
    wanted.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &wanted);
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
    return format;
  }
  // This is the count of every box the machine has recorded so far, so tests compare it before and
  // after an action.
  size_t BoxCount() { return machine().MessageBoxes().size(); }
};

// Names are matched exactly against the recorded WGL calls.
bool Called(const std::vector<std::string> &calls, const std::string &name) {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST_F(GLRendererTest, NegotiationUnderEachForcedAnswer) {
  using Search = machine::OpenGLConfig::Search;
  // The first format must be nonzero and not 14. A case expecting 14 then proves the extended
  // format was taken rather than the first.
  const int first = FirstFormat();
  ASSERT_GT(first, 0);
  ASSERT_NE(first, 14);
  struct Case {
    const char *name;
    machine::OpenGLConfig switches;
    bool withholdExtensionsString;
    bool searched;  // wglChoosePixelFormatARB asked
    int format;     // 0: the first format
    bool swapCopy;
  };
  // The first format's flags come from wingdi: 0x425 is PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW |
  // PFD_SUPPORT_OPENGL | PFD_SWAP_COPY, and 0x25 is the same without swap-copy.
  auto with = [](uint32_t flags, bool arb, Search search, uint32_t format, uint32_t formatFlags, bool context) {
    machine::OpenGLConfig c;
    c.firstFormatFlags = flags;
    c.arbPixelFormat = arb;
    c.extendedSearch = search;
    c.extendedFormat = format;
    c.extendedFormatFlags = formatFlags;
    c.extendedContext = context;
    return c;
  };
  // Each row gives the first format's flags, then whether the ARB pixel-format extension is
  // offered, then what the search answers. After that come the extended format's index and flags,
  // and whether a context can be made on it.
  const Case cases[] = {
      {"double-buffered swap-copy: kept, no search", with(0x425, true, Search::Format, 14, 0, true), false, false, 0,
       true},
      {"no extension: kept", with(0x25, false, Search::Own, 0, 0, true), false, false, 0, false},
      {"composition is no swap-copy; 0x8465 at 14 is taken", with(0x8425, true, Search::Format, 14, 0x8465, true),
       false, true, 14, true},
      {"0x8465 elsewhere is generic: kept", with(0x25, true, Search::Format, 13, 0x8465, true), false, true, 0, false},
      {"no context on the extended format: kept", with(0x25, true, Search::Format, 14, 0x425, false), false, true, 0,
       false},
      {"nothing found: kept", with(0x25, true, Search::NoFormat, 0, 0, true), false, true, 0, false},
      {"no wglGetExtensionsStringARB: kept", with(0x25, true, Search::Own, 0, 0, true), true, false, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument hides wglGetExtensionsStringARB from the renderer.
    platform::SetOpenGLSwitches(c.switches, c.withholdExtensionsString);
    // Taking the calls empties the record, so the list taken after the window holds only that
    // window's calls.
    platform::TakeWglCalls();
    const size_t boxes = BoxCount();
    GLWindow window;
    const std::vector<std::string> calls = platform::TakeWglCalls();
    EXPECT_EQ(Called(calls, "wglChoosePixelFormatARB"), c.searched);
    // A case format of 0 means the renderer kept the format ChoosePixelFormat gave.
    EXPECT_EQ(window.GL().GetPixelFormatIndex(), c.format ? c.format : first);
    EXPECT_TRUE(window.GL().IsDoubleBuffered());
    EXPECT_EQ(window.GL().IsSwapCopy(), c.swapCopy);
    // Only the case that takes format 14 checks the stored descriptor.
    if (c.format == 14) {
      EXPECT_EQ(window.GL().GetPixelFormatDescriptor().dwFlags, DWORD{0x8425});
    }
    HDC dc = GetDC(window.hwnd);
    // The format actually set on the window's DC must be the one the renderer reports.
    EXPECT_EQ(GetPixelFormat(dc), window.GL().GetPixelFormatIndex());
    ReleaseDC(window.hwnd, dc);
    // Every frame reaches the window: by a swap, or copied to the front.
    window.Frame([](LRenderer &r) { r.FillRect(RectT<LONG>(0, 0, 64, 64), kRed, true); });
    EXPECT_EQ(window.Pixel(10, 10), 0xFF0000u);
    const std::vector<machine::MessageBoxRecord> all = machine().MessageBoxes();
    // Only a withheld extension string raises a box. That box has plain MB_OK flags, unlike the
    // failure boxes, and the renderer still goes on to draw.
    if (c.withholdExtensionsString) {
      ASSERT_EQ(all.size(), boxes + 1);
      const machine::MessageBoxRecord &box = all.back();
      EXPECT_EQ(box.caption, u"OpenGL Error");
      EXPECT_EQ(box.flags, uint32_t{MB_OK});
      EXPECT_EQ(box.owner, 0u);
      EXPECT_EQ(box.text.size(), 179u);  // cut to its buffer of 180
      // rfind with position 0 tests for a prefix. 127 is ERROR_PROC_NOT_FOUND, whose system text
      // fills the %s.
      EXPECT_EQ(box.text.rfind(u"wglGetProcAddress failed with error 127: The specified procedure could not be found.", 0),
                0u)
          << std::string(box.text.begin(), box.text.end());
    } else {
      EXPECT_EQ(all.size(), boxes);
    }
  }
}

// Each case fails one named call once with ERROR_INVALID_PIXEL_FORMAT, optionally only for a given
// argument. The after field counts matching calls that succeed before the failing one.
TEST_F(GLRendererTest, EachFailureShowsItsBoxAndThrowsItsLine) {
  struct Case {
    const char *function;
    const char16_t *argument;
    unsigned after;
    machine::OpenGLConfig switches;
    const char *thrown;
    const char16_t *text;  // null: no box
  };
  // Here the first format lacks swap-copy and the ARB extension is offered, so the constructor
  // goes on to its search; the third SetPixelFormat call belongs to that search.
  machine::OpenGLConfig searching;
  searching.firstFormatFlags = 0x25;
  const Case cases[] = {
      {"ChoosePixelFormat", u"", 0, {}, "VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 146",
       u"ChoosePixelFormat failed."},
      {"CreateWindowExW", u"STATIC", 0, {}, "VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 152",
       nullptr},
      {"SetPixelFormat", u"", 0, {}, "VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 163",
       u"SetPixelFormat failed."},
      {"wglCreateContext", u"", 0, {}, "VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 173",
       u"wglCreateContext failed."},
      {"SetPixelFormat", u"", 2, searching,  // after the probe's and the scratch window's
       "VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 249", u"SetPixelFormat failed."},
      {"SetPixelFormat", u"", 1, {},
       "VN::LGLRenderer::InitRenderContextInfo : Renderer\\OpenGL\\GLRenderer : Line 336", u"SetPixelFormat failed."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.thrown);
    platform::SetOpenGLSwitches(c.switches);
    platform::ClearFaults();
    // Clearing first keeps a fault that the previous case left unconsumed from firing in this one.
    platform::FailCall(c.function, ERROR_INVALID_PIXEL_FORMAT, c.argument, 1, c.after);
    const size_t boxes = BoxCount();
    // The exception leaves the GLWindow constructor inside the lambda, and the thrown text names
    // the throwing method.
    EXPECT_EQ(VN::Testing::ExceptionText<std::runtime_error>([] { GLWindow window; }),
              std::string("Runtime Error : ") + c.thrown);
    const std::vector<machine::MessageBoxRecord> all = machine().MessageBoxes();
    if (c.text == nullptr) {
      EXPECT_EQ(all.size(), boxes);
      continue;
    }
    ASSERT_EQ(all.size(), boxes + 1);
    EXPECT_EQ(all.back().owner, 0u);
    // 0x30 is MB_ICONEXCLAMATION with no owner window, the same as in the null-driver test.
    EXPECT_EQ(all.back().flags, 0x30u);
    EXPECT_EQ(all.back().caption, u"OpenGL Error");
    EXPECT_EQ(all.back().text, std::u16string(c.text) + kUpdateDriver);
  }
}

TEST_F(GLRendererTest, AClipOutsideTheWindowDrawsNothingAndEmptyTextLeavesTheOrigin) {
  GLWindow window;
  // Both clips lie wholly outside the 64 x 64 window. The renderer then sets a 1 x 1 scissor box
  // at x 64, just past the right edge, so the red fill changes no pixel.
  for (const RectT<double> clip : {RectT<double>(-50, 10, 20, 20), RectT<double>(10, -50, 20, 20)}) {
    window.Frame([&](LRenderer &r) {
      r.SetClipRect(clip);
      r.FillRect(RectT<LONG>(0, 0, 64, 64), kRed, true);
    });
    ASSERT_FALSE(gltest::Recording().scissorBoxes.empty());
    EXPECT_EQ(gltest::Recording().scissorBoxes.back(), (std::vector<int>{64, 0, 1, 1}));
    EXPECT_EQ(window.Pixel(10, 10), 0u);
  }
  // A clip inside: the box counts rows from the bottom.
  window.Frame([&](LRenderer &r) {
    r.SetClipRect(RectT<double>(4, 6, 10, 20));
    // OpenGL counts scissor rows from the bottom: 64 - 6 - 20 = 38, while x, width and height pass
    // through unchanged.
    EXPECT_EQ(gltest::Recording().scissorBoxes.back(), (std::vector<int>{4, 38, 10, 20}));
    // Empty text draws no quad and leaves the context origin where it was.
    r.DrawText(String(u""), VN::LFont::GetFont(String(u"DejaVu Sans"), 10, VN::LFont::kRegular), PointT<LONG>(5, 7),
               kRed);
    EXPECT_EQ(window.context->state.origin, PointT<double>(0, 0));
    EXPECT_EQ(gltest::Recording().quads, 0);
  });
  // None of these paths may leave a GL error pending.
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(GLRendererTest, TheCachesArePurgedAfterFiveMinutesAndNeverInANestedFrame) {
  GLWindow window;
  // A second window and context let a frame be opened inside the outer one.
  HWND innerWindow = MakeWindow(32, 32);
  RCPtr<VN::LRenderContextInfo> inner;
  window.renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 32, 32), innerWindow, FALSE, inner);
  RCPtr<VN::LBitmap> a = VN::LBitmap::CreateFilledBitmap(PointT<LONG>(4, 4), kRed);
  RCPtr<VN::LBitmap> b = VN::LBitmap::CreateFilledBitmap(PointT<LONG>(4, 4), kBlue);
  auto hasTexture = [&](const RCPtr<VN::LBitmap> &bitmap) {
    const auto *entry = window.GL().GetTextureCache().Peek(bitmap->GetHandle());
    return entry != nullptr && entry->object;
  };
  app->tickCount = 300001;  // a purge: nothing is older than its mark yet
  window.Frame([&](LRenderer &r) { r.DrawBitmap(a, RectT<LONG>(0, 0, 4, 4), 0); });
  // Each of these ticks is just over 300000 ms after the last. A was drawn at 300001, so the purge
  // at 600002 keeps it; by 900003 only b has been drawn since the previous purge.
  app->tickCount = 600002;
  window.Frame([&](LRenderer &r) { r.DrawBitmap(b, RectT<LONG>(0, 0, 4, 4), 0); });
  EXPECT_TRUE(hasTexture(a));
  app->tickCount = 900003;
  window.renderer->RenderStart(window.context);
  // The inner RenderStart runs while the outer frame is still open.
  window.renderer->RenderStart(inner);
  window.renderer->DrawBitmap(b, RectT<LONG>(0, 0, 4, 4), 0);
  window.renderer->RenderFinish(inner);
  EXPECT_TRUE(hasTexture(a));  // not while the outer frame goes on
  window.renderer->RenderFinish(window.context);
  // Once the outermost frame finishes, the purge drops a and keeps b.
  EXPECT_FALSE(hasTexture(a));
  EXPECT_TRUE(hasTexture(b));
  inner = RCPtr<VN::LRenderContextInfo>();
  DestroyWindow(innerWindow);
}

TEST_F(GLRendererTest, PolylinesAreCompiledOnceAndRecompiledWhenChangedOrDrawnUncached) {
  GLWindow window;
  VN::PolylineT<float> shape;
  shape.points = {{2, 2}, {40, 2}, {40, 40}, {2, 40}};
  const PointT<float> none(0, 0), unit(1, 1);
  // The lambda calls the given member through a pointer and returns the list compilations and list
  // calls recorded in that one frame.
  auto draw = [&](auto slot, bool cacheable) {
    window.Frame([&](LRenderer &r) { (r.*slot)(shape, kRed, none, unit, cacheable); });
    return std::make_pair(gltest::Recording().listCompilations, gltest::Recording().listCalls);
  };
  // The first cacheable draw compiles a list and calls it; the second only calls it.
  EXPECT_EQ(draw(&LRenderer::DrawPolyline, true), std::make_pair(1, 1));
  EXPECT_EQ(draw(&LRenderer::DrawPolyline, true), std::make_pair(0, 1));
  EXPECT_NE(window.Pixel(20, 2) & 0xFF0000u, 0u);  // a smooth line covers the pixel in part
  // The renderer recompiles on the changed flag and then clears it.
  shape.changed = true;
  EXPECT_EQ(draw(&LRenderer::DrawPolyline, true), std::make_pair(1, 1));
  EXPECT_FALSE(shape.changed);
  EXPECT_EQ(draw(&LRenderer::DrawPolyline, false), std::make_pair(0, 0));
  // After an uncached draw, which uses no list at all, the next cached draw compiles again.
  EXPECT_EQ(draw(&LRenderer::DrawPolyline, true), std::make_pair(1, 1));

  // The outline and the fill of one polyline: a change seen by one drops the other's list.
  EXPECT_EQ(draw(&LRenderer::DrawPolygon, true), std::make_pair(1, 1));
  EXPECT_EQ(draw(&LRenderer::FillPolygon, true), std::make_pair(1, 1));
  EXPECT_EQ(window.Pixel(20, 20), 0xFF0000u);
  shape.changed = true;
  EXPECT_EQ(draw(&LRenderer::FillPolygon, true), std::make_pair(1, 1));
  // The fill consumed the changed flag, yet the outline's list is still rebuilt.
  EXPECT_EQ(draw(&LRenderer::DrawPolygon, true), std::make_pair(1, 1));
  shape.changed = true;
  EXPECT_EQ(draw(&LRenderer::DrawPolygon, true), std::make_pair(1, 1));
  EXPECT_EQ(draw(&LRenderer::FillPolygon, true), std::make_pair(1, 1));
  // An uncached fill also makes the outline compile again on its next draw.
  EXPECT_EQ(draw(&LRenderer::FillPolygon, false), std::make_pair(0, 0));
  EXPECT_EQ(draw(&LRenderer::DrawPolygon, true), std::make_pair(1, 1));
}

TEST_F(GLRendererTest, RectanglesFramesClearsAndColourLists) {
  GLWindow window;
  window.Frame([](LRenderer &r) {
    // The fill is transparent and the frame is blue and one pixel wide. No quad is drawn, the
    // inside pixel (20, 20) stays black, and the edge pixel (10, 20) is lit.
    r.FillFrameRect(RectT<LONG>(10, 10, 20, 20), kClear, kBlue, 1);
    EXPECT_EQ(gltest::Recording().quads, 0);
  });
  EXPECT_EQ(window.Pixel(20, 20), 0u);
  EXPECT_NE(window.Pixel(10, 20), 0u);
  window.Frame([](LRenderer &r) {
    r.FillFrameRect(RectT<LONG>(10, 10, 20, 20), kClear, kClear, 1);
    r.FillRect(RectT<LONG>(0, 0, 64, 64), kRed, true);
  });
  EXPECT_EQ(window.Pixel(20, 20), 0xFF0000u);

  // Not solid: cleared to transparent black whatever the colour, the clip
  // restored, also for a rectangle outside the window.
  for (const RectT<LONG> rect : {RectT<LONG>(8, 8, 16, 16), RectT<LONG>(-40, -40, 16, 16)}) {
    window.Frame([&](LRenderer &r) {
      r.FillRect(RectT<LONG>(0, 0, 64, 64), kRed, true);
      r.SetClipRect(RectT<double>(0, 0, 32, 32));
      gltest::Recording().scissorBoxes.clear();
      r.FillRect(rect, kBlue, false);
      const std::vector<std::vector<int>> &boxes = gltest::Recording().scissorBoxes;
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes.back(), (std::vector<int>{0, 32, 32, 32}));
      r.FillRect(RectT<LONG>(40, 40, 8, 8), kBlue, true);  // outside the clip
    });
    // The rectangle at (8, 8) clears pixel (12, 12), but the one at (-40, -40) ends at -24, so
    // that pixel stays red.
    EXPECT_EQ(window.Pixel(12, 12), rect.x > 0 ? 0u : 0xFF0000u);
    // (40, 40, 8, 8) lies outside the 32 x 32 clip, so (44, 44) keeps the red of the fill made
    // before the clip.
    EXPECT_EQ(window.Pixel(44, 44), 0xFF0000u);
  }

  VN::ColorRectListT<float> list;
  list.items = {{RectT<float>(0, 0, 20, 20), 0xFFFF0000}, {RectT<float>(10, 10, 20, 20), 0xFF0000FF}};
  // With the offset (4, 4) the rectangles cover 4 to 24 and 14 to 34. Pixel (18, 18) lies in both
  // and shows the first; (30, 30) lies only in the second.
  window.Frame([&](LRenderer &r) { r.DrawColorRectList(list, PointT<float>(4, 4)); });
  EXPECT_EQ(window.Pixel(18, 18), 0xFF0000u);  // the first is drawn last, on top
  EXPECT_EQ(window.Pixel(30, 30), 0x0000FFu);
  EXPECT_EQ(window.Pixel(6, 6), 0xFF0000u);
}

TEST_F(GLRendererTest, BitmapsAreDrawnFromTexturesOfTheirImage) {
  GLWindow window;
  RCPtr<VN::LBitmap> wide = VN::LBitmap::CreateFilledBitmap(PointT<LONG>(300, 20), kRed);
  window.Frame([&](LRenderer &r) { r.DrawBitmap(wide, RectT<LONG>(0, 0, 30, 2), 0); });
  const auto *entry = window.GL().GetTextureCache().Peek(wide->GetHandle());
  ASSERT_TRUE(entry != nullptr && entry->object);
  // A 300 x 20 image gets a 512 x 32 texture, so its coordinates reach 300 / 512 and 20 / 32.
  EXPECT_EQ(entry->object->GetTextureWidth(), 512.0f);
  EXPECT_EQ(entry->object->GetTextureHeight(), 32.0f);
  const std::vector<float> &st = gltest::Recording().textureCoordinates;
  EXPECT_NE(std::find(st.begin(), st.end(), 300.0f / 512.0f), st.end());
  EXPECT_NE(std::find(st.begin(), st.end(), 20.0f / 32.0f), st.end());
  EXPECT_EQ(window.Pixel(10, 1), 0xFF0000u);

  // A piece of an image shares its texture.
  RCPtr<VN::LBitmap> piece = wide->CreateSubBitmap(10, 0, 10, 10);
  EXPECT_EQ(piece->GetHandle(), wide->GetHandle());
  auto quadsOf = [&](const RectT<LONG> &rect, LONG type) {
    window.Frame([&](LRenderer &r) { r.DrawBitmap(piece, rect, type); });
    return gltest::Recording().vertices;
  };
  // Type 1 tiles whole 10 x 10 quads: 3 across and 2 down cover 25 x 15, and the last one ends at
  // (30, 20). That gives 6 quads of 8 floats each.
  std::vector<float> tiled = quadsOf(RectT<LONG>(0, 0, 25, 15), 1);
  ASSERT_EQ(tiled.size(), 6u * 8u);
  EXPECT_EQ(*std::max_element(tiled.begin(), tiled.end()), 30.0f);
  EXPECT_EQ(tiled[tiled.size() - 4], 30.0f);  // the last quad's bottom-right corner
  EXPECT_EQ(tiled[tiled.size() - 3], 20.0f);
  // Type 2 centres the 10 x 10 piece in 15 x 15. The offset (15 - 10) / 2 lands on 2, not 2.5.
  std::vector<float> centred = quadsOf(RectT<LONG>(0, 0, 15, 15), 2);
  ASSERT_EQ(centred.size(), 8u);
  EXPECT_EQ(centred[0], 2.0f);
  EXPECT_EQ(centred[1], 2.0f);
  // A rectangle the size of the piece draws one quad at that rectangle for every type, including
  // 3, which throws below when the sizes differ.
  for (LONG type : {1, 2, 3}) {
    std::vector<float> exact = quadsOf(RectT<LONG>(5, 5, 10, 10), type);
    EXPECT_EQ(exact, (std::vector<float>{5, 5, 5, 15, 15, 15, 15, 5})) << type;
  }
  // The image and its piece share one cache key.
  EXPECT_EQ(window.GL().GetTextureCache().KeyCount(), 1u);

  window.renderer->RenderStart(window.context);
  // A null bitmap throws with 0x80070057, which is E_INVALIDARG, inside an open frame.
  EXPECT_EQ(VN::Testing::ExceptionText<VN::FailedResultException>(
                [&] { window.renderer->DrawBitmap(RCPtr<VN::LBitmap>(), RectT<LONG>(0, 0, 5, 5), 0); }),
            "Failed Result : VNRESULT = 80070057 : VN::LGLRenderer::DrawBitmap : Renderer\\OpenGL\\GLRenderer : "
            "Line 1104");
  EXPECT_EQ(VN::Testing::ExceptionText<std::logic_error>(
                [&] { window.renderer->DrawBitmap(piece, RectT<LONG>(0, 0, 5, 5), 3); }),
            "Logic Error : Invalid ResizeType passed to DrawBitmap! : VN::LGLRenderer::DrawBitmap : "
            "Renderer\\OpenGL\\GLRenderer : Line 1154");
  // The surface calls return E_INVALIDARG instead of throwing.
  EXPECT_EQ(window.renderer->DrawSurface(window.context, PointT<LONG>(0, 0), RectT<LONG>(0, 0, 4, 4)), E_INVALIDARG);
  EXPECT_EQ(window.renderer->DrawSurfaceBlended(window.context, PointT<LONG>(0, 0)), E_INVALIDARG);
  window.renderer->RenderFinish(window.context);
}

}  // namespace
