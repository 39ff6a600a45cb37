/*
 * Serves the glyph processor's callbacks from per-font atlases. BeginFont finds or creates the
 * font's LCachedFont in a 16-entry cache keyed by its unique ID, QueryGlyph looks up a character
 * and either fills the record from the atlas or asks the caller for the whole glyph, and AddGlyph
 * stores a missing glyph, then draws and/or grows the run's bounds. m_glyph carries QueryGlyph's
 * result to the AddGlyph that follows, so each character needs that order, all between BeginFont
 * and EndFont.
 */
#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include <algorithm>

#include "Renderer/FontRenderer/Font.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

RCPtr<LGlyphProcessor> LGLGlyphRenderer::Create() { return RCPtr<LGlyphProcessor>(new LGLGlyphRenderer); }

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont> &font)
    : m_font(font), m_atlas(static_cast<LONG>(font->GetSize())) {}

void LGLGlyphRenderer::LCachedFont::Upload() {
  // The upload re-specifies the whole texture, so it is skipped when the atlas gained no pixels.
  if (!m_atlas.IsDirty()) return;
  auto &pixels = *m_atlas.GetPixels();
  SGLTextureImage image;
  image.Wrap(pixels.GetPixelPtr(0, 0), pixels.GetStride(), 1, pixels.GetWidth(), pixels.GetHeight(), GL_ALPHA,
             GL_UNSIGNED_BYTE);
  LoadImage(image, GL_ALPHA, kNearest);
  m_atlas.MarkClean();
}

void LGLGlyphRenderer::BeginFont(const ConstRCPtr<LFont> &font, DWORD flags) {
  m_flags = flags;
  std::fill(std::begin(m_bounds), std::end(m_bounds), 0.0f);
  m_font = RCPtr<LCachedFont>();
  if (!font) return;
  // The slot comes back by reference; an empty one means this font has not been seen yet.
  RCPtr<LCachedFont> &entry = m_fonts.GetOrInsert(font->GetUniqueID(), false);
  if (!entry) entry = RCPtr<LCachedFont>(new LCachedFont(font));
  m_font = entry;
  if (m_flags & kKeepTexture) m_font->Upload();
}

void LGLGlyphRenderer::EndFont() { m_font = RCPtr<LCachedFont>(); }

WORD LGLGlyphRenderer::QueryGlyph(SGlyphRecord &record) {
  if (!m_font) return 0;
  const SCachedGlyph *found = m_font->GetAtlas().Find(record.character);
  m_glyph = found ? *found : SCachedGlyph{};
  // A glyph whose character is 0 counts as absent: the record is left as is and kNeedAll is
  // answered.
  if (m_glyph.character == 0) return kNeedAll;
  // A cached glyph's metrics go back in the record, so the caller need not rasterise it again.
  std::copy(std::begin(m_glyph.box), std::end(m_glyph.box), record.box);
  std::copy(std::begin(m_glyph.advance), std::end(m_glyph.advance), record.advance);
  record.glyphIndex = m_glyph.glyphIndex;
  return 0;
}

void LGLGlyphRenderer::AddGlyph(const SGlyphRecord &record) {
  if (!m_font) return;
  // Still 0 means QueryGlyph missed, so this record carries the bitmap to store.
  if (m_glyph.character == 0) {
    m_glyph.character = record.character;
    std::copy(std::begin(record.box), std::end(record.box), m_glyph.box);
    std::copy(std::begin(record.advance), std::end(record.advance), m_glyph.advance);
    m_glyph.glyphIndex = record.glyphIndex;
    // The bitmap is copied into the atlas, which answers the pixel position it was placed at.
    const POINT at = m_font->GetAtlas().AddGlyphBitmap(record.bitmap.Get());
    m_glyph.atlasX = static_cast<uint16_t>(at.x);
    m_glyph.atlasY = static_cast<uint16_t>(at.y);
    m_font->GetAtlas().Insert(m_glyph);
    if (m_flags & kKeepTexture) m_font->Upload();
  }
  // A run that neither draws nor measures ends here, with the glyph already cached.
  if (!(m_flags & (kDraw | kRunBounds))) return;
  const float left = record.box[0];
  const float top = record.box[1];
  const float right = record.box[2];
  const float bottom = record.box[3];
  if (m_flags & kDraw) {
    const float atlasX = m_glyph.atlasX;
    const float atlasY = m_glyph.atlasY;
    // The source is the glyph's box moved to its atlas cell: box (1, -10, 7, 2) at cell (32, 0)
    // gives (32, 0, 38, 12).
    const float source[4] = {atlasX, atlasY, atlasX + (right - left), atlasY + (bottom - top)};
    // Asking the metrics only resolves them once; the font stays the same.
    LFont &font = const_cast<LFont &>(*m_font->GetFont());
    const float down = -(static_cast<float>(font.GetAscent()) + record.penY);
    const float destination[4] = {left + record.penX, top + down, right + record.penX, bottom + down};
    m_font->DrawQuad(source, destination);
  }
  if (m_flags & kRunBounds) {
    // Bounds are turned into x, y, width and height for Union, then back into edges.
    const RectT<float> run(m_bounds[0], m_bounds[1], m_bounds[2] - m_bounds[0], m_bounds[3] - m_bounds[1]);
    // The advance loses its low 6 bits: 640 gives 10 pixels, and so does 655.
    const RectT<float> glyph(record.penX, record.penY + top, static_cast<float>(record.advance[0] >> 6),
                             bottom - top);
    const RectT<float> joined = RectT<float>::Union(run, glyph);
    m_bounds[0] = joined.x;
    m_bounds[1] = joined.y;
    m_bounds[2] = joined.Right();
    m_bounds[3] = joined.Bottom();
  }
}

void LGLGlyphRenderer::GetBounds(float &left, float &top, float &right, float &bottom) {
  left = m_bounds[0];
  top = m_bounds[1];
  right = m_bounds[2];
  bottom = m_bounds[3];
}

}  // namespace VN
