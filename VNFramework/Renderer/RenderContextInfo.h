// The render context of one window for one renderer: its rectangle, the
// window and its device context, whether it is offscreen (drawn into and
// used as a surface by other drawings, never copied to a window), the
// region waiting to be drawn, and what the renderer base works on: the
// viewport, the current render state and the stack of saved states (used at
// its back). The concrete renderers derive their contexts from it with their
// native targets.
//
// Contracts:
// - A context with a window takes the window's device context (GetDC) and
//   gives it back (ReleaseDC) when it goes.
// - Going, it empties the saved states, lets go of the stencil and clears the
//   invalid region.
// - UI thread only.
#pragma once

#include <deque>

#include <windows.h>

#include "ObjectBase/RefCountedObject.h"
#include "Renderer/RenderState.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectRegion.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class LRenderContextInfo : public virtual LRefCountedObject {
 public:
  LRenderContextInfo(const RectT<LONG> &rect, HWND window, bool offscreen);
  ~LRenderContextInfo() override;
  LRenderContextInfo(const LRenderContextInfo &) = delete;
  LRenderContextInfo &operator=(const LRenderContextInfo &) = delete;

  // Width and height of the largest texture or image the context takes.
  virtual PointT<LONG> GetMaxTextureSize() const = 0;

  HWND window = nullptr;
  bool offscreen = false;
  RectRegion invalidRegion;
  RectT<LONG> rect;
  RectT<LONG> viewport;
  RenderState state;
  std::deque<RenderState> savedStates;
  HDC dc = nullptr;
};

}  // namespace VN
