// CRC-32 of UTF-16 text, as CommandLineProbe reports its command line.
#pragma once

#include <cstdint>
#include <string_view>

inline uint32_t Crc32OfUtf16(std::u16string_view text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char16_t unit : text)
    for (int byte = 0; byte < 2; ++byte) {
      crc ^= (unit >> (8 * byte)) & 0xFF;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
  return ~crc;
}
