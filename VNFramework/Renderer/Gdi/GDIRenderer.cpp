/*
 * Implements the GDI+ renderer. RenderStart binds a context and its current offscreen surface, and
 * drawing goes through that surface's graphics. RenderFinish copies the frame to the window,
 * rebinds to the context the base now reports, and may purge the bitmap cache. The base LRenderer
 * keeps the origin, clip and context state; SetClipRect, Translate and RenderStart call it first
 * and then mirror the resulting state into the GDI+ graphics. Resized bitmaps are cached as
 * CachedBitmaps keyed by bitmap and size, and built paths are cached by polyline handle.
 */
#include "Renderer/Gdi/GDIRenderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <gdiplus.h>

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/ColorRectListT.h"
#include "Utilities/Graphics/PolylineT.h"

namespace VN {

namespace {

constexpr char kGDIRendererSource[] = "Renderer\\Gdi\\GDIRenderer";
// The scale that counts as none (single-precision epsilon times 10).
constexpr float kUnitScaleTolerance = 1.1920929e-6f;
// Clip edges are kept within what single-precision device coordinates hold.
constexpr double kClipLimit = 1.0e7;

Gdiplus::Color ColorOf(const ColorRGBAf &color) { return Gdiplus::Color(color.ToARGB()); }

// Clamps each clip edge into plus or minus kClipLimit. For example, an edge at 3e9 becomes 1e7.
float ClipEdge(double v) { return static_cast<float>(std::clamp(v, -kClipLimit, kClipLimit)); }

}  // namespace

LGDIRenderer::LCachedBitmap::LCachedBitmap(std::unique_ptr<Gdiplus::CachedBitmap> cached)
    : m_cached(std::move(cached)) {}
LGDIRenderer::LCachedBitmap::~LCachedBitmap() = default;

LGDIRenderer::LGraphicsPath::LGraphicsPath() : m_path(new Gdiplus::GraphicsPath(Gdiplus::FillModeAlternate)) {}
LGDIRenderer::LGraphicsPath::~LGraphicsPath() = default;

// The hash takes bits 4 to 11 of the image's address, so there are 256 buckets. For example, an
// address ending in 0x1230 gives 0x23. Width and height are not hashed, so every size of one
// bitmap shares a bucket, and keys without a bitmap all hash to 0.
DWORD LGDIRenderer::BitmapHash::operator()(const CashableBitmapDescriptor &key) const {
  const auto address = reinterpret_cast<uintptr_t>(key.bitmap ? key.bitmap->GetGdiplusBitmap() : nullptr);
  return static_cast<DWORD>(address >> 4) & 0xFF;
}

LGDIRenderer::LGDIRenderer() : m_measuringImage(new Gdiplus::Bitmap(1, 1, Gdiplus::PixelFormat32bppARGB)) {
  m_lastPurge = TickCount();
  // If the screen's DC cannot be obtained, m_screenDpi keeps its default of 96. When it is
  // obtained, the DC is released right after the one read.
  if (HDC screen = GetDC(nullptr)) {
    m_screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
}

LGDIRenderer::~LGDIRenderer() = default;

DWORD LGDIRenderer::TickCount() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Returns 0 when no application is running.
  return app != nullptr ? app->GetTickCount() : 0;
}

Gdiplus::Graphics *LGDIRenderer::Graphics() const {
  return m_current ? m_current->GetCurrentSurface()->GetGraphics() : nullptr;
}

HRESULT LGDIRenderer::InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                            RCPtr<LRenderContextInfo> &context) {
  context = RCPtr<LRenderContextInfo>(new LGDIRenderContextInfo(clientRect, window, offscreen != FALSE));
  return context ? S_OK : E_FAIL;
}

HRESULT LGDIRenderer::RenderStart(const RCPtr<LRenderContextInfo> &context) {
  LRenderer::RenderStart(context);
  // If m_current ends up empty, nothing is bound for the frame. Every drawing call that checks
  // Graphics() then returns S_OK without drawing.
  m_current = RCPtr<LGDIRenderContextInfo>(context);
  if (!m_current) return S_OK;
  m_current->BeginFrame();
  Gdiplus::Graphics &graphics = *Graphics();
  // For example, a graphics at 120 dpi gives a scale of 0.8.
  m_scale = 96.0f / graphics.GetDpiX();
  // These settings choose speed: no antialiasing, and nearest-neighbour scaling of images.
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighSpeed);
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  const PointT<double> origin = CurrentState().origin;
  // The base origin is applied here only for the outermost context, where the context count is 1.
  // It is appended after any transform already on the graphics.
  if (GetContextCount() == 1 && (origin.x != 0 || origin.y != 0))
    graphics.TranslateTransform(static_cast<float>(origin.x), static_cast<float>(origin.y), Gdiplus::MatrixOrderAppend);
  return S_OK;
}

HRESULT LGDIRenderer::RenderFinish(const RCPtr<LRenderContextInfo> &context) {
  // The base refuses a context that is not the current one before anything
  // is finished.
  LRenderer::RenderFinish(context);
  // The finished frame is copied out first. m_current then follows the context the base reports as
  // current, which is empty when none is left.
  if (m_current) m_current->EndFrame();
  m_current = RCPtr<LGDIRenderContextInfo>(GetCurrentContext());
  const DWORD now = TickCount();
  // The subtraction is unsigned, so it still works when the tick count wraps. For example, with a
  // last purge at 4294967000 and now at 400000, the difference is 400296, which is more than
  // 300000, so the cache is purged.
  if (now - m_lastPurge > kPurgeIntervalMs) {
    // Entries older than the mark set at the previous purge are dropped. The mark then moves to
    // the cache's current clock, so only entries used since then survive the next purge.
    m_bitmapCache.Purge(m_bitmapCache.PurgeMark());
    m_bitmapCache.SetPurgeMark(m_bitmapCache.Clock());
    m_lastPurge = now;
  }
  return S_OK;
}

HRESULT LGDIRenderer::SetClipRect(const RectT<double> &clip) {
  LRenderer::SetClipRect(clip);
  if (Gdiplus::Graphics *graphics = Graphics()) {
    // The clip is read back from the base's state after the base has handled the request, not
    // taken from the argument.
    const RectT<double> &c = CurrentState().clip;
    const float left = ClipEdge(c.x), top = ClipEdge(c.y);
    // Width and height come from the clamped edges. This keeps the rectangle consistent even when
    // only one side was clamped.
    graphics->SetClip(Gdiplus::RectF(left, top, ClipEdge(c.Right()) - left, ClipEdge(c.Bottom()) - top),
                      Gdiplus::CombineModeReplace);
  }
  return S_OK;
}

HRESULT LGDIRenderer::Translate(const PointT<double> &offset) {
  LRenderer::Translate(offset);
  if (Gdiplus::Graphics *graphics = Graphics()) {
    const PointT<double> &origin = CurrentState().origin;
    // The transform is reset and set to the base's whole origin. So it always equals the state's
    // origin, and any other transform on the graphics is dropped.
    graphics->ResetTransform();
    graphics->TranslateTransform(static_cast<float>(origin.x), static_cast<float>(origin.y));
  }
  return S_OK;
}

HRESULT LGDIRenderer::FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) {
  if (Gdiplus::Graphics *graphics = Graphics()) {
    Gdiplus::Pen pen(ColorOf(color), penWidth);
    graphics->DrawRectangle(&pen, rect.x, rect.y, rect.width, rect.height);
  }
  return S_OK;
}

HRESULT LGDIRenderer::FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool blend) {
  Gdiplus::Graphics *graphics = Graphics();
  if (graphics == nullptr) return S_OK;
  if (blend) {
    Gdiplus::SolidBrush brush(ColorOf(color));
    graphics->FillRectangle(&brush, rect.x, rect.y, rect.width, rect.height);
    return S_OK;
  }
  // Replaces the pixels in the bitmap's own coordinates, clipped to it only.
  Gdiplus::Bitmap *bitmap = m_current->GetCurrentSurface()->GetBitmap();
  const PointT<LONG> size = m_current->GetCurrentSurface()->GetSize();
  // The rectangle is clipped to the surface only. For example, x -5 and width 20 on a
  // 10-pixel-wide surface gives left 0 and right 10. An empty or inverted result sets no pixels.
  const LONG left = std::max<LONG>(rect.x, 0), top = std::max<LONG>(rect.y, 0);
  const LONG right = std::min<LONG>(rect.Right(), size.x), bottom = std::min<LONG>(rect.Bottom(), size.y);
  // The flush makes GDI+ drawing that is still queued land in the bitmap before SetPixel
  // overwrites those pixels.
  graphics->Flush(Gdiplus::FlushIntentionSync);
  const Gdiplus::Color argb = ColorOf(color);
  for (LONG y = top; y < bottom; ++y)
    for (LONG x = left; x < right; ++x) bitmap->SetPixel(x, y, argb);
  return S_OK;
}

HRESULT LGDIRenderer::DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) {
  // The offset applies as a translation only while the list is drawn. The items are filled from
  // the last to the first, so the first item ends up on top.
  Translate(PointT<double>(offset.x, offset.y));
  for (auto it = list.items.rbegin(); it != list.items.rend(); ++it) {
    const RectT<float> &r = it->rect;
    // Each float edge is scaled in double and then rounded. For example, x 2.5 with scaleX 2 is
    // rounded from 5.0.
    const RectT<LONG> scaled(RoundToPixel(double{r.x} * list.scaleX), RoundToPixel(double{r.y} * list.scaleY),
                             RoundToPixel(double{r.width} * list.scaleX),
                             RoundToPixel(double{r.height} * list.scaleY));
    ColorRGBAf color;
    color.FromARGB(it->argb);
    FillRect(scaled, color, true);
  }
  Translate(PointT<double>(-offset.x, -offset.y));
  return S_OK;
}

HRESULT LGDIRenderer::DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                               float penWidth) {
  if (Gdiplus::Graphics *graphics = Graphics()) {
    Gdiplus::Pen pen(ColorOf(color), penWidth);
    graphics->DrawLine(&pen, Gdiplus::PointF(from.x, from.y), Gdiplus::PointF(to.x, to.y));
  }
  return S_OK;
}

HRESULT LGDIRenderer::DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                const PointT<float> &scale, bool keep) {
  return DrawPath(PathKind::kLines, polyline, color, offset, scale, keep);
}

HRESULT LGDIRenderer::DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                   const PointT<float> &scale, bool keep) {
  return DrawPath(PathKind::kPolyline, polyline, color, offset, scale, keep);
}

HRESULT LGDIRenderer::DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                  const PointT<float> &scale, bool keep) {
  return DrawPath(PathKind::kPolygon, polyline, color, offset, scale, keep);
}

HRESULT LGDIRenderer::FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                                  const PointT<float> &scale, bool keep) {
  return DrawPath(PathKind::kFill, polyline, color, offset, scale, keep);
}

HRESULT LGDIRenderer::DrawPath(PathKind kind, PolylineT<float> &polyline, const ColorRGBAf &color,
                               const PointT<float> &offset, const PointT<float> &scale, bool keep) {
  Gdiplus::Graphics *graphics = Graphics();
  if (graphics == nullptr) return S_OK;
  // slot is a reference into the path cache, so assigning to it replaces or drops the cached path
  // for this handle.
  RCPtr<LGraphicsPath> &slot = m_pathCache.GetOrInsert(polyline.GetHandle(), false);
  // A changed polyline loses its cached path here, and the path is rebuilt below from the current
  // points.
  if (polyline.changed) {
    polyline.changed = false;
    slot = RCPtr<LGraphicsPath>();
  }
  if (!slot) {
    slot = RCPtr<LGraphicsPath>(new LGraphicsPath);
    Gdiplus::GraphicsPath &path = slot->Get();
    std::vector<Gdiplus::PointF> points;
    for (const PointT<float> &p : polyline.points) points.emplace_back(p.x, p.y);
    const INT count = static_cast<INT>(points.size());
    if (kind == PathKind::kLines) {
      // Points are taken in pairs, each pair its own figure. For example, 5 points give the
      // segments 0-1 and 2-3, and the fifth point is ignored.
      for (INT i = 0; i + 1 < count; i += 2) {
        path.StartFigure();
        path.AddLine(points[static_cast<size_t>(i)], points[static_cast<size_t>(i) + 1]);
      }
    } else if (kind == PathKind::kPolyline) {
      if (count >= 2) path.AddLines(points.data(), count);
    } else if (count >= 2) {
      path.AddPolygon(points.data(), count);
    }
  }
  // Takes its own reference, so the path stays alive for the drawing even though slot may be
  // cleared afterwards.
  const RCPtr<LGraphicsPath> path = slot;
  Translate(PointT<double>(offset.x, offset.y));
  std::unique_ptr<Gdiplus::GraphicsPath> scaled;
  const Gdiplus::GraphicsPath *drawn = &path->Get();
  // A scale more than the tolerance away from 1 is applied to a clone, so the cached path stays
  // unscaled. Otherwise the cached path is drawn directly.
  if (std::fabs(scale.x - 1.0f) > kUnitScaleTolerance || std::fabs(scale.y - 1.0f) > kUnitScaleTolerance) {
    Gdiplus::Matrix matrix;
    matrix.Scale(scale.x, scale.y);
    scaled.reset(path->Get().Clone());
    scaled->Transform(&matrix);
    drawn = scaled.get();
  }
  if (kind == PathKind::kFill) {
    Gdiplus::SolidBrush brush(ColorOf(color));
    graphics->FillPath(&brush, drawn);
  } else {
    // Outlines use the polyline's own line width.
    Gdiplus::Pen pen(ColorOf(color), polyline.lineWidth);
    graphics->DrawPath(&pen, drawn);
  }
  Translate(PointT<double>(-offset.x, -offset.y));
  // Without keep the slot is emptied, so the next draw of this handle builds the path again.
  if (!keep) slot = RCPtr<LGraphicsPath>();
  return S_OK;
}

RCPtr<LGDIRenderer::LCachedBitmap> LGDIRenderer::MakeCachedBitmap(LBitmap &bitmap, LONG width, LONG height,
                                                                   LONG resizeType) {
  Gdiplus::Bitmap *owner = bitmap.GetGdiplusBitmap();
  const LONG sx = bitmap.GetX(), sy = bitmap.GetY(), sw = bitmap.GetWidth(), sh = bitmap.GetHeight();
  // The image is created with the current graphics as its template. So MakeCachedBitmap is called
  // only while a frame is bound.
  Gdiplus::Bitmap image(width, height, Graphics());
  {
    Gdiplus::Graphics target(&image);
    // When the destination is the source's size, every type becomes a stretch, which is then a
    // plain copy. An unknown type does not throw in this case.
    if (sw == width && sh == height) resizeType = kResizeStretch;
    switch (resizeType) {
      case kResizeStretch:
        target.DrawImage(owner, Gdiplus::Rect(0, 0, width, height), sx, sy, sw, sh, Gdiplus::UnitPixel);
        break;
      case kResizeTile:
        // Below 3 times the source in both directions, plain copies are used. For example, a 10x10
        // source into 25x25 takes 3 x 3 copies, and the edge of the image crops the last ones. A
        // 100x25 destination uses the texture fill instead.
        if (width < 3 * sw && height < 3 * sh) {
          for (LONG y = 0; y < height; y += sh)
            for (LONG x = 0; x < width; x += sw) target.DrawImage(owner, x, y, sx, sy, sw, sh, Gdiplus::UnitPixel);
        } else {
          Gdiplus::Bitmap tiled(width, height, Gdiplus::PixelFormat32bppARGB);
          {
            Gdiplus::Graphics tiling(&tiled);
            Gdiplus::TextureBrush brush(owner, Gdiplus::WrapModeTile, Gdiplus::Rect(sx, sy, sw, sh));
            tiling.FillRectangle(&brush, 0, 0, width, height);
          }
          target.DrawImage(&tiled, 0, 0);
        }
        break;
      case kResizeCenter:
        // For example, a 30-pixel source in a 100-pixel destination starts at 35. A larger source
        // gets a negative offset and is cropped on both sides.
        target.DrawImage(owner, (width - sw) / 2, (height - sh) / 2, sx, sy, sw, sh, Gdiplus::UnitPixel);
        break;
      default:
        ThrowException<std::invalid_argument>("Invalid ResizeType passed to DrawBitmap.",
                                              "VN::LGDIRenderer::DrawBitmap", kGDIRendererSource, 555);
    }
  }
  // The CachedBitmap is built against the current graphics, and the temporary image goes away when
  // the function returns.
  return RCPtr<LCachedBitmap>(new LCachedBitmap(std::make_unique<Gdiplus::CachedBitmap>(&image, Graphics())));
}

HRESULT LGDIRenderer::DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) {
  // Drawing a bitmap outside a frame throws, where other drawing calls return quietly.
  if (!m_current) ThrowException<std::runtime_error>("", "VN::LGDIRenderer::DrawBitmap", kGDIRendererSource, 564);
  if (!bitmap || bitmap->GetGdiplusBitmap() == nullptr || rect.width <= 0 || rect.height <= 0) return S_OK;
  RCPtr<LCachedBitmap> &slot = m_bitmapCache.GetOrInsert(CashableBitmapDescriptor{bitmap, rect.width, rect.height},
                                                         false);
  // The cache key holds no resize type. On a hit, the stored image is drawn whatever type is
  // passed now.
  if (!slot) slot = MakeCachedBitmap(*bitmap, rect.width, rect.height, resizeType);
  Graphics()->DrawCachedBitmap(slot->Get(), rect.x, rect.y);
  return S_OK;
}

HRESULT LGDIRenderer::DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                                  const RectT<LONG> &source) {
  RCPtr<LGDIRenderContextInfo> info(surface);
  // Only an offscreen context can be a source, and only while this renderer has a frame bound.
  if (!info || !info->offscreen || Graphics() == nullptr) return E_INVALIDARG;
  info->GetCurrentSurface()->DrawTo(*Graphics(), point, source);
  // The result reflects the status of the last GDI+ call on the target graphics.
  return Graphics()->GetLastStatus() == Gdiplus::Ok ? S_OK : E_FAIL;
}

HRESULT LGDIRenderer::DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) {
  RCPtr<LGDIRenderContextInfo> info(surface);
  if (!info || !info->offscreen || Graphics() == nullptr) return E_INVALIDARG;
  // Swaps the source context's surfaces, clears the new current surface to transparent, and draws
  // the previous one into it at point. This renderer's graphics is only checked for presence; it
  // is not drawn into.
  info->SwapSurfaces();
  Gdiplus::Graphics &target = *info->GetCurrentSurface()->GetGraphics();
  target.Clear(Gdiplus::Color(0));
  const RCPtr<LGDIRendererOffscreenSurface> &previous = info->GetOtherSurface();
  target.DrawImage(previous->GetBitmap(), point.x, point.y);
  return target.GetLastStatus() == Gdiplus::Ok ? S_OK : E_FAIL;
}

}  // namespace VN
