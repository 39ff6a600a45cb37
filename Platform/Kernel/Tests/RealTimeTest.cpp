#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <machine/WaitUntil.h>

#include "KernelFixture.h"
#include "WorkerStartGate.h"

namespace {

using RealTimeTest = KernelFixture<Kernel::ClockMode::RealTime>;

// A timer whose DPC records the due time of every expiry it runs for.
struct DueRecorder {
  DueRecorder() {
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, &Record, this);
  }
  static void Record(PKDPC, PVOID context, PVOID low, PVOID high) {
    auto *self = static_cast<DueRecorder *>(context);
    std::lock_guard guard(self->lock);
    self->dues.push_back(static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(low)) |
                         static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(high)) << 32);
  }
  size_t Count() {
    std::lock_guard guard(lock);
    return dues.size();
  }
  KTIMER timer;
  KDPC dpc;
  std::mutex lock;
  std::vector<LONGLONG> dues;
};

TEST_F(RealTimeTest, ClockFollowsTheWallInFramesAndNeverGoesBack) {
  LONGLONG first = host.Now(), previous = first;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < end) {
    LONGLONG now = host.Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
  EXPECT_GE(previous - first, 5 * Ms);
}

// A kernel wait cannot end before its frames have passed on the wall clock.
TEST_F(RealTimeTest, KernelWaitsTakeWallTime) {
  auto start = std::chrono::steady_clock::now();
  LARGE_INTEGER delay = Relative(20 * Ms);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

// One expiry per frame at most: the periodic timer keeps its 1 ms grid and
// never bursts. (A DPC still queued when the next expiry comes is not queued
// twice, so a slow dispatch thread sees fewer runs, never more.)
TEST_F(RealTimeTest, PeriodicTimerNeverBursts) {
  DueRecorder probe;
  LONGLONG armed = host.Now();
  KeSetTimerEx(&probe.timer, Relative(1 * Ms), 1, &probe.dpc);
  machine::WaitUntil([&] { return probe.Count() >= 50; });
  KeCancelTimer(&probe.timer);
  LONGLONG cancelled = host.Now();
  KeFlushQueuedDpcs();
  ASSERT_GE(probe.dues.size(), 50u);
  EXPECT_GE(probe.dues.front(), armed + 1 * Ms);
  EXPECT_LT(probe.dues.front(), armed + 2 * Ms);
  for (size_t i = 1; i < probe.dues.size(); ++i) {
    LONGLONG step = probe.dues[i] - probe.dues[i - 1];
    EXPECT_TRUE(step > 0 && step % Ms == 0) << step;
  }
  EXPECT_LE(probe.dues.back(), cancelled);
}

// A clock thread held up for 5 ms processes the next frame only: the frames
// it missed are counted as slipped, and kernel time does not jump.
TEST_F(RealTimeTest, LateFramesSlipInsteadOfBursting) {
  DueRecorder probe;
  KeSetTimerEx(&probe.timer, Relative(1 * Ms), 1, &probe.dpc);
  std::atomic<bool> stalled{false};
  host.GetTimeline().Schedule(host.Now() + 3 * Ms, Kernel::TimelineKind::DeviceEvent, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stalled = true;
  });
  ASSERT_TRUE(machine::WaitUntil([&] { return stalled.load(); }));
  size_t atStall = probe.Count();
  machine::WaitUntil([&] { return probe.Count() >= atStall + 20; });
  KeCancelTimer(&probe.timer);
  KeFlushQueuedDpcs();
  EXPECT_GE(host.SlippedFrames(), 3u);
  // Expiries stay on the 1 ms grid, one per processed frame.
  LONGLONG previous = 0;
  for (LONGLONG due : probe.dues) {
    if (previous != 0) {
      EXPECT_EQ((due - previous) % Ms, 0);
    }
    EXPECT_GT(due, previous);
    previous = due;
  }
}

// A DPC queued behind one that holds the only DPC thread for 5 ms begins
// frames after it was queued: the kernel ran late, though no frame slipped.
TEST_F(RealTimeTest, ADpcHeldPastAFrameMarksTheKernelLate) {
  struct Held {
    KDPC dpc;
    std::atomic<bool> running{false};
  } first;
  KDPC second;
  KeInitializeDpc(
      &first.dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        static_cast<Held *>(context)->running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      &first);
  KeInitializeDpc(&second, [](PKDPC, PVOID, PVOID, PVOID) {}, nullptr);
  KeInsertQueueDpc(&first.dpc, nullptr, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] { return first.running.load(); }));
  KeInsertQueueDpc(&second, nullptr, nullptr);
  KeFlushQueuedDpcs();
  EXPECT_TRUE(host.RanLate());
}

class RealTimeWorkerStartTest : public HeldWorkerStartsFixture {
 protected:
  RealTimeWorkerStartTest() : HeldWorkerStartsFixture(Kernel::ClockMode::RealTime, Kernel::DpcMode::Deterministic) {}
};

// The clock's timers fire while the host starts a worker thread for an item
// a DPC queued, and the item runs once its thread is there.
TEST_F(RealTimeWorkerStartTest, TimersFireWhileAWorkerStarts) {
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  struct Queuing {
    KDPC dpc;
    PIO_WORKITEM item;
    std::atomic<bool> ran{false};
  } queuing;
  queuing.item = IoAllocateWorkItem(device);
  KeInitializeDpc(
      &queuing.dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *q = static_cast<Queuing *>(context);
        IoQueueWorkItem(
            q->item, [](PDEVICE_OBJECT, PVOID context) { static_cast<Queuing *>(context)->ran = true; },
            DelayedWorkQueue, q);
      },
      &queuing);
  DueRecorder probe;

  KeInsertQueueDpc(&queuing.dpc, nullptr, nullptr);
  EXPECT_TRUE(machine::WaitUntil([&] { return gate.Reached() == 1; }));
  // On a thread of its own, so that a test that fails still ends.
  std::thread arming([&] { KeSetTimer(&probe.timer, Relative(1 * Ms), &probe.dpc); });
  EXPECT_TRUE(machine::WaitUntil([&] { return probe.Count() == 1; })) << "the clock waited for a worker's start";
  EXPECT_FALSE(queuing.ran) << "the item ran before its thread started";
  gate.Open();
  arming.join();
  EXPECT_TRUE(machine::WaitUntil([&] { return queuing.ran.load(); }));
  EXPECT_TRUE(host.WaitIdle());
  IoFreeWorkItem(queuing.item);
  IoDeleteDevice(device);
}

// The policy and level of the calling thread; SCHED_OTHER is level 0.
struct Policy {
  int policy;
  int level;
  bool operator==(const Policy &) const = default;
};
Policy CurrentPolicy() {
  sched_param param{};
  int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  sched_getparam(0, &param);
  return {policy, param.sched_priority};
}
constexpr Policy Ordinary{SCHED_OTHER, 0};
constexpr Policy Fifo(int level) { return {SCHED_FIFO, level}; }

// A DPC that records the policy it ran under, and runs again while `more`
// says so after spinning for `spin`.
struct PolicyProbe {
  PolicyProbe() { KeInitializeDpc(&dpc, &Run, this); }
  static void Run(PKDPC dpc, PVOID context, PVOID, PVOID) {
    auto *self = static_cast<PolicyProbe *>(context);
    auto end = std::chrono::steady_clock::now() + self->spin;
    while (std::chrono::steady_clock::now() < end) {
    }
    std::lock_guard guard(self->lock);
    self->seen.push_back(CurrentPolicy());
    if (self->seen.size() < self->runs) KeInsertQueueDpc(dpc, nullptr, nullptr);
  }
  std::vector<Policy> Seen() {
    std::lock_guard guard(lock);
    return seen;
  }
  KDPC dpc;
  std::chrono::microseconds spin{0};
  size_t runs = 1;
  std::mutex lock;
  std::vector<Policy> seen;
};

bool Traced(Kernel::InProcessHost &host, const std::string &text) {
  auto lines = host.Trace();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

// The clock and the DPC threads run above the programs' real-time threads
// where the host allows it, and the host's line says what they run as; the
// test's own thread stays ordinary. Where the host refuses, the line names
// why and the DPCs run as ordinary threads, as they always did.
template <unsigned Threads>
void ExpectKernelThreadsAsReported(Kernel::InProcessHost &host) {
  const std::string line = host.RealTimeThreads();
  const bool allowed = line.find("ordinary") == std::string::npos;
  const std::string dpcs = Threads == 1 ? "DPC thread: " : std::to_string(Threads) + " DPC threads: ";
  if (allowed) {
    EXPECT_EQ(line, "clock thread: SCHED_FIFO 46; " + dpcs + "SCHED_FIFO 45");
  } else {
    EXPECT_NE(line.find("clock thread: an ordinary thread ("), std::string::npos) << line;
  }
  PolicyProbe probe;
  KeInsertQueueDpc(&probe.dpc, nullptr, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] { return probe.Seen().size() == 1; }));
  EXPECT_EQ(probe.Seen()[0], allowed ? Fifo(45) : Ordinary) << line;
  EXPECT_EQ(CurrentPolicy(), Ordinary);
}

TEST_F(RealTimeTest, ClockAndDpcThreadsRunAboveProgramsWhereTheHostAllows) {
  ExpectKernelThreadsAsReported<1>(host);
}

using RealTimeMultiCpuTest = KernelFixture<Kernel::ClockMode::RealTime, Kernel::DpcMode::MultiCpu>;

TEST_F(RealTimeMultiCpuTest, EveryDpcThreadRunsAboveProgramsWhereTheHostAllows) {
  ExpectKernelThreadsAsReported<4>(host);
}

// A stepped kernel's threads are the host's ordinary ones.
using SteppedSchedulingTest = KernelFixture<Kernel::ClockMode::Stepped>;

TEST_F(SteppedSchedulingTest, KernelThreadsStayOrdinary) {
  EXPECT_EQ(host.RealTimeThreads(), "none (the kernel's clock is not real-time)");
  PolicyProbe probe;
  KeInsertQueueDpc(&probe.dpc, nullptr, nullptr);
  host.StepBy(Ms);
  ASSERT_EQ(probe.Seen().size(), 1u);
  EXPECT_EQ(probe.Seen()[0], Ordinary);
}

// A DPC thread that keeps finding work for longer than the bound runs as an
// ordinary thread until its queue is empty, then at its level again: a DPC
// that queues itself again and again cannot hold a CPU.
TEST_F(RealTimeTest, ADpcThreadBusyPastTheBoundYieldsUntilIdle) {
  if (host.RealTimeThreads().find("ordinary") != std::string::npos) GTEST_SKIP() << host.RealTimeThreads();
  PolicyProbe busy;
  busy.spin = std::chrono::microseconds(500);
  busy.runs = 100;  // 50 ms of work without a pause
  KeInsertQueueDpc(&busy.dpc, nullptr, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] { return busy.Seen().size() == busy.runs; }));
  std::vector<Policy> seen = busy.Seen();
  EXPECT_EQ(seen.front(), Fifo(45));
  EXPECT_EQ(seen.back(), Ordinary);
  EXPECT_TRUE(Traced(host, "DPC thread: busy for 20 ms without a pause"));

  ASSERT_TRUE(host.WaitIdle());
  PolicyProbe later;
  KeInsertQueueDpc(&later.dpc, nullptr, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] { return later.Seen().size() == 1; }));
  EXPECT_EQ(later.Seen()[0], Fifo(45)) << "back at its level once idle";
}

// So does the clock thread when entries keep falling due within one frame
// (here one that is due again at once each time it runs). Late frames alone
// do not hold it: it slips them and sleeps.
TEST_F(RealTimeTest, AClockThreadBusyPastTheBoundYieldsUntilItSleeps) {
  if (host.RealTimeThreads().find("ordinary") != std::string::npos) GTEST_SKIP() << host.RealTimeThreads();
  constexpr int runs = 60;  // 30 ms of work without a pause
  std::atomic<int> done{0};
  std::vector<Policy> seen;
  const LONGLONG due = host.Now() + Ms;
  std::function<void()> again = [&] {
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < end) {
    }
    seen.push_back(CurrentPolicy());
    if (done + 1 < runs) host.GetTimeline().Schedule(due, Kernel::TimelineKind::DeviceEvent, again);
    ++done;
  };
  host.GetTimeline().Schedule(due, Kernel::TimelineKind::DeviceEvent, again);
  ASSERT_TRUE(machine::WaitUntil([&] { return done.load() == runs; }));
  EXPECT_EQ(seen.front(), Fifo(46));
  EXPECT_EQ(seen.back(), Ordinary);
  EXPECT_TRUE(Traced(host, "clock thread: busy for 20 ms without a pause"));
  std::atomic<bool> rested{false};
  Policy after{};
  host.GetTimeline().Schedule(host.Now() + 3 * Ms, Kernel::TimelineKind::DeviceEvent, [&] {
    after = CurrentPolicy();
    rested = true;
  });
  ASSERT_TRUE(machine::WaitUntil([&] { return rested.load(); }));
  EXPECT_EQ(after, Fifo(46)) << "back at its level once it slept";
}

// The CPUs the calling thread may run on.
std::vector<int> CurrentCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Given a real-time CPU, the clock and the DPC thread run on it and the line
// names it; a DPC thread busy past the bound leaves it with its level, so
// that it holds neither the CPU nor the threads sharing it.
TEST(RealTimeCpuTest, TheKernelsThreadsShareTheRealTimeCpuWhileRealTime) {
  const std::vector<int> all = CurrentCpus();
  if (all.size() < 2) GTEST_SKIP() << "one CPU";
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::RealTime;
  options.realTimeCpu = all.back();
  Kernel::InProcessHost host(options);
  const std::string line = host.RealTimeThreads();
  if (line.find("ordinary") != std::string::npos) GTEST_SKIP() << line;
  const std::string on = " on CPU " + std::to_string(all.back());
  EXPECT_EQ(line, "clock thread: SCHED_FIFO 46" + on + "; DPC thread: SCHED_FIFO 45" + on);

  struct Placement {
    Policy policy;
    std::vector<int> cpus;
  };
  std::mutex lock;
  std::vector<Placement> seen;
  KDPC dpc;
  struct Context {
    std::mutex &lock;
    std::vector<Placement> &seen;
    size_t runs;
  } context{lock, seen, 60};  // 30 ms of work without a pause
  KeInitializeDpc(
      &dpc,
      [](PKDPC self, PVOID raw, PVOID, PVOID) {
        auto &c = *static_cast<Context *>(raw);
        auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (std::chrono::steady_clock::now() < end) {
        }
        std::lock_guard guard(c.lock);
        c.seen.push_back({CurrentPolicy(), CurrentCpus()});
        if (c.seen.size() < c.runs) KeInsertQueueDpc(self, nullptr, nullptr);
      },
      &context);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  ASSERT_TRUE(machine::WaitUntil([&] {
    std::lock_guard guard(lock);
    return seen.size() == context.runs;
  }));
  ASSERT_TRUE(host.WaitIdle());
  std::lock_guard guard(lock);
  EXPECT_EQ(seen.front().policy, Fifo(45));
  EXPECT_EQ(seen.front().cpus, std::vector<int>{all.back()});
  EXPECT_EQ(seen.back().policy, Ordinary);
  EXPECT_EQ(seen.back().cpus, all) << "a demoted thread runs anywhere";
}

// Switched off, the kernel's threads stay ordinary and the line says so; one
// kernel per process, so this host is the test's own.
TEST(RealTimeSwitchTest, SwitchedOffTheKernelThreadsStayOrdinary) {
  setenv("TAVRA_REALTIME", "0", 1);
  {
    Kernel::HostOptions options;
    options.clock = Kernel::ClockMode::RealTime;
    Kernel::InProcessHost host(options);
    EXPECT_EQ(host.RealTimeThreads(),
              "clock thread: an ordinary thread (switched off (TAVRA_REALTIME=0)); DPC thread: an ordinary thread "
              "(switched off (TAVRA_REALTIME=0))");
    PolicyProbe probe;
    KeInsertQueueDpc(&probe.dpc, nullptr, nullptr);
    ASSERT_TRUE(machine::WaitUntil([&] { return probe.Seen().size() == 1; }));
    EXPECT_EQ(probe.Seen()[0], Ordinary);
  }
  unsetenv("TAVRA_REALTIME");
}

}  // namespace
