/*
 * Encodes straight ARGB pixels as PNG bytes through libpng's simplified API in two passes: a call
 * without a buffer reports the needed size, then a second call fills a buffer of that size,
 * trimmed to the written length.
 */
#include "GdiplusTesting.h"

#include <png.h>

#include <stdexcept>

namespace uitest {

std::vector<BYTE> EncodePng(const std::vector<uint32_t> &argb, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr))
    throw std::runtime_error("libpng cannot size the file");
  std::vector<BYTE> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, argb.data(), 0, nullptr))
    throw std::runtime_error("libpng cannot write the file");
  bytes.resize(size);
  return bytes;
}

}  // namespace uitest
