// The GDI+ renderer's context of one window: two offscreen surfaces of the
// context's size that frames are drawn into, the current one copied to the
// window's invalid rectangles at each frame's end.
//
// Contracts:
// - A surface is a GDI+ bitmap compatible with the window (32-bit ARGB for a
//   context without a window) with a graphics on it; resizing makes both
//   anew (transparent), a width or height below 1 counting as 1.
// - BeginFrame resizes both surfaces to the context's size when the current
//   one has another size or the invalid region is exactly one rectangle
//   covering the whole context: a full invalidation starts from empty
//   surfaces.
// - EndFrame finishes the current surface's drawing and, unless the context
//   is offscreen, draws each invalid rectangle of it (last to first) at its
//   own place in the window; window pixels outside them stay.
// - Takes images up to 4096 x 4096.
#pragma once

#include <memory>

#include "ObjectBase/RefCountedObject.h"
#include "Renderer/RenderContextInfo.h"

namespace Gdiplus {
class Bitmap;
class Graphics;
}  // namespace Gdiplus

namespace VN {

class LGDIRendererOffscreenSurface : public virtual LRefCountedObject {
 public:
  LGDIRendererOffscreenSurface(HWND window, LONG width, LONG height);
  ~LGDIRendererOffscreenSurface() override;

  void Resize(LONG width, LONG height);
  Gdiplus::Graphics *GetGraphics() const { return m_graphics.get(); }
  Gdiplus::Bitmap *GetBitmap() const { return m_bitmap.get(); }
  PointT<LONG> GetSize() const;
  // Draws the source rectangle of the bitmap at the point, in pixels.
  void DrawTo(Gdiplus::Graphics &target, const PointT<LONG> &at, const RectT<LONG> &source) const;

 private:
  HWND m_window;
  std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
  std::unique_ptr<Gdiplus::Graphics> m_graphics;
};

class LGDIRenderContextInfo : public LRenderContextInfo {
 public:
  LGDIRenderContextInfo(const RectT<LONG> &rect, HWND window, bool offscreen);

  PointT<LONG> GetMaxTextureSize() const override { return PointT<LONG>(4096, 4096); }

  void BeginFrame();
  void EndFrame();
  // Makes the other surface the current one.
  void SwapSurfaces() { std::swap(m_current, m_other); }
  const RCPtr<LGDIRendererOffscreenSurface> &GetCurrentSurface() const { return m_current; }
  const RCPtr<LGDIRendererOffscreenSurface> &GetOtherSurface() const { return m_other; }

 private:
  RCPtr<LGDIRendererOffscreenSurface> m_current;
  RCPtr<LGDIRendererOffscreenSurface> m_other;
};

}  // namespace VN
