// The device context's lists of open filters and what walks them. Each list
// has its own spin lock: the walks run from property handlers, work items and
// engine callbacks at up to DISPATCH_LEVEL.
#include "ControlFilter.h"
#include "DeviceContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "StreamingFilter.h"

// Pushes at the head under the control list lock, which is why the list reads newest first. The
// instance's next_ is overwritten, so an instance already on the list must not be added twice.
void DeviceContext::AddControlInstance(ControlFilterInstance *instance) {
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  instance->next_ = controlInstances_;
  controlInstances_ = instance;
}

// Walks by the address of each link, so unlinking the head and unlinking an inner node are the
// same store. An instance that is not on the list leaves it unchanged, and only the first match is
// removed.
void DeviceContext::RemoveControlInstance(ControlFilterInstance *instance) {
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  for (ControlFilterInstance **link = &controlInstances_; *link; link = &(*link)->next_) {
    if (*link == instance) {
      *link = instance->next_;
      instance->next_ = nullptr;
      return;
    }
  }
}

// The lock is held across every KsGenerateEvents call, so RemoveControlInstance cannot finish
// while an instance's filter is being used in the walk.
void DeviceContext::GenerateEvent(const GUID &set, ULONG id) {
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  for (ControlFilterInstance *instance = controlInstances_; instance; instance = instance->next_)
    KsGenerateEvents(instance->filter_, &set, id, 0, nullptr, nullptr, nullptr);
}

void DeviceContext::SignalClientEvents() {
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  for (ControlFilterInstance *instance = controlInstances_; instance; instance = instance->next_)
    instance->SignalEvent();
}

// Counts the instances whose direct stream reports running. For example, three open instances with
// one running give 1, and AnyDirectStreamRunning then answers true.
ULONG DeviceContext::CountRunningDirectStreams() {
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  ULONG running = 0;
  for (ControlFilterInstance *instance = controlInstances_; instance; instance = instance->next_)
    if (instance->direct_.IsRunning()) ++running;
  return running;
}

bool DeviceContext::AnyDirectStreamRunning() { return CountRunningDirectStreams() != 0; }

bool DeviceContext::AnyDirectStreamOffGridAt(ULONG rateIndex) {
  // The grid is built before the lock is raised. An invalid grid answers false without walking, so
  // no stream counts as off grid at such a rate. The walk stops at the first instance that runs
  // off grid.
  DirectStreamContext::SizeGrid grid = DirectStreamContext::GridAt(this, rateIndex);
  if (!grid.valid) return false;
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  for (ControlFilterInstance *instance = controlInstances_; instance; instance = instance->next_)
    if (instance->direct_.RunsOffGrid(grid)) return true;
  return false;
}

void DeviceContext::ResnapDirectStreamBufferSizes() {
  // The grid in force is read once, outside the lock, and the same grid goes to every instance, so
  // all open handles snap against one rate.
  DirectStreamContext::SizeGrid grid = DirectStreamContext::CurrentGrid(this);
  QueuedSpinLockScope lock(controlListLock_, LockLevel::Raise);
  for (ControlFilterInstance *instance = controlInstances_; instance; instance = instance->next_)
    instance->direct_.OnSampleRateChanged(grid);
}

void DeviceContext::AddAudioFilter(PKSFILTER filter) { AddFilter(audioFilters_, audioListLock_, filter); }

void DeviceContext::RemoveAudioFilter(PKSFILTER filter) { RemoveFilter(audioFilters_, audioListLock_, filter); }

void DeviceContext::AddMidiFilter(PKSFILTER filter) { AddFilter(midiFilters_, midiListLock_, filter); }

void DeviceContext::RemoveMidiFilter(PKSFILTER filter) { RemoveFilter(midiFilters_, midiListLock_, filter); }

bool DeviceContext::AnyAudioPinStreaming() {
  return AnyFilter(audioFilters_, audioListLock_, &StreamingFilter::IsStreaming);
}

bool DeviceContext::AnyAudioPinHoldingRate() {
  return AnyFilter(audioFilters_, audioListLock_, &StreamingFilter::HoldsRate);
}

bool DeviceContext::AnyMidiPinStreaming() {
  return AnyFilter(midiFilters_, midiListLock_, &StreamingFilter::IsStreaming);
}

void DeviceContext::AddFilter(FilterNode *&head, KSPIN_LOCK &lock, PKSFILTER filter) {
  // A null filter and a failed allocation both return silently, and the filter is then simply
  // absent from the list that the Any* queries walk. The node is allocated before the lock is
  // raised, so only the two pointer stores run under it.
  if (!filter) return;
  auto *node = static_cast<FilterNode *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterNode), StreamingObjectTag));
  if (!node) return;
  node->filter = filter;
  QueuedSpinLockScope scope(lock, LockLevel::Raise);
  node->next = head;
  head = node;
}

// Unlinks only the first node holding the filter; a filter not on the list changes nothing. The
// node is freed after the lock scope closes, so the pool call runs outside the spin lock.
void DeviceContext::RemoveFilter(FilterNode *&head, KSPIN_LOCK &lock, PKSFILTER filter) {
  FilterNode *found = nullptr;
  {
    QueuedSpinLockScope scope(lock, LockLevel::Raise);
    for (FilterNode **link = &head; *link; link = &(*link)->next) {
      if ((*link)->filter == filter) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  if (found) ExFreePoolWithTag(found, StreamingObjectTag);
}

// Each node's filter Context is taken as a StreamingFilter, and the member pointer lets one walk
// serve both IsStreaming and HoldsRate. The lock is held for the whole walk, so no node can be
// unlinked and freed while it is being asked.
bool DeviceContext::AnyFilter(FilterNode *const &head, KSPIN_LOCK &lock, bool (StreamingFilter::*ask)()) {
  QueuedSpinLockScope scope(lock, LockLevel::Raise);
  for (FilterNode *node = head; node; node = node->next)
    if ((static_cast<StreamingFilter *>(node->filter->Context)->*ask)()) return true;
  return false;
}

// Takes no lock: it is only for lists nobody else reaches any more. The nodes are freed, the
// filters are left untouched, and head ends null.
void DeviceContext::FreeNodes(FilterNode *&head) {
  while (FilterNode *node = head) {
    head = node->next;
    ExFreePoolWithTag(node, StreamingObjectTag);
  }
}
