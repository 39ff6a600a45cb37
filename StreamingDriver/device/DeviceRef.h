// The first fields of the device context seen as one record: through it the
// device model, the USB core and the timers reach the device, its remove lock
// and its PnP state, and nothing else.
#pragma once

#include <ks.h>

enum PnpState : ULONG {
  PnpStateAdded = 0,
  PnpStateStarted = 1,
  PnpStateStopPending = 2,
  PnpStateRemovePending = 3,
  PnpStateSurpriseRemovalInProgress = 4,
  PnpStateStopped = 5,
  PnpStateSurpriseRemoved = 6,
  PnpStateRemoved = 7,
  PnpStatePoweredDown = 8,
};

struct DeviceRef {
  PKSDEVICE device;
  IO_REMOVE_LOCK removeLock;
  ULONG previousPnpState;
  ULONG pnpState;

  // State 0, remove lock tagged "EDnV" with a high-water mark of 1000.
  void Init(PKSDEVICE ksDevice);
  bool AcquireRemoveLock();
  void ReleaseRemoveLock();
  // Late work (work items, timer ticks) runs only in the started state.
  bool IsStarted() const;
  void SetPnpState(ULONG state);
  // Both words at once: a cancelled query restores the state from before it.
  void SetPnpStates(ULONG previous, ULONG state);
  PDEVICE_OBJECT FunctionalDeviceObject() const { return device->FunctionalDeviceObject; }
};
static_assert(sizeof(DeviceRef) == 48 && offsetof(DeviceRef, device) == 0 && offsetof(DeviceRef, removeLock) == 8 &&
              offsetof(DeviceRef, previousPnpState) == 40 && offsetof(DeviceRef, pnpState) == 44);
