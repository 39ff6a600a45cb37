#include "DpcEngine.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <kernel/Verifier.h>

#include "CodeName.h"
#include "RunMeter.h"
#include "Runtime.h"

namespace Kernel {

namespace {
// Marks a queued DPC (Windows keeps the queue's data pointer there).
PVOID QueuedMark(DpcEngine *engine) { return engine; }

// One frame of the real-time clock: a DPC begun that long after it was
// queued missed the frame it was meant for, as a slipped frame does.
constexpr auto LateDpc = std::chrono::milliseconds(1);
}  // namespace

DpcEngine::DpcEngine(Scheduler &scheduler, Verifier &verifier, unsigned threads, RealTimeThreads *realTime)
    : scheduler_(scheduler), verifier_(verifier), realTime_(realTime) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Run(i); });
}

DpcEngine::~DpcEngine() {
  {
    std::lock_guard guard(scheduler_.Lock());
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto &thread : threads_) thread.join();
}

bool DpcEngine::Insert(PRKDPC dpc, PVOID argument1, PVOID argument2) {
  if (dpc->DpcData != nullptr) return false;
  dpc->DpcData = QueuedMark(this);
  dpc->SystemArgument1 = argument1;
  dpc->SystemArgument2 = argument2;
  const Queued queued{dpc, realTime_ != nullptr ? std::chrono::steady_clock::now()
                                                 : std::chrono::steady_clock::time_point{}};
  if (dpc->Importance == HighImportance)
    queue_.push_front(queued);
  else
    queue_.push_back(queued);
  scheduler_.AddQueued(1);
  ready_.notify_one();
  return true;
}

bool DpcEngine::Remove(PRKDPC dpc) {
  if (dpc->DpcData == nullptr) return false;
  queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const Queued &queued) { return queued.dpc == dpc; }));
  dpc->DpcData = nullptr;
  scheduler_.AddQueued(-1);
  if (queue_.empty() && running_ == 0) drained_.notify_all();
  return true;
}

void DpcEngine::Flush(Scheduler::Guard &guard) {
  drained_.wait(guard, [&] { return queue_.empty() && running_ == 0; });
}

// A run in which the host switched the thread out tells nothing about the
// routine and is passed over; one long run can still be the host's (a CPU
// taken away without the thread being switched out), so a routine is
// reported when two of its runs in a row were long. True when this run
// makes it so.
bool DpcEngine::LongTwice(PKDEFERRED_ROUTINE routine, const RunCost &run) {
  if (run.preempted) return false;
  const bool longRun = run.own > Verifier::LongDpcLimit();
  return std::exchange(lastRunLong_[routine], longRun) && longRun;
}

void DpcEngine::ReportLong(PKDEFERRED_ROUTINE routine, const RunCost &run) {
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  char text[96];
  std::snprintf(text, sizeof text, " ran %lld us of its own, twice in a row over %lld us",
                static_cast<long long>(duration_cast<microseconds>(run.own).count()),
                static_cast<long long>(Verifier::LongDpcLimit().count()));
  verifier_.Report(VerifierRule::LongDpc, "routine " + CodeName(reinterpret_cast<const void *>(routine)) + text);
}

void DpcEngine::Run(ULONG processor) {
  _KTHREAD &self = CurrentThread();
  self.processor = processor;
  // DPCs run above every thread, as they do on Windows; a thread that keeps
  // finding DPCs queued for longer than the bound drops to an ordinary one
  // until the queue is empty again.
  realtime::LoopBound bound(RealTimeLoopBound);
  if (realTime_ != nullptr) realTime_->Report("DPC", bound.Enter(realtime::kKernelDpc));
  Scheduler::Guard guard(scheduler_.Lock());
  for (;;) {
    if (queue_.empty() && !stopping_) bound.Idle();
    ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    if (bound.Working()) Runtime::Trace(RealTimeThreads::DemotedLine("DPC"));
    const Queued queued = queue_.front();
    queue_.pop_front();
    PRKDPC dpc = queued.dpc;
    if (realTime_ != nullptr && std::chrono::steady_clock::now() - queued.at >= LateDpc) ++late_;
    dpc->DpcData = nullptr;
    scheduler_.Count(self);
    scheduler_.AddQueued(-1);
    ++running_;
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    PVOID context = dpc->DeferredContext, argument1 = dpc->SystemArgument1, argument2 = dpc->SystemArgument2;
    guard.unlock();

    self.irql = DISPATCH_LEVEL;
    RunReading started;
    if (Verifier::Enabled()) started = RunReading::Take();
    routine(dpc, context, argument1, argument2);
    self.irql = PASSIVE_LEVEL;
    RunCost run{};
    if (Verifier::Enabled()) run = CostBetween(started, RunReading::Take());
    // A saved extended state belongs to the routine that saved it.
    if (self.extendedState != nullptr) {
      self.extendedState = nullptr;
      verifier_.Report(VerifierRule::ExtendedStateUnsaved, "a DPC routine returned with its extended state saved");
    }

    guard.lock();
    // Named and reported without the lock (naming may read the module's
    // file), while the thread still counts as running.
    if (Verifier::Enabled() && LongTwice(routine, run)) {
      guard.unlock();
      ReportLong(routine, run);
      guard.lock();
    }
    scheduler_.Uncount(self);
    if (--running_ == 0 && queue_.empty()) drained_.notify_all();
  }
}

}  // namespace Kernel
