// Scope of an in-stack queued spin lock. Code that already runs at
// DISPATCH_LEVEL takes the lock without raising; other code raises.
#pragma once

#include <wdm.h>

enum class LockLevel { Raise, AtDispatch };

class QueuedSpinLockScope {
 public:
  QueuedSpinLockScope(KSPIN_LOCK &lock, LockLevel level) : atDispatch_(level == LockLevel::AtDispatch) {
    if (atDispatch_)
      KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &handle_);
    else
      KeAcquireInStackQueuedSpinLock(&lock, &handle_);
  }
  ~QueuedSpinLockScope() {
    if (atDispatch_)
      KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle_);
    else
      KeReleaseInStackQueuedSpinLock(&handle_);
  }
  QueuedSpinLockScope(const QueuedSpinLockScope &) = delete;
  QueuedSpinLockScope &operator=(const QueuedSpinLockScope &) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_;
  bool atDispatch_;
};
