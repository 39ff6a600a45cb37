/*
 * Wraps one owned Runtime behind InProcessHost and forwards most calls to it: clock reads and
 * stepping, idle waits, timing counters, the pool, verifier and registry, the trace log and the
 * worker pool. The constructor and destructor count and uncount the creating thread with the
 * scheduler, always under the scheduler's lock. KernelThreadScope does the same for any thread,
 * through Runtime::Get(), for as long as the scope lives.
 */
#include <kernel/FakeProcess.h>
#include <kernel/Host.h>

#include "Runtime.h"

namespace Kernel {

InProcessHost::InProcessHost(const HostOptions &options) : runtime_(std::make_unique<Runtime>(options)) {
  std::lock_guard guard(runtime_->Sched().Lock());
  // A counted creator is one of the threads the scheduler waits on, which WaitIdle below accounts
  // for by passing 1.
  if (options.creatorIsKernelThread) runtime_->Sched().Count(CurrentThread());
}

InProcessHost::~InProcessHost() {
  // A process still alive closes its files while the kernel runs.
  for (auto &process : processes_) process->Exit();
  {
    std::lock_guard guard(runtime_->Sched().Lock());
    runtime_->Sched().Uncount(CurrentThread());
  }
  // The runtime is destroyed before processes_ is cleared, so its runner, DPC and worker threads
  // are stopped before the FakeProcess objects go away.
  runtime_.reset();
  processes_.clear();
}

LONGLONG InProcessHost::Now() const { return runtime_->GetClock().Now(); }

bool InProcessHost::Stepped() const { return runtime_->Options().clock == ClockMode::Stepped; }

void InProcessHost::Step(LONGLONG to) { runtime_->Step(to); }

bool InProcessHost::WaitIdle(std::chrono::milliseconds bound) {
  Scheduler::Guard guard(runtime_->Sched().Lock());
  // A counted caller passes 1, so idle means that only the caller itself is still counted. An
  // uncounted caller passes 0.
  return runtime_->Sched().WaitIdle(guard, CurrentThread().counted ? 1 : 0, bound);
}

std::string InProcessHost::RealTimeThreads() const {
  // Waits up to two seconds for the real-time threads to report before summarising.
  return runtime_->RealTime().Summary(std::chrono::seconds(2));
}

uint64_t InProcessHost::SlippedFrames() const { return runtime_->SlippedFrames(); }
uint64_t InProcessHost::LateDpcs() const { return runtime_->LateDpcs(); }
bool InProcessHost::RanLate() const { return runtime_->SlippedFrames() != 0 || runtime_->LateDpcs() != 0; }

void InProcessHost::CurrentFrame(LONGLONG &kernelTime, std::chrono::steady_clock::time_point &wallTime) const {
  runtime_->GetClock().Frame(kernelTime, wallTime);
}

Timeline &InProcessHost::GetTimeline() { return runtime_->GetTimeline(); }

Pool &InProcessHost::GetPool() { return runtime_->GetPool(); }

Verifier &InProcessHost::GetVerifier() { return runtime_->GetVerifier(); }

void InProcessHost::CheckUnload() {
  if (!Verifier::Enabled()) return;
  // For example, a tag left with 2 live blocks of 48 bytes in all is reported as "tag '…': 2
  // blocks, 48 bytes". Tags with no live blocks are not reported.
  for (auto &[tag, usage] : runtime_->GetPool().Usage())
    if (usage.liveBlocks != 0)
      runtime_->GetVerifier().Report(
          VerifierRule::PoolLeak, "tag '" + PoolTagText(tag) + "': " + std::to_string(usage.liveBlocks) + " blocks, " +
                                      std::to_string(usage.liveBytes) + " bytes");
}

RegistryAccess &InProcessHost::Registry() { return runtime_->Registry(); }

void InProcessHost::SetRegistry(RegistryAccess *registry) { runtime_->SetRegistry(registry); }

FakeProcess &InProcessHost::CreateProcess(bool abi32Bit, bool declared32Bit) {
  // Ids grow by 4 from 100: the first process gets 100 and the third 108. They are not reused,
  // because processes_ only shrinks in the destructor.
  processes_.push_back(
      std::make_unique<FakeProcess>(static_cast<ULONG>(100 + 4 * processes_.size()), abi32Bit, declared32Bit));
  return *processes_.back();
}

std::vector<std::string> InProcessHost::Trace() const { return runtime_->Log().Lines(); }

void InProcessHost::ClearTrace() { runtime_->Log().Clear(); }

int InProcessHost::TimerResolutionRequests() const { return runtime_->TimerResolutionRequests().load(); }

size_t InProcessHost::WorkerThreads() const {
  std::lock_guard guard(runtime_->Sched().Lock());
  return runtime_->Workers().Threads();
}

void InProcessHost::QueueWork(std::function<void()> work) {
  std::lock_guard guard(runtime_->Sched().Lock());
  runtime_->Workers().Queue(std::move(work));
}

// Needs a running Runtime, because Runtime::Get() aborts the process when none exists.
KernelThreadScope::KernelThreadScope() {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  runtime.Sched().Count(CurrentThread());
}

KernelThreadScope::~KernelThreadScope() {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  runtime.Sched().Uncount(CurrentThread());
}

}  // namespace Kernel
