// The frame layout of one buffer set: where each channel's sample sits inside
// a frame, derived from a stream layout.
#pragma once

#include "DeviceRecords.h"

class ChannelMap {
 public:
  static constexpr ULONG MaximumChannels = 256;

  ChannelMap();
  void Init(const StreamLayout &layout);

  ULONG blocksPerFrame;
  ULONG blockStride;
  ULONG channelsPerBlock;
  ULONG bytesPerSample;
  ULONG firstOffset;
  LONG sampleFormatCode;
  UCHAR channelOffsets[MaximumChannels];
  ULONG totalChannels;
  ULONG bytesPerFrame;
};
static_assert(sizeof(ChannelMap) == 288);
