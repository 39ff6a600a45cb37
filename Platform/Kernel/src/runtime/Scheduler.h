// The dispatcher lock and the accounting that tells when the kernel is idle:
// every counted thread parked in a kernel wait or idle in a pool, and no DPC
// or work item queued. Every dispatcher object changes under this one lock.
//
// Waiters are woken only by the changes they can act on: a WaitIdle caller
// (which counts at most itself) when at most one thread runs and nothing is
// queued, the clock runner when the kernel is idle. A DPC ending while others
// run wakes nobody.
#pragma once

#include <atomic>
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
  // IsIdle() as last published, readable without the lock.
  bool LooksIdle() const { return idle_.load(); }
  int Waiters() const { return waiters_; }

  // Waits until idle apart from `ownBusy` (0 or 1) counted callers; false
  // after `bound`.
  bool WaitIdle(Guard &guard, int ownBusy, std::chrono::milliseconds bound);
  // The clock runner's wait: until the kernel goes idle, WakeRunner, or
  // `bound`.
  void WaitRunnable(Guard &guard, std::chrono::milliseconds bound) { runnable_.wait_for(guard, bound); }
  void WakeRunner() { runnable_.notify_all(); }

 private:
  // After the counts changed (lock held): publishes idleness and wakes those
  // who can act on it.
  void Changed();

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable runnable_;
  int busy_ = 0;
  int waiters_ = 0;
  int queued_ = 0;
  std::atomic<bool> idle_{true};
};

}  // namespace Kernel
