/*
 * Implements the two out-of-line members of the non-drawing renderer: measuring gives a
 * default-constructed box, and context creation wraps the window data.
 */
#include "Renderer/D3D9Renderer.h"

namespace VN {

HRESULT LD3D9Renderer::MeasureText(RectT<float> &box, const StringT<WCHAR, char> &, const RCPtr<LFont> &) {
  box = RectT<float>();
  return S_OK;
}

HRESULT LD3D9Renderer::InitRenderContextInfo(const RectT<LONG> &clientRect, HWND window, BOOL offscreen,
                                             RCPtr<LRenderContextInfo> &context) {
  // Any non-zero BOOL counts as offscreen.
  context = RCPtr<LRenderContextInfo>(new LD3D9RenderContextInfo(clientRect, window, offscreen != FALSE));
  return S_OK;
}

}  // namespace VN
