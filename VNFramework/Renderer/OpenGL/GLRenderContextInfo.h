// The OpenGL renderer's context of one window: the base's rectangle, window
// and device context, and the largest viewport the GL context takes (read
// when the context is made, with the renderer's GL context current; 0 x 0
// when the query gives nothing).
#pragma once

#include <windows.h>

#include "Renderer/RenderContextInfo.h"

namespace VN {

class LGLRenderContextInfo : public LRenderContextInfo {
 public:
  LGLRenderContextInfo(const RectT<LONG> &rect, HWND window, bool offscreen);

  PointT<LONG> GetMaxTextureSize() const override { return m_maxViewport; }
  // Puts the back buffer on the window (wglSwapLayerBuffers, main plane);
  // nothing for an offscreen context.
  void SwapLayerBuffers();

 private:
  PointT<LONG> m_maxViewport;
};

}  // namespace VN
