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
#include <vector>

namespace gltest {

class GLTestContext : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  void SetUp() override;
  void TearDown() override;
  // The back buffer's pixel at (x, y), y down, as 0xAARRGGBB.
  uint32_t Pixel(int x, int y) const;

 private:
  struct Glx;  // the X connection, window and context
  std::shared_ptr<Glx> m_glx;
};

// What the recording layer saw since the last Clear.
struct Recorded {
  int subImageUploads = 0;              // glTexSubImage2D
  std::vector<float> textureCoordinates;  // glTexCoord2f, s then t
  void Clear() { *this = Recorded(); }
};
Recorded &Recording();

}  // namespace gltest
