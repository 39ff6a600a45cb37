// Glyph atlases: where glyphs land, shelves, growth, the dirty rectangle,
// and thousands of random glyphs that must neither overlap nor lose pixels.
#include "Renderer/OpenGL/GlyphAtlas.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using VN::GlyphAtlas;
using Pixels = GlyphAtlas::Pixels;

// A w x h bitmap of one value.
Pixels Bitmap(LONG w, LONG h, unsigned char value = 0xFF) {
  // Fills every pixel through GetPixelPtr, so the bitmap holds only the given value.
  Pixels bitmap(w, h, 0, nullptr);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) *bitmap.GetPixelPtr(x, y) = value;
  return bitmap;
}

// Returns where the atlas placed the top-left pixel of the glyph.
POINT Add(GlyphAtlas &atlas, LONG w, LONG h, unsigned char value = 0xFF) {
  const Pixels bitmap = Bitmap(w, h, value);
  return atlas.AddGlyphBitmap(&bitmap);
}

// The 3 × 2 glyph sits at x 1–3 and y 1–2. The 5 × 4 window checked around it includes a one-pixel
// border, which must stay 0.
TEST(GlyphAtlasTest, FirstGlyphLandsInsideItsBorderAtOneOne) {
  GlyphAtlas atlas(9);
  const POINT at = Add(atlas, 3, 2, 0x80);
  EXPECT_EQ(at.x, 1);
  EXPECT_EQ(at.y, 1);
  const Pixels &pixels = *atlas.GetPixels();
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      EXPECT_EQ(*pixels.GetPixelPtr(x, y), inside ? 0x80 : 0) << x << "," << y;
    }
}

// The height is the next power of two at or above the point size: 9 → 16, 16 → 16, 20 → 32, and
// both 1 and 0 → 1. Width and stride stay 512 with one byte per pixel.
TEST(GlyphAtlasTest, StartsAtTheNextPowerOfTwoAboveTheFontsSize) {
  struct Case {
    LONG points;
    LONG height;
  } cases[] = {{9, 16}, {16, 16}, {20, 32}, {1, 1}, {0, 1}};
  for (const Case &c : cases) {
    GlyphAtlas atlas(c.points);
    EXPECT_EQ(atlas.GetPixels()->GetWidth(), 512);
    EXPECT_EQ(atlas.GetPixels()->GetHeight(), c.height) << c.points;
    EXPECT_EQ(atlas.GetPixels()->GetStride(), 512);
    EXPECT_TRUE(atlas.IsDirty()) << "a new atlas is not in any texture";
  }
}

// A cell is the glyph plus a one-pixel border on each side, so it is 2 wider and 2 taller than the
// glyph. The next shelf starts below the tallest cell on the current one.
TEST(GlyphAtlasTest, CellThatWouldReachX512OpensAShelfAtXZero) {
  struct Case {
    LONG firstWidth;  // its cell is 2 wider
    LONG secondX;     // where the next 1 x 1 glyph (a 3-wide cell) goes
    LONG secondY;
  } cases[] = {
      {506, 509, 1},  // 508 + 3 = 511: still on the shelf
      {507, 1, 13},   // 509 + 3 = 512: a new shelf below the 10 + 2 high first cell
      {600, 1, 13},   // wider than the atlas: cut, and the next glyph below it
  };
  for (const Case &c : cases) {
    GlyphAtlas atlas(9);
    EXPECT_EQ(Add(atlas, c.firstWidth, 10).y, 1);
    const POINT second = Add(atlas, 1, 1);
    EXPECT_EQ(second.x, c.secondX) << c.firstWidth;
    EXPECT_EQ(second.y, c.secondY) << c.firstWidth;
  }
}

// An empty bitmap and a null bitmap each take a 2 × 2 cell, at x 1 and then x 3, without dirtying
// the atlas. The 4 × 4 glyph at x 5 then dirties at least its cell, which spans 4–10 across and
// 0–6 down.
TEST(GlyphAtlasTest, SpaceTakesATwoByTwoCellAndLeavesTheDirtyRectangle) {
  GlyphAtlas atlas(9);
  atlas.MarkClean();
  const Pixels space(0, 0, 0, nullptr);
  EXPECT_EQ(atlas.AddGlyphBitmap(&space).x, 1);
  EXPECT_EQ(atlas.AddGlyphBitmap(nullptr).x, 3);
  EXPECT_FALSE(atlas.IsDirty());
  EXPECT_EQ(Add(atlas, 4, 4).x, 5);
  EXPECT_TRUE(atlas.IsDirty());
  const VN::RectT<float> &dirty = atlas.GetDirty();
  EXPECT_LE(dirty.x, 4);
  EXPECT_LE(dirty.y, 0);
  EXPECT_GE(dirty.Right(), 10);
  EXPECT_GE(dirty.Bottom(), 6);
}

// The 40-high glyph does not fit in the 16-high atlas, which grows to 64. The whole 512 × 64 atlas
// is marked dirty, and the earlier glyph's pixel at (1, 1) survives the growth.
TEST(GlyphAtlasTest, GrowingKeepsEveryGlyphAndMarksTheWholeAtlas) {
  GlyphAtlas atlas(9);
  Add(atlas, 5, 5, 0x11);
  atlas.MarkClean();
  const POINT tall = Add(atlas, 5, 40, 0x22);
  EXPECT_EQ(atlas.GetPixels()->GetHeight(), 64);
  EXPECT_EQ(atlas.GetDirty().width, 512);
  EXPECT_EQ(atlas.GetDirty().height, 64);
  EXPECT_EQ(*atlas.GetPixels()->GetPixelPtr(1, 1), 0x11);
  EXPECT_EQ(*atlas.GetPixels()->GetPixelPtr(tall.x, tall.y + 39), 0x22);
}

// Values run from 1 to 255 and never reach 0, so a pixel lost to the empty background shows. Every
// pair of glyphs is compared, which makes about two million overlap checks.
TEST(GlyphAtlasTest, TwoThousandRandomGlyphsNeitherOverlapNorLeaveTheAtlas) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<LONG> size(0, 48);
  std::uniform_int_distribution<int> tall(0, 9);
  GlyphAtlas atlas(12);
  struct Placed {
    LONG x, y, w, h;
    unsigned char value;
  };
  std::vector<Placed> placed;
  for (int i = 0; i < 2000; ++i) {
    // Now and then a tall glyph, so that tall and short cells share shelves.
    const LONG w = size(random);
    // About one draw in ten is 60–108 high, far taller than the usual 0–48.
    const LONG h = tall(random) == 0 ? 60 + size(random) : size(random);
    const unsigned char value = static_cast<unsigned char>(i % 255 + 1);
    const POINT at = Add(atlas, w, h, value);
    placed.push_back({at.x, at.y, w, h, value});
  }
  const Pixels &pixels = *atlas.GetPixels();
  for (size_t i = 0; i < placed.size(); ++i) {
    const Placed &a = placed[i];
    ASSERT_GE(a.x, 0);
    ASSERT_LE(a.x + a.w, 512) << i;
    ASSERT_LE(a.y + a.h, pixels.GetHeight()) << i;
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const Placed &b = placed[j];
      // Rectangles are apart when one lies fully to a side of the other. A zero-width or
      // zero-height glyph is always apart.
      const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      ASSERT_TRUE(apart) << i << " and " << j;
    }
    for (LONG y = 0; y < a.h; ++y)
      for (LONG x = 0; x < a.w; ++x) ASSERT_EQ(*pixels.GetPixelPtr(a.x + x, a.y + y), a.value) << i;
  }
}

// 0x141 is a second character the test places in the same bucket as 'A', and both must stay
// findable. Inserting 'A' again makes Find return the newer entry.
TEST(GlyphAtlasTest, GlyphsAreFoundByCharacterAndReplacedWhenAddedAgain) {
  GlyphAtlas atlas(9);
  EXPECT_EQ(atlas.Find(u'A'), nullptr);
  GlyphAtlas::Glyph a{u'A', 36, {0, -7, 6, 0}, {448, 0}, 1, 1};
  GlyphAtlas::Glyph sameBucket{0x141, 99, {}, {}, 9, 1};
  atlas.Insert(a);
  atlas.Insert(sameBucket);
  ASSERT_NE(atlas.Find(u'A'), nullptr);
  EXPECT_EQ(atlas.Find(u'A')->glyphIndex, 36);
  EXPECT_EQ(atlas.Find(0x141)->glyphIndex, 99);
  a.glyphIndex = 37;
  atlas.Insert(a);
  EXPECT_EQ(atlas.Find(u'A')->glyphIndex, 37);
  EXPECT_EQ(atlas.Find(u'B'), nullptr);
}

}  // namespace
