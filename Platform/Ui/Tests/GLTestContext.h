// For gui tests of OpenGL drawing: an OpenGL context of the test's own,
// GLX on the test's Xvfb server, current on an unmapped double-buffered
// window of 64 x 64 pixels, with the renderer's conventions set (y down from the top-left corner, blending by
// source alpha, textures modulated by the current colour). Also a
// recording layer over the GL entry points the tests count, which forwards
// each call to Mesa.
#pragma once

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gltest {

class GLTestContext {
 public:
  static constexpr int kSize = 64;
  // Opens the context and makes it current; IsCurrent tells whether that
  // worked (a test asserts it in its SetUp).
  GLTestContext();
  ~GLTestContext();
  GLTestContext(const GLTestContext &) = delete;
  GLTestContext &operator=(const GLTestContext &) = delete;

  bool IsCurrent() const { return m_current; }
  // The step that failed when the context is not current.
  const std::string &Failure() const { return m_failure; }
  // The back buffer's pixel at (x, y), y down, as 0xAARRGGBB.
  uint32_t Pixel(int x, int y) const;

 private:
  struct Glx;  // the X connection, window and context
  std::unique_ptr<Glx> m_glx;
  bool m_current = false;
  std::string m_failure;
};

// What the recording layer saw since the last Clear.
struct Recorded {
  int subImageUploads = 0;              // glTexSubImage2D
  std::vector<float> textureCoordinates;  // glTexCoord2f, s then t
  int listCompilations = 0;             // glNewList
  int listCalls = 0;                    // glCallList
  int quads = 0;                        // glBegin(GL_QUADS)
  int clears = 0;                       // glClear
  std::vector<float> vertices;          // glVertex2f, x then y
  std::vector<std::vector<int>> scissorBoxes;  // glScissor: x, y, width, height
  void Clear() { *this = Recorded(); }
};
Recorded &Recording();

}  // namespace gltest
