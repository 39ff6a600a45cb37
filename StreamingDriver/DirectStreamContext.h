// The direct (low-latency) streaming context that each open control filter
// embeds. Its streaming is not offered yet: it never runs, and a rate change
// leaves it as it is.
#pragma once

#include <wdm.h>

class DeviceContext;

class DirectStreamContext {
 public:
  explicit DirectStreamContext(DeviceContext *device) : device_(device) {}
  DirectStreamContext(const DirectStreamContext &) = delete;
  DirectStreamContext &operator=(const DirectStreamContext &) = delete;

  bool IsRunning() const { return false; }
  void OnSampleRateChanged(ULONG) {}
  DeviceContext *Device() const { return device_; }

 private:
  DeviceContext *device_;
};
