// A plain model of sample conversion, written from the format definitions:
// byte-by-byte decode and encode, the mixing formula, and channel offsets from
// the layout fields. The converters are checked against it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <ChannelMap.h>

namespace reference {

inline const LONG AllFormats[] = {2, -2, 3, -3, 4, -4};

inline LONG Decode(LONG code, const UCHAR *p) {
  if (code == -4) return static_cast<LONG>((ULONG(p[1]) << 16 | ULONG(p[2]) << 8 | ULONG(p[3])) << 8);
  int n = std::abs(code);
  ULONG value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | p[code < 0 ? i : n - 1 - i];
  return static_cast<LONG>(value << (32 - 8 * n));
}

inline void Encode(LONG code, LONG x, UCHAR *p) {
  if (code == -4) {
    ULONG word = static_cast<ULONG>(x >> 8) | 0x40000000u;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<UCHAR>(word >> (24 - 8 * i));
    return;
  }
  int n = std::abs(code);
  ULONG value = static_cast<ULONG>(x) >> (32 - 8 * n);
  for (int i = 0; i < n; ++i) p[code < 0 ? n - 1 - i : i] = static_cast<UCHAR>(value >> (8 * i));
}

inline LONG Mix(LONG x, LONG y) {
  long long sum = static_cast<long long>(x) + y;
  long long product = static_cast<long long>(x) * y;
  if (x < 0 && y < 0) return static_cast<LONG>(sum + product / 2147483648LL);
  if (x > 0 && y > 0) return static_cast<LONG>(sum - product / 2147483647LL);
  return static_cast<LONG>(sum);
}

inline size_t Offset(const ChannelMap &map, ULONG channel) {
  return size_t(channel / map.channelsPerBlock) * map.blockStride +
         size_t(channel % map.channelsPerBlock) * map.bytesPerSample + map.firstOffset;
}

// What converting channels of `frames` frames does to the destination bytes.
inline void Convert(const UCHAR *source, UCHAR *destination, const ChannelMap &sourceMap,
                    const ChannelMap &destinationMap, ULONG firstSource, ULONG firstDestination, ULONG count,
                    ULONG frames, bool mix) {
  LONG from = sourceMap.sampleFormatCode;
  LONG to = destinationMap.sampleFormatCode;
  for (ULONG f = 0; f < frames; ++f)
    for (ULONG c = 0; c < count; ++c) {
      const UCHAR *s = source + f * sourceMap.bytesPerFrame + Offset(sourceMap, firstSource + c);
      UCHAR *d = destination + f * destinationMap.bytesPerFrame + Offset(destinationMap, firstDestination + c);
      if (!mix && from == to)
        std::memcpy(d, s, std::abs(from));
      else
        Encode(to, mix ? Mix(Decode(from, s), Decode(to, d)) : Decode(from, s), d);
    }
}

inline ChannelMap MakeMap(ULONG blocks, ULONG stride, ULONG first, ULONG channels, ULONG bytesPerSample, LONG code) {
  ChannelMap map;
  map.Init(StreamLayout{blocks, blocks, stride, first, channels, 0, bytesPerSample, code});
  return map;
}

// Interleaved, packed frames of `channels` samples.
inline ChannelMap PackedMap(ULONG channels, LONG code) {
  ULONG size = static_cast<ULONG>(std::abs(code));
  return MakeMap(1, channels * size, 0, channels, size, code);
}

// A heap block of exactly the requested size, so AddressSanitizer sees any
// access past its end.
struct ExactBuffer {
  explicit ExactBuffer(size_t bytes) : size(bytes), data(new UCHAR[bytes]) {}
  void Randomise(std::mt19937 &random) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<UCHAR>(random());
  }
  std::vector<UCHAR> Bytes() const { return std::vector<UCHAR>(data.get(), data.get() + size); }
  size_t size;
  std::unique_ptr<UCHAR[]> data;
};

}  // namespace reference
