// A one-shot or periodic timer whose callback runs at DISPATCH_LEVEL, bound to
// the device: it holds a remove-lock reference while armed and one more for
// each callback, and calls back only while the device is started.
#pragma once

#include "DeviceRef.h"

class DpcTimer {
 public:
  using Callback = void (*)(PVOID context);

  DpcTimer(DeviceRef *device, Callback callback, PVOID context);
  ~DpcTimer();
  DpcTimer(const DpcTimer &) = delete;
  DpcTimer &operator=(const DpcTimer &) = delete;

  // Due time in 100 ns units (its sign is ignored); relative or absolute
  // system time; a periodic timer repeats every due/10000 ms. True when the
  // timer was already queued; false also when the remove lock is refused.
  bool Start(LONGLONG dueTime, bool relative, bool periodic);
  // False when not armed; else whether the timer was still queued.
  bool Cancel();
  bool Stop() { return Cancel(); }

  bool IsArmed() const { return armed_; }
  ULONGLONG StartTime() const { return __atomic_load_n(&startTime_, __ATOMIC_ACQUIRE); }

 private:
  static KDEFERRED_ROUTINE OnDpc;

  DeviceRef *device_;
  KTIMER timer_;
  KDPC dpc_;
  bool armed_;
  ULONGLONG startTime_;
  ULONGLONG dueTime_;
  Callback callback_;
  PVOID context_;
};
