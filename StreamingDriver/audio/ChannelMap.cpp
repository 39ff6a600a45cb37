#include "ChannelMap.h"

#include <cstring>

ChannelMap::ChannelMap()
    : blocksPerFrame(0),
      blockStride(0),
      channelsPerBlock(0),
      bytesPerSample(0),
      firstOffset(0),
      sampleFormatCode(0),
      channelOffsets{},
      totalChannels(0),
      bytesPerFrame(0) {}

// Offsets are computed on the low 8 bits of every operand and kept modulo 256,
// as the frame offsets are bytes. A layout without channels per block maps no
// channels, and no more channels are mapped than the offset table holds.
void ChannelMap::Init(const StreamLayout &layout) {
  blocksPerFrame = layout.blocksPerFrame;
  blockStride = layout.blockStride;
  channelsPerBlock = layout.channelsPerBlock + layout.extraChannelsPerBlock;
  bytesPerSample = layout.bytesPerSample;
  firstOffset = layout.firstOffset;
  sampleFormatCode = layout.sampleFormatCode;
  bytesPerFrame = blocksPerFrame * blockStride;
  std::memset(channelOffsets, 0, sizeof channelOffsets);
  ULONGLONG total = static_cast<ULONGLONG>(blocksPerFrame) * channelsPerBlock;
  totalChannels = static_cast<ULONG>(total < MaximumChannels ? total : MaximumChannels);
  for (ULONG k = 0; k < totalChannels; ++k) {
    ULONG inBlock = (k % channelsPerBlock) & 0xFF;
    ULONG block = (k / channelsPerBlock) & 0xFF;
    channelOffsets[k] =
        static_cast<UCHAR>(inBlock * (bytesPerSample & 0xFF) + block * (blockStride & 0xFF) + (firstOffset & 0xFF));
  }
}
