// The implementation's view of the public classes' private parts.
#pragma once

#include <gdiplus.h>

namespace Gdiplus {

// GetLastStatus: the last failure, cleared.
inline Status TakeStatus(Status &last) {
  Status taken = last;
  // Clearing makes a second call return Ok until a new failure is recorded.
  last = Ok;
  return taken;
}

struct Internals {
  // A null image yields null pixels.
  static ImagePixels *Pixels(const Image *image) { return image ? image->pixels_ : nullptr; }
  static ARGB ColorOf(const Brush *brush) { return brush->color_; }
  // Null for a solid brush, and for a texture brush whose construction failed, since texture_ is
  // set only by a successful copy.
  static ImagePixels *TextureOf(const Brush *brush) { return brush->texture_ ? brush->texture_->pixels_ : nullptr; }
  // A brush with a texture counts as usable; otherwise its recorded status decides.
  static bool Usable(const Brush *brush) { return brush->texture_ || brush->lastStatus_ == Ok; }
  static Bitmap *CopyOf(const CachedBitmap *cached) { return cached->copy_; }
  static const PathFigures &FiguresOf(const GraphicsPath *path) { return *path->figures_; }
  static FillMode FillModeOf(const GraphicsPath *path) { return path->fillMode_; }
  static const WCHAR *NameOf(const FontFamily *family) { return family->name_; }
  static const FontFamily &FamilyOf(const Font *font) { return font->family_; }
  static INT CountOf(const StringFormat *format) { return format->count_; }
  static const CharacterRange *RangesOf(const StringFormat *format) { return format->ranges_; }
  // Replaces the region's only shape, a rectangle.
  static void SetBounds(Region *region, const RectF &rect) { region->rect_ = rect; }
};

}  // namespace Gdiplus
