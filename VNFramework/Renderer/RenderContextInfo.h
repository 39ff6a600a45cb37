// The render context of one window for one renderer, as far as the renderer
// base uses it: the viewport, the current render state and the stack of saved
// states (used at its back). The concrete renderers derive their contexts
// from it with their native targets.
#pragma once

#include <deque>

#include "ObjectBase/RefCountedObject.h"
#include "Renderer/RenderState.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class LRenderContextInfo : public virtual LRefCountedObject {
 public:
  RectT<LONG> viewport;
  RenderState state;
  std::deque<RenderState> savedStates;
};

}  // namespace VN
