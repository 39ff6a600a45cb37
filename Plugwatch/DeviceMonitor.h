// The service's device work: the start-up steps after the settings
// restore, device-interface events, and the detaching of every instance.
// The kernel driver's control filter (a topology interface whose path holds
// the package GUID) arriving finds or makes its device instance's key,
// marks it attached and starts the broker with the instance's device id
// text; its removal marks the instance detached. Registry work is in
// DeviceInstances, the start of programs in ProgramLaunch.
//
// The rebinding triggers (RebindTriggers.h) take the audio and USB-device
// interfaces: their classes are registered and scanned at the start only
// when their candidate list is not empty. A logon (session change 5) scans
// the audio interfaces again; other known session changes (1 to 9) do
// nothing, an unknown one logs the error "OnSessionChange: ERROR
// unrecognized session change event".
//
// Decided: an arrival of a path that this service already attached and
// has not seen go is ignored, so a device seen both by the start-up scan
// and by a notification that came meanwhile is attached once (one broker
// start). A missed removal (the registry says attached, this service never
// saw the path) still resets the instance's flags first.
#pragma once

#include <set>
#include <string>

#include "DeviceWork.h"
#include "RebindTriggers.h"

namespace Plugwatch {

class Plugwatch;

class DeviceMonitor : public DeviceWork {
 public:
  void StartUp(SERVICE_STATUS_HANDLE status) override;
  void OnDeviceEvent(DWORD eventType, LPVOID eventData) override;
  void OnSessionChange(DWORD eventType) override;
  void UnregisterNotifications() override;
  void MarkAllInstancesDetached() override;

 private:
  void OnInterfaceArrival(const GUID &category, const std::u16string &path);
  void OnInterfaceRemoval(const GUID &category, const std::u16string &path);
  // Every present interface of the class counts as an arrival.
  void EnumeratePresentInterfaces(const GUID &category);
  void OnDeviceAttach(const std::u16string &path);
  void OnDeviceDetach(const std::u16string &path);
  // SoftwarePath + Brokerd, else the service's own folder + "\Brokerd.exe".
  std::u16string BrokerPath() const;
  // The service this work belongs to (the process's one Service).
  static Plugwatch &Owner();

  HDEVNOTIFY topologyNotification_ = nullptr;
  HDEVNOTIFY audioNotification_ = nullptr;
  HDEVNOTIFY usbDeviceNotification_ = nullptr;
  RebindTriggers triggers_;
  // Upper-cased paths attached since the start and not removed since.
  std::set<std::u16string> attachedPaths_;
};

}  // namespace Plugwatch
