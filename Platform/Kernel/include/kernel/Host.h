// The in-process host of the kernel runtime for driver tests: one kernel per
// process, with its clock mode, its DPC mode, fake requestor processes and
// access to the timeline, the pool accounting, the verifier and the trace.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kernel/Pool.h>
#include <kernel/RegistryAccess.h>
#include <kernel/Requestor.h>
#include <kernel/Timeline.h>
#include <kernel/Verifier.h>

namespace Kernel {

enum class ClockMode {
  // Time moves only through Step.
  Stepped,
  // Stepped, and whenever the kernel is idle while a thread waits in a kernel
  // wait, time jumps to the next entry of the timeline.
  AutoAdvance,
  // The clock follows the wall clock in 1 ms frames and slips when late.
  RealTime,
};

enum class DpcMode { Deterministic, MultiCpu };

struct HostOptions {
  ClockMode clock = ClockMode::AutoAdvance;
  DpcMode dpc = DpcMode::Deterministic;
  unsigned cpus = 4;
  LONGLONG qpcFrequency = 10'000'000;
  UCHAR wdmMajor = 6;
  UCHAR wdmMinor = 2;
  // One clock with another reader (the machine's clock page): interrupt
  // time is 0 at `clockOriginNs` (CLOCK_MONOTONIC, ns) and the system time
  // then is `systemTimeAtOrigin` (FILETIME); a real-time clock then follows
  // the wall clock from that origin and never lags it (reads are the wall
  // clock's; a late frame is caught up, not slipped). 0 keeps the host's own boot: 1 s at creation,
  // 2026-01-01, slipping when late.
  int64_t clockOriginNs = 0;
  LONGLONG systemTimeAtOrigin = 0;
  // Stepped mode: every new time of the clock (interrupt time) is stored
  // here too, for readers outside the kernel.
  std::atomic<int64_t> *clockMirror = nullptr;
  // Whether the creating thread counts as a kernel thread (a test's thread
  // does; the machine daemon's loop, which never runs kernel work, does not,
  // so that a stepped kernel there can become idle).
  bool creatorIsKernelThread = true;
  // Where the trace's lines go instead of the host's own list (Trace()) and
  // standard error: a host that keeps them with its other records (the
  // machine daemon's flight recorder). Called on any kernel thread at any
  // IRQL, one line at a time, so it only stores the line.
  std::function<void(const std::string &line)> traceSink;
  // The CPU the real-time clock's and DPCs' threads run on, shared with the
  // program threads they wake (<realtime/RealTime.h>, MachineCpu); -1: any.
  int realTimeCpu = -1;
  // Runs before the worker pool starts each of its threads, on the pool's
  // starter thread and outside every kernel lock: a test holds a start
  // there to show that nothing in the kernel waits for one. Empty: nothing.
  std::function<void()> beforeWorkerStart;
};

class FakeProcess;
class Runtime;

class InProcessHost {
 public:
  explicit InProcessHost(const HostOptions &options = {});
  ~InProcessHost();
  InProcessHost(const InProcessHost &) = delete;
  InProcessHost &operator=(const InProcessHost &) = delete;

  // Interrupt time, 100 ns units.
  LONGLONG Now() const;
  // Whether time moves only through Step.
  bool Stepped() const;
  // Runs the timeline up to `to` in order, draining DPCs, work items and the
  // threads they wake after each entry.
  void Step(LONGLONG to);
  void StepBy(LONGLONG delta) { Step(Now() + delta); }
  // Waits (wall clock, bounded) until no kernel thread runs and no DPC or work
  // item is queued.
  bool WaitIdle(std::chrono::milliseconds bound = std::chrono::seconds(10));
  // How the real-time kernel's clock and DPC threads are scheduled, one line
  // for the machine's log: "clock thread: SCHED_FIFO 46; DPC thread:
  // SCHED_FIFO 45", or ordinary threads and why (docs/kernel.md).
  std::string RealTimeThreads() const;
  // Frames the real-time clock skipped (or, with an origin, caught up)
  // because it was woken late.
  uint64_t SlippedFrames() const;
  // DPCs that began a frame (1 ms) or more after they were queued.
  uint64_t LateDpcs() const;
  // Whether the real-time kernel itself ran late, as on a loaded machine: a
  // frame slipped, or a DPC began a frame (1 ms) or more after it was queued.
  // Work due within a frame may then have missed the device.
  bool RanLate() const;
  // Real-time mode: the kernel time of the current 1 ms frame and the wall
  // time (steady clock) it is due at.
  void CurrentFrame(LONGLONG &kernelTime, std::chrono::steady_clock::time_point &wallTime) const;

  Timeline &GetTimeline();
  Pool &GetPool();
  Verifier &GetVerifier();

  // Reports every pool tag with live blocks as a leak, as a driver unload does.
  void CheckUnload();

  FakeProcess &CreateProcess(bool abi32Bit, bool declared32Bit);

  // The registry the Zw calls reach: the host's private tree (empty but for
  // \Registry\Machine and \Registry\User, no persistence) unless one was
  // given. `registry` must outlive its use; null goes back to the private
  // tree.
  RegistryAccess &Registry();
  void SetRegistry(RegistryAccess *registry);

  // Timestamped lines of the runtime and of DbgPrint, in order.
  std::vector<std::string> Trace() const;
  void ClearTrace();

  // ExSetTimerResolution requests still in force.
  int TimerResolutionRequests() const;
  // Threads the PASSIVE_LEVEL worker pool has started or is starting.
  size_t WorkerThreads() const;
  // Runs `work` on a system worker thread at PASSIVE_LEVEL, as a work item
  // does; the pool starts another thread when every worker is busy, so work
  // that waits does not hold up the rest. Any thread may queue.
  void QueueWork(std::function<void()> work);

 private:
  std::unique_ptr<Runtime> runtime_;
  std::vector<std::unique_ptr<FakeProcess>> processes_;
};

// Makes the calling thread a kernel thread for its lifetime: the clock does
// not auto-advance while it runs outside a kernel wait.
class KernelThreadScope {
 public:
  KernelThreadScope();
  ~KernelThreadScope();
  KernelThreadScope(const KernelThreadScope &) = delete;
  KernelThreadScope &operator=(const KernelThreadScope &) = delete;
};

}  // namespace Kernel
