// CRC-32 of bytes, and of UTF-16 text as CommandLineProbe reports its
// command line (each unit low byte first).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zlib.h>

inline uint32_t Crc32OfBytes(const void *data, size_t size) {
  return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef *>(data), size));
}

static_assert(std::endian::native == std::endian::little);

inline uint32_t Crc32OfUtf16(std::u16string_view text) { return Crc32OfBytes(text.data(), text.size() * sizeof(char16_t)); }
