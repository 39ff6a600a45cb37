// A font file under libFuzzer, read through the face stream as the font
// renderer reads one: open every face it claims (up to 4), then load,
// measure and render its first glyphs in both modes and turn each bitmap
// into coverage bytes. Whatever the bytes, nothing is read outside them
// (AddressSanitizer), nothing leaks, and a coverage buffer holds the whole
// rendered bitmap.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Renderer/FontRenderer/FreetypeFace.h"
#include "Renderer/FontRenderer/GlyphBitmap.h"

namespace {

class MemorySource : public VN::FontFileSource {
 public:
  MemorySource(const uint8_t *data, size_t size) : m_data(data, data + size) {}
  unsigned long Size() const override { return m_data.size(); }
  unsigned long Read(unsigned long offset, unsigned char *buffer, unsigned long count) noexcept override {
    if (offset > m_data.size() || count > m_data.size() - offset) std::abort();  // the stream's bound failed
    std::memcpy(buffer, m_data.data() + offset, count);
    return count;
  }

 private:
  std::vector<uint8_t> m_data;
};

void RenderFace(FT_Face face) {
  if (FT_Set_Char_Size(face, 0, 9 * 64, 96, 96) != 0) return;
  for (FT_UInt index = 0; index < 8 && index < static_cast<FT_UInt>(face->num_glyphs); ++index) {
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    FT_Done_Glyph(glyph);
    for (FT_Render_Mode mode : {FT_RENDER_MODE_MONO, FT_RENDER_MODE_NORMAL}) {
      if (FT_Render_Glyph(face->glyph, mode) != 0) continue;
      const FT_Bitmap &bitmap = face->glyph->bitmap;
      const auto coverage = VN::CoverageOf(bitmap);
      if (coverage->GetWidth() != static_cast<LONG>(bitmap.width) ||
          coverage->GetHeight() != static_cast<LONG>(bitmap.rows))
        std::abort();
      if (bitmap.rows > 0 && bitmap.width > 0 &&
          coverage->GetPixelPtr(static_cast<LONG>(bitmap.width) - 1, static_cast<LONG>(bitmap.rows) - 1) == nullptr)
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) std::abort();
    return made;
  }();
  for (FT_Long index = 0; index < 4; ++index) {
    FT_Face face = nullptr;
    if (VN::OpenFaceFromSource(library, std::make_unique<MemorySource>(data, size), index, &face) != 0) break;
    RenderFace(face);
    const FT_Long faces = face->num_faces;
    FT_Done_Face(face);
    if (index + 1 >= faces) break;
  }
  return 0;
}
