/*
 * Implements the setup and per-batch transfer of a capture or direct stream. Every SetFormat
 * variant ends in SetFormatFull, which records maps and period, finds the channel spans and
 * allocates a ring of two periods. SetInputBuffers first drains frames waiting in the ring into
 * the new buffers; Transfer copies each capture batch into the current period and parks the rest
 * in the ring. progress_ counts frames of the current period and fill_ the frames waiting in the
 * ring, and Reset sets progress_ to -1.
 */
#include "AudioStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelCopy.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

AudioStream::AudioStream(EngineClient *owner, bool direct)
    : EngineStream(owner),
      progress_(0),
      ring_(),
      ringFrames_(0),
      direct_(direct),
      buffers_(nullptr),
      outputState_(OutputNone),
      outputBuffers_(nullptr),
      fill_(0),
      outputSpans_{},
      outputSpanCount_(0),
      outputMap_(),
      outputBufferCount_(0),
      next_(nullptr) {}

AudioStream *AudioStream::Create(EngineClient *owner, bool direct) {
  // The memory is zeroed before placement new, so members neither constructor sets start at zero.
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(AudioStream), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(AudioStream));
  return new (memory) AudioStream(owner, direct);
}

void AudioStream::Destroy(AudioStream *stream) {
  // Reset releases the ring before the destructor runs; the memory is freed with the tag it was
  // allocated with.
  stream->Reset();
  stream->~AudioStream();
  ExFreePoolWithTag(stream, StreamingObjectTag);
}

void AudioStream::Reset() {
  marker_ = 0;
  progress_ = -1;
  ring_.Release();
}

HRESULT AudioStream::SetFormat(const CapabilitiesRecord &record, ULONG period, const ChannelMap &clientMap,
                               ULONG clientBufferCount, ULONG firstChannel, ULONG channelCount) {
  // Capture streams have no output side: an empty output map, no output buffers and an empty
  // output channel range.
  return SetFormatFull(record, period, clientMap, clientBufferCount, ChannelMap(), 0, firstChannel, channelCount, 0,
                       0);
}

HRESULT AudioStream::SetFormatChecked(const CapabilitiesRecord &record, ULONG period, const ChannelMap &inputMap,
                                      ULONG inputBufferCount, const ChannelMap &outputMap, ULONG outputBufferCount,
                                      ULONG inputFirst, ULONG inputCount, ULONG outputFirst, ULONG outputCount) {
  if (period > record.maximumBufferFrames) return E_FAIL;
  return SetFormatFull(record, period, inputMap, inputBufferCount, outputMap, outputBufferCount, inputFirst,
                       inputCount, outputFirst, outputCount);
}

HRESULT AudioStream::SetFormatFull(const CapabilitiesRecord &record, ULONG period, const ChannelMap &inputMap,
                                   ULONG inputBufferCount, const ChannelMap &outputMap, ULONG outputBufferCount,
                                   ULONG inputFirst, ULONG inputCount, ULONG outputFirst, ULONG outputCount) {
  if (IsRunning()) return E_FAIL;
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  configurationId_ = record.configurationId;
  clientMap_ = inputMap;
  clientBufferCount_ = inputBufferCount;
  outputMap_ = outputMap;
  outputBufferCount_ = outputBufferCount;
  period_ = period;
  HRESULT result = FindChannelSpans(record.input, inputFirst, inputCount, spans_, MaximumSpans, &spanCount_);
  if (SUCCEEDED(result))
    result = FindChannelSpans(record.output, outputFirst, outputCount, outputSpans_, MaximumSpans, &outputSpanCount_);
  // Any span failure clears both span lists and becomes E_FAIL, yet the ring is still allocated
  // and the run state reset below.
  if (FAILED(result)) {
    spanCount_ = outputSpanCount_ = 0;
    result = E_FAIL;
  }
  spanChannels_ = 0;
  for (ULONG i = 0; i < spanCount_; ++i) spanChannels_ += spans_[i].channelCount;
  // Without a ring, frames beyond a period are reported as an overflow.
  ringFrames_ = 2 * period;
  // E.g. a 64-frame period gives a 128-frame ring, sized in bytes by the input map's frame size.
  HRESULT allocated = ring_.Allocate(ringFrames_ * inputMap.bytesPerFrame, inputBufferCount, 0, false);
  // A failed allocation is an error only when input channels would use the ring.
  bool ringMissing = FAILED(allocated) && spanChannels_ != 0;
  if (ringMissing) ringFrames_ = 0;
  fill_ = 0;
  progress_ = 0;
  buffers_ = nullptr;
  outputState_ = OutputNone;
  if (FAILED(result)) return result;
  return ringMissing ? E_OUTOFMEMORY : S_OK;
}

bool AudioStream::PeriodUnderWay() const {
  return running_ && buffers_ != nullptr && progress_ >= 0 && static_cast<ULONG>(progress_) < period_;
}

ULONG AudioStream::MissingFrames() const {
  // A negative progress_ counts as 0, so after a reset the whole period is missing.
  ULONG done = progress_ > 0 ? static_cast<ULONG>(progress_) : 0;
  return done < period_ ? period_ - done : 0;
}

HRESULT AudioStream::SetInputBuffers(void *const *buffers, ULONG period) {
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  if (PeriodUnderWay()) return E_FAIL;
  if (period != 0) period_ = period;
  buffers_ = buffers;
  // E.g. 100 frames waiting and a 64-frame period: 64 go into the new buffers, 36 stay, and
  // progress_ of 64 marks the period complete, which the next Transfer reports.
  ULONG take = std::min(fill_, period_);
  if (take != 0 && spanChannels_ != 0)
    ring_.Read(buffers, 0, take * clientMap_.bytesPerFrame, false, false);
  fill_ -= take;
  progress_ = static_cast<LONG>(take);
  return S_OK;
}

void AudioStream::SetOutputBuffers(const void *const *buffers) {
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  outputBuffers_ = buffers;
  __atomic_store_n(&outputState_, OutputGiven, __ATOMIC_RELEASE);
}

void AudioStream::ClearOutputReady() {
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  __atomic_store_n(&outputState_, OutputNone, __ATOMIC_RELEASE);
}

void AudioStream::ClearRun() {
  progress_ = 0;
  ring_.Clear();
  fill_ = 0;
  position_ = -1;
  outputState_ = OutputNone;
}

// Frames beyond the period go to the ring, as far as it has room; the period
// counts as complete also when it was before the batch, so that a period the
// new buffers completed at once is reported now.
AudioStream::TransferResult AudioStream::Transfer(const void *const *sources, const ChannelMap &sourceMap,
                                                  ULONG sourceCount, ULONG frames) {
  TransferResult result = {false, false};
  if (frames == 0) return result;
  // With no frames missing, take is 0 and the whole batch counts as completing the period.
  ULONG take = std::min(MissingFrames(), frames);
  if (take != 0) {
    if (buffers_ != nullptr) {
      ULONG channel = 0;
      for (ULONG i = 0; i < spanCount_; ++i) {
        // Spans fill consecutive client channels, starting at the frame the current progress_
        // gives.
        CopyChannels(buffers_, clientBufferCount_, clientMap_, channel, static_cast<ULONG>(progress_), sources,
                     sourceCount, sourceMap, spans_[i].firstWireChannel, 0, spans_[i].channelCount, take, false);
        channel += spans_[i].channelCount;
      }
    }
    progress_ += static_cast<LONG>(take);
    if (static_cast<ULONG>(progress_) < period_) return result;
  }
  result.periodComplete = true;
  ULONG leftover = frames - take;
  if (leftover == 0) return result;
  // One ring frame stays free: an empty 128-frame ring has room for 127.
  ULONG room = ringFrames_ > fill_ + 1 ? ringFrames_ - fill_ - 1 : 0;
  // E.g. period 64, progress_ 60, 140 frames: 4 complete the period, 136 are left, 127 fit and an
  // overflow is reported.
  if (leftover > room) {
    result.overflow = true;
    leftover = room;
  }
  if (leftover != 0 && spanChannels_ != 0) {
    ULONG at = ring_.GetWritePosition();
    ULONG channel = 0;
    for (ULONG i = 0; i < spanCount_; ++i) {
      // The same position `at` is given before each span, and each span's source frames are taken
      // from frame `take` on.
      ring_.CommitWrite(at, 0, false);
      ring_.WriteChannels(clientMap_, channel, sources, sourceCount, sourceMap, spans_[i].firstWireChannel, take,
                          spans_[i].channelCount, leftover, false);
      channel += spans_[i].channelCount;
    }
  }
  // fill_ grows even when no input channels were copied, so SetInputBuffers still counts those
  // frames into the next period.
  fill_ += leftover;
  return result;
}
