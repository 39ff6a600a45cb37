/*
 * Exercises the remove lock under a fixture whose clock advances on its own. The first test checks
 * that once release-and-wait has begun, new acquires fail with STATUS_DELETE_PENDING. The second
 * checks that release-and-wait blocks until three asynchronous holders have each dropped their
 * reference: a delayed work item, a timer DPC and a pended IRP's completion routine. Each release
 * must land at its scheduled kernel time.
 */
#include <atomic>
#include <thread>

#include "KernelFixture.h"
#include "LowerDevice.h"

namespace {

using RemoveLockTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

TEST_F(RemoveLockTest, AcquireFailsOnceRemovalWaits) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 1000);
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
  // Two acquires and one release leave one reference, which the remover's release-and-wait drops
  // before it waits for the count to reach zero.
  IoReleaseRemoveLock(&lock, nullptr);
  std::thread remover([&] { IoReleaseRemoveLockAndWait(&lock, nullptr); });
  while (!__atomic_load_n(&lock.Common.Removed, __ATOMIC_SEQ_CST)) std::this_thread::yield();
  // The spin above holds this acquire back until the remover has set Removed, so it always comes
  // after removal began and must fail.
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
  remover.join();
  // The refused acquire leaves no reference behind, so the count ends at zero after the join.
  EXPECT_EQ(lock.Common.IoCount, 0);
}

// Release-and-wait returns only after a queued work item, an armed timer and
// an outstanding IRP have each released their reference.
TEST_F(RemoveLockTest, ReleaseAndWaitWaitsForEveryHolder) {
  // Bundles everything the callbacks need behind one context pointer.
  struct Holders {
    IO_REMOVE_LOCK lock;
    KTIMER timer;
    KDPC dpc;
    // Atomic because worker and DPC threads write these while the test thread reads them.
    std::atomic<LONGLONG> workReleased{0}, timerReleased{0}, irpReleased{0};
  } h;
  IoInitializeRemoveLock(&h.lock, 0, 0, 1000);
  LowerDevice lower;
  // With pend set, the lower device keeps the IRP and returns STATUS_PENDING until CompletePending
  // is called, so the IRP stays outstanding.
  lower.pend = true;
  LONGLONG start = host.Now();

  // Each holder takes its reference before it is started, so the count cannot reach zero while a
  // holder is still armed.
  ASSERT_EQ(IoAcquireRemoveLock(&h.lock, nullptr), STATUS_SUCCESS);
  PIO_WORKITEM item = IoAllocateWorkItem(lower.Device());
  IoQueueWorkItem(
      item,
      [](PDEVICE_OBJECT, PVOID context) {
        auto *holders = static_cast<Holders *>(context);
        // A negative QuadPart is a relative interval, so the work item sleeps 100 ms of kernel
        // time before releasing.
        LARGE_INTEGER delay{.QuadPart = -100 * Kernel::TimeUnitsPerMillisecond};
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
        holders->workReleased = static_cast<LONGLONG>(KeQueryInterruptTime());
        IoReleaseRemoveLock(&holders->lock, nullptr);
      },
      DelayedWorkQueue, &h);

  ASSERT_EQ(IoAcquireRemoveLock(&h.lock, nullptr), STATUS_SUCCESS);
  KeInitializeTimer(&h.timer);
  KeInitializeDpc(
      &h.dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) {
        auto *holders = static_cast<Holders *>(context);
        holders->timerReleased = static_cast<LONGLONG>(KeQueryInterruptTime());
        IoReleaseRemoveLock(&holders->lock, nullptr);
      },
      &h);
  KeSetTimer(&h.timer, Relative(200 * Ms), &h.dpc);

  ASSERT_EQ(IoAcquireRemoveLock(&h.lock, nullptr), STATUS_SUCCESS);
  PIRP irp = IoAllocateIrp(lower.Device()->StackSize, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion from going further with the IRP
  // that this routine has just freed.
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP done, PVOID context) -> NTSTATUS {
        auto *holders = static_cast<Holders *>(context);
        holders->irpReleased = static_cast<LONGLONG>(KeQueryInterruptTime());
        IoFreeIrp(done);
        IoReleaseRemoveLock(&holders->lock, nullptr);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &h, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(lower.Device(), irp), STATUS_PENDING);
  KTIMER completer;
  KDPC completerDpc;
  KeInitializeTimer(&completer);
  KeInitializeDpc(
      &completerDpc,
      [](PKDPC, PVOID context, PVOID, PVOID) { static_cast<LowerDevice *>(context)->CompletePending(STATUS_SUCCESS); },
      &lower);
  // At 300 ms the completer DPC finishes the pended IRP, which runs the completion routine and
  // makes the IRP the last holder to release.
  KeSetTimer(&completer, Relative(300 * Ms), &completerDpc);

  // The test's own reference is dropped by release-and-wait, which then blocks for the others:
  // releases come at 100, 200 and 300 ms, so it returns at 300 ms.
  ASSERT_EQ(IoAcquireRemoveLock(&h.lock, nullptr), STATUS_SUCCESS);
  IoReleaseRemoveLockAndWait(&h.lock, nullptr);
  LONGLONG returned = host.Now();
  EXPECT_EQ(h.workReleased - start, 100 * Ms);
  EXPECT_EQ(h.timerReleased - start, 200 * Ms);
  EXPECT_EQ(h.irpReleased - start, 300 * Ms);
  EXPECT_EQ(returned - start, 300 * Ms);
  // Draining the host first means the work item is freed only after its queued routine has
  // finished.
  ASSERT_TRUE(host.WaitIdle());
  IoFreeWorkItem(item);
}

}  // namespace
