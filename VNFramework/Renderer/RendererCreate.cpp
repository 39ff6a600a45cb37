#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "Renderer/D3D9Renderer.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/Renderer.h"

namespace VN {

RCPtr<LRenderer> LRenderer::Create(LONG type, HWND) {
  switch (type) {
    case kGdiPlus: return RCPtr<LRenderer>(new LGDIRenderer);
    case kDirect3D9: return RCPtr<LRenderer>(new LD3D9Renderer);
    default: ThrowException<std::domain_error>("", "VN::LRenderer::Create", "Renderer\\Renderer", 116);
  }
}

}  // namespace VN
