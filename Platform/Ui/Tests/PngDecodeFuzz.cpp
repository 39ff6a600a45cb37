// libFuzzer entry for the PNG reader of GDI+ images: any bytes decode to an
// image within the size limits, or are refused; what decodes encodes again
// and decodes to the same straight pixels.
#include "../src/Gdiplus/PngDecoder.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using ui::gdiplus::DecodedImage;
using ui::gdiplus::DecodePng;
using ui::gdiplus::DecodeResult;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DecodedImage image;
  if (DecodePng(data, size, &image) != DecodeResult::kDecoded) return 0;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384 ||
      image.argb.size() != size_t{image.width} * image.height)
    std::abort();
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = PNG_FORMAT_BGRA;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_to_memory(&out, nullptr, &bytes, 0, image.argb.data(), 0, nullptr)) std::abort();
  std::vector<uint8_t> encoded(bytes);
  if (!png_image_write_to_memory(&out, encoded.data(), &bytes, 0, image.argb.data(), 0, nullptr)) std::abort();
  DecodedImage again;
  if (DecodePng(encoded.data(), bytes, &again) != DecodeResult::kDecoded || again.argb != image.argb) std::abort();
  return 0;
}
