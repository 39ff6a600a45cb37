// A borderless top-level window of the Null display driver with a renderer's
// context on it, for pixel tests: frames drawn through the renderer land in
// the window, whose pixels the driver reads back.
#pragma once

#include <functional>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Renderer/Renderer.h"

namespace VN::Testing {

class DrawingWindow {
 public:
  // A visible popup window of that size at (20, 20), filled with the
  // background colour (0x00RRGGBB), and a context of the renderer on it.
  DrawingWindow(const RCPtr<LRenderer> &renderer, LONG width, LONG height, COLORREF background = RGB(0, 0, 0));
  ~DrawingWindow();
  DrawingWindow(const DrawingWindow &) = delete;
  DrawingWindow &operator=(const DrawingWindow &) = delete;

  // One frame: the rectangles (x, y, width, height) become the context's
  // invalid region, then RenderStart, the drawing, RenderFinish.
  void Frame(std::initializer_list<RectT<LONG>> invalid, const std::function<void(LRenderer &)> &draw);
  // The same with the invalid region given whole.
  void Frame(const RectRegion &invalid, const std::function<void(LRenderer &)> &draw);
  // The window's pixel as 0x00RRGGBB.
  DWORD Pixel(LONG x, LONG y) const;
  // Every pixel of the window as 0x00RRGGBB, rows top-down.
  std::vector<uint32_t> Snapshot() const;

  HWND GetWindow() const { return m_window; }
  const RCPtr<LRenderContextInfo> &GetContext() const { return m_context; }

 private:
  RCPtr<LRenderer> m_renderer;
  HWND m_window = nullptr;
  RCPtr<LRenderContextInfo> m_context;
};

}  // namespace VN::Testing
