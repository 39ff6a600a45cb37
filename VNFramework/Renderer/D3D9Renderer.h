// Renderer type 2: takes every call of the drawing interface and draws
// nothing. Its contexts take no texture (0 x 0); RenderStart and
// RenderFinish answer 0 without touching the context stack, so the base's
// state operations see no context and do nothing; DrawSurface and
// DrawSurfaceBlended answer E_NOTIMPL; measuring gives nothing.
#pragma once

#include "Renderer/Renderer.h"

namespace VN {

// The context that InitRenderContextInfo hands out; it reuses the base constructors unchanged and
// overrides only the texture limit.
class LD3D9RenderContextInfo : public LRenderContextInfo {
 public:
  using LRenderContextInfo::LRenderContextInfo;
  PointT<LONG> GetMaxTextureSize() const override { return PointT<LONG>(0, 0); }
};

class LD3D9Renderer : public LRenderer {
 public:
  // Reports success without writing height, ascent or descent, so a caller keeps the values it
  // passed in. LFont::ResolveMetrics, for one, would keep its height of -1 and ask again on its
  // next use.
  HRESULT GetFontMetrics(const RCPtr<LFont> &, LONG &, LONG &, LONG &) override { return S_OK; }
  // Defined in the .cpp: always a default-constructed box with S_OK.
  HRESULT MeasureText(RectT<float> &box, const StringT<WCHAR, char> &, const RCPtr<LFont> &) override;
  LONG GetType() override { return kDirect3D9; }
  HRESULT InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                RCPtr<LRenderContextInfo> &context) override;
  HRESULT RenderStart(const RCPtr<LRenderContextInfo> &) override { return S_OK; }
  HRESULT RenderFinish(const RCPtr<LRenderContextInfo> &) override { return S_OK; }
  // Every drawing call from here through DrawBitmap ignores its arguments and returns S_OK, so
  // callers' error checks pass while nothing appears.
  HRESULT DrawText(const StringT<WCHAR, char> &, const RCPtr<LFont> &, const PointT<LONG> &,
                   const ColorRGBAf &) override {
    return S_OK;
  }
  HRESULT FrameRect(const RectT<LONG> &, const ColorRGBAf &, float) override { return S_OK; }
  HRESULT FillRect(const RectT<LONG> &, const ColorRGBAf &, bool) override { return S_OK; }
  HRESULT FillFrameRect(const RectT<LONG> &, const ColorRGBAf &, const ColorRGBAf &, float) override { return S_OK; }
  HRESULT DrawColorRectList(const ColorRectListT<float> &, const PointT<float> &) override { return S_OK; }
  HRESULT DrawLine(const PointT<float> &, const PointT<float> &, const ColorRGBAf &, float) override { return S_OK; }
  // The polyline is taken by non-const reference in the interface but is left as given here.
  HRESULT DrawLines(PolylineT<float> &, const ColorRGBAf &, const PointT<float> &, const PointT<float> &,
                    bool) override {
    return S_OK;
  }
  HRESULT DrawPolyline(PolylineT<float> &, const ColorRGBAf &, const PointT<float> &, const PointT<float> &,
                       bool) override {
    return S_OK;
  }
  HRESULT DrawPolygon(PolylineT<float> &, const ColorRGBAf &, const PointT<float> &, const PointT<float> &,
                      bool) override {
    return S_OK;
  }
  HRESULT FillPolygon(PolylineT<float> &, const ColorRGBAf &, const PointT<float> &, const PointT<float> &,
                      bool) override {
    return S_OK;
  }
  HRESULT DrawBitmap(const RCPtr<LBitmap> &, const RectT<LONG> &, LONG) override { return S_OK; }
  // The two surface copies are the only calls here that return a failure code, so a caller
  // compositing an offscreen context can tell that nothing was copied.
  HRESULT DrawSurface(const RCPtr<LRenderContextInfo> &, const PointT<LONG> &, const RectT<LONG> &) override {
    return E_NOTIMPL;
  }
  HRESULT DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &, const PointT<LONG> &) override { return E_NOTIMPL; }
};

}  // namespace VN
