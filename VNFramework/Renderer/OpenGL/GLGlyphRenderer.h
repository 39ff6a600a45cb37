// The OpenGL glyph processor: one alpha texture per font (its glyph atlas,
// GlyphAtlas.h) into which each rasterised glyph is copied once, and from
// which each character is drawn as a textured quad with the current colour.
//
// Contracts:
// - At most 16 fonts keep atlases (by LFont::GetUniqueID); the least
//   recently used one is dropped with its texture and glyphs.
// - A glyph enters its font's atlas the first time it is added, in a
//   measuring run too; the texture is brought up to date at the start of a
//   run with kKeepTexture and when such a run adds a glyph, by re-specifying
//   the whole atlas (nearest filtering, clamped).
// - Drawing places a glyph's box at the pen with y = 0 at the top of the
//   text line (the font's ascent below it). The run's bounds are the union
//   of (0, 0, 0, 0) and each glyph's (pen x, pen y + box top, whole pixels
//   of the advance, box height).
// - Calls outside a run do nothing. OpenGL errors are discarded; drawing
//   and uploading need a current context.
// - UI thread only.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/OpenGL/GlyphAtlas.h"
#include "Utilities/Graphics/PurgableObjectCache.h"

namespace VN {

class LGLGlyphRenderer : public LGlyphProcessor {
 public:
  static RCPtr<LGlyphProcessor> Create();

  void BeginFont(const ConstRCPtr<LFont> &font, DWORD flags) override;
  void EndFont() override;
  WORD QueryGlyph(SGlyphRecord &record) override;
  void AddGlyph(const SGlyphRecord &record) override;
  void GetBounds(float &left, float &top, float &right, float &bottom) override;

  // One font's atlas in its texture.
  class LCachedFont : public LGLTexture {
   public:
    explicit LCachedFont(const ConstRCPtr<LFont> &font);
    const ConstRCPtr<LFont> &GetFont() const { return m_font; }
    GlyphAtlas &GetAtlas() { return m_atlas; }
    // Re-specifies the whole texture from the atlas when it has pixels the
    // texture lacks.
    void Upload();

   private:
    ConstRCPtr<LFont> m_font;
    GlyphAtlas m_atlas;
  };

 private:
  LGLGlyphRenderer() : m_fonts(16) {}

  PurgableObjectCache<LCachedFont, LONG, GetBits<8, 0, LONG>> m_fonts;
  RCPtr<LCachedFont> m_font;
  SCachedGlyph m_glyph;
  float m_bounds[4] = {};  // left, top, right, bottom
  DWORD m_flags = 0;
};

}  // namespace VN
