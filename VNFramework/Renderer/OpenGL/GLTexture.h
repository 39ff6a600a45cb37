// A 2-D OpenGL texture made from an image: its size is the image's raised
// to powers of two (at most 16384), and the image lies in its top-left
// corner unless it had to be scaled (a texture the driver cannot hold at
// that size, or one that repeats).
//
// Contracts:
// - LoadImage flags: kNearest (else linear filtering), kRepeat (else
//   clamped; the image is scaled to the whole texture), kMipmaps. An
//   internal format GL_ALPHA8 or GL_ALPHA4 makes an alpha texture from the
//   image's 32-bit pixels (SGLTextureImage::ConvertToAlpha).
// - FitTextureSize halves the texture while the driver's proxy refuses it
//   and answers the factor (1 when it fits).
// - DrawQuad draws the source rectangle of the image (in image pixels) into
//   the destination rectangle (left, top, right, bottom each) with the
//   current colour.
// - SetBitmap keeps its bitmap as long as the texture lives.
// - OpenGL errors are discarded. The texture is deleted with the object; a
//   current context is needed for every call that touches OpenGL.
#pragma once

// windows.h first: it defines APIENTRY, which gl.h defines otherwise.
#include <windows.h>

#include <GL/gl.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/OpenGL/GLTextureImage.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VN {

class LGLTexture : public virtual LRefCountedObject {
 public:
  static constexpr DWORD kNearest = 0x1;
  static constexpr DWORD kRepeat = 0x2;
  static constexpr DWORD kMipmaps = 0x4;
  static constexpr GLuint kNoName = static_cast<GLuint>(-1);

  LGLTexture() = default;
  ~LGLTexture() override;

  void LoadImage(SGLTextureImage &image, GLint internalFormat, DWORD flags);
  LONG FitTextureSize(GLint internalFormat, GLenum format, GLenum type);
  // Rectangles as left, top, right, bottom.
  void DrawQuad(const float source[4], const float destination[4]);
  // Keeps the bitmap and loads the whole image that holds its pixels (the
  // owner's, 32-bit BGRA, linear, clamped); an image without pixels leaves
  // the texture without a name.
  void SetBitmap(const RCPtr<LBitmap> &bitmap);

  GLuint GetName() const { return m_name; }
  float GetTextureWidth() const { return m_textureWidth; }
  float GetTextureHeight() const { return m_textureHeight; }
  float GetImageWidth() const { return m_imageWidth; }
  float GetImageHeight() const { return m_imageHeight; }

 private:
  // Binds the texture, generating its name when it has none.
  void Bind();

  GLenum m_target = GL_TEXTURE_2D;
  GLuint m_name = kNoName;
  float m_textureWidth = 0;
  float m_textureHeight = 0;
  float m_imageWidth = 0;
  float m_imageHeight = 0;
  RCPtr<LBitmap> m_bitmap;
};

}  // namespace VN
