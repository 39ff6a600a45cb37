// OpenGL errors are never reported: every operation that may raise one
// drains them afterwards.
#pragma once

#include <windows.h>

#include <GL/gl.h>

namespace VN {

inline void DiscardGLErrors() {
  // glGetError answers GL_NO_ERROR without a current context, so this ends.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace VN
