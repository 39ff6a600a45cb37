/*
 * Creates an engine stream that is unformatted and has no ring position yet. FindChannelSpans maps
 * a range of client channels onto runs of wire channels by walking the table's channel groups.
 */
#include "EngineStream.h"

#include <algorithm>

EngineStream::EngineStream(EngineClient *owner)
    : configurationId_(Unformatted),
      running_(false),
      period_(0),
      spans_{},
      spanCount_(0),
      spanChannels_(0),
      clientMap_(),
      clientBufferCount_(0),
      position_(-1),
      marker_(LiveMarker),
      lock_(0),
      owner_(owner) {
  KeInitializeSpinLock(&lock_);
}

HRESULT FindChannelSpans(const ChannelTable &table, ULONG first, ULONG count, ChannelSpan *spans, ULONG capacity,
                         ULONG *spanCount) {
  *spanCount = 0;
  if (count == 0) return S_OK;
  if (first >= table.channelCount) return E_INVALIDARG;
  ULONGLONG end = static_cast<ULONGLONG>(first) + count;
  ULONGLONG groupStart = 0;
  ULONG found = 0;
  // The groups lie end to end in client-channel order, and the loop stops at the first group that
  // starts at or past the range end.
  for (ULONG i = 0; i < table.channelGroupCount && groupStart < end; ++i) {
    ULONGLONG groupEnd = groupStart + table.groupSizes[i];
    ULONGLONG from = std::max<ULONGLONG>(groupStart, first);
    ULONGLONG to = std::min(groupEnd, end);
    if (from < to) {
      if (found == capacity) return E_FAIL;
      // With group sizes {2,4}, device offsets {0,8}, first 1 and count 3, the spans are {1,1} and
      // {8,2}.
      spans[found++] = {static_cast<ULONG>(table.groupDeviceOffsets[i] + static_cast<LONGLONG>(from - groupStart)),
                        static_cast<ULONG>(to - from)};
    }
    groupStart = groupEnd;
  }
  *spanCount = found;
  return S_OK;
}
