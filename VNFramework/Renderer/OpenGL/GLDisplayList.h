// Compiled OpenGL geometry: a block of display-list names, allocated at the
// first compile and deleted with the object; and the polygon filler, which
// tessellates through GLU so that a list being compiled records the
// triangles.
//
// Contracts:
// - BeginCompile(index) allocates the names when there are none
//   (glGenLists; 0 keeps none) and starts compiling that list: E_FAIL when
//   there are no names or the first is not a list.
// - Call(start, n): E_FAIL without names or as soon as one is not a list,
//   E_INVALIDARG past the count; 0 when every list was called.
// - GLU's tessellator and the vertex array are made once, on the first
//   fill, and kept to the program's end; the array holds every vertex of a
//   polygon before the first is passed (the tessellator keeps their
//   addresses until the polygon ends).
// - OpenGL errors are discarded; a current context is needed.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/PolylineT.h"

namespace VN {

class LGLDisplayList : public virtual LRefCountedObject {
 public:
  explicit LGLDisplayList(GLint count) : m_count(count) {}
  ~LGLDisplayList() override;

  HRESULT BeginCompile(GLint index);
  HRESULT Call(GLint start, GLint count);
  GLint GetFirstName() const { return m_first; }

 private:
  GLint m_first = -1;
  GLint m_count;
};

class CGLPolygon {
 public:
  CGLPolygon();
  virtual ~CGLPolygon() = default;
  void Fill(const PolylineT<float> &polyline);
};

}  // namespace VN
