/*
 * Checks the fake kernel's dispatcher objects, IRQL and clocks under an auto-advancing clock.
 * Events, mutexes and timers live on each test's stack and are waited on with zero polls, bounded
 * waits or no timeout, while host.Now() measures the kernel time each wait used. Separate
 * std::thread threads act as separate kernel threads with their own IRQL, and machine::WaitUntil
 * polls for the conditions those threads bring about.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <machine/WaitUntil.h>

#include "KernelFixture.h"

namespace {

using DispatcherTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

TEST_F(DispatcherTest, EventContract) {
  struct Case {
    EVENT_TYPE type;
    BOOLEAN initial;
    NTSTATUS firstWait;
    NTSTATUS secondWait;
  } cases[] = {
      {NotificationEvent, TRUE, STATUS_SUCCESS, STATUS_SUCCESS},
      {SynchronizationEvent, TRUE, STATUS_SUCCESS, STATUS_TIMEOUT},
      {NotificationEvent, FALSE, STATUS_TIMEOUT, STATUS_TIMEOUT},
      {SynchronizationEvent, FALSE, STATUS_TIMEOUT, STATUS_TIMEOUT},
  };
  for (const Case &c : cases) {
    KEVENT event;
    KeInitializeEvent(&event, c.type, c.initial);
    // A zero timeout is a poll that returns STATUS_TIMEOUT at once when the object is not
    // signalled. The second poll therefore shows whether the first one consumed the signal, which
    // a synchronization event does and a notification event does not.
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), c.firstWait);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), c.secondWait);
  }
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // KeSetEvent returns the previous state, so it gives 0 and then 1. KeResetEvent also returns 1
  // before it clears, while KeClearEvent clears without reporting anything.
  EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 0);
  EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 1);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(KeResetEvent(&event), 1);
  KeClearEvent(&event);
  EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST_F(DispatcherTest, SynchronizationEventReleasesOneWaiterPerSet) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      LARGE_INTEGER bound = Relative(60'000 * Ms);
      if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &bound) == STATUS_SUCCESS) ++released;
    });
  ASSERT_TRUE(machine::WaitUntil([&] { return host.GetTimeline().Size() >= 3; }));
  KeSetEvent(&event, 0, FALSE);
  KeSetEvent(&event, 0, FALSE);
  EXPECT_TRUE(machine::WaitUntil([&] { return released >= 2; }));
  // Two sets release exactly two of the three waiters and leave the event unsignalled, because
  // each set is taken by one waiter instead of being stored.
  EXPECT_EQ(released, 2);
  EXPECT_EQ(KeReadStateEvent(&event), 0);
  // The third set frees the last waiter so that the joins can return.
  KeSetEvent(&event, 0, FALSE);
  for (auto &w : waiters) w.join();
  EXPECT_EQ(released, 3);
}

TEST_F(DispatcherTest, MutexIsRecursiveAndOwned) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // Each acquisition lowers the state by one from the initial 1, so two acquisitions give -1, and
  // the owner never blocks on its own mutex.
  EXPECT_EQ(KeReadStateMutex(&mutex), -1);
  NTSTATUS other = STATUS_SUCCESS;
  std::thread([&] {
    LARGE_INTEGER poll{};
    other = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &poll);
  }).join();
  // Another thread's poll times out while this thread holds the mutex.
  EXPECT_EQ(other, STATUS_TIMEOUT);
  KeReleaseMutex(&mutex, FALSE);
  // The second release matches the second acquisition: it returns the prior state 0 and leaves the
  // mutex signalled at 1.
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

// Auto-advance: kernel waits of any length take no wall time. An hour-long
// wait that slept on the wall would run into the test's timeout.
TEST_F(DispatcherTest, LongKernelWaitsTakeNoWallTime) {
  struct Case {
    LONGLONG units;
  } cases[] = {{500 * Ms}, {15 * Ms}, {10 * Ms}, {5000 * Ms}, {3'600'000 * Ms}};
  for (const Case &c : cases) {
    LONGLONG start = host.Now();
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = Relative(c.units);
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    // start is taken once per case, so the wait adds exactly units and the delay after it doubles
    // the total. The one-hour case therefore ends 2 × 3,600,000 Ms after start.
    EXPECT_EQ(host.Now() - start, c.units);
    LARGE_INTEGER delay = Relative(c.units);
    // An alertable delay with no alert pending still returns STATUS_SUCCESS after its full length.
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, TRUE, &delay), STATUS_SUCCESS);
    EXPECT_EQ(host.Now() - start, 2 * c.units);
  }
}

TEST_F(DispatcherTest, IrqlRules) {
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(old);
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KLOCK_QUEUE_HANDLE handle;
  // Both spin-lock forms hold the lock at DISPATCH_LEVEL and put back PASSIVE_LEVEL on release.
  // The queued form keeps the old IRQL in the handle, and the classic form keeps it in old.
  KeAcquireInStackQueuedSpinLock(&lock, &handle);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseInStackQueuedSpinLock(&handle);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Each thread has its own record and IRQL, the same one on every lookup:
// another thread starts at PASSIVE_LEVEL while this one runs raised.
TEST_F(DispatcherTest, IrqlIsEachThreadsOwn) {
  PKTHREAD self = KeGetCurrentThread();
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  PKTHREAD other = nullptr;
  KIRQL otherIrql = HIGH_LEVEL;
  KIRQL otherRaised = PASSIVE_LEVEL;
  std::thread([&] {
    other = KeGetCurrentThread();
    otherIrql = KeGetCurrentIrql();
    KIRQL previous;
    KeRaiseIrql(APC_LEVEL, &previous);
    otherRaised = KeGetCurrentIrql();
    KeLowerIrql(previous);
  }).join();
  // This thread is still at DISPATCH_LEVEL after the other thread read PASSIVE_LEVEL and raised to
  // APC_LEVEL, so neither thread's IRQL changed the other's.
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(old);
  EXPECT_EQ(KeGetCurrentThread(), self);
  EXPECT_NE(other, self);
  EXPECT_EQ(otherIrql, PASSIVE_LEVEL);
  EXPECT_EQ(otherRaised, APC_LEVEL);
}

TEST_F(DispatcherTest, SpinLocksExclude) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20'000; ++i) {
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        ++counter;
        KeReleaseInStackQueuedSpinLock(&handle);
      }
    });
  for (auto &t : threads) t.join();
  // 4 threads each make 20,000 increments, so any update lost under the lock would leave the
  // counter below 80,000.
  EXPECT_EQ(counter, 80'000);
}

TEST_F(DispatcherTest, ClocksDeriveFromInterruptTime) {
  LARGE_INTEGER frequency;
  LONGLONG before = host.Now();
  LARGE_INTEGER delay = Relative(2500 * Ms);
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  // With a 10 MHz frequency, the counter equals the host time read before the delay plus the 2500
  // ms the delay advanced.
  EXPECT_EQ(counter.QuadPart, before + 2500 * Ms);
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  // The tick count multiplied by the 10,000-unit increment gives the interrupt time exactly.
  EXPECT_EQ(ticks.QuadPart * KeQueryTimeIncrement(), static_cast<LONGLONG>(KeQueryInterruptTime()));
  EXPECT_EQ(KeQueryTimeIncrement(), 10'000u);
  LARGE_INTEGER system1, system2;
  KeQuerySystemTime(&system1);
  delay = Relative(1 * Ms);
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  KeQuerySystemTime(&system2);
  EXPECT_EQ(system2.QuadPart - system1.QuadPart, 1 * Ms);
}

// An absolute due time is system time.
TEST_F(DispatcherTest, AbsoluteTimeoutIsSystemTime) {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  LARGE_INTEGER due;
  // A positive due time is absolute, so the current system time plus 30 ms makes the delay last
  // exactly 30 ms of host time.
  due.QuadPart = now.QuadPart + 30 * Ms;
  LONGLONG start = host.Now();
  KeDelayExecutionThread(KernelMode, FALSE, &due);
  EXPECT_EQ(host.Now() - start, 30 * Ms);
}

using TimerObjectTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

// Timers are dispatcher objects: a notification timer stays signalled, a
// synchronization timer releases one wait.
TEST_F(TimerObjectTest, WaitOnTimers) {
  struct Case {
    TIMER_TYPE type;
    NTSTATUS secondPoll;
  } cases[] = {{NotificationTimer, STATUS_SUCCESS}, {SynchronizationTimer, STATUS_TIMEOUT}};
  for (const Case &c : cases) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, c.type);
    LONGLONG start = host.Now();
    // With no DPC, only the wait sees the timer fire, which auto-advance reaches after exactly 40
    // ms.
    KeSetTimer(&timer, Relative(40 * Ms), nullptr);
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(host.Now() - start, 40 * Ms);
    LARGE_INTEGER poll{};
    // A second poll shows whether the first wait consumed the fire.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &poll), c.secondPoll);
  }
}

}  // namespace
