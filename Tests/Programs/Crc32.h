// CRC-32 of bytes, and of UTF-16 text as CommandLineProbe reports its
// command line (each unit low byte first).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline uint32_t Crc32OfBytes(const void *data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<const uint8_t *>(data)[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static_assert(std::endian::native == std::endian::little);

inline uint32_t Crc32OfUtf16(std::u16string_view text) { return Crc32OfBytes(text.data(), text.size() * sizeof(char16_t)); }
