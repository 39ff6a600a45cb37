// A started device as the timers see it: a KSDEVICE with a functional device
// object, and the device reference with its remove lock and PnP state.
#pragma once

#include <DeviceRef.h>

class FakeDevice {
 public:
  FakeDevice() {
    IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_);
    ksDevice_.FunctionalDeviceObject = fdo_;
    ref.Init(&ksDevice_);
    ref.SetPnpState(PnpStateStarted);
  }
  ~FakeDevice() { IoDeleteDevice(fdo_); }

  // References held beyond the lock's own bias.
  LONG References() const { return ref.removeLock.Common.IoCount - 1; }

  DeviceRef ref{};

 private:
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT fdo_ = nullptr;
  KSDEVICE ksDevice_{};
};
