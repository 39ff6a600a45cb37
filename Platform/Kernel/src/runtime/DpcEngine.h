// DPC queue and the dispatch threads that drain it at DISPATCH_LEVEL: one
// thread in deterministic mode, one per simulated processor otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "RealTimeThreads.h"
#include "Scheduler.h"

namespace Kernel {

class Verifier;
struct RunCost;

class DpcEngine {
 public:
  // With `realTime`, the threads run at the real-time kernel's DPC level and
  // report there.
  DpcEngine(Scheduler &scheduler, Verifier &verifier, unsigned threads, RealTimeThreads *realTime);
  ~DpcEngine();

  // Lock held for all of these.
  bool Insert(PRKDPC dpc, PVOID argument1, PVOID argument2);
  bool Remove(PRKDPC dpc);
  // Waits until no DPC is queued or running.
  void Flush(Scheduler::Guard &guard);
  // With `realTime`: DPCs that began a clock frame (1 ms) or more after they
  // were queued.
  uint64_t LateDpcs() const { return late_.load(std::memory_order_relaxed); }

 private:
  void Run(ULONG processor);
  // Lock held.
  bool LongTwice(PKDEFERRED_ROUTINE routine, const RunCost &run);
  void ReportLong(PKDEFERRED_ROUTINE routine, const RunCost &run);

  Scheduler &scheduler_;
  Verifier &verifier_;
  RealTimeThreads *realTime_;
  struct Queued {
    PRKDPC dpc;
    std::chrono::steady_clock::time_point at;  // with `realTime` only
  };
  std::deque<Queued> queue_;
  std::atomic<uint64_t> late_{0};
  std::condition_variable ready_;
  std::condition_variable drained_;
  int running_ = 0;
  std::map<PKDEFERRED_ROUTINE, bool> lastRunLong_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace Kernel
