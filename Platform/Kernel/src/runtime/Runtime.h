// The one kernel of this process: its clock, timeline, scheduler, DPC and
// worker threads, pool, verifier and trace, and the thread that moves the
// clock in auto-advance and real-time modes.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include <kernel/Host.h>

#include "Clock.h"
#include "DpcEngine.h"
#include "IrpTracker.h"
#include "LockOrder.h"
#include "RealTimeThreads.h"
#include "Scheduler.h"
#include "TraceLog.h"
#include "TreeRegistry.h"
#include "WorkerPool.h"

namespace Kernel {

class Runtime {
 public:
  explicit Runtime(const HostOptions &options);
  ~Runtime();

  // Bug-checks when no host is running.
  static Runtime &Get();
  static Runtime *Instance();
  // Trace a line stamped with kernel time (no-op without a host).
  static void Trace(const std::string &line);
  // Freed memory: the verifier drops the locks that lived there.
  static void ForgetMemory(const void *base, size_t bytes);

  const HostOptions &Options() const { return options_; }
  Scheduler &Sched() { return scheduler_; }
  Clock &GetClock() { return clock_; }
  Timeline &GetTimeline() { return timeline_; }
  DpcEngine &Dpcs() { return *dpcs_; }
  WorkerPool &Workers() { return *workers_; }
  Pool &GetPool() { return pool_; }
  Verifier &GetVerifier() { return verifier_; }
  LockOrder &GetLockOrder() { return lockOrder_; }
  IrpTracker &Irps() { return irps_; }
  TraceLog &Log() { return log_; }
  uint64_t SlippedFrames() const { return slipped_.load(); }
  uint64_t LateDpcs() const { return dpcs_->LateDpcs(); }
  RealTimeThreads &RealTime() { return *realTime_; }
  // Timeline entries of timers and timed waits that have not fired, with
  // their object (scheduler lock held): an entry whose id is gone is stale.
  std::unordered_map<Timeline::Id, void *> &Armed() { return armed_; }
  std::atomic<int> &TimerResolutionRequests() { return timerResolutionRequests_; }
  // The registry the Zw calls reach (Host.h).
  RegistryAccess &Registry() {
    RegistryAccess *given = registry_.load();
    return given != nullptr ? *given : ownRegistry_;
  }
  void SetRegistry(RegistryAccess *registry) { registry_.store(registry); }

  // Converts a kernel due time (negative relative, positive absolute system
  // time) to interrupt time.
  LONGLONG DueToInterruptTime(LONGLONG due) const;
  // Schedules a timeline entry; the clock runner re-checks its wake-up.
  Timeline::Id Schedule(LONGLONG due, TimelineKind kind, Timeline::Action action);

  void Step(LONGLONG to);

 private:
  void RunAutoAdvance();
  void RunRealTime();
  bool FireNext(Scheduler::Guard &guard, LONGLONG limit);

  HostOptions options_;
  Clock clock_;
  Timeline timeline_;
  Scheduler scheduler_;
  Pool pool_;
  Verifier verifier_;
  LockOrder lockOrder_;
  IrpTracker irps_;
  TraceLog log_;
  std::unique_ptr<RealTimeThreads> realTime_;
  std::unique_ptr<DpcEngine> dpcs_;
  std::unique_ptr<WorkerPool> workers_;
  std::mutex advance_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> slipped_{0};
  std::unordered_map<Timeline::Id, void *> armed_;
  std::atomic<int> timerResolutionRequests_{0};
  TreeRegistry ownRegistry_;
  std::atomic<RegistryAccess *> registry_{nullptr};
  std::thread runner_;
};

}  // namespace Kernel
