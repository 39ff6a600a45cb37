#include "FaultyDriver.h"

#include <kernel/Verifier.h>

#include <chrono>
#include <ctime>

namespace FaultyDriver {

namespace {

KSPIN_LOCK lockA, lockB;

void RunDpc(PKDEFERRED_ROUTINE routine) {
  KDPC dpc;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  KeInitializeDpc(&dpc, routine, &done);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
}

void PagedRoutine() { PAGED_CODE(); }

}  // namespace

void WaitUnderSpinLock() {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&lock, &handle);
  LARGE_INTEGER timeout;
  timeout.QuadPart = -10 * 10'000;
  KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
  KeReleaseInStackQueuedSpinLock(&handle);
}

void PagedWorkInDpc() {
  RunDpc([](PKDPC, PVOID done, PVOID, PVOID) {
    PagedRoutine();
    PVOID p = ExAllocatePoolWithTag(PagedPool, 64, BufferTag);
    ExFreePoolWithTag(p, BufferTag);
    KeSetEvent(static_cast<PKEVENT>(done), 0, FALSE);
  });
}

void InconsistentLockOrder() {
  KeInitializeSpinLock(&lockA);
  KeInitializeSpinLock(&lockB);
  KIRQL a, b;
  KeAcquireSpinLock(&lockA, &a);
  KeAcquireSpinLock(&lockB, &b);
  KeReleaseSpinLock(&lockB, b);
  KeReleaseSpinLock(&lockA, a);
  KeAcquireSpinLock(&lockB, &b);
  KeAcquireSpinLock(&lockA, &a);
  KeReleaseSpinLock(&lockA, a);
  KeReleaseSpinLock(&lockB, b);
}

void LongDpc() {
  for (int run = 0; run < 2; ++run)
    RunDpc([](PKDPC, PVOID done, PVOID, PVOID) {
      // 15 ms of the thread's own CPU time, however often the host preempts
      // it: over the limit of every build.
      auto cpu = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
      };
      auto end = cpu() + std::chrono::milliseconds(15);
      while (cpu() < end) {
      }
      KeSetEvent(static_cast<PKEVENT>(done), 0, FALSE);
    });
}

void AvxWithoutSave() { KernelVerifierExtendedStateUse(XSTATE_MASK_AVX); }

void RestoreOutOfOrder() {
  XSTATE_SAVE outer, inner;
  KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &outer);
  KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &inner);
  KeRestoreExtendedProcessorState(&outer);
  KeRestoreExtendedProcessorState(&inner);
  KeRestoreExtendedProcessorState(&outer);
}

void DpcKeepsExtendedState() {
  RunDpc([](PKDPC, PVOID done, PVOID, PVOID) {
    static XSTATE_SAVE save;
    KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &save);
    KeSetEvent(static_cast<PKEVENT>(done), 0, FALSE);
  });
}

NTSTATUS Initialize(PVOID *context, PVOID *buffer) {
  *context = ExAllocatePoolWithTag(NonPagedPool, 128, ContextTag);
  if (*context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  *buffer = ExAllocatePoolWithTag(NonPagedPool, 4096, BufferTag);
  if (*buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

void Unload(PVOID, PVOID buffer) {
  if (buffer != nullptr) ExFreePoolWithTag(buffer, BufferTag);
}

void RemoveWithRequestOutstanding(PDRIVER_OBJECT driver, PDEVICE_OBJECT lower) {
  PDEVICE_OBJECT self;
  IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &self);
  IoAttachDeviceToDeviceStack(self, lower);
  PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP done, PVOID) -> NTSTATUS {
        IoFreeIrp(done);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      nullptr, TRUE, TRUE, TRUE);
  IoCallDriver(lower, irp);
  IoDetachDevice(lower);
  IoDeleteDevice(self);
}

}  // namespace FaultyDriver
