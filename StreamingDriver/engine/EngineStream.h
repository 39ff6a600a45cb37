// What every stream of the stream engine shares: the record it was formatted
// with, the client's frame layout and buffer count, the period, the spans of
// wire channels its client channels map onto, its position in the playback
// ring and its lock. The engine changes the running state and the position;
// the owner formats the stream and hands it buffers.
#pragma once

#include <winerror.h>

#include "ChannelMap.h"
#include "ChannelSpan.h"
#include "EngineClient.h"

class EngineStream {
 public:
  static constexpr ULONG MaximumSpans = 8;
  static constexpr ULONG Unformatted = 0xFFFFFFFF;

  EngineStream(const EngineStream &) = delete;
  EngineStream &operator=(const EngineStream &) = delete;

  bool IsRunning() const { return __atomic_load_n(&running_, __ATOMIC_ACQUIRE); }
  ULONG GetPeriodFrames() const { return period_; }
  // Playback-ring byte position of the next period; -1 for none yet.
  LONG GetPosition() const { return position_; }

 protected:
  static constexpr ULONG LiveMarker = 0xABCD1234;

  explicit EngineStream(EngineClient *owner);
  ~EngineStream() = default;

  ULONG configurationId_;
  bool running_;
  ULONG period_;
  ChannelSpan spans_[MaximumSpans];
  ULONG spanCount_;
  ULONG spanChannels_;
  ChannelMap clientMap_;
  ULONG clientBufferCount_;
  LONG position_;
  ULONG marker_;
  KSPIN_LOCK lock_;
  EngineClient *owner_;

  friend class StreamEngine;
};

// The spans of wire channels that channels first .. first+count-1 of a
// channel table occupy, in group order. E_INVALIDARG for a first channel
// beyond the table, E_FAIL for more than `capacity` spans; no spans then.
HRESULT FindChannelSpans(const ChannelTable &table, ULONG first, ULONG count, ChannelSpan *spans, ULONG capacity,
                         ULONG *spanCount);
