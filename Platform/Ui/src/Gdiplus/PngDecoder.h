// PNG files decoded into straight (not premultiplied) ARGB with libpng, so
// that nearly transparent pixels keep their colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui::gdiplus {

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB, rows top-down, no padding
};

enum class DecodeResult { kDecoded, kNotPng, kDamaged, kTooLarge };

// kTooLarge above 16384 pixels a side or 64 Mi pixels in all.
DecodeResult DecodePng(const uint8_t *data, size_t size, DecodedImage *out);

}  // namespace ui::gdiplus
