#include "Runtime.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Kernel {

namespace {

std::atomic<Runtime *> instance{nullptr};
constexpr auto StepIdleBound = std::chrono::seconds(30);
constexpr auto RunnerRecheck = std::chrono::milliseconds(20);

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
    ;
}

}  // namespace

Runtime::Runtime(const HostOptions &options)
    : options_(options),
      clock_(options.qpcFrequency,
             options.systemTimeAtOrigin != 0 ? options.systemTimeAtOrigin : Clock::SystemTimeAtBoot - Clock::BootTime,
             options.clock == ClockMode::Stepped ? options.clockMirror : nullptr,
             options.clock == ClockMode::RealTime && options.clockOriginNs != 0),
      log_(options.traceSink) {
  Runtime *expected = nullptr;
  if (!instance.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "kernel: a second kernel host in one process\n");
    std::abort();
  }
  unsigned dpcThreads = options.dpc == DpcMode::Deterministic ? 1 : std::max(1u, options.cpus);
  // The real-time kernel's clock and DPCs run above the programs' threads;
  // a stepped kernel's threads keep the host's ordinary scheduling.
  const bool realTime = options.clock == ClockMode::RealTime;
  // One DPC thread shares the real-time CPU with the clock; several keep
  // their CPUs apart, as Windows runs DPCs on every processor.
  if (realTime) realtime::SetCpu(dpcThreads == 1 ? options.realTimeCpu : -1);
  realTime_ = std::make_unique<RealTimeThreads>(realTime ? dpcThreads + 1 : 0);
  dpcs_ = std::make_unique<DpcEngine>(scheduler_, verifier_, dpcThreads, realTime ? realTime_.get() : nullptr);
  workers_ = std::make_unique<WorkerPool>(scheduler_, options.beforeWorkerStart);
  if (options.clock == ClockMode::AutoAdvance)
    runner_ = std::thread([this] { RunAutoAdvance(); });
  else if (options.clock == ClockMode::RealTime) {
    // The first frame starts here, so that no read before the runner's first
    // wake sees another clock's boot value.
    auto start = std::chrono::steady_clock::now();
    int64_t startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    clock_.StartFrame(options.clockOriginNs != 0 ? (startNs - options.clockOriginNs) / 100 : clock_.Now(), start);
    runner_ = std::thread([this] { RunRealTime(); });
  }
}

Runtime::~Runtime() {
  stopping_ = true;
  {
    std::lock_guard guard(scheduler_.Lock());
    scheduler_.WakeRunner();
  }
  if (runner_.joinable()) runner_.join();
  dpcs_.reset();
  workers_.reset();
  instance = nullptr;
}

Runtime &Runtime::Get() {
  Runtime *runtime = instance.load();
  if (runtime == nullptr) {
    std::fprintf(stderr, "kernel: a kernel routine was called with no kernel host running\n");
    std::abort();
  }
  return *runtime;
}

Runtime *Runtime::Instance() { return instance.load(); }

void Runtime::Trace(const std::string &line) {
  if (Runtime *runtime = instance.load()) runtime->log_.Add(runtime->clock_.Now(), line);
}

void Runtime::ForgetMemory(const void *base, size_t bytes) {
  if (Runtime *runtime = instance.load(); runtime != nullptr && Verifier::Enabled())
    runtime->lockOrder_.Forget(base, bytes);
}

LONGLONG Runtime::DueToInterruptTime(LONGLONG due) const {
  if (due < 0) return clock_.Now() - due;
  return due - clock_.SystemTimeAtZero();
}

Timeline::Id Runtime::Schedule(LONGLONG due, TimelineKind kind, Timeline::Action action) {
  Timeline::Id id = timeline_.Schedule(due, kind, std::move(action));
  // A kernel that is busy wakes the runner when it goes idle; the entry is in
  // the timeline before idleness is read, so that wake sees it.
  if (scheduler_.LooksIdle()) scheduler_.WakeRunner();
  return id;
}

bool Runtime::FireNext(Scheduler::Guard &guard, LONGLONG limit) {
  LONGLONG due;
  Timeline::Action action;
  if (!timeline_.PopDue(limit, due, action)) return false;
  if (options_.clock != ClockMode::RealTime) clock_.Set(due);
  _KTHREAD &self = CurrentThread();
  bool wasCounted = self.counted;
  scheduler_.Count(self);
  guard.unlock();
  action();
  guard.lock();
  if (!wasCounted) scheduler_.Uncount(self);
  return true;
}

void Runtime::Step(LONGLONG to) {
  if (options_.clock == ClockMode::RealTime) {
    Trace("Step in real-time mode: the clock follows the wall clock");
    return;
  }
  std::lock_guard advancing(advance_);
  _KTHREAD &self = CurrentThread();
  Scheduler::Guard guard(scheduler_.Lock());
  bool wasCounted = self.counted;
  scheduler_.Count(self);
  do {
    if (!scheduler_.WaitIdle(guard, 1, StepIdleBound)) Trace("step: the kernel did not become idle");
  } while (FireNext(guard, to));
  clock_.Set(to);
  if (!wasCounted) scheduler_.Uncount(self);
}

// Jumps to the next entry whenever a thread waits in the kernel and nothing
// else can run; a Step in progress holds `advance_` and keeps it still.
void Runtime::RunAutoAdvance() {
  Scheduler::Guard guard(scheduler_.Lock());
  // Entries already due fire whenever the kernel is idle; a jump in time
  // also needs a thread that waits for it.
  auto canAdvance = [&] {
    if (!scheduler_.IsIdle()) return false;
    std::optional<LONGLONG> next = timeline_.NextDue();
    return next && (scheduler_.Waiters() > 0 || *next <= clock_.Now());
  };
  while (!stopping_) {
    if (!canAdvance()) {
      scheduler_.WaitRunnable(guard, RunnerRecheck);
      continue;
    }
    guard.unlock();
    std::unique_lock advancing(advance_, std::try_to_lock);
    guard.lock();
    if (!advancing.owns_lock()) {
      guard.unlock();
      std::this_thread::sleep_for(RunnerRecheck);
      guard.lock();
      continue;
    }
    if (canAdvance()) FireNext(guard, LLONG_MAX);
  }
}

// One wake per 1 ms frame. A late wake processes one frame only and moves the
// schedule back by the frames it missed (counted as slips), so the kernel
// never sees a burst of frames; a clock shared with an origin instead moves
// to the frame the wall clock is in, firing what fell due meanwhile, so that
// it never lags its other readers.
void Runtime::RunRealTime() {
  using namespace std::chrono;
  constexpr auto frame = milliseconds(1);
  bool followWall = options_.clockOriginNs != 0;
  // Timers and the USB bus's frames run above everything else, as the
  // clock interrupt does; a runner that stays late for longer than the
  // bound drops to an ordinary thread until it sleeps again.
  realtime::LoopBound bound(RealTimeLoopBound);
  realTime_->Report("clock", bound.Enter(realtime::kKernelClock));
  LONGLONG now;
  steady_clock::time_point deadline;
  clock_.Frame(now, deadline);
  while (!stopping_) {
    deadline += frame;
    if (steady_clock::now() < deadline) bound.Idle();
    SleepUntil(deadline);
    auto late = steady_clock::now() - deadline;
    if (late >= frame) {
      auto missed = late / frame;
      slipped_ += static_cast<uint64_t>(missed);
      deadline += missed * frame;
      if (followWall) now += missed * Clock::TimeUnitsPerFrame;
    }
    now += Clock::TimeUnitsPerFrame;
    clock_.StartFrame(now, deadline);
    std::lock_guard advancing(advance_);
    Scheduler::Guard guard(scheduler_.Lock());
    while (FireNext(guard, now))
      if (bound.Working()) Trace(RealTimeThreads::DemotedLine("clock"));
  }
}

}  // namespace Kernel
