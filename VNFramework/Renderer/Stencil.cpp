/*
 * Stencils are made only here, behind a reference-counted pointer.
 */
#include "Renderer/Stencil.h"

namespace VN {

RCPtr<LStencil> LStencil::Create(LONG width, LONG height) { return RCPtr<LStencil>(new LStencil(width, height)); }

}  // namespace VN
