// A periodic timer whose callback runs at PASSIVE_LEVEL through a work item.
// Each tick holds a remove-lock reference until its work routine has run, so
// device removal waits for queued ticks.
#pragma once

#include "DeviceRef.h"

class PassiveTimer {
 public:
  using Callback = void (*)(PVOID context);

  PassiveTimer(DeviceRef *device, ULONG periodMs, Callback callback, PVOID context);
  virtual void SetCallback(Callback callback, PVOID context);
  // Period 0 keeps the current one. Arms (or re-arms) the timer; returns the
  // KeSetTimerEx result, false when the remove lock is refused.
  virtual BOOLEAN Start(ULONG periodMs);
  virtual void Stop();
  virtual ~PassiveTimer();
  PassiveTimer(const PassiveTimer &) = delete;
  PassiveTimer &operator=(const PassiveTimer &) = delete;

  bool IsArmed() const { return __atomic_load_n(&armed_, __ATOMIC_ACQUIRE); }
  ULONG Period() const { return period_; }

 private:
  static KDEFERRED_ROUTINE OnDpc;
  static void OnTick(PVOID context);
  static void OnTickDone(PVOID context);

  KTIMER timer_;
  KDPC dpc_;
  DeviceRef *device_;
  bool armed_;
  ULONG period_;
  Callback callback_;
  PVOID context_;
  // Ticks queued and not yet run; the destructor waits for them.
  LONG ticksInFlight_;
  KEVENT idle_;
};
