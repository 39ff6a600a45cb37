/*
 * Keeps one byte ring per channel, all sharing a read position, a write position and a capacity.
 * Allocate sizes and zero-fills the buffers, and Release or a capacity below 2 empties them.
 * Writers copy in through Write or WriteChannels, or fill the spans from GetWriteRegions and
 * GetWritePointer themselves and then publish them with CommitWrite. Readers take data with Read,
 * or read in place and advance with Consume. Each commit copies any rewritten bytes below the
 * guard length to the mirror past the capacity, and erasing on consume refills by the fill rule
 * and updates that mirror too.
 */
#include "RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "ChannelCopy.h"
#include "ConvertSamples.h"
#include "PoolTags.h"

namespace {

// The USB host controller reads playback packets straight from contiguous
// rings, so they must lie below 4 GB.
constexpr LONGLONG HighestContiguousAddress = 0xFFFFFFFF;
// Positions travel in the same LONG as the error results.
constexpr ULONGLONG LargestBuffer = 0x7FFFF000;

// Returns null on failure, which Allocate checks for each channel.
UCHAR *AllocateBuffer(size_t bytes, bool contiguous) {
  if (contiguous) {
    PHYSICAL_ADDRESS highest;
    highest.QuadPart = HighestContiguousAddress;
    return static_cast<UCHAR *>(MmAllocateContiguousMemory(bytes, highest));
  }
  return static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, bytes, RingBufferTag));
}

// The flag must match the kind used to allocate, so Allocate frees the old buffers before it sets
// contiguous_ to the new kind.
void FreeBuffer(UCHAR *buffer, bool contiguous) {
  if (contiguous)
    MmFreeContiguousMemory(buffer);
  else
    ExFreePoolWithTag(buffer, RingBufferTag);
}

}  // namespace

RingBuffer::RingBuffer()
    : writePosition_(0),
      readPosition_(0),
      channelCount_(0),
      buffers_{},
      allocatedSizes_{},
      fillPattern_{},
      fillPatternLength_(0),
      capacity_(0),
      guard_(0),
      contiguous_(false) {}

RingBuffer::~RingBuffer() { FreeBuffers(0); }

// Allocate passes the new channel count here to drop only the buffers above it and keep the lower
// ones for reuse.
void RingBuffer::FreeBuffers(ULONG from) {
  for (ULONG i = from; i < MaximumChannels; ++i) {
    if (buffers_[i]) FreeBuffer(buffers_[i], contiguous_);
    buffers_[i] = nullptr;
    allocatedSizes_[i] = 0;
  }
}

HRESULT RingBuffer::Allocate(ULONG capacity, ULONG channelCount, ULONG guard, bool contiguous) {
  if (channelCount > MaximumChannels) return E_FAIL;
  // A channel count of zero still gets one buffer.
  ULONG count = channelCount ? channelCount : 1;
  writePosition_ = readPosition_ = 0;
  // A guard of 1 is dropped, and a guard is never longer than the ring: capacity 1000 with guard
  // 4096 keeps a 1000-byte guard.
  if (guard < 2) guard = 0;
  guard = std::min(guard, capacity);
  std::fill(std::begin(fillPattern_), std::end(fillPattern_), nullptr);
  fillPatternLength_ = 0;

  ULONGLONG need = static_cast<ULONGLONG>(capacity) + guard;
  // With 4 KB pages, capacity 5000 plus guard 100 rounds from 5100 up to 8192 bytes.
  if (contiguous) need = ROUND_TO_PAGES(need);
  // contiguous_ is still updated on this path, so the next Allocate compares against the kind
  // asked for here.
  if (capacity < 2 || need > LargestBuffer) {
    FreeBuffers(0);
    channelCount_ = capacity_ = guard_ = 0;
    contiguous_ = contiguous;
    return capacity < 2 ? S_OK : E_OUTOFMEMORY;
  }

  FreeBuffers(count);
  // Previous buffers are reused only when there were at least as many, of the same kind, and each
  // is big enough: four 8192-byte buffers serve a new request for two buffers of 6000 bytes.
  bool keep = channelCount_ >= count && contiguous_ == contiguous;
  for (ULONG i = 0; keep && i < count; ++i) keep = buffers_[i] && allocatedSizes_[i] >= need;
  if (!keep) {
    FreeBuffers(0);
    contiguous_ = contiguous;
    for (ULONG i = 0; i < count; ++i) {
      buffers_[i] = AllocateBuffer(need, contiguous);
      // One failed allocation frees every buffer already obtained, so no partly allocated ring
      // remains.
      if (!buffers_[i]) {
        FreeBuffers(0);
        channelCount_ = capacity_ = guard_ = 0;
        return E_OUTOFMEMORY;
      }
      // This can exceed capacity plus guard after page rounding; Clear and the zero-fill below
      // cover the whole size.
      allocatedSizes_[i] = static_cast<ULONG>(need);
    }
  }
  channelCount_ = count;
  capacity_ = capacity;
  guard_ = guard;
  // The guard and any rounding slack are zeroed too, so the mirror starts equal to the first
  // bytes.
  for (ULONG i = 0; i < count; ++i) std::memset(buffers_[i], 0, allocatedSizes_[i]);
  return S_OK;
}

// Capacity 0 takes the freeing path, so the ring ends empty and marked non-contiguous.
void RingBuffer::Release() { Allocate(0, 1, 1, false); }

// Ownership of the buffers moves with the contiguous_ flag, so each object's destructor later
// frees what it then holds with the matching call.
void RingBuffer::Swap(RingBuffer &other) {
  std::swap(writePosition_, other.writePosition_);
  std::swap(readPosition_, other.readPosition_);
  std::swap(channelCount_, other.channelCount_);
  std::swap(buffers_, other.buffers_);
  std::swap(allocatedSizes_, other.allocatedSizes_);
  std::swap(fillPattern_, other.fillPattern_);
  std::swap(fillPatternLength_, other.fillPatternLength_);
  std::swap(capacity_, other.capacity_);
  std::swap(guard_, other.guard_);
  std::swap(contiguous_, other.contiguous_);
}

// Only slot 0 is set; Allocate left the other slots null.
void RingBuffer::SetFillPattern(const void *pattern, ULONG length) {
  fillPattern_[0] = static_cast<const UCHAR *>(pattern);
  fillPatternLength_ = length;
}

// Only whole copies of a pattern are written: a tail shorter than the pattern
// keeps its bytes.
void RingBuffer::Fill(ULONG channel, size_t offset, size_t bytes) {
  UCHAR *to = buffers_[channel] + offset;
  // A 4-byte pattern over 10 bytes writes two copies.
  if (fillPattern_[0] && fillPatternLength_ > 1) {
    for (size_t copies = bytes / fillPatternLength_; copies > 0; --copies, to += fillPatternLength_)
      std::memcpy(to, fillPattern_[0], fillPatternLength_);
  } else if (fillPattern_[0] && fillPatternLength_ == 1) {
    // A one-byte pattern covers every byte, with no remainder.
    std::memset(to, *fillPattern_[0], bytes);
  } else if (fillPattern_[0]) {
    // A pattern of length 0 uses the first byte of this channel's slot, or zero when that slot is
    // null.
    std::memset(to, fillPattern_[channel] ? *fillPattern_[channel] : 0, bytes);
  } else {
    std::memset(to, 0, bytes);
  }
}

// Refills every buffer in full, guard included, and rewinds both positions, which empties the
// ring.
void RingBuffer::Clear() {
  writePosition_ = readPosition_ = 0;
  for (ULONG i = 0; i < channelCount_; ++i) Fill(i, 0, allocatedSizes_[i]);
}

// With guard 64, a rewrite at position 10 of 100 bytes copies 54 bytes to capacity + 10 in each
// buffer.
void RingBuffer::RefreshMirror(ULONG position, ULONG bytes) {
  if (position >= guard_) return;
  ULONG length = std::min(bytes, guard_ - position);
  for (ULONG i = 0; i < channelCount_; ++i)
    std::memmove(buffers_[i] + capacity_ + position, buffers_[i] + position, length);
}

// Capacity 1000, position 900, 200 bytes: 100 bytes are refilled at 900 and 100 at 0. The wrapped
// part is capped at the capacity.
void RingBuffer::Erase(ULONG position, ULONG bytes) {
  ULONG first = std::min(bytes, capacity_ - position);
  ULONG wrapped = std::min(bytes - first, capacity_);
  for (ULONG i = 0; i < channelCount_; ++i) {
    Fill(i, position, first);
    Fill(i, 0, wrapped);
  }
  RefreshMirror(position, first);
  RefreshMirror(0, wrapped);
}

// One byte always stays unused so that equal positions mean empty: read 100 and write 100 give
// capacity − 1, while read 100 and write 99 give 0.
ULONG RingBuffer::FreeSpaceFrom(ULONG position) const {
  if (capacity_ == 0) return 0;
  if (position == AtWritePosition) position = writePosition_;
  return position < readPosition_ ? readPosition_ - position - 1 : readPosition_ + capacity_ - position - 1;
}

// Capacity 1000, write 50, read 900 gives 150 stored bytes.
ULONG RingBuffer::GetFillLevel() const {
  return writePosition_ >= readPosition_ ? writePosition_ - readPosition_ : writePosition_ + capacity_ - readPosition_;
}

// With the read position at 0 the last byte must stay empty, so the first span stops one short and
// no second span follows. Capacity 1000, write 900, read 100 gives spans of 100 and 99.
ULONG RingBuffer::GetWriteRegions(ULONG *first, ULONG *second) const {
  if (capacity_ == 0) {
    *first = *second = 0;
  } else if (writePosition_ < readPosition_) {
    *first = readPosition_ - writePosition_ - 1;
    *second = 0;
  } else if (readPosition_ == 0) {
    *first = capacity_ - writePosition_ - 1;
    *second = 0;
  } else {
    *first = capacity_ - writePosition_;
    *second = readPosition_ - 1;
  }
  return writePosition_;
}

// Unless withoutGuard, up to guard bytes of the wrapped span join the first span, since the mirror
// lets a reader run on past the end. Capacity 1000, read 900, write 100, guard 64 gives 164 and
// 36.
ULONG RingBuffer::GetReadRegions(bool withoutGuard, ULONG *first, ULONG *second) const {
  if (writePosition_ == readPosition_) {
    *first = *second = 0;
  } else if (readPosition_ < writePosition_) {
    *first = writePosition_ - readPosition_;
    *second = 0;
  } else {
    *first = capacity_ - readPosition_;
    *second = writePosition_;
  }
  if (!withoutGuard && *second != 0) {
    ULONG moved = std::min(guard_, *second);
    *first += moved;
    *second -= moved;
  }
  return readPosition_;
}

// secondSpan is where a reader continues after the first span: the buffer start, or guard bytes in
// when the first span already ran through the mirror.
HRESULT RingBuffer::GetChannelPointers(ULONG position, ULONG channel, bool withoutGuard, UCHAR **address,
                                       UCHAR **secondSpan) const {
  if (channel >= channelCount_ || !buffers_[channel] || position >= capacity_) return E_FAIL;
  *address = buffers_[channel] + position;
  *secondSpan = buffers_[channel] + (withoutGuard ? 0 : guard_);
  return S_OK;
}

// Bytes written through these pointers are published only by a later CommitWrite, which also
// refreshes the mirror.
HRESULT RingBuffer::GetWritePointer(ULONG position, ULONG channel, UCHAR **address, ULONG *bytesToEnd,
                                    UCHAR **start) const {
  if (channel >= channelCount_ || !buffers_[channel] || position >= capacity_) return E_FAIL;
  *address = buffers_[channel] + position;
  *bytesToEnd = capacity_ - position;
  *start = buffers_[channel];
  return S_OK;
}

ULONG RingBuffer::OffsetOfPointer(const void *address, ULONG channel) const {
  if (channel >= channelCount_ || !buffers_[channel]) return 0;
  const UCHAR *p = static_cast<const UCHAR *>(address);
  return p >= buffers_[channel] && p < buffers_[channel] + capacity_ ? static_cast<ULONG>(p - buffers_[channel]) : 0;
}

// A forced commit skips the room check. Capacity 1000, position 900, 200 bytes gives a new write
// position of 100, and both the 100 bytes at the end and the 100 at the start are mirrored if they
// lie below the guard length.
LONG RingBuffer::CommitWrite(ULONG position, ULONG bytes, bool force) {
  if (position >= capacity_) return E_INVALIDARG;
  if (!force && FreeSpaceFrom(position) < bytes) return E_INVALIDARG;
  ULONG next = Wrap(static_cast<ULONGLONG>(position) + bytes);
  if (guard_ > 0 && bytes > 0) {
    ULONG first = std::min(bytes, capacity_ - position);
    RefreshMirror(position, first);
    RefreshMirror(0, std::min(bytes - first, capacity_));
  }
  writePosition_ = next;
  return static_cast<LONG>(next);
}

// The copy is split at the end of the ring, and CommitWrite then moves the write position and
// refreshes the mirror.
HRESULT RingBuffer::Write(const void *const *sources, ULONG sourceOffset, ULONG bytes) {
  if (FreeSpaceFrom() < bytes) return E_INVALIDARG;
  if (bytes == 0) return S_OK;
  ULONG first = std::min(bytes, capacity_ - writePosition_);
  for (ULONG i = 0; i < channelCount_; ++i) {
    if (!sources[i]) continue;
    const UCHAR *from = static_cast<const UCHAR *>(sources[i]) + sourceOffset;
    std::memcpy(buffers_[i] + writePosition_, from, first);
    std::memcpy(buffers_[i], from + first, bytes - first);
  }
  CommitWrite(writePosition_, bytes, false);
  return S_OK;
}

HRESULT RingBuffer::WriteChannels(const ChannelMap &ringMap, ULONG firstRingChannel, const void *const *sources,
                                  ULONG sourceCount, const ChannelMap &sourceMap, ULONG firstSourceChannel,
                                  ULONG sourceFrameOffset, ULONG channelCount, ULONG frames, bool mix) {
  // With no sources, S_FALSE is returned and nothing is written.
  if (sourceCount == 0) return S_FALSE;
  // Channel ranges are counted across buffers: two ring buffers of 8 channels each hold 16, so
  // first channel 12 with 6 channels is refused.
  if (channelCount_ == 0 || ringMap.bytesPerFrame == 0 ||
      static_cast<ULONGLONG>(ringMap.totalChannels) * channelCount_ <
          static_cast<ULONGLONG>(firstRingChannel) + channelCount ||
      static_cast<ULONGLONG>(sourceMap.totalChannels) * sourceCount <
          static_cast<ULONGLONG>(firstSourceChannel) + channelCount ||
      !IsKnownSampleFormat(ringMap.sampleFormatCode) || !IsKnownSampleFormat(sourceMap.sampleFormatCode))
    return E_INVALIDARG;

  // An identical layout, the same buffer count and starting channel, and no mixing allow a raw
  // byte copy through Write.
  bool sameLayout =
      ringMap.blocksPerFrame == sourceMap.blocksPerFrame && ringMap.blockStride == sourceMap.blockStride &&
      ringMap.channelsPerBlock == sourceMap.channelsPerBlock && ringMap.bytesPerSample == sourceMap.bytesPerSample &&
      ringMap.firstOffset == sourceMap.firstOffset && ringMap.sampleFormatCode == sourceMap.sampleFormatCode;
  if (channelCount_ == sourceCount && sameLayout && firstRingChannel == firstSourceChannel && !mix) {
    ULONGLONG bytes = static_cast<ULONGLONG>(frames) * sourceMap.bytesPerFrame;
    // A copy of the capacity or more can never fit, so it is refused before Write.
    if (bytes >= capacity_) return E_INVALIDARG;
    return Write(sources, sourceMap.bytesPerFrame * sourceFrameOffset, static_cast<ULONG>(bytes));
  }

  // Converted frames go into the free regions only; they are stored only when
  // all of them found room and the commit succeeds.
  ULONG first, second;
  ULONG position = GetWriteRegions(&first, &second);
  ULONG bytesPerFrame = ringMap.bytesPerFrame;
  // Only whole frames are placed: 20 frames of 8 bytes with spans of 96 and 400 put 12 at the
  // position and 8 at the start.
  ULONG atPosition = std::min(frames, first / bytesPerFrame);
  ULONG atStart = std::min(frames - atPosition, second / bytesPerFrame);
  void *targets[MaximumChannels];
  for (ULONG i = 0; i < channelCount_; ++i) targets[i] = buffers_[i] + position;
  HRESULT result = S_OK;
  if (atPosition > 0)
    result = CopyChannels(targets, channelCount_, ringMap, firstRingChannel, 0, sources, sourceCount, sourceMap,
                          firstSourceChannel, sourceFrameOffset, channelCount, atPosition, mix);
  // The wrapped part writes from the buffer start and reads source frames from atPosition onward.
  for (ULONG i = 0; i < channelCount_; ++i) targets[i] = buffers_[i];
  if (SUCCEEDED(result) && atStart > 0)
    result = CopyChannels(targets, channelCount_, ringMap, firstRingChannel, 0, sources, sourceCount, sourceMap,
                          firstSourceChannel, sourceFrameOffset + atPosition, channelCount, atStart, mix);
  if (FAILED(result)) return result;
  // When not every frame fit, the converted bytes stay uncommitted and S_OK is still returned.
  if (atPosition + atStart == frames) CommitWrite(position, frames * bytesPerFrame, false);
  return S_OK;
}

// The expected position rejects a caller working from an old view of the read position. With
// erase, the bytes are refilled before the position moves past them.
LONG RingBuffer::Consume(ULONG expectedReadPosition, ULONG bytes, bool ignoreFillLevel, bool erase) {
  if (expectedReadPosition != readPosition_) return E_FAIL;
  if (!ignoreFillLevel && GetFillLevel() < bytes) return E_INVALIDARG;
  if (bytes == 0) return static_cast<LONG>(readPosition_);
  if (erase) Erase(readPosition_, bytes);
  readPosition_ = Wrap(static_cast<ULONGLONG>(readPosition_) + bytes);
  return static_cast<LONG>(readPosition_);
}

LONG RingBuffer::Read(void *const *destinations, ULONG destinationOffset, ULONG bytes, bool ignoreFillLevel,
                      bool erase) {
  // A read of the capacity or more is refused whether or not the fill level is checked.
  if (bytes >= capacity_ || (!ignoreFillLevel && GetFillLevel() < bytes)) return E_INVALIDARG;
  if (bytes == 0) return static_cast<LONG>(readPosition_);
  ULONG first, second;
  GetReadRegions(true, &first, &second);
  // When the fill level is ignored, the first part runs to the end of the ring whatever the write
  // position. Capacity 1000, read 900, 300 bytes copies 100 bytes from the end, then 200 from the
  // start.
  first = std::min(bytes, ignoreFillLevel ? capacity_ - readPosition_ : first);
  for (ULONG i = 0; i < channelCount_; ++i) {
    if (!destinations[i]) continue;
    UCHAR *to = static_cast<UCHAR *>(destinations[i]) + destinationOffset;
    std::memcpy(to, buffers_[i] + readPosition_, first);
    std::memcpy(to + first, buffers_[i], bytes - first);
  }
  if (erase) Erase(readPosition_, bytes);
  readPosition_ = Wrap(static_cast<ULONGLONG>(readPosition_) + bytes);
  return static_cast<LONG>(readPosition_);
}
