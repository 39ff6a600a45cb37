// The pixels of one font's glyph atlas and where each glyph lies in them:
// a 512-pixel-wide coverage buffer filled shelf by shelf, left to right,
// whose height only grows (powers of two), with the rectangle not yet in
// the texture and the glyphs cached by character.
//
// Contracts:
// - Every glyph gets a cell of its size plus 2 both ways and its pixels lie
//   at the cell's (1, 1): the first glyph of a new atlas is at (1, 1).
// - A cell that would reach x 512 opens a new shelf at x 0 below the
//   current one (unless the current shelf is still empty). A shelf is as high as its highest cell, so the cells of
//   one shelf never overlap those of the next (cells wider than the atlas
//   are cut at its right edge).
// - The atlas starts with a shelf as high as the font's size in points and
//   is 512 x (the next power of two not below what its shelves need).
// - Copying a bitmap with rows marks its cell (with the border) dirty; an
//   empty bitmap (a space) takes its 2 x 2 cell and marks nothing.
// - Glyphs are found by character code through 256 buckets (the code's low
//   8 bits); adding a character again replaces its entry.
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/Graphics/PixelBuffer.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

class GlyphAtlas {
 public:
  static constexpr LONG kWidth = 512;
  using Glyph = LGlyphProcessor::SCachedGlyph;
  using Pixels = LPixelBuffer<unsigned char>;

  explicit GlyphAtlas(LONG firstShelfHeight);

  // Places the bitmap (null counts as empty) in a new cell and copies it
  // there; gives the position of its pixels.
  POINT AddGlyphBitmap(const Pixels *bitmap);

  // The entry of a character, or null.
  const Glyph *Find(int32_t character) const;
  void Insert(const Glyph &glyph);

  const RCPtr<Pixels> &GetPixels() const { return m_pixels; }
  const RectT<float> &GetDirty() const { return m_dirty; }
  // Whether there are pixels the texture does not have yet.
  bool IsDirty() const;
  void MarkClean() { m_dirty = RectT<float>(); }

 private:
  // Makes room for a cell of w x h at the pen, opening a shelf or growing
  // the buffer as needed.
  void Reserve(LONG w, LONG h);
  void CopyGlyphBitmap(const Pixels &bitmap, LONG x, LONG y);

  LONG m_penX = 0;
  LONG m_shelfTop = 0;
  LONG m_shelfHeight = 0;
  RCPtr<Pixels> m_pixels;
  RectT<float> m_dirty;
  std::array<std::vector<Glyph>, 256> m_buckets;
};

}  // namespace VN
