// A stencil: a mask of a given size with the rectangle of it in effect.
// Drawing code hands stencils to the renderer's clip pushes; the concrete
// renderers decide how a stencil limits what is drawn.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class LStencil : public virtual LRefCountedObject {
 public:
  // A new stencil of that size whose rectangle is (0, 0, width, height).
  static RCPtr<LStencil> Create(LONG width, LONG height);

  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  const RectT<LONG> &GetRect() const { return m_rect; }

 protected:
  LStencil(LONG width, LONG height) : m_width(width), m_height(height), m_rect(0, 0, width, height) {}

 private:
  LONG m_width;
  LONG m_height;
  RectT<LONG> m_rect;
};

}  // namespace VN
