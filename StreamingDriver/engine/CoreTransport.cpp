#include "CoreTransport.h"

#include <winerror.h>

#include <algorithm>
#include <cstring>

#include "ConvertSamples.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

namespace {

// The playback ring holds this many maximum periods (three without OUT pipes).
constexpr ULONG RingPeriods = 4;
constexpr ULONG RingPeriodsWithoutPipes = 3;
// Ring positions travel in signed 32-bit values.
constexpr ULONGLONG LargestRing = 0x7FFFFFFF;
// Marked-word silence: marker 0x40 on audio channels, 0x80 on extra channels,
// as 32-bit little-endian values.
constexpr ULONG SilenceMarker = 64;
constexpr ULONG ExtraChannelSilenceMarker = 128;

ULONG PipeCount(const StreamLayout &layout) {
  return layout.blocksPerFrame ? layout.blockTotal / layout.blocksPerFrame : 0;
}

// One playback frame of silence for the marked-word format, from non-paged
// pool; null when it cannot be allocated (the ring then fills with zeros).
UCHAR *BuildSilencePattern(const StreamLayout &layout, ULONG bytesPerFrame) {
  auto *pattern = static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, bytesPerFrame, StreamingObjectTag));
  if (!pattern) return nullptr;
  std::memset(pattern, 0, bytesPerFrame);
  ULONG slots = layout.channelsPerBlock + layout.extraChannelsPerBlock;
  for (ULONG block = 0; block < layout.blocksPerFrame; ++block)
    for (ULONG slot = 0; slot < slots; ++slot) {
      ULONGLONG offset = static_cast<ULONGLONG>(block) * layout.blockStride + layout.firstOffset +
                         static_cast<ULONGLONG>(slot) * layout.bytesPerSample;
      if (offset + sizeof(ULONG) > bytesPerFrame) continue;
      ULONG value = slot < layout.channelsPerBlock ? SilenceMarker : ExtraChannelSilenceMarker;
      std::memcpy(pattern + offset, &value, sizeof value);
    }
  return pattern;
}

void FreePattern(UCHAR *pattern) {
  if (pattern) ExFreePoolWithTag(pattern, StreamingObjectTag);
}

}  // namespace

CoreTransport::CoreTransport(TransportOwner *owner)
    : stateLock_(0),
      transferLock_(0),
      client_(nullptr),
      capabilities_{},
      rateIndex_(0),
      rate_(0),
      capturePipeCount_(0),
      silence_(nullptr),
      silenceLength_(0),
      owner_(owner),
      playbackPosition_(0),
      lastOutFrame_(-1),
      lastOutFrames_(0),
      lastOutPosition_(0),
      gapFrame_(0),
      gapFrames_(0),
      gapPosition_(0),
      capturedFrames_(0),
      consumedFrames_(0) {
  KeInitializeSpinLock(&stateLock_);
  KeInitializeSpinLock(&transferLock_);
}

CoreTransport::~CoreTransport() { FreePattern(silence_); }

void CoreTransport::Shutdown() {
  RingBuffer released;
  UCHAR *pattern;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    client_ = nullptr;
    rate_ = 0;
    owner_ = nullptr;
    ring_.Swap(released);
    pattern = InstallSilencePattern(nullptr, 0);
  }
  FreePattern(pattern);
}

void CoreTransport::SetEngine(TransportClient *client) {
  QueuedSpinLockScope transfer(transferLock_, LockLevel::Raise);
  QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
  client_ = client;
}

void CoreTransport::GetCapabilities(CapabilitiesRecord *record) {
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  *record = capabilities_;
}

ULONG CoreTransport::GetRate(ULONG *configurationId, ULONG *rateIndex) {
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  *configurationId = capabilities_.configurationId;
  *rateIndex = rateIndex_;
  return rate_;
}

// Contiguous memory is allocated and freed at PASSIVE_LEVEL only: the old ring
// is taken out under the lock, resized outside it and put back under it. In
// between, playback requests find no ring, as they do for a no-audio record.
LONG CoreTransport::SetCapabilities(const CapabilitiesRecord &record) {
  PAGED_CODE();
  if (!owner_ || owner_->IsConfigured()) return E_FAIL;
  ULONGLONG guardFrames = owner_->GetUsbLayerValue();

  ChannelMap playbackMap, captureMap;
  ULONG pipes = 0, capturePipes = 0;
  ULONGLONG capacity = 0, guard = 0;
  if (!record.noAudio) {
    playbackMap.Init(record.outputLayout);
    captureMap.Init(record.inputLayout);
    pipes = PipeCount(record.outputLayout);
    capturePipes = PipeCount(record.inputLayout);
    ULONG periods = record.outputLayout.blockTotal ? RingPeriods : RingPeriodsWithoutPipes;
    capacity = static_cast<ULONGLONG>(periods) * record.maximumPeriodFrames * playbackMap.bytesPerFrame;
    guard = std::min<ULONGLONG>(guardFrames * playbackMap.bytesPerFrame, capacity);
  }

  RingBuffer staging;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    ring_.Swap(staging);
  }
  HRESULT allocated = capacity > LargestRing
                          ? E_OUTOFMEMORY
                          : staging.Allocate(static_cast<ULONG>(capacity), pipes, static_cast<ULONG>(guard), true);
  UCHAR *pattern = nullptr;
  if (SUCCEEDED(allocated) && capacity > 0 && record.outputLayout.sampleFormatCode == SampleFormat24InMarkedWord)
    pattern = BuildSilencePattern(record.outputLayout, playbackMap.bytesPerFrame);

  UCHAR *replaced;
  ULONG previousRate, rate, id;
  TransportClient *client;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    previousRate = rate_;
    capabilities_ = record;
    if (rateIndex_ >= capabilities_.rateCount) rateIndex_ = capabilities_.rateCount ? capabilities_.rateCount - 1 : 0;
    playbackMap_ = playbackMap;
    captureMap_ = captureMap;
    capturePipeCount_ = capturePipes;
    ring_.Swap(staging);
    rate_ = capabilities_.rateCount && capabilities_.rates ? capabilities_.rates[rateIndex_] : 0;
    replaced = InstallSilencePattern(pattern, playbackMap.bytesPerFrame);
    ClearPlaybackLocked();
    rate = rate_;
    id = capabilities_.configurationId;
    client = client_;
  }
  FreePattern(replaced);
  {
    // The engine's own locks come before the state lock, so it hears of the
    // record under the transfer lock only, which also keeps it bound.
    QueuedSpinLockScope transfer(transferLock_, LockLevel::Raise);
    if (client_) client_->OnFormatChanged(record);
  }
  owner_->SetRateTable(record);
  if (rate != previousRate && client) client->NotifyRateChanged(id, rate);
  return FAILED(allocated) ? PlaybackRingFailed : 0;
}

UCHAR *CoreTransport::InstallSilencePattern(UCHAR *pattern, ULONG length) {
  UCHAR *replaced = silence_;
  silence_ = pattern;
  silenceLength_ = pattern ? length : 0;
  if (pattern) ring_.SetFillPattern(silence_, silenceLength_);
  return replaced;
}

ULONG CoreTransport::SetRate(ULONG *configurationId, ULONG rateIndex) {
  bool changed = false;
  ULONG rate;
  TransportClient *client;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
    if (*configurationId == capabilities_.configurationId && rateIndex < capabilities_.rateCount &&
        capabilities_.rates && owner_) {
      if (NT_SUCCESS(owner_->SetSampleRateIndex(*configurationId, rateIndex))) {
        changed = capabilities_.rates[rateIndex] != rate_;
        rateIndex_ = rateIndex;
        rate_ = capabilities_.rates[rateIndex];
      }
    } else {
      *configurationId = capabilities_.configurationId;
    }
    rate = rate_;
    client = client_;
  }
  if (changed && client) client->NotifyRateChanged(*configurationId, rate);
  return rate;
}

NTSTATUS CoreTransport::SetAudioEnabled(ULONG enable) { return owner_ ? owner_->SetAudioEnabled(enable) : STATUS_SUCCESS; }

// The capture counter restarts with the consumption counter: the playback
// position is derived from their difference.
void CoreTransport::ResetTransferState() {
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  lastOutFrame_ = -1;
  lastOutFrames_ = 0;
  bounces_.Reset();
  consumedFrames_ = 0;
  capturedFrames_ = 0;
}

void CoreTransport::ClearPlayback() {
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  ClearPlaybackLocked();
}

void CoreTransport::ClearPlaybackLocked() {
  ring_.Clear();
  lastOutPosition_ = 0;
}

// A stream in step writes a period at about the lead and needs the period
// and the window free before the read position. The lead grows with the
// capture callback delay, which a loaded host's late completions raise for
// minutes; here it stops at a delay of about 9 ms at 96000. Beyond about
// 14 ms every period of a stream in step would find less than the window
// free and be dropped.
LONG CoreTransport::LongestLead() const {
  ULONG frames = BytesPerPlaybackFrame() ? ring_.GetCapacity() / BytesPerPlaybackFrame() : 0;
  return static_cast<LONG>(frames - std::min(frames, 2 * capabilities_.maximumPeriodFrames));
}

ULONG CoreTransport::AdvancePosition(ULONG position, LONG frames) const {
  LONGLONG sum = static_cast<LONGLONG>(position) + static_cast<LONGLONG>(frames) * BytesPerPlaybackFrame();
  ULONG capacity = ring_.GetCapacity();
  if (capacity == 0) return static_cast<ULONG>(sum);
  LONGLONG wrapped = sum % capacity;
  return static_cast<ULONG>(wrapped < 0 ? wrapped + capacity : wrapped);
}

void CoreTransport::RefreshBounceCopies(ULONG position, ULONG frames) {
  ULONG capacity = ring_.GetCapacity();
  ULONGLONG bytes = static_cast<ULONGLONG>(frames) * BytesPerPlaybackFrame();
  ULONG first = static_cast<ULONG>(std::min<ULONGLONG>(bytes, capacity - position));
  ULONG second = static_cast<ULONG>(std::min<ULONGLONG>(bytes - first, capacity));
  for (ULONG i = 0; i < ring_.GetChannelCount(); ++i) {
    UCHAR *buffer = ring_.GetBuffer(i);
    bounces_.Refresh(i, buffer + position, first, buffer, second);
  }
}

LONG CoreTransport::OnCaptureData(ULONG, const void *const *captureBuffers, ULONG capturedFrames, ULONG statusFlags,
                                  ULONG nominalFrames, LONG positionOffset) {
  QueuedSpinLockScope transfer(transferLock_, LockLevel::AtDispatch);
  TransportClient *client;
  ULONG id;
  LONG position;
  {
    QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
    if (ring_.GetCapacity() > 0) {
      ULONG read = ring_.GetReadPosition();
      ring_.Consume(read, nominalFrames * BytesPerPlaybackFrame(), true, true);
      RefreshBounceCopies(read, nominalFrames);
      consumedFrames_ += nominalFrames;
      capturedFrames_ += capturedFrames;
      bool hasOffset = capabilities_.playbackOffsets && rateIndex_ < capabilities_.rateCount;
      LONG lead = static_cast<LONG>(capturedFrames_ - consumedFrames_) + positionOffset +
                  (hasOffset ? static_cast<LONG>(capabilities_.playbackOffsets[rateIndex_]) : 0);
      playbackPosition_ = AdvancePosition(ring_.GetReadPosition(), std::min(lead, LongestLead()));
    }
    client = client_;
    id = capabilities_.configurationId;
    position = static_cast<LONG>(playbackPosition_);
  }
  if (!client) return -1;
  // The capture layout changes only while the core does not stream (a new
  // record is refused meanwhile), so the engine reads it without the lock.
  return client->OnTransfer(id, captureBuffers, captureMap_, capturePipeCount_, capturedFrames, position, statusFlags);
}

void CoreTransport::FillPlaybackData(ULONG startFrame, ULONG frames, ULONG pipe, void **packet,
                                     ULONG previousStartFrame, ULONG previousFrames) {
  QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
  ULONG capacity = ring_.GetCapacity();
  if (capacity == 0) {
    *packet = nullptr;
    return;
  }
  ULONG count = std::max(frames, 1U);
  LONG start = static_cast<LONG>(startFrame);
  if (start == lastOutFrame_ && count > lastOutFrames_) lastOutFrames_ = count;

  bool following = lastOutFrames_ == 0;
  if (following) lastOutFrame_ = static_cast<LONG>(previousStartFrame);
  ULONG position;
  if (following || static_cast<LONG>(startFrame - static_cast<ULONG>(lastOutFrame_)) > 0) {
    if (static_cast<LONG>(previousStartFrame) == lastOutFrame_) {
      position = AdvancePosition(lastOutPosition_, static_cast<LONG>(lastOutFrames_));
    } else {
      gapFrame_ = static_cast<LONG>(previousStartFrame);
      gapFrames_ = previousFrames;
      gapPosition_ = AdvancePosition(lastOutPosition_, static_cast<LONG>(previousFrames));
      position = AdvancePosition(gapPosition_, static_cast<LONG>(count));
    }
    lastOutFrame_ = start;
    lastOutFrames_ = count;
    lastOutPosition_ = position;
  } else {
    position = start == gapFrame_ ? gapPosition_ : lastOutPosition_;
  }

  ULONG buffer = pipe < ring_.GetChannelCount() ? pipe : 0;
  UCHAR *bufferStart = ring_.GetBuffer(buffer);
  UCHAR *address = bufferStart + position;
  if (!*packet) {
    *packet = address;
    return;
  }
  // A transfer inside one page is sent from the ring itself; one that crosses
  // a page is copied, no further than the ring and its mirror reach.
  ULONG bytes = static_cast<ULONG>(std::min<ULONGLONG>(static_cast<ULONGLONG>(count) * BytesPerPlaybackFrame(),
                                                       capacity + ring_.GetGuard() - position));
  if (position / PAGE_SIZE == (position + bytes - 1) / PAGE_SIZE || bounces_.IsFull()) {
    *packet = address;
    return;
  }
  std::memcpy(*packet, address, bytes);
  ULONG first = std::min(bytes, capacity - position);
  bounces_.Append({buffer, address, first, bufferStart, bytes - first, static_cast<UCHAR *>(*packet)});
}

void CoreTransport::OnPlaybackDone(ULONG pipe, const void *packet) {
  QueuedSpinLockScope state(stateLock_, LockLevel::AtDispatch);
  bounces_.Remove(pipe, packet);
}

LONG CoreTransport::WritePlayback(ULONG configurationId, LONG *position, const void *const *buffers, ULONG bufferCount,
                                  const ChannelMap &clientMap, const ChannelSpan *spans, ULONG spanCount,
                                  ULONG frames) {
  if (*position < 0) return E_PENDING;
  QueuedSpinLockScope state(stateLock_, LockLevel::Raise);
  if (configurationId != capabilities_.configurationId) return E_PENDING;
  ULONG capacity = ring_.GetCapacity();
  if (capacity == 0) return 0;
  ULONG at = static_cast<ULONG>(*position);
  // A position from before the ring was resized is no position at all.
  if (at >= capacity) {
    *position = -1;
    return E_PENDING;
  }
  ring_.CommitWrite(at, 0, false);
  LONGLONG freeFrames = ring_.FreeSpaceFrom() / BytesPerPlaybackFrame();
  LONGLONG window = capabilities_.maximumPeriodFrames;
  LONG result = 0;
  if (freeFrames < window) {
    result = PlaybackOutOfWindow;
  } else if (freeFrames - frames < window) {
    return PlaybackNoRoomYet;
  } else {
    ULONG clientChannel = 0;
    for (ULONG i = 0; i < spanCount; ++i) {
      ring_.CommitWrite(at, 0, false);
      ring_.WriteChannels(playbackMap_, spans[i].firstWireChannel, buffers, bufferCount, clientMap, clientChannel, 0,
                          spans[i].channelCount, frames, true);
      clientChannel += spans[i].channelCount;
    }
    RefreshBounceCopies(at, frames);
  }
  *position = static_cast<LONG>(AdvancePosition(at, static_cast<LONG>(frames)));
  return result;
}
