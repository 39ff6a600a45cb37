/*
 * Render streams live in non-paged pool: Create zeroes the memory and builds the object with
 * placement new, and Destroy runs the destructor by hand before freeing. SetFormat takes the
 * record's window and channel spans under the stream lock. SetBuffers swaps the buffers unless a
 * period is pending.
 */
#include "RenderStream.h"

#include <cstring>
#include <new>

#include "PoolTags.h"
#include "QueuedSpinLock.h"

RenderStream::RenderStream(EngineClient *owner)
    : EngineStream(owner), buffers_(nullptr), countdown_(0), window_(0), next_(nullptr), pending_(false) {}

RenderStream *RenderStream::Create(EngineClient *owner) {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(RenderStream), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(RenderStream));
  return new (memory) RenderStream(owner);
}

void RenderStream::Destroy(RenderStream *stream) {
  // Once the memory is released, marker_ no longer equals LiveMarker.
  stream->marker_ = 0;
  stream->~RenderStream();
  ExFreePoolWithTag(stream, StreamingObjectTag);
}

HRESULT RenderStream::SetFormat(const CapabilitiesRecord &record, ULONG period, const ChannelMap &clientMap,
                                ULONG clientBufferCount, ULONG firstChannel, ULONG channelCount) {
  // This check runs before the lock is taken. A period of 0 passes it.
  if (IsRunning() || period > record.maximumBufferFrames) return E_FAIL;
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  configurationId_ = record.configurationId;
  window_ = record.maximumPeriodFrames;
  clientMap_ = clientMap;
  clientBufferCount_ = clientBufferCount;
  period_ = period;
  // When this call fails, spanCount_ stays 0, so spanChannels_ becomes 0. The other fields have
  // already been replaced by then.
  HRESULT result = FindChannelSpans(record.output, firstChannel, channelCount, spans_, MaximumSpans, &spanCount_);
  spanChannels_ = 0;
  for (ULONG i = 0; i < spanCount_; ++i) spanChannels_ += spans_[i].channelCount;
  return FAILED(result) ? E_FAIL : S_OK;
}

HRESULT RenderStream::SetBuffers(const void *const *buffers, ULONG period) {
  QueuedSpinLockScope scope(lock_, LockLevel::Raise);
  if (pending_) return E_FAIL;
  // A period of 0 keeps the period set by SetFormat or by an earlier call.
  if (period != 0) period_ = period;
  buffers_ = buffers;
  return S_OK;
}
