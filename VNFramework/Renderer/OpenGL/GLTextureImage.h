// A description of pixels for a texture: format, type, the first pixel's
// address, size, row stride and bytes per pixel, and whether the memory is
// the image's own (freed with it) or someone else's.
//
// Contracts:
// - Wrap describes foreign memory (owned memory is freed first); TakeFrom
//   moves another image's description and ownership here.
// - ConvertToAlpha makes an owned GL_ALPHA image of the same size (rows
//   padded to 4 bytes): a 32-bit pixel of 0 becomes 0, any other 255 minus
//   the integer part of 0.59 G + 0.3 R + 0.11 B (B bits 0-7, G 8-15, R
//   16-23). Only 4-byte pixels are read so; an image of other pixels is left
//   as it is.
// - ScaleTo resamples into owned memory of the new size with GLU (rows
//   padded to 4 bytes).
// - Upload gives the pixels to the bound texture of target: all mipmap
//   levels with GLU, or level 0 in place. OpenGL errors are discarded.
#pragma once

// windows.h first: it defines APIENTRY, which gl.h defines otherwise.
#include <windows.h>

#include <GL/gl.h>

namespace VN {

struct SGLTextureImage {
  GLenum format = 0;
  GLenum type = 0;
  bool ownsData = false;
  unsigned char *data = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;
  LONG bytesPerPixel = 0;

  SGLTextureImage() = default;
  SGLTextureImage(const SGLTextureImage &) = delete;
  SGLTextureImage &operator=(const SGLTextureImage &) = delete;
  ~SGLTextureImage() { Release(); }

  void Reset();
  void Release();
  void Wrap(unsigned char *pixels, LONG rowStride, LONG pixelBytes, LONG w, LONG h, GLenum pixelFormat,
            GLenum pixelType);
  void TakeFrom(SGLTextureImage &other);
  void ConvertToAlpha();
  void ScaleTo(LONG w, LONG h);
  void Upload(GLenum target, GLint internalFormat, bool mipmaps);

 private:
  // GL_UNPACK_ROW_LENGTH and GL_UNPACK_ALIGNMENT for reading these pixels.
  void SetUnpacking() const;
};

}  // namespace VN
