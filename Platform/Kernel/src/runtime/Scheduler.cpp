/*
 * Keeps the dispatcher lock's busy, waiter and queued counts and wakes the two kinds of waiters
 * when the counts reach what they wait for. Count and Uncount bracket a thread's running, Park and
 * Wake take a counted thread out of busy_ and put it back, and AddQueued tracks pending DPCs and
 * work items. Each drop in busy or queued work goes through Changed, which also publishes idle_
 * for readers without the lock.
 */
#include "Scheduler.h"

namespace Kernel {

__thread _KTHREAD *currentThreadRecord = nullptr;

// Runs once per thread: the thread_local record is built on first use, and storing its address
// lets later CurrentThread calls take the one-load path.
_KTHREAD &FirstThreadLookup() {
  thread_local _KTHREAD thread;
  currentThreadRecord = &thread;
  return thread;
}

void Scheduler::Changed() {
  bool idle = IsIdle();
  idle_.store(idle);
  // WaitIdle callers count at most one busy thread of their own, so waking them earlier is
  // useless; each re-checks IsIdle with its own ownBusy.
  if (queued_ == 0 && busy_ <= 1) changed_.notify_all();
  if (idle) runnable_.notify_all();
}

void Scheduler::Count(_KTHREAD &thread) {
  if (!thread.counted) {
    thread.counted = true;
    ++busy_;
    idle_.store(false);
  }
}

void Scheduler::Uncount(_KTHREAD &thread) {
  if (thread.counted) {
    thread.counted = false;
    --busy_;
    Changed();
  }
}

NTSTATUS Scheduler::Park(Guard &guard, _KTHREAD &thread) {
  thread.waiting = true;
  ++waiters_;
  // The counted flag stays set while parked, so Wake knows to add the thread back to busy_; an
  // uncounted thread parks without touching busy_.
  if (thread.counted) --busy_;
  Changed();
  // The predicate absorbs spurious wake-ups; the status returned is the one Wake stored.
  thread.wake.wait(guard, [&] { return !thread.waiting; });
  return thread.waitStatus;
}

// The waker counts the woken thread as running at once, so the kernel never
// looks idle between the wake and the moment the thread runs.
void Scheduler::Wake(_KTHREAD &thread, NTSTATUS status) {
  thread.waiting = false;
  thread.waitStatus = status;
  --waiters_;
  if (thread.counted) {
    ++busy_;
    idle_.store(false);
  }
  thread.wake.notify_one();
}

void Scheduler::AddQueued(int delta) {
  queued_ += delta;
  // Only a decrease can make the kernel idle; an increase just marks it busy and wakes no one.
  if (delta < 0)
    Changed();
  else
    idle_.store(false);
}

bool Scheduler::WaitIdle(Guard &guard, int ownBusy, std::chrono::milliseconds bound) {
  return changed_.wait_for(guard, bound, [&] { return IsIdle(ownBusy); });
}

}  // namespace Kernel
