// The circular buffer of the audio path: one buffer per channel (a channel is a
// whole buffer, for example one USB pipe), all sharing one read position, one
// write position and one capacity, counted in bytes. The ring is full one byte
// before the read position. Each buffer is followed by a guard that mirrors its
// first bytes, so a reader may run up to the guard's length past the end as if
// the ring did not wrap. The ring has no lock: its owner's lock covers it.
#pragma once

#include <winerror.h>

#include "ChannelMap.h"

class RingBuffer {
 public:
  static constexpr ULONG MaximumChannels = 32;
  // FreeSpaceFrom's argument for "from the write position".
  static constexpr ULONG AtWritePosition = 0xFFFFFFFF;

  RingBuffer();
  ~RingBuffer();
  RingBuffer(const RingBuffer &) = delete;
  RingBuffer &operator=(const RingBuffer &) = delete;

  // Keeps the buffers when they are large enough and of the same kind;
  // zero-fills them and clears the fill pattern. A capacity below 2 frees.
  // Positions travel in the same LONG as the error results, so a buffer
  // (capacity plus guard) above 0x7FFFF000 bytes is refused with
  // E_OUTOFMEMORY, leaving the ring empty.
  // Contiguous memory is allocated and freed only at PASSIVE_LEVEL.
  HRESULT Allocate(ULONG capacity, ULONG channelCount, ULONG guard, bool contiguous);
  void Release();
  // Exchanges buffers and state, so that an owner can allocate outside its
  // spin lock and install the result under it.
  void Swap(RingBuffer &other);

  // The ring neither copies nor owns the pattern.
  void SetFillPattern(const void *pattern, ULONG length);
  void Clear();

  // Null sources skip their channel. Refused with nothing copied when the
  // bytes do not fit.
  HRESULT Write(const void *const *sources, ULONG sourceOffset, ULONG bytes);
  HRESULT WriteChannels(const ChannelMap &ringMap, ULONG firstRingChannel, const void *const *sources,
                        ULONG sourceCount, const ChannelMap &sourceMap, ULONG firstSourceChannel,
                        ULONG sourceFrameOffset, ULONG channelCount, ULONG frames, bool mix);
  // The new write position, or E_INVALIDARG with the position unchanged (a
  // position at or past the capacity, or too little room unless forced).
  LONG CommitWrite(ULONG position, ULONG bytes, bool force);
  // The new read position, E_FAIL for a stale expected position, or
  // E_INVALIDARG when fewer bytes are stored (unless the level is ignored).
  LONG Consume(ULONG expectedReadPosition, ULONG bytes, bool ignoreFillLevel, bool erase);
  LONG Read(void *const *destinations, ULONG destinationOffset, ULONG bytes, bool ignoreFillLevel, bool erase);

  // Return the read or write position and the two spans from it.
  ULONG GetReadRegions(bool withoutGuard, ULONG *first, ULONG *second) const;
  ULONG GetWriteRegions(ULONG *first, ULONG *second) const;
  HRESULT GetChannelPointers(ULONG position, ULONG channel, bool withoutGuard, UCHAR **address,
                             UCHAR **secondSpan) const;
  HRESULT GetWritePointer(ULONG position, ULONG channel, UCHAR **address, ULONG *bytesToEnd, UCHAR **start) const;
  // 0 for an address outside the channel's first capacity bytes.
  ULONG OffsetOfPointer(const void *address, ULONG channel) const;
  ULONG FreeSpaceFrom(ULONG position = AtWritePosition) const;
  ULONG GetFillLevel() const;
  ULONG GetCapacity() const { return capacity_; }
  ULONG GetChannelCount() const { return channelCount_; }
  ULONG GetGuard() const { return guard_; }
  ULONG GetReadPosition() const { return readPosition_; }
  ULONG GetWritePosition() const { return writePosition_; }
  UCHAR *GetBuffer(ULONG channel) const { return channel < channelCount_ ? buffers_[channel] : nullptr; }

 private:
  ULONG Wrap(ULONGLONG position) const { return capacity_ ? static_cast<ULONG>(position % capacity_) : 0; }
  void FreeBuffers(ULONG from);
  // Refills bytes of one buffer by the fill rule.
  void Fill(ULONG channel, size_t offset, size_t bytes);
  // Refills consumed bytes in every buffer and keeps the guard mirror.
  void Erase(ULONG position, ULONG bytes);
  // Copies the rewritten bytes that lie below the guard length to the mirror.
  void RefreshMirror(ULONG position, ULONG bytes);

  ULONG writePosition_;
  ULONG readPosition_;
  ULONG channelCount_;
  UCHAR *buffers_[MaximumChannels];
  ULONG allocatedSizes_[MaximumChannels];
  const UCHAR *fillPattern_[MaximumChannels];
  ULONG fillPatternLength_;
  ULONG capacity_;
  ULONG guard_;
  bool contiguous_;
};
