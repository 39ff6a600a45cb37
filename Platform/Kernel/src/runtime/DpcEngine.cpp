#include "DpcEngine.h"

#include <dlfcn.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <utility>

#include <kernel/Verifier.h>
#include <machine/Sanitizers.h>

#include "Runtime.h"

namespace Kernel {

namespace {
// Marks a queued DPC (Windows keeps the queue's data pointer there).
PVOID QueuedMark(DpcEngine *engine) { return engine; }
// The limit is meant for the code as it ships: ThreadSanitizer, the
// fuzzer's coverage hooks on every branch and comparison, and
// AddressSanitizer on unoptimised code (the CI tree) slow it some tenfold;
// an unoptimised build alone some threefold (and more on a loaded machine,
// where CPUs share caches).
#if defined(TAVRA_THREAD_SANITIZER) || defined(TAVRA_ADDRESS_SANITIZER) || defined(TAVRA_FUZZ_COVERAGE)
#define KERNEL_SLOWEST_BUILD 1
#endif
#if defined(KERNEL_SLOWEST_BUILD)
constexpr auto LongDpc = std::chrono::milliseconds(10);
#elif !defined(__OPTIMIZE__)
constexpr auto LongDpc = std::chrono::milliseconds(4);
#else
constexpr auto LongDpc = std::chrono::milliseconds(1);
#endif

// One frame of the real-time clock: a DPC begun that long after it was
// queued missed the frame it was meant for, as a slipped frame does.
constexpr auto LateDpc = std::chrono::milliseconds(1);

// How long a DPC ran: the dispatch thread's CPU time. Wall time here also
// counts the host preempting the thread and the hypervisor stealing its CPU,
// which would report DPCs that did nothing wrong; a DPC that blocks is caught
// by the wait rule instead.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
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

// One long run can be the host's doing (a preempted or stolen CPU is charged
// to the thread that was on it); a routine long on two runs in a row is the
// driver's.
void DpcEngine::CheckDuration(PKDEFERRED_ROUTINE routine, std::chrono::nanoseconds took) {
  bool wasLong = std::exchange(lastRunLong_[routine], took > LongDpc);
  if (took <= LongDpc || !wasLong) return;
  using std::chrono::microseconds;
  // The routine's symbol, where the module exports it, names the culprit.
  Dl_info symbol{};
  const bool named = dladdr(reinterpret_cast<void *>(routine), &symbol) != 0 && symbol.dli_sname != nullptr;
  char text[320];
  std::snprintf(text, sizeof text, "routine %p (%s) ran %lld us, twice in a row over %lld us",
                reinterpret_cast<void *>(routine), named ? symbol.dli_sname : "no symbol",
                static_cast<long long>(std::chrono::duration_cast<microseconds>(took).count()),
                static_cast<long long>(std::chrono::duration_cast<microseconds>(LongDpc).count()));
  verifier_.Report(VerifierRule::LongDpc, text);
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
    auto started = ThreadCpuTime();
    routine(dpc, context, argument1, argument2);
    self.irql = PASSIVE_LEVEL;
    auto took = ThreadCpuTime() - started;
    // A saved extended state belongs to the routine that saved it.
    if (self.extendedState != nullptr) {
      self.extendedState = nullptr;
      verifier_.Report(VerifierRule::ExtendedStateUnsaved, "a DPC routine returned with its extended state saved");
    }

    guard.lock();
    if (Verifier::Enabled()) CheckDuration(routine, took);
    scheduler_.Uncount(self);
    if (--running_ == 0 && queue_.empty()) drained_.notify_all();
  }
}

}  // namespace Kernel
