/*
 * Keeps two GDI+ offscreen bitmaps for each render context and moves each finished frame to the
 * window. A surface always rebuilds its bitmap and its graphics together in Resize. BeginFrame
 * resizes both of the context's surfaces when the size has changed or the whole area is invalid.
 * EndFrame flushes the current surface and copies its invalid rectangles into the window. Which
 * surface is current is changed only through SwapSurfaces.
 */
#include "Renderer/Gdi/GDIRenderContextInfo.h"

#include <algorithm>
#include <vector>

#include <gdiplus.h>

namespace VN {

LGDIRendererOffscreenSurface::LGDIRendererOffscreenSurface(HWND window, LONG width, LONG height)
    : m_window(window) {
  Resize(width, height);
}

LGDIRendererOffscreenSurface::~LGDIRendererOffscreenSurface() = default;

void LGDIRendererOffscreenSurface::Resize(LONG width, LONG height) {
  // The graphics is released before the bitmap it draws on.
  m_graphics.reset();
  m_bitmap.reset();
  // A zero or negative size becomes 1. For example, a 0 x 300 context gets a 1 x 300 bitmap.
  width = std::max<LONG>(width, 1);
  height = std::max<LONG>(height, 1);
  if (m_window != nullptr) {
    // With a window, the window's graphics is passed as the bitmap's template, so the bitmap takes
    // its resolution from the window. The temporary graphics is gone once the bitmap exists.
    Gdiplus::Graphics windowGraphics(m_window);
    m_bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, &windowGraphics);
  } else {
    m_bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
  }
  m_graphics = std::make_unique<Gdiplus::Graphics>(m_bitmap.get());
}

PointT<LONG> LGDIRendererOffscreenSurface::GetSize() const {
  // GDI+ reports sizes as unsigned values, so they are cast back to LONG.
  return PointT<LONG>(static_cast<LONG>(m_bitmap->GetWidth()), static_cast<LONG>(m_bitmap->GetHeight()));
}

void LGDIRendererOffscreenSurface::DrawTo(Gdiplus::Graphics &target, const PointT<LONG> &at,
                                          const RectT<LONG> &source) const {
  target.DrawImage(m_bitmap.get(), at.x, at.y, source.x, source.y, source.width, source.height,
                   Gdiplus::UnitPixel);
}

LGDIRenderContextInfo::LGDIRenderContextInfo(const RectT<LONG> &rect_, HWND window_, bool offscreen_)
    : LRenderContextInfo(rect_, window_, offscreen_),
      m_current(new LGDIRendererOffscreenSurface(window_, rect_.width, rect_.height)),
      m_other(new LGDIRendererOffscreenSurface(window_, rect_.width, rect_.height)) {}

void LGDIRenderContextInfo::BeginFrame() {
  // A full invalidation is exactly one rectangle equal to (0,0)-(width,height). Two rectangles
  // that together cover the whole area do not count as full.
  const EdgeRect whole{0, 0, rect.width, rect.height};
  const RectNode *first = invalidRegion.First();
  const bool fullInvalidation = first != nullptr && first->next == nullptr &&
                                EdgeRect{first->left, first->top, first->right, first->bottom} == whole;
  if (m_current->GetSize() == PointT<LONG>(rect.width, rect.height) && !fullInvalidation) return;
  m_current->Resize(rect.width, rect.height);
  m_other->Resize(rect.width, rect.height);
}

void LGDIRenderContextInfo::EndFrame() {
  // The synchronous flush makes every pending drawing operation reach the bitmap before any of it
  // is copied.
  m_current->GetGraphics()->Flush(Gdiplus::FlushIntentionSync);
  if (offscreen || window == nullptr) return;
  // The rectangles are collected first and then drawn from the last to the first.
  std::vector<EdgeRect> rects;
  for (const RectNode *node = invalidRegion.First(); node != nullptr; node = node->next)
    rects.push_back(EdgeRect{node->left, node->top, node->right, node->bottom});
  Gdiplus::Graphics windowGraphics(window);
  for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
    const RectT<LONG> source(it->left, it->top, it->right - it->left, it->bottom - it->top);
    m_current->DrawTo(windowGraphics, PointT<LONG>(it->left, it->top), source);
  }
  windowGraphics.Flush(Gdiplus::FlushIntentionSync);
}

}  // namespace VN

