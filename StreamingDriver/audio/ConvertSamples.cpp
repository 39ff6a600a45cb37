#include "ConvertSamples.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#ifdef TAVRA_VERIFIER
#include <kernel/Verifier.h>
#endif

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

// Where each byte of the left-aligned value lies in a sample of each format:
// position[r] is the offset of the value's byte r (r = 3 holds bits 31..24),
// -1 where the format drops it. The marked word's offset 0 is its marker.
struct ByteLayout {
  size_t size;
  signed char position[4];
  bool marker;
};

constexpr ByteLayout LayoutOf(LONG code) {
  switch (code) {
    case SampleFormat16:
      return {2, {-1, -1, 0, 1}, false};
    case SampleFormat16BigEndian:
      return {2, {-1, -1, 1, 0}, false};
    case SampleFormat24:
      return {3, {-1, 0, 1, 2}, false};
    case SampleFormat24BigEndian:
      return {3, {-1, 2, 1, 0}, false};
    case SampleFormat32:
      return {4, {0, 1, 2, 3}, false};
    default:
      return {4, {-1, 3, 2, 1}, true};
  }
}

// A copy between two different formats only moves, drops and zero-fills
// bytes (and sets the marker of a marked word), so 16 bytes of source samples
// become destination samples through one byte shuffle. A step converts as
// many samples as fit in 16 bytes on both sides.
struct ShufflePlan {
  UCHAR mask[16];
  size_t samples;
  size_t sourceSize;
  size_t destinationSize;
  bool marker;
};

constexpr UCHAR ZeroLane = 0x80;

constexpr ShufflePlan MakeShufflePlan(LONG from, LONG to) {
  ByteLayout s = LayoutOf(from), d = LayoutOf(to);
  ShufflePlan plan{{}, 16 / std::max(s.size, d.size), s.size, d.size, d.marker};
  for (UCHAR &lane : plan.mask) lane = ZeroLane;
  for (size_t i = 0; i < plan.samples; ++i)
    for (int r = 0; r < 4; ++r)
      if (s.position[r] >= 0 && d.position[r] >= 0)
        plan.mask[i * d.size + d.position[r]] = static_cast<UCHAR>(i * s.size + s.position[r]);
  return plan;
}

// The shuffle leaves a marked word's marker byte zero; it becomes 0x40, or
// 0xFF when the sample's top bit is set. The marker and the sample's top byte
// form the word's low 16-bit half, so an arithmetic shift of the halves
// spreads the sign over the marker.
__attribute__((target("avx2"))) inline __m256i SetMarkers(__m256i bytes) {
  __m256i sign = _mm256_srai_epi16(bytes, 15);
  __m256i marker = _mm256_or_si256(_mm256_and_si256(sign, _mm256_set1_epi32(0xBF)), _mm256_set1_epi32(0x40));
  return _mm256_or_si256(bytes, marker);
}

__attribute__((target("avx2"))) inline __m128i SetMarkers(__m128i bytes) {
  __m128i sign = _mm_srai_epi16(bytes, 15);
  __m128i marker = _mm_or_si128(_mm_and_si128(sign, _mm_set1_epi32(0xBF)), _mm_set1_epi32(0x40));
  return _mm_or_si128(bytes, marker);
}

// Two 16-byte halves in one 32-byte vector. The insert, broadcast and extract
// forms take their 16 bytes straight from or to memory, which keeps the
// shuffle unit free for the conversion itself.
__attribute__((target("avx2"))) inline __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Converts the leading samples of a packed line, two steps per 32-byte
// shuffle (which shuffles each 16-byte half on its own), and stops where a
// step's 16-byte load or store would cross the end of its line; returns how
// many samples it converted. A store's bytes past its samples belong to the
// samples that follow in the line, which the next step or the caller writes.
// Runs only inside a saved extended-state region (see ConvertRun).
template <ShufflePlan Plan>
__attribute__((target("avx2"))) size_t ShuffleLine(const UCHAR *__restrict s, UCHAR *__restrict d, size_t samples) {
  constexpr size_t Step16 = sizeof(__m128i);
  constexpr size_t SourceStep = Plan.samples * Plan.sourceSize;
  constexpr size_t DestinationStep = Plan.samples * Plan.destinationSize;
  size_t sourceBytes = samples * Plan.sourceSize, destinationBytes = samples * Plan.destinationSize;
  if (sourceBytes < Step16 || destinationBytes < Step16) return 0;
  size_t steps = std::min((sourceBytes - Step16) / SourceStep, (destinationBytes - Step16) / DestinationStep) + 1;
  __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Plan.mask));
  // Where two steps of source fit in 16 bytes, one load feeds both halves and
  // the upper half's mask reads the second step.
  constexpr bool SharedLoad = 2 * SourceStep <= Step16;
  __m128i upperMask = mask;
  if constexpr (SharedLoad) {
    __m128i used = _mm_cmpgt_epi8(mask, _mm_set1_epi8(-1));
    upperMask = _mm_add_epi8(mask, _mm_and_si128(used, _mm_set1_epi8(static_cast<char>(SourceStep))));
  }
  __m256i wideMask = Join(mask, upperMask);
  size_t step = 0;
#pragma GCC unroll 2
  for (; step + 2 <= steps; step += 2) {
    const UCHAR *from = s + step * SourceStep;
    UCHAR *to = d + step * DestinationStep;
    __m256i bytes;
    if constexpr (SourceStep == Step16) {
      bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    } else if constexpr (SharedLoad) {
      bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    } else {
      bytes = Join(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + SourceStep)));
    }
    bytes = _mm256_shuffle_epi8(bytes, wideMask);
    if constexpr (Plan.marker) bytes = SetMarkers(bytes);
    if constexpr (DestinationStep == Step16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), bytes);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + DestinationStep), _mm256_extracti128_si256(bytes, 1));
    }
  }
  if (step < steps) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + step * SourceStep));
    bytes = _mm_shuffle_epi8(bytes, mask);
    if constexpr (Plan.marker) bytes = SetMarkers(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + step * DestinationStep), bytes);
  }
  return steps * Plan.samples;
}

// Chosen at driver initialisation (InitializeSampleConverters): until then,
// and on processors without AVX2, the portable loops run.
bool byteShuffleAvailable = false;
bool byteShuffleEnabled = false;

// The AVX registers are used only between a save and a restore of the
// extended processor state; a failed save leaves the line to the portable
// loop.
class ExtendedStateScope {
 public:
  ExtendedStateScope() : saved_(NT_SUCCESS(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &save_))) {}
  ~ExtendedStateScope() {
    if (saved_) KeRestoreExtendedProcessorState(&save_);
  }
  ExtendedStateScope(const ExtendedStateScope &) = delete;
  ExtendedStateScope &operator=(const ExtendedStateScope &) = delete;
  bool Saved() const { return saved_; }

 private:
  XSTATE_SAVE save_;
  bool saved_;
};

template <ShufflePlan Plan>
size_t ShuffleLineSaved(const ExtendedStateScope &state, const UCHAR *s, UCHAR *d, size_t samples) {
  if (!state.Saved()) return 0;
#ifdef TAVRA_VERIFIER
  KernelVerifierExtendedStateUse(XSTATE_MASK_AVX);
#endif
  return ShuffleLine<Plan>(s, d, samples);
}

// One of the 72 loops. Packed samples take the line with constant steps, which
// the compiler vectorises; a plain copy of packed samples is a block copy, and
// a converting copy of packed samples goes through the byte shuffle where the
// processor has one, the portable line finishing what it leaves.
template <LONG S, LONG D, bool DoMix>
void ConvertRun(const Run &run) {
  constexpr size_t SourceSize = Sample<S>::Size;
  constexpr size_t DestinationSize = Sample<D>::Size;
  constexpr ShufflePlan Plan = MakeShufflePlan(S, D);
  bool packed = run.sourceStep == SourceSize && run.destinationStep == DestinationSize;
  const UCHAR *s = run.source;
  UCHAR *d = run.destination;
  if constexpr (S != D && !DoMix) {
    if (packed && byteShuffleEnabled) {
      // One save and restore around all the rows of the call.
      ExtendedStateScope state;
      for (size_t row = 0; row < run.rows; ++row, s += run.sourceRowStride, d += run.destinationRowStride) {
        size_t done = ShuffleLineSaved<Plan>(state, s, d, run.samples);
        ConvertLine<S, D, false, true>(s + done * SourceSize, d + done * DestinationSize, SourceSize, DestinationSize,
                                       run.samples - done);
      }
      return;
    }
  }
  for (size_t row = 0; row < run.rows; ++row, s += run.sourceRowStride, d += run.destinationRowStride) {
    if (!packed) {
      ConvertLine<S, D, DoMix, false>(s, d, run.sourceStep, run.destinationStep, run.samples);
    } else if constexpr (S == D && !DoMix) {
      std::memcpy(d, s, run.samples * SourceSize);
    } else {
      ConvertLine<S, D, DoMix, true>(s, d, SourceSize, DestinationSize, run.samples);
    }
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
  ChannelCursor(const ChannelMap &map, ULONG channel) : map(map), place(PlaceChannel(map.channelsPerBlock, channel)) {}
  size_t Offset() const {
    return static_cast<size_t>(place.block) * map.blockStride + static_cast<size_t>(place.slot) * map.bytesPerSample +
           map.firstOffset;
  }
  ULONG LeftInBlock() const { return map.channelsPerBlock - place.slot; }
  void Advance(ULONG channels) {
    ChannelPlace moved = PlaceChannel(map.channelsPerBlock, place.slot + channels);
    place = {place.block + moved.block, moved.slot};
  }

  const ChannelMap &map;
  ChannelPlace place;
};

}  // namespace

void InitializeSampleConverters() {
  byteShuffleAvailable = ExIsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != FALSE;
  byteShuffleEnabled = byteShuffleAvailable;
}

bool UseByteShuffleKernels(bool enable) {
  byteShuffleEnabled = enable && byteShuffleAvailable;
  return byteShuffleEnabled;
}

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
    left -= segment;
    if (left == 0) break;
    s.Advance(segment);
    d.Advance(segment);
  }
}
