// Renderer type 1, the panel's default: draws with GDI+ into the offscreen
// surfaces of each window's context (GDIRenderContextInfo.h) and copies the
// invalid rectangles to the window at each frame's end.
//
// Contracts:
// - Resized bitmaps are kept as GDI+ cached bitmaps by (bitmap, width,
//   height), paths of polylines by their handle, 256 of each
//   (PurgableObjectCache). The bitmap cache is purged at a frame's end when
//   more than 300000 ms of the application's tick count have passed since
//   the last purge: bitmaps not drawn in between go. A path stays cached only
//   when drawn with keep set; a polyline whose changed flag is set is built
//   anew (and the flag cleared).
// - DrawBitmap: at the source's size the image is copied; otherwise resize
//   type 0 stretches, 1 tiles from the top left (copies while the
//   destination is under 3 times the source in both directions, a texture
//   fill beyond), 2 centres at the source's size; any other type throws
//   "Invalid Argument : Invalid ResizeType passed to DrawBitmap. :
//   VN::LGDIRenderer::DrawBitmap : Renderer\Gdi\GDIRenderer : Line 555". A
//   cached entry is drawn whatever the type. Outside a frame it throws the
//   Line 564 runtime error. A bitmap without pixels, or a destination of no
//   area, draws nothing.
// - FillRect with blend clear replaces the pixels of the rectangle in the
//   surface's own coordinates (no origin, no clip); with blend set it draws
//   over them.
// - Outside a frame the other drawing operations do nothing, and
//   DrawSurface and DrawSurfaceBlended answer E_INVALIDARG; measuring needs
//   no frame.
// - Text: metrics from the family's design units; MeasureText of an empty
//   text is empty, and at a screen DPI other than 96 the width is scaled by
//   96/DPI plus 3. A family that is not there falls back to the generic
//   sans-serif family.
// - UI thread only.
#pragma once

#include <memory>

#include "ObjectBase/RefCountedObject.h"
#include "Renderer/Gdi/GDIRenderContextInfo.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/PurgableObjectCache.h"

namespace Gdiplus {
class Bitmap;
class CachedBitmap;
class Font;
class GraphicsPath;
}  // namespace Gdiplus

namespace VN {

class LGDIRenderer : public LRenderer {
 public:
  class LCachedBitmap : public virtual LRefCountedObject {
   public:
    explicit LCachedBitmap(std::unique_ptr<Gdiplus::CachedBitmap> cached);
    ~LCachedBitmap() override;
    Gdiplus::CachedBitmap *Get() const { return m_cached.get(); }

   private:
    std::unique_ptr<Gdiplus::CachedBitmap> m_cached;
  };

  class LGraphicsPath : public virtual LRefCountedObject {
   public:
    LGraphicsPath();
    ~LGraphicsPath() override;
    Gdiplus::GraphicsPath &Get() const { return *m_path; }

   private:
    std::unique_ptr<Gdiplus::GraphicsPath> m_path;
  };

  // The bitmap cache's key: the bitmap (by identity) at a size.
  struct CashableBitmapDescriptor {
    RCPtr<LBitmap> bitmap;
    LONG width = 0;
    LONG height = 0;
    bool operator==(const CashableBitmapDescriptor &other) const {
      return bitmap.Get() == other.bitmap.Get() && width == other.width && height == other.height;
    }
  };
  // Bits 4 to 11 of the address of the bitmap's GDI+ image.
  struct BitmapHash {
    DWORD operator()(const CashableBitmapDescriptor &key) const;
  };

  using BitmapCache = PurgableObjectCache<LCachedBitmap, CashableBitmapDescriptor, BitmapHash>;
  using PathCache = PurgableObjectCache<LGraphicsPath, LONG, GetBits<8, 4, LONG>>;

  static constexpr DWORD kPurgeIntervalMs = 300000;

  LGDIRenderer();
  ~LGDIRenderer() override;

  HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) override;
  HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) override;
  LONG GetType() override { return kGdiPlus; }
  HRESULT InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                RCPtr<LRenderContextInfo> &context) override;
  HRESULT RenderStart(const RCPtr<LRenderContextInfo> &context) override;
  HRESULT RenderFinish(const RCPtr<LRenderContextInfo> &context) override;
  HRESULT DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font, const PointT<LONG> &position,
                   const ColorRGBAf &color) override;
  HRESULT FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) override;
  HRESULT FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool blend) override;
  HRESULT DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) override;
  HRESULT DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                   float penWidth) override;
  HRESULT DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                    const PointT<float> &scale, bool keep) override;
  HRESULT DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                       const PointT<float> &scale, bool keep) override;
  HRESULT DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool keep) override;
  HRESULT FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool keep) override;
  HRESULT DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) override;
  HRESULT DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                      const RectT<LONG> &source) override;
  HRESULT DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) override;
  HRESULT SetClipRect(const RectT<double> &clip) override;
  HRESULT Translate(const PointT<double> &offset) override;

  const BitmapCache &GetBitmapCache() const { return m_bitmapCache; }
  const PathCache &GetPathCache() const { return m_pathCache; }
  LONG GetScreenDpi() const { return m_screenDpi; }
  float GetScale() const { return m_scale; }

 private:
  enum class PathKind { kLines, kPolyline, kPolygon, kFill };
  HRESULT DrawPath(PathKind kind, PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                   const PointT<float> &scale, bool keep);
  // A new cached bitmap of the bitmap fitted into width x height.
  RCPtr<LCachedBitmap> MakeCachedBitmap(LBitmap &bitmap, LONG width, LONG height, LONG resizeType);
  // The GDI+ font of a font at a size factor, in a unit; the generic
  // sans-serif family stands in for a family that is not there.
  static std::unique_ptr<Gdiplus::Font> MakeFont(const LFont &font, float sizeFactor, int unit);
  static DWORD TickCount();
  Gdiplus::Graphics *Graphics() const;

  float m_scale = 1.0f;
  RCPtr<LGDIRenderContextInfo> m_current;
  std::unique_ptr<Gdiplus::Bitmap> m_measuringImage;
  LONG m_screenDpi = 96;
  BitmapCache m_bitmapCache{256};
  PathCache m_pathCache{256};
  DWORD m_lastPurge = 0;
};

}  // namespace VN
