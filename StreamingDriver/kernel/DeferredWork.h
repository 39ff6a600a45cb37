// Work requested at DISPATCH_LEVEL that must run at PASSIVE_LEVEL: it holds a
// remove-lock reference from the request until it has run, and does its work
// only while the device is started.
#pragma once

#include "DeviceRef.h"

class DeferredWork {
 public:
  using Routine = void (*)(PVOID argument);

  // False (and nothing queued, no reference kept) when the device is being
  // removed or the context or work item cannot be allocated. `finished`, when
  // given, runs after the work item whether the work ran or not.
  static bool Queue(DeviceRef *device, Routine routine, PVOID argument, ULONG tag, Routine finished = nullptr);

 private:
  static IO_WORKITEM_ROUTINE Run;

  PIO_WORKITEM item_;
  DeviceRef *device_;
  Routine routine_;
  Routine finished_;
  PVOID argument_;
  ULONG tag_;
};
