/*
 * Turns a rendered FreeType bitmap into a coverage buffer: RowOf finds each source row whatever
 * the sign of the pitch, and CoverageOf either copies rows or expands monochrome bits.
 */
#include "Renderer/FontRenderer/GlyphBitmap.h"

#include <cstdlib>
#include <cstring>

namespace VN {

namespace {

// FreeType stores a bitmap of negative pitch bottom row first.
const unsigned char *RowOf(const FT_Bitmap &bitmap, unsigned row) {
  const long pitch = bitmap.pitch;
  // With a negative pitch the top row is last in memory: 3 rows at pitch -4 put row 0 at buffer +
  // 8 and row 2 at buffer + 0.
  const long top = pitch < 0 ? -pitch * (static_cast<long>(bitmap.rows) - 1) : 0;
  return bitmap.buffer + top + pitch * static_cast<long>(row);
}

}  // namespace

RCPtr<LPixelBuffer<unsigned char>> CoverageOf(const FT_Bitmap &bitmap) {
  const LONG width = static_cast<LONG>(bitmap.width);
  const LONG rows = static_cast<LONG>(bitmap.rows);
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // A monochrome row becomes one byte per pixel, so its stride is the width and not the packed
  // pitch.
  const LONG stride = mono ? width : std::abs(bitmap.pitch);
  RCPtr<LPixelBuffer<unsigned char>> pixels(new LPixelBuffer<unsigned char>(width, rows, stride, nullptr));
  // An empty bitmap still yields a buffer of its size, with nothing copied into it.
  if (stride == 0 || bitmap.buffer == nullptr) return pixels;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char *from = RowOf(bitmap, row);
    unsigned char *to = pixels->GetPixelPtr(0, static_cast<LONG>(row));
    if (!mono) {
      std::memcpy(to, from, static_cast<size_t>(stride));
      continue;
    }
    // Pixel x is bit 7 - (x & 7) of byte x >> 3; x = 10 reads bit 5 of byte 1.
    for (LONG x = 0; x < width; ++x) to[x] = (from[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  return pixels;
}

}  // namespace VN
