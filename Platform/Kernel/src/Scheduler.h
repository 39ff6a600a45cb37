// The dispatcher lock and the accounting that tells when the kernel is idle:
// every counted thread parked in a kernel wait or idle in a pool, and no DPC
// or work item queued. Every dispatcher object changes under this one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Thread.h"

namespace Kernel {

class Scheduler {
 public:
  using Guard = std::unique_lock<std::mutex>;

  std::mutex &Lock() { return lock_; }

  // The calling thread starts or stops counting as running (lock held).
  void Count(_KTHREAD &thread);
  void Uncount(_KTHREAD &thread);
  // Blocks a thread until Wake (lock held through the guard).
  NTSTATUS Park(Guard &guard, _KTHREAD &thread);
  void Wake(_KTHREAD &thread, NTSTATUS status);

  void AddQueued(int delta);
  bool IsIdle(int ownBusy = 0) const { return busy_ == ownBusy && queued_ == 0; }
  int Waiters() const { return waiters_; }

  // Waits until idle apart from `ownBusy` counted callers; false after `bound`.
  bool WaitIdle(Guard &guard, int ownBusy, std::chrono::milliseconds bound);
  void WaitChangedFor(Guard &guard, std::chrono::milliseconds bound) { changed_.wait_for(guard, bound); }
  void NotifyChanged() { changed_.notify_all(); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int busy_ = 0;
  int waiters_ = 0;
  int queued_ = 0;
};

}  // namespace Kernel
