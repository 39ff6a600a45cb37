// What a font renderer hands on for each character of a run: the glyph
// processor caches, draws and measures the glyphs the font renderer
// rasterises. A run is BeginFont, then QueryGlyph and AddGlyph per
// character, then EndFont; GetBounds holds until the next BeginFont.
//
// Contracts:
// - BeginFont flags: kRunBounds accumulates the run's bounds, kKeepTexture
//   keeps the font's texture up to date, kDraw draws the glyphs; 0x1 is
//   passed by the callers and means nothing. Measuring passes kMeasureRun,
//   drawing kDrawRun.
// - QueryGlyph answers the parts of the record the caller must still
//   supply (kNeedIndex | kNeedBox | kNeedBitmap for a character the
//   processor has not seen), or 0 after filling the record's glyph index,
//   box and advance from its cache.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/PixelBuffer.h"

namespace VN {

class LFont;

// One character of a run. The box is in pixels relative to the pen, y
// down: left, top, right, bottom. The advance is in 1/64 pixel.
struct SGlyphRecord {
  int32_t character = 0;
  float penX = 0;
  float penY = 0;
  int8_t box[4] = {};
  int16_t advance[2] = {};
  int32_t glyphIndex = 0;
  RCPtr<LPixelBuffer<unsigned char>> bitmap;  // one coverage byte per pixel; only when asked for
};

class LGlyphProcessor : public virtual LRefCountedObject {
 public:
  static constexpr DWORD kRunBounds = 0x2;
  static constexpr DWORD kKeepTexture = 0x4;
  static constexpr DWORD kDraw = 0x8;
  static constexpr DWORD kMeasureRun = 0x3;
  static constexpr DWORD kDrawRun = 0xF;

  static constexpr WORD kNeedIndex = 0x1;
  static constexpr WORD kNeedBox = 0x2;
  static constexpr WORD kNeedBitmap = 0x4;
  static constexpr WORD kNeedAll = 0x7;

  // What an atlas keeps per character; character 0 is an empty entry.
  struct SCachedGlyph {
    int32_t character = 0;
    int32_t glyphIndex = 0;
    int8_t box[4] = {};
    int16_t advance[2] = {};
    uint16_t atlasX = 0;
    uint16_t atlasY = 0;
  };

  virtual void BeginFont(const ConstRCPtr<LFont> &font, DWORD flags) = 0;
  virtual void EndFont() = 0;
  virtual WORD QueryGlyph(SGlyphRecord &record) = 0;
  virtual void AddGlyph(const SGlyphRecord &record) = 0;
  virtual void GetBounds(float &left, float &top, float &right, float &bottom) = 0;
};

}  // namespace VN
