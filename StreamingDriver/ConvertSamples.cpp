#include "ConvertSamples.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Every sample is decoded into a left-aligned signed 32-bit value and encoded
// back from one. Loads and stores touch exactly the sample's own bytes, so a
// 24-bit sample that ends its buffer is never read or written past its end.
// Whole 16- and 32-bit words are loaded and byte-swapped rather than assembled
// from bytes, which lets the compiler vectorise the loops.
template <class T>
inline T Load(const UCHAR *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
inline void Store(UCHAR *p, T value) {
  std::memcpy(p, &value, sizeof value);
}

template <LONG Code>
struct Sample;

template <>
struct Sample<SampleFormat16> {
  static constexpr size_t Size = 2;
  static LONG Decode(const UCHAR *p) { return static_cast<LONG>(static_cast<ULONG>(Load<USHORT>(p)) << 16); }
  static void Encode(UCHAR *p, LONG x) { Store(p, static_cast<USHORT>(static_cast<ULONG>(x) >> 16)); }
};

template <>
struct Sample<SampleFormat16BigEndian> {
  static constexpr size_t Size = 2;
  static LONG Decode(const UCHAR *p) {
    return static_cast<LONG>(static_cast<ULONG>(__builtin_bswap16(Load<USHORT>(p))) << 16);
  }
  static void Encode(UCHAR *p, LONG x) {
    Store(p, __builtin_bswap16(static_cast<USHORT>(static_cast<ULONG>(x) >> 16)));
  }
};

template <>
struct Sample<SampleFormat24> {
  static constexpr size_t Size = 3;
  static LONG DecodeWide(const UCHAR *p) { return static_cast<LONG>(Load<ULONG>(p) << 8); }
  static void EncodeWide(UCHAR *p, LONG x) { Store(p, static_cast<ULONG>(x) >> 8); }
  static LONG Decode(const UCHAR *p) {
    return static_cast<LONG>(static_cast<ULONG>(p[0]) << 8 | static_cast<ULONG>(p[1]) << 16 |
                             static_cast<ULONG>(p[2]) << 24);
  }
  static void Encode(UCHAR *p, LONG x) {
    p[0] = static_cast<UCHAR>(x >> 8);
    p[1] = static_cast<UCHAR>(x >> 16);
    p[2] = static_cast<UCHAR>(x >> 24);
  }
};

template <>
struct Sample<SampleFormat24BigEndian> {
  static constexpr size_t Size = 3;
  static LONG DecodeWide(const UCHAR *p) { return static_cast<LONG>(__builtin_bswap32(Load<ULONG>(p)) & 0xFFFFFF00u); }
  static void EncodeWide(UCHAR *p, LONG x) { Store(p, __builtin_bswap32(static_cast<ULONG>(x))); }
  static LONG Decode(const UCHAR *p) {
    return static_cast<LONG>(static_cast<ULONG>(p[0]) << 24 | static_cast<ULONG>(p[1]) << 16 |
                             static_cast<ULONG>(p[2]) << 8);
  }
  static void Encode(UCHAR *p, LONG x) {
    p[0] = static_cast<UCHAR>(x >> 24);
    p[1] = static_cast<UCHAR>(x >> 16);
    p[2] = static_cast<UCHAR>(x >> 8);
  }
};

template <>
struct Sample<SampleFormat32> {
  static constexpr size_t Size = 4;
  static LONG Decode(const UCHAR *p) { return Load<LONG>(p); }
  static void Encode(UCHAR *p, LONG x) { Store(p, x); }
};

// The marker byte is ignored when decoding; encoding sets bit 30 of the
// sign-extended 24-bit value, so the marker reads 0x40 or 0xFF.
template <>
struct Sample<SampleFormat24InMarkedWord> {
  static constexpr size_t Size = 4;
  static LONG Decode(const UCHAR *p) { return static_cast<LONG>(__builtin_bswap32(Load<ULONG>(p)) << 8); }
  static void Encode(UCHAR *p, LONG x) { Store(p, __builtin_bswap32(static_cast<ULONG>(x >> 8) | 0x40000000u)); }
};

// Two samples of the same sign are combined as a + b + ab (negative) or
// a + b - ab (positive) in full-scale terms, which never leaves the range, so
// no clipping step follows. The product of two samples of the same sign is
// positive and at most 2^62, so both divisions are exact shifts:
// p / (2^31 - 1) = (p + p / 2^31 + 1) / 2^31 for such p. The result is
// selected rather than branched to, since audio signs are unpredictable.
inline LONG Mix(LONG x, LONG y) {
  LONGLONG sum = static_cast<LONGLONG>(x) + y;
  LONGLONG product = static_cast<LONGLONG>(x) * y;
  LONGLONG byFullScale = product >> 31;
  LONGLONG byFullScaleLessOne = (product + byFullScale + 1) >> 31;
  LONGLONG result = x < 0 && y < 0 ? sum + byFullScale : sum;
  result = x > 0 && y > 0 ? sum - byFullScaleLessOne : result;
  return static_cast<LONG>(result);
}

// A run of samples that are evenly spaced in both buffers, repeated over rows
// (frames) at the buffers' frame strides.
struct Run {
  const UCHAR *source;
  UCHAR *destination;
  size_t sourceStep;
  size_t destinationStep;
  size_t samples;
  size_t rows;
  size_t sourceRowStride;
  size_t destinationRowStride;
};

// A 24-bit sample that is followed by another one in the same buffer may be
// fetched with a 32-bit load of which only its own three bytes are used. When
// copying, such a sample may also be stored with a 32-bit store: its fourth
// byte belongs to the next sample, which is written right after it.
template <LONG Code, bool Wide>
inline LONG DecodeAt(const UCHAR *p) {
  if constexpr (Wide && Sample<Code>::Size == 3)
    return Sample<Code>::DecodeWide(p);
  else
    return Sample<Code>::Decode(p);
}

template <LONG Code, bool Wide>
inline void EncodeAt(UCHAR *p, LONG x) {
  if constexpr (Wide && Sample<Code>::Size == 3)
    Sample<Code>::EncodeWide(p, x);
  else
    Sample<Code>::Encode(p, x);
}

template <LONG S, LONG D, bool DoMix, bool Wide>
inline void ConvertSample(const UCHAR *s, UCHAR *d) {
  if constexpr (DoMix)
    Sample<D>::Encode(d, Mix(DecodeAt<S, Wide>(s), DecodeAt<D, Wide>(d)));
  else if constexpr (S == D)
    std::memcpy(d, s, Sample<S>::Size);
  else
    EncodeAt<D, Wide>(d, DecodeAt<S, Wide>(s));
}

template <LONG S, LONG D, bool DoMix, bool Wide>
inline void ConvertLine(const UCHAR *__restrict s, UCHAR *__restrict d, size_t sourceStep, size_t destinationStep,
                        size_t samples) {
  size_t i = 0;
  if constexpr (Wide)
    for (; i + 1 < samples; ++i) ConvertSample<S, D, DoMix, true>(s + i * sourceStep, d + i * destinationStep);
  for (; i < samples; ++i) ConvertSample<S, D, DoMix, false>(s + i * sourceStep, d + i * destinationStep);
}

// One of the 72 loops. Packed samples take the line with constant steps, which
// the compiler vectorises; a plain copy of packed samples is a block copy.
template <LONG S, LONG D, bool DoMix>
void ConvertRun(const Run &run) {
  constexpr size_t SourceSize = Sample<S>::Size;
  constexpr size_t DestinationSize = Sample<D>::Size;
  bool packed = run.sourceStep == SourceSize && run.destinationStep == DestinationSize;
  const UCHAR *s = run.source;
  UCHAR *d = run.destination;
  for (size_t row = 0; row < run.rows; ++row, s += run.sourceRowStride, d += run.destinationRowStride) {
    if (!packed)
      ConvertLine<S, D, DoMix, false>(s, d, run.sourceStep, run.destinationStep, run.samples);
    else if constexpr (S == D && !DoMix)
      std::memcpy(d, s, run.samples * SourceSize);
    else
      ConvertLine<S, D, DoMix, true>(s, d, SourceSize, DestinationSize, run.samples);
  }
}

using RunConverter = void (*)(const Run &);

constexpr LONG Formats[] = {SampleFormat16,          SampleFormat16BigEndian, SampleFormat24,
                            SampleFormat24BigEndian, SampleFormat32,          SampleFormat24InMarkedWord};
constexpr size_t FormatCount = sizeof Formats / sizeof Formats[0];

// Copy and mix loops of one source format, indexed by destination format.
struct Dispatcher {
  RunConverter copy[FormatCount];
  RunConverter mix[FormatCount];
};

template <LONG S, size_t... D>
constexpr Dispatcher MakeDispatcher(std::index_sequence<D...>) {
  return {{&ConvertRun<S, Formats[D], false>...}, {&ConvertRun<S, Formats[D], true>...}};
}

template <size_t... S>
constexpr auto MakeDispatchers(std::index_sequence<S...> formats) {
  return std::array<Dispatcher, FormatCount>{MakeDispatcher<Formats[S]>(formats)...};
}

constexpr auto Dispatchers = MakeDispatchers(std::make_index_sequence<FormatCount>());

int FormatIndex(LONG code) {
  for (size_t i = 0; i < FormatCount; ++i)
    if (Formats[i] == code) return static_cast<int>(i);
  return -1;
}

// Position of a channel inside a frame: its block and its slot in the block.
struct ChannelCursor {
  ChannelCursor(const ChannelMap &map, ULONG channel)
      : map(map), block(channel / map.channelsPerBlock), slot(channel % map.channelsPerBlock) {}
  size_t Offset() const {
    return static_cast<size_t>(block) * map.blockStride + static_cast<size_t>(slot) * map.bytesPerSample +
           map.firstOffset;
  }
  ULONG LeftInBlock() const { return map.channelsPerBlock - slot; }
  void Advance(ULONG channels) {
    slot += channels;
    block += slot / map.channelsPerBlock;
    slot %= map.channelsPerBlock;
  }

  const ChannelMap &map;
  ULONG block;
  ULONG slot;
};

}  // namespace

// The channel range is cut where either buffer's block ends; inside one segment
// the samples are evenly spaced in both buffers, so each segment is converted
// frame by frame by one specialised loop. Offsets are computed from the map's
// fields at full width rather than taken from its byte-sized offset table,
// which cannot hold offsets past 255.
void ConvertSamples(const void *source, void *destination, const ChannelMap &sourceMap,
                    const ChannelMap &destinationMap, ULONG firstSourceChannel, ULONG firstDestinationChannel,
                    ULONG channelCount, ULONG frameCount, bool mix) {
  int from = FormatIndex(sourceMap.sampleFormatCode);
  int to = FormatIndex(destinationMap.sampleFormatCode);
  if (from < 0 || to < 0 || channelCount == 0 || frameCount == 0) return;
  const Dispatcher &dispatcher = Dispatchers[from];
  RunConverter convert = mix ? dispatcher.mix[to] : dispatcher.copy[to];

  ChannelCursor s(sourceMap, firstSourceChannel);
  ChannelCursor d(destinationMap, firstDestinationChannel);
  for (ULONG left = channelCount; left > 0;) {
    ULONG segment = std::min({left, s.LeftInBlock(), d.LeftInBlock()});
    Run run{static_cast<const UCHAR *>(source) + s.Offset(),
            static_cast<UCHAR *>(destination) + d.Offset(),
            sourceMap.bytesPerSample,
            destinationMap.bytesPerSample,
            segment,
            frameCount,
            sourceMap.bytesPerFrame,
            destinationMap.bytesPerFrame};
    // Whole frames of packed samples on both sides are one long line.
    if (run.samples * run.sourceStep == run.sourceRowStride &&
        run.samples * run.destinationStep == run.destinationRowStride) {
      run.samples *= run.rows;
      run.rows = 1;
    } else if (run.samples == 1) {
      // One channel: walk the frames as the line.
      run.samples = run.rows;
      run.sourceStep = run.sourceRowStride;
      run.destinationStep = run.destinationRowStride;
      run.rows = 1;
    }
    convert(run);
    s.Advance(segment);
    d.Advance(segment);
    left -= segment;
  }
}
