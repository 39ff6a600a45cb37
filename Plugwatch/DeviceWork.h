// The device work the service frame hands on to: the start-up steps after
// the settings restore (notification registration, the scan of present
// devices, the rebinding checks), device events, session changes and the
// detaching of every instance. The frame calls these on its two threads and
// serialises them (Plugwatch::Plugwatch); an implementation needs no lock of
// its own for them.
#pragma once

#include <windows.h>

#include <winsvc.h>

namespace Plugwatch {

class DeviceWork {
 public:
  virtual ~DeviceWork() = default;
  // OnStart's steps after the restore, on the ServiceMain thread; `status`
  // is the handle that device notifications register with.
  virtual void StartUp(SERVICE_STATUS_HANDLE status) = 0;
  // SERVICE_CONTROL_DEVICEEVENT with its event type and data.
  virtual void OnDeviceEvent(DWORD eventType, LPVOID eventData) = 0;
  // SERVICE_CONTROL_SESSIONCHANGE with its event type.
  virtual void OnSessionChange(DWORD eventType) = 0;
  // Unregisters each device notification StartUp registered.
  virtual void UnregisterNotifications() = 0;
  // Marks every instance key detached (control 128 and the stop).
  virtual void MarkAllInstancesDetached() = 0;
};

}  // namespace Plugwatch
