/*
 * Runs deferred procedure calls on a pool of worker threads that share one queue, guarded by the
 * scheduler's lock. Insert and Remove edit the queue and the scheduler's queued count. Each worker
 * waits for an entry, takes it from the front and calls its routine outside the lock at dispatch
 * level. A DPC counts as queued while its DpcData is non-null, so a second Insert of the same DPC
 * fails. The destructor sets stopping_ and joins every worker.
 */
#include "DpcEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <kernel/Verifier.h>

namespace Kernel {

namespace {
// Marks a queued DPC (Windows keeps the queue's data pointer there).
PVOID QueuedMark(DpcEngine *engine) { return engine; }
// Routines that run longer than this are reported when the verifier is enabled.
constexpr auto LongDpc = std::chrono::milliseconds(1);
} // namespace

DpcEngine::DpcEngine(Scheduler &scheduler, Verifier &verifier, unsigned threads)
    : scheduler_(scheduler), verifier_(verifier) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this, i] { Run(i); });
}

DpcEngine::~DpcEngine() {
  {
    std::lock_guard guard(scheduler_.Lock());
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto &thread : threads_)
    thread.join();
}

bool DpcEngine::Insert(PRKDPC dpc, PVOID argument1, PVOID argument2) {
  if (dpc->DpcData != nullptr)
    return false;
  dpc->DpcData = QueuedMark(this);
  dpc->SystemArgument1 = argument1;
  dpc->SystemArgument2 = argument2;
  // High-importance DPCs go to the front, so they run before anything already queued.
  if (dpc->Importance == HighImportance)
    queue_.push_front(dpc);
  else
    queue_.push_back(dpc);
  scheduler_.AddQueued(1);
  ready_.notify_one();
  return true;
}

bool DpcEngine::Remove(PRKDPC dpc) {
  if (dpc->DpcData == nullptr)
    return false;
  queue_.erase(std::find(queue_.begin(), queue_.end(), dpc));
  dpc->DpcData = nullptr;
  scheduler_.AddQueued(-1);
  return true;
}

void DpcEngine::Run(ULONG processor) {
  _KTHREAD &self = CurrentThread();
  self.processor = processor;
  Scheduler::Guard guard(scheduler_.Lock());
  for (;;) {
    ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    // Once stopping_ is set, the worker exits even if entries remain queued.
    if (stopping_)
      return;
    PRKDPC dpc = queue_.front();
    queue_.pop_front();
    // Cleared before the routine runs, so this DPC can be inserted again while its routine
    // executes.
    dpc->DpcData = nullptr;
    scheduler_.Count(self);
    scheduler_.AddQueued(-1);
    // Fields are copied while the lock is held, because a re-insert after unlocking can overwrite
    // the system arguments.
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    PVOID context = dpc->DeferredContext, argument1 = dpc->SystemArgument1, argument2 = dpc->SystemArgument2;
    guard.unlock();

    self.irql = DISPATCH_LEVEL;
    auto start = std::chrono::steady_clock::now();
    routine(dpc, context, argument1, argument2);
    auto took = std::chrono::steady_clock::now() - start;
    self.irql = PASSIVE_LEVEL;
    if (Verifier::Enabled() && took > LongDpc) {
      char text[96];
      std::snprintf(text, sizeof text, "routine %p ran %lld us",
                    reinterpret_cast<void *>(routine),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
      verifier_.Report(VerifierRule::LongDpc, text);
    }

    // The lock is taken again because the next wait requires it held.
    guard.lock();
    scheduler_.Uncount(self);
  }
}

} // namespace Kernel
