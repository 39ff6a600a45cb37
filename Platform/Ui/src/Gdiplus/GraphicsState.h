// What a Graphics draws on and how: its target, modes, world transform and
// clip (in device coordinates, so later transforms do not move it).
#pragma once

#include <gdiplus.h>

#include <cairo.h>

namespace Gdiplus {

struct GraphicsState {
  GraphicsState() { cairo_matrix_init_identity(&world); }

  HWND hwnd = nullptr;     // drawing on a window's client area, or
  Image *image = nullptr;  // on an image's pixels
  SmoothingMode smoothing = SmoothingModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;
  PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
  CompositingMode compositing = CompositingModeSourceOver;
  cairo_matrix_t world;
  bool clipped = false;
  RectF clip;
  bool drewOnWindow = false;  // since the last flush
};

}  // namespace Gdiplus
