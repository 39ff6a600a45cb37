// The drawing target every control draws through.
//
// LMeasurementRenderer measures text without a target. LRenderer adds the
// drawing operations the concrete renderers implement, the stack of render
// contexts being drawn into (the last is current) and, implemented here, the
// operations that only change the current context's render state: viewport,
// stencil, translation, clip, saving and restoring.
//
// Contracts:
// - RenderStart throws on a null context and on one already anywhere on the
//   stack; RenderFinish throws unless the context is the current one. A throw
//   leaves the stack unchanged.
// - Every state operation works on the current context; with no context
//   started it does nothing (a renderer that never starts a context, such as
//   the Direct3D 9 placeholder, still takes every call).
// - FillFrameRect (shared by the renderers) fills when the fill colour's alpha is above 0, then frames
//   when the frame colour's alpha is above 0, through FillRect (blending) and
//   FrameRect.
// - PushState and PushClip always save the state; PushTranslation and
//   PopState do nothing while the current context has no saved state.
// - PushClip, PushTranslation and PopState change the origin and clip
//   through the virtual Translate and SetClipRect (and the stencil through
//   SetStencil), so a renderer that mirrors them in native state sees every
//   change; PopState translates by the negated difference of the origins.
// - Coordinates said to be rounded are rounded half away from zero to whole
//   values (kept as doubles).
// - UI thread only.
#pragma once

#include <vector>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/Stencil.h"
#include "Utilities/Graphics/ColorRGBAf.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LFont;
class LBitmap;
template <class T>
class PolylineT;
template <class T>
class ColorRectListT;

class LMeasurementRenderer : public virtual LRefCountedObject {
 public:
  // Height, ascent (negative) and descent in pixels.
  virtual HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) = 0;
  // The text's box: x is the left bearing, then y, width, height.
  virtual HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) = 0;
};

class LRenderer : public LMeasurementRenderer {
 public:
  // The renderer types: 0 OpenGL, 1 GDI+, 2 Direct3D 9.
  static constexpr LONG kOpenGL = 0;
  static constexpr LONG kGdiPlus = 1;
  static constexpr LONG kDirect3D9 = 2;
  // How DrawBitmap fits a bitmap into its rectangle.
  static constexpr LONG kResizeStretch = 0;
  static constexpr LONG kResizeTile = 1;
  static constexpr LONG kResizeCenter = 2;

  // A new renderer of that type for the window: OpenGL (0: its glyph
  // processor, the FreeType font renderer over it, then the renderer, whose
  // failing set-up throws with no fallback), GDI+ (1) or the Direct3D 9
  // placeholder (2). Any other type throws the domain error "Domain Error :
  // VN::LRenderer::Create : Renderer\Renderer : Line 116".
  static RCPtr<LRenderer> Create(LONG type, HWND window);

  virtual LONG GetType() = 0;
  virtual HRESULT InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                        RCPtr<LRenderContextInfo> &context) = 0;
  virtual HRESULT SetViewport(const RectT<LONG> &viewport);
  virtual HRESULT SetStencil(const RCPtr<LStencil> &stencil);
  virtual HRESULT RenderStart(const RCPtr<LRenderContextInfo> &context);
  virtual HRESULT RenderFinish(const RCPtr<LRenderContextInfo> &context);
  virtual HRESULT DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font, const PointT<LONG> &position,
                           const ColorRGBAf &color) = 0;
  virtual HRESULT FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) = 0;
  // blend true draws the colour over the target, false replaces the pixels.
  virtual HRESULT FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool blend) = 0;
  virtual HRESULT FillFrameRect(const RectT<LONG> &rect, const ColorRGBAf &fill, const ColorRGBAf &frame,
                                float penWidth);
  virtual HRESULT DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) = 0;
  virtual HRESULT DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                           float penWidth) = 0;
  virtual HRESULT DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                            const PointT<float> &scale, bool keep) = 0;
  virtual HRESULT DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                               const PointT<float> &scale, bool keep) = 0;
  virtual HRESULT DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                              const PointT<float> &scale, bool keep) = 0;
  virtual HRESULT FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                              const PointT<float> &scale, bool keep) = 0;
  // resizeType: 0 stretch, 1 tile, 2 centre.
  virtual HRESULT DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) = 0;
  // Draws from an offscreen context.
  virtual HRESULT DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                              const RectT<LONG> &source) = 0;
  virtual HRESULT DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) = 0;
  // Saves the state and translates by the rounded offset, keeping the clip
  // where it was in window terms.
  virtual HRESULT PushTranslation(const PointT<double> &offset);
  // Saves the state, sets the snapped clip and translates to the
  // rectangle's origin. Relative: the clip is intersected with the
  // rectangle and the current clip first, and the offset is the rectangle's
  // origin; otherwise the offset is the rectangle's origin less the current
  // origin and the clip is taken as given in the new coordinates.
  virtual HRESULT PushClip(const RectT<double> &rect, const RectT<double> &clip, const RCPtr<LStencil> &stencil,
                           bool relative);
  virtual HRESULT PushState();
  virtual HRESULT PopState();
  virtual HRESULT SetClipRect(const RectT<double> &clip);
  virtual HRESULT Translate(const PointT<double> &offset);

  // The current context (the last started); empty when none is.
  RCPtr<LRenderContextInfo> GetCurrentContext() const;

 protected:
  RenderState &CurrentState() const { return m_contexts.back()->state; }
  size_t GetContextCount() const { return m_contexts.size(); }

 private:
  std::vector<RCPtr<LRenderContextInfo>> m_contexts;
};

// A request to change the render state for a scope.
struct ClipSpec {
  enum Flavor : LONG { kStateOnly = 0, kClip = 1, kTranslation = 2 };

  LONG flavor = kStateOnly;
  RectT<double> rect;
  RectT<double> clip;
  RCPtr<LStencil> stencil;
  bool relative = false;
  PointT<double> translation;
};

// Pushes a state change when built and pops it when it goes: flavour 0
// saves the state, 1 pushes a clip, 2 a translation; any other flavour
// throws "Runtime Error : Unknown PushClip flavor : VN::CAutoClip::CAutoClip :
// Renderer\Renderer : Line 406".
class CAutoClip {
 public:
  CAutoClip(const RCPtr<LRenderer> &renderer, const ClipSpec &spec);
  // A relative clip push.
  CAutoClip(const RCPtr<LRenderer> &renderer, const RectT<double> &rect, const RectT<double> &clip,
            const RCPtr<LStencil> &stencil);
  // A relative clip push with the rectangle as its own clip.
  CAutoClip(const RCPtr<LRenderer> &renderer, const RectT<double> &rect, const RCPtr<LStencil> &stencil);
  // A plain state save.
  explicit CAutoClip(const RCPtr<LRenderer> &renderer);
  ~CAutoClip();
  CAutoClip(const CAutoClip &) = delete;
  CAutoClip &operator=(const CAutoClip &) = delete;

 private:
  RCPtr<LRenderer> m_renderer;
};

}  // namespace VN
