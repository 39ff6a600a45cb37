// The pixels behind a GDI+ image. The straight ARGB pixels are the truth;
// cairo draws from and into a premultiplied copy. Drawing into the copy
// marks the straight pixels stale; reading them first takes back every
// pixel the drawing changed (comparing the copy with a snapshot taken when
// drawing began), so pixels no drawing touched keep their exact straight
// values, whatever premultiplying them would have lost.
#pragma once

#include <gdiplus.h>

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace Gdiplus {

struct ImagePixels {
  ImagePixels(INT width, INT height, PixelFormat format);                           // own pixels, transparent black
  ImagePixels(INT width, INT height, INT stride, PixelFormat format, BYTE *scan0);  // a caller's
  ~ImagePixels();
  ImagePixels(const ImagePixels &) = delete;
  ImagePixels &operator=(const ImagePixels &) = delete;

  INT width;
  INT height;
  PixelFormat format;
  IStream *stream = nullptr;  // held while the image lives

  // Straight pixels, current; a write must be followed by StraightWritten.
  uint32_t *Row(INT y);
  INT Stride() const { return stride_; }
  void StraightWritten() { premultipliedStale_ = true; }

  // The premultiplied copy as a cairo surface, current.
  cairo_surface_t *Surface();
  // Around drawing into the copy.
  cairo_surface_t *BeginDrawing();
  void EndDrawing();

  // The one lock of the image.
  bool locked = false;
  Rect lockRect;
  UINT lockFlags = 0;
  std::vector<uint32_t> lockCopy;  // for a lock in another format

 private:
  void TakeBackDrawing();

  INT stride_;  // bytes
  uint32_t *straight_;
  std::vector<uint32_t> owned_;
  std::vector<uint32_t> premultiplied_;
  std::vector<uint32_t> snapshot_;
  cairo_surface_t *surface_ = nullptr;
  bool premultipliedStale_ = true;
  bool drawn_ = false;  // the copy holds drawing the straight pixels lack
};

uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t pargb);
// What an image of the format keeps of a straight pixel (no alpha in 32bppRGB).
uint32_t Stored(PixelFormat format, uint32_t argb);
// A straight pixel in a format's form and back.
uint32_t ToFormat(PixelFormat format, uint32_t argb);
uint32_t FromFormat(PixelFormat format, uint32_t value);
bool IsSupportedFormat(PixelFormat format);

}  // namespace Gdiplus
