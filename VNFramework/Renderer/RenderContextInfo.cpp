/*
 * Takes the window's device context when the context is built and releases it last on teardown,
 * after the saved states, stencil and invalid region are dropped.
 */
#include "Renderer/RenderContextInfo.h"

namespace VN {

LRenderContextInfo::LRenderContextInfo(const RectT<LONG> &rect_, HWND window_, bool offscreen_)
    : window(window_), offscreen(offscreen_), rect(rect_), dc(window_ != nullptr ? GetDC(window_) : nullptr) {}

LRenderContextInfo::~LRenderContextInfo() {
  savedStates.clear();
  state.stencil = RCPtr<LStencil>();
  invalidRegion.Clear();
  if (dc != nullptr) ReleaseDC(window, dc);
}

}  // namespace VN
