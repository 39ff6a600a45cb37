#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"

namespace VN {

RCPtr<LRenderer> LRenderer::Create(LONG, HWND) {
  // The concrete renderers (types 0 to 2) are added here as they are built.
  ThrowException<std::domain_error>("", "VN::LRenderer::Create", "Renderer\\Renderer", 116);
}

}  // namespace VN
