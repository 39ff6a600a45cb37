/*
 * Drives DpcTimer and PassiveTimer on a stepped fake clock, recording each callback's time and
 * IRQL and counting the device's remove-lock references. DpcGate holds the dispatch thread so that
 * a test can expire a timer and then cancel or stop it while its DPC is still queued. The last
 * test uses a self-advancing clock to show that removal waits for armed timers.
 */
#include <DpcTimer.h>
#include <PassiveTimer.h>
#include <PoolTags.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "FakeDevice.h"
#include "KernelFixture.h"

namespace {

// Records each callback's kernel time and IRQL.
struct Calls {
  std::mutex lock;
  std::vector<LONGLONG> times;
  std::vector<KIRQL> irqls;

  static void Callback(PVOID context) {
    auto *self = static_cast<Calls *>(context);
    std::lock_guard guard(self->lock);
    // The expectations compare interrupt time with offsets from host.Now().
    self->times.push_back(static_cast<LONGLONG>(KeQueryInterruptTime()));
    self->irqls.push_back(KeGetCurrentIrql());
  }
  size_t Count() {
    std::lock_guard guard(lock);
    return times.size();
  }
};

// Holds the single dispatch thread so that a DPC stays queued behind it.
class DpcGate {
 public:
  DpcGate() { KeInitializeDpc(&dpc_, &Block, this); }
  void Close() {
    // Block runs on the dispatch thread and waits there, so Close returns only once that thread is
    // held and later DPCs queue behind it.
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return entered_; });
  }
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  static void Block(PKDPC, PVOID context, PVOID, PVOID) {
    auto *self = static_cast<DpcGate *>(context);
    std::unique_lock guard(self->lock_);
    self->entered_ = true;
    self->changed_.notify_all();
    // The ten-second limits bound both waits if a test never opens the gate or the DPC never
    // enters.
    self->changed_.wait_for(guard, std::chrono::seconds(10), [&] { return self->open_; });
  }
  KDPC dpc_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

class TimersTest : public KernelFixture<Kernel::ClockMode::Stepped> {
 protected:
  // Fires the next timeline entry on this thread, as the clock would.
  void FireNextEntry() {
    LONGLONG due;
    Kernel::Timeline::Action action;
    // LLONG_MAX takes the earliest entry whatever its due time.
    ASSERT_TRUE(host.GetTimeline().PopDue(LLONG_MAX, due, action));
    action();
  }

  FakeDevice device;
  Calls calls;
};

TEST_F(TimersTest, PeriodicDpcTimerFiresEveryMillisecondAtDispatchLevel) {
  DpcTimer timer(&device.ref, &Calls::Callback, &calls);
  LONGLONG start = host.Now();
  // 10000 in 100 ns units gives a 1 ms period; the result is false because the timer was not yet
  // queued.
  EXPECT_FALSE(timer.Start(10'000, true, true));
  EXPECT_EQ(timer.StartTime(), static_cast<ULONGLONG>(start));
  host.Step(start + 10 * Ms);
  std::vector<LONGLONG> expected;
  // Ten 1 ms periods fit in the 10 ms step: ticks at start + 1 ms through start + 10 ms.
  for (int i = 1; i <= 10; ++i) expected.push_back(start + i * Ms);
  EXPECT_EQ(calls.times, expected);
  EXPECT_EQ(calls.irqls, std::vector<KIRQL>(10, DISPATCH_LEVEL));
  EXPECT_EQ(device.References(), 1) << "the armed reference stays between ticks";
  // True because a periodic timer is still queued.
  EXPECT_TRUE(timer.Cancel());
  EXPECT_EQ(device.References(), 0);
}

TEST_F(TimersTest, OneShotDpcTimerStaysArmedUntilCancel) {
  DpcTimer timer(&device.ref, &Calls::Callback, &calls);
  LONGLONG start = host.Now();
  // The sign is ignored, giving 5 ms; the second Start re-arms from the same moment, so exactly
  // one tick lands at start + 5 ms.
  EXPECT_FALSE(timer.Start(-50'000, true, false));
  EXPECT_TRUE(timer.Start(50'000, true, false)) << "restarting a queued timer";
  host.Step(start + 20 * Ms);
  EXPECT_EQ(calls.times, std::vector<LONGLONG>{start + 5 * Ms});
  EXPECT_TRUE(timer.IsArmed());
  // The DPC cleared the start time, yet the timer stays armed and keeps its reference.
  EXPECT_EQ(timer.StartTime(), 0u);
  EXPECT_EQ(device.References(), 1);
  EXPECT_FALSE(timer.Cancel()) << "armed but no longer queued";
  EXPECT_EQ(device.References(), 0);
  EXPECT_FALSE(timer.Stop()) << "not armed";
  EXPECT_EQ(device.References(), 0);
}

TEST_F(TimersTest, AbsoluteDueTimeIsSystemTime) {
  DpcTimer timer(&device.ref, &Calls::Callback, &calls);
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  LONGLONG start = host.Now();
  // Expected to fire 30 ms after start, so the fake's system time moves with its clock.
  timer.Start(now.QuadPart + 30 * Ms, false, false);
  host.Step(start + 100 * Ms);
  EXPECT_EQ(calls.times, std::vector<LONGLONG>{start + 30 * Ms});
  timer.Cancel();
}

TEST_F(TimersTest, CancelledBeforeDueNeverFires) {
  DpcTimer timer(&device.ref, &Calls::Callback, &calls);
  LONGLONG start = host.Now();
  timer.Start(10 * Ms, true, true);
  // Cancelled while still queued, so the result is true and the reference is released.
  EXPECT_TRUE(timer.Cancel());
  host.Step(start + 50 * Ms);
  EXPECT_EQ(calls.Count(), 0u);
  EXPECT_EQ(device.References(), 0);
}

// Cancel after expiry cannot take back a DPC already queued: it still runs
// and calls back while the device is started.
TEST_F(TimersTest, DpcAlreadyQueuedStillRunsAfterCancel) {
  DpcTimer timer(&device.ref, &Calls::Callback, &calls);
  timer.Start(1 * Ms, true, false);
  DpcGate gate;
  // Closing the gate first leaves the timer's DPC queued behind it when the entry fires.
  gate.Close();
  FireNextEntry();
  // False because the one-shot timer has already left the queue; the armed reference is still
  // released here.
  EXPECT_FALSE(timer.Cancel());
  gate.Open();
  ASSERT_TRUE(host.WaitIdle());
  // The DPC runs once the gate opens and, with the device started, takes its own reference for the
  // call.
  EXPECT_EQ(calls.Count(), 1u);
  EXPECT_EQ(device.References(), 0);
  host.GetVerifier().Clear();  // the gate held its DPC on purpose
}

TEST_F(TimersTest, TicksDoNothingUnlessStarted) {
  DpcTimer dpcTimer(&device.ref, &Calls::Callback, &calls);
  PassiveTimer passiveTimer(&device.ref, 10, &Calls::Callback, &calls);
  LONGLONG start = host.Now();
  dpcTimer.Start(10 * Ms, true, true);
  passiveTimer.Start(0);
  // In each state both timers expire, but their DPCs return before taking a reference or queuing
  // work.
  for (ULONG state : {PnpStateStopPending, PnpStateStopped, PnpStatePoweredDown, PnpStateSurpriseRemoved}) {
    device.ref.SetPnpState(state);
    host.Step(host.Now() + 10 * Ms);
    EXPECT_EQ(device.References(), 2) << "only the armed references, state " << state;
  }
  EXPECT_EQ(calls.Count(), 0u);
  device.ref.SetPnpState(PnpStateStarted);
  // Forty of the fifty milliseconds passed in the loop, so this step gives one tick of each timer.
  host.Step(start + 50 * Ms);
  EXPECT_EQ(calls.Count(), 2u);
  dpcTimer.Stop();
  passiveTimer.Stop();
}

TEST_F(TimersTest, StartFailsWhileTheDeviceIsRemoved) {
  DpcTimer dpcTimer(&device.ref, &Calls::Callback, &calls);
  PassiveTimer passiveTimer(&device.ref, 10, &Calls::Callback, &calls);
  ASSERT_TRUE(device.ref.AcquireRemoveLock());
  // Acquiring, then releasing and waiting, leaves the lock removed, so both Starts are refused.
  IoReleaseRemoveLockAndWait(&device.ref.removeLock, nullptr);
  EXPECT_FALSE(dpcTimer.Start(10 * Ms, true, true));
  EXPECT_FALSE(passiveTimer.Start(0));
  EXPECT_FALSE(dpcTimer.IsArmed());
  EXPECT_FALSE(passiveTimer.IsArmed());
  host.Step(host.Now() + 50 * Ms);
  EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(TimersTest, PassiveTimerKeepsItsPeriodAtPassiveLevel) {
  PassiveTimer timer(&device.ref, 750, &Calls::Callback, &calls);
  LONGLONG start = host.Now();
  // 0 keeps the 750 ms period; the result is false because the timer was not yet queued.
  EXPECT_FALSE(timer.Start(0));
  EXPECT_EQ(timer.Period(), 750u);
  host.Step(start + 3000 * Ms);
  std::vector<LONGLONG> expected{start + 750 * Ms, start + 1500 * Ms, start + 2250 * Ms, start + 3000 * Ms};
  EXPECT_EQ(calls.times, expected);
  EXPECT_EQ(calls.irqls, std::vector<KIRQL>(4, PASSIVE_LEVEL));
  // Re-arming with a new period.
  EXPECT_TRUE(timer.Start(100));
  host.Step(start + 3200 * Ms);
  EXPECT_EQ(calls.Count(), 6u);
  EXPECT_EQ(device.References(), 1);
  timer.Stop();
  EXPECT_EQ(device.References(), 0);
  timer.Stop();
  EXPECT_EQ(device.References(), 0) << "a second Stop releases nothing";
  host.Step(start + 4000 * Ms);
  EXPECT_EQ(calls.Count(), 6u);
}

TEST_F(TimersTest, PassiveTickAfterStopDoesNotCallBack) {
  PassiveTimer timer(&device.ref, 5, &Calls::Callback, &calls);
  timer.Start(0);
  DpcGate gate;
  // The tick's DPC queues behind the gate and Stop runs first, so work is still queued but OnTick
  // finds the timer disarmed.
  gate.Close();
  FireNextEntry();
  timer.Stop();
  gate.Open();
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_EQ(calls.Count(), 0u);
  EXPECT_EQ(device.References(), 0);
  host.GetVerifier().Clear();
}

TEST_F(TimersTest, PassiveTickWithoutWorkItemIsSkipped) {
  // The first case fails the tick's context allocation, the second the fake kernel's work-item
  // allocation.
  struct Case {
    ULONG tag;
  } cases[] = {{PassiveTimerWorkTag}, {Kernel::WorkItemTag}};
  PassiveTimer timer(&device.ref, 10, &Calls::Callback, &calls);
  timer.Start(0);
  size_t expected = 0;
  for (const Case &c : cases) {
    host.GetPool().InjectFailures(c.tag, 0, 1);
    host.Step(host.Now() + 10 * Ms);
    EXPECT_EQ(calls.Count(), expected) << "the tick is lost";
    EXPECT_EQ(device.References(), 1) << "and its reference released";
    host.Step(host.Now() + 10 * Ms);
    EXPECT_EQ(calls.Count(), ++expected) << "the next tick runs";
  }
  timer.Stop();
}

// Removal waits until every timer is stopped and every queued tick has run.
class TimersRemovalTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  FakeDevice device;
  Calls calls;
};

TEST_F(TimersRemovalTest, RemovalWaitsForArmedTimers) {
  struct Owner {
    DpcTimer *dpcTimer;
    PassiveTimer *passiveTimer;
    KTIMER stopper;
    KDPC stopperDpc;
  };
  DpcTimer dpcTimer(&device.ref, &Calls::Callback, &calls);
  PassiveTimer passiveTimer(&device.ref, 20, &Calls::Callback, &calls);
  // Owner hands both timers to the stopper DPC.
  Owner owner{&dpcTimer, &passiveTimer, {}, {}};
  dpcTimer.Start(10 * Ms, true, true);
  passiveTimer.Start(0);
  KeInitializeTimer(&owner.stopper);
  KeInitializeDpc(
      &owner.stopperDpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *o = static_cast<Owner *>(context);
        o->dpcTimer->Stop();
        o->passiveTimer->Stop();
      },
      &owner);
  // The stopper fires at 105 ms on the advancing clock and stops both timers, releasing the last
  // references.
  LARGE_INTEGER due{.QuadPart = -105 * Ms};
  KeSetTimer(&owner.stopper, due, &owner.stopperDpc);
  LONGLONG start = host.Now();
  ASSERT_TRUE(device.ref.AcquireRemoveLock());
  // Returns only when the armed references are gone, so the elapsed time equals the stopper's due
  // time.
  IoReleaseRemoveLockAndWait(&device.ref.removeLock, nullptr);
  EXPECT_EQ(host.Now() - start, 105 * Ms);
  EXPECT_EQ(device.ref.removeLock.Common.IoCount, 0);
  EXPECT_EQ(calls.Count(), 0u) << "ticks during the wait cannot take a reference";
}

}  // namespace
