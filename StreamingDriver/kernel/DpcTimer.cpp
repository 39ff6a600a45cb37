/*
 * Pairs a kernel timer and DPC with one device reference: Start takes it on the first arming and
 * Cancel gives it back. Each DPC takes its own reference around the callback, so a DPC still
 * queued after Cancel cannot call back on a removed device.
 */
#include "DpcTimer.h"

#include "KernelTime.h"

DpcTimer::DpcTimer(DeviceRef *device, Callback callback, PVOID context)
    : device_(device),
      timer_{},
      dpc_{},
      armed_(false),
      startTime_(0),
      dueTime_(0),
      callback_(callback),
      context_(context) {
  KeInitializeDpc(&dpc_, &DpcTimer::OnDpc, this);
  KeInitializeTimer(&timer_);
}

// A tick already queued or running must not outlive the timer.
DpcTimer::~DpcTimer() {
  Cancel();
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

bool DpcTimer::Start(LONGLONG dueTime, bool relative, bool periodic) {
  __atomic_store_n(&startTime_, QueryTime100ns(), __ATOMIC_RELEASE);
  // Stored unsigned: -50000 and 50000 both give 5 ms, and a periodic 10000 gives a 1 ms period
  // below.
  dueTime_ = static_cast<ULONGLONG>(dueTime < 0 ? -dueTime : dueTime);
  if (!armed_) {
    if (!device_->AcquireRemoveLock()) return false;
    armed_ = true;
  }
  LARGE_INTEGER due;
  due.QuadPart = relative ? -static_cast<LONGLONG>(dueTime_) : static_cast<LONGLONG>(dueTime_);
  // Returns the kernel's report of whether the timer was already queued, not whether arming
  // worked.
  if (periodic) return KeSetTimerEx(&timer_, due, static_cast<LONG>(dueTime_ / 10'000), &dpc_);
  return KeSetTimer(&timer_, due, &dpc_);
}

bool DpcTimer::Cancel() {
  if (!armed_) return false;
  __atomic_store_n(&startTime_, 0, __ATOMIC_RELEASE);
  armed_ = false;
  bool queued = KeCancelTimer(&timer_);
  device_->ReleaseRemoveLock();
  return queued;
}

void DpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto *self = static_cast<DpcTimer *>(context);
  // Cleared on each expiry, so StartTime reads 0 once a one-shot timer has fired, even though it
  // stays armed until Cancel.
  __atomic_store_n(&self->startTime_, 0, __ATOMIC_RELEASE);
  if (!self->device_->IsStarted() || !self->device_->AcquireRemoveLock()) return;
  self->callback_(self->context_);
  self->device_->ReleaseRemoveLock();
}
