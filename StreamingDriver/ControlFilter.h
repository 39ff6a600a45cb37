// The control filter: the one static filter of the device descriptor, whose
// device interface (topology category, reference string the package GUID)
// every user-mode part of the system opens. Each open handle is one
// ControlFilterInstance, the filter's Context, linked into the device
// context's control instance list from Create to Close; ks.sys frees it
// with the filter's object bag after Close.
//
// Its automation table carries the two event sets, which ks.sys enables and
// disables itself and the device context raises on every open filter.
#pragma once

#include <ks.h>

#include "DirectStreamContext.h"

class DeviceContext;

class ControlFilterInstance {
 public:
  ControlFilterInstance(PKSFILTER filter, DeviceContext *device);
  // The bag's free routine: the direct stream's teardown, the notification
  // event released, the memory freed.
  virtual ~ControlFilterInstance();
  ControlFilterInstance(const ControlFilterInstance &) = delete;
  ControlFilterInstance &operator=(const ControlFilterInstance &) = delete;

  // Into and out of the device context's list and its open count.
  void Attach();
  void Detach();
  // KeSetEvent on the notification event, when one is set.
  void SignalEvent();

  PKSFILTER Filter() const { return filter_; }
  DirectStreamContext &DirectStream() { return direct_; }
  bool IsClockSourceReader() const { return clockSourceReader_; }

 private:
  friend class DeviceContext;

  PKSFILTER filter_;
  HANDLE notifyHandle_;
  PRKEVENT notifyEvent_;
  DirectStreamContext direct_;
  bool clockSourceReader_;
  // The device context's list, newest first, under its lock.
  DeviceContext *device_;
  ControlFilterInstance *next_;
  bool attached_;
};

namespace ControlFilter {

// The filter descriptor of the device descriptor.
extern const KSFILTER_DESCRIPTOR Descriptor;

// A new instance for the opening handle, in the filter's bag and Context.
// STATUS_INSUFFICIENT_RESOURCES without memory or without a device context;
// a failing bag insertion's status, the instance destroyed.
NTSTATUS Create(PKSFILTER filter, PIRP irp);
// Unlinks the instance; the bag frees it afterwards.
NTSTATUS Close(PKSFILTER filter, PIRP irp);

}  // namespace ControlFilter
