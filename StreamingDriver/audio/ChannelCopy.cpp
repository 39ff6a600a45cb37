/*
 * Copies channel ranges between buffers, converting sample formats, only after checking each range
 * against its channel maps. CopyChannels numbers a set's channels across its buffers, each holding
 * totalChannels of them, and splits the range where a buffer ends. ConvertChannelRange then checks
 * each piece's range, formats and frame extent before ConvertSamples moves the samples.
 */
#include "ChannelCopy.h"

#include <algorithm>
#include <cstdlib>

#include "ConvertSamples.h"

namespace {

// Summed in 64 bits so that first plus count cannot wrap; in 32 bits, first 0xFFFFFFFF with count
// 2 would wrap to 1 and pass.
bool RangeInMap(const ChannelMap &map, ULONG first, ULONG count) {
  return static_cast<ULONGLONG>(first) + count <= map.totalChannels;
}

// The samples of channels first .. first+count-1 (inside the map's channels)
// end inside the frame. The
// furthest sample is the last channel's, or, when the range spans blocks, the
// last slot of the block before the last one.
bool SamplesInFrame(const ChannelMap &map, ULONG first, ULONG count) {
  // The sample's byte size is taken as the magnitude of the format code.
  ULONGLONG size = static_cast<ULONGLONG>(std::abs(map.sampleFormatCode));
  ChannelPlace last = PlaceChannel(map.channelsPerBlock, first + count - 1);
  ULONGLONG lastBlock = last.block;
  ULONGLONG end =
      lastBlock * map.blockStride + static_cast<ULONGLONG>(last.slot) * map.bytesPerSample + map.firstOffset + size;
  // Example with 4 channels per block, 2-byte samples, stride 8, offset 0, size 2 and channels
  // 2..4: the last channel ends at 10, block 0's last slot at 8, so 10 must fit.
  if (last.block > PlaceChannel(map.channelsPerBlock, first).block)
    end = std::max<ULONGLONG>(end, (lastBlock - 1) * map.blockStride +
                                       (map.channelsPerBlock - 1ULL) * map.bytesPerSample + map.firstOffset + size);
  return end <= map.bytesPerFrame;
}

}  // namespace

HRESULT ConvertChannelRange(void *destination, const void *source, const ChannelMap &sourceMap,
                            const ChannelMap &destinationMap, ULONG firstSourceChannel, ULONG firstDestinationChannel,
                            ULONG channelCount, ULONG frames, bool mix) {
  if (!destination || !source) return E_POINTER;
  if (channelCount == 0 || !RangeInMap(sourceMap, firstSourceChannel, channelCount) ||
      !RangeInMap(destinationMap, firstDestinationChannel, channelCount) ||
      !IsKnownSampleFormat(sourceMap.sampleFormatCode) || !IsKnownSampleFormat(destinationMap.sampleFormatCode) ||
      !SamplesInFrame(sourceMap, firstSourceChannel, channelCount) ||
      !SamplesInFrame(destinationMap, firstDestinationChannel, channelCount))
    return E_INVALIDARG;
  // Zero frames still validates the range but converts nothing, returning S_OK.
  if (frames != 0)
    ConvertSamples(source, destination, sourceMap, destinationMap, firstSourceChannel, firstDestinationChannel,
                   channelCount, frames, mix);
  return S_OK;
}

// The range is walked in segments that stay inside one source buffer and one
// destination buffer; a null buffer skips its segment.
HRESULT CopyChannels(void *const *destinations, ULONG destinationCount, const ChannelMap &destinationMap,
                     ULONG firstDestinationChannel, ULONG destinationFrameOffset, const void *const *sources,
                     ULONG sourceCount, const ChannelMap &sourceMap, ULONG firstSourceChannel, ULONG sourceFrameOffset,
                     ULONG channelCount, ULONG frames, bool mix) {
  ULONG sourceTotal = sourceMap.totalChannels;
  ULONG destinationTotal = destinationMap.totalChannels;
  // The set's buffers together must cover the range; the product is taken in 64 bits so a large
  // buffer count cannot wrap.
  if (static_cast<ULONGLONG>(sourceTotal) * sourceCount < static_cast<ULONGLONG>(firstSourceChannel) + channelCount ||
      static_cast<ULONGLONG>(destinationTotal) * destinationCount <
          static_cast<ULONGLONG>(firstDestinationChannel) + channelCount)
    return E_INVALIDARG;
  size_t sourceOffset = static_cast<size_t>(sourceMap.bytesPerFrame) * sourceFrameOffset;
  size_t destinationOffset = static_cast<size_t>(destinationMap.bytesPerFrame) * destinationFrameOffset;
  ULONG s = firstSourceChannel;
  ULONG d = firstDestinationChannel;
  for (ULONG left = channelCount; left > 0;) {
    // With 2 channels per source buffer, source channel 3 is buffer 1, channel 1, so the segment
    // is at most one channel before buffer 2 begins.
    ULONG sourceBuffer = s / sourceTotal;
    ULONG destinationBuffer = d / destinationTotal;
    ULONG segment = std::min({left, sourceTotal - s % sourceTotal, destinationTotal - d % destinationTotal});
    const void *from = sources[sourceBuffer];
    void *to = destinations[destinationBuffer];
    // A skipped segment still advances both channel counters, so later segments keep their places.
    if (from && to) {
      HRESULT result = ConvertChannelRange(static_cast<UCHAR *>(to) + destinationOffset,
                                           static_cast<const UCHAR *>(from) + sourceOffset, sourceMap, destinationMap,
                                           s % sourceTotal, d % destinationTotal, segment, frames, mix);
      if (FAILED(result)) return result;
    }
    s += segment;
    d += segment;
    left -= segment;
  }
  // A failure in any segment returns at once, leaving earlier segments already written.
  return S_OK;
}
