// Bitmaps and surfaces of the OpenGL renderer: each image uploaded once into
// a texture, shared by every bitmap cut from it.
#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VN {

namespace {

constexpr char kGLBitmapSource[] = "Renderer\\OpenGL\\GLRenderer";

// Turns an origin and size into the left, top, right, bottom destination that DrawQuad expects;
// e.g. left 10, top 20, width 30, height 40 gives 10, 20, 40, 60.
void QuadAt(LGLTexture &texture, const float source[4], float left, float top, float width, float height) {
  const float destination[4] = {left, top, left + width, top + height};
  texture.DrawQuad(source, destination);
}

}  // namespace

HRESULT LGLRenderer::DrawBitmap(const RCPtr<LBitmap> &bitmap, const RectT<LONG> &rect, LONG resizeType) {
  if (!bitmap) ThrowFailedResult(E_INVALIDARG, "VN::LGLRenderer::DrawBitmap", kGLBitmapSource, 1104);
  // The slot is a reference into the texture cache, keyed by the bitmap's handle, so assigning to
  // it below stores the new texture in the cache.
  RCPtr<LGLTexture> &slot = m_textures.GetOrInsert(bitmap->GetHandle(), false);
  // A texture is rebuilt from this bitmap when the slot is empty, when it never got a name
  // (SetBitmap on an image without pixels), or when OpenGL no longer knows its name as a texture.
  if (!slot || slot->GetName() == LGLTexture::kNoName || !glIsTexture(slot->GetName())) {
    slot = RCPtr<LGLTexture>(new LGLTexture);
    slot->SetBitmap(bitmap);
  }
  LGLTexture &texture = *slot;
  // DrawQuad draws with the current colour, so this sets it to opaque white.
  glColor4f(1, 1, 1, 1);
  const LONG width = bitmap->GetWidth(), height = bitmap->GetHeight();
  // The source rectangle is in the image's pixels: the bitmap's offset inside its image plus its
  // size. For example, x 16, y 0 and a 32 x 32 bitmap give 16, 0, 48, 32.
  const float source[4] = {static_cast<float>(bitmap->GetX()), static_cast<float>(bitmap->GetY()),
                           static_cast<float>(bitmap->GetX() + width), static_cast<float>(bitmap->GetY() + height)};
  // At exactly the bitmap's size every resize type draws the same picture, so it is drawn as a
  // stretch. An unknown resize type therefore does not throw in this case.
  if (width == rect.width && height == rect.height) resizeType = kResizeStretch;
  switch (resizeType) {
    case kResizeStretch:
      QuadAt(texture, source, static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
             static_cast<float>(rect.height));
      break;
    case kResizeTile:
      // A bitmap of no size would never step on.
      if (width <= 0 || height <= 0) break;
      // Whole copies are laid column by column from the rect's top-left corner. The last column
      // and row run past the rect when its size is not a multiple of the bitmap's: a rect 100 wide
      // with a bitmap 32 wide draws at x 0, 32, 64 and 96, the last ending at 128.
      for (LONG x = rect.x; x < rect.x + rect.width; x += width)
        for (LONG y = rect.y; y < rect.y + rect.height; y += height)
          QuadAt(texture, source, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                 static_cast<float>(height));
      break;
    case kResizeCenter:
      // The bitmap keeps its own size and is centred with integer division, which rounds toward
      // zero. A rect 101 wide with a bitmap 50 wide puts it at x + 25. A bitmap larger than the
      // rect gets a negative offset and overhangs both sides.
      QuadAt(texture, source, static_cast<float>(rect.x + (rect.width - width) / 2),
             static_cast<float>(rect.y + (rect.height - height) / 2), static_cast<float>(width),
             static_cast<float>(height));
      break;
    default:
      // Any other resize type throws std::logic_error and nothing is drawn.
      ThrowException<std::logic_error>("Invalid ResizeType passed to DrawBitmap!", "VN::LGLRenderer::DrawBitmap",
                                       kGLBitmapSource, 1154);
  }
  return S_OK;
}

// No part of the system makes an offscreen context of this renderer, so
// there is no surface texture: an offscreen context draws from texture 0.
HRESULT LGLRenderer::DrawSurface(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point,
                                 const RectT<LONG> &source) {
  // Only an LGLRenderContextInfo marked offscreen counts as a surface; anything else, a null
  // surface included, answers E_INVALIDARG.
  auto *gl = dynamic_cast<LGLRenderContextInfo *>(surface.Get());
  if (gl == nullptr || !gl->offscreen) return E_INVALIDARG;
  const float width = static_cast<float>(gl->rect.width), height = static_cast<float>(gl->rect.height);
  // The surface size divides the texture coordinates below, so a surface without area is refused.
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glColor4f(1, 1, 1, 1);
  const float x = static_cast<float>(source.x), y = static_cast<float>(source.y);
  const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
  const float left = static_cast<float>(point.x), top = static_cast<float>(point.y);
  glBegin(GL_QUADS);
  // Coordinates are normalised by the surface size and flipped vertically, with t counting up from
  // the bottom. For a surface 200 high, source y 50 and h 100, t is 0.75 at the top edge and 0.25
  // at the bottom.
  glTexCoord2f(x / width, (height - y) / height);
  glVertex2f(left, top);
  glTexCoord2f(x / width, (height - y - h) / height);
  glVertex2f(left, top + h);
  glTexCoord2f((x + w) / width, (height - y - h) / height);
  glVertex2f(left + w, top + h);
  glTexCoord2f((x + w) / width, (height - y) / height);
  glVertex2f(left + w, top);
  glEnd();
  return S_OK;
}

HRESULT LGLRenderer::DrawSurfaceBlended(const RCPtr<LRenderContextInfo> &surface, const PointT<LONG> &point) {
  auto *gl = dynamic_cast<LGLRenderContextInfo *>(surface.Get());
  if (gl == nullptr || !gl->offscreen) return E_INVALIDARG;
  const float width = static_cast<float>(gl->rect.width), height = static_cast<float>(gl->rect.height);
  // The surface is drawn inside its own RenderStart and RenderFinish pair, with a clip on its rect
  // that PopState removes before finishing.
  RenderStart(surface);
  PushClip(gl->rect.ToDouble(), gl->rect.ToDouble(), RCPtr<LStencil>(), false);
  glBindTexture(GL_TEXTURE_2D, 0);
  glColor4f(1, 1, 1, 1);
  // GL_ONE, GL_ZERO replaces the destination pixels, alpha included, rather than blending with
  // them. Source-alpha blending is restored after the quad, and later drawing relies on it.
  glBlendFunc(GL_ONE, GL_ZERO);
  const float left = static_cast<float>(point.x), top = static_cast<float>(point.y);
  glBegin(GL_QUADS);
  // The whole texture is drawn flipped: t is 1 at the top edge and 0 at the bottom, over width x
  // height pixels from point.
  glTexCoord2f(0, 1);
  glVertex2f(left, top);
  glTexCoord2f(0, 0);
  glVertex2f(left, top + height);
  glTexCoord2f(1, 0);
  glVertex2f(left + width, top + height);
  glTexCoord2f(1, 1);
  glVertex2f(left + width, top);
  glEnd();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  PopState();
  RenderFinish(surface);
  return S_OK;
}

}  // namespace VN
