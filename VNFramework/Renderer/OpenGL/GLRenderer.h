// Renderer type 0: draws a window's controls through OpenGL 1.x, with WGL
// for the pixel format and the context, text through a font renderer
// (FreeType into per-font glyph atlases), geometry kept in display lists
// and images in power-of-two textures.
//
// Contracts:
// - Construction negotiates the pixel format: ChoosePixelFormat for a
//   double-buffered swap-copy RGBA format of 32 colour bits, a hidden 1 x 1
//   probe window ("STATIC") with that format and the GL context on it; when
//   the format is not both double-buffered and swap-copy (swap-copy counts
//   only without composition support) and the probe's extension string has
//   "WGL_ARB_pixel_format", wglChoosePixelFormatARB's first double-buffered
//   swap-copy format on the window replaces it, unless it is generic (flags
//   exactly 0x8465 at index 14 count as 0x8425) or no context can be made
//   on it (tried on a scratch window first: a window's format is set once). A failure shows a warning box ("GL_ERROR_CAPTION", the step's
//   text followed by "GL_ERROR_UPDATE_DRIVER") and throws the runtime error
//   of its line: ChoosePixelFormat 146, the probe window 152 (no box),
//   SetPixelFormat on the probe 163, wglCreateContext 173, SetPixelFormat of
//   the extended format 249. A missing wglGetExtensionsStringARB shows an
//   OK box with the error's code and text (cut to 180 characters) and
//   counts the extension as absent.
// - InitRenderContextInfo sets the renderer's format on the window (failure:
//   the box and the Line 336 runtime error) and sets the fixed GL state.
// - Where the context is current: RenderStart makes the renderer's context
//   current on the started context's device context; RenderFinish releases
//   it and, returning to an outer context, makes it current there again. A
//   failing wglMakeCurrent is not reported (the frame draws nothing).
// - A frame reaches the window by a swap (double-buffered swap-copy), by
//   copying the back buffer to the front (double-buffered without
//   swap-copy) or directly (single-buffered). OpenGL errors are discarded.
// - Clipping is the scissor box of the clip moved by the origin; a clip of
//   no area becomes the 1 x 1 box at (context width, 0), outside the
//   viewport.
// - Display lists and textures stay in caches of 256 (64 textures) entries;
//   after the outermost RenderFinish, when more than 300000 ms of the
//   application's tick count have passed since the last purge, what was
//   not used since the previous purge is released.
// - DrawColorRectList takes a list it cannot mark unchanged (const), so it
//   draws directly and keeps no list.
// - DrawSurface and DrawSurfaceBlended answer E_INVALIDARG unless given an
//   offscreen context of this renderer (nothing makes one here).
// - UI thread only.
#pragma once

#include <windows.h>

#include <wingdi_opengl.h>

#include <GL/gl.h>

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/PurgableObjectCache.h"

namespace VN {

class LGLRenderer : public LRenderer {
 public:
  using ListCache = PurgableObjectCache<LGLDisplayList, LONG, GetBits<8, 0, LONG>>;
  using TextureCache = PurgableObjectCache<LGLTexture, uintptr_t, GetBits<8, 4, uintptr_t>>;

  static constexpr DWORD kPurgeIntervalMs = 300000;

  LGLRenderer(const RCPtr<LFontRenderer> &fontRenderer, HWND window);
  ~LGLRenderer() override;

  HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) override;
  HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) override;
  LONG GetType() override { return kOpenGL; }
  HRESULT InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                RCPtr<LRenderContextInfo> &context) override;
  HRESULT SetViewport(const RectT<LONG> &viewport) override;
  HRESULT RenderStart(const RCPtr<LRenderContextInfo> &context) override;
  HRESULT RenderFinish(const RCPtr<LRenderContextInfo> &context) override;
  HRESULT DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font, const PointT<LONG> &position,
                   const ColorRGBAf &color) override;
  HRESULT FrameRect(const RectT<LONG> &rect, const ColorRGBAf &color, float penWidth) override;
  HRESULT FillRect(const RectT<LONG> &rect, const ColorRGBAf &color, bool solid) override;
  HRESULT DrawColorRectList(const ColorRectListT<float> &list, const PointT<float> &offset) override;
  HRESULT DrawLine(const PointT<float> &from, const PointT<float> &to, const ColorRGBAf &color,
                   float penWidth) override;
  HRESULT DrawLines(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                    const PointT<float> &scale, bool cacheable) override;
  HRESULT DrawPolyline(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                       const PointT<float> &scale, bool cacheable) override;
  HRESULT DrawPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool cacheable) override;
  HRESULT FillPolygon(PolylineT<float> &polyline, const ColorRGBAf &color, const PointT<float> &offset,
                      const PointT<float> &scale, bool cacheable) override;
  HRESULT DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) override;
  HRESULT DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                      const RectT<LONG> &source) override;
  HRESULT DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) override;
  HRESULT SetClipRect(const RectT<double> &clip) override;
  HRESULT Translate(const PointT<double> &offset) override;

  int GetPixelFormatIndex() const { return m_pixelFormat; }
  const PIXELFORMATDESCRIPTOR &GetPixelFormatDescriptor() const { return m_descriptor; }
  bool IsDoubleBuffered() const { return m_doubleBuffered; }
  bool IsSwapCopy() const { return m_swapCopy; }
  const ListCache &GetPolylineCache() const { return m_polylineLists; }
  const TextureCache &GetTextureCache() const { return m_textures; }

 private:
  // The negotiation's steps (GLRenderer.cpp).
  void Negotiate();
  void TryExtendedFormat(HDC probeDc, HDC windowDc);
  bool ContextCanBeMade(int format, const PIXELFORMATDESCRIPTOR &descriptor);
  bool HasWGLExtension(HDC dc, const char *name);
  [[noreturn]] void Fail(const WCHAR *messageId, const char *function, int line);
  void SetupGLState();
  void CopyBackToFront();
  void PurgeCaches();
  void ApplyScissor(const RectT<double> &rect);
  static DWORD TickCount();

  // Display-list drawing shared by the polyline slots (GLPrimitives.cpp):
  // compiles the geometry into the key's list of the cache, or calls the
  // list kept there; partner is the cache whose list of the same key goes
  // when the object changed or is drawn without caching.
  template <class Geometry, class BeforeCall>
  void DrawThroughList(ListCache &cache, ListCache *partner, LONG key, bool &changed, bool cacheable,
                       const Geometry &geometry, const BeforeCall &beforeCall);

  RCPtr<LFontRenderer> m_fontRenderer;
  HWND m_window = nullptr;
  bool m_doubleBuffered = true;
  bool m_swapCopy = true;
  DWORD m_lastPurge = 0;
  ListCache m_fillLists{256};
  ListCache m_outlineLists{256};
  ListCache m_lineLists{256};
  ListCache m_polylineLists{256};
  ListCache m_colorRectLists{256};
  TextureCache m_textures{64};
  HGLRC m_context = nullptr;
  PIXELFORMATDESCRIPTOR m_descriptor{};
  int m_pixelFormat = 0;
  StringT<WCHAR, char> m_caption;
  StringT<WCHAR, char> m_updateDriver;
};

}  // namespace VN
