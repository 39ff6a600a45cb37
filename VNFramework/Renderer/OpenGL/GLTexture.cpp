/*
 * Creates, binds, fills and draws OpenGL textures for bitmaps and prepared images. SetBitmap wraps
 * the bitmap's pixel memory in an SGLTextureImage and passes it to LoadImage. LoadImage names and
 * binds the texture through Bind, sets filtering and wrapping, sizes it with FitTextureSize,
 * allocates it empty and then uploads the pixels, scaled if needed. DrawQuad binds the same name
 * and maps image pixels to texture coordinates through the stored texture size. The destructor
 * deletes the name only while OpenGL still knows it.
 */
#include "Renderer/OpenGL/GLTexture.h"

#include "Renderer/OpenGL/GLErrors.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Renderer/OpenGL/PowerOfTwo.h"

namespace VN {

void LGLTexture::SetBitmap(const RCPtr<LBitmap> &bitmap) {
  m_bitmap = bitmap;
  // A null bitmap is stored as null and nothing is loaded, so the texture keeps kNoName.
  if (!bitmap) return;
  RCPtr<LBitmapData> data = bitmap->GetData();
  // Without a size or pixels there is nothing to upload, and the nameless texture is what makes
  // DrawBitmap rebuild the slot.
  if (!data || data->GetWidth() <= 0 || data->GetHeight() <= 0 || data->GetPixelPtr(0, 0) == nullptr) return;
  SGLTextureImage image;
  // The bitmap's memory is wrapped without copying: 4 bytes a pixel, its own stride, BGRA bytes
  // into an RGBA8 texture. Flags 0 mean linear filtering, clamped edges and no mipmaps.
  image.Wrap(reinterpret_cast<unsigned char *>(data->GetPixelPtr(0, 0)), data->GetStride(), 4,
             data->GetWidth(), data->GetHeight(), GL_BGRA, GL_UNSIGNED_BYTE);
  LoadImage(image, GL_RGBA8, 0);
}

LGLTexture::~LGLTexture() {
  if (m_name != kNoName && glIsTexture(m_name)) glDeleteTextures(1, &m_name);
  m_name = kNoName;
}

void LGLTexture::Bind() {
  // A name is generated on first use, and again when OpenGL no longer recognises the old one.
  if (m_name == kNoName || !glIsTexture(m_name)) glGenTextures(1, &m_name);
  glBindTexture(m_target, m_name);
}

void LGLTexture::LoadImage(SGLTextureImage &image, GLint internalFormat, DWORD flags) {
  Bind();
  // The alpha formats are uploaded as one byte of alpha per pixel, made by ConvertToAlpha below,
  // so format and type are forced to match those bytes.
  const bool alpha = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
  const GLenum format = alpha ? GL_ALPHA : image.format;
  const GLenum type = alpha ? GL_UNSIGNED_BYTE : image.type;
  m_imageWidth = static_cast<float>(image.width);
  m_imageHeight = static_cast<float>(image.height);
  m_textureWidth = static_cast<float>(PowerOfTwoSize(image.width));
  m_textureHeight = static_cast<float>(PowerOfTwoSize(image.height));

  const bool nearest = flags & kNearest;
  const bool mipmaps = flags & kMipmaps;
  const GLint minFilter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                  : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  const GLint wrap = (flags & kRepeat) ? GL_REPEAT : GL_CLAMP;
  glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_T, wrap);
  // Errors from the parameter calls are dropped so that FitTextureSize's proxy check reads only
  // its own error.
  DiscardGLErrors();

  const LONG factor = FitTextureSize(internalFormat, format, type);
  // The whole power-of-two texture is allocated without data. Upload later fills in the image,
  // which is often smaller than the texture.
  glTexImage2D(m_target, 0, internalFormat, static_cast<GLsizei>(m_textureWidth),
               static_cast<GLsizei>(m_textureHeight), 0, format, type, nullptr);
  DiscardGLErrors();
  // When the texture shrank (factor 2 turns a 4096 image into a 2048 texture) or repeats, the
  // image is stretched over the whole texture. Otherwise it stays unscaled in the corner, and
  // DrawQuad's division by the texture size selects it.
  if ((factor > 1 || (flags & kRepeat)) &&
      (m_textureWidth != m_imageWidth || m_textureHeight != m_imageHeight)) {
    image.ScaleTo(static_cast<LONG>(m_textureWidth), static_cast<LONG>(m_textureHeight));
    m_imageWidth = m_textureWidth;
    m_imageHeight = m_textureHeight;
  }
  if (alpha) image.ConvertToAlpha();
  image.Upload(m_target, internalFormat, mipmaps);
}

LONG LGLTexture::FitTextureSize(GLint internalFormat, GLenum format, GLenum type) {
  Bind();
  DiscardGLErrors();
  LONG factor = 1;
  GLint proxyFormat = internalFormat;
  // The proxy is tried at the current size and the loop stops at the first call without an error,
  // or when the proxy reports that size back. Otherwise both sides halve and the factor doubles;
  // two refusals of 8192 x 8192 leave 2048 with factor 4.
  while (m_textureWidth > 1 && m_textureHeight > 1) {
    const GLsizei w = static_cast<GLsizei>(m_textureWidth);
    const GLsizei h = static_cast<GLsizei>(m_textureHeight);
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, proxyFormat, w, h, 0, format, type, nullptr);
    if (glGetError() == GL_NO_ERROR) break;
    GLint proxyWidth = 0;
    GLint proxyHeight = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &proxyHeight);
    // The internal format the proxy reports is used for the next try.
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &proxyFormat);
    if (proxyWidth == w && proxyHeight == h) break;
    m_textureWidth /= 2;
    m_textureHeight /= 2;
    factor *= 2;
  }
  DiscardGLErrors();
  return factor;
}

void LGLTexture::DrawQuad(const float source[4], const float destination[4]) {
  glEnable(m_target);
  glBindTexture(m_target, m_name);
  // Source pixels are divided by the texture's size, not the image's, because the image fills only
  // part of the texture; x 100 in a 256-wide texture gives s 0.390625.
  const float left = source[0] / m_textureWidth;
  const float top = source[1] / m_textureHeight;
  const float right = source[2] / m_textureWidth;
  const float bottom = source[3] / m_textureHeight;
  glBegin(GL_QUADS);
  glTexCoord2f(left, top);
  glVertex2f(destination[0], destination[1]);
  glTexCoord2f(left, bottom);
  glVertex2f(destination[0], destination[3]);
  glTexCoord2f(right, bottom);
  glVertex2f(destination[2], destination[3]);
  glTexCoord2f(right, top);
  glVertex2f(destination[2], destination[1]);
  glEnd();
  // Texturing is switched off after each quad, so drawing that follows is untextured.
  glDisable(m_target);
}

}  // namespace VN
