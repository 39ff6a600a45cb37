// Between the text layout (Text.cpp) and the drawing (Graphics.cpp).
#pragma once

#include "GraphicsState.h"

#include <string>

namespace Gdiplus {

// The face at an em size in pixels, unhinted so that advances scale with
// the size as GDI+'s do, antialiased whatever the smoothing mode.
void SetFont(cairo_t *cr, cairo_font_face_t *face, double emPixels);

// One line of text with its baseline starting at (x, baseline) in world
// coordinates, clipped to the layout when it has a size.
Status DrawText(GraphicsState &state, const Brush *brush, cairo_font_face_t *face, double emPixels, double x,
                double baseline, const RectF &layout, const std::string &utf8);

}  // namespace Gdiplus
