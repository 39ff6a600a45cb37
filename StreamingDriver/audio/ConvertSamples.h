// Moves a range of channels of a run of interleaved frames from one buffer to
// another, converting between the six sample formats and either overwriting
// the destination samples or mixing into them. Runs at DISPATCH_LEVEL inside
// completion routines: it never allocates, blocks or fails.
#pragma once

#include "ChannelMap.h"

// Sample format codes: the magnitude is the bytes per sample, a negative sign
// means big-endian. -4 is a big-endian word holding a 24-bit sample in its low
// three bytes under a marker byte.
enum SampleFormat : LONG {
  SampleFormat16 = 2,
  SampleFormat16BigEndian = -2,
  SampleFormat24 = 3,
  SampleFormat24BigEndian = -3,
  SampleFormat32 = 4,
  SampleFormat24InMarkedWord = -4,
};

inline bool IsKnownSampleFormat(LONG code) { return code >= -4 && code <= 4 && code != -1 && code != 0 && code != 1; }

// Block and slot of a channel in blocks of `channelsPerBlock` channels. Most
// layouts are a single block, whose channels need no division.
struct ChannelPlace {
  ULONG block;
  ULONG slot;
};

inline ChannelPlace PlaceChannel(ULONG channelsPerBlock, ULONG channel) {
  if (channel < channelsPerBlock) return {0, channel};
  return {channel / channelsPerBlock, channel % channelsPerBlock};
}

// The callers guarantee valid addresses, a frame count of at least 1, channel
// ranges inside both maps and known format codes; a source format outside the
// six converts nothing.
void ConvertSamples(const void *source, void *destination, const ChannelMap &sourceMap,
                    const ChannelMap &destinationMap, ULONG firstSourceChannel, ULONG firstDestinationChannel,
                    ULONG channelCount, ULONG frameCount, bool mix);

// Converting copies of packed samples use an AVX2 byte shuffle when the
// processor has one and portable loops otherwise. The choice is made once, at
// driver initialisation (the processor-feature query of the kernel); until
// then the portable loops run. The shuffle runs between a save and a restore
// of the extended processor state. Turning the shuffle off lets tests and
// benchmarks run the portable loops on any processor; returns whether the
// shuffle is in use.
void InitializeSampleConverters();
bool UseByteShuffleKernels(bool enable);
