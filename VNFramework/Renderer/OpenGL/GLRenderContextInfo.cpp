/*
 * Reads the GL context's largest viewport once on construction, and puts the back buffer on the
 * window only for an on-screen context.
 */
#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include <wingdi_opengl.h>

#include <GL/gl.h>

namespace VN {

LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LONG> &rect, HWND window, bool offscreen)
    : LRenderContextInfo(rect, window, offscreen) {
  GLint dimensions[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
  m_maxViewport = PointT<LONG>(dimensions[0], dimensions[1]);
}

void LGLRenderContextInfo::SwapLayerBuffers() {
  if (!offscreen) wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE);
}

}  // namespace VN
