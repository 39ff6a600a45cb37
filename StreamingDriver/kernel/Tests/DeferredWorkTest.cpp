/*
 * Checks DeferredWork against a fake device on a stepped clock. The routine adds 1 and the
 * finisher adds 100, so the total shows which of them ran, and each case checks that every
 * remove-lock reference comes back.
 */
#include <DeferredWork.h>
#include <PoolTags.h>

#include <atomic>

#include "FakeDevice.h"
#include "KernelFixture.h"

namespace {

class DeferredWorkTest : public KernelFixture<Kernel::ClockMode::Stepped> {
 protected:
  static void Work(PVOID context) {
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    ++*static_cast<std::atomic<int> *>(context);
  }
  static void Finished(PVOID context) { *static_cast<std::atomic<int> *>(context) += 100; }

  FakeDevice device;
  std::atomic<int> runs{0};
};

TEST_F(DeferredWorkTest, QueuedAtDispatchRunsAtPassiveHoldingTheRemoveLock) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // Queued at DISPATCH_LEVEL; Work asserts it runs at PASSIVE_LEVEL, and 101 shows both routines
  // ran once.
  ASSERT_TRUE(DeferredWork::Queue(&device.ref, &Work, &runs, PoolTag("Defr"), &Finished));
  KeLowerIrql(old);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_EQ(runs, 101);
  EXPECT_EQ(device.References(), 0);
}

TEST_F(DeferredWorkTest, Refusals) {
  // A stopped device gives 100, the finisher without the work; a failed context or work-item
  // allocation gives false and 0.
  struct Case {
    ULONG state;
    ULONG failTag;
    bool queued;
    int runs;
  } cases[] = {
      {PnpStateStarted, 0, true, 101},
      {PnpStateStopped, 0, true, 100},
      {PnpStateStarted, PoolTag("Defr"), false, 0},
      {PnpStateStarted, Kernel::WorkItemTag, false, 0},
  };
  for (const Case &c : cases) {
    runs = 0;
    device.ref.SetPnpState(c.state);
    if (c.failTag != 0) host.GetPool().InjectFailures(c.failTag, 0, 1);
    EXPECT_EQ(DeferredWork::Queue(&device.ref, &Work, &runs, PoolTag("Defr"), &Finished), c.queued);
    ASSERT_TRUE(host.WaitIdle());
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(device.References(), 0);
  }
  // Acquiring, then releasing and waiting, leaves the lock removed, after which Queue is refused.
  ASSERT_TRUE(device.ref.AcquireRemoveLock());
  IoReleaseRemoveLockAndWait(&device.ref.removeLock, nullptr);
  EXPECT_FALSE(DeferredWork::Queue(&device.ref, &Work, &runs, PoolTag("Defr")));
}

}  // namespace
