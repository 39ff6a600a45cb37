// What the device model reports to the device context that owns it. Called at
// PASSIVE_LEVEL from the model's operations and its clock-lock poll.
#pragma once

#include <PrivatePropertySets.h>

class DeviceModelSink {
 public:
  // The selected clock source, the lock state or the locked rate changed.
  virtual void OnClockChanged(const ClockSourceSelection &info, ULONG lockState, ULONG rate) = 0;
  // A new capabilities record is in force: the audio filters are rebuilt.
  virtual void OnFormatChanged() = 0;
  // The external clock's rate moved without changing the snapped rate.
  virtual void OnDeviceRateChanged() = 0;
  virtual void OnDeviceStarted() = 0;

 protected:
  ~DeviceModelSink() = default;
};
