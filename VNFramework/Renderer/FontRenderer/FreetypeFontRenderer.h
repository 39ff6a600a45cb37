// The font renderer over FreeType: finds a font's file through the
// font-file registry, opens its face through FreeType's cache manager (at
// most 8 faces, 16 sizes and 4 MiB) and turns each character into a glyph
// index, box, advance and coverage bitmap for the glyph processor.
//
// Contracts:
// - Construction scans the machine's fonts folder into the registry, then
//   starts FreeType and its cache manager; a failing step leaves the later
//   ones undone and is not reported (every size lookup then fails).
// - Faces are read through the platform (FreetypeFace.h), the face id of
//   the cache being the font-file id plus one (FreeType's ids are pointers,
//   and 0 is a valid file id).
// - Sizes are the font's points x 64, truncated, at 96 x 96 dpi; a size
//   below 1/64 point or beyond 2^25 points has no lookup.
// - GetFontMetrics: ascent = -(ascender >> 6), descent = -(descender >> 6),
//   height = the larger of (height >> 6) and the integer part of
//   96 x points / 72, at least descent - ascent; E_FAIL with the outputs
//   untouched when the size cannot be had.
// - RenderGlyphRun passes the flags to the processor's BeginFont. Glyphs
//   the processor holds are neither loaded nor rendered. A character
//   without a glyph (index 0) or whose glyph cannot be loaded or rendered
//   is skipped: no record, no pen movement, the kerning pair kept. Sizes of
//   8 points and more render antialiased, smaller ones monochrome (the
//   other mode when one fails). With kerning in the face, the first glyph
//   of a run with a negative left edge moves right by it. Nothing happens
//   (0 consumed) when the size cannot be had. No font file at all for the
//   font throws from the registry.
// - The registry is emptied when the last font renderer goes (each holds
//   FreeType of its own, so renderers of several windows live side by side).
// - UI thread only.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include "Renderer/FontRenderer/FontRenderer.h"

namespace VN {

class LFreetypeFontRenderer : public LFontRenderer {
 public:
  explicit LFreetypeFontRenderer(const RCPtr<LGlyphProcessor> &processor);
  ~LFreetypeFontRenderer() override;

  HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) override;
  LONG RenderGlyphRun(const String &text, const RCPtr<LFont> &font, const RCPtr<LGlyphProcessor> &processor,
                      LONG start, LONG widthLimit, DWORD flags) override;

 private:
  static FT_Error RequestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer requestData, FT_Face *face);
  bool LookupSize(const RCPtr<LFont> &font, FT_Size *size);
  // Fills the parts of the record the processor asked for from the face's
  // glyph; false when the glyph cannot be had (the character is skipped).
  bool LoadGlyph(FT_Face face, WORD need, float points, SGlyphRecord &record, FT_Glyph *glyph);

  FT_Library m_library = nullptr;
  FTC_Manager m_manager = nullptr;
};

}  // namespace VN
