/*
 * Holds pixel buffers on their way into a texture and reshapes them. Each change first releases or
 * moves the earlier buffer (Release, TakeFrom), so an image owns at most one buffer, freed on its
 * next change or at destruction. ConvertToAlpha and ScaleTo move the current description into a
 * local image, build an owned replacement, and let the local free the old memory when it goes out
 * of scope. ScaleTo and Upload set the unpack state from the stride before OpenGL reads the
 * pixels.
 */
#include "Renderer/OpenGL/GLTextureImage.h"

#include <GL/glu.h>

#include <cstdint>
#include <cstring>

#include "Renderer/OpenGL/GLErrors.h"

namespace VN {

namespace {

// Rounds a byte count up to a multiple of 4, so 7 gives 8 and 8 stays 8.
LONG PaddedToFour(LONG bytes) { return (bytes + 3) & ~3; }

}  // namespace

void SGLTextureImage::Reset() {
  format = 0;
  type = 0;
  ownsData = false;
  data = nullptr;
  width = height = stride = bytesPerPixel = 0;
}

void SGLTextureImage::Release() {
  // Only owned memory is freed; wrapped memory belongs to its lender.
  if (ownsData) delete[] data;
  Reset();
}

void SGLTextureImage::Wrap(unsigned char *pixels, LONG rowStride, LONG pixelBytes, LONG w, LONG h,
                           GLenum pixelFormat, GLenum pixelType) {
  Release();
  data = pixels;
  stride = rowStride;
  bytesPerPixel = pixelBytes;
  width = w;
  height = h;
  format = pixelFormat;
  type = pixelType;
}

void SGLTextureImage::TakeFrom(SGLTextureImage &other) {
  // Taking from itself does nothing, since Release would otherwise free the very memory it is
  // about to take.
  if (&other == this) return;
  Release();
  format = other.format;
  type = other.type;
  ownsData = other.ownsData;
  data = other.data;
  width = other.width;
  height = other.height;
  stride = other.stride;
  bytesPerPixel = other.bytesPerPixel;
  // The other image is reset, not released, so it no longer frees the memory now owned here.
  other.Reset();
}

void SGLTextureImage::ConvertToAlpha() {
  if (bytesPerPixel != 4 || data == nullptr) return;
  SGLTextureImage source;
  source.TakeFrom(*this);
  format = GL_ALPHA;
  type = GL_UNSIGNED_BYTE;
  bytesPerPixel = 1;
  width = source.width;
  height = source.height;
  stride = PaddedToFour(width);
  // The buffer is zero-filled, so zero pixels, skipped below, and row padding stay 0.
  data = new unsigned char[static_cast<size_t>(stride) * static_cast<size_t>(height)]();
  ownsData = true;
  for (LONG y = 0; y < height; ++y) {
    const unsigned char *from = source.data + static_cast<size_t>(y) * static_cast<size_t>(source.stride);
    unsigned char *to = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (LONG x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, from + x * 4, 4);
      if (pixel == 0) continue;
      const float b = static_cast<float>(pixel & 0xFF);
      const float g = static_cast<float>((pixel >> 8) & 0xFF);
      const float r = static_cast<float>((pixel >> 16) & 0xFF);
      // The alpha byte is ignored: opaque black, 0xFF000000, gives 255 - 0 = 255.
      to[x] = static_cast<unsigned char>(255 - static_cast<int>(0.59f * g + 0.3f * r + 0.11f * b));
    }
  }
}

void SGLTextureImage::SetUnpacking() const {
  const LONG pixelBytes = bytesPerPixel > 0 ? bytesPerPixel : 1;
  GLint alignment = 1;
  while (alignment <= stride % pixelBytes) alignment *= 2;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / pixelBytes);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void SGLTextureImage::ScaleTo(LONG w, LONG h) {
  SGLTextureImage source;
  source.TakeFrom(*this);
  format = source.format;
  type = source.type;
  bytesPerPixel = source.bytesPerPixel;
  width = w;
  height = h;
  // Rows are padded to 4 bytes to match GL_PACK_ALIGNMENT 4, which gluScaleImage uses when writing
  // its output.
  stride = PaddedToFour(w * bytesPerPixel);
  data = new unsigned char[static_cast<size_t>(stride) * static_cast<size_t>(h)]();
  ownsData = true;
  // The old image's unpack state tells gluScaleImage how to read the source rows.
  source.SetUnpacking();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gluScaleImage(format, source.width, source.height, type, source.data, w, h, type, data);
  DiscardGLErrors();
}

void SGLTextureImage::Upload(GLenum target, GLint internalFormat, bool mipmaps) {
  SetUnpacking();
  // With mipmaps GLU rebuilds every level; otherwise only level 0 is replaced, inside the storage
  // LoadImage allocated.
  if (mipmaps)
    gluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
  else
    glTexSubImage2D(target, 0, 0, 0, width, height, format, type, data);
  DiscardGLErrors();
}

}  // namespace VN
