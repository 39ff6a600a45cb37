// The drawing state of one render context: the accumulated translation, the
// clip rectangle in the current local coordinates, the opacity and the
// stencil. Copied by value onto a context's saved-state stack.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Renderer/Stencil.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

struct RenderState {
  // The default clip, -5e15 and 1e16 as single-precision values widened to
  // double (exactly -5000000136282112 and 10000000272564224).
  static constexpr double kDefaultClipOrigin = static_cast<double>(-5e15f);
  static constexpr double kDefaultClipSize = static_cast<double>(1e16f);

  virtual ~RenderState() = default;

  PointT<double> origin;
  RectT<double> clip{kDefaultClipOrigin, kDefaultClipOrigin, kDefaultClipSize, kDefaultClipSize};
  float opacity = 1.0f;
  bool stencilActive = false;
  RCPtr<LStencil> stencil;
};

}  // namespace VN
