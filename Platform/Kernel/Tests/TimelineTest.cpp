/*
 * Covers the kernel's time machinery: how Timeline orders scheduled actions, and how one-shot,
 * periodic, cancelled and reset KTIMERs behave under a stepped clock. It also checks the DPC
 * queue's insert and remove contract, that a stepped scenario replays to an identical trace, and
 * that multi-CPU mode spreads DPCs across processors at DISPATCH_LEVEL. TimerProbe is the shared
 * recorder: its DPC appends the kernel time of each run. Tests drive time with host.Step and
 * compare those times against start plus whole milliseconds.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KernelFixture.h"

namespace {

using Kernel::TimelineKind;

// Entries due by the limit pop by due time, ties broken by kind and then by scheduling order. The
// four live entries at 10 pop as frame, timer, timer b, wait, so UsbMicroframe sorts before
// KernelTimer, which sorts before KernelWait. The entry at 20 stays, because PopDue stops at 15.
TEST(TimelineOrder, DueTimeThenKindThenSchedulingOrder) {
  Kernel::Timeline timeline;
  std::vector<std::string> ran;
  auto add = [&](LONGLONG due, TimelineKind kind, std::string name) {
    return timeline.Schedule(due, kind, [&ran, name] { ran.push_back(name); });
  };
  add(20, TimelineKind::KernelTimer, "timer@20");
  add(10, TimelineKind::KernelWait, "wait@10");
  add(10, TimelineKind::KernelTimer, "timer@10");
  add(10, TimelineKind::UsbMicroframe, "frame@10");
  auto cancelled = add(10, TimelineKind::DeviceEvent, "cancelled");
  add(10, TimelineKind::KernelTimer, "timer@10b");
  // Cancel reports true only for an entry that is still scheduled, so a second cancel of the same
  // id gives false.
  EXPECT_TRUE(timeline.Cancel(cancelled));
  EXPECT_FALSE(timeline.Cancel(cancelled));
  LONGLONG due;
  Kernel::Timeline::Action action;
  while (timeline.PopDue(15, due, action)) action();
  EXPECT_EQ(ran, (std::vector<std::string>{"frame@10", "timer@10", "timer@10b", "wait@10"}));
  // NextDue names the earliest remaining entry, here the timer at 20.
  EXPECT_EQ(timeline.NextDue(), 20);
}

// Records the kernel time of every DPC run of a timer.
struct TimerProbe {
  KTIMER timer;
  KDPC dpc;
  std::mutex lock;
  std::vector<LONGLONG> fired;

  TimerProbe() {
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, &TimerProbe::Routine, this);
  }
  // Runs as the timer's DPC and also checks that DPCs run at DISPATCH_LEVEL.
  static void Routine(PKDPC, PVOID context, PVOID, PVOID) {
    auto *self = static_cast<TimerProbe *>(context);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // The lock keeps this append from racing a concurrent Fired call on the test thread.
    std::lock_guard guard(self->lock);
    self->fired.push_back(static_cast<LONGLONG>(KeQueryInterruptTime()));
  }
  // Returns a copy made under the lock, so callers compare a stable snapshot.
  std::vector<LONGLONG> Fired() {
    std::lock_guard guard(lock);
    return fired;
  }
};

using TimerTest = KernelFixture<Kernel::ClockMode::Stepped>;

TEST_F(TimerTest, OneShotFiresAtItsDueTime) {
  TimerProbe probe;
  LONGLONG start = host.Now();
  // KeSetTimer returns FALSE because the timer was not already queued.
  EXPECT_FALSE(KeSetTimer(&probe.timer, Relative(15 * Ms), &probe.dpc));
  // Stepping to one unit short of the due time must not fire it.
  host.Step(start + 15 * Ms - 1);
  EXPECT_TRUE(probe.Fired().empty());
  EXPECT_FALSE(KeReadStateTimer(&probe.timer));
  // Stepping well past the due time fires it once, and the recorded time is the due time, not the
  // step target.
  host.Step(start + 40 * Ms);
  EXPECT_EQ(probe.Fired(), std::vector<LONGLONG>{start + 15 * Ms});
  EXPECT_TRUE(KeReadStateTimer(&probe.timer));
  // A fired one-shot is no longer queued, so cancel returns FALSE.
  EXPECT_FALSE(KeCancelTimer(&probe.timer));
}

TEST_F(TimerTest, PeriodicKeepsItsPeriod) {
  TimerProbe probe;
  LONGLONG start = host.Now();
  // The period argument is in milliseconds, so runs are due at 1, 2, 3 ms and so on after start.
  KeSetTimerEx(&probe.timer, Relative(1 * Ms), 1, &probe.dpc);
  // Stepping a little past 5 ms must yield exactly five runs at whole milliseconds, with no drift
  // toward the step target.
  host.Step(start + 5 * Ms + 5'000);
  std::vector<LONGLONG> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(start + i * Ms);
  EXPECT_EQ(probe.Fired(), expected);
  // A periodic timer stays queued after firing, so cancel returns TRUE and no runs follow up to 20
  // ms.
  EXPECT_TRUE(KeCancelTimer(&probe.timer));
  host.Step(start + 20 * Ms);
  EXPECT_EQ(probe.Fired().size(), 5u);
}

TEST_F(TimerTest, CancelledOrResetBeforeDueNeverFires) {
  TimerProbe probe;
  LONGLONG start = host.Now();
  KeSetTimer(&probe.timer, Relative(10 * Ms), &probe.dpc);
  EXPECT_TRUE(KeCancelTimer(&probe.timer));
  EXPECT_FALSE(KeCancelTimer(&probe.timer));
  // After the cancel the timer is unqueued, so this set returns FALSE. The next set finds it
  // queued, returns TRUE and replaces the 10 ms due time with 30 ms, the only run seen.
  EXPECT_FALSE(KeSetTimer(&probe.timer, Relative(10 * Ms), &probe.dpc));
  EXPECT_TRUE(KeSetTimer(&probe.timer, Relative(30 * Ms), &probe.dpc));
  host.Step(start + 100 * Ms);
  EXPECT_EQ(probe.Fired(), std::vector<LONGLONG>{start + 30 * Ms});
}

// A DPC is queued once until it runs; removing it unqueues it. The first DPC
// holds the single dispatch thread so that the second stays queued.
TEST_F(TimerTest, DpcQueueContract) {
  // A handshake between the blocker DPC and the test: entered says the blocker is running, open
  // lets it return, and both are guarded by lock and signalled through changed.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
  } gate;
  KDPC blocker, probe;
  KeInitializeDpc(
      &blocker,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *g = static_cast<Gate *>(context);
        std::unique_lock guard(g->lock);
        g->entered = true;
        g->changed.notify_all();
        // Holding the dispatch thread here, for up to 10 s, is what keeps the probe queued instead
        // of run.
        g->changed.wait_for(guard, std::chrono::seconds(10), [&] { return g->open; });
      },
      &gate);
  std::atomic<int> runs{0};
  KeInitializeDpc(
      &probe, [](PKDPC, PVOID context, PVOID, PVOID) { ++*static_cast<std::atomic<int> *>(context); }, &runs);
  EXPECT_TRUE(KeInsertQueueDpc(&blocker, nullptr, nullptr));
  {
    std::unique_lock guard(gate.lock);
    // The probe is inserted only after the blocker has entered, so it cannot run before the queue
    // checks below.
    ASSERT_TRUE(gate.changed.wait_for(guard, std::chrono::seconds(10), [&] { return gate.entered; }));
  }
  EXPECT_TRUE(KeInsertQueueDpc(&probe, nullptr, nullptr));
  // Already queued, so a second insert is refused.
  EXPECT_FALSE(KeInsertQueueDpc(&probe, nullptr, nullptr));
  // Removal succeeds once and then finds nothing queued.
  EXPECT_TRUE(KeRemoveQueueDpc(&probe));
  EXPECT_FALSE(KeRemoveQueueDpc(&probe));
  EXPECT_TRUE(KeInsertQueueDpc(&probe, nullptr, nullptr));
  {
    std::lock_guard guard(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(host.WaitIdle());
  // Of the three inserts only the last is queued when the gate opens, so the probe runs once.
  EXPECT_EQ(runs, 1);
  // The blocker ran long on purpose.
  host.GetVerifier().Clear();
}

// Two runs of one stepped scenario leave identical traces.
std::vector<std::string> RunScenario() {
  // Each run builds its own stepped host, so both runs start from the same state.
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::Stepped;
  Kernel::InProcessHost host(options);
  struct Ticker {
    KTIMER timer;
    KDPC dpc;
    const char *name;
    PIO_WORKITEM item;
  };
  static DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device;
  IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  Ticker tickers[3] = {{{}, {}, "a", nullptr}, {{}, {}, "b", nullptr}, {{}, {}, "c", nullptr}};
  for (Ticker &t : tickers) {
    t.item = IoAllocateWorkItem(device);
    KeInitializeTimer(&t.timer);
    KeInitializeDpc(
        &t.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
          auto *ticker = static_cast<Ticker *>(context);
          DbgPrint("dpc %s on cpu %u", ticker->name, KeGetCurrentProcessorNumber());
          IoQueueWorkItem(
              ticker->item, [](PDEVICE_OBJECT, PVOID c) { DbgPrint("work %s", static_cast<Ticker *>(c)->name); },
              DelayedWorkQueue, ticker);
        },
        &t);
  }
  // Ticker a is due first and repeats every 1 ms. Tickers b and c share a later due time with
  // periods of 2 and 3 ms, so several DPCs fall due at the same instants and their order shows in
  // the trace.
  KeSetTimerEx(&tickers[0].timer, LARGE_INTEGER{.QuadPart = -10'000}, 1, &tickers[0].dpc);
  KeSetTimerEx(&tickers[1].timer, LARGE_INTEGER{.QuadPart = -20'000}, 2, &tickers[1].dpc);
  KeSetTimerEx(&tickers[2].timer, LARGE_INTEGER{.QuadPart = -20'000}, 3, &tickers[2].dpc);
  host.StepBy(25 * Kernel::TimeUnitsPerMillisecond);
  // Timers are cancelled before draining, so no new DPCs arrive while the host goes idle and the
  // work items are then freed.
  for (Ticker &t : tickers) KeCancelTimer(&t.timer);
  host.WaitIdle();
  for (Ticker &t : tickers) IoFreeWorkItem(t.item);
  IoDeleteDevice(device);
  return host.Trace();
}

TEST(DeterministicRun, TwoRunsGiveIdenticalTraces) {
  std::vector<std::string> first = RunScenario();
  std::vector<std::string> second = RunScenario();
  // More than 60 lines shows the scenario actually produced activity.
  EXPECT_GT(first.size(), 60u);
  // Compares line by line first, so a failure names the first differing line before any length
  // mismatch.
  for (size_t i = 0; i < std::min(first.size(), second.size()); ++i) ASSERT_EQ(first[i], second[i]) << "line " << i;
  EXPECT_EQ(first.size(), second.size());
}

using MultiCpuTest = KernelFixture<Kernel::ClockMode::Stepped, Kernel::DpcMode::MultiCpu>;

TEST_F(MultiCpuTest, DpcsRunOnSeveralProcessorsAtDispatchLevel) {
  struct Probe {
    KDPC dpc;
    std::mutex *lock;
    std::set<ULONG> *cpus;
  };
  std::mutex lock;
  std::set<ULONG> cpus;
  // Up to 50 rounds of 64 DPCs, stopping as soon as two distinct processors have been seen.
  std::vector<Probe> probes(64);
  for (int round = 0; round < 50 && cpus.size() < 2; ++round) {
    for (Probe &p : probes) {
      // Each probe is reset and reinitialized every round, and the WaitIdle that ends the previous
      // round lets its DPC finish first.
      p = {{}, &lock, &cpus};
      KeInitializeDpc(
          &p.dpc,
          [](PKDPC, PVOID context, PVOID, PVOID) {
            auto *probe = static_cast<Probe *>(context);
            EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
            std::lock_guard guard(*probe->lock);
            probe->cpus->insert(KeGetCurrentProcessorNumber());
          },
          &p);
      KeInsertQueueDpc(&p.dpc, nullptr, nullptr);
    }
    ASSERT_TRUE(host.WaitIdle());
  }
  EXPECT_GE(cpus.size(), 2u);
}

}  // namespace
