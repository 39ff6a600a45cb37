/*
 * Connects the framework's font renderer to FreeType. The constructor starts a library and a cache
 * manager, and the manager calls RequestFace whenever it needs a face. LookupSize turns a font
 * into a cached scaled size: GetFontMetrics reads it, and RenderGlyphRun walks the text with it.
 * For each character it asks the processor what is missing, loads and renders only that through
 * LoadGlyph, then moves the pen by kerning and advance. A counter shared by every instance decides
 * when the font-file registry is emptied.
 */
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include FT_GLYPH_H

#include <algorithm>
#include <cstdint>

#include "Renderer/FontRenderer/Font.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FreetypeFace.h"
#include "Renderer/FontRenderer/GlyphBitmap.h"

namespace VN {

namespace {

// Limits for FTC_Manager_New: faces, sizes and bytes, where 0x400000 bytes is 4 MiB; kDpi is both
// scaler resolutions and the base of the nominal height.
constexpr FT_UInt kMaxFaces = 8;
constexpr FT_UInt kMaxSizes = 16;
constexpr FT_ULong kMaxBytes = 0x400000;
constexpr FT_UInt kDpi = 96;

// Font renderers alive: the registry they share is emptied with the last.
int g_liveRenderers = 0;

// Adds one so that file id 0 does not become a null face id; FileIdOf takes it off again, e.g.
// file 5 gives face id 6, and 6 gives back 5.
FTC_FaceID FaceIdOf(LONG fileId) { return reinterpret_cast<FTC_FaceID>(static_cast<uintptr_t>(fileId) + 1); }
LONG FileIdOf(FTC_FaceID faceId) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(faceId) - 1); }

bool Render(FT_GlyphSlot slot, float points) {
  // The preferred mode is tried first and the other only if it fails, e.g. 9 points tries NORMAL
  // then MONO, 7.5 points MONO then NORMAL; false only when both fail.
  const FT_Render_Mode first = points >= 8.0f ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  const FT_Render_Mode second = first == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
  return FT_Render_Glyph(slot, first) == 0 || FT_Render_Glyph(slot, second) == 0;
}

}  // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor> &processor) : LFontRenderer(processor) {
  ++g_liveRenderers;
  // The scan runs first and whatever FreeType does after it, so the registry is filled even when
  // the library or manager cannot start.
  LFontFileInfo::ScanSystemFonts();
  if (FT_Init_FreeType(&m_library) != 0) {
    m_library = nullptr;
    return;
  }
  // On failure the manager stays null, and LookupSize then refuses every font.
  if (FTC_Manager_New(m_library, kMaxFaces, kMaxSizes, kMaxBytes, RequestFace, this, &m_manager) != 0)
    m_manager = nullptr;
}

LFreetypeFontRenderer::~LFreetypeFontRenderer() {
  // The manager is done before the library that created it.
  if (m_manager != nullptr) FTC_Manager_Done(m_manager);
  if (m_library != nullptr) FT_Done_FreeType(m_library);
  // The last renderer to go empties the registry that all renderers share.
  if (--g_liveRenderers == 0) LFontFileInfo::ClearRegistry();
}

FT_Error LFreetypeFontRenderer::RequestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer, FT_Face *face) {
  // The request data (this) is ignored and face 0 of the file is always opened; an id with no path
  // gives FT_Err_Cannot_Open_Resource, which reaches the size lookup as its error.
  const String path = LFontFileInfo::GetPath(FileIdOf(faceId));
  if (path.IsEmpty()) return FT_Err_Cannot_Open_Resource;
  return OpenFaceFromFile(library, path, 0, face);
}

bool LFreetypeFontRenderer::LookupSize(const RCPtr<LFont> &font, FT_Size *size) {
  // The file id is asked before the manager check, so a font with no file throws even when
  // FreeType did not start.
  const LONG fileId = LFontFileInfo::GetFileID(font);
  if (m_manager == nullptr) return false;
  const float height = font->GetSize() * 64;
  // The negated test also rejects NaN. Example: 9 points gives 576, in 26.6 fixed point; the lower
  // bound 1 is 1/64 point.
  if (!(height >= 1 && height < 2147483648.0f)) return false;
  FTC_ScalerRec scaler{};
  scaler.face_id = FaceIdOf(fileId);
  scaler.width = 0;
  // With width 0 the width equals the height, and with pixel 0 the height is in 26.6 points at
  // x_res by y_res dpi.
  scaler.height = static_cast<FT_UInt>(height);
  scaler.pixel = 0;
  scaler.x_res = kDpi;
  scaler.y_res = kDpi;
  return FTC_Manager_LookupSize(m_manager, &scaler, size) == 0;
}

HRESULT LFreetypeFontRenderer::GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) {
  FT_Size size = nullptr;
  if (!LookupSize(font, &size)) return E_FAIL;
  const FT_Size_Metrics &metrics = size->metrics;
  // FreeType's y axis points up, so both values are negated for y down, and >> 6 drops the 1/64
  // fraction: ascender 704 gives ascent -11, descender -192 gives descent 3.
  ascent = -static_cast<LONG>(metrics.ascender >> 6);
  descent = -static_cast<LONG>(metrics.descender >> 6);
  // Example: 9 points at 96 dpi is 12 pixels. The height becomes the largest of the line height,
  // this value and descent - ascent, which is 14 in the example above.
  const float nominal = static_cast<float>(kDpi) * font->GetSize() / 72.0f;
  height = std::max(static_cast<LONG>(metrics.height >> 6), static_cast<LONG>(nominal));
  height = std::max(height, descent - ascent);
  return S_OK;
}

bool LFreetypeFontRenderer::LoadGlyph(FT_Face face, WORD need, float points, SGlyphRecord &record, FT_Glyph *glyph) {
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(record.glyphIndex), FT_LOAD_DEFAULT) != 0) return false;
  if (FT_Get_Glyph(face->glyph, glyph) != 0) return false;
  // The advances stay in 1/64 pixel, truncated to int16.
  record.advance[0] = static_cast<int16_t>(face->glyph->advance.x);
  record.advance[1] = static_cast<int16_t>(face->glyph->advance.y);
  if (need & (LGlyphProcessor::kNeedBox | LGlyphProcessor::kNeedBitmap)) {
    FT_BBox box;
    // The box in whole pixels with y flipped: yMax 10 and yMin -3 give top -10 and bottom 3.
    FT_Glyph_Get_CBox(*glyph, FT_GLYPH_BBOX_PIXELS, &box);
    record.box[0] = static_cast<int8_t>(box.xMin);
    record.box[1] = static_cast<int8_t>(-box.yMax);
    record.box[2] = static_cast<int8_t>(box.xMax);
    record.box[3] = static_cast<int8_t>(-box.yMin);
  }
  if (need & LGlyphProcessor::kNeedBitmap) {
    // A failed render frees the glyph here, so the caller has nothing to free; on earlier failures
    // no glyph was made.
    if (!Render(face->glyph, points)) {
      FT_Done_Glyph(*glyph);
      return false;
    }
    record.bitmap = CoverageOf(face->glyph->bitmap);
  }
  return true;
}

LONG LFreetypeFontRenderer::RenderGlyphRun(const String &text, const RCPtr<LFont> &font,
                                           const RCPtr<LGlyphProcessor> &processor, LONG, LONG, DWORD flags) {
  FT_Size size = nullptr;
  // Without a processor or a size, BeginFont is never called and nothing is consumed.
  if (!processor || !LookupSize(font, &size)) return 0;
  const FT_Face face = size->face;
  const bool kerning = FT_HAS_KERNING(face);
  SGlyphRecord record;
  FT_UInt previous = 0;
  processor->BeginFont(font, flags);
  const LONG length = text.GetLength();
  const WCHAR *units = text.GetChars();
  for (LONG i = 0; i < length; ++i) {
    // Every field is reset for each character except penX and penY, which carry the pen along the
    // run.
    record.glyphIndex = 0;
    std::fill(std::begin(record.box), std::end(record.box), int8_t{0});
    std::fill(std::begin(record.advance), std::end(record.advance), int16_t{0});
    record.bitmap = RCPtr<LPixelBuffer<unsigned char>>();
    record.character = static_cast<int32_t>(units[i]);
    // A need of 0 means the processor filled the index from its cache, so no glyph is looked up,
    // loaded or rendered, and glyph stays null.
    const WORD need = processor->QueryGlyph(record);
    if (need != 0) record.glyphIndex = static_cast<int32_t>(FT_Get_Char_Index(face, units[i]));
    // A skipped character moves no pen and keeps previous, so kerning pairs with the last glyph
    // added.
    if (record.glyphIndex == 0) continue;
    FT_Glyph glyph = nullptr;
    if (need != 0 && !LoadGlyph(face, need, font->GetSize(), record, &glyph)) continue;
    const FT_UInt index = static_cast<FT_UInt>(record.glyphIndex);
    if (kerning) {
      FT_Vector delta{};
      // The kerning delta is in 1/64 pixel. Without a previous glyph, a negative left edge shifts
      // the pen right: box[0] = -2 adds 2 to penX.
      if (previous != 0 && FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
        record.penX += static_cast<float>(delta.x) / 64;
      else if (previous == 0 && record.box[0] < 0)
        record.penX -= record.box[0];
    }
    processor->AddGlyph(record);
    // The glyph is freed after AddGlyph; the record's bitmap is its own coverage buffer.
    if (glyph != nullptr) FT_Done_Glyph(glyph);
    // Example: an advance of 448 moves the pen 7 pixels.
    record.penX += static_cast<float>(record.advance[0]) / 64;
    record.penY += static_cast<float>(record.advance[1]) / 64;
    previous = index;
  }
  // Drops the last character's bitmap before the processor's EndFont.
  record.bitmap = RCPtr<LPixelBuffer<unsigned char>>();
  processor->EndFont();
  // The whole length is reported as consumed, skipped characters included.
  return length;
}

}  // namespace VN
