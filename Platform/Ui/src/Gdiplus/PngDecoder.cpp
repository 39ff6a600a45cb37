/*
 * Decodes a PNG held in memory into straight ARGB words using libpng's simplified API, after
 * checking the signature and rejecting empty or oversized images before any pixel memory is
 * allocated. The output is written only on success.
 */
#include "PngDecoder.h"

#include <png.h>

namespace ui::gdiplus {

DecodeResult DecodePng(const uint8_t *data, size_t size, DecodedImage *out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size check comes first because png_sig_cmp reads all 8 signature bytes.
  if (size < sizeof(kSignature) || png_sig_cmp(data, 0, sizeof(kSignature)) != 0) return DecodeResult::kNotPng;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return DecodeResult::kDamaged;
  constexpr uint32_t kMaxSide = 16384;
  constexpr uint64_t kMaxPixels = 64ull << 20;
  // Product is taken in 64 bits; 16384*16384 is 268435456, above the 67108864-pixel cap, so the
  // side limit alone is not enough.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return DecodeResult::kTooLarge;
  }
  // BGRA bytes are 0xAARRGGBB words on this little-endian machine; an
  // 8-bit (non-linear) format keeps the alpha straight.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> argb(static_cast<size_t>(image.width) * image.height);
  // Row stride is width*4 bytes, at most 65536 after the side limit, so it fits png_int_32.
  if (!png_image_finish_read(&image, nullptr, argb.data(), static_cast<png_int_32>(image.width * 4), nullptr)) {
    png_image_free(&image);
    return DecodeResult::kDamaged;
  }
  out->width = image.width;
  out->height = image.height;
  out->argb = std::move(argb);
  return DecodeResult::kDecoded;
}

}  // namespace ui::gdiplus
