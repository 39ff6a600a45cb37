/*
 * Sets up the device record's remove lock and PnP state. pnpState is stored with release order, so
 * IsStarted's acquire read at DISPATCH_LEVEL sees each change.
 */
#include "DeviceRef.h"

#include "PoolTags.h"

void DeviceRef::Init(PKSDEVICE ksDevice) {
  device = ksDevice;
  previousPnpState = PnpStateAdded;
  pnpState = PnpStateAdded;
  IoInitializeRemoveLockEx(&removeLock, RemoveLockTag, 0, 1000, sizeof(IO_REMOVE_LOCK));
}

// Fails once removal has started and the lock refuses new holders.
bool DeviceRef::AcquireRemoveLock() {
  return NT_SUCCESS(IoAcquireRemoveLockEx(&removeLock, nullptr, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK)));
}

void DeviceRef::ReleaseRemoveLock() { IoReleaseRemoveLockEx(&removeLock, nullptr, sizeof(IO_REMOVE_LOCK)); }

// Read at DISPATCH_LEVEL while PnP changes it at PASSIVE_LEVEL.
bool DeviceRef::IsStarted() const { return __atomic_load_n(&pnpState, __ATOMIC_ACQUIRE) == PnpStateStarted; }

void DeviceRef::SetPnpState(ULONG state) {
  // previousPnpState is a plain write; only pnpState is published atomically.
  previousPnpState = pnpState;
  __atomic_store_n(&pnpState, state, __ATOMIC_RELEASE);
}

void DeviceRef::SetPnpStates(ULONG previous, ULONG state) {
  previousPnpState = previous;
  __atomic_store_n(&pnpState, state, __ATOMIC_RELEASE);
}
