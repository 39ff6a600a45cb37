/*
 * Converts 32-bit pixels between straight and premultiplied form and keeps an image's straight
 * pixels in step with a premultiplied copy that cairo reads and draws into. Row folds back any
 * pending drawing before it hands out straight pixels. A write through Row followed by
 * StraightWritten makes the next Surface rebuild the whole copy. BeginDrawing snapshots the copy
 * once per drawing session, so TakeBackDrawing can tell which pixels the drawing changed and
 * converts only those.
 */
#include "ImagePixels.h"

#include <cstring>

namespace Gdiplus {

// Rounds to nearest: alpha 128 and channel 255 give (255*128+127)/255 = 128.
uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) | scale(argb & 0xFF);
}

// Lossy at low alpha: straight 200 at alpha 1 premultiplies to 1, which comes back as 255.
uint32_t Unpremultiply(uint32_t pargb) {
  uint32_t a = pargb >> 24;
  if (a == 255) return pargb;
  if (a == 0) return 0;
  auto scale = [a](uint32_t c) {
    // A channel above alpha cannot come from Premultiply; alpha 100 and channel 200 give 510,
    // which is clamped to 255.
    uint32_t value = (c * 255 + a / 2) / a;
    return value > 255 ? 255u : value;
  };
  return (a << 24) | (scale((pargb >> 16) & 0xFF) << 16) | (scale((pargb >> 8) & 0xFF) << 8) | scale(pargb & 0xFF);
}

// 32bppRGB has no alpha, so a stored pixel's alpha is forced to opaque.
uint32_t Stored(PixelFormat format, uint32_t argb) { return format == PixelFormat32bppRGB ? argb | 0xFF000000 : argb; }

bool IsSupportedFormat(PixelFormat format) {
  return format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppRGB;
}

uint32_t ToFormat(PixelFormat format, uint32_t argb) {
  if (format == PixelFormat32bppPARGB) return Premultiply(argb);
  if (format == PixelFormat32bppRGB) return argb | 0xFF000000;
  return argb;
}

uint32_t FromFormat(PixelFormat format, uint32_t value) {
  if (format == PixelFormat32bppPARGB) return Unpremultiply(value);
  if (format == PixelFormat32bppRGB) return value | 0xFF000000;
  return value;
}

// Owned buffer packs rows as width*4 bytes and starts all zero; 32bppRGB starts opaque black
// instead, since its alpha must read 255.
ImagePixels::ImagePixels(INT w, INT h, PixelFormat f)
    : width(w), height(h), format(f), stride_(w * 4), owned_(static_cast<size_t>(w) * static_cast<size_t>(h)) {
  if (f == PixelFormat32bppRGB) owned_.assign(owned_.size(), 0xFF000000);
  straight_ = owned_.data();
}

// Only keeps the caller's pointer and stride; nothing is copied, and the destructor never frees
// scan0.
ImagePixels::ImagePixels(INT w, INT h, INT stride, PixelFormat f, BYTE *scan0)
    : width(w), height(h), format(f), stride_(stride), straight_(reinterpret_cast<uint32_t *>(scan0)) {}

ImagePixels::~ImagePixels() {
  if (surface_) cairo_surface_destroy(surface_);
  if (stream) stream->Release();
}

uint32_t *ImagePixels::Row(INT y) {
  TakeBackDrawing();
  // Row offset is computed in ptrdiff_t, so y times a large or negative stride does not overflow
  // INT.
  return reinterpret_cast<uint32_t *>(reinterpret_cast<BYTE *>(straight_) + static_cast<ptrdiff_t>(y) * stride_);
}

cairo_surface_t *ImagePixels::Surface() {
  if (!premultipliedStale_) return surface_;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Allocates only on the first rebuild; the old surface points into the old buffer, so it is
  // destroyed and recreated over the new one.
  if (premultiplied_.size() != count) {
    premultiplied_.assign(count, 0);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(premultiplied_.data()),
                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
  }
  // Flush before writing the surface's memory directly, and mark it dirty afterwards, so cairo
  // neither overwrites nor keeps stale cached data.
  cairo_surface_flush(surface_);
  for (INT y = 0; y < height; ++y) {
    const uint32_t *from =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<BYTE *>(straight_) + static_cast<ptrdiff_t>(y) * stride_);
    // The copy is tightly packed (width*4 bytes a row) whatever the straight stride is.
    uint32_t *to = premultiplied_.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (INT x = 0; x < width; ++x) to[x] = Premultiply(from[x]);
  }
  cairo_surface_mark_dirty(surface_);
  premultipliedStale_ = false;
  return surface_;
}

cairo_surface_t *ImagePixels::BeginDrawing() {
  cairo_surface_t *surface = Surface();
  // Snapshot only at the first BeginDrawing since the last read, so several draws are all compared
  // with the state before the first.
  if (!drawn_) {
    cairo_surface_flush(surface);
    snapshot_ = premultiplied_;
    drawn_ = true;
  }
  return surface;
}

void ImagePixels::EndDrawing() { cairo_surface_flush(surface_); }

void ImagePixels::TakeBackDrawing() {
  if (!drawn_) return;
  drawn_ = false;
  for (INT y = 0; y < height; ++y) {
    size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    uint32_t *to =
        reinterpret_cast<uint32_t *>(reinterpret_cast<BYTE *>(straight_) + static_cast<ptrdiff_t>(y) * stride_);
    for (INT x = 0; x < width; ++x)
      if (premultiplied_[row + x] != snapshot_[row + x]) to[x] = Stored(format, Unpremultiply(premultiplied_[row + x]));
  }
  // shrink_to_fit releases the snapshot's memory between drawing sessions.
  snapshot_.clear();
  snapshot_.shrink_to_fit();
}

}  // namespace Gdiplus
