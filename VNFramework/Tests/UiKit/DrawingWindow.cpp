/*
 * Creates a visible popup of a once-registered window class and fills it with the background
 * through GDI+. It then has the renderer build a context over the whole client area. Frame
 * replaces that context's invalid region and brackets the caller's drawing with RenderStart and
 * RenderFinish. Pixel and Snapshot read the window back through the Null driver. The destructor
 * drops the context before destroying its window.
 */
#include "DrawingWindow.h"

#include <gdiplus.h>
#include <ui/NullDriver.h>

namespace VN::Testing {

namespace {

LPCWSTR DrawingClass() {
  // A function-local static, so registration runs once per process; if it fails, every call
  // returns a null class name.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FrameworkDrawingWindow";
    return RegisterClassW(&wc) != 0;
  }();
  return registered ? u"FrameworkDrawingWindow" : nullptr;
}

}  // namespace

DrawingWindow::DrawingWindow(const RCPtr<LRenderer> &renderer, LONG width, LONG height, COLORREF background)
    : m_renderer(renderer) {
  m_window = CreateWindowExW(0, DrawingClass(), u"drawing", WS_POPUP | WS_VISIBLE, 20, 20, width, height, nullptr,
                             nullptr, nullptr, nullptr);
  {
    // The block ends the Graphics and brush before the renderer's context is made on the same
    // window.
    Gdiplus::Graphics graphics(m_window);
    Gdiplus::SolidBrush brush(Gdiplus::Color(GetRValue(background), GetGValue(background), GetBValue(background)));
    graphics.FillRectangle(&brush, 0, 0, width, height);
    // A synchronous flush makes the fill complete before the renderer draws over it.
    graphics.Flush(Gdiplus::FlushIntentionSync);
  }
  m_renderer->InitRenderContextInfo(RectT<LONG>(0, 0, width, height), m_window, FALSE, m_context);
}

DrawingWindow::~DrawingWindow() {
  // This reference is released while the window it was created on still exists.
  m_context = RCPtr<LRenderContextInfo>();
  DestroyWindow(m_window);
}

void DrawingWindow::Frame(std::initializer_list<RectT<LONG>> invalid, const std::function<void(LRenderer &)> &draw) {
  RectRegion region;
  // Each (x, y, width, height) rectangle becomes an edge rectangle through Right and Bottom.
  for (const RectT<LONG> &r : invalid) region.AddRect(EdgeRect{r.x, r.y, r.Right(), r.Bottom()});
  Frame(region, draw);
}

void DrawingWindow::Frame(const RectRegion &invalid, const std::function<void(LRenderer &)> &draw) {
  // Cleared first so a previous frame's region does not carry over.
  m_context->invalidRegion.Clear();
  m_context->invalidRegion.AppendRegion(invalid);
  m_renderer->RenderStart(m_context);
  draw(*m_renderer);
  m_renderer->RenderFinish(m_context);
}

std::vector<uint32_t> DrawingWindow::Snapshot() const {
  ui::null::Pixels pixels;
  // A failed read yields an empty vector.
  if (!ui::null::ReadPixels(m_window, &pixels)) return {};
  return pixels.rgb;
}

DWORD DrawingWindow::Pixel(LONG x, LONG y) const {
  ui::null::Pixels pixels;
  // CLR_INVALID has its high byte set, so it never equals a 0x00RRGGBB value.
  if (!ui::null::ReadPixels(m_window, &pixels)) return CLR_INVALID;
  const COLORREF c = pixels.At(x, y);
  // COLORREF keeps red in the low byte; repacking moves it high, so RGB(0x12, 0x34, 0x56) becomes
  // 0x00123456.
  return static_cast<DWORD>(GetRValue(c)) << 16 | static_cast<DWORD>(GetGValue(c)) << 8 | GetBValue(c);
}

}  // namespace VN::Testing
