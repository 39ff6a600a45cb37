#include "Renderer/OpenGL/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

#include "Renderer/OpenGL/PowerOfTwo.h"

namespace VN {

GlyphAtlas::GlyphAtlas(LONG firstShelfHeight) { Reserve(0, firstShelfHeight); }

// The shelf rule: a cell that does not fit beside the current shelf's cells
// starts the next shelf below all of them, and that shelf is then as high
// as the cell that opened it, so no later shelf can start inside it. An
// empty shelf takes any cell (one wider than the atlas is cut).
void GlyphAtlas::Reserve(LONG w, LONG h) {
  if (m_penX > 0 && m_penX + w >= kWidth) {
    m_penX = 0;
    m_shelfTop += m_shelfHeight;
    m_shelfHeight = 0;
  }
  m_shelfHeight = std::max(m_shelfHeight, h);
  if (!m_pixels) m_pixels = RCPtr<Pixels>(new Pixels(kWidth, m_shelfHeight, kWidth, nullptr));
  const LONG needed = m_shelfTop + m_shelfHeight;
  if (needed < m_pixels->GetHeight()) return;
  LONG height = std::max<LONG>(PowerOfTwoSize(needed), 1);
  while (height < needed) height *= 2;
  m_pixels->SetHeight(height);
  m_dirty = RectT<float>(0, 0, static_cast<float>(kWidth), static_cast<float>(height));
}

POINT GlyphAtlas::AddGlyphBitmap(const Pixels *bitmap) {
  const LONG w = bitmap ? bitmap->GetWidth() : 0;
  const LONG h = bitmap ? bitmap->GetHeight() : 0;
  Reserve(w + 2, h + 2);
  const POINT at{m_penX + 1, m_shelfTop + 1};
  if (bitmap) CopyGlyphBitmap(*bitmap, at.x, at.y);
  m_penX += w + 2;
  return at;
}

void GlyphAtlas::CopyGlyphBitmap(const Pixels &bitmap, LONG x, LONG y) {
  const LONG w = bitmap.GetWidth();
  const LONG h = bitmap.GetHeight();
  if (h <= 0) return;
  const LONG copied = std::clamp<LONG>(kWidth - x, 0, w);
  for (LONG row = 0; row < h && copied > 0; ++row) {
    unsigned char *to = m_pixels->GetPixelPtr(x, y + row);
    const unsigned char *from = bitmap.GetPixelPtr(0, row);
    if (to != nullptr && from != nullptr) std::memcpy(to, from, static_cast<size_t>(copied));
  }
  const RectT<float> cell(static_cast<float>(x - 1), static_cast<float>(y - 1), static_cast<float>(w + 2),
                          static_cast<float>(h + 2));
  m_dirty = RectT<float>::Union(m_dirty, cell);
}

bool GlyphAtlas::IsDirty() const {
  constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
  return m_dirty.width > kEpsilon && m_dirty.height > kEpsilon;
}

const GlyphAtlas::Glyph *GlyphAtlas::Find(int32_t character) const {
  const auto &bucket = m_buckets[static_cast<uint32_t>(character) & 0xFF];
  for (const Glyph &glyph : bucket)
    if (glyph.character == character) return &glyph;
  return nullptr;
}

void GlyphAtlas::Insert(const Glyph &glyph) {
  auto &bucket = m_buckets[static_cast<uint32_t>(glyph.character) & 0xFF];
  for (Glyph &held : bucket)
    if (held.character == glyph.character) {
      held = glyph;
      return;
    }
  bucket.push_back(glyph);
}

}  // namespace VN
