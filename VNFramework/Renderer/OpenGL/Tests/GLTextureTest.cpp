// Textures from images: power-of-two sizes with the image in the top-left
// corner, the texture coordinates of a quad, alpha textures from 32-bit
// pixels, and repeating textures scaled to their whole size.
#include "Renderer/OpenGL/GLTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GLTestContext.h"

namespace {

using VN::LGLTexture;
using VN::RCPtr;
using VN::SGLTextureImage;

// Each test gets its own GL context, and SetUp stops the test with the context's failure text
// unless that context is current, so no GL call below runs without one.
class GLTextureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.IsCurrent()) << gl.Failure(); }
  gltest::GLTestContext gl;
};

// The texture's level 0 in the given format.
std::vector<uint8_t> Read(GLenum format, int bytesPerPixel, float width, float height) {
  // The buffer holds width × height pixels of bytesPerPixel bytes, and a pack alignment of 1 keeps
  // rows unpadded for one-byte formats. The call reads level 0 of whichever texture is bound to
  // GL_TEXTURE_2D, so each test calls it straight after LoadImage.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height) * bytesPerPixel);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Each size goes up to the next power of two, so 300 × 20 becomes 512 × 32. The image still goes
// in with a single sub-image upload.
TEST_F(GLTextureTest, ImageLiesInTheTopLeftOfAPowerOfTwoTexture) {
  std::vector<uint32_t> image(300 * 20);
  for (size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  SGLTextureImage description;
  description.Wrap(reinterpret_cast<unsigned char *>(image.data()), 300 * 4, 4, 300, 20, GL_BGRA, GL_UNSIGNED_BYTE);
  RCPtr<LGLTexture> texture(new LGLTexture);
  texture->LoadImage(description, GL_RGBA8, 0);
  EXPECT_EQ(texture->GetTextureWidth(), 512);
  EXPECT_EQ(texture->GetTextureHeight(), 32);
  EXPECT_EQ(texture->GetImageWidth(), 300);
  EXPECT_EQ(texture->GetImageHeight(), 20);
  EXPECT_EQ(gltest::Recording().subImageUploads, 1);

  // Rows in the readback are 512 texels apart, while rows in the image are 300 apart, so each
  // comparison indexes the two differently.
  const std::vector<uint8_t> read = Read(GL_BGRA, 4, 512, 32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 300; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, &read[(static_cast<size_t>(y) * 512 + x) * 4], 4);
      ASSERT_EQ(pixel, image[static_cast<size_t>(y) * 300 + x]) << x << "," << y;
    }

  // The texture coordinates are the source rectangle divided by the texture size: 300/512 ≈ 0.586
  // across and 20/32 = 0.625 down. The 30 × 2 destination does not affect them.
  const float source[4] = {0, 0, 300, 20};
  const float destination[4] = {0, 0, 30, 2};
  texture->DrawQuad(source, destination);
  // (left, top), (left, bottom), (right, bottom), (right, top).
  EXPECT_EQ(gltest::Recording().textureCoordinates,
            (std::vector<float>{0, 0, 0, 20.0f / 32, 300.0f / 512, 20.0f / 32, 300.0f / 512, 0}));
}

// The table expects alpha to be 255 less the pixel's brightness. The exception is an all-zero
// pixel, which stays 0, while white also comes out as 0.
TEST_F(GLTextureTest, AlphaTexturesComeFromTheBrightnessOfThirtyTwoBitPixels) {
  struct Case {
    uint32_t pixel;
    uint8_t alpha;
  } cases[] = {
      {0x00000000, 0},    // nothing at all
      {0xFF000000, 255},  // opaque black
      {0x00FF0000, 179},  // red: 255 - 76
      {0xFFFFFFFF, 0},    // white
      {0x00000001, 255},  // not 0: 255 - 0
  };
  std::vector<uint32_t> image;
  for (const Case &c : cases) image.push_back(c.pixel);
  SGLTextureImage description;
  description.Wrap(reinterpret_cast<unsigned char *>(image.data()), static_cast<LONG>(image.size()) * 4, 4,
                   static_cast<LONG>(image.size()), 1, GL_BGRA, GL_UNSIGNED_BYTE);
  RCPtr<LGLTexture> texture(new LGLTexture);
  // LoadImage rewrites the caller's description. Its format becomes GL_ALPHA, as checked on the
  // next line.
  texture->LoadImage(description, GL_ALPHA8, LGLTexture::kNearest);
  EXPECT_EQ(description.format, static_cast<GLenum>(GL_ALPHA));
  // The 5-texel image sits in an 8-texel-wide texture, so 8 texels are read back but only the
  // first 5 are compared.
  const std::vector<uint8_t> read = Read(GL_ALPHA, 1, 8, 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read[i], cases[i].alpha) << std::hex << cases[i].pixel;
}

// With kRepeat, the 3 × 3 image is scaled up to 4 × 4, into a buffer the description now owns,
// with a stride of 4 pixels × 4 bytes = 16. The colour is uniform, so scaling can change no pixel,
// and all 16 must match exactly.
TEST_F(GLTextureTest, RepeatingTextureIsScaledToItsWholeSize) {
  std::vector<uint32_t> image(3 * 3, 0xFF336699);
  SGLTextureImage description;
  description.Wrap(reinterpret_cast<unsigned char *>(image.data()), 3 * 4, 4, 3, 3, GL_BGRA, GL_UNSIGNED_BYTE);
  RCPtr<LGLTexture> texture(new LGLTexture);
  texture->LoadImage(description, GL_RGBA8, LGLTexture::kRepeat);
  EXPECT_EQ(texture->GetImageWidth(), 4);
  EXPECT_EQ(texture->GetImageHeight(), 4);
  EXPECT_TRUE(description.ownsData);
  EXPECT_EQ(description.stride, 16);
  const std::vector<uint8_t> read = Read(GL_BGRA, 4, 4, 4);
  for (size_t i = 0; i < 16; ++i) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, &read[i * 4], 4);
    EXPECT_EQ(pixel, 0xFF336699u) << i;
  }
}

}  // namespace
